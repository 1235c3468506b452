#pragma once

// Removes a list of local delete targets on a worker thread of its own, over its own connection to the
// result database: journals the run, removes each target by the policy, reports progress, honours cancel
// between targets, marks the removed items in the result database and cleans the caches of removed files.
// One delete run (local or cloud) at a time per result database, across processes: a run that finds
// another one running fails at once, touching nothing, with the error Busy and the message
// "a delete is already running on this result".
// Only StartDelete lets an error through: the system error of a worker thread that cannot be started.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "deruravad/dpui_result_records.h"
#include "deruravad/export.h"

struct sqlite3;

namespace DP {

class DeleteAuditStore;

class DP_API DpuiDeleteOrchestrator {
public:
    using DeleteTarget = DpuiResultMutationService::DeleteTarget;

    // Opens the existing database for reading and writing (never creates it).
    explicit DpuiDeleteOrchestrator(const std::string& dbPathUtf8);
    ~DpuiDeleteOrchestrator();
    DpuiDeleteOrchestrator(const DpuiDeleteOrchestrator&) = delete;
    DpuiDeleteOrchestrator& operator=(const DpuiDeleteOrchestrator&) = delete;

    bool isOpen() const;

    void SetProgressCallback(DeleteProgressCallback callback);
    void SetCompletionCallback(DeleteCompletionCallback callback);
    void SetConsecutiveFailureCallback(ConsecutiveFailureCallback callback);
    void SetPreDeleteCallback(PreDeleteCallback callback);
    // Before StartDelete only.
    void SetDeleteFileFunc(DeleteFileFunc func);
    // Root of the result views' thumbnail cache; a relative folder lies beside the result database.
    void SetThumbnailCacheDir(const std::string& folderUtf8);

    bool StartDelete(const std::vector<DeleteTarget>& targets, DeletePolicy policy, std::int64_t sessionId,
                     DpuiGroupType groupType, const std::string& designatedDir);
    void RequestCancel();
    bool IsCancelled() const;
    bool IsRunning() const;
    // True when no run is under way on return; negative waits without limit, 0 looks once.
    bool WaitForCompletion(int timeoutMs);
    void StopAndWait();
    // Read after the run has ended.
    const DeleteResult& GetResult() const;
    int GetGeneration() const;

private:
    void RunDelete(std::vector<DeleteTarget> targets, DeletePolicy policy, std::int64_t sessionId,
                   DpuiGroupType groupType, std::string designatedDir);
    void EmitProgress(const DeleteProgress& progress);
    void SetFailure(std::int32_t code, const std::string& message, const std::string& detail);

    sqlite3* db_ = nullptr;
    std::string dbPath_;
    std::string thumbnailCacheDir_;
    std::unique_ptr<DeleteAuditStore> journal_;
    std::unique_ptr<DpuiResultMutationService> resultWriter_;
    DeleteProgressCallback progressCallback_;
    DeleteCompletionCallback completionCallback_;
    DeleteFileFunc deleteFileFunc_;
    ConsecutiveFailureCallback consecutiveFailureCallback_;
    PreDeleteCallback preDeleteCallback_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> generation_{0};
    DeleteResult result_;
    mutable std::mutex resultMutex_;
    std::thread worker_;
    std::mutex callbackMutex_;
    std::mutex completionMutex_;
    std::condition_variable completionSignal_;
};

}  // namespace DP
