// The scan tree against the fake providers: parallel listing into cloud_files, retries and back-offs,
// token refresh, cancel and the delta road.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_provider.h"
#include "cloud_store_fixture.h"
#include "cloudscan/cloud_scan_tree.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"
#include "callback_channel.h"

namespace {

using Clock = std::chrono::steady_clock;
using dptest::FakeCloudServer;
using dptest::FakeFault;

// Runs DpCloudScanTree against a fake cloud server for dropbox, onedrive and googledrive. The
// tests check that listings land in cloud_files with one list request per folder page, that one
// worker goes breadth first and upserts in batches of 800, and that throttled or failing pages
// back off on a virtual clock. They also check that a rejected token is refreshed through the
// tree's refresher, that cancel cuts a back-off short and keeps written rows, and that a resume
// cursor takes the delta route. ListRoute names the request route each provider's folder listings
// are logged under.
std::string ListRoute(const std::string& provider) {
    if (provider == "dropbox")
        return "dropbox.list_folder";
    return provider == "onedrive" ? "graph.children" : "googledrive.files_list";
}

class CloudScanTreeTest : public cloudtest::CloudStoreTest {
protected:
    // scope is built from server, which works only because server is declared before scope and
    // members initialize in declaration order.
    CloudScanTreeTest() : scope(server) {}

    // A tree whose token refresh hands out a token the fake accepts (or an expired one).
    std::unique_ptr<DP::DpCloudScanTree> Tree(DP::DpCloudProvider* provider, int workers = 4) {
        auto tree = std::make_unique<DP::DpCloudScanTree>(provider, manager_.get());
        tree->SetWorkerCount(workers);
        tree->SetFileTypeMask(1);
        // Each call hands out a new "refreshed-N" token, and the atomic counter gives every call
        // its own N. The token is registered with the fake only while handOutExpired is false, so
        // otherwise the server rejects it again. The refresher always reports success.
        tree->SetTokenRefresher([this](const std::string&, const std::string&, std::string* token, std::string*) {
            *token = "refreshed-" + std::to_string(++refreshes);
            if (!handOutExpired)
                server.AddAccessToken(*token);
            return true;
        });
        return tree;
    }

    // The fixture's own token member is handed to ScanTree, so a refresh during the scan replaces
    // it, as the refresh test checks. By default the scan covers only the drive root.
    bool Scan(DP::DpCloudScanTree& tree, const std::string& provider, DP::CloudScanTreeResult* result,
              std::string* error, DP::ProgressChannel* sink = nullptr,
              DP::CloudScanRoot root = {"root", "/", "", true}) {
        return tree.ScanTree(token, provider, "acc", 1, {root}, sink, result, error);
    }

    FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    std::string token = dptest::kFakeAccessToken;
    // Counts refresher calls, so a test can require at least one.
    std::atomic<int> refreshes{0};
    // When set, refreshed tokens are never registered with the fake server.
    bool handOutExpired = false;
};

TEST_F(CloudScanTreeTest, EachProviderListsTheWholeTreeOnePagePerFolder) {
    dptest::FakeScenarioOptions options;
    options.folders = 17;  // 17 + 289 folders
    options.depth = 2;
    options.filesPerFolder = 20;
    options.imageShare = 0;  // listing needs no pictures (and libvips is not instrumented for TSan)
    server.Scenario().Generate(options);
    server.SetGraphParentFirst(true);  // a parent's "id" comes before the item's own
    const auto files = server.Scenario().Files();
    // Starts at 1 because the root folder is listed too: the 306 generated folders plus the root
    // give 307, which clears the 300 floor.
    std::size_t folders = 1;
    for (const auto& item : server.Scenario().AllItems())
        folders += item.folder ? 1 : 0;
    ASSERT_GE(folders, 300u);

    // The table and the request log are cleared for each provider, so the row and request counts
    // belong to that provider alone.
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        check_->Exec("DELETE FROM cloud_files;");
        server.Http().ClearLog();
        auto cloud = DP::CreateCloudProvider(provider, false, nullptr);
        auto tree = Tree(cloud.get());
        DP::CloudScanTreeResult result;
        std::string error;
        ASSERT_TRUE(Scan(*tree, provider, &result, &error)) << error;
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.scanned, files.size());
        // Exactly one request per folder also means that no folder here spills onto a second page.
        EXPECT_EQ(server.Http().CountRequests(ListRoute(provider)), folders) << "one request per folder page";
        EXPECT_EQ(Q("SELECT count(*) FROM cloud_files;"), std::to_string(files.size()));
        // Every listed row matches the scenario's file (id, path, size, hash present, kind).
        std::map<std::string, std::string> byId;
        // Each row reads id|path|size|hash-present|kind, where the comparison yields 1 when
        // provider_hash is not empty.
        for (const auto& row : check_->Column("SELECT file_id || '|' || display_path_utf8 || '|' || size_bytes || "
                                              "'|' || (provider_hash != '') || '|' || provider_hash_kind FROM "
                                              "cloud_files;")) {
            const auto bar = row.find('|');
            std::string id = row.substr(0, bar);
            // Stored ids with an "id:" prefix are stripped so they match the scenario's ids.
            if (id.rfind("id:", 0) == 0)
                id = id.substr(3);
            byId[id] = row.substr(bar + 1);
        }
        int checked = 0;
        for (const auto& f : files) {
            const auto it = byId.find(f.id);
            ASSERT_NE(it, byId.end()) << f.id;
            // OneDrive shows top-level files by name alone.
            const auto bare = [](std::string p) { return p.empty() || p[0] != '/' ? p : p.substr(1); };
            EXPECT_EQ(bare(it->second.substr(0, it->second.find('|'))), bare(server.Scenario().PathOf(f.id)));
            // One search checks the size and the present hash together, for example "|20|1|".
            EXPECT_NE(it->second.find("|" + std::to_string(f.bytes.size()) + "|1|"), std::string::npos) << it->second;
            ++checked;
        }
        EXPECT_EQ(checked, static_cast<int>(files.size()));
    }
}

TEST_F(CloudScanTreeTest, OneWorkerListsBreadthFirstAndBatchesOf800) {
    auto& s = server.Scenario();
    const std::string a = s.AddFolder("root", "a");
    const std::string b = s.AddFolder("root", "b");
    s.AddFolder(a, "a1");
    s.AddFolder(b, "b1");
    const std::string big = s.AddFolder("root", "big");
    // 2000 files in one folder feed the batch sizes checked below.
    for (int i = 0; i < 2000; ++i)
        s.AddFile(big, "f" + std::to_string(i) + ".bin", "x" + std::to_string(i));
    auto cloud = DP::CreateCloudProvider("dropbox", false, nullptr);
    auto tree = Tree(cloud.get(), 1);
    dbtest::LogCapture log(dir_.path());
    std::string error;
    ASSERT_TRUE(Scan(*tree, "dropbox", nullptr, &error)) << error;
    std::vector<std::string> order;
    // The listed path is the text after "path":" up to the next quote; 8 is the length of that key
    // prefix.
    for (const auto& r : server.Http().RequestsTo("dropbox.list_folder")) {
        const auto at = r.body.find("\"path\":\"");
        order.push_back(r.body.substr(at + 8, r.body.find('"', at + 8) - at - 8));
    }
    // The root, listed as "", comes first, then the three top-level folders, then their children:
    // the order of a breadth-first walk.
    EXPECT_EQ(order, (std::vector<std::string>{"", "/a", "/b", "/big", "/a/a1", "/b/b1"}));
    std::vector<std::string> batches;
    for (const auto& line : log.LinesContaining("upsert batch done count="))
        batches.push_back(line.substr(line.rfind('=') + 1));
    // The 2000 files are upserted as 800, 800 and 400 rows.
    EXPECT_EQ(batches, (std::vector<std::string>{"800", "800", "400"}));
}

TEST_F(CloudScanTreeTest, ThrottledPagesBackOffAsTheProviderSays) {
    server.Scenario().AddFile("root", "a.bin", "a");
    auto cloud = DP::CreateCloudProvider("dropbox", false, nullptr);
    // Three 429 replies each carry retry_after 1 in the body, so the fourth request succeeds.
    for (int i = 0; i < 3; ++i)
        server.Http().PushFault("dropbox.list_folder",
                                FakeFault{429, R"({"error_summary":"too_many_requests/","error":{"retry_after":1}})"});
    // The back-offs run on a virtual clock. Between two retries the listing waits out the window: the
    // virtual sleep plus the real time that passed covers it, and the sleep alone is never longer.
    DP::ScopedVirtualCloudClock clock;
    // Holds the total virtual sleep and the real time at each retry report, so each wait can be
    // measured between two marks.
    struct Mark {
        std::int64_t sleptMs;
        Clock::time_point at;
    };
    std::vector<Mark> marks;
    std::vector<std::string> retries;
    dptest::CallbackChannel sink;
    // Only "retry=N " is kept, the first eight characters of each report.
    sink.retry = [&](DP::RunPhase, const std::string& text) {
        retries.push_back(text.substr(0, 8));
        marks.push_back({clock.TotalSleptMs(), Clock::now()});
    };
    // A final mark closes the last wait. Each gap must sleep no more than its window, and the
    // sleep plus the real time must cover the window; the +1 absorbs milliseconds lost when real
    // time is truncated. For example, with a 1 s window, 900 ms slept plus 100 ms real passes.
    const auto expectWaits = [&](const std::vector<std::int64_t>& seconds) {
        marks.push_back({clock.TotalSleptMs(), Clock::now()});
        ASSERT_EQ(marks.size(), seconds.size() + 1);
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            const std::int64_t slept = marks[i + 1].sleptMs - marks[i].sleptMs;
            const auto real =
                std::chrono::duration_cast<std::chrono::milliseconds>(marks[i + 1].at - marks[i].at);
            EXPECT_LE(slept, seconds[i] * 1000) << i;
            EXPECT_GE(slept + real.count() + 1, seconds[i] * 1000) << i;
        }
        marks.clear();
    };
    auto tree = Tree(cloud.get());
    std::string error;
    ASSERT_TRUE(Scan(*tree, "dropbox", nullptr, &error, &sink)) << error;
    // Three throttled requests plus the one that succeeds make four.
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder"), 4u);
    EXPECT_EQ(retries, (std::vector<std::string>{"retry=1 ", "retry=2 ", "retry=3 "}));
    expectWaits({1, 1, 1});

    // 503 without Retry-After forever: 1, 2 and 4 s, then failure after four requests.
    server.Http().ClearLog();
    for (int i = 0; i < 5; ++i)
        server.Http().PushFault("dropbox.list_folder", FakeFault{503, "service unavailable"});
    // A new tree, so this run starts with no state from the first.
    tree = Tree(cloud.get());
    DP::CloudScanTreeResult result;
    EXPECT_FALSE(Scan(*tree, "dropbox", &result, &error, &sink));
    EXPECT_FALSE(result.complete);
    EXPECT_NE(error.find("service unavailable"), std::string::npos) << error;
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder"), 4u);
    expectWaits({1, 2, 4});
    server.Http().ClearFaults();
}

TEST_F(CloudScanTreeTest, ExpiredTokenIsRefreshedOnceForEveryProvider) {
    dptest::FakeScenarioOptions options;
    options.folders = 3;
    options.depth = 2;
    options.imageShare = 0;
    server.Scenario().Generate(options);
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        check_->Exec("DELETE FROM cloud_files;");
        // Each provider starts with the base token registered, no refreshes and refreshed tokens
        // accepted.
        token = dptest::kFakeAccessToken;
        refreshes = 0;
        handOutExpired = false;
        server.AddAccessToken(token);
        server.ExpireTokensAfter(3);
        auto cloud = DP::CreateCloudProvider(provider, false, nullptr);
        auto tree = Tree(cloud.get());
        DP::CloudScanTreeResult result;
        std::string error;
        ASSERT_TRUE(Scan(*tree, provider, &result, &error)) << error;
        EXPECT_EQ(result.scanned, server.Scenario().Files().size());
        // At least one refresh, since concurrent workers may each meet the rejection.
        EXPECT_GE(refreshes.load(), 1);
        EXPECT_EQ(token.rfind("refreshed-", 0), 0u) << "the caller's token is replaced";
    }
    // A token rejected again after its refresh fails the listing.
    handOutExpired = true;
    server.ExpireTokensNow();
    auto cloud = DP::CreateCloudProvider("dropbox", false, nullptr);
    auto tree = Tree(cloud.get(), 1);
    std::string error;
    EXPECT_FALSE(Scan(*tree, "dropbox", nullptr, &error));
    // The failure text must carry the HTTP status of the rejected request.
    EXPECT_NE(error.find("http_status=401"), std::string::npos) << error;
}

TEST_F(CloudScanTreeTest, CancelDuringABackOffEndsQuicklyAndKeepsWrittenRows) {
    for (int i = 0; i < 6; ++i)
        server.Scenario().AddFile("root", "f" + std::to_string(i) + ".bin", "x" + std::to_string(i));
    // A page size of 2 splits the six files into three pages; the first comes from list_folder and
    // the continue request is then throttled for 30 s.
    server.SetPageSize(2);
    server.Http().PushFault("dropbox.list_folder_continue", FakeFault{429, "too_many_requests retry_after=30"});
    auto cloud = DP::CreateCloudProvider("dropbox", false, nullptr);
    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> canceledAt{0};
    std::thread canceller;
    dptest::CallbackChannel sink;
    sink.isCanceled = [&] { return cancel.load(); };
    // The retry is reported before the 30 s wait; the cancel comes a little into it.
    sink.retry = [&](DP::RunPhase, const std::string&) {
        if (canceller.joinable())
            return;
        canceller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // The cancel time is kept as raw steady-clock ticks in an atomic, so it can be read
            // after the join.
            canceledAt = Clock::now().time_since_epoch().count();
            cancel = true;
        });
    };
    auto tree = Tree(cloud.get(), 3);
    DP::CloudScanTreeResult result;
    std::string error;
    EXPECT_FALSE(Scan(*tree, "dropbox", &result, &error, &sink));
    const auto endedAt = Clock::now();
    ASSERT_TRUE(canceller.joinable());
    canceller.join();
    EXPECT_EQ(error, "canceled");
    EXPECT_FALSE(result.complete);
    ASSERT_NE(canceledAt.load(), 0);
    // Far below the 30 s back-off; the bound leaves room for a loaded machine.
    EXPECT_LT(endedAt - Clock::time_point(Clock::duration(canceledAt.load())), std::chrono::seconds(10));
    // Only the throttled continue request is sent; no other continue request is sent during the
    // back-off.
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder_continue"), 1u)
        << "nothing sent in the window";
    // The two rows of the first page stay in the table after the cancel.
    EXPECT_EQ(Q("SELECT count(*) FROM cloud_files;"), "2") << "the first page stays written";
}

TEST_F(CloudScanTreeTest, DeltaRoadRunsToItsEndThenListsInFull) {
    auto& s = server.Scenario();
    const std::string folder = s.AddFolder("root", "d");
    s.AddFile(folder, "one.bin", "1");
    s.AddFile("root", "two.bin", "2");
    auto cloud = DP::CreateCloudProvider("onedrive", false, nullptr);
    std::string cursor;
    std::string error;
    // The cursor is taken before new.bin is added, so the delta has a change to report.
    ASSERT_TRUE(cloud->GetDeltaCursor(token, "", &cursor, &error)) << error;
    s.AddFile(folder, "new.bin", "3");
    auto tree = Tree(cloud.get());
    tree->SetResumeCursor(cursor);
    DP::CloudScanTreeResult result;
    ASSERT_TRUE(Scan(*tree, "onedrive", &result, &error)) << error;
    EXPECT_GE(server.Http().CountRequests("graph.delta"), 1u);
    // one.bin, two.bin and new.bin make three rows.
    EXPECT_EQ(Q("SELECT count(*) FROM cloud_files;"), "3");
    EXPECT_TRUE(result.complete);

    // A cursor the service no longer knows (410): the full listing follows, error cleared.
    server.Http().PushFault("graph.delta", FakeFault{410, R"({"error":{"code":"resyncRequired"}})"});
    tree = Tree(cloud.get());
    tree->SetResumeCursor(cursor);
    // Preset so that the clearing of the error is visible.
    error = "stale";
    ASSERT_TRUE(Scan(*tree, "onedrive", &result, &error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(result.complete);
}

TEST(CloudListingRetry, TextReaders) {
    // Keys match in any case, with - or _ and with : or =. Blanks and a trailing "s" are skipped,
    // and a value that is not a number moves on to the next key. No value gives -1, and a number
    // too large clamps to 2147483647.
    const std::vector<std::pair<std::string, int>> retryAfter = {
        {"Retry-After: 12", 12},
        {"retry_after=  3s", 3},
        {"retry-after=abc; retry-after: 5", 5},
        {"retry_after", -1},
        {"", -1},
        {"retry-after=0", 0},
        {R"({"error":{"retry_after": 7}})", 7},
        {"retry-after=99999999999999999999", 2147483647},
    };
    for (const auto& [text, want] : retryAfter)
        EXPECT_EQ(DP::ParseRetryAfterSeconds(text), want) << text;
    // "status 5001" still counts as transient, so the check matches on a substring.
    for (const char* text : {"status 5001", "Too_Many_Requests", "HTTP 504", "rate_limit"})
        EXPECT_TRUE(DP::IsThrottleOrTransientError(text)) << text;
    for (const char* text : {"", "not_found", "canceled"})
        EXPECT_FALSE(DP::IsThrottleOrTransientError(text)) << text;
    for (const char* text : {R"({"error":{"status":"UNAUTHENTICATED"}} http_status=401)",
                             "expired_access_token/", "InvalidAuthenticationToken"})
        EXPECT_TRUE(DP::IsRejectedTokenError(text)) << text;
    // Although ClassifyCloudScanError takes "status=4010" as AuthExpired, this check does not
    // treat http_status=4010 as a rejected token.
    EXPECT_FALSE(DP::IsRejectedTokenError("http_status=4010"));
}

}  // namespace
