#pragma once

// The picture sources of the thumbnail service and the PNG files they write. Every writer goes through a
// temporary file and a rename, so a cache file is either complete or absent.

#include <filesystem>
#include <string>

namespace DP {

struct DPImageData;

// A file that starts with the PNG signature and ends with the IEND chunk.
bool IsCompletePng(const std::filesystem::path& path);
bool SavePixelsAsPng(const DPImageData& image, const std::filesystem::path& target);
// The freedesktop thumbnail GIO knows for the file, decoded to side x side.
bool FetchFreedesktopThumbnail(const std::filesystem::path& file, int side,
                               const std::filesystem::path& target);
// The icon theme's PNG icon for the file's content type (largest size found), decoded to side x side.
bool FetchThemeIcon(const std::filesystem::path& file, int side, const std::filesystem::path& target);
// "DIR", the first four letters of an ASCII extension in upper case, or "FILE".
std::string FallbackTileText(const std::filesystem::path& file);
// A side x side tile: transparent, a 2-pixel light grey border and the tile text in dark grey bold sans.
bool DrawFallbackTile(const std::filesystem::path& file, int side, const std::filesystem::path& target);

}  // namespace DP
