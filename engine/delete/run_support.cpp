/*
 * Supplies what a local delete run uses around its work: removing cached thumbnails of removed
 * files, taking the run lock, starting the worker thread, and the running-flag handshake with
 * waiters. ThumbnailCleaner lists the session's thumbnail folders on the first RemoveFor and then
 * serves each file id from that map. StartRunWorker, WaitForRunEnd and EndRun share one RunSignal:
 * its mutex guards the running flag and its condition variable wakes the waiters. The result and
 * callback helpers hold the caller's mutexes around DeleteResult.
 */
#include "delete/run_support.h"

#include <system_error>
#include <utility>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/sqlite_access.h"
#include "deruravad/dpui_error.h"
#include "results/delete_run_lock.h"

namespace DP::delete_detail {
namespace {

constexpr const char* kThumbnailKinds[] = {"image", "shell_thumbnail", "shell_icon", "fallback_tile"};

WorkerStarter& Starter() {
    // The starter is a function-local static, set by SetWorkerStarterForTesting and read by
    // StartWorker.
    static WorkerStarter starter;
    return starter;
}

// The file id of "v2_<digits>_…"; -1 for any other name.
std::int64_t ThumbnailFileId(const std::string& name) {
    if (name.rfind("v2_", 0) != 0)
        return -1;
    std::int64_t id = 0;
    std::size_t i = 3;
    // At most 18 digits are read, because i stops at 21, which keeps the id within int64_t.
    // Example: "v2_42_a.png" stops at '_' at index 5 and returns 42. "v2_42.png" and "v2__x"
    // return -1, as does any longer run of digits.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 21; ++i)
        id = id * 10 + (name[i] - '0');
    return i > 3 && i < name.size() && name[i] == '_' ? id : -1;
}

}  // namespace

ThumbnailCleaner::ThumbnailCleaner(std::filesystem::path cacheRoot, std::int64_t sessionId)
    : cacheRoot_(std::move(cacheRoot)), sessionId_(sessionId) {}

void ThumbnailCleaner::ListOnce() {
    // The flag is set before listing, so a folder that fails to open is not retried on later
    // calls.
    listed_ = true;
    for (const char* kind : kThumbnailKinds) {
        const auto folder = cacheRoot_ / "dpui_thumbs" / kind / ("session_" + std::to_string(sessionId_));
        std::error_code ec;
        // A missing or unreadable folder sets ec and is skipped, and an increment error ends that
        // folder's listing.
        std::filesystem::directory_iterator it(folder, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code typeEc;
            // An entry whose type cannot be read counts as not regular and is skipped.
            if (!it->is_regular_file(typeEc))
                continue;
            const std::int64_t id = ThumbnailFileId(it->path().filename().string());
            if (id >= 0)
                files_[id].push_back(it->path());
        }
    }
}

void ThumbnailCleaner::RemoveFor(std::int64_t fileId) {
    // Without a cache root, or with a file id or session id below 1, nothing is listed or removed.
    if (cacheRoot_.empty() || fileId < 1 || sessionId_ < 1)
        return;
    if (!listed_)
        ListOnce();
    const auto found = files_.find(fileId);
    if (found == files_.end())
        return;
    for (const auto& path : found->second) {
        std::error_code ec;
        // Removal errors are ignored. Because the entry is then erased, each file id is handled at
        // most once per cleaner.
        std::filesystem::remove(path, ec);
    }
    files_.erase(found);
}

std::filesystem::path ResolveThumbnailCacheRoot(const std::string& folderUtf8,
                                                const std::string& dbPathUtf8) {
    if (folderUtf8.empty())
        return {};
    std::filesystem::path folder(folderUtf8);
    // Example: folder "thumbs" with database "/data/r.db" becomes "/data/thumbs". An absolute
    // folder is returned as given.
    if (folder.is_relative())
        folder = std::filesystem::path(dbPathUtf8).parent_path() / folder;
    return folder;
}

void SetWorkerStarterForTesting(WorkerStarter starter) {
    Starter() = std::move(starter);
}

std::thread StartWorker(std::function<void()> body) {
    // An empty starter falls back to std::thread, whose constructor throws std::system_error when
    // no thread can be created.
    if (Starter())
        return Starter()(std::move(body));
    return std::thread(std::move(body));
}

bool TakeRunLock(DeleteRunLock& lock, const std::string& dbPathUtf8, const char* tag,
                 const std::function<void(std::int32_t, const std::string&, const std::string&)>& onFailure) {
    std::string detail;
    const DeleteRunLock::Outcome outcome = lock.TryTake(dbPathUtf8, &detail);
    if (outcome == DeleteRunLock::Outcome::Taken)
        return true;
    const bool busy = outcome == DeleteRunLock::Outcome::Busy;
    const DpuiErrorCode code = busy ? DpuiErrorCode::Busy : DpuiErrorCode::IoError;
    const std::string message = busy ? kDeleteAlreadyRunning : "delete lock cannot be taken";
    LogError("{} {} db={} detail={}", tag, message, LogSafe(dbPathUtf8), LogSafe(detail));
    if (onFailure)
        onFailure(static_cast<std::int32_t>(code), message, detail);
    return false;
}

std::thread StartRunWorker(const RunSignal& run, std::function<void()> body) {
    try {
        return StartWorker(std::move(body));
    } catch (...) {
        EndRun(run);  // no run exists: a later start must not be refused
        throw;
    }
}

bool WaitForRunEnd(const RunSignal& run, int timeoutMs) {
    std::unique_lock<std::mutex> lock(run.mutex);
    if (timeoutMs < 0) {
        // The predicate form rechecks running after each wake, so a spurious wakeup does not end
        // the wait.
        run.signal.wait(lock, [&run] { return !run.running; });
        return true;
    }
    // With 0, wait_for evaluates the predicate once without sleeping. It returns the predicate's
    // last value, which is true only when running is false.
    return run.signal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&run] { return !run.running; });
}

void EndRun(const RunSignal& run) {
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        // Clearing the flag under the mutex keeps a waiter from checking it and then missing the
        // notification.
        run.running = false;
    }
    run.signal.notify_all();
}

void StoreRunFailure(std::mutex& resultMutex, DeleteResult& result, std::int32_t code, const std::string& message,
                     const std::string& detail) {
    std::lock_guard<std::mutex> lock(resultMutex);
    result.succeeded = false;
    result.errorCode = code;
    result.errorMessage = message;
    result.errorDetail = detail;
}

void CallCompletion(std::mutex& callbackMutex, const DeleteCompletionCallback& callback, std::mutex& resultMutex,
                    const DeleteResult& result) {
    // The callback lock is held for the whole call, so the callback never runs twice at once. The
    // copy is taken under the result lock, so stores made while the callback runs do not change
    // what it sees.
    std::lock_guard<std::mutex> lock(callbackMutex);
    if (!callback)
        return;
    DeleteResult copy;
    {
        std::lock_guard<std::mutex> resultLock(resultMutex);
        copy = result;
    }
    callback(copy);
}

}  // namespace DP::delete_detail
