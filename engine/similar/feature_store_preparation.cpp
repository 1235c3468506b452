// Decides before a run whether its feature store file can be used, sets damaged stores aside, and the
// small rules around the feature cache of a run.

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include <spdlog/spdlog.h>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "similar/feature_store.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

// Bytes read per step while hashing a model file; FeatureStoreFileNameForModel uses one buffer of
// this size for every read.
constexpr std::size_t kModelHashReadBlock = 1 << 20;

// Either code means the path or one of its folders is absent. The callers treat that like a store
// that does not exist yet.
bool IsNotFound(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Moves the damaged store aside without ever replacing an existing file.
int MoveAside(const fs::path& from, const fs::path& to) {
    // With RENAME_NOREPLACE the kernel fails with EEXIST instead of overwriting an existing file
    // at the target.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean the flag or the call is not supported here. Any other error, EEXIST
    // among them, is returned as is.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the no-replace rename: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // After the link both names refer to the same file. If the old name cannot be removed, the new
    // link is dropped again and the unlink error is returned.
    if (::unlink(from.c_str()) != 0) {
        // errno is saved before the second unlink can overwrite it.
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

// Gives the path's native narrow string, with no conversion.
std::string Utf8(const fs::path& p) {
    return p.string();
}

}  // namespace

// The target sits in the store's folder and is the file name plus ".corrupt-" and the local time
// as YYYYmmdd-HHMMSS. For example, "a.dpfs" gets "a.dpfs.corrupt-" followed by that time text; if
// the name is taken, "-1", "-2" and so on are appended.
fs::path BuildCorruptQuarantinePath(const fs::path& storePath) {
    const std::string base =
        (storePath.parent_path() / (CommonUnit::PathToUtf8(storePath.filename()) + ".corrupt-" +
                                    CommonUnit::LocalTimeText("%Y%m%d-%H%M%S")))
            .string();
    // symlink_status does not follow links, so a dangling symlink also makes a name taken.
    auto isFree = [](const fs::path& candidate) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(candidate, ec);
        return !fs::exists(status);
    };
    if (isFree(base))
        return base;
    // The counter grows until a free name turns up, so a second quarantine within the same second
    // gets "-1".
    for (std::uint64_t counter = 1;; ++counter) {
        fs::path candidate = base + "-" + std::to_string(counter);
        if (isFree(candidate))
            return candidate;
    }
}

FeatureStorePreparation PrepareFeatureStoreForRun(const fs::path& storePath, std::uint64_t dim,
                                                  int scanTick) {
    // The result starts with the caller's path, no fallback and no quarantine. It is returned that
    // way when the store opens or will be created.
    FeatureStorePreparation result;
    result.storePath = Utf8(storePath);

    // Clearing storePath together with fallbackToMemory tells the caller to keep this run's
    // features in memory only.
    auto fallback = [&](std::int32_t code) {
        result.storePath.clear();
        result.fallbackToMemory = true;
        result.errorCode = code;
    };

    std::error_code ec;
    // fs::status follows symlinks, and the error_code overload does not throw.
    const fs::file_status status = fs::status(storePath, ec);
    // A missing store is not an error. Only its folder is prepared here, and the result keeps the
    // path.
    if (status.type() == fs::file_type::not_found || (ec && IsNotFound(ec))) {
        // The pipeline creates the file; its folder has to exist for that.
        std::error_code dirEc;
        const fs::path parent = storePath.parent_path();
        // An empty parent means a bare file name in the current folder, so there is nothing to
        // create.
        if (!parent.empty() && !fs::is_directory(parent, dirEc)) {
            dirEc.clear();
            // A success is checked again: the parent must be a folder afterwards, otherwise
            // not_a_directory is set so that the fallback below applies.
            fs::create_directories(parent, dirEc);
            if (!dirEc && !fs::is_directory(parent, dirEc))
                dirEc = std::make_error_code(std::errc::not_a_directory);
            if (dirEc) {
                fallback(static_cast<std::int32_t>(FeatureStoreError::FileIoFailed));
                LogLine(spdlog::level::warn,
                        "[FeatureStore] fallback_to_memory scan_tick={} stage=preflight "
                        "reason=file_io_failed "
                        "error={}",
                        scanTick, dirEc.value());
            }
        }
        // Returned with or without the fallback. No store file is written here.
        return result;
    }
    // Any other status error leaves the file in place and only switches this run to memory.
    if (ec) {
        fallback(static_cast<std::int32_t>(FeatureStoreError::FileIoFailed));
        LogLine(spdlog::level::warn,
                "[FeatureStore] fallback_to_memory scan_tick={} stage=preflight reason=file_io_failed "
                "error={}",
                scanTick, ec.value());
        return result;
    }

    // The store is opened only as a trial. Its error codes are copied out, and it is closed before
    // any move.
    FeatureStore store;
    const bool opened = store.Open(result.storePath, dim);
    const std::int32_t code = store.lastError;
    const std::uint32_t sysError = store.win32Error;
    store.Close();
    if (opened)
        return result;

    result.errorCode = code;
    // Codes from BadMagic to SizeOverflow, both inclusive, are taken as damaged contents and lead
    // to quarantine. Codes outside that range only fall back.
    if (code < static_cast<std::int32_t>(FeatureStoreError::BadMagic) ||
        code > static_cast<std::int32_t>(FeatureStoreError::SizeOverflow)) {
        // I/O and mapping failures (a store locked by another run among them): leave the file for a later
        // run.
        fallback(code);
        LogLine(spdlog::level::warn,
                "[FeatureStore] fallback_to_memory scan_tick={} stage=open reason={} win32_error={}",
                scanTick, code, sysError);
        return result;
    }

    const fs::path target = BuildCorruptQuarantinePath(storePath);
    // If the move fails, the damaged file stays where it is and the run falls back to memory,
    // reporting the content error code.
    if (const int err = MoveAside(storePath, target); err != 0) {
        fallback(code);
        LogLine(spdlog::level::warn, "[FeatureStore] quarantine_failed source={} reason={} error={}",
                LogSafe(Utf8(storePath)), code, err);
        return result;
    }
    // On success storePath is kept and fallbackToMemory stays false, so the run goes on with the
    // path now free.
    result.quarantined = true;
    LogLine(spdlog::level::warn, "[FeatureStore] quarantined source={} target={} reason={}",
            LogSafe(Utf8(storePath)), LogSafe(Utf8(target)), code);
    return result;
}

// True when nothing is at the path: the same test PrepareFeatureStoreForRun uses for a store it
// leaves to be created.
bool FeatureStorePathStartsNewGeneration(const fs::path& storePath) {
    std::error_code ec;
    const fs::file_status status = fs::status(storePath, ec);
    return status.type() == fs::file_type::not_found || (ec && IsNotFound(ec));
}

// Needs at least one record, and exactly as many records as index entries. For example, 10 records
// with 9 index entries gives false.
bool CanPersistFeatureCache(bool cacheEnabled, bool storeUsable, std::uint64_t recordCount,
                            std::uint64_t indexCount) {
    return cacheEnabled && storeUsable && recordCount != 0 && recordCount == indexCount;
}

// With scanTick 7, 120 cached records and 3 missing images, detail reads
// "reason=feature_cache_load_failed scan_tick=7 cached_records=120 missing_images=3 feature_path="
// followed by the path.
FeatureCacheLoadFailure MakeFeatureCacheLoadFailure(int scanTick, std::uint64_t cachedRecords,
                                                    std::uint64_t missingImages,
                                                    const std::string& storePath) {
    FeatureCacheLoadFailure failure;
    failure.code = "feature_cache_load_failed";
    failure.detail = "reason=" + failure.code + " scan_tick=" + std::to_string(scanTick) +
                     " cached_records=" + std::to_string(cachedRecords) +
                     " missing_images=" + std::to_string(missingImages) + " feature_path=" + storePath;
    return failure;
}

// The name follows the model's bytes: the cleaned stem, then 16 hex digits of the XXH3-64 hash of
// the whole file, so changed model bytes give another store file. The result is empty when the
// file cannot be opened or read to its end.
std::string FeatureStoreFileNameForModel(const fs::path& modelPath) {
    std::ifstream in(modelPath, std::ios::binary);
    if (!in)
        return {};
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr)
        return {};
    XXH3_64bits_reset(state);
    std::string block(kModelHashReadBlock, '\0');
    // The loop ends when a read reaches end of file or fails. A partial last block is still hashed
    // through gcount.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0)
            XXH3_64bits_update(state, block.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Only a stop at end of file without badbit counts as a full read. Any other stop returns an
    // empty name after the state is freed.
    const bool readAll = in.eof() && !in.bad();
    const XXH64_hash_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    if (!readAll)
        return {};

    std::string stem = Utf8(modelPath.stem());
    // Each byte outside A-Z, a-z, 0-9, '_' and '-' becomes '_', including every byte of a
    // multi-byte UTF-8 character. So "my model.onnx" gives the stem "my_model".
    for (char& ch : stem) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                          ch == '_' || ch == '-';
        if (!keep)
            ch = '_';
    }
    char hex[17];
    // %016llx zero-pads to 16 lowercase hex digits, which together with the terminator fill hex
    // exactly.
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return "features_" + stem + "-" + hex + ".dpfs";
}

}  // namespace DP
