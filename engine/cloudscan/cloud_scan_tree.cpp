// The scan tree: delta feed, then parallel breadth-first listing into cloud_files.
#include "cloudscan/cloud_scan_tree.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>

#include "cloud/cloud_http.h"
#include "cloud/cloud_page_ahead.h"
#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

// A worker's file buffer is written to the database once it reaches 800 entries. The reserve of
// 1024 covers that size, so the buffer never reallocates between flushes.
constexpr std::size_t kBatchSize = 800;
constexpr std::size_t kBatchReserve = 1024;

// The entry's own top-level "id" (a parent reference nested in it never counts).
std::string EntryId(const std::string& entry) {
    // Only the top-level "id" member is read; an entry that does not parse or is not an object
    // gives an empty id.
    const auto json = ParseCloudJson(entry);
    if (!json || !json->is_object())
        return {};
    const auto it = json->find("id");
    return it != json->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A failed folder listing as the run reports it, on one line: the error's class word (or "list_failed"),
// the provider, the step and the folder, then the rest of the error. A cancel stays "canceled".
std::string ListingFailureText(const std::string& provider, const char* step, const std::string& folder,
                               const std::string& error) {
    // A cancel keeps its exact text because callers compare the error against "canceled".
    if (error == "canceled")
        return error;
    std::string word = "list_failed";
    std::string rest = error;
    const auto colon = error.find(": ");
    // The part before the first ": " becomes the class word only if it is non-empty and made only
    // of a-z and '_'. Example: "auth_expired: bad token" gives "auth_expired: provider=onedrive
    // step=list_folder folder=/Photos bad token", while "HTTP 500: x" keeps "list_failed" and the
    // whole text.
    if (colon != std::string::npos && colon > 0 &&
        error.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == colon) {
        word = error.substr(0, colon);
        rest = error.substr(colon + 2);
    }
    return word + ": provider=" + provider + " step=" + step +
           " folder=" + LogSafe(folder.empty() ? "/" : folder) + " " + LogSafe(rest);
}

// Drive and Graph list folders by id; Dropbox by path.
bool ListsFoldersById(std::string_view provider) {
    // The comparison is exact, so any other spelling or an unknown provider is treated as listing
    // by path.
    return provider == "onedrive" || provider == "googledrive";
}

// Clears the thread's cloud cancel flag registration when the scope ends.
struct ThreadCancelFlagScope {
    // stop_ is registered as this thread's cancel flag, and the destructor clears it on every way
    // out, exceptions included.
    explicit ThreadCancelFlagScope(const std::atomic<bool>* flag) { SetCloudThreadCancelFlag(flag); }
    ~ThreadCancelFlagScope() { SetCloudThreadCancelFlag(nullptr); }
};

}  // namespace

// Values of one ScanTree call shared by its threads.
struct DpCloudScanTree::Call {
    CloudListingCall listing;
    // This defaults to the silent channel, so progress is never null, even when ScanTree is given
    // no channel.
    ProgressChannel* progress = &SilentProgressChannel();
    std::string rootId;
    std::string firstPath;
    // These are atomic because workers add to them while the reporter thread reads them.
    std::atomic<std::uint64_t> pages{0};
    std::atomic<std::uint64_t> foldersDone{0};

    bool ChannelCanceled() const { return progress->Cancelled(); }
    void Message(const std::string& text) const { progress->ReportMessage(text); }
    void Report(std::uint64_t scanned, std::uint64_t folders, std::uint64_t pending, const std::string& cursor,
                bool force) const {
        progress->ReportListing({scanned, folders, pending, pages.load(), cursor, 0}, force);
    }
};

// For providers that list by path the key is the lowercased normal path, so "/Photos/" and
// "/photos" give the same key. For providers that list by id, an empty id gives "root".
std::string CloudFolderKey(std::string_view provider, const std::string& path, const std::string& id) {
    if (ListsFoldersById(provider))
        return id.empty() ? std::string("root") : id;
    return CommonUnit::ToLowerAscii(NormalizeCloudRootPath(path));
}

DpCloudScanTree::DpCloudScanTree(DpCloudProvider* provider, DpCloudDatabaseManager* database)
    : provider_(provider), database_(database), refresher_(DefaultCloudTokenRefresher()) {}

// A cancel from the channel is copied into the shared task state so other observers see it. A
// changed generation also counts as a cancel, and cancel_observed is set so RunParallelListing
// reports "canceled".
bool CloudListingCall::Canceled() const {
    const bool bridge = progress->Cancelled();
    if (!taskState)
        return bridge;
    if (bridge)
        taskState->cancel_requested.store(true);
    const bool canceled = taskState->cancel_requested.load() || taskState->generation.load() != generation;
    if (canceled)
        taskState->cancel_observed.store(true);
    return canceled;
}

// Only the first error is kept. Later ones, often caused by the stop that the first one set off,
// are dropped.
void DpCloudScanTree::RecordError(const std::string& text) {
    std::lock_guard lock(errorMutex_);
    if (error_.empty())
        error_ = text;
}

std::string DpCloudScanTree::FolderReference(const FolderTask& task) const {
    const std::string key = provider_->ProviderId();
    // Providers that list by id get the id, or "root" when it is empty; path providers get the raw
    // task path.
    return ListsFoldersById(key) ? CloudFolderKey(key, task.path, task.id) : task.path;
}

// The caller must hold queueMutex_; ScanTree calls this before any thread exists. A folder is
// deduplicated by id, or by path when it has no id, so it is queued at most once per ScanTree
// call.
void DpCloudScanTree::QueueFolderLocked(FolderTask task) {
    const std::string key = task.id.empty() ? "path:" + task.path : "id:" + task.id;
    if (!queued_.insert(key).second)
        return;
    queue_.push_back(std::move(task));
}

bool DpCloudScanTree::FlushBatch(std::vector<CloudFileSnapshot>* batch, std::int64_t sessionId) {
    // An empty batch succeeds without taking the lock.
    if (batch->empty())
        return true;
    // persistMutex_ serialises the upserts of all workers and of the delta phase on one database
    // manager.
    std::lock_guard lock(persistMutex_);
    if (database_ && database_->UpsertScannedFileBatch(*batch, sessionId)) {
        batch->clear();
        return true;
    }
    // On failure the batch is kept, and stop_ is set so that every worker leaves its loop.
    RecordError("Failed to persist cloud files batch");
    stop_.store(true);
    LogWarn("[CloudScanTree] worker persist batch failed batch_size={}", batch->size());
    return false;
}

bool DpCloudScanTree::ScanTree(std::string& accessToken, const std::string& providerKey,
                               const std::string& accountId, std::int64_t scanSessionId,
                               const std::vector<CloudScanRoot>& roots, ProgressChannel* progress,
                               CloudScanTreeResult* result, std::string* error) {
    // The result is reset first, so that every failing return leaves it empty.
    if (result)
        *result = CloudScanTreeResult{};
    // No lock is taken here because no worker thread runs yet.
    queue_.clear();
    queued_.clear();
    // A root without a path is listed from "/" and one without an id as "root"; an empty roots
    // list becomes one whole-account task.
    for (const CloudScanRoot& root : roots)
        QueueFolderLocked({root.root_path.empty() ? "/" : root.root_path, root.root_id.empty() ? "root" : root.root_id});
    if (roots.empty())
        QueueFolderLocked({"/", "root"});
    scanned_.store(0);
    activeWorkers_.store(0);
    error_.clear();
    stop_.store(false);
    {
        std::lock_guard lock(cursorMutex_);
        savedCursor_.clear();
    }
    ThreadCancelFlagScope cancelScope(&stop_);
    CloudRateLimiter limiter;
    std::mutex tokenMutex;

    Call call;
    if (progress)
        call.progress = progress;
    // front() is valid here because at least one task was queued just above. Delta entries are
    // filed under this first root.
    call.rootId = queue_.front().id;
    call.firstPath = queue_.front().path;
    call.listing.provider = provider_;
    call.listing.providerKey = providerKey;
    call.listing.accountId = accountId;
    call.listing.sessionId = scanSessionId;
    call.listing.limiter = &limiter;
    call.listing.stop = &stop_;
    call.listing.progress = call.progress;
    call.listing.taskState = taskState_;
    call.listing.generation = expectedGeneration_;
    // Workers share the one token through this pointer, guarded by tokenMutex, so a refresh made
    // by one of them is seen by the others.
    call.listing.token = &accessToken;
    call.listing.tokenMutex = &tokenMutex;
    call.listing.refresh = refresher_;

    LogInfo(
        "[CloudScanTree] ScanTree entry session_id={} root_path={} root_id={} root_count={} queue_size={}",
        scanSessionId, LogSafe(call.firstPath), LogSafe(call.rootId), roots.size(), queue_.size());
    // The delta feed runs only with a saved resume cursor and at most one root. The parallel
    // listing always follows, starting from the queued roots plus any folders the delta named.
    if (!resumeCursor_.empty() && roots.size() <= 1 && !RunDelta(call, error))
        return false;
    if (!RunParallelListing(call, error))
        return false;
    if (result)
        *result = CloudScanTreeResult{scanned_.load(), true};
    return true;
}

bool DpCloudScanTree::RunDelta(Call& call, std::string* error) {
    LogInfo("[CloudScanTree] starting incremental scan session_id={} cursor_length={}", call.listing.sessionId,
            resumeCursor_.size());
    std::vector<CloudFileSnapshot> batch;
    batch.reserve(kBatchReserve);
    bool refreshed = false;
    // Unlike FlushBatch, this does not set stop_, since no worker runs during the delta; on
    // failure it only writes the given text into error.
    const auto persist = [&](const char* failure) {
        std::lock_guard lock(persistMutex_);
        if (batch.empty() || (database_ && database_->UpsertScannedFileBatch(batch, call.listing.sessionId))) {
            batch.clear();
            return true;
        }
        if (error)
            *error = failure;
        LogWarn("[CloudScanTree] persist delta batch failed batch_size={}", batch.size());
        return false;
    };
    while (!resumeCursor_.empty()) {
        DpCloudListResult page;
        std::string requestError;
        const bool ok = provider_->ListDelta(*call.listing.token, resumeCursor_, &page, &requestError);
        // The cancel is checked after every request and before its outcome is used, so a cancel
        // wins over a request error.
        if (call.listing.Canceled()) {
            call.Message("Stopping scan...");
            if (error)
                *error = "canceled";
            return false;
        }
        if (!ok) {
            const CloudScanErrorKind kind = ClassifyCloudScanError(requestError);
            // Only one refresh is tried per delta phase; a second auth failure falls through to
            // the general failure below. After a refresh the same cursor is requested again.
            if ((kind == CloudScanErrorKind::AuthExpired || IsRejectedTokenError(requestError)) && !refreshed) {
                call.progress->ReportRetry(RunPhase::Scan, "retry=1 reason=refresh_access_token phase=delta");
                std::string fresh;
                std::string refreshError;
                if (!refresher_ || !refresher_(call.listing.providerKey, call.listing.accountId, &fresh, &refreshError)) {
                    if (error)
                        *error = refreshError;
                    LogWarn("[CloudScanTree] token refresh failed during delta session_id={} err={}",
                            call.listing.sessionId, LogSafe(refreshError));
                    return false;
                }
                *call.listing.token = fresh;
                refreshed = true;
                continue;
            }
            // An invalid cursor is not fatal: clearing resumeCursor_ and the error and returning
            // true lets the full listing run instead.
            if (kind == CloudScanErrorKind::CursorReset) {
                LogWarn(
                    "[CloudScanTree] delta cursor invalid, falling back to full scan session_id={} err={}",
                    call.listing.sessionId, LogSafe(requestError));
                resumeCursor_.clear();
                if (error)
                    error->clear();
                return true;
            }
            LogWarn("[CloudScanTree] delta scan failed without fallback session_id={} err={}",
                    call.listing.sessionId, LogSafe(requestError));
            if (error)
                *error = requestError.empty() ? std::string("delta scan failed") : requestError;
            return false;
        }
        call.pages.fetch_add(1);
        for (const std::string& entry : page.entries) {
            if (provider_->IsFolderEntry(entry)) {
                std::lock_guard lock(queueMutex_);
                // Folders named by the delta are queued under the first root's path for the
                // parallel listing.
                QueueFolderLocked({provider_->EntryPath(entry, call.firstPath), EntryId(entry)});
            } else if (provider_->IsFileEntry(entry)) {
                batch.push_back(provider_->ParseEntry(call.listing.providerKey, call.listing.accountId, call.rootId,
                                                      call.listing.sessionId, 0, call.firstPath, call.rootId, entry));
                scanned_.fetch_add(1);
                if (batch.size() >= kBatchSize && !persist("Failed to persist cloud files batch (delta)"))
                    return false;
            }
        }
        {
            std::lock_guard lock(cursorMutex_);
            // The reporter thread reads savedCursor_ under this mutex to report the latest cursor.
            savedCursor_ = page.cursor;
        }
        // A page without has_more clears the cursor, which ends the loop.
        resumeCursor_ = page.has_more ? page.cursor : std::string();
    }
    if (!persist("Failed to persist cloud files batch (delta final)"))
        return false;
    LogInfo("[CloudScanTree] delta phase complete session_id={} scanned={} pending_folders={}",
            call.listing.sessionId, scanned_.load(), queue_.size());
    return true;
}

bool DpCloudScanTree::RunParallelListing(Call& call, std::string* error) {
    LogInfo("[CloudScanTree] starting parallel BFS session_id={} workers={} cloud_thumbnail_threads={} "
            "pending_folders={}",
            call.listing.sessionId, workerCount_, workerCount_, queue_.size());
    ProgressStop progressStop;
    // The flag is set under the mutex before the notify, so the reporter's wait_for cannot miss it
    // and returns at once.
    const auto endReporter = [&] {
        {
            std::lock_guard lock(progressStop.mutex);
            progressStop.stop = true;
        }
        progressStop.wake.notify_all();
    };
    std::thread reporter;
    std::vector<std::thread> workers;
    // Stops and joins whatever was started when a thread cannot be started.
    const auto stopAll = [&] {
        {
            std::lock_guard lock(queueMutex_);
            stop_.store(true);
        }
        queueCondition_.notify_all();
        for (auto& w : workers)
            if (w.joinable())
                w.join();
        endReporter();
        if (reporter.joinable())
            reporter.join();
    };
    try {
        reporter = std::thread([&] { ProgressReporter(call, progressStop); });
        workers.reserve(static_cast<std::size_t>(workerCount_));
        for (int i = 0; i < workerCount_; ++i)
            workers.emplace_back([&] { Worker(call); });
    } catch (...) {
        stopAll();
        throw;
    }
    for (auto& w : workers)
        w.join();
    endReporter();
    reporter.join();

    // The cancel is checked before stop_, because a cancel also sets stop_ and must be reported as
    // "canceled" rather than as an error.
    const bool canceled = call.ChannelCanceled() || (taskState_ && taskState_->cancel_observed.load());
    if (canceled) {
        if (error)
            *error = "canceled";
        return false;
    }
    // stop_ without a cancel means a worker failed, so the first recorded error, or a generic
    // text, is returned.
    if (stop_.load()) {
        std::lock_guard lock(errorMutex_);
        if (error)
            *error = error_.empty() ? std::string("Cloud scan stopped") : error_;
        return false;
    }
    // A final forced report with nothing pending and no cursor.
    call.Report(scanned_.load(), call.foldersDone.load(), 0, std::string(), true);
    LogInfo("[CloudScanTree] parallel BFS complete session_id={} scanned={} pages={} folders={}",
            call.listing.sessionId, scanned_.load(), call.pages.load(), call.foldersDone.load());
    return true;
}

// activeWorkers_ counts workers that hold a folder. A worker with nothing queued keeps waiting
// while any other worker is active, since that one may still queue subfolders; an empty queue with
// no active worker ends the listing.
void DpCloudScanTree::Worker(Call& call) {
    ThreadCancelFlagScope cancelScope(&stop_);
    std::vector<CloudFileSnapshot> batch;
    batch.reserve(kBatchReserve);
    // The decrement happens under queueMutex_, and notify_all follows, so that waiters re-test the
    // end condition without missing the wake-up.
    const auto leave = [&] {
        {
            std::lock_guard lock(queueMutex_);
            activeWorkers_.fetch_sub(1);
        }
        queueCondition_.notify_all();
    };
    const auto stopForCancel = [&] {
        call.Message("Stopping scan...");
        std::lock_guard lock(queueMutex_);
        stop_.store(true);
        queueCondition_.notify_all();
    };
    while (!stop_.load()) {
        FolderTask task;
        if (call.ChannelCanceled()) {
            stopForCancel();
            return;
        }
        {
            std::unique_lock lock(queueMutex_);
            queueCondition_.wait(lock, [&] {
                return stop_.load() || call.ChannelCanceled() || !queue_.empty() || activeWorkers_.load() == 0;
            });
            if (stop_.load())
                return;
            if (call.ChannelCanceled()) {
                lock.unlock();
                stopForCancel();
                return;
            }
            // Reached only when the queue is empty and no worker is active, so all folders are
            // done.
            if (queue_.empty()) {
                lock.unlock();
                FlushBatch(&batch, call.listing.sessionId);
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
            // The count is raised in the same locked step as the pop, so other workers never see
            // zero active workers while a folder is in flight.
            activeWorkers_.fetch_add(1);
            // When a key set was supplied, the key of every folder taken for listing is recorded
            // in it.
            if (listedFolderKeys_)
                listedFolderKeys_->insert(CloudFolderKey(call.listing.providerKey, task.path, task.id));
        }
        const std::string reference = FolderReference(task);
        std::string cursor;
        // The next page is requested while this page's entries are stored.
        CloudPageAhead pages([&](const std::string& pageCursor, DpCloudListResult* page, std::string* error) {
            return ListPageWithRetry(call.listing, reference, !pageCursor.empty(), pageCursor, page, error);
        });
        for (;;) {
            if (stop_.load()) {
                leave();
                return;
            }
            if (call.ChannelCanceled()) {
                stopForCancel();
                leave();
                return;
            }
            DpCloudListResult page;
            std::string requestError;
            if (!pages.Next(cursor, &page, &requestError)) {
                // One failed folder stops the whole listing. An error with an empty text is logged
                // but not recorded, so the run may fall back to the generic stop message.
                if (!requestError.empty())
                    RecordError(ListingFailureText(call.listing.providerKey,
                                                   cursor.empty() ? "list_folder" : "list_folder_continue",
                                                   task.path, requestError));
                LogWarn("[CloudScanTree] worker list failed session_id={} folder={} cursor={} err={}",
                        call.listing.sessionId, LogSafe(task.path), LogSafe(cursor), LogSafe(requestError));
                {
                    std::lock_guard lock(queueMutex_);
                    stop_.store(true);
                }
                leave();
                return;
            }
            call.pages.fetch_add(1);
            // No prefetch is started once a stop is under way.
            if (!stop_.load())
                pages.RequestAfter(page);
            for (const std::string& entry : page.entries) {
                if (stop_.load()) {
                    leave();
                    return;
                }
                if (provider_->IsFolderEntry(entry)) {
                    // The child's path is built from this folder's path, and its id from the entry
                    // itself.
                    FolderTask child{provider_->EntryPath(entry, task.path), EntryId(entry)};
                    {
                        std::lock_guard lock(queueMutex_);
                        QueueFolderLocked(std::move(child));
                    }
                    // The notify comes after the lock is released and wakes one idle worker for
                    // the new folder.
                    queueCondition_.notify_one();
                } else if (provider_->IsFileEntry(entry)) {
                    batch.push_back(provider_->ParseEntry(call.listing.providerKey, call.listing.accountId,
                                                          call.rootId, call.listing.sessionId, 0, task.path, task.id,
                                                          entry));
                    scanned_.fetch_add(1);
                    if (batch.size() >= kBatchSize && !FlushBatch(&batch, call.listing.sessionId)) {
                        leave();
                        return;
                    }
                }
            }
            // Files are stored after every page and before the page's cursor is saved, so the
            // reported cursor never runs ahead of the stored rows.
            if (!FlushBatch(&batch, call.listing.sessionId)) {
                leave();
                return;
            }
            {
                std::lock_guard lock(cursorMutex_);
                savedCursor_ = page.cursor;
            }
            cursor = page.has_more ? page.cursor : std::string();
            if (cursor.empty() || stop_.load())
                break;
        }
        // The folder is released before it is counted, so the count includes only folders that are
        // finished.
        leave();
        // fetch_add returns the value before the add, so the +1 gives this folder's own count.
        const std::uint64_t folders = call.foldersDone.fetch_add(1) + 1;
        std::size_t pending = 0;
        {
            std::lock_guard lock(queueMutex_);
            pending = queue_.size();
        }
        call.Report(scanned_.load(), folders, pending, std::string(), true);
    }
}

void DpCloudScanTree::ProgressReporter(Call& call, ProgressStop& progressStop) {
    auto last = std::chrono::steady_clock::now();
    std::uint64_t lastReported = 0;
    for (;;) {
        {
            std::unique_lock lock(progressStop.mutex);
            // The reporter wakes every 200 ms, or at once when stopped.
            if (progressStop.wake.wait_for(lock, std::chrono::milliseconds(200), [&] { return progressStop.stop; }))
                return;
        }
        const std::uint64_t scanned = scanned_.load();
        std::size_t pending = 0;
        {
            std::lock_guard lock(queueMutex_);
            pending = queue_.size();
        }
        const auto now = std::chrono::steady_clock::now();
        // A tick is skipped unless at least 100 files have been added or 300 ms have passed since
        // the last report. Example: 50 new files at 200 ms are skipped, and the tick at 400 ms
        // reports.
        if (scanned < lastReported + 100 && now - last < std::chrono::milliseconds(300))
            continue;
        std::string cursor;
        {
            std::lock_guard lock(cursorMutex_);
            cursor = savedCursor_;
        }
        // Reports made here are not forced, unlike the per-folder reports, and carry the latest
        // saved cursor.
        call.Report(scanned, call.foldersDone.load(), pending, cursor, false);
        lastReported = scanned;
        last = now;
    }
}

}  // namespace DP
