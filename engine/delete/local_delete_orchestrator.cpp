// The local delete orchestrator: its connection, callbacks, start, cancel, waiting and end.
#include "deruravad/dpui_delete_orchestrator.h"

#include <sqlite3.h>

#include <utility>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "delete/run_support.h"
#include "results/delete_audit_store.h"

namespace DP {

// dbPath_ is kept even when opening fails. The journal and writer are then never made, so isOpen
// is false and StartDelete refuses.
DpuiDeleteOrchestrator::DpuiDeleteOrchestrator(const std::string& dbPathUtf8) : dbPath_(dbPathUtf8) {
    if (!OpenDeleteConnection(dbPathUtf8, &db_))
        return;
    journal_ = std::make_unique<DeleteAuditStore>(db_);
    resultWriter_ = std::make_unique<DpuiResultMutationService>(db_);
}

// The worker is joined first because it uses the connection, the journal and the writer. The two
// services are dropped before the connection they were built on is closed.
DpuiDeleteOrchestrator::~DpuiDeleteOrchestrator() {
    StopAndWait();
    resultWriter_.reset();
    journal_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

bool DpuiDeleteOrchestrator::isOpen() const {
    return db_ != nullptr;
}

void DpuiDeleteOrchestrator::SetProgressCallback(DeleteProgressCallback callback) {
    // The worker reads the callbacks under this same mutex (EmitProgress, the consecutive-failure
    // check), so they can be replaced while a run is going.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    progressCallback_ = std::move(callback);
}

void DpuiDeleteOrchestrator::SetCompletionCallback(DeleteCompletionCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    completionCallback_ = std::move(callback);
}

void DpuiDeleteOrchestrator::SetConsecutiveFailureCallback(ConsecutiveFailureCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    consecutiveFailureCallback_ = std::move(callback);
}

void DpuiDeleteOrchestrator::SetPreDeleteCallback(PreDeleteCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    preDeleteCallback_ = std::move(callback);
}

void DpuiDeleteOrchestrator::SetDeleteFileFunc(DeleteFileFunc func) {
    // When set, this function replaces the policy's file operation for every target of a run, and
    // RunDelete then makes no trash context.
    deleteFileFunc_ = std::move(func);
}

void DpuiDeleteOrchestrator::SetThumbnailCacheDir(const std::string& folderUtf8) {
    // RunDelete resolves the thumbnail cache root from this folder and the database path.
    thumbnailCacheDir_ = folderUtf8;
}

bool DpuiDeleteOrchestrator::StartDelete(const std::vector<DeleteTarget>& targets, DeletePolicy policy,
                                         std::int64_t sessionId, DpuiGroupType groupType,
                                         const std::string& designatedDir) {
    if (!db_ || !journal_ || !resultWriter_) {
        LogError("[DeleteOrchestrator] database not open");
        return false;
    }
    if (targets.empty()) {
        LogError("[DeleteOrchestrator] empty targets");
        return false;
    }
    // exchange sets the flag and reports its old value in one step, so only one of two concurrent
    // starts goes on. The earlier checks return before this line and leave running_ untouched.
    if (running_.exchange(true)) {
        LogError("[DeleteOrchestrator] already running");
        return false;
    }
    // The previous worker may have cleared running_ without having returned yet. Assigning to a
    // joinable std::thread calls std::terminate, so it is joined first.
    if (worker_.joinable())
        worker_.join();
    cancel_ = false;
    // Each start tags its fresh result with a new generation.
    const int generation = ++generation_;
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        result_ = DeleteResult();
        result_.generation = generation;
    }
    LogInfo("[DeleteOrchestrator] starting delete session={} policy={} count={}", sessionId,
            DeletePolicyText(policy), targets.size());
    std::vector<std::string> paths;
    paths.reserve(targets.size());
    for (const DeleteTarget& t : targets)
        paths.push_back(t.path);
    PreDeleteCallback preDelete;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        // The callback is copied under the lock and called outside it, so it can call the setters,
        // which take the same non-recursive mutex.
        preDelete = preDeleteCallback_;
    }
    // It runs on the caller's thread, before the worker exists.
    if (preDelete)
        preDelete(paths);
    worker_ = delete_detail::StartRunWorker({completionMutex_, completionSignal_, running_},
            [this, targets, policy, sessionId, groupType, designatedDir]() mutable {
                RunDelete(std::move(targets), policy, sessionId, groupType, std::move(designatedDir));
            });
    return true;
}

void DpuiDeleteOrchestrator::RequestCancel() {
    // Only sets the flag. RunDelete looks at it before each target, so the target in progress
    // still finishes.
    cancel_ = true;
}

bool DpuiDeleteOrchestrator::IsCancelled() const {
    return cancel_;
}

bool DpuiDeleteOrchestrator::IsRunning() const {
    return running_;
}

bool DpuiDeleteOrchestrator::WaitForCompletion(int timeoutMs) {
    return delete_detail::WaitForRunEnd({completionMutex_, completionSignal_, running_}, timeoutMs);
}

void DpuiDeleteOrchestrator::StopAndWait() {
    // Unlike WaitForCompletion, this waits for the thread itself, with no time limit.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

const DeleteResult& DpuiDeleteOrchestrator::GetResult() const {
    std::lock_guard<std::mutex> lock(resultMutex_);
    return result_;
}

int DpuiDeleteOrchestrator::GetGeneration() const {
    return generation_;
}

void DpuiDeleteOrchestrator::EmitProgress(const DeleteProgress& progress) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (progressCallback_)
        progressCallback_(progress);
}

void DpuiDeleteOrchestrator::SetFailure(std::int32_t code, const std::string& message,
                                        const std::string& detail) {
    // Stores the failure under resultMutex_, because the caller's thread reads result_ through
    // GetResult.
    delete_detail::StoreRunFailure(resultMutex_, result_, code, message, detail);
}

}  // namespace DP
