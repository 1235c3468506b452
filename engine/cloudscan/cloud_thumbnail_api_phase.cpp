// Thumbnail API batch phase.
#include "cloudscan/cloud_thumbnail_api_phase.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_dispatch.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/onedrive_requests.h"
#include "cloudscan/cloud_thumbnail_workers.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_options.h"
#include "deruravad/cloud_http.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace fs = std::filesystem;
namespace {

// Items per OneDrive URL batch. For example, 45 pending items give (45 + 19) / 20 = 3 chunks of
// 20, 20 and 5.
constexpr std::size_t kGraphBatchItems = 20;
// Items per batch on the non-OneDrive route. For example, 60 pending items become batches of 25,
// 25 and 10.
constexpr std::size_t kApiBatchItems = 25;
// Byte cap passed to each CDN transfer; the next constant is its timeout in seconds.
constexpr std::uint64_t kCdnDownloadLimit = 16777216;
constexpr long kCdnDownloadSeconds = 10;

// State of one phase call, lent to its workers.
struct ApiPhaseShared {
    // The reference members bind the arguments of RunThumbnailPhaseApiGraph, so a shared state
    // must not outlive that call. Workers reach it only through the lambdas given to
    // RunCloudThumbnailWorkers.
    CloudThumbnailWorkerResult* result;
    std::vector<CloudFileSnapshot>& snapshots;
    const std::vector<std::uint64_t>& pending;
    const CliOptions& options;
    const std::string& provider;
    const std::string& accountId;
    ProgressChannel& progress;
    std::string* token;
    bool forceGraphApi;
    const CloudThumbnailReadyCallback& onReady;
    std::uint64_t total;

    // Every worker loop ends once stop is set. It is set by a cancel or a cancelled CDN wait, and
    // RunOneDriveWay clears it between its two stages.
    std::atomic<bool> stop{false};
    // Shared work cursor. Each worker claims the next chunk, item or batch with fetch_add, so each
    // is handled by one worker per stage. It is reset to 0 before stage 2.
    std::atomic<std::size_t> next{0};
    std::mutex tokenMutex;
    std::mutex urlMutex;
    // Maps a file id to its large-thumbnail URL. Stage 1 writes it and stage 2 reads it, both
    // under urlMutex.
    std::map<std::string, std::string> urls;
    std::mutex remainingMutex;
    // Pending indices whose thumbnail failed, appended under remainingMutex and returned as the
    // phase result.
    std::vector<std::uint64_t> remaining;

    bool Canceled() const { return progress.Cancelled(); }
    void Keep(std::uint64_t index) {
        std::lock_guard lock(remainingMutex);
        remaining.push_back(index);
    }
    // Returns a copy taken under the mutex, so the worker can use the token without holding the
    // lock while another worker refreshes it.
    std::string TokenCopy() {
        std::lock_guard lock(tokenMutex);
        return *token;
    }
};

// Recognizes an authentication failure only by these substrings in the error text.
bool IsAuthFailure(const std::string& error) {
    return error.find("unauthenticated") != std::string::npos ||
           error.find("InvalidAuthenticationToken") != std::string::npos;
}

// A fresh token into *copy and the shared text, both under the token mutex. A worker whose copy is
// already stale takes the token another worker refreshed instead of refreshing again.
bool RefreshToken(ApiPhaseShared& shared, std::string* copy, std::string* error) {
    std::lock_guard lock(shared.tokenMutex);
    // A copy that differs from the shared token means another worker already refreshed it. For
    // example, two workers fail with token A; the first stores B, and the second sees B != A and
    // adopts B without a second refresh.
    if (*shared.token != *copy) {
        *copy = *shared.token;
        return true;
    }
    // Only an actual refresh reports a retry on the channel.
    shared.progress.ReportRetry(RunPhase::Thumbnail, "retry=1 reason=refresh_access_token phase=batch");
    CloudAccessTokenRecord fresh;
    // On failure, both the shared token and the copy stay as they were, and error holds the
    // reason.
    if (!RefreshCloudAccessToken(shared.provider, shared.accountId, &fresh, error))
        return false;
    *shared.token = fresh.access_token;
    *copy = fresh.access_token;
    return true;
}

// The label of a thumbnail made by the provider's own API, from the item's provider.
std::string ApiSourceLabel(const std::string& itemProvider) {
    // Any provider other than the two named here gets the Dropbox label.
    if (itemProvider == "googledrive")
        return "googledrive_api";
    if (itemProvider == "onedrive")
        return "graph_api";
    return "dropbox_api";
}

// OneDrive is labelled "cdn_direct" only when a large URL is stored and Graph is not forced.
// Providers other than Dropbox and OneDrive get an empty label.
std::string SingleItemSourceLabel(const CloudFileSnapshot& item, bool forceGraphApi) {
    if (item.provider == "dropbox")
        return "dropbox_api";
    if (item.provider == "onedrive")
        return !forceGraphApi && !item.thumbnail_large_url.empty() ? "cdn_direct" : "graph_api";
    return {};
}

// Stage 1: the large-thumbnail URLs of every chunk of 20 into the shared URL map.
void FetchUrlChunks(ApiPhaseShared& shared, std::size_t chunks) {
    // Each worker keeps its own token copy for all its chunks, and replaces it only after an
    // authentication failure.
    std::string token = shared.TokenCopy();
    while (!shared.stop.load()) {
        if (shared.Canceled()) {
            shared.stop.store(true);
            return;
        }
        const std::size_t k = shared.next.fetch_add(1);
        if (k >= chunks)
            return;
        std::vector<std::string> ids;
        // Chunk k covers pending positions 20k up to min(size, 20k + 20), so only the last chunk
        // can be shorter.
        const std::size_t end = std::min(shared.pending.size(), (k + 1) * kGraphBatchItems);
        for (std::size_t at = k * kGraphBatchItems; at < end; ++at)
            ids.push_back(shared.snapshots[shared.pending[at]].file_id);
        std::map<std::string, std::string> urls;
        std::string error;
        // A chunk that fails again after the single retry is only logged. Its items get no URL and
        // take the single-item download in stage 2.
        bool ok = FetchOneDriveThumbnailUrlsBatch(token, ids, &urls, &error);
        if (!ok && IsAuthFailure(error)) {
            std::string refreshError;
            if (RefreshToken(shared, &token, &refreshError)) {
                error.clear();
                ok = FetchOneDriveThumbnailUrlsBatch(token, ids, &urls, &error);
            } else {
                LogWarn("[CloudScan][thumbnail_phase5] token_refresh_failed batch={} err={}", k,
                        LogSafe(refreshError));
            }
        }
        if (ok) {
            // URLs are merged into the shared map under the lock, overwriting any earlier entry
            // with the same id.
            std::lock_guard lock(shared.urlMutex);
            for (auto& [id, url] : urls)
                shared.urls[id] = std::move(url);
        } else {
            LogWarn("[CloudScan][thumbnail_phase5] batch_fetch_failed batch={} err={}", k, LogSafe(error));
        }
    }
}

// Direct download of a stored CDN URL, paced by the shared limiter. False when the wait or the transfer was
// cancelled (the item is then neither ready nor remaining).
bool DownloadFromCdn(ApiPhaseShared& shared, std::uint64_t index, const std::string& url, const fs::path& target) {
    CloudFileSnapshot& item = shared.snapshots[index];
    CloudRateLimiter& limiter = GetSharedThumbnailRateLimiter();
    // The wait gives up when stop or cancel is seen. Nothing was downloaded then, and the item is
    // neither marked ready nor kept.
    if (!WaitForOneDriveCdnPermitOrCancel(&limiter, shared.provider, shared.accountId,
                                          [&shared] { return shared.stop.load() || shared.Canceled(); }))
        return false;
    // The body lands in a unique staging file and reaches the target only through validation and
    // publishing.
    const fs::path staging = MakeUniqueCloudDownloadTempPath(target, "phase5-cdn");
    CloudHttpFileResponse response;
    const bool transferred = HttpRequestToFile("GET", url, "", {}, staging, kCdnDownloadLimit, &response, false,
                                               kCdnDownloadSeconds, false);
    // Backoff is applied after every transfer, successful or not, so the shared limiter sees each
    // response. The delay it returns is recorded on the item if it fails.
    const int delay = ApplyOneDriveCdnBackoff(&limiter, shared.provider, shared.accountId,
                                              static_cast<unsigned long>(response.httpStatus), response.retryAfter,
                                              response.curlCode);
    // A failed transfer while stopping or cancelled counts as a cancel, not as a failed item.
    if (!transferred && (shared.stop.load() || shared.Canceled()))
        return false;
    std::string error;
    if (!transferred) {
        error = response.error;
    } else if (response.httpStatus < 200 || response.httpStatus > 299) {
        error = response.error.empty() ? "CDN thumbnail HTTP " + std::to_string(response.httpStatus) : response.error;
        std::error_code ec;
        fs::remove(staging, ec);
    } else if (ValidateAndPublishCloudThumbnail(staging, target, item.etag, &error)) {
        MarkCloudThumbnailReady(shared.result, target, "cdn_direct", &item, shared.onReady);
        return true;
    }
    // Every failure path ends here. The error, HTTP status and backoff delay go into the snapshot
    // and the item is kept. Returning true lets the worker continue.
    item.thumbnail_error = error;
    item.thumbnail_http_status = static_cast<std::int32_t>(response.httpStatus);
    item.thumbnail_retry_after_sec = delay;
    LogWarn("[CloudScan][thumbnail_phase5] cdn_dl_failed file_id={} err={}", LogSafe(item.file_id), LogSafe(error));
    shared.Keep(index);
    return true;
}

// The provider's single-item download, once more over the proxy route after a retryable transport error.
void DownloadSingleItem(ApiPhaseShared& shared, std::uint64_t index, const fs::path& target) {
    CloudFileSnapshot& item = shared.snapshots[index];
    const std::string label = SingleItemSourceLabel(item, shared.forceGraphApi);
    std::string error;
    // The first attempt passes false as the last argument. A second attempt with true is made only
    // when CommonUnit classifies the error as a retryable transport error; other failures are not
    // retried.
    bool ok = DownloadCloudThumbnailForProvider(item, shared.provider, shared.accountId, &shared.progress, shared.token,
                                                target, &shared.tokenMutex, &error, shared.forceGraphApi, false);
    if (!ok && CommonUnit::IsRetryableTransportError(0, error)) {
        LogWarn("[CloudScan][thumbnail] direct download failed, retrying via proxy provider={} account_id={} "
                "file_id={} path={}",
                shared.provider, LogSafe(shared.accountId), LogSafe(item.file_id), LogSafe(item.display_path_utf8));
        error.clear();
        ok = DownloadCloudThumbnailForProvider(item, shared.provider, shared.accountId, &shared.progress, shared.token,
                                               target, &shared.tokenMutex, &error, shared.forceGraphApi, true);
    }
    if (ok) {
        MarkCloudThumbnailReady(shared.result, target, label, &item, shared.onReady);
    } else {
        // A failed item keeps only the last error, and its index joins the remaining list.
        item.thumbnail_error = error;
        shared.Keep(index);
    }
}

// Stage 2: one download per pending item.
void DownloadItems(ApiPhaseShared& shared) {
    while (!shared.stop.load()) {
        if (shared.Canceled()) {
            shared.stop.store(true);
            return;
        }
        const std::size_t at = shared.next.fetch_add(1);
        if (at >= shared.pending.size())
            return;
        const std::uint64_t index = shared.pending[at];
        const fs::path target = ResolveCloudThumbnailCachePath(shared.options, shared.snapshots[index]);
        std::string url;
        {
            std::lock_guard lock(shared.urlMutex);
            const auto found = shared.urls.find(shared.snapshots[index].file_id);
            if (found != shared.urls.end())
                url = found->second;
        }
        // An item with a stage 1 URL goes to the CDN; one without takes the single-item download.
        // A false return from the CDN means cancel, so stop is set, which ends every worker.
        if (!url.empty()) {
            if (!DownloadFromCdn(shared, index, url, target)) {
                shared.stop.store(true);
                return;
            }
        } else {
            DownloadSingleItem(shared, index, target);
        }
        // Progress is reported after each item, against the total candidate count of the run.
        ReportCloudThumbnailProgress(shared.progress, *shared.result, 0, shared.total);
    }
}

std::vector<std::uint64_t> RunOneDriveWay(ApiPhaseShared& shared, std::size_t threads) {
    // Ceiling division, and the worker count is capped at the chunk count so no worker starts
    // without a chunk.
    const std::size_t chunks = (shared.pending.size() + kGraphBatchItems - 1) / kGraphBatchItems;
    RunCloudThumbnailWorkers(std::min(chunks, threads), shared.stop, [&shared, chunks] { FetchUrlChunks(shared, chunks); });
    // A stop in stage 1 means no thumbnail was downloaded yet, so every valid pending index is
    // returned as remaining.
    if (shared.stop.load())
        return shared.pending;
    LogInfo("[CloudScan][thumbnail_phase5] batch_fetched url_count={} total_files={}", shared.urls.size(),
            shared.pending.size());

    // Stage 1 left the cursor past the chunk count and may have set stop, so both are reset for
    // stage 2.
    shared.stop.store(false);
    shared.next.store(0);
    const std::size_t workers =
        ResolveOneDriveCdnWorkerCount(shared.options.cloud_thumbnail_threads, shared.pending.size());
    RunCloudThumbnailWorkers(workers, shared.stop, [&shared] { DownloadItems(shared); });
    LogInfo("[CloudScan][thumbnail_phase5] complete ready={} remaining={}", shared.result->readyCount.load(),
            shared.remaining.size());
    // remaining is moved out; the shared state is not used after this.
    return std::move(shared.remaining);
}

void DownloadBatches(ApiPhaseShared& shared, const std::vector<ThumbnailApiBatch>& batches) {
    while (!shared.stop.load()) {
        if (shared.Canceled()) {
            shared.stop.store(true);
            return;
        }
        const std::size_t b = shared.next.fetch_add(1);
        if (b >= batches.size())
            return;
        const ThumbnailApiBatch& batch = batches[b];
        // itemErrors is sized to the batch, so per-item errors line up with targets by index j.
        std::vector<std::string> itemErrors(batch.items.size());
        std::string batchError;
        DownloadCloudThumbnailsBatchWithRetry(shared.provider, shared.accountId, &shared.progress, shared.token,
                                              batch.items, batch.targets, &shared.tokenMutex, &itemErrors,
                                              &batchError);
        for (std::size_t j = 0; j < batch.items.size(); ++j) {
            CloudFileSnapshot& item = shared.snapshots[batch.itemIndices[j]];
            std::string error;
            // Readiness is decided from the item's own error, its target file and the batch error.
            // A failed item stores the error and is kept.
            if (ResolveCloudThumbnailBatchItemReady(&itemErrors, j, batch.targets[j], batchError, &error)) {
                MarkCloudThumbnailReady(shared.result, batch.targets[j], ApiSourceLabel(item.provider), &item,
                                        shared.onReady);
            } else {
                item.thumbnail_error = error;
                LogWarn("[CloudScan][thumbnail_phase5] api_failed file_id={} path={} err={}", LogSafe(item.file_id),
                        LogSafe(item.display_path_utf8), LogSafe(error));
                shared.Keep(batch.itemIndices[j]);
            }
        }
        ReportCloudThumbnailProgress(shared.progress, *shared.result, 0, shared.total);
    }
}

std::vector<std::uint64_t> RunBatchWay(ApiPhaseShared& shared, std::size_t threads) {
    std::vector<ThumbnailApiBatch> batches;
    // All batches are built before the workers start. The items point into snapshots, so snapshots
    // must not be resized while the workers run.
    for (std::size_t first = 0; first < shared.pending.size(); first += kApiBatchItems) {
        ThumbnailApiBatch& batch = batches.emplace_back();
        for (std::size_t at = first; at < std::min(shared.pending.size(), first + kApiBatchItems); ++at) {
            const std::uint64_t index = shared.pending[at];
            batch.itemIndices.push_back(index);
            batch.items.push_back(&shared.snapshots[index]);
            batch.targets.push_back(ResolveCloudThumbnailCachePath(shared.options, shared.snapshots[index]));
        }
    }
    // At most one worker per batch is started.
    RunCloudThumbnailWorkers(std::min(batches.size(), threads), shared.stop,
                             [&shared, &batches] { DownloadBatches(shared, batches); });
    LogInfo("[CloudScan][thumbnail_phase5] dropbox_batch complete ready={} remaining={}",
            shared.result->readyCount.load(), shared.remaining.size());
    return std::move(shared.remaining);
}

}  // namespace

std::vector<std::uint64_t> RunThumbnailPhaseApiGraph(
    CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
    const std::vector<std::uint64_t>& pending, const CliOptions& options, const std::string& provider,
    const std::string& accountId, std::int64_t sessionId, ProgressChannel& progress,
    std::string* accessToken, bool forceGraphApi, const CloudThumbnailReadyCallback& onReady,
    std::uint64_t totalCandidates) {
    // With nothing pending or no result target, an empty remaining list is returned.
    if (pending.empty() || !result)
        return {};
    // Out-of-range indices are dropped here, so they are neither downloaded nor returned as
    // remaining.
    std::vector<std::uint64_t> valid;
    valid.reserve(pending.size());
    for (const std::uint64_t index : pending)
        if (index < snapshots.size())
            valid.push_back(index);
    // Without a token pointer, the workers share this empty local token, which lives until the
    // call returns.
    std::string emptyToken;
    const std::size_t threads = CloudThumbnailThreadOption(options);
    LogInfo("[CloudScan][thumbnail_phase5] starting api_graph session_id={} worker_count={} total_items={} "
            "force_graph_api={}",
            sessionId, threads, valid.size(), forceGraphApi);
    // The shared state binds the filtered list valid, not the caller's pending list.
    ApiPhaseShared shared{result,   snapshots, valid,    options,
                          provider, accountId, progress, accessToken ? accessToken : &emptyToken,
                          forceGraphApi, onReady, totalCandidates};
    // OneDrive takes the two-stage route (URL batches, then per-item downloads). All other
    // providers take the batch-download route.
    if (provider == "onedrive")
        return RunOneDriveWay(shared, threads);
    return RunBatchWay(shared, threads);
}

}  // namespace DP
