// Cloud delete runs against the fake Dropbox, Graph and Google services with stored accounts signed in
// through the fake OAuth routes: batching, journal, result marking, token refresh, whole-group failures and
// a cancel while a call is in flight.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cloud/json_fields.h"
#include "cloud_delete_session.h"
#include "delete/cloud_delete_support.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "engine_log_capture.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using DP::DeletePolicy;
using Orchestrator = DP::DpuiCloudDeleteOrchestrator;
using Rows = std::vector<std::vector<std::string>>;
using dptest::CloudFileSpec;

// Journal message for a target that was never sent because the run was cancelled; the cancel test
// expects it for an unsent Dropbox target and for a OneDrive target of the group that never
// started.
constexpr const char* kCancelledMessage = "delete cancelled before item was processed";

// Shared by every test below: a fake server, an account store signed in through it, the sleep
// total and the account ids that ConnectBoth stores.
class CloudDeleteRunTest : public ::testing::Test {
protected:
    CloudDeleteRunTest() {
        // The second hook adds each requested wait to slept_ instead of sleeping, so a Retry-After
        // costs no time and its total can be checked: two waits of "2" seconds add up to 4000.
        DP::delete_detail::SetCloudDeleteWaitsForTesting(
            {[] { return 0; }, [this](int ms) { slept_ += ms; }});
    }
    // Clears the hooks, because the installed sleep hook captures this fixture and would otherwise
    // outlive it.
    ~CloudDeleteRunTest() override { DP::delete_detail::SetCloudDeleteWaitsForTesting({}); }

    // n files at the fake provider, as specs of the account.
    std::vector<CloudFileSpec> Files(const std::string& provider, const std::string& account, int n) {
        std::vector<CloudFileSpec> specs;
        // Each file gets its own name (provider, then index, then ".bin") under "root", and its
        // spec holds the id the scenario returns and the number 100 + i. Files("dropbox", a, 3)
        // gives dropbox0.bin to dropbox2.bin with 100, 101 and 102.
        for (int i = 0; i < n; ++i)
            specs.push_back({provider, account,
                             server_.Scenario().AddFile("root", provider + std::to_string(i) + ".bin", "x"),
                             100 + i});
        return specs;
    }
    // Sizes of the item lists of the route's requests, in order.
    std::vector<std::size_t> Batches(const std::string& route, const char* member) {
        std::vector<std::size_t> sizes;
        // Each logged request body is parsed for the named array, and its objects are counted; 46
        // OneDrive targets sent twenty per Graph batch read back as {20, 20, 6}.
        for (const auto& r : server_.Http().RequestsTo(route))
            sizes.push_back(DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(r.body, member)).size());
        return sizes;
    }
    static std::map<std::string, std::vector<std::string>> ById(const Rows& journal) {
        std::map<std::string, std::vector<std::string>> byId;
        // Rows are keyed by their first column, the file id, and the next three columns are kept
        // as status, error kind and message, as the assertions read them. A repeated id keeps only
        // its last row, and operator[] on an absent id yields an empty entry.
        for (const auto& row : journal)
            byId[row[0]] = {row[1], row[2], row[3]};
        return byId;
    }
    DP::DeleteResult Run(Orchestrator& o, const dptest::CloudDeleteSession& s) {
        // EXPECT rather than ASSERT, so a refused start still lets the result be read and the test
        // goes on to its own checks.
        EXPECT_TRUE(
            o.StartDelete(s.Targets(), DeletePolicy::MoveToTrash, s.sessionId, DP::kGroupTypeDuplicate));
        EXPECT_TRUE(o.WaitForCompletion(-1));
        return o.GetResult();
    }

    // Signs in the OneDrive and Dropbox accounts of the fake; their ids in onedrive_ and dropbox_.
    void ConnectBoth() {
        onedrive_ = scope_.ConnectFakeAccount("onedrive").account_id;
        dropbox_ = scope_.ConnectFakeAccount("dropbox").account_id;
    }

    dptest::FakeCloudServer server_;
    // Must stay declared after server_, since members are built in declaration order and this one
    // is initialised from it.
    dptest::ScopedFakeCloud scope_{server_};
    // Milliseconds the run asked to wait, summed by the hook installed in the constructor.
    int slept_ = 0;
    std::string onedrive_;
    std::string dropbox_;
};

std::vector<CloudFileSpec> JoinSpecs(std::vector<CloudFileSpec> a, const std::vector<CloudFileSpec>& b) {
    // a is taken by value, so the callers' vectors stay unchanged and a's items come first in the
    // join.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CloudDeleteRunTest, ProviderBatchesJournalEveryOutcomeAndMarkTheResults) {
    ConnectBoth();
    // 45 real files plus one id the server does not hold make 46 OneDrive targets; with od[3]
    // answered 403, two of them fail.
    auto od = Files("onedrive", onedrive_, 45);
    od.push_back({"onedrive", onedrive_, "gone-from-onedrive", 5});  // answered 404
    server_.SetGraphBatchItemStatus(od[3].fileId, 403);
    const auto db = Files("dropbox", dropbox_, 250);
    dptest::CloudDeleteSession s(JoinSpecs(od, db));
    // Drops the sign-in and set-up traffic, so the counts below see only the run's own requests.
    server_.Http().ClearLog();
    dptest::EngineLogCapture capture;
    std::vector<DP::DeleteProgress> reports;
    Orchestrator o(s.db.path());
    o.SetProgressCallback([&](const DP::DeleteProgress& p) { reports.push_back(p); });
    const DP::DeleteResult result = Run(o, s);
    const std::string log = capture.Finish();

    // The 46 OneDrive items go twenty at a time (20, 20, 6), and the 250 Dropbox items go a
    // hundred at a time (100, 100, 50).
    EXPECT_EQ(Batches("graph.batch", "requests"), (std::vector<std::size_t>{20, 20, 6}));
    EXPECT_EQ(Batches("dropbox.delete_batch", "entries"), (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(server_.Http().CountRequests("onedrive.token") + server_.Http().CountRequests("dropbox.token"),
              2u)
        << "one token per group, no refresh";
    // 44 OneDrive removals (46 less the 403 and the 404) plus all 250 Dropbox ones; the two
    // failures still leave succeeded true.
    EXPECT_EQ(result.deletedCount, 44u + 250u);
    EXPECT_EQ(result.failedCount, 2u);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.refreshHint.affectedGroupIds.size(), 294u) << "one marking with every removed target";

    auto journal = ById(s.JournalItems());
    // 46 + 250 = 296 rows: every target is journalled once, whatever its outcome.
    ASSERT_EQ(journal.size(), 296u);
    EXPECT_EQ(journal[od[3].fileId], (std::vector<std::string>{"failed", "permission_denied", ""}));
    EXPECT_EQ(journal["gone-from-onedrive"][1], "not_found");
    EXPECT_EQ(journal[db[249].fileId], (std::vector<std::string>{"deleted", "", ""}));
    EXPECT_EQ(s.Operation(),
              (std::vector<std::string>{"partially_completed", "cloud", "294", "2", "0", "not_found"}));
    EXPECT_EQ(s.RemovedInResults().size(), 294u);
    EXPECT_EQ(s.db.Int("SELECT deleted_count FROM delete_operations"), 294);
    EXPECT_FALSE(server_.Scenario().Find(db[0].fileId));

    // Reports: the set-up and one per batch; every outcome in exactly one of them.
    ASSERT_EQ(reports.size(), 1u + 3u + 3u);
    // Seven reports: one before any batch and one after each of the three Graph and three Dropbox
    // batches. Their item lists summing to 296 shows that no outcome is reported twice or left
    // out.
    std::size_t outcomes = 0;
    for (const auto& p : reports)
        outcomes += p.items.size();
    EXPECT_EQ(outcomes, 296u);
    EXPECT_EQ(reports.back().processedCount, 296u);
    EXPECT_NE(log.find("[CloudDeleteOrchestrator] processing provider=onedrive count=46"), std::string::npos);
    EXPECT_NE(log.find("[CloudDeleteOrchestrator] processing provider=dropbox count=250"), std::string::npos);
    EXPECT_EQ(log.find("access-"), std::string::npos) << "no access token in the log";
    EXPECT_EQ(log.find("refresh-"), std::string::npos) << "no refresh token in the log";
}

TEST_F(CloudDeleteRunTest, ExpiredTokensAreRefreshedOncePerGroup) {
    ConnectBoth();
    const auto od = Files("onedrive", onedrive_, 3);
    const auto db = Files("dropbox", dropbox_, 250);
    dptest::CloudDeleteSession s(JoinSpecs(od, db));
    server_.Http().ClearLog();
    // OneDrive: the first batch meets an expired token. Dropbox: the token expires after the first batch
    // and is refreshed; it expires again after the second, and the group only records the failures of its
    // last batch.
    server_.Http().PushFault("graph.batch",
                             dptest::FakeFault{401, R"({"error":{"code":"InvalidAuthenticationToken"}})"});
    int dropboxBatches = 0;
    Orchestrator o(s.db.path());
    // Only reports with processedCount above 3 follow Dropbox batches, since the OneDrive group's
    // three items come first. After the first Dropbox batch (103) the token expires, so the second
    // batch is rejected, the token is refreshed and the batch resent. After the resent batch (203)
    // it expires again, and the last 50 fail with no further refresh: requests of 100, 100, 100
    // and 50.
    o.SetProgressCallback([&](const DP::DeleteProgress& p) {
        if (p.processedCount > 3 && ++dropboxBatches <= 2)
            server_.ExpireTokensAfter(0);
    });
    dptest::EngineLogCapture capture;
    const DP::DeleteResult result = Run(o, s);
    const std::string log = capture.Finish();

    // One token at the start and one refresh after the injected 401; the rejected Graph batch and
    // its resend make two batch requests.
    EXPECT_EQ(server_.Http().CountRequests("onedrive.token"), 2u);
    EXPECT_EQ(server_.Http().CountRequests("graph.batch"), 2u);
    EXPECT_EQ(server_.Http().CountRequests("dropbox.token"), 2u) << "a second expiry is not refreshed";
    EXPECT_EQ(Batches("dropbox.delete_batch", "entries"), (std::vector<std::size_t>{100, 100, 100, 50}));
    // db[200] to db[249], the last batch, are the failures, with kind "unknown".
    EXPECT_EQ(result.deletedCount, 3u + 200u);
    auto journal = ById(s.JournalItems());
    EXPECT_EQ(journal[db[100].fileId], (std::vector<std::string>{"deleted", "", ""}));
    EXPECT_EQ(journal[db[200].fileId][0], "failed");
    EXPECT_EQ(journal[db[200].fileId][1], "unknown");
    EXPECT_EQ(s.RemovedInResults().size(), 203u);
    // Written as a comparison with false, this checks that the refresh line is present in the log.
    EXPECT_EQ(log.find("[CloudDeleteOrchestrator] token expired for provider=onedrive, refreshing") ==
                  std::string::npos,
              false);
    EXPECT_EQ(log.find("access-"), std::string::npos);
}

TEST_F(CloudDeleteRunTest, GroupsWithoutTokenOrBatchDeleteFailWhole) {
    onedrive_ = scope_.ConnectFakeAccount("onedrive").account_id;
    const std::string google = scope_.ConnectFakeAccount("googledrive").account_id;
    {
        // The stored account loses its refresh token.
        sqlite3* db = nullptr;
        // The account store is changed in its own database file before the session exists, so the
        // run reads the account without a refresh token.
        ASSERT_EQ(sqlite3_open(scope_.CloudDbPath().c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "UPDATE cloud_accounts SET secret_blob = NULL WHERE provider = 'onedrive';", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const auto od = Files("onedrive", onedrive_, 2);
    const auto gd = Files("googledrive", google, 2);
    // Three groups: two OneDrive targets that cannot get a token, two Google Drive targets whose
    // provider has no batch delete, and one "box" target whose provider has no sign-in at all.
    dptest::CloudDeleteSession s(JoinSpecs(JoinSpecs(od, gd), {{"box", "acct", "unknown-provider", 1}}));
    server_.Http().ClearLog();
    Orchestrator o(s.db.path());
    const DP::DeleteResult result = Run(o, s);

    // Without a token, the OneDrive group never sends its batch.
    EXPECT_EQ(server_.Http().CountRequests("graph.batch"), 0u);
    auto journal = ById(s.JournalItems());
    EXPECT_EQ(journal[od[1].fileId][1], "auth_error");
    EXPECT_EQ(journal[od[1].fileId][2], "token acquisition failed: Account has no refresh token");
    EXPECT_EQ(journal[gd[0].fileId],
              (std::vector<std::string>{"failed", "network_error",
                                        "DeleteItemsBatch not supported for this provider"}));
    EXPECT_EQ(journal["unknown-provider"],
              (std::vector<std::string>{"failed", "auth_error",
                                        "token acquisition failed: Unsupported provider: box"}));
    EXPECT_EQ(result.deletedCount, 0u);
    // 2 + 2 + 1: every target fails, each group as a whole, and the Google Drive file stays at the
    // fake.
    EXPECT_EQ(result.failedCount, 5u);
    EXPECT_TRUE(server_.Scenario().Find(gd[0].fileId));
    EXPECT_EQ(s.Operation()[0], "partially_completed");
    EXPECT_TRUE(s.RemovedInResults().empty());
}

TEST_F(CloudDeleteRunTest, ThrottledGraphItemsWaitForTheirRetryAfter) {
    onedrive_ = scope_.ConnectFakeAccount("onedrive").account_id;
    const auto od = Files("onedrive", onedrive_, 22);
    // od[1] is answered 429 with a Retry-After of "2" on every attempt.
    server_.SetGraphBatchItemStatus(od[1].fileId, 429, "2");
    dptest::CloudDeleteSession s(od);
    server_.Http().ClearLog();
    Orchestrator o(s.db.path());
    const DP::DeleteResult result = Run(o, s);
    // The first batch of 20 removes 19 files. od[1] is resent alone twice, after a 2000 ms wait
    // each time (slept_ 4000), and then fails as retry exhausted. od[20] and od[21] are never sent
    // and fail as throttled, giving three rate-limited rows and 19 deleted.
    EXPECT_EQ(Batches("graph.batch", "requests"), (std::vector<std::size_t>{20, 1, 1}));
    EXPECT_EQ(slept_, 4000);
    auto journal = ById(s.JournalItems());
    EXPECT_EQ(journal[od[1].fileId], (std::vector<std::string>{"failed", "rate_limited", "retry exhausted"}));
    EXPECT_EQ(journal[od[21].fileId],
              (std::vector<std::string>{"failed", "rate_limited", "provider/account throttled"}));
    EXPECT_EQ(result.deletedCount, 19u);
    EXPECT_EQ(s.db.Int("SELECT rate_limited_count FROM delete_operations"), 3);
}

// A result holding one provider file in two groups, as scans of overlapping folders saved it: a target that
// is the copy another group keeps is refused before anything is sent, so keeping different copies of a pair
// in its two groups removes neither; a target with a kept copy of its own still goes.
TEST_F(CloudDeleteRunTest, ATargetThatAnotherGroupKeepsIsRefusedBeforeAnythingIsSent) {
    ConnectBoth();
    struct Case {
        std::string provider, account, route, member;
    };
    // Each provider gets its own case on the same fake. File names carry the provider so the two
    // cases' files stay apart, and the log is cleared per case so Batches sees only that case's
    // route.
    for (const Case& c : {Case{"dropbox", dropbox_, "dropbox.delete_batch", "entries"},
                          Case{"onedrive", onedrive_, "graph.batch", "requests"}}) {
        SCOPED_TRACE(c.provider);
        auto& items = server_.Scenario();
        const std::string p = items.AddFile("root", c.provider + "-p.bin", "same");
        const std::string q = items.AddFile("root", c.provider + "-q.bin", "same");
        const std::string kept = items.AddFile("root", c.provider + "-kept.bin", "other");
        const std::string other = items.AddFile("root", c.provider + "-other.bin", "other");
        const auto in = [&c](const std::string& id, const char* folder) {
            return CloudFileSpec{c.provider, c.account, id, 4, folder};
        };
        // The flag beside each spec marks the target. p is kept in the first group and a target in
        // the second, q the reverse, and other is the third group's target beside its kept copy.
        dptest::CloudDeleteSession s(std::vector<std::vector<dptest::CloudItemSpec>>{
            {{in(p, "outer"), false}, {in(q, "outer"), true}},
            {{in(p, "inner"), true}, {in(q, "inner"), false}},
            {{in(kept, "outer"), false}, {in(other, "outer"), true}},
        });
        server_.Http().ClearLog();
        std::vector<DP::DeleteProgress> reports;
        Orchestrator o(s.db.path());
        o.SetProgressCallback([&](const DP::DeleteProgress& progress) { reports.push_back(progress); });
        const DP::DeleteResult result = Run(o, s);

        EXPECT_TRUE(items.Find(p));
        EXPECT_TRUE(items.Find(q));
        EXPECT_FALSE(items.Find(other));
        // The single request holds only other; p and q were refused before it, and both stay at
        // the fake.
        EXPECT_EQ(Batches(c.route, c.member.c_str()), (std::vector<std::size_t>{1}))
            << "only the other target";
        auto journal = ById(s.JournalItems());
        for (const std::string& id : {p, q})
            EXPECT_EQ(journal[id], (std::vector<std::string>{"failed", "unknown", "kept copy missing"}));
        EXPECT_EQ(journal[other], (std::vector<std::string>{"deleted", "", ""}));
        EXPECT_EQ(result.deletedCount, 1u);
        EXPECT_EQ(result.failedCount, 2u);
        ASSERT_FALSE(reports.empty());
        // The first report already counts the two refusals, so they come before any batch is sent.
        EXPECT_EQ(reports.front().processedCount, 2u) << "refused before the first batch";
    }
}

// A cancel while a Dropbox job is running: the job is polled to its end and its removals are recorded;
// the group's next batch and the next group are left pending and close as cancelled.
TEST_F(CloudDeleteRunTest, CancelWhileACallIsInFlightKeepsItsAnswers) {
    ConnectBoth();
    const auto db = Files("dropbox", dropbox_, 120);
    const auto od = Files("onedrive", onedrive_, 2);
    dptest::CloudDeleteSession s(JoinSpecs(db, od));
    server_.Http().ClearLog();
    // With this setting the job reaches its outcome on its second status check, as the check count
    // below shows, so the cancel lands while the job is still pending.
    server_.SetDropboxDeleteJobPolls(1);
    dptest::EngineLogCapture capture;
    Orchestrator o(s.db.path());
    ASSERT_TRUE(o.StartDelete(s.Targets(), DeletePolicy::Permanent, s.sessionId, DP::kGroupTypeDuplicate));
    // Polls the fake's log until the first Dropbox batch is sent, so the cancel comes after that
    // call has started.
    while (server_.Http().CountRequests("dropbox.delete_batch") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    o.RequestCancel();
    ASSERT_TRUE(o.WaitForCompletion(-1));
    const std::string log = capture.Finish();

    EXPECT_EQ(server_.Http().CountRequests("dropbox.delete_batch"), 1u);
    EXPECT_EQ(server_.Http().CountRequests("dropbox.delete_batch_check"), 2u) << "polled to its outcome";
    EXPECT_EQ(server_.Http().CountRequests("graph.batch"), 0u);
    auto journal = ById(s.JournalItems());
    // The first batch, db[0] to db[99], is removed and its removals are kept; the second batch,
    // db[100] to db[119], was never sent.
    EXPECT_EQ(journal[db[99].fileId], (std::vector<std::string>{"deleted", "", ""}));
    EXPECT_EQ(journal[db[100].fileId],
              (std::vector<std::string>{"cancelled", "cancelled", kCancelledMessage}));
    EXPECT_EQ(journal[od[0].fileId], (std::vector<std::string>{"cancelled", "cancelled", kCancelledMessage}));
    EXPECT_EQ(o.GetResult().deletedCount, 100u);
    EXPECT_EQ(s.RemovedInResults().size(), 100u);
    EXPECT_EQ(s.Operation()[0], "cancelled");
    // remaining=22 counts the 20 unsent Dropbox targets plus the 2 OneDrive targets of the next
    // group.
    EXPECT_NE(log.find("[CloudDeleteOrchestrator] cancelled before provider=onedrive remaining=22"),
              std::string::npos);
}

}  // namespace
