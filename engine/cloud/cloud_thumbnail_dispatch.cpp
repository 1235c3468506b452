/*
 * Routes cloud thumbnail downloads to the provider's request code and retries batch downloads. A
 * single file is dispatched on the snapshot's own provider field to the Dropbox or OneDrive
 * helper, which takes care of its own token refresh. A batch goes through the provider object
 * built by CreateCloudProvider, in a loop of up to kMaxBatchCalls calls. One of those calls may be
 * spent after refreshing the shared token on an auth failure, and one after a Dropbox rate-limit
 * backoff. Per-item results land in itemErrors, which ResolveCloudThumbnailBatchItemReady later
 * reads, together with the item's target file, to decide whether that one item is usable.
 */
#include "cloud/cloud_thumbnail_dispatch.h"

#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_provider.h"
#include "cloud/dropbox_requests.h"
#include "cloud/onedrive_requests.h"
#include "deruravad/cloud_rate_limiter.h"
#include "core/progress_channel.h"

namespace DP {
namespace {

// Three calls cover a first try, one retry after a token refresh and one after a rate-limit wait.
// For example, an auth failure, then a rate limit, then the third call, whose answer is final.
constexpr int kMaxBatchCalls = 3;

// The markers are matched as substrings, so they are found inside a full JSON reply or a longer
// message. Any other text is never retried with a refresh.
bool IsBatchAuthFailure(const std::string& text) {
    return text.find("InvalidAuthenticationToken") != std::string::npos ||
           text.find("expired_access_token") != std::string::npos ||
           text.find("\"code\":\"unauthenticated\"") != std::string::npos;
}

// Every item gets the same message. assign replaces the earlier contents with exactly count
// entries, and a null vector is skipped.
void SetAll(std::vector<std::string>* itemErrors, std::size_t count, const std::string& text) {
    if (itemErrors)
        itemErrors->assign(count, text);
}

}  // namespace

bool DownloadCloudThumbnailForProvider(const CloudFileSnapshot& snapshot, const std::string& provider,
                                       const std::string& accountId, ProgressChannel* run,
                                       std::string* token, const std::filesystem::path& target,
                                       std::mutex* tokenMutex, std::string* error, bool forceGraph,
                                       bool allowProxy) {
    // The choice follows snapshot.provider, not the provider argument, which is only passed on to
    // the helpers.
    if (snapshot.provider == "dropbox")
        return DownloadDropboxThumbnailWithRefresh(provider, accountId, run, token, snapshot, target,
                                                   allowProxy, tokenMutex, error);
    if (snapshot.provider == "onedrive")
        return DownloadOneDriveThumbnailWithRefresh(provider, accountId, run, token, snapshot, target,
                                                    allowProxy, tokenMutex, error, forceGraph);
    if (snapshot.provider == "googledrive")
        return FailWith(error, "Google Drive thumbnail download: not implemented");
    return FailWith(error, "Unsupported cloud provider: " + snapshot.provider);
}

std::uint64_t DownloadCloudThumbnailsBatchWithRetry(
    const std::string& provider, const std::string& accountId, ProgressChannel* run, std::string* token,
    const std::vector<const CloudFileSnapshot*>& snapshots, const std::vector<std::filesystem::path>& targets,
    std::mutex* tokenMutex, std::vector<std::string>* itemErrors, std::string* error) {
    // With nothing to do, 0 is returned without touching error or itemErrors.
    if (!token || snapshots.empty())
        return 0;
    if (snapshots.size() != targets.size()) {
        FailWith(error, "snapshots and targetPaths size mismatch");
        return 0;
    }
    std::string factoryError;
    const auto cloud = CreateCloudProvider(provider, false, &factoryError);
    if (!cloud) {
        FailWith(error, factoryError);
        return 0;
    }
    const bool dropbox = provider == "dropbox";
    const auto cancelled = [run] { return run && run->Cancelled(); };
    bool refreshed = false;
    bool waited = false;
    std::string batchError;
    for (int attempt = 1; attempt <= kMaxBatchCalls; ++attempt) {
        // Dropbox calls first wait for a permit from the shared thumbnail rate limiter. A
        // cancellation during that wait fails every item with the cancel text.
        if (dropbox && !WaitForDropboxThumbnailBatchPermitOrCancel(&GetSharedThumbnailRateLimiter(), provider,
                                                                   accountId, cancelled)) {
            batchError = "thumbnail_batch_canceled";
            SetAll(itemErrors, snapshots.size(), batchError);
            FailWith(error, batchError);
            return 0;
        }
        batchError.clear();
        // Each call gets the token as it stands at that attempt, so a refresh made in an earlier
        // attempt is picked up here.
        const std::uint64_t count = cloud->DownloadThumbnailsBatch(
            CopySharedToken(*token, tokenMutex), snapshots, targets, itemErrors, &batchError);
        // Any nonzero count is success even if some items failed. Their texts stay in itemErrors,
        // and error is cleared.
        if (count != 0) {
            if (error)
                error->clear();
            return count;
        }
        // At most one refresh is made, and never on the last attempt, since no call would remain
        // to use the new token. A failed refresh ends the batch with its text on every item.
        if (!refreshed && attempt < kMaxBatchCalls && IsBatchAuthFailure(batchError)) {
            std::string refreshError;
            if (!RefreshSharedToken(provider, accountId, run,
                                    "retry=1 reason=refresh_access_token phase=thumbnail_batch", token,
                                    tokenMutex, &refreshError)) {
                SetAll(itemErrors, snapshots.size(), refreshError);
                FailWith(error, refreshError);
                return 0;
            }
            refreshed = true;
            continue;
        }
        unsigned long status = 0;
        std::string retryAfter;
        // Only Dropbox replies are parsed for a rate limit, and only once. A zero delay from the
        // backoff falls through to the break and ends the loop.
        if (dropbox && !waited && attempt < kMaxBatchCalls &&
            ParseDropboxThumbnailBatchRateLimitError(batchError, &status, &retryAfter)) {
            const int delay = ApplyDropboxThumbnailBatchBackoff(&GetSharedThumbnailRateLimiter(), provider,
                                                                accountId, status, retryAfter);
            if (delay > 0) {
                if (run)
                    run->ReportRetry(RunPhase::Thumbnail,
                                     "retry=1 reason=rate_limit phase=thumbnail_batch delay_sec=" + std::to_string(delay));
                waited = true;
                continue;
            }
        }
        break;
    }
    // When the provider left no per-item text, every item gets the batch error, or
    // kDropboxBatchNotCompleted if that is empty too. Item texts already set are kept, and an
    // empty itemErrors vector stays empty.
    if (itemErrors) {
        bool allEmpty = true;
        for (const auto& e : *itemErrors)
            allEmpty = allEmpty && e.empty();
        if (allEmpty)
            for (auto& e : *itemErrors)
                e = batchError.empty() ? std::string(kDropboxBatchNotCompleted) : batchError;
    }
    FailWith(error, batchError);
    return 0;
}

// An item with its own text fails with it. An item without one is ready only if its target is an
// existing regular file. A null itemErrors, or an index past its end, falls back to the batch
// error even when the file exists.
bool ResolveCloudThumbnailBatchItemReady(const std::vector<std::string>* itemErrors, std::size_t index,
                                         const std::filesystem::path& target, const std::string& batchError,
                                         std::string* error) {
    if (error)
        error->clear();
    if (itemErrors && index < itemErrors->size()) {
        const std::string& itemError = (*itemErrors)[index];
        if (!itemError.empty())
            return FailWith(error, itemError);
        std::error_code ec;
        if (std::filesystem::is_regular_file(target, ec))
            return true;
        return FailWith(error, "thumbnail_file_missing_after_batch");
    }
    return FailWith(error, batchError.empty() ? std::string(kDropboxBatchNotCompleted) : batchError);
}

}  // namespace DP
