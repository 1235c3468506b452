// Cache, local copy and CDN thumbnail phase.
#include "cloudscan/cloud_thumbnail_phase.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "cloud/cloud_http.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/onedrive_requests.h"
#include "cloudscan/cloud_local_sync.h"
#include "cloudscan/cloud_thumbnail_results.h"
#include "cloudscan/cloud_thumbnail_workers.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_options.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace fs = std::filesystem;
namespace {

// Each worker claims up to this many candidates from the shared cursor at a time. The items in a
// claimed batch are still resolved one by one, so the size only decides how many entries a worker
// holds at once.
constexpr std::size_t kBatch = 20;

// Both paths are made absolute and lexically normalized without touching the filesystem, so
// "cache/./a.jpg" and "cache/a.jpg" compare equal but a symlink and its target do not. If either
// path cannot be made absolute, the result is false.
bool SamePath(const fs::path& a, const fs::path& b) {
    std::error_code ec1;
    std::error_code ec2;
    const fs::path absA = fs::absolute(a, ec1);
    const fs::path absB = fs::absolute(b, ec2);
    return !ec1 && !ec2 && absA.lexically_normal() == absB.lexically_normal();
}

// A valid JPEG (a file at the engine's own cache path is repaired or removed; others are never touched)
// whose sidecar, when there is one and the file has an etag, names that etag.
bool IsCloudThumbnailCacheUsable(const fs::path& candidate, const fs::path& managedPath,
                                 const CloudFileSnapshot& file) {
    std::error_code ec;
    if (!fs::exists(candidate, ec))
        return false;
    // The managed flag tells the validator whether it may repair or remove this file, which it may
    // do only when the candidate is the computed cache path.
    const bool managed = SamePath(candidate, managedPath);
    std::string error;
    if (!ValidateCloudThumbnailCacheFile(candidate, managed, &error)) {
        LogWarn("[CloudScan][thumbnail] cache_validation_failed managed={} err={}", managed, LogSafe(error));
        return false;
    }
    // With no etag there is nothing to check a sidecar against, so any valid JPEG is accepted.
    if (file.etag.empty())
        return true;
    std::ifstream sidecar(CloudThumbnailEtagSidecarPath(candidate), std::ios::binary);
    // A missing sidecar is accepted as well. Only a sidecar whose first line differs from the etag
    // rejects the file, and an empty sidecar compared with a non-empty etag counts as different.
    if (!sidecar.is_open())
        return true;
    std::string line;
    std::getline(sidecar, line);
    return line == file.etag;
}

// A usable thumbnail kept outside the cache path (an earlier cache folder, or another file's of the same
// content) is copied to the cache path, so that the thumbnail the run hands on lies at the cache path.
bool CopyThumbnailIntoCache(const fs::path& stored, const fs::path& cachePath, const std::string& etag) {
    std::error_code ec;
    // Errors from creating the directory are ignored here; they surface as a failed copy below.
    if (cachePath.has_parent_path())
        fs::create_directories(cachePath.parent_path(), ec);
    // The copy goes to a unique staging name first, so a partly copied file never sits at the
    // cache path. Validation and publishing then place it there together with the etag.
    const fs::path staging = MakeUniqueCloudDownloadTempPath(cachePath, "cache-copy");
    if (!fs::copy_file(stored, staging, fs::copy_options::overwrite_existing, ec)) {
        // The staging file is removed only when the copy itself fails.
        fs::remove(staging, ec);
        return false;
    }
    std::string error;
    if (ValidateAndPublishCloudThumbnail(staging, cachePath, etag, &error))
        return true;
    LogWarn("[CloudScan][thumbnail] cache_copy_failed err={}", LogSafe(error));
    return false;
}

}  // namespace

// The aggregates fill the fields in declaration order: useEngineCache, useLocalMapped,
// useProviderApi, useFullImage, forceGraphApi. useEngineCache always comes from the ignore-cache
// option, whatever the mode. In auto mode with hydration off, for example, the result is {cache,
// false, true, false, false}: the provider API is the only source besides the cache.
CloudThumbnailStrategyPolicy ResolveCloudThumbnailStrategyPolicy(const CliOptions& options) {
    CloudThumbnailStrategyPolicy p;
    p.useEngineCache = !options.cloud_thumbnail_ignore_engine_cache;
    const bool hydration = options.cloud_enable_local_hydration;
    switch (options.cloud_thumbnail_download_mode) {
    case 1:
        p = {p.useEngineCache, false, true, false, false};
        break;
    case 2:
        p = {p.useEngineCache, true, false, false, false};
        break;
    case 3:
        p = {p.useEngineCache, false, false, true, false};
        break;
    case 4:
        p = {p.useEngineCache, false, true, false, true};
        break;
    // Any mode other than 1 to 4 takes the auto path, where local mapped copies and full-image
    // download both follow the hydration option.
    default:
        p = {p.useEngineCache, hydration, true, hydration, false};
        break;
    }
    return p;
}

// Sources are tried in a fixed order: the cache path stored on the snapshot, then the computed
// cache path, then (OneDrive only) a readable local copy. The first that works wins.
bool TryResolveReadyCloudThumbnailFromCacheOrLocal(const CliOptions& options, const std::vector<fs::path>& roots,
                                                   const fs::path& cachePath, CloudFileSnapshot* file,
                                                   fs::path* localPath) {
    if (!file)
        return false;
    const CloudThumbnailStrategyPolicy policy = ResolveCloudThumbnailStrategyPolicy(options);
    if (policy.useEngineCache && file->thumbnail_state == "ready" && !file->thumbnail_cache_path_utf8.empty() &&
        IsCloudThumbnailCacheUsable(fs::path(file->thumbnail_cache_path_utf8), cachePath, *file)) {
        const fs::path stored(file->thumbnail_cache_path_utf8);
        // The stored path is already the cache path and the state is already "ready", so nothing
        // is re-applied.
        if (SamePath(stored, cachePath))
            return true;
        // If copying the stored thumbnail fails, control falls through and the computed cache path
        // is still checked.
        if (CopyThumbnailIntoCache(stored, cachePath, file->etag)) {
            ApplyCloudThumbnailReadyState(CommonUnit::PathToUtf8(cachePath), "engine_cache", file);
            return true;
        }
    }
    // This check runs even when the snapshot's state is not "ready", so a valid file left at the
    // cache path by an earlier run is picked up.
    if (policy.useEngineCache && IsCloudThumbnailCacheUsable(cachePath, cachePath, *file)) {
        ApplyCloudThumbnailReadyState(CommonUnit::PathToUtf8(cachePath), "engine_cache", file);
        return true;
    }
    // Only OneDrive local copies are tried here. Dropbox local copies are tried by the worker loop
    // for the items this function misses.
    if (file->provider == "onedrive" && policy.useLocalMapped) {
        fs::path local;
        std::string error;
        if (TryCreateOneDriveThumbnailFromReadableLocalFile(roots, *file, cachePath, &local, &error)) {
            ApplyCloudThumbnailReadyState(CommonUnit::PathToUtf8(cachePath), "local_existing_thumbnail", file);
            if (localPath)
                *localPath = local;
            return true;
        }
    }
    return false;
}

std::vector<std::uint64_t> RunThumbnailWorkersCacheToCdn(
    CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
    const std::vector<std::uint64_t>& candidates, const CliOptions& options, const std::string& provider,
    const std::string& accountId, std::int64_t sessionId, ProgressChannel& progress,
    const fs::path& registryFile, const CloudThumbnailReadyCallback& onReady, std::uint64_t totalCandidates) {
    std::vector<std::uint64_t> remaining;
    // The worker count is capped by the number of candidates, so an empty candidate list or a null
    // result returns an empty list at once.
    const std::size_t workers = std::min(CloudThumbnailThreadOption(options), candidates.size());
    if (workers == 0 || !result)
        return remaining;
    LogInfo("[CloudScan][thumbnail_phase2-4] starting cache_to_cdn workers session_id={} worker_count={} "
            "total_items={}",
            sessionId, workers, candidates.size());
    const CloudThumbnailStrategyPolicy policy = ResolveCloudThumbnailStrategyPolicy(options);
    // The OneDrive sync roots are read from the registry only when local mapped copies are
    // allowed.
    const std::vector<fs::path> roots =
        policy.useLocalMapped ? GetOneDriveLocalRoots(registryFile) : std::vector<fs::path>();
    progress.ReportThumbnails(0, 0, 0, totalCandidates, true);

    std::atomic<bool> stop{false};
    // The shared cursor hands each candidate position to exactly one worker.
    std::atomic<std::size_t> next{0};
    std::mutex remainingMutex;
    const auto canceled = [&] { return progress.Cancelled(); };
    // Workers append under the mutex, so the returned order follows completion, not candidate
    // order.
    const auto keep = [&](std::uint64_t index) {
        std::lock_guard lock(remainingMutex);
        remaining.push_back(index);
    };
    const auto ready = [&](const fs::path& cachePath, CloudFileSnapshot& s) {
        MarkCloudThumbnailReady(result, cachePath, {}, &s, onReady);
    };
    // The stored CDN link is used only for OneDrive when the provider API is allowed and the Graph
    // API is not forced. Mode 4 sets forceGraphApi, so under it every miss goes straight to the
    // API phase.
    const bool cdn = policy.useProviderApi && !policy.forceGraphApi && provider == "onedrive";

    RunCloudThumbnailWorkers(workers, stop, [&] {
        while (!stop.load()) {
            if (canceled()) {
                stop.store(true);
                return;
            }
            struct Entry {
                std::uint64_t index;
                CloudFileSnapshot* file;
                fs::path cachePath;
            };
            std::vector<Entry> batch;
            while (batch.size() < kBatch) {
                const std::size_t at = next.fetch_add(1);
                if (at >= candidates.size())
                    break;
                const std::uint64_t index = candidates[at];
                // An index past the end of snapshots is dropped: it is neither made ready nor
                // returned in remaining.
                if (index >= snapshots.size())
                    continue;
                CloudFileSnapshot* file = &snapshots[index];
                batch.push_back({index, file, ResolveCloudThumbnailCachePath(options, *file)});
            }
            // An empty batch means the cursor has passed the last candidate, so this worker ends.
            if (batch.empty())
                return;
            std::vector<Entry*> misses;
            for (Entry& e : batch) {
                if (TryResolveReadyCloudThumbnailFromCacheOrLocal(options, roots, e.cachePath, e.file, nullptr))
                    ready(e.cachePath, *e.file);
                else
                    misses.push_back(&e);
            }
            // For Dropbox, misses get one more chance from a readable local copy. Any that still
            // fail have their thumbnail_source cleared before they are handed on.
            if (provider == "dropbox" && policy.useLocalMapped) {
                std::vector<Entry*> still;
                for (Entry* e : misses) {
                    fs::path local;
                    std::string error;
                    if (TryCreateDropboxThumbnailFromReadableLocalFile(*e->file, e->cachePath, &local, &error)) {
                        ApplyCloudThumbnailReadyState(CommonUnit::PathToUtf8(e->cachePath),
                                                      "local_existing_thumbnail", e->file);
                        ready(e->cachePath, *e->file);
                    } else {
                        e->file->thumbnail_source.clear();
                        still.push_back(e);
                    }
                }
                misses = std::move(still);
            }
            if (cdn) {
                for (Entry* e : misses) {
                    if (canceled()) {
                        stop.store(true);
                        return;
                    }
                    // With no stored large-thumbnail URL there is no CDN link to try, so the item
                    // goes to the API phase.
                    if (e->file->thumbnail_large_url.empty()) {
                        keep(e->index);
                        continue;
                    }
                    // The wait on the shared rate limiter returns false once stop or cancel is
                    // seen. The whole worker then stops rather than skipping just this item.
                    if (!WaitForOneDriveCdnPermitOrCancel(&GetSharedThumbnailRateLimiter(), provider, accountId,
                                                          [&] { return stop.load() || canceled(); })) {
                        stop.store(true);
                        return;
                    }
                    // The download is called with an empty token string.
                    const OneDriveThumbnailDownloadResult r = DownloadOneDriveThumbnail(
                        std::string(), *e->file, e->cachePath, true, &GetSharedThumbnailRateLimiter(), false);
                    if (r.ok) {
                        ApplyCloudThumbnailReadyState(CommonUnit::PathToUtf8(e->cachePath), "cdn_direct", e->file);
                        // The sidecar records the etag so a later run's cache check can match it
                        // against the file's current etag.
                        if (!e->file->etag.empty())
                            WriteCloudThumbnailEtagSidecarBestEffort(e->cachePath, e->file->etag);
                        ready(e->cachePath, *e->file);
                    } else {
                        // The error, HTTP status and retry-after value stay on the snapshot while
                        // the item is kept for the API phase.
                        e->file->thumbnail_error = r.error;
                        e->file->thumbnail_http_status = static_cast<std::int32_t>(r.http_status);
                        e->file->thumbnail_retry_after_sec = r.retry_after_sec;
                        LogWarn("[CloudScan][thumbnail_phase2-4] cdn_failed file_id={} path={} err={}",
                                LogSafe(e->file->file_id), LogSafe(e->file->display_path_utf8),
                                LogSafe(r.error));
                        keep(e->index);
                    }
                }
            } else {
                // Without the CDN step, every remaining miss is handed on. Dropbox items get their
                // thumbnail_source cleared, as in the local-copy step above.
                for (Entry* e : misses) {
                    if (e->file->provider == "dropbox")
                        e->file->thumbnail_source.clear();
                    keep(e->index);
                }
            }
        }
    });
    // stop can also be set by a failed rate-limiter wait, so cancelled may be true even when
    // progress was never cancelled.
    result->cancelled.store(canceled() || stop.load());
    progress.ReportThumbnails(static_cast<std::uint64_t>(result->readyCount.load()),
                              static_cast<std::uint64_t>(result->failedCount.load()), 0, totalCandidates, false);
    LogInfo("[CloudScan][thumbnail_phase2-4] complete ready={} remaining={}", result->readyCount.load(),
            remaining.size());
    return remaining;
}

}  // namespace DP
