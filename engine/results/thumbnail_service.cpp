/*
 * Finds a picture for one result item and returns the path of a PNG in the thumbnail cache. For a
 * cloud session it returns the thumbnail the cloud scan cached. For a local file it reads the
 * file's path and mtime, then tries four sources in order: the image decoder at the requested
 * size, then the freedesktop thumbnail, the theme icon and a drawn tile at one shared square side.
 * Each source first reuses a complete PNG already at its cache path and otherwise writes a new
 * one. The mtime is part of every cache file name, so a file modified since then gets new entries
 * instead of stale ones.
 */
#include "results/thumbnail_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/file_category_service.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "results/query_support.h"
#include "results/session_service.h"
#include "results/session_source.h"
#include "results/thumbnail_sources.h"
#include "similar/image_decoder.h"

namespace DP {
namespace {

namespace fs = std::filesystem;
using ResultDbDetail::ColumnText;

// Fallback pictures are made at least this large and shared by every smaller request.
constexpr int32_t kMinimumFallbackSide = 320;

void LogThumbnail(int64_t sessionId, int64_t fileId, const DpuiThumbnailResult& result) {
    LogInfo("[Phase6][thumbnail] session_id={} file_id={} width={} height={} cache_hit={} source={} path={}",
            sessionId, fileId, result.width, result.height, result.cacheHit ? 1 : 0, result.source,
            LogSafe(result.path));
}

// Every kind except Image is marked as a fallback, so a decoded picture is the only result that is
// not one.
void Publish(ThumbnailKind kind, const fs::path& path, bool cacheHit, DpuiThumbnailResult* result) {
    result->path = path.string();
    result->source = ThumbnailSourceName(kind);
    result->cacheHit = cacheHit;
    result->isFallback = kind != ThumbnailKind::Image;
}

// Nothing is generated here, so a success always reports a cache hit from the "cloud_thumbnail"
// source.
bool CloudThumbnail(sqlite3* db, int64_t sessionId, int64_t fileId, DpuiThumbnailResult* result,
                    DpuiError* error) {
    auto stmt =
        PrepareOrFail(db,
                      "SELECT cf.thumbnail_cache_path_utf8, 'normal' AS file_state FROM cloud_files cf WHERE "
                      "cf.id = ? LIMIT 1;",
                      "prepare cloud thumbnail query failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, fileId);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "cloud thumbnail source file not found", "");
        return false;
    }
    fs::path path = ColumnText(stmt.get(), 0);
    std::error_code ec;
    // A stored path that no longer exists is looked up again by file name under "cache/cloud"
    // beside the database. For example, a stored "/old/cache/cloud/ab.png" with the database at
    // "/data/r.db" becomes "/data/cache/cloud/ab.png".
    if (!path.empty() && !fs::exists(path, ec)) {
        const char* dbFile = sqlite3_db_filename(db, "main");
        // A null or empty database file name, or a stored path without a file name, leaves the
        // stored path unchanged.
        if (dbFile && *dbFile && !path.filename().empty()) {
            const fs::path candidate = fs::path(dbFile).parent_path() / "cache" / "cloud" / path.filename();
            if (fs::exists(candidate, ec))
                path = candidate;
        }
    }
    // An empty stored path, or one missing in both places, is NotFound and not an I/O error.
    if (path.empty() || !fs::exists(path, ec)) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "cloud thumbnail cache not found", "");
        return false;
    }
    result->path = path.string();
    result->source = "cloud_thumbnail";
    result->cacheHit = true;
    result->isFallback = false;
    LogThumbnail(sessionId, fileId, *result);
    return true;
}

bool IsDecodableImage(const fs::path& path) {
    const std::string extension = CommonUnit::LowerExtensionWithoutDot(path);
    const auto kind = static_cast<int>(FileCategoryService::GetImageKind(extension));
    // Only image kinds whose values fall in 0..2 go to the decoder. Any other value, including a
    // negative one, skips straight to the shell sources.
    return kind >= 0 && kind <= 2;
}

}  // namespace

const char* ThumbnailSourceName(ThumbnailKind kind) {
    switch (kind) {
        case ThumbnailKind::Image:
            return "image_thumbnail";
        case ThumbnailKind::ShellThumbnail:
            return "shell_thumbnail";
        case ThumbnailKind::ShellIcon:
            return "shell_icon";
        case ThumbnailKind::FallbackTile:
            return "fallback_tile";
    }
    // Reached only for a value outside the four enumerators, such as a cast integer.
    return "unknown";
}

fs::path BuildThumbnailCachePath(const fs::path& root, ThumbnailKind kind, int64_t sessionId, int64_t fileId,
                                 int64_t mtime, int32_t width, int32_t height) {
    const auto index = static_cast<size_t>(kind);
    // An index past the folder table puts the file under "unknown" instead of reading out of
    // bounds.
    const char* folder =
        index < std::size(kThumbnailCacheFolders) ? kThumbnailCacheFolders[index] : "unknown";
    // For example, Image, session 7, file 42, mtime 1000 and 128x96 give
    // "<root>/image/session_7/v2_42_1000_128x96.png".
    return root / folder / ("session_" + std::to_string(sessionId)) /
           ("v2_" + std::to_string(fileId) + "_" + std::to_string(mtime) + "_" + std::to_string(width) + "x" +
            std::to_string(height) + ".png");
}

bool GetThumbnailForItem(sqlite3* dbArg, int64_t sessionId, int64_t fileId, int32_t width, int32_t height,
                         DpuiThumbnailResult* result, DpuiError* error) {
    // The result is checked first, because every later failure path writes into it.
    if (!result) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "thumbnail result is null", "");
        return false;
    }
    if (width < 1 || height < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "thumbnail size is invalid", "");
        return false;
    }
    SessionSource source;
    // The header says a null dbArg means the thread's query connection. A null return ends the
    // call with false.
    sqlite3* db = StartPageQuery(&dbArg, true, sessionId, &source, error);
    if (!db)
        return false;
    // The requested size is recorded before the cloud branch, so cloud results carry it too.
    result->width = width;
    result->height = height;
    if (source.isCloud)
        return CloudThumbnail(db, sessionId, fileId, result, error);

    auto stmt = PrepareOrFail(db, "SELECT f.path, f.mtime FROM files f WHERE f.id = ? LIMIT 1;",
                              "prepare thumbnail query failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, fileId);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "thumbnail source file not found", "");
        return false;
    }
    const fs::path file = ColumnText(stmt.get(), 0);
    const int64_t mtime = sqlite3_column_int64(stmt.get(), 1);
    // The statement is released before the decoding and file work below, which can take long.
    stmt.reset();
    std::error_code ec;
    // The shell sources and the tile get the canonical path. If canonicalization fails, the stored
    // path is used as it is. The decoder always reads the stored path.
    fs::path canonical = fs::weakly_canonical(file, ec);
    if (ec || canonical.empty())
        canonical = file;

    const fs::path root = ThumbnailCacheRoot(db);
    // These are cleared so no fields from an earlier use of the result survive into this one.
    result->cacheHit = false;
    result->isFallback = false;
    result->source.clear();
    // A complete cached PNG is reused; an empty or cut one is a miss and gets written again.
    auto reuse = [&](ThumbnailKind kind, const fs::path& path) {
        if (!IsCompletePng(path))
            return false;
        Publish(kind, path, true, result);
        LogThumbnail(sessionId, fileId, *result);
        return true;
    };
    auto produced = [&](ThumbnailKind kind, const fs::path& path) {
        Publish(kind, path, false, result);
        LogThumbnail(sessionId, fileId, *result);
        return true;
    };

    // Only the decoder works at the exact requested size. If decoding or saving fails, the call
    // falls through to the square fallbacks.
    if (IsDecodableImage(file)) {
        const fs::path path =
            BuildThumbnailCachePath(root, ThumbnailKind::Image, sessionId, fileId, mtime, width, height);
        if (reuse(ThumbnailKind::Image, path))
            return true;
        DPImageData image;
        if (DPVipsImageDecoder::Instance().DecodeThumbnail(file, width, height, image) &&
            SavePixelsAsPng(image, path))
            return produced(ThumbnailKind::Image, path);
    }
    // The fallbacks share one square side. For example, 100x80 gives 320 and 600x400 gives 600, so
    // every request up to 320 reuses one file per kind.
    const int32_t side = std::max({width, height, kMinimumFallbackSide});
    const auto cachePath = [&](ThumbnailKind kind) {
        return BuildThumbnailCachePath(root, kind, sessionId, fileId, mtime, side, side);
    };
    const fs::path shellThumbnail = cachePath(ThumbnailKind::ShellThumbnail);
    if (reuse(ThumbnailKind::ShellThumbnail, shellThumbnail))
        return true;
    if (FetchFreedesktopThumbnail(canonical, side, shellThumbnail))
        return produced(ThumbnailKind::ShellThumbnail, shellThumbnail);
    const fs::path shellIcon = cachePath(ThumbnailKind::ShellIcon);
    if (reuse(ThumbnailKind::ShellIcon, shellIcon))
        return true;
    if (FetchThemeIcon(canonical, side, shellIcon))
        return produced(ThumbnailKind::ShellIcon, shellIcon);
    const fs::path tile = cachePath(ThumbnailKind::FallbackTile);
    if (reuse(ThumbnailKind::FallbackTile, tile))
        return true;
    if (DrawFallbackTile(canonical, side, tile))
        return produced(ThumbnailKind::FallbackTile, tile);
    // Reached only when every source failed to find or write its PNG.
    SetDpuiError(error, DpuiErrorCode::IoError, "decode thumbnail failed",
                 "image thumbnail, shell fallback, and tile fallback all failed");
    return false;
}

}  // namespace DP
