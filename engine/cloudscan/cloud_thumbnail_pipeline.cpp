// Cloud thumbnail pipeline: the phase driver, the full-image phase and the final marking.
#include "cloudscan/cloud_thumbnail_pipeline.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/dropbox_requests.h"
#include "cloud/onedrive_requests.h"
#include "cloudscan/cloud_thumbnail_api_phase.h"
#include "cloudscan/cloud_thumbnail_workers.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_options.h"
#include "deruravad/app_data.h"

namespace DP {
namespace fs = std::filesystem;
namespace {

// The download's name: a unique temporary name beside the cache file with the file's own extension, so
// the decoder sees the format it expects.
fs::path FullImageDownloadPath(const fs::path& cachePath, const CloudFileSnapshot& file) {
    // The extension is appended after the unique name is made. For example, a file named
    // "IMG_1.HEIC" with no stored extension downloads to the temporary name plus ".HEIC". With no
    // extension from either source, the name is left bare.
    fs::path download = MakeUniqueCloudDownloadTempPath(cachePath, "full-image");
    std::string extension = file.extension;
    if (extension.empty())
        extension = fs::path(file.file_name).extension().string();
    if (!extension.empty())
        download += extension;
    return download;
}

// Providers other than OneDrive and Dropbox fail with an error text, so their items end up in the
// returned list.
bool DownloadFullFile(const std::string& provider, const std::string& token, const CloudFileSnapshot& file,
                      const fs::path& destination, std::string* error) {
    if (provider == "onedrive")
        return DownloadOneDriveFullFile(token, file, destination, error);
    if (provider == "dropbox")
        return DownloadDropboxFullFile(token, file, destination, error);
    *error = "unsupported provider: " + provider;
    return false;
}

// Items no phase served: "failed", with "exhausted" and "all_phases_exhausted" where no phase left a
// source or an error text.
void MarkExhausted(CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
                   const std::vector<std::uint64_t>& remaining) {
    // Out-of-range indices and items already "ready" are skipped. failedCount grows by one for
    // each item marked here.
    for (const std::uint64_t index : remaining) {
        if (index >= snapshots.size())
            continue;
        CloudFileSnapshot& file = snapshots[index];
        if (file.thumbnail_state == "ready")
            continue;
        file.thumbnail_state = "failed";
        if (file.thumbnail_source.empty())
            file.thumbnail_source = "exhausted";
        if (file.thumbnail_error.empty())
            file.thumbnail_error = "all_phases_exhausted";
        result->failedCount.fetch_add(1);
    }
}

// All snapshots are counted, not just this run's candidates, and the map keeps source names
// sorted. A result reads like "cdn_direct:3, engine_cache:5".
std::string SourceCounts(const std::vector<CloudFileSnapshot>& snapshots) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& file : snapshots)
        if (file.thumbnail_state == "ready" && !file.thumbnail_source.empty())
            ++counts[file.thumbnail_source];
    std::string text;
    for (const auto& [source, count] : counts)
        text += (text.empty() ? "" : ", ") + source + ":" + std::to_string(count);
    return text;
}


}  // namespace

// Only the options decide the result. The snapshot parameter is unused, which is why the pipeline
// passes an empty one.
CloudThumbnailFallbackPolicy DecideCloudThumbnailFallbackPolicy(const CliOptions& options,
                                                                const CloudFileSnapshot&) {
    CloudThumbnailFallbackPolicy policy;
    policy.allowFullImageDownload = options.cloud_allow_full_image_download;
    return policy;
}

std::vector<std::uint64_t> RunThumbnailPhaseFullImage(
    CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
    const std::vector<std::uint64_t>& remaining, const CliOptions& options, const std::string& provider,
    const std::string& accountId, std::int64_t sessionId, ProgressChannel& progress,
    std::string* accessToken, const CloudThumbnailReadyCallback& onReady, std::uint64_t totalCandidates) {
    (void)accountId;
    std::vector<std::uint64_t> left;
    if (remaining.empty() || !result)
        return left;
    const std::size_t workers = std::min(CloudThumbnailThreadOption(options), remaining.size());
    LogInfo("[CloudScan][thumbnail_phase7] starting full_image session_id={} worker_count={} total_items={}",
            sessionId, workers, remaining.size());
    // No phase writes the token while this one runs; the workers share one copy taken here.
    const std::string token = accessToken ? *accessToken : std::string();
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    std::mutex leftMutex;
    const auto report = [&] { ReportCloudThumbnailProgress(progress, *result, 0, totalCandidates); };

    RunCloudThumbnailWorkers(workers, stop, [&] {
        while (!stop.load()) {
            if (progress.Cancelled()) {
                stop.store(true);
                return;
            }
            // Unlike the first phase, each worker claims one item at a time.
            const std::size_t at = next.fetch_add(1);
            if (at >= remaining.size())
                return;
            const std::uint64_t index = remaining[at];
            if (index >= snapshots.size())
                continue;
            CloudFileSnapshot& file = snapshots[index];
            const fs::path cachePath = ResolveCloudThumbnailCachePath(options, file);
            const fs::path download = FullImageDownloadPath(cachePath, file);
            std::string error;
            // On a failed download the item is kept with its error text, and progress is reported
            // before the worker moves to the next item.
            if (!DownloadFullFile(provider, token, file, download, &error)) {
                file.thumbnail_error = error;
                LogWarn("[CloudScan][thumbnail_phase7] full_image_download_failed file_id={} path={} err={}",
                        LogSafe(file.file_id), LogSafe(file.display_path_utf8), LogSafe(error));
                std::lock_guard lock(leftMutex);
                left.push_back(index);
                report();
                continue;
            }
            // The thumbnail is built at a staging name and reaches the cache path only through
            // validation and publishing.
            const fs::path staging = MakeUniqueCloudDownloadTempPath(cachePath, "full-thumbnail");
            std::string text;
            if (CreateFallbackThumbnailFromLocalFile(download, staging, &text) &&
                ValidateAndPublishCloudThumbnail(staging, cachePath, file.etag, &text)) {
                MarkCloudThumbnailReady(result, cachePath, "full_image_download", &file, onReady);
            } else {
                // When building or publishing fails, the staging file is removed and the item is
                // kept with the error text from whichever step failed.
                std::error_code ec;
                fs::remove(staging, ec);
                file.thumbnail_error = text;
                LogWarn("[CloudScan][thumbnail_phase7] full_image_decode_failed file_id={} path={} err={}",
                        LogSafe(file.file_id), LogSafe(file.display_path_utf8), LogSafe(text));
                std::lock_guard lock(leftMutex);
                left.push_back(index);
            }
            // The downloaded full image is removed after decoding, whether it succeeded or not.
            std::error_code ec;
            fs::remove(download, ec);
            report();
        }
    });
    LogInfo("[CloudScan][thumbnail_phase7] complete ready={} remaining={}", result->readyCount.load(), left.size());
    return left;
}

void RunCloudThumbnailPipeline(CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
                               const std::vector<std::uint64_t>& candidates, const CliOptions& options,
                               const std::string& provider, const std::string& accountId, std::int64_t sessionId,
                               ProgressChannel* progress, std::string* accessToken,
                               const CloudThumbnailReadyCallback& onReady, std::uint64_t totalCandidates,
                               const fs::path& registryFile) {
    // With no progress channel, no result or no candidates, nothing runs and nothing is marked.
    if (!progress || !result || candidates.empty())
        return;
    const CloudThumbnailStrategyPolicy policy = ResolveCloudThumbnailStrategyPolicy(options);
    LogInfo("[CloudScan][thumbnail_pipeline] start session_id={} provider={} total_candidates={} mode={}", sessionId,
            provider, totalCandidates, options.cloud_thumbnail_download_mode);
    progress->BeginPhase(RunPhase::Thumbnail, "Phase 2-4/7: Cache / Mapped / CDN...");
    // An empty registry path falls back to "registry.json" in the app data directory.
    const fs::path registry = registryFile.empty() ? ResolveAppDataDir() / "registry.json" : registryFile;
    std::vector<std::uint64_t> remaining =
        RunThumbnailWorkersCacheToCdn(result, snapshots, candidates, options, provider, accountId, sessionId,
                                      *progress, registry, onReady, totalCandidates);
    const auto stopped = [&] { return progress->Cancelled() || result->cancelled.load(); };
    // After a cancel, the API and full-image phases are skipped. Candidates that the first phase
    // never claimed are not in remaining, so they are neither ready nor marked failed.
    if (remaining.empty() || stopped()) {
        LogInfo("[CloudScan][thumbnail_pipeline] early_complete after phase2-4 ready={}", result->readyCount.load());
    } else {
        // Modes 2 and 3 turn the provider API off, so their leftovers skip this phase.
        if (policy.useProviderApi) {
            LogInfo("[CloudScan][thumbnail_pipeline] entering phase5 api_graph remaining={}", remaining.size());
            progress->BeginPhase(RunPhase::Thumbnail, "Phase 5/7: API graph...");
            remaining = RunThumbnailPhaseApiGraph(result, snapshots, remaining, options, provider, accountId,
                                                  sessionId, *progress, accessToken, policy.forceGraphApi, onReady,
                                                  totalCandidates);
        }
        // The full-image phase runs when the option allows it or the policy asks for it (mode 3,
        // or auto mode with hydration on).
        if (!remaining.empty() && !stopped() &&
            (DecideCloudThumbnailFallbackPolicy(options, {}).allowFullImageDownload || policy.useFullImage)) {
            LogInfo("[CloudScan][thumbnail_pipeline] entering phase7 full_image_fallback remaining={}",
                    remaining.size());
            progress->BeginPhase(RunPhase::Thumbnail, "Phase 7/7: Full image download...");
            remaining = RunThumbnailPhaseFullImage(result, snapshots, remaining, options, provider, accountId,
                                                   sessionId, *progress, accessToken, onReady, totalCandidates);
        }
    }
    // Whatever no phase served is marked failed here, including items left when a later phase was
    // cancelled.
    MarkExhausted(result, snapshots, remaining);
    // Progress is reported again after marking, so the failed count includes the items marked
    // above.
    ReportCloudThumbnailProgress(*progress, *result, result->failedCount.load(), totalCandidates);
    LogInfo("[CloudScan][thumbnail_pipeline] complete total={} ready={} failed={} sources={{{}}}", totalCandidates,
            result->readyCount.load(), result->failedCount.load(), SourceCounts(snapshots));
}

}  // namespace DP
