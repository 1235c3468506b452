#pragma once

// The picture of one result item as a PNG in the thumbnail cache beside the result database
// ("<database folder>/cache/dpui_thumbs/<kind>/session_<id>/v2_<file>_<mtime>_<w>x<h>.png"), made from the
// image decoder, the freedesktop thumbnail, the icon theme or a drawn tile; for cloud items the thumbnail
// the cloud scan cached.

#include <cstdint>
#include <filesystem>
#include <string>

#include "deruravad/dpui_result_records.h"

struct sqlite3;

namespace DP {

enum class ThumbnailKind : int32_t { Image = 0, ShellThumbnail = 1, ShellIcon = 2, FallbackTile = 3 };

// Cache folder names of the four kinds, in kind order.
inline constexpr const char* kThumbnailCacheFolders[] = {"image", "shell_thumbnail", "shell_icon",
                                                         "fallback_tile"};

const char* ThumbnailSourceName(ThumbnailKind kind);
std::filesystem::path BuildThumbnailCachePath(const std::filesystem::path& root, ThumbnailKind kind,
                                              int64_t sessionId, int64_t fileId, int64_t mtime, int32_t width,
                                              int32_t height);

// `db` null: the thread's query connection.
bool GetThumbnailForItem(sqlite3* db, int64_t sessionId, int64_t fileId, int32_t width, int32_t height,
                         DpuiThumbnailResult* result, DpuiError* error);

}  // namespace DP
