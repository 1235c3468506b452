// The body of a cloud delete run: journal set-up, the refusal of targets that are a copy the result keeps,
// one group per cloud account sent in provider batches with retries and a circuit per account, the
// result-database marking, the journal close, the result hand-over and the completion callback, always in
// this order.
#include <algorithm>
#include <memory>

#include "cloud/cloud_accounts.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_provider.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "delete/cloud_delete_support.h"
#include "delete/file_operation_outcome.h"
#include "delete/run_journal.h"
#include "delete/run_support.h"
#include "delete/target_checks.h"
#include "deruravad/cloud_http.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "results/delete_audit_store.h"
#include "results/delete_run_lock.h"
#include "results/group_filter.h"
#include "results/result_cache.h"

namespace DP {
namespace {

// The first call plus up to two retries of the items still held.
constexpr int kCallsPerBatch = 3;
// Waits are cut into slices of this length, so a cancel is seen within about one slice.
constexpr int kWaitSliceMs = 200;

// The thread's cloud cancel flag is lifted while a request is on the wire: a transfer cut off by a cancel
// would lose the answer of a delete the provider may already have made (and a started Dropbox job is
// polled to its end). The transport's pauses between retries still see the cancel and end the request
// there. The run's own waits look at the cancel flag themselves.
class OnTheWire {
public:
    // While this object lives, a cancel cannot abort the request itself, but the transport's retry
    // pauses can still see it.
    explicit OnTheWire(const std::atomic<bool>* flag) : flag_(flag) {
        SetCloudThreadCancelFlag(nullptr);
        SetCloudThreadRetryPauseCancelFlag(flag);
    }
    // On exit the thread gets the run's flag back, whatever was set before, and the pause flag is
    // cleared.
    ~OnTheWire() {
        SetCloudThreadRetryPauseCancelFlag(nullptr);
        SetCloudThreadCancelFlag(flag_);
    }
    OnTheWire(const OnTheWire&) = delete;
    OnTheWire& operator=(const OnTheWire&) = delete;

private:
    const std::atomic<bool>* flag_;
};

// A negative size counts as 0 bytes, both in freed bytes and in item progress.
std::uint64_t SizeOf(const DpuiResultMutationService::DeleteTarget& target) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(target.sizeBytes, 0));
}

}  // namespace

class CloudDeleteRun {
public:
    using DeleteTarget = DpuiResultMutationService::DeleteTarget;

    // groups_ follows GroupByProvider's order, so positions[k] ends up as the index in targets of
    // the group's k-th target. Each target matches exactly one group.
    CloudDeleteRun(DpuiCloudDeleteOrchestrator& owner, const std::vector<DeleteTarget>& targets)
        : o_(owner),
          total_(targets.size()),
          journal_(*owner.journal_, "[CloudDeleteOrchestrator]",
                   [&owner](std::int32_t code, const std::string& message, const std::string& detail) {
                       owner.SetFailure(code, message, detail);
                   }) {
        progress_.totalCount = total_;
        for (auto& group : DpuiCloudDeleteOrchestrator::GroupByProvider(targets))
            groups_.push_back(Group{std::move(group), {}, nullptr, {}, false, nullptr});
        // Each target keeps its position among all targets: it addresses the target's journal item.
        for (std::size_t i = 0; i < targets.size(); ++i)
            for (Group& g : groups_)
                if (g.values.provider == targets[i].provider && g.values.accountId == targets[i].accountId) {
                    g.positions.push_back(i);
                    break;
                }
    }

    void Run(const std::vector<DeleteTarget>& targets, DeletePolicy policy, std::int64_t sessionId,
             DpuiGroupType groupType);

private:
    // hook, provider and token serve only the current group and are dropped when it ends.
    // refreshed allows one token refresh per group.
    struct Group {
        DpuiCloudDeleteOrchestrator::ProviderGroup values;
        std::vector<std::size_t> positions;
        std::unique_ptr<DpCloudProvider> provider;
        CloudAccessTokenRecord token;
        bool refreshed = false;
        CloudDeleteBatchFunc hook;
    };
    enum class BatchEnd { Finished, CircuitOpen, Cancelled };

    // The item list is emptied after each emit, so each item outcome is reported exactly once.
    void Report() {
        o_.EmitProgress(progress_);
        progress_.items.clear();
    }
    void Deleted(const Group& g, std::size_t k);
    void Failed(const Group& g, std::size_t k, const std::string& category, const std::string& message);
    void FailWholeGroup(const Group& g, const std::string& category, const std::string& message);
    void RefuseKeptCopies(const std::vector<DeleteTarget>& targets, std::int64_t sessionId,
                          DpuiGroupType groupType);
    bool PrepareGroup(Group& g);
    std::vector<CloudDeleteItemResult> Call(Group& g, const std::vector<CloudDeleteItem>& items,
                                            std::string* error);
    BatchEnd RunBatch(Group& g, std::uint64_t begin, std::uint64_t end);
    void OpenCircuit(const Group& g, const char* reason, const std::vector<std::size_t>& held,
                     std::uint64_t begin, std::uint64_t end);
    bool Wait(int ms);
    // Items settled in the current batch are counted as processed; everything not yet processed,
    // held items included, counts as skipped.
    void StopForCancel(std::uint64_t settled) {
        progress_.processedCount += settled;
        progress_.skippedCount = total_ - progress_.processedCount;
        Report();
    }

    DpuiCloudDeleteOrchestrator& o_;
    std::uint64_t total_;
    delete_detail::RunJournal journal_;
    DeleteProgress progress_;
    std::vector<Group> groups_;
    std::vector<DeleteTarget> removed_;
    std::vector<DeleteItemProgress> failures_;
    delete_detail::RunJournal::Counters counters_;
};

// k indexes the group, while g.positions[k] addresses the target's journal item.
void CloudDeleteRun::Deleted(const Group& g, std::size_t k) {
    const DeleteTarget& target = g.values.targets[k];
    ++progress_.deletedCount;
    progress_.freedBytes += SizeOf(target);
    removed_.push_back(target);
    DeleteItemProgress outcome(target.path, SizeOf(target), true, "", "");
    journal_.RecordDeleted(g.positions[k], outcome);
    progress_.items.push_back(std::move(outcome));
}

void CloudDeleteRun::Failed(const Group& g, std::size_t k, const std::string& category,
                            const std::string& message) {
    const DeleteTarget& target = g.values.targets[k];
    ++progress_.failedCount;
    // Only these three categories are counted; any other category still adds to failedCount.
    if (category == "permission_denied")
        ++counters_.permissionDenied;
    else if (category == "not_found")
        ++counters_.notFound;
    else if (category == "rate_limited")
        ++counters_.rateLimited;
    DeleteItemProgress outcome(target.path, SizeOf(target), false, category, message);
    journal_.RecordFailed(g.positions[k], outcome);
    failures_.push_back(outcome);
    progress_.items.push_back(std::move(outcome));
}

void CloudDeleteRun::FailWholeGroup(const Group& g, const std::string& category, const std::string& message) {
    for (std::size_t k = 0; k < g.values.targets.size(); ++k)
        Failed(g, k, category, message);
    // Every target of the group counts as processed, and the group's outcomes are emitted
    // together.
    progress_.processedCount += g.values.targets.size();
    Report();
}

// A target that is the provider file a copy of the result keeps (in another group, as when overlapping
// folders listed one file twice) fails before anything is sent, and leaves its group's batches.
void CloudDeleteRun::RefuseKeptCopies(const std::vector<DeleteTarget>& targets, std::int64_t sessionId,
                                      DpuiGroupType groupType) {
    // refused is indexed by position among all targets, not by group index.
    const std::vector<bool> refused =
        delete_detail::KeptCopyTargets(o_.db_, sessionId, GroupTypeFlag(groupType), targets);
    for (Group& g : groups_) {
        std::size_t kept = 0;
        for (std::size_t k = 0; k < g.values.targets.size(); ++k) {
            // Refused targets are processed at once; the rest are compacted in order, keeping
            // targets and positions parallel.
            if (refused[g.positions[k]]) {
                Failed(g, k, delete_detail::kUnknown, delete_detail::kKeptCopyMissing);
                ++progress_.processedCount;
                continue;
            }
            if (kept != k) {
                g.values.targets[kept] = std::move(g.values.targets[k]);
                g.positions[kept] = g.positions[k];
            }
            ++kept;
        }
        g.values.targets.resize(kept);
        g.positions.resize(kept);
    }
}

// The group's hook, or its access token and provider object; false when the group failed as a whole.
bool CloudDeleteRun::PrepareGroup(Group& g) {
    {
        // The hook is copied under the lock, so a concurrent SetCloudDeleteBatchFunc does not race
        // the run. With a hook, no token or provider object is made.
        std::lock_guard<std::mutex> lock(o_.callbackMutex_);
        g.hook = o_.batchFunc_;
    }
    if (g.hook)
        return true;
    std::string error;
    bool haveToken = false;
    {
        OnTheWire wire(&o_.cancel_);
        haveToken = GetCloudAccessToken(g.values.provider, g.values.accountId, &g.token, &error);
    }
    if (!haveToken) {
        LogError("[CloudDeleteOrchestrator] failed to acquire token for {}: {}", g.values.provider,
                 LogSafe(error));
        // Every target in the group fails with auth_error, and the run moves on to the next group.
        FailWholeGroup(g, "auth_error", "token acquisition failed: " + error);
        return false;
    }
    error.clear();
    g.provider = CreateCloudProvider(g.values.provider, false, &error);
    if (!g.provider) {
        LogError("[CloudDeleteOrchestrator] failed to create provider {}: {}", LogSafe(g.values.provider),
                 LogSafe(error));
        FailWholeGroup(g, "provider_error", error);
        return false;
    }
    return true;
}

std::vector<CloudDeleteItemResult> CloudDeleteRun::Call(Group& g, const std::vector<CloudDeleteItem>& items,
                                                        std::string* error) {
    // The hook gets an empty string where a token would go.
    if (g.hook)
        return g.hook(g.values.provider, std::string(), items);
    std::vector<CloudDeleteItemResult> answers;
    OnTheWire wire(&o_.cancel_);
    const std::uint64_t deleted = g.provider->DeleteItemsBatch(g.token.access_token, items, &answers, error);
    // The token is refreshed at most once per group. After a refresh the same items are sent
    // again, and that second answer is returned as it is.
    if (g.refreshed || !delete_detail::NeedsTokenRefresh(deleted, answers, *error))
        return answers;
    g.refreshed = true;
    LogInfo("[CloudDeleteOrchestrator] token expired for provider={}, refreshing", g.values.provider);
    CloudAccessTokenRecord fresh;
    std::string refreshError;
    if (GetCloudAccessToken(g.values.provider, g.values.accountId, &fresh, &refreshError)) {
        g.token = std::move(fresh);
        answers.clear();
        error->clear();
        g.provider->DeleteItemsBatch(g.token.access_token, items, &answers, error);
        return answers;
    }
    *error = "token refresh failed: " + refreshError;
    answers.assign(items.size(), CloudDeleteItemResult());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The item id falls back to the path when the target has no provider file id.
        answers[i].itemId = items[i].fileId.empty() ? items[i].path : items[i].fileId;
        answers[i].errorCategory = "auth_error";
        answers[i].errorMessage = *error;
    }
    return answers;
}

// Waits in slices, looking at the cancel flag before each and after the last; false when cancelled.
bool CloudDeleteRun::Wait(int ms) {
    // Wait(5300) sleeps 26 slices of 200 ms and one of 100 ms, checking the cancel flag before
    // each slice.
    for (int left = ms; left > 0; left -= kWaitSliceMs) {
        if (o_.cancel_)
            return false;
        delete_detail::SleepCloudDeleteSlice(std::min(left, kWaitSliceMs));
    }
    return !o_.cancel_;
}

void CloudDeleteRun::OpenCircuit(const Group& g, const char* reason, const std::vector<std::size_t>& held,
                                 std::uint64_t begin, std::uint64_t end) {
    const std::string why = reason;
    // For these two reasons the held items are failed here. For retry_budget_exceeded the caller
    // fails them first and passes an empty list.
    if (why == "poll_rate_limited" || why == "retry_exhausted")
        for (std::size_t k : held)
            Failed(g, k, "rate_limited", "retry exhausted");
    const std::uint64_t size = g.values.targets.size();
    LogWarn("[CloudDeleteOrchestrator] provider={} circuit_open reason={} remaining={}", g.values.provider,
            reason, size - end);
    // Targets after this batch fail without being sent, and RunBatch's CircuitOpen stops the
    // group's later batches; the next group still runs.
    for (std::uint64_t k = end; k < size; ++k)
        Failed(g, k, "rate_limited", "provider/account throttled");
    // Items settled earlier in this batch were never added to processedCount, so size - begin
    // counts each target from this batch onward exactly once.
    progress_.processedCount += size - begin;
    Report();
}

CloudDeleteRun::BatchEnd CloudDeleteRun::RunBatch(Group& g, std::uint64_t begin, std::uint64_t end) {
    // sending holds group indexes; after each retry it shrinks to the items that were held.
    std::vector<std::size_t> sending;
    for (std::uint64_t k = begin; k < end; ++k)
        sending.push_back(k);
    int call = 1;
    int waited = 0;
    // settled accumulates over all calls of the batch and joins processedCount only when the batch
    // ends.
    std::uint64_t settled = 0;
    for (;;) {
        std::vector<CloudDeleteItem> items;
        items.reserve(sending.size());
        for (std::size_t k : sending)
            items.push_back(CloudDeleteItem{g.values.targets[k].providerFileId, g.values.targets[k].path});
        std::string error;
        const std::vector<CloudDeleteItemResult> answers = Call(g, items, &error);

        // The answers are recorded even after a cancel: the provider may have removed those items.
        bool pollLimited = false;
        std::vector<std::size_t> held;
        for (std::size_t j = 0; j < sending.size(); ++j) {
            const std::size_t k = sending[j];
            // When there are fewer answers than items, for example a transport error with no
            // answers, the unanswered items fail as network_error with the call's error text.
            if (j >= answers.size()) {
                Failed(g, k, "network_error", error);
                ++settled;
                continue;
            }
            const CloudDeleteItemResult& a = answers[j];
            if (a.deleted) {
                Deleted(g, k);
                ++settled;
            } else if (a.errorCategory == "poll_rate_limited") {
                Failed(g, k, "rate_limited", a.errorMessage);
                ++settled;
                pollLimited = true;
            } else if (a.rateLimited || a.httpStatus == 429) {
                held.push_back(k);
            } else {
                Failed(g, k, delete_detail::AnswerStatusWord(a), a.errorMessage);
                ++settled;
            }
        }
        // Cancel is checked only after the answers are recorded. Held items stay unsettled and end
        // up counted as skipped.
        if (o_.cancel_) {
            StopForCancel(settled);
            return BatchEnd::Cancelled;
        }
        // A poll rate limit opens the circuit even when no items are held.
        if (pollLimited) {
            OpenCircuit(g, "poll_rate_limited", held, begin, end);
            return BatchEnd::CircuitOpen;
        }
        if (held.empty()) {
            progress_.processedCount += settled;
            Report();
            return BatchEnd::Finished;
        }
        // After the third call, items still held fail without a further wait.
        if (call == kCallsPerBatch) {
            OpenCircuit(g, "retry_exhausted", held, begin, end);
            return BatchEnd::CircuitOpen;
        }
        // With call 1, jitter 400 and nothing waited, the wait is 5400. With call 2, waited 5400
        // and jitter 700, it is 10700, well inside the 120000 budget.
        const int wait = DpuiCloudDeleteOrchestrator::ResolveRetryDelayMs(
            answers, call, waited, delete_detail::DrawCloudDeleteJitterMs());
        if (wait < 0) {
            for (std::size_t k : held)
                Failed(g, k, "rate_limited", "retry budget exceeded");
            OpenCircuit(g, "retry_budget_exceeded", {}, begin, end);
            return BatchEnd::CircuitOpen;
        }
        LogInfo("[CloudDeleteOrchestrator] provider={} retry attempt={} items={} wait_ms={}",
                g.values.provider, call + 1, held.size(), wait);
        if (!Wait(wait)) {
            StopForCancel(settled);
            return BatchEnd::Cancelled;
        }
        waited += wait;
        // Only held items are sent again; settled ones keep their outcome.
        sending = std::move(held);
        ++call;
    }
}

void CloudDeleteRun::Run(const std::vector<DeleteTarget>& targets, DeletePolicy policy,
                         std::int64_t sessionId, DpuiGroupType groupType) {
    // Cloud runs on the result take the same lock as local ones: both mark items of the same groups.
    DeleteRunLock runLock;
    // When the lock cannot be taken, the failure is stored on the result through SetFailure.
    const bool locked = delete_detail::TakeRunLock(
        runLock, o_.dbPath_, "[CloudDeleteOrchestrator]",
        [this](std::int32_t code, const std::string& message, const std::string& detail) {
            o_.SetFailure(code, message, detail);
        });
    // When setup fails, no copies are refused and no group runs: the loop marks every target
    // skipped, but the journal end below still runs.
    const bool setupFailed = !locked || !journal_.SetUp(sessionId, policy, "cloud", targets);
    if (!setupFailed)
        RefuseKeptCopies(targets, sessionId, groupType);
    // The first report carries the totals and any targets already refused.
    Report();

    for (Group& g : groups_) {
        if (setupFailed) {
            progress_.skippedCount = total_;
            break;
        }
        // Cancel is checked between groups; everything not yet processed counts as skipped.
        if (o_.cancel_) {
            LogInfo("[CloudDeleteOrchestrator] cancelled before provider={} remaining={}", g.values.provider,
                    total_ - progress_.processedCount);
            progress_.skippedCount = total_ - progress_.processedCount;
            break;
        }
        if (g.values.targets.empty())
            continue;  // every target of the group was refused
        // Without a provider name, every target in the group fails before any token is sought.
        if (g.values.provider.empty()) {
            FailWholeGroup(g, "invalid_provider", "cloud provider is empty");
            continue;
        }
        LogInfo("[CloudDeleteOrchestrator] processing provider={} count={}", LogSafe(g.values.provider),
                g.values.targets.size());
        if (!PrepareGroup(g))
            continue;
        for (const auto& [begin, end] :
             DpuiCloudDeleteOrchestrator::BuildBatchRanges(g.values.provider, g.values.targets.size())) {
            // Cancel is also checked between batches. RunBatch's own cancel path sets the skipped
            // count before it returns.
            if (o_.cancel_) {
                progress_.skippedCount = total_ - progress_.processedCount;
                break;
            }
            // A circuit or a cancel ends this group's batches; a cancel then also stops the next
            // group at its check.
            if (RunBatch(g, begin, end) != BatchEnd::Finished)
                break;
        }
        // The provider object, token and hook are released as soon as their group is done.
        g.provider.reset();
        g.token = CloudAccessTokenRecord();
        g.hook = nullptr;
    }

    // The result database and the journal's end, in one commit.
    DpuiMutationRefreshHint hint;
    DpuiError markError;
    // The run counts as ended early when it was cancelled or anything was skipped.
    const bool marked = journal_.MarkAndFinish(
        !removed_.empty(),
        [&](DpuiError* error) {
            return o_.resultWriter_->MarkItemsDeleted(sessionId, groupType, removed_, &hint, error);
        },
        o_.cancel_ || progress_.skippedCount > 0, progress_, counters_, failures_, &markError);
    // The cache is invalidated whenever the provider removed something, even if marking the result
    // database failed.
    if (!removed_.empty()) {
        InvalidateResultCacheForSession(sessionId);
        if (marked) {
            std::lock_guard<std::mutex> lock(o_.resultMutex_);
            o_.result_.refreshHint = hint;
        } else {
            LogInfo("[CloudDeleteOrchestrator] MarkItemsDeleted FAILED: code={} msg={} detail={}",
                    static_cast<std::int32_t>(markError.code), markError.message, LogSafe(markError.detail));
            o_.SetFailure(static_cast<std::int32_t>(markError.code), markError.message, markError.detail);
        }
    }

    {
        // Only failed items go into the result's item list; failures_ is moved there and is empty
        // afterwards.
        std::lock_guard<std::mutex> lock(o_.resultMutex_);
        o_.result_.deletedCount = progress_.deletedCount;
        o_.result_.failedCount = progress_.failedCount;
        o_.result_.freedBytes = progress_.freedBytes;
        o_.result_.items = std::move(failures_);
    }
    // The lock is released, then the run ends, then the completion callback is called, in that
    // order.
    runLock.Release();
    delete_detail::EndRun({o_.completionMutex_, o_.completionSignal_, o_.running_});
    delete_detail::CallCompletion(o_.callbackMutex_, o_.completionCallback_, o_.resultMutex_, o_.result_);
    LogInfo("[CloudDeleteOrchestrator] completed deleted={} failed={} freedBytes={}", progress_.deletedCount,
            progress_.failedCount, progress_.freedBytes);
}

void DpuiCloudDeleteOrchestrator::RunDelete(std::vector<DeleteTarget> targets, DeletePolicy policy,
                                            std::int64_t sessionId, DpuiGroupType groupType) {
    // The thread's cloud cancel flag points at cancel_ for the whole run; OnTheWire lifts it and
    // puts it back around each request.
    SetCloudThreadCancelFlag(&cancel_);
    {
        // The run object is destroyed inside this scope, before the thread's flag is cleared.
        CloudDeleteRun run(*this, targets);
        run.Run(targets, policy, sessionId, groupType);
    }
    SetCloudThreadCancelFlag(nullptr);
}

}  // namespace DP
