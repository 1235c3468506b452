#pragma once

// Lists every file under the selected roots of one cloud scan into cloud_files: an optional delta feed
// first, then a breadth-first walk by parallel listing workers, with retries, one token refresh,
// progress and cancel.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_scan_roots.h"
#include "core/cloud_store_records.h"
#include "core/progress_channel.h"

namespace DP {

class DpCloudDatabaseManager;
class CloudRateLimiter;

// The cancel hand-over between a run and its scan tree. Read and written by the listing threads.
struct CloudScanTaskState {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> cancel_observed{false};
};

struct CloudScanTreeResult {
    std::uint64_t scanned = 0;
    bool complete = false;  // a full listing finished without stop or cancel
};

// Refreshes the access token of a stored account (the account layer's GetCloudAccessToken by default).
using CloudTokenRefresher = std::function<bool(const std::string& provider, const std::string& accountId,
                                               std::string* accessToken, std::string* error)>;
CloudTokenRefresher DefaultCloudTokenRefresher();

// The state one listing request shares with its call (workers share all of it).
struct CloudListingCall {
    DpCloudProvider* provider = nullptr;
    std::string providerKey;
    std::string accountId;
    std::int64_t sessionId = 0;
    CloudRateLimiter* limiter = nullptr;
    std::atomic<bool>* stop = nullptr;
    ProgressChannel* progress = nullptr;  // never null once the tree set it
    // A tree tied to a task state also stops on a cancel requested there or a newer run's generation.
    CloudScanTaskState* taskState = nullptr;
    std::uint64_t generation = 0;

    // The listing's cancel test: the run's channel, then the task state's (marking the cancel observed).
    bool Canceled() const;
    std::string* token = nullptr;
    std::mutex* tokenMutex = nullptr;
    CloudTokenRefresher refresh;
};

// True when the text names a throttled or transient failure (status or provider words, any case), or a
// 2xx answer that was not a whole page ("malformed_response").
bool IsThrottleOrTransientError(const std::string& text);
// The seconds a failure text names ("retry_after=", "retry-after=", "retry-after:", "\"retry_after\":"),
// -1 when none; digits saturate instead of overflowing.
std::int32_t ParseRetryAfterSeconds(const std::string& text);
// True for a rejected access token: any HTTP 401 or one of the providers' expired-token words.
bool IsRejectedTokenError(const std::string& text);
// What names a folder to the provider's listing, as one text: its id on OneDrive and Google Drive ("root" for
// the drive's root), its path on Dropbox, which lists by path and ignores the case of names (ASCII letters
// folded here). Folders of one account with the same key are one folder.
std::string CloudFolderKey(std::string_view provider, const std::string& path, const std::string& id);

// One request of a listing with rate-limit waits under the key, back-offs (at most four requests) and one
// token refresh of the call's shared token; folder names it in the retry reports.
bool RequestWithListingRetry(CloudListingCall& call, const std::string& key, const std::string& folder,
                             const CloudTokenRequest& request, std::string* error);
// One listing page with rate-limit waits, back-offs (at most four requests) and one token refresh.
bool ListPageWithRetry(CloudListingCall& call, const std::string& folder, bool continuation,
                       const std::string& cursor, DpCloudListResult* page, std::string* error);

class DpCloudScanTree {
public:
    DpCloudScanTree(DpCloudProvider* provider, DpCloudDatabaseManager* database);
    DpCloudScanTree(const DpCloudScanTree&) = delete;
    DpCloudScanTree& operator=(const DpCloudScanTree&) = delete;

    void SetFileTypeMask(std::uint32_t mask) { typeMask_ = mask; }
    void SetWorkerCount(std::int32_t count) { workerCount_ = count > 0 ? count : 4; }
    void SetResumeCursor(const std::string& cursor) { resumeCursor_ = cursor; }
    const std::string& GetSavedCursor() const { return savedCursor_; }
    void SetTaskState(CloudScanTaskState* state, std::uint64_t expectedGeneration) {
        taskState_ = state;
        expectedGeneration_ = expectedGeneration;
    }
    void SetTokenRefresher(CloudTokenRefresher refresher) { refresher_ = std::move(refresher); }
    // The listings add the CloudFolderKey of every folder they list to *keys (none: not recorded). Read it
    // between ScanTree calls only.
    void SetListedFolderKeys(std::unordered_set<std::string>* keys) { listedFolderKeys_ = keys; }

    // Lists the roots; true when the listing completed. The access token is replaced when refreshed. A null
    // channel: nothing reported, cancelled only through the task state.
    bool ScanTree(std::string& accessToken, const std::string& provider, const std::string& accountId,
                  std::int64_t scanSessionId, const std::vector<CloudScanRoot>& roots, ProgressChannel* progress,
                  CloudScanTreeResult* result, std::string* error);

private:
    struct FolderTask {
        std::string path;
        std::string id;
    };
    struct Call;

    bool RunDelta(Call& call, std::string* error);
    bool RunParallelListing(Call& call, std::string* error);
    void Worker(Call& call);
    struct ProgressStop {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
    };
    void ProgressReporter(Call& call, ProgressStop& progressStop);
    bool FlushBatch(std::vector<CloudFileSnapshot>* batch, std::int64_t sessionId);
    // Queues a folder once per call (by id, else by path). Caller holds queueMutex_.
    void QueueFolderLocked(FolderTask task);
    void RecordError(const std::string& text);
    std::string FolderReference(const FolderTask& task) const;

    DpCloudProvider* provider_;
    DpCloudDatabaseManager* database_;
    std::string savedCursor_;
    std::string resumeCursor_;
    std::uint32_t typeMask_ = 0;
    CloudScanTaskState* taskState_ = nullptr;
    std::uint64_t expectedGeneration_ = 0;
    std::int32_t workerCount_ = 4;
    CloudTokenRefresher refresher_;
    std::unordered_set<std::string>* listedFolderKeys_ = nullptr;  // under queueMutex_ while workers run

    std::deque<FolderTask> queue_;
    std::unordered_set<std::string> queued_;
    std::mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::mutex persistMutex_;
    std::mutex cursorMutex_;
    std::mutex errorMutex_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> scanned_{0};
    std::atomic<std::int32_t> activeWorkers_{0};
    std::string error_;
};

}  // namespace DP
