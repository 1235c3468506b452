// The local delete orchestrator: its connection, callbacks, start, cancel, waiting and end.
#include "deruravad/dpui_delete_orchestrator.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "delete/run_support.h"
#include "results/delete_audit_store.h"

namespace DP {

using ResultDbDetail::LogError;
using ResultDbDetail::LogInfo;

DpuiDeleteOrchestrator::DpuiDeleteOrchestrator(const std::string& dbPathUtf8) : dbPath_(dbPathUtf8) {
    if (sqlite3_open_v2(dbPathUtf8.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK)
        return;  // a handle SQLite returned anyway is closed by the destructor
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA busy_timeout=5000;", nullptr, nullptr, nullptr);
    // Each journal item is its own commit; in WAL mode NORMAL keeps them through a process crash.
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    journal_ = std::make_unique<DeleteAuditStore>(db_);
    resultWriter_ = std::make_unique<DpuiResultMutationService>(db_);
}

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
    deleteFileFunc_ = std::move(func);
}

void DpuiDeleteOrchestrator::SetThumbnailCacheDir(const std::string& folderUtf8) {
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
    if (running_.exchange(true)) {
        LogError("[DeleteOrchestrator] already running");
        return false;
    }
    if (worker_.joinable())
        worker_.join();
    cancel_ = false;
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
        preDelete = preDeleteCallback_;
    }
    if (preDelete)
        preDelete(paths);
    try {
        worker_ = delete_detail::StartWorker(
            [this, targets, policy, sessionId, groupType, designatedDir]() mutable {
                RunDelete(std::move(targets), policy, sessionId, groupType, std::move(designatedDir));
            });
    } catch (...) {
        // No run exists: a later start must not be refused.
        {
            std::lock_guard<std::mutex> lock(completionMutex_);
            running_ = false;
        }
        completionSignal_.notify_all();
        throw;
    }
    return true;
}

void DpuiDeleteOrchestrator::RequestCancel() {
    cancel_ = true;
}

bool DpuiDeleteOrchestrator::IsCancelled() const {
    return cancel_;
}

bool DpuiDeleteOrchestrator::IsRunning() const {
    return running_;
}

bool DpuiDeleteOrchestrator::WaitForCompletion(int timeoutMs) {
    std::unique_lock<std::mutex> lock(completionMutex_);
    if (timeoutMs < 0) {
        completionSignal_.wait(lock, [this] { return !running_; });
        return true;
    }
    return completionSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return !running_; });
}

void DpuiDeleteOrchestrator::StopAndWait() {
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
    std::lock_guard<std::mutex> lock(resultMutex_);
    result_.succeeded = false;
    result_.errorCode = code;
    result_.errorMessage = message;
    result_.errorDetail = detail;
}

}  // namespace DP
