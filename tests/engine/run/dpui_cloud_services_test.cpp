// The program's connect and browse services against the fake providers.
#include "deruravad/dpui_cloud_services.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine_log_capture.h"
#include "fake_browser.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using namespace std::chrono_literals;
using dptest::FakeBrowser;
using dptest::FakeBrowserMode;
using dptest::FakeCloudServer;
using dptest::FakeFault;

// scope_ is declared after server_ and browser_, so it is built after both and destroyed before
// both; it holds a reference to the server and a pointer to the browser.
class DpuiCloudServicesTest : public ::testing::Test {
protected:
    FakeCloudServer server_;
    FakeBrowser browser_;
    dptest::ScopedFakeCloud scope_{server_, &browser_};
};

// The null account output is reported before the empty provider, and neither rejected call opens a
// browser. CancelConnect returns false while no sign-in is pending.
TEST_F(DpuiCloudServicesTest, ConnectChecksItsArgumentsAndCancels) {
    DP::DpuiCloudConnectService service;
    std::string error;
    EXPECT_FALSE(service.ConnectAccount("", false, nullptr, &error));
    EXPECT_EQ(error, "account output is null");
    DP::DpuiCloudConnectedAccount account;
    EXPECT_FALSE(service.ConnectAccount("", false, &account, &error));
    EXPECT_EQ(error, "provider is required");
    EXPECT_FALSE(service.CancelConnect());
    EXPECT_TRUE(browser_.OpenedUrls().empty());

    // In Never mode the sign-in does not finish by itself, so ConnectAccount blocks until
    // CancelConnect releases it.
    browser_.SetMode(FakeBrowserMode::Never);
    // ConnectAccount runs on its own thread because it blocks. The lambda returns "connected" or
    // the error text, so the main thread compares a single string.
    auto connect = std::async(std::launch::async, [&] {
        DP::DpuiCloudConnectedAccount out;
        std::string text;
        const bool ok = service.ConnectAccount("dropbox", false, &out, &text);
        return ok ? std::string("connected") : text;
    });
    // The loop polls every 10 ms, for up to 5 s, until the authorization URL has been opened, so
    // the cancel is issued only while a sign-in is in progress.
    const auto begin = std::chrono::steady_clock::now();
    while (browser_.OpenedUrls().empty() && std::chrono::steady_clock::now() - begin < 5s)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(browser_.OpenedUrls().empty());
    EXPECT_TRUE(service.CancelConnect());
    // Ten seconds is far below that two-minute wait, so a cancel that fails to wake the blocked
    // sign-in fails this assertion instead of stalling the suite.
    ASSERT_EQ(connect.wait_for(10s), std::future_status::ready);  // a sign-in waits up to two minutes
    EXPECT_EQ(connect.get(), "oauth_cancelled");
    // The first cancel consumed the pending sign-in, so a second cancel finds nothing and returns
    // false.
    EXPECT_FALSE(service.CancelConnect());

    // The cancel did not stick to the service.
    browser_.SetMode(FakeBrowserMode::Follow);
    // The same service object connects after the cancel, which shows that cancellation state is
    // reset per sign-in.
    ASSERT_TRUE(service.ConnectAccount("onedrive", false, &account, &error)) << error;
    browser_.Join();
    EXPECT_EQ(account.provider, "onedrive");
    EXPECT_EQ(account.account_id, "acct-1");
    EXPECT_EQ(account.display_name, "Fake User");
    EXPECT_EQ(account.email, "fake.user@example.com");
    EXPECT_EQ(account.status, "connected");
}

// SetUp connects a fake googledrive account and replaces the service clock with now_. Cache ages
// therefore change only when a test moves now_.
class BrowseTest : public DpuiCloudServicesTest {
protected:
    void SetUp() override {
        scope_.ConnectFakeAccount("googledrive");
        browse_.SetClock([this] { return now_; });
    }
    // Each cache miss sends one files_list request to the fake server, so this count measures
    // misses.
    std::size_t Listings() { return server_.Http().CountRequests("googledrive.files_list"); }
    DP::CloudBrowseResult Browse(const std::string& path, const std::string& id, const std::string& account = "acct-1") {
        DP::CloudBrowseResult result;
        std::string error;
        EXPECT_TRUE(browse_.BrowseFolder("googledrive", account, path, id, &result, &error)) << error;
        return result;
    }
    // A trailing "/" marks a folder that has children. Files and empty folders are listed bare.
    static std::vector<std::string> Names(const DP::CloudBrowseResult& r) {
        std::vector<std::string> names;
        for (const auto& e : r.entries)
            names.push_back(e.name + (e.is_folder && e.has_children ? "/" : ""));
        return names;
    }

    DP::DpuiCloudBrowseService browse_;
    // The clock starts an hour past the steady_clock epoch, which leaves room for the test to move
    // now_ backwards.
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(1h);
};

// BrowseRoot and a BrowseFolder with an empty path and id share one cache entry, so there is 1
// listing. The two "/Twin" folders get separate entries because the key is the id, giving 3
// listings. The root was listed at t=0 and is still served at t=59s, but at t=60s it is stale and
// the listing count reaches 4.
TEST_F(BrowseTest, CachesAFolderForAMinuteKeyedByItsId) {
    auto& scenario = server_.Scenario();
    const std::string twinA = scenario.AddFolder("root", "Twin");
    const std::string twinB = scenario.AddFolder("root", "Twin");  // Drive allows equal names
    scenario.AddFile(twinA, "a.jpg", "a");
    scenario.AddFile(twinB, "b.jpg", "b");

    DP::CloudBrowseResult root;
    std::string error;
    ASSERT_TRUE(browse_.BrowseRoot("googledrive", "acct-1", &root, &error)) << error;
    EXPECT_EQ(Names(root), (std::vector<std::string>{"Twin/", "Twin/"}));
    EXPECT_EQ(Names(Browse("", "")), Names(root));
    EXPECT_EQ(Listings(), 1u);

    now_ += 59s;
    EXPECT_EQ(Names(Browse("/Twin", twinA)), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(Names(Browse("/Twin", twinB)), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(Names(Browse("/Twin", twinA)), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(Listings(), 3u);
    now_ += 1s;  // the root's listing is a minute old now
    Browse("", "");
    EXPECT_EQ(Listings(), 4u);

    browse_.InvalidateCache("googledrive", "acct-1", "/Twin");  // both folders of the path
    Browse("/Twin", twinA);
    Browse("/Twin", twinB);
    // The root entry refreshed at t=60s is still fresh, so only the two twins are relisted
    // (4+2=6). Invalidating "/Twin" left the root entry alone.
    Browse("", "");
    EXPECT_EQ(Listings(), 6u);

    // A failed listing keeps the older entry; it still serves within its minute.
    now_ += 61s;
    server_.Http().PushFault("googledrive.files_list", FakeFault{404, R"({"error":{"code":404}})"});
    DP::CloudBrowseResult failed;
    failed.cursor = "untouched";
    EXPECT_FALSE(browse_.BrowseFolder("googledrive", "acct-1", "/Twin", twinA, &failed, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(failed.cursor, "untouched");
    // Back at t=91s the old entry is 31s old and is served without a request. The 7th listing is
    // the failed one, so the failure neither evicted nor replaced the entry.
    now_ -= 30s;
    EXPECT_EQ(Names(Browse("/Twin", twinA)), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(Listings(), 7u);

    EXPECT_FALSE(browse_.BrowseRoot("googledrive", "acct-1", nullptr, &error));
    EXPECT_EQ(error, "result output is null");
}

// "acct-1" is a prefix of "acct-10". Clearing acct-1 must drop only its own entries: acct-10 stays
// cached at 2 listings, and acct-1 is relisted, giving 3.
TEST_F(BrowseTest, ClearCacheSparesAnAccountWhoseIdExtendsAnother) {
    // Connecting again with the server's accountId changed adds a second account, acct-10, next to
    // acct-1.
    server_.accountId = "acct-10";
    scope_.ConnectFakeAccount("googledrive");
    Browse("", "", "acct-1");
    Browse("", "", "acct-10");
    EXPECT_EQ(Listings(), 2u);
    browse_.ClearCache("googledrive", "acct-1");
    Browse("", "", "acct-10");
    EXPECT_EQ(Listings(), 2u);
    Browse("", "", "acct-1");
    EXPECT_EQ(Listings(), 3u);

    std::vector<DP::CloudAccountEntry> accounts;
    std::string error;
    ASSERT_TRUE(browse_.ListAccounts(&accounts, &error)) << error;
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].provider, "googledrive");
    EXPECT_EQ(accounts[0].email, "fake.user@example.com");
    EXPECT_EQ(accounts[1].status, "connected");
    EXPECT_FALSE(browse_.ListAccounts(nullptr, &error));
    EXPECT_EQ(error, "accounts output is null");
}

// The log line carries the entry and folder counts and a sample of the first five entries in
// listing order, each tagged [D] or [F]. The seven entries here check that the sample stops at
// five and ends the line.
TEST_F(BrowseTest, LogsASampleOfTheFirstFiveEntries) {
    dptest::EngineLogCapture log;
    for (const char* name : {"d1", "d2"})
        server_.Scenario().AddFolder("root", name);
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"})
        server_.Scenario().AddFile("root", name, "x");
    const DP::CloudBrowseResult root = Browse("", "");
    ASSERT_EQ(root.entries.size(), 7u);
    const std::string text = log.Finish();
    EXPECT_NE(text.find("entries=7 folders=2 hasMore=false sample=" + root.entries[0].name), std::string::npos)
        << text;
    std::string sample;
    for (std::size_t i = 0; i < 5; ++i)
        sample += (i ? ", " : "") + root.entries[i].name + (root.entries[i].is_folder ? "[D]" : "[F]");
    EXPECT_NE(text.find("sample=" + sample + "\n"), std::string::npos) << text;
}

// Names, paths and errors come from the provider: none of them can start a log line of its own.
TEST_F(BrowseTest, ALineFeedInANameCannotForgeALogLine) {
    // The text is shaped like a log line header. If a raw line feed from a provider string reached
    // the log, this text would begin a line of its own.
    const std::string forged = "[2099-01-01 00:00:00.000] [error] [T:1] forged";
    dptest::EngineLogCapture log;
    const std::string folder = server_.Scenario().AddFolder("root", "F\n" + forged);
    server_.Scenario().AddFile(folder, "f\n" + forged + ".bin", "f");
    const DP::CloudBrowseResult root = Browse("", "");
    ASSERT_EQ(root.entries.size(), 1u);
    // The listing result keeps the real line feed in the name; only the log output escapes it.
    EXPECT_EQ(Names(Browse(root.entries[0].path, folder)), std::vector<std::string>{"f\n" + forged + ".bin"});
    // A refused listing puts the folder's path and the provider's answer into its line.
    server_.Http().PushFault("googledrive.files_list",
                             FakeFault{403, R"({"error":{"code":403,"message":"no\n)" + forged + R"("}})"});
    DP::CloudBrowseResult refused;
    std::string error;
    // The path and id need not exist: the queued 403 answers the request, and its message carries
    // a line feed of its own.
    EXPECT_FALSE(browse_.BrowseFolder("googledrive", "acct-1", "/G\n" + forged, "g", &refused, &error));
    const std::string text = log.Finish();
    // The log shows the line feed as a backslash followed by n, in both the entry sample and the
    // folder path.
    EXPECT_NE(text.find("sample=F\\n" + forged + "[D]"), std::string::npos) << text;
    EXPECT_NE(text.find("folder_path=/G\\n" + forged), std::string::npos) << text;
    // No raw line feed followed by the forged header appears anywhere in the captured log.
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
}

}  // namespace
