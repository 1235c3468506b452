// The cloud delete orchestrator: its connection, callbacks, start, cancel, waiting and end, and the
// grouping, batching and retry-wait rules of its runs.
#include "deruravad/dpui_cloud_delete_orchestrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "core/engine_log.h"
#include "delete/run_support.h"
#include "results/delete_audit_store.h"

namespace DP {
namespace {

// Each provider call carries at most this many targets: 250 OneDrive targets go out in 13 calls,
// and 250 targets for any other provider go out in 3.
constexpr std::uint64_t kOneDriveBatch = 20;
constexpr std::uint64_t kOtherBatch = 100;
// A provider asking for a longer pause than this makes the batch give up instead of waiting.
constexpr int kLargestRetryAfterMs = 60000;
// The total a single batch may spend in retry waits, counted across all its calls.
constexpr int kBatchWaitBudgetMs = 120000;
// The pause after the first call of a batch when the provider names no delay; later calls use the
// longer base.
constexpr int kFirstBaseWaitMs = 5000;
constexpr int kLaterBaseWaitMs = 10000;
constexpr int kLargestJitterMs = 1000;

}  // namespace

// If the open fails, db_ stays null and the journal and writer are never made; isOpen and
// StartDelete both report it.
DpuiCloudDeleteOrchestrator::DpuiCloudDeleteOrchestrator(const std::string& dbPathUtf8)
    : dbPath_(dbPathUtf8) {
    if (!OpenDeleteConnection(dbPathUtf8, &db_))
        return;
    journal_ = std::make_unique<DeleteAuditStore>(db_);
    resultWriter_ = std::make_unique<DpuiResultMutationService>(db_);
}

// The worker is cancelled and joined first, because it uses the writer, the journal and the
// connection. The writer and journal are dropped before the connection they were built on is
// closed.
DpuiCloudDeleteOrchestrator::~DpuiCloudDeleteOrchestrator() {
    StopAndWait();
    resultWriter_.reset();
    journal_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

bool DpuiCloudDeleteOrchestrator::isOpen() const {
    return db_ != nullptr;
}

void DpuiCloudDeleteOrchestrator::SetProgressCallback(DeleteProgressCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    progressCallback_ = std::move(callback);
}

void DpuiCloudDeleteOrchestrator::SetCompletionCallback(DeleteCompletionCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    completionCallback_ = std::move(callback);
}

void DpuiCloudDeleteOrchestrator::SetCloudDeleteBatchFunc(CloudDeleteBatchFunc func) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    batchFunc_ = std::move(func);
}

bool DpuiCloudDeleteOrchestrator::StartDelete(const std::vector<DeleteTarget>& targets, DeletePolicy policy,
                                              std::int64_t sessionId, DpuiGroupType groupType) {
    if (!db_ || !journal_ || !resultWriter_) {
        LogError("[CloudDeleteOrchestrator] database not open");
        return false;
    }
    if (targets.empty()) {
        LogError("[CloudDeleteOrchestrator] empty targets");
        return false;
    }
    // Cloud items cannot be moved to a designated place, so this policy is refused before anything
    // starts.
    if (policy == DeletePolicy::MoveToDesignated) {
        LogError("[CloudDeleteOrchestrator] policy {} cannot apply to cloud items; nothing deleted",
                 DeletePolicyText(policy));
        return false;
    }
    // The exchange sets running_ atomically, so of two concurrent starts only one passes. The
    // earlier checks return without touching the flag.
    if (running_.exchange(true)) {
        LogError("[CloudDeleteOrchestrator] already running");
        return false;
    }
    // A thread from an earlier run is joined before worker_ is reused; assigning to a std::thread
    // that is still joinable would terminate the process.
    if (worker_.joinable())
        worker_.join();
    cancel_ = false;
    // Each start gets a new generation, stamped on the fresh result so a caller can tell which run
    // a result belongs to.
    const int generation = ++generation_;
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        result_ = DeleteResult();
        result_.generation = generation;
    }
    LogInfo("[CloudDeleteOrchestrator] starting delete session={} policy={} count={}", sessionId,
            DeletePolicyText(policy), targets.size());
    // The lambda holds its own copy of targets, so the caller's vector may go away once this
    // returns.
    worker_ = delete_detail::StartRunWorker({completionMutex_, completionSignal_, running_},
                                            [this, targets, policy, sessionId, groupType]() mutable {
                                                RunDelete(std::move(targets), policy, sessionId, groupType);
                                            });
    return true;
}

void DpuiCloudDeleteOrchestrator::RequestCancel() {
    cancel_ = true;
}

bool DpuiCloudDeleteOrchestrator::IsCancelled() const {
    return cancel_;
}

bool DpuiCloudDeleteOrchestrator::IsRunning() const {
    return running_;
}

bool DpuiCloudDeleteOrchestrator::WaitForCompletion(int timeoutMs) {
    return delete_detail::WaitForRunEnd({completionMutex_, completionSignal_, running_}, timeoutMs);
}

// Unlike RequestCancel, this blocks until the worker thread has returned.
void DpuiCloudDeleteOrchestrator::StopAndWait() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

const DeleteResult& DpuiCloudDeleteOrchestrator::GetResult() const {
    std::lock_guard<std::mutex> lock(resultMutex_);
    return result_;
}

int DpuiCloudDeleteOrchestrator::GetGeneration() const {
    return generation_;
}

void DpuiCloudDeleteOrchestrator::EmitProgress(const DeleteProgress& progress) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (progressCallback_)
        progressCallback_(progress);
}

void DpuiCloudDeleteOrchestrator::SetFailure(std::int32_t code, const std::string& message,
                                             const std::string& detail) {
    delete_detail::StoreRunFailure(resultMutex_, result_, code, message, detail);
}

// Targets are grouped by provider and account together, and groups keep the order in which they
// first appear. Each target searches the groups built so far, and targets keep their order inside
// a group.
std::vector<DpuiCloudDeleteOrchestrator::ProviderGroup> DpuiCloudDeleteOrchestrator::GroupByProvider(
    const std::vector<DeleteTarget>& targets) {
    std::vector<ProviderGroup> groups;
    for (const DeleteTarget& target : targets) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const ProviderGroup& g) {
            return g.provider == target.provider && g.accountId == target.accountId;
        });
        if (group == groups.end()) {
            groups.push_back(ProviderGroup{target.provider, target.accountId, {}});
            group = groups.end() - 1;
        }
        group->targets.push_back(target);
    }
    return groups;
}

std::vector<DpuiCloudDeleteOrchestrator::BatchRange> DpuiCloudDeleteOrchestrator::BuildBatchRanges(
    const std::string& provider, std::uint64_t count) {
    // Only the exact text "onedrive" gets the smaller batch.
    const std::uint64_t size = provider == "onedrive" ? kOneDriveBatch : kOtherBatch;
    std::vector<BatchRange> ranges;
    for (std::uint64_t begin = 0; begin < count; begin += size)
        ranges.emplace_back(begin, std::min(begin + size, count));
    return ranges;
}

// The largest retryAfterMs among rate-limited answers is used; -1 means give up.
int DpuiCloudDeleteOrchestrator::ResolveRetryDelayMs(const std::vector<CloudDeleteItemResult>& answers,
                                                     int callNumber, int waitedMs, int jitterMs) {
    int retryAfter = 0;
    for (const CloudDeleteItemResult& answer : answers)
        if (answer.rateLimited || answer.httpStatus == 429)
            retryAfter = std::max(retryAfter, answer.retryAfterMs);
    // budget can go negative once waitedMs passes 120000, and any positive wait then gives -1.
    const long long budget = static_cast<long long>(kBatchWaitBudgetMs) - waitedMs;
    // A rate-limited answer with no delay leaves retryAfter at 0, so the base wait is used
    // instead.
    if (retryAfter > 0)
        return retryAfter > kLargestRetryAfterMs || retryAfter > budget ? -1 : retryAfter;
    // callNumber is 1 after the first call, which gives 5000 plus jitter: with a jitter of 300 the
    // wait is 5300. A jitter outside 0-1000 is clamped.
    const int wait =
        (callNumber < 2 ? kFirstBaseWaitMs : kLaterBaseWaitMs) + std::clamp(jitterMs, 0, kLargestJitterMs);
    return wait > budget ? -1 : wait;
}

}  // namespace DP
