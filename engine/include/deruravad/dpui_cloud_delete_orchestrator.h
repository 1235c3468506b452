#pragma once

// Removes the selected cloud items of a result session on a worker thread of its own, over its own
// connection to the result database: one group per cloud account, provider-sized batch deletes, one token
// refresh per group, waits for throttled items, a circuit per account, every outcome journalled, and the
// removed items marked in the result database. Only StartDelete lets an error through: the system error
// of a worker thread that cannot be started.
// One delete run (local or cloud) at a time per result database, across processes: a run that finds
// another one running fails at once, touching nothing, with the error Busy and the message
// "a delete is already running on this result".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deruravad/cloud_records.h"
#include "deruravad/delete_records.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "deruravad/dpui_result_records.h"
#include "deruravad/export.h"

struct sqlite3;

namespace DP {

class DeleteAuditStore;

// Replaces the providers for every batch: (provider key, an empty text, items) → one answer per item,
// matched by position. No access token is requested while one is installed.
using CloudDeleteBatchFunc = std::function<std::vector<CloudDeleteItemResult>(
    const std::string& provider, const std::string& reserved, const std::vector<CloudDeleteItem>& items)>;

class DP_API DpuiCloudDeleteOrchestrator {
public:
    using DeleteTarget = DpuiResultMutationService::DeleteTarget;

    // The targets of one cloud account, in input order.
    struct ProviderGroup {
        std::string provider;
        std::string accountId;
        std::vector<DeleteTarget> targets;
    };
    // Half-open range of target indexes of a group.
    using BatchRange = std::pair<std::uint64_t, std::uint64_t>;

    // Opens the existing database for reading and writing (never creates it).
    explicit DpuiCloudDeleteOrchestrator(const std::string& dbPathUtf8);
    ~DpuiCloudDeleteOrchestrator();
    DpuiCloudDeleteOrchestrator(const DpuiCloudDeleteOrchestrator&) = delete;
    DpuiCloudDeleteOrchestrator& operator=(const DpuiCloudDeleteOrchestrator&) = delete;

    bool isOpen() const;

    void SetProgressCallback(DeleteProgressCallback callback);
    void SetCompletionCallback(DeleteCompletionCallback callback);
    // Taken afresh at the start of every provider group.
    void SetCloudDeleteBatchFunc(CloudDeleteBatchFunc func);

    // Refused (false, logged) without a database, without targets, during a run, and for the policy
    // "move to a designated folder", which has no meaning for cloud items. The other policies both
    // delete through the provider; only the journal tells them apart.
    bool StartDelete(const std::vector<DeleteTarget>& targets, DeletePolicy policy, std::int64_t sessionId,
                     DpuiGroupType groupType);
    void RequestCancel();
    bool IsCancelled() const;
    bool IsRunning() const;
    // True when no run is under way on return; negative waits without limit, 0 looks once.
    bool WaitForCompletion(int timeoutMs);
    void StopAndWait();
    // Read after the run has ended.
    const DeleteResult& GetResult() const;
    int GetGeneration() const;

    // One group per distinct (provider, account) pair, compared exactly, in order of first occurrence.
    static std::vector<ProviderGroup> GroupByProvider(const std::vector<DeleteTarget>& targets);
    // Consecutive ranges over 0..count of 20 targets for "onedrive" (exactly) and 100 for any other key.
    static std::vector<BatchRange> BuildBatchRanges(const std::string& provider, std::uint64_t count);
    // The wait before the next call of a batch in ms, or -1 to give up: the largest honoured
    // retry-after of the throttled answers, else 5000 (after call 1) or 10000 plus the jitter (0..1000),
    // within 60 s per wait and 120 s per batch.
    static int ResolveRetryDelayMs(const std::vector<CloudDeleteItemResult>& answers, int callNumber,
                                   int waitedMs, int jitterMs);

private:
    friend class CloudDeleteRun;
    void RunDelete(std::vector<DeleteTarget> targets, DeletePolicy policy, std::int64_t sessionId,
                   DpuiGroupType groupType);
    void EmitProgress(const DeleteProgress& progress);
    void SetFailure(std::int32_t code, const std::string& message, const std::string& detail);

    sqlite3* db_ = nullptr;
    std::string dbPath_;
    std::unique_ptr<DeleteAuditStore> journal_;
    std::unique_ptr<DpuiResultMutationService> resultWriter_;
    DeleteProgressCallback progressCallback_;
    DeleteCompletionCallback completionCallback_;
    CloudDeleteBatchFunc batchFunc_;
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
