// The cloud delete rules (grouping, batches, retry waits, token refresh), the batch loop driven through
// the batch hook, and the orchestrator's lifecycle.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cloud_delete_session.h"
#include "delete/cloud_delete_support.h"
#include "delete/run_support.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "engine_log_capture.h"
#include "worker_gate.h"

namespace {

namespace fs = std::filesystem;
using DP::CloudDeleteItem;
using DP::CloudDeleteItemResult;
using DP::DeletePolicy;
using DP::DpuiCloudDeleteOrchestrator;
using Orchestrator = DpuiCloudDeleteOrchestrator;
using Target = DP::DpuiResultMutationService::DeleteTarget;
using Rows = std::vector<std::vector<std::string>>;

// Builds a throttled answer: rateLimited takes the flag, httpStatus the status, retryAfterMs the
// wait. Callers pass a retry-after of 0 or below to mean "no retry-after", so the retry rules fall
// back to their base delay.
CloudDeleteItemResult Limited(int retryAfterMs, bool flag = true, int status = 0) {
    CloudDeleteItemResult r;
    r.rateLimited = flag;
    r.httpStatus = status;
    r.retryAfterMs = retryAfterMs;
    return r;
}

// Builds a successful answer. The other fields keep their defaults, so only deleted is set.
CloudDeleteItemResult Done() {
    CloudDeleteItemResult r;
    r.deleted = true;
    return r;
}

// Ranges are half-open [begin, end): onedrive is cut every 20 items and dropbox every 100. Any
// other key, including "OneDrive" and the empty one, gets a single range over everything. A count
// that divides evenly (onedrive 40) adds no empty tail, and a count of 0 gives no ranges at all.
TEST(CloudDeleteRules, BuildBatchRanges) {
    using Ranges = std::vector<Orchestrator::BatchRange>;
    struct Case {
        std::string provider;
        std::uint64_t count;
        Ranges ranges;
    };
    const std::vector<Case> cases = {
        {"onedrive", 45, {{0, 20}, {20, 40}, {40, 45}}},
        {"dropbox", 250, {{0, 100}, {100, 200}, {200, 250}}},
        {"OneDrive", 45, {{0, 45}}},  // the key is compared exactly
        {"onedrive", 40, {{0, 20}, {20, 40}}},
        {"", 1, {{0, 1}}},
        {"dropbox", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Orchestrator::BuildBatchRanges(c.provider, c.count), c.ranges)
            << c.provider << " " << c.count;
}

// ResolveRetryDelayMs takes the batch's answers, the call number, the milliseconds already waited
// and a jitter, and returns the wait or -1 to refuse a retry.
TEST(CloudDeleteRules, ResolveRetryDelayMs) {
    struct Case {
        const char* what;
        std::vector<CloudDeleteItemResult> answers;
        int call, waited, jitter, wait;
    };
    // These cases imply a retry-after from a rate-limited answer or a 429 is used as is, with the
    // largest winning and the jitter ignored. Otherwise the base is 5000 on call 1 and 10000 on
    // call 2, plus jitter clamped to 0..1000 (1500 gives 6000, -5 gives 10000). A single wait
    // above 60000 is refused. The total may reach 120000: 110000 + 10000 passes, 110000 + 10001
    // and 70000 + 60000 do not.
    const std::vector<Case> cases = {
        {"retry-after honoured as given", {Limited(3000)}, 3, 0, 900, 3000},
        {"largest retry-after wins", {Limited(2000), Limited(4000), Done()}, 1, 0, 0, 4000},
        {"429 without the flag counts", {Limited(7000, false, 429)}, 1, 0, 0, 7000},
        {"retry-after of a plain failure is ignored", {Limited(7000, false, 500)}, 1, 0, 200, 5200},
        {"above 60 s", {Limited(61000)}, 1, 0, 0, -1},
        {"exactly 60 s", {Limited(60000)}, 1, 0, 0, 60000},
        {"beyond the batch budget", {Limited(60000)}, 2, 70000, 0, -1},
        {"first base with clamped jitter", {Limited(0)}, 1, 0, 1500, 6000},
        {"later base, negative jitter", {Limited(-5)}, 2, 0, -5, 10000},
        {"base beyond the budget", {}, 2, 110000, 1, -1},
        {"base exactly at the budget", {}, 2, 110000, 0, 10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Orchestrator::ResolveRetryDelayMs(c.answers, c.call, c.waited, c.jitter), c.wait) << c.what;
}

// Groups are keyed on the exact provider and account pair. They come out in order of each pair's
// first appearance, and targets keep their input order inside a group. So ids 1 and 4 share
// "onedrive/a", while "OneDrive" and the empty provider form groups of their own.
TEST(CloudDeleteRules, GroupByProviderKeepsFirstOccurrenceAndInputOrder) {
    auto target = [](std::string provider, std::string account, std::string id) {
        Target t;
        t.provider = std::move(provider);
        t.accountId = std::move(account);
        t.providerFileId = std::move(id);
        return t;
    };
    const std::vector<Target> targets = {target("onedrive", "a", "1"), target("dropbox", "a", "2"),
                                         target("onedrive", "b", "3"), target("onedrive", "a", "4"),
                                         target("OneDrive", "a", "5"), target("", "a", "6"),
                                         target("", "a", "7")};
    std::vector<std::vector<std::string>> seen;
    for (const auto& g : Orchestrator::GroupByProvider(targets)) {
        std::vector<std::string> row = {g.provider + "/" + g.accountId};
        for (const auto& t : g.targets)
            row.push_back(t.providerFileId);
        seen.push_back(row);
    }
    EXPECT_EQ(seen, (Rows{{"onedrive/a", "1", "4"},
                          {"dropbox/a", "2"},
                          {"onedrive/b", "3"},
                          {"OneDrive/a", "5"},
                          {"/a", "6", "7"}}));
    // No targets give no groups, not a single empty group.
    EXPECT_TRUE(Orchestrator::GroupByProvider({}).empty());
}

// The refresh decision reads three inputs: how many items were deleted, the per-item answers and
// the batch error text.
TEST(CloudDeleteRules, TokenRefreshOnlyOnAuthenticationFailures) {
    // Two default answers: nothing in them points to authentication.
    const std::vector<CloudDeleteItemResult> untouched(2);
    CloudDeleteItemResult notFound;
    notFound.notFound = true;
    notFound.httpStatus = 404;
    notFound.itemId = "id401";
    CloudDeleteItemResult unauthorised;
    unauthorised.httpStatus = 401;
    struct Case {
        const char* what;
        std::uint64_t deleted;
        std::vector<CloudDeleteItemResult> answers;
        std::string error;
        bool refresh;
    };
    // A refresh is wanted for auth error codes in the text, for "unauthenticated" and for any
    // answer with status 401. It is not wanted when "401" only shows up inside an id or a size in
    // the text. Once anything was deleted, a refresh is not wanted even with an auth code and a
    // 401 answer. Empty input and the unsupported-call text also ask for none.
    const std::vector<Case> cases = {
        {"Graph code", 0, untouched, R"({"error":{"code":"InvalidAuthenticationToken"}})", true},
        {"Dropbox expired token", 0, untouched, R"({"error_summary":"expired_access_token/"})", true},
        {"unauthenticated", 0, {notFound}, "unauthenticated", true},
        {"an answer's 401", 0, {unauthorised}, "", true},
        {"answers left for the refresh", 0, untouched, R"({"error_summary":"invalid_access_token/"})", true},
        {"401 inside an id", 0, {notFound}, "item id401 of size 4012 not found", false},
        {"something was deleted", 1, {Done(), unauthorised}, "InvalidAuthenticationToken", false},
        {"no error text, nothing answered", 0, {}, "", false},
        {"drive's unsupported call", 0, {}, "DeleteItemsBatch not supported for this provider", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DP::delete_detail::NeedsTokenRefresh(c.deleted, c.answers, c.error), c.refresh) << c.what;
}

// Draws 20000 jitters: each must lie in 0..1000 inclusive.
TEST(CloudDeleteRules, JitterStaysWithinItsRange) {
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        const int j = DP::delete_detail::DrawThreadJitterMs();
        ASSERT_GE(j, 0);
        ASSERT_LE(j, 1000);
        seen.insert(j);
    }
    // More than 950 of the 1001 possible values must appear, so a generator stuck on a few values
    // fails.
    EXPECT_GT(seen.size(), 950u);
}

// Waits go through the seam: recorded, never slept.
class RecordedWaits {
public:
    // Installs two test hooks. The first returns 0, which leaves the base delays unjittered, so
    // the expected totals below are plain sums such as 5000 + 10000. The second records each wait
    // slice instead of sleeping, then runs onSlice.
    RecordedWaits() {
        DP::delete_detail::SetCloudDeleteWaitsForTesting({[] { return 0; },
                                                          [this](int ms) {
                                                              std::lock_guard<std::mutex> lock(m_);
                                                              slept_ += ms;
                                                              if (onSlice)
                                                                  onSlice();
                                                          }});
    }
    // Installs an empty set of hooks, so tests built after this one do not keep writing into a
    // destroyed object.
    ~RecordedWaits() { DP::delete_detail::SetCloudDeleteWaitsForTesting({}); }
    int slept() {
        std::lock_guard<std::mutex> lock(m_);
        return slept_;
    }
    // Runs on the delete worker's thread after each slice is recorded. It must be set before the
    // run starts, since it is read without a lock.
    std::function<void()> onSlice;

private:
    // Guards slept_: the worker adds to it while the test thread reads it.
    std::mutex m_;
    int slept_ = 0;
};

// Hook calls: provider and the file ids sent.
struct HookLog {
    std::mutex m;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    // File ids are collected before taking the lock, so the lock only covers the append.
    void Add(const std::string& provider, const std::vector<CloudDeleteItem>& items) {
        std::vector<std::string> ids;
        for (const auto& i : items)
            ids.push_back(i.fileId);
        std::lock_guard<std::mutex> lock(m);
        calls.emplace_back(provider, ids);
    }
};

// Ids are the prefix plus a two-digit number ("a03", "a24"), so they sort in creation order. Every
// file gets a size of 10, which is why two deleted files free 20 bytes in the policy test.
std::vector<dptest::CloudFileSpec> Files(const std::string& provider, const std::string& account,
                                         const std::string& prefix, int n) {
    std::vector<dptest::CloudFileSpec> files;
    for (int i = 0; i < n; ++i)
        files.push_back({provider, account, prefix + (i < 10 ? "0" : "") + std::to_string(i), 10});
    return files;
}

// Takes the first list by value, appends the second and returns the copy.
std::vector<dptest::CloudFileSpec> Join(std::vector<dptest::CloudFileSpec> a,
                                        const std::vector<dptest::CloudFileSpec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Waits with -1, that is without a timeout. EXPECT rather than ASSERT is used because an ASSERT
// cannot return a value from this helper.
DP::DeleteResult RunToEnd(Orchestrator& o, const dptest::CloudDeleteSession& s,
                          DeletePolicy policy = DeletePolicy::MoveToTrash) {
    EXPECT_TRUE(o.StartDelete(s.Targets(), policy, s.sessionId, DP::kGroupTypeDuplicate));
    EXPECT_TRUE(o.WaitForCompletion(-1));
    return o.GetResult();
}

// A circuit opened on one account: its limited item fails after three calls, its later batch is never
// sent; the other account of the same provider goes on. The hook stands in for the providers, so no token
// is ever asked for (a request would fail here: no account store is configured).
TEST(CloudDeleteBatchLoop, RetriesThenOpensTheCircuitOfOneAccountOnly) {
    // acct-a's 25 onedrive files split into batches of 20 and 5, and acct-b's 3 make one batch.
    // Call 1 sends a00..a19, and a03 and a05 come back limited. After waiting 5000, call 2 resends
    // both, and a05 now succeeds. After waiting 10000, call 3 sends a03 alone and it fails again.
    // Retries are spent, so acct-a's circuit opens over the 5 items a20..a24, and acct-b is still
    // sent.
    dptest::CloudDeleteSession s(
        Join(Files("onedrive", "acct-a", "a", 25), Files("onedrive", "acct-b", "b", 3)));
    RecordedWaits waits;
    HookLog log;
    dptest::EngineLogCapture capture;
    Orchestrator o(s.db.path());
    o.SetCloudDeleteBatchFunc([&](const std::string& provider, const std::string& reserved,
                                  const std::vector<CloudDeleteItem>& items) {
        EXPECT_EQ(reserved, "");
        log.Add(provider, items);
        std::vector<CloudDeleteItemResult> answers;
        for (const auto& item : items) {
            if (item.fileId == "a03")
                answers.push_back(Limited(0));
            else if (item.fileId == "a05")
                answers.push_back(Limited(0, false, 429));  // retried although the flag is off
            else
                answers.push_back(Done());
            // After Add, the calls list holds 2 entries exactly during the second hook call, so
            // a05 succeeds on its first retry.
            if (item.fileId == "a05" && log.calls.size() == 2)
                answers.back() = Done();
        }
        return answers;
    });
    const DP::DeleteResult result = RunToEnd(o, s);
    const std::string text = capture.Finish();

    ASSERT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[0].second.size(), 20u);
    EXPECT_EQ(log.calls[1].second, (std::vector<std::string>{"a03", "a05"}));
    EXPECT_EQ(log.calls[2].second, (std::vector<std::string>{"a03"}));
    EXPECT_EQ(log.calls[3].second, (std::vector<std::string>{"b00", "b01", "b02"}));
    // Only two waits are recorded, because the third call ends the retries instead of waiting
    // again.
    EXPECT_EQ(waits.slept(), 5000 + 10000);

    // 19 of acct-a's first 20 plus acct-b's 3 were deleted. a03 and the five unsent items failed.
    // The run still counts as succeeded.
    EXPECT_EQ(result.deletedCount, 19u + 3u);
    EXPECT_EQ(result.failedCount, 6u);
    EXPECT_TRUE(result.succeeded);
    const Rows journal = s.JournalItems();
    std::map<std::string, std::vector<std::string>> byId;
    for (const auto& row : journal)
        byId[row[0]] = {row[1], row[2], row[3]};
    EXPECT_EQ(byId["a03"], (std::vector<std::string>{"failed", "rate_limited", "retry exhausted"}));
    EXPECT_EQ(byId["a05"], (std::vector<std::string>{"deleted", "", ""}));
    for (const char* later : {"a20", "a24"})
        EXPECT_EQ(byId[later],
                  (std::vector<std::string>{"failed", "rate_limited", "provider/account throttled"}));
    EXPECT_EQ(byId["b02"], (std::vector<std::string>{"deleted", "", ""}));
    EXPECT_EQ(s.Operation(),
              (std::vector<std::string>{"partially_completed", "cloud", "22", "6", "6", "rate_limited"}));
    EXPECT_EQ(s.RemovedInResults().size(), 22u);
    // The second call is logged as attempt 2, waiting 5000 for two items.
    EXPECT_NE(text.find("provider=onedrive retry attempt=2 items=2 wait_ms=5000"), std::string::npos);
    EXPECT_NE(text.find("provider=onedrive circuit_open reason=retry_exhausted remaining=5"),
              std::string::npos);
    EXPECT_EQ(text.find("token"), std::string::npos) << "no token asked for or refreshed";
}

// Both dropbox accounts fit in one batch of three each.
TEST(CloudDeleteBatchLoop, RefusedWaitsAndMissingAnswers) {
    dptest::CloudDeleteSession s(
        Join(Files("dropbox", "acct-a", "a", 3), Files("dropbox", "acct-b", "b", 3)));
    RecordedWaits waits;
    Orchestrator o(s.db.path());
    o.SetCloudDeleteBatchFunc(
        [&](const std::string&, const std::string&, const std::vector<CloudDeleteItem>& items) {
            std::vector<CloudDeleteItemResult> answers;
            // a01 asks for 61000 ms, which is above the 60000 cap, so it fails at once without any
            // wait being recorded.
            if (items[0].fileId == "a00") {
                answers = {Done(), Limited(61000), Done()};  // a wait above 60 s is refused
            } else {
                CloudDeleteItemResult denied;
                denied.permissionDenied = true;
                denied.errorCategory = "access_denied";  // the flag decides the category
                denied.errorMessage = "no write access";
                // Two answers for three items: the item without an answer fails as network_error
                // with an empty message.
                answers = {Done(), denied};  // b02 gets no answer
            }
            return answers;
        });
    const DP::DeleteResult result = RunToEnd(o, s);
    EXPECT_EQ(waits.slept(), 0);
    std::map<std::string, std::vector<std::string>> byId;
    for (const auto& row : s.JournalItems())
        byId[row[0]] = {row[1], row[2], row[3]};
    // A refused wait is journalled as "retry budget exceeded", unlike the "retry exhausted" after
    // three calls in the previous test.
    EXPECT_EQ(byId["a01"], (std::vector<std::string>{"failed", "rate_limited", "retry budget exceeded"}));
    EXPECT_EQ(byId["a02"], (std::vector<std::string>{"deleted", "", ""}));
    EXPECT_EQ(byId["b01"], (std::vector<std::string>{"failed", "permission_denied", "no write access"}));
    EXPECT_EQ(byId["b02"], (std::vector<std::string>{"failed", "network_error", ""}));
    EXPECT_EQ(result.deletedCount, 3u);
    // result.items holds the three failed items, with a01 first.
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(result.items[0].errorCategory, "rate_limited");
    EXPECT_EQ(s.Operation()[0], "partially_completed");
    EXPECT_EQ(s.Operation()[5], "network_error");
}

// The onedrive group (a00..a02) is sent first. a01 asks for a 1000 ms retry, and the dropbox group
// (d00, d01) is still waiting its turn.
TEST(CloudDeleteBatchLoop, CancelDuringARetryWaitLeavesTheHeldItemsCancelled) {
    dptest::CloudDeleteSession s(
        Join(Files("onedrive", "acct-a", "a", 3), Files("dropbox", "acct-a", "d", 2)));
    RecordedWaits waits;
    Orchestrator o(s.db.path());
    // The cancel is requested from inside the wait, on the worker's thread, right after the first
    // slice is recorded.
    waits.onSlice = [&o] { o.RequestCancel(); };
    std::vector<DP::DeleteProgress> reports;
    o.SetProgressCallback([&](const DP::DeleteProgress& p) { reports.push_back(p); });
    o.SetCloudDeleteBatchFunc(
        [&](const std::string&, const std::string&, const std::vector<CloudDeleteItem>& items) {
            std::vector<CloudDeleteItemResult> answers(items.size(), Done());
            answers[1] = Limited(1000);
            return answers;
        });
    const DP::DeleteResult result = RunToEnd(o, s);
    // The 1000 ms wait is taken in slices of 200, and only the first slice runs.
    EXPECT_EQ(waits.slept(), 200) << "the cancel is seen before the second slice";
    EXPECT_EQ(s.JournalItems(),
              (Rows{{"a00", "deleted", "", ""},
                    {"a01", "cancelled", "cancelled", "delete cancelled before item was processed"},
                    {"a02", "deleted", "", ""},
                    {"d00", "cancelled", "cancelled", "delete cancelled before item was processed"},
                    {"d01", "cancelled", "cancelled", "delete cancelled before item was processed"}}));
    // The item held for a retry and the unsent group are journalled as cancelled, not failed, so
    // failedCount stays 0. The final progress report counts them as 3 skipped.
    EXPECT_EQ(result.deletedCount, 2u);
    EXPECT_EQ(result.failedCount, 0u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().processedCount, 2u);
    EXPECT_EQ(reports.back().skippedCount, 3u);
    EXPECT_EQ(s.Operation()[0], "cancelled");
    EXPECT_EQ(s.RemovedInResults(), (std::vector<std::string>{"a00", "a02"}));
}

// Each round builds a fresh session, so the two policies write separate journals that can be
// compared.
TEST(CloudDeleteBatchLoop, EmptyProviderFailsItsGroupAndPoliciesOnlyDifferInTheJournal) {
    for (const DeletePolicy policy : {DeletePolicy::MoveToTrash, DeletePolicy::Permanent}) {
        dptest::CloudDeleteSession s(Join(Files("dropbox", "old", "e", 2), Files("dropbox", "acct", "d", 2)));
        auto targets = s.Targets();
        for (auto& t : targets)
            if (t.accountId == "old")
                t.provider.clear();  // rows written before the provider was recorded
        Orchestrator o(s.db.path());
        o.SetCloudDeleteBatchFunc(
            [](const std::string&, const std::string&, const std::vector<CloudDeleteItem>& items) {
                return std::vector<CloudDeleteItemResult>(items.size(), Done());
            });
        ASSERT_TRUE(o.StartDelete(targets, policy, s.sessionId, DP::kGroupTypeDuplicate));
        ASSERT_TRUE(o.WaitForCompletion(-1));
        // The empty-provider group fails as invalid_provider even though the hook would answer
        // Done, while the other group is deleted. The item rows match for both policies.
        EXPECT_EQ(s.JournalItems(), (Rows{{"d00", "deleted", "", ""},
                                          {"d01", "deleted", "", ""},
                                          {"e00", "failed", "invalid_provider", "cloud provider is empty"},
                                          {"e01", "failed", "invalid_provider", "cloud provider is empty"}}));
        // Two deleted files of size 10 each.
        EXPECT_EQ(o.GetResult().freedBytes, 20u);
        // The policy shows up only in the operation's delete_policy column.
        EXPECT_EQ(s.db.Text("SELECT delete_policy FROM delete_operations"), DP::DeletePolicyText(policy));
    }
}

// A journal that cannot take the items: nothing is sent, the first report still arrives, the result
// carries the journal's error, and the operation closes as cancelled (nothing for a repair to find).
TEST(CloudDeleteBatchLoop, FailedJournalSetUpSendsNothing) {
    // Dropping the items table makes it impossible to set up the journal for the run.
    dptest::CloudDeleteSession s(Files("dropbox", "a", "d", 3));
    s.db.Exec("DROP TABLE delete_operation_items;");
    Orchestrator o(s.db.path());
    int calls = 0;
    o.SetCloudDeleteBatchFunc(
        [&](const std::string&, const std::string&, const std::vector<CloudDeleteItem>& items) {
            ++calls;
            return std::vector<CloudDeleteItemResult>(items.size(), Done());
        });
    std::vector<DP::DeleteProgress> reports;
    o.SetProgressCallback([&](const DP::DeleteProgress& p) { reports.push_back(p); });
    const DP::DeleteResult result = RunToEnd(o, s);
    // The hook is never called: the failure happens before any batch is sent.
    EXPECT_EQ(calls, 0);
    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports.front().processedCount, 0u);
    EXPECT_FALSE(result.succeeded);
    EXPECT_NE(result.errorCode, 0);
    EXPECT_EQ(result.deletedCount + result.failedCount, 0u);
    // The operation row is closed as cancelled.
    EXPECT_EQ(s.db.Text("SELECT status FROM delete_operations"), "cancelled");
    EXPECT_TRUE(s.RemovedInResults().empty());
}

// ---- the orchestrator's lifecycle ----

using Gate = dptest::WorkerGate;

// The test relies on Pass holding the worker inside the hook until the gate is opened. The gate is
// captured by reference, so it must outlive every run that uses this hook.
DP::CloudDeleteBatchFunc GatedHook(Gate& gate) {
    return [&gate](const std::string&, const std::string&, const std::vector<CloudDeleteItem>& items) {
        gate.Pass();
        return std::vector<CloudDeleteItemResult>(items.size(), Done());
    };
}

// A folder path and a missing file are both refused as "database not open".
TEST(CloudDeleteOrchestratorTest, RefusedStarts) {
    dptest::CloudDeleteSession s(Files("dropbox", "a", "d", 1));
    dptest::EngineLogCapture capture;
    const fs::path folder = fs::path(s.db.path()).parent_path();
    const fs::path missing = folder / "missing.db";
    for (const fs::path& path : {folder, missing}) {
        Orchestrator o(path.string());
        EXPECT_FALSE(
            o.StartDelete(s.Targets(), DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate))
            << path;
    }
    // The refused start must not create the missing database file.
    EXPECT_FALSE(fs::exists(missing));

    Orchestrator o(s.db.path());
    EXPECT_FALSE(o.StartDelete({}, DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
    EXPECT_FALSE(
        o.StartDelete(s.Targets(), DeletePolicy::MoveToDesignated, s.sessionId, DP::kGroupTypeDuplicate));
    // Refused starts leave the generation at 0 and write no operation row.
    EXPECT_EQ(o.GetGeneration(), 0);
    const std::string text = capture.Finish();
    EXPECT_NE(text.find("[CloudDeleteOrchestrator] database not open"), std::string::npos);
    EXPECT_NE(text.find("[CloudDeleteOrchestrator] empty targets"), std::string::npos);
    EXPECT_NE(text.find("policy move_to_designated cannot apply to cloud items"), std::string::npos);
    EXPECT_EQ(s.db.Int("SELECT COUNT(*) FROM delete_operations"), 0);
    EXPECT_EQ(s.RemovedInResults().size(), 0u);
}

// The first run holds its only target inside the gated hook, so the orchestrator is busy while the
// checks below run.
TEST(CloudDeleteOrchestratorTest, OneRunAtATimeWithItsOwnGenerationAndResult) {
    dptest::CloudDeleteSession s(Files("dropbox", "a", "d", 2));
    Orchestrator o(s.db.path());
    Gate gate;
    o.SetCloudDeleteBatchFunc(GatedHook(gate));
    std::vector<int> completed;
    o.SetCompletionCallback([&](const DP::DeleteResult& r) { completed.push_back(r.generation); });
    const auto targets = s.Targets();
    // A cancel requested while idle must not carry over, or the first run would delete nothing.
    o.RequestCancel();  // cleared by the start
    ASSERT_TRUE(o.StartDelete({targets[0]}, DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
    gate.WaitEntered();
    // A second start during a run is refused. The generations 1 and 2 checked below show that the
    // refused start does not bump the counter.
    EXPECT_FALSE(o.StartDelete(targets, DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
    // A zero timeout returns false at once while the worker is still inside the hook.
    EXPECT_FALSE(o.WaitForCompletion(0));
    EXPECT_TRUE(o.IsRunning());
    gate.Open();
    EXPECT_TRUE(o.WaitForCompletion(-1));
    EXPECT_EQ(o.GetResult().deletedCount, 1u);
    ASSERT_TRUE(o.StartDelete({targets[1]}, DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
    EXPECT_TRUE(o.WaitForCompletion(-1));
    o.StopAndWait();
    EXPECT_EQ(completed, (std::vector<int>{1, 2}));
    EXPECT_EQ(o.GetGeneration(), 2);
    EXPECT_EQ(o.GetResult().generation, 2);
    EXPECT_EQ(s.db.Int("SELECT COUNT(*) FROM delete_operations WHERE status = 'completed'"), 2);
}

// The dropbox group d00 enters the gated hook first. The onedrive item o00 is still unsent when
// the orchestrator is destroyed.
TEST(CloudDeleteOrchestratorTest, DestroyingDuringARunCancelsAndJoins) {
    dptest::CloudDeleteSession s(Join(Files("dropbox", "a", "d", 1), Files("onedrive", "a", "o", 1)));
    Gate gate;
    std::thread opener;
    {
        Orchestrator o(s.db.path());
        o.SetCloudDeleteBatchFunc(GatedHook(gate));
        ASSERT_TRUE(
            o.StartDelete(s.Targets(), DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
        gate.WaitEntered();
        // The gate is opened from another thread because the destructor blocks while joining the
        // worker. The worker is stuck in Pass, so without this thread the test would hang.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.Open();
        });
    }  // the destructor cancels and waits for the worker
    // The opener is declared outside the block so it can be joined after the destructor returns.
    opener.join();
    EXPECT_EQ(s.Operation()[0], "cancelled");
    // d00 finishes as deleted because its hook call completes, while o00 is cancelled by the
    // destructor.
    EXPECT_EQ(s.JournalItems(),
              (Rows{{"d00", "deleted", "", ""},
                    {"o00", "cancelled", "cancelled", "delete cancelled before item was processed"}}));
}

// The starter hook throws the way thread creation does when resources run out.
TEST(CloudDeleteOrchestratorTest, WorkerThatCannotStartLeavesTheOrchestratorIdle) {
    dptest::CloudDeleteSession s(Files("dropbox", "a", "d", 1));
    Orchestrator o(s.db.path());
    o.SetCloudDeleteBatchFunc(
        [](const std::string&, const std::string&, const std::vector<CloudDeleteItem>& items) {
            return std::vector<CloudDeleteItemResult>(items.size(), Done());
        });
    DP::delete_detail::SetWorkerStarterForTesting([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    // The exception reaches the caller of StartDelete.
    EXPECT_THROW(o.StartDelete(s.Targets(), DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate),
                 std::system_error);
    // Resetting the starter to nullptr lets the start below, and later tests, use real threads
    // again.
    DP::delete_detail::SetWorkerStarterForTesting(nullptr);
    // After the failed start the orchestrator is idle and a zero-timeout wait succeeds, so a new
    // start is accepted.
    EXPECT_FALSE(o.IsRunning());
    EXPECT_TRUE(o.WaitForCompletion(0));
    EXPECT_TRUE(o.StartDelete(s.Targets(), DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
    EXPECT_TRUE(o.WaitForCompletion(-1));
    EXPECT_EQ(o.GetResult().deletedCount, 1u);
}

}  // namespace
