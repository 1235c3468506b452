#pragma once

// Helpers of the local delete run: the removal of removed files' cached thumbnails, the worker thread and
// its running flag, and the seam through which tests make the worker thread fail to start.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_result_mutation_service.h"

namespace DP {
class DeleteRunLock;
}

namespace DP::delete_detail {

// Removes the cached thumbnails ("v2_<file id>_…") of removed files from the four cache folders of the
// session, listing each folder once per run.
class ThumbnailCleaner {
public:
    ThumbnailCleaner(std::filesystem::path cacheRoot, std::int64_t sessionId);
    void RemoveFor(std::int64_t fileId);

private:
    void ListOnce();
    std::filesystem::path cacheRoot_;
    std::int64_t sessionId_;
    bool listed_ = false;
    std::unordered_map<std::int64_t, std::vector<std::filesystem::path>> files_;
};

// The thumbnail cache root for a run: empty stays empty; a relative folder lies beside the database.
std::filesystem::path ResolveThumbnailCacheRoot(const std::string& folderUtf8, const std::string& dbPathUtf8);

// Takes the result database's delete lock for a run, without waiting. False when another run holds it
// (Busy, "a delete is already running on this result") or it cannot be taken (IoError): logged under the
// run's tag and handed to the sink; the run then touches nothing.
bool TakeRunLock(DeleteRunLock& lock, const std::string& dbPathUtf8, const char* tag,
                 const std::function<void(std::int32_t, const std::string&, const std::string&)>& onFailure);

// The running flag of an orchestrator with the lock and signal of its waiters.
struct RunSignal {
    std::mutex& mutex;
    std::condition_variable& signal;
    std::atomic<bool>& running;
};
// Starts the worker of an accepted start; when the thread cannot be started the running flag is
// cleared (waiters woken) before the system error goes on to the caller, so later starts are accepted.
std::thread StartRunWorker(const RunSignal& run, std::function<void()> body);
// True when no run is under way on return; negative waits without limit, 0 looks once.
bool WaitForRunEnd(const RunSignal& run, int timeoutMs);
// Clears the running flag under the lock and wakes every waiter.
void EndRun(const RunSignal& run);
// Under the result lock: succeeded false with the error.
void StoreRunFailure(std::mutex& resultMutex, DeleteResult& result, std::int32_t code, const std::string& message,
                     const std::string& detail);
// Under the callback lock, hands a copy of the result (taken under the result lock) to the callback.
void CallCompletion(std::mutex& callbackMutex, const DeleteCompletionCallback& callback, std::mutex& resultMutex,
                    const DeleteResult& result);

using WorkerStarter = std::function<std::thread(std::function<void()>)>;
// Replaces how the orchestrator starts its worker thread (tests make it fail); empty restores std::thread.
void SetWorkerStarterForTesting(WorkerStarter starter);
std::thread StartWorker(std::function<void()> body);

}  // namespace DP::delete_detail
