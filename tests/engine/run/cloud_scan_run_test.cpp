// Cloud duplicate runs end to end through the engine's run interface and the command line, against the
// fake providers with an account connected through a real sign-in.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../core/db_test_support.h"
#include "deruravad/command_line.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "run/cloud_scan_run.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeCloudServer;
using dptest::FakeFault;

struct Events {
    std::mutex mutex;
    std::vector<std::string> phases;
    std::vector<double> percents;
    std::map<std::string, std::vector<std::uint64_t>> summaries;
    DP::DeruravadContext* cancelContext = nullptr;
    std::string cancelOnPhase;
};

// Records every progress report under the mutex so reports arriving from several threads append
// one at a time; a null phase is stored as an empty string, so phases and percents stay the same
// length and index-aligned.
void OnProgress(const DP::DeruravadProgressInfo* info, void* user) {
    auto* e = static_cast<Events*>(user);
    std::lock_guard lock(e->mutex);
    const std::string phase = info->phase ? info->phase : "";
    e->phases.push_back(phase);
    e->percents.push_back(info->percent_exact);
    // Only the two summary phases carry a summary: seven values are copied from info->summary, and
    // a later report of the same phase replaces the earlier copy.
    if (phase == "hash_summary" || phase == "result_summary")
        e->summaries[phase] = std::vector<std::uint64_t>(info->summary, info->summary + 7);
    // The cancel is requested on every report of the chosen phase, not only the first; the cancel
    // tests rely on this to stop a run at a known point.
    if (e->cancelContext && phase == e->cancelOnPhase)
        DP::DeruravadRequestCancel(e->cancelContext);
}

// Each test gets a fresh fake Dropbox scenario and a connected account, so every run lists the
// same six files: three with content "same-1", two with "same-2" and one unique.
class CloudScanRunTest : public ::testing::Test {
protected:
    // The scope is built from the server, so server must be declared before scope (see the members
    // below), otherwise scope would receive an unconstructed server.
    CloudScanRunTest() : scope(server) {
        auto& s = server.Scenario();
        photos = s.AddFolder("root", "Photos");
        docs = s.AddFolder("root", "Docs");
        s.AddFile(photos, "a.jpg", "same-1");
        s.AddFile(photos, "b.jpg", "same-1");
        s.AddFile(docs, "c.jpg", "same-1");
        s.AddFile(docs, "x.pdf", "same-2");
        // The id of y.pdf is kept so a test can delete this second "same-2" copy at the provider
        // and leave x.pdf alone in its content.
        copyOfX = s.AddFile(photos, "y.pdf", "same-2");
        s.AddFile(docs, "lonely.txt", "unique");
        account = scope.ConnectFakeAccount("dropbox");
        db = scope.CloudDbPath().string();
        report = (scope.AppDataDir() / "report.html").string();
        logs = (scope.AppDataDir() / "logs").string();
    }

    // The options struct holds only c_str pointers, so every string it points at must outlive the
    // call: cache and model are locals that live until the run returns, and the rest are members
    // or the caller's arguments.
    std::int32_t Run(const std::string& accountText, const std::string& rootsJson, Events* events,
                     DP::DeruravadRunResult* result, const std::string& mode = "duplicate",
                     DP::DeruravadContext* context = nullptr) {
        DP::DeruravadRunOptions options;
        DP::DeruravadInitRunOptions(&options);
        options.mode = mode.c_str();
        options.source_type = "cloud";
        options.cloud_provider = provider.c_str();
        const std::string cache = (scope.AppDataDir() / "cache").string();
        options.cache_dir = cache.c_str();
        options.cloud_account = accountText.c_str();
        options.cloud_roots_json = rootsJson.c_str();
        options.db_path = db.c_str();
        options.report_path = report.c_str();
        options.log_dir = logs.c_str();
        options.console_output = 0;
        options.cloud_thumbnail_threads = 4;
        const std::string model = (scope.AppDataDir() / "model.onnx").string();
        dptest::WriteFile(model, "not used by a cloud run");
        options.model_path = model.c_str();
        *result = DP::DeruravadRunResult{};
        // A null context runs without an external cancel handle; the cancel test passes its own
        // context so OnProgress can cancel through it.
        return DP::DeruravadRunWithContext(context, &options, result, &OnProgress, events);
    }

    // Opens a separate connection for each query and returns the single value as text, which is
    // why counts are compared with strings such as "2".
    std::string Q(const std::string& sql) {
        dbtest::Connection c(db);
        return c.Scalar(sql);
    }
    // Returns the first column of every row in query order, so callers add ORDER BY whenever the
    // order is checked.
    std::vector<std::string> Col(const std::string& sql) {
        dbtest::Connection c(db);
        return c.Column(sql);
    }

    FakeCloudServer server;
    // Must stay after server: members are constructed in declaration order, and the constructor
    // passes server to scope.
    dptest::ScopedFakeCloud scope;
    DP::CloudAccountRecord account;
    std::string photos, docs, copyOfX, db, report, logs;
    // Changed by the thumbnail test so one fixture can run against both providers.
    std::string provider = "dropbox";
    // One root that covers the whole account, so every file in the scenario is listed.
    const std::string allRoots = R"([{"root_id":"root","root_path":"/","display_name":"Dropbox","is_root":true}])";
};

TEST_F(CloudScanRunTest, DuplicateRunSavesHashGroupsAndMarksRemovedFilesMissing) {
    Events events;
    DP::DeruravadRunResult result;
    ASSERT_EQ(Run(account.account_id, allRoots, &events, &result), 0) << result.message;
    // Six objects are listed, and two contents occur more than once ("same-1" three times,
    // "same-2" twice), giving 2 matched groups; lonely.txt forms none.
    EXPECT_EQ(Q("SELECT status || '|' || scanned_object_count || '|' || matched_group_count FROM "
                "cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"),
              "completed|6|2");
    EXPECT_EQ(Q("SELECT count(*) FROM cloud_scan_scopes WHERE root_id='root';"), "1");
    EXPECT_EQ(Q("SELECT count(*) FROM result_groups WHERE session_id=" + std::to_string(result.session_id) + ";"),
              "2");
    // Each item references its own cloud row.
    EXPECT_EQ(Col("SELECT f.display_path_utf8 FROM result_group_items i JOIN cloud_files f ON f.id = "
                  "i.entity_file_id WHERE i.session_id=" +
                  std::to_string(result.session_id) + " ORDER BY i.group_id, i.item_index;"),
              (std::vector<std::string>{"/Docs/c.jpg", "/Photos/a.jpg", "/Photos/b.jpg", "/Docs/x.pdf",
                                        "/Photos/y.pdf"}));
    // The test expects 2 at index 0 and 5 at index 2, the same numbers as the two groups and their
    // five members.
    ASSERT_EQ(events.summaries.count("hash_summary"), 1u);
    EXPECT_EQ(events.summaries["hash_summary"][0], 2u);
    EXPECT_EQ(events.summaries["hash_summary"][2], 5u);
    // Progress must never go down; negative percents and the summary reports are skipped, and 1e-9
    // absorbs floating-point rounding.
    double highest = 0;
    for (std::size_t i = 0; i < events.percents.size(); ++i) {
        if (events.percents[i] < 0 || events.phases[i].find("summary") != std::string::npos)
            continue;
        EXPECT_GE(events.percents[i] + 1e-9, highest) << events.phases[i];
        highest = std::max(highest, events.percents[i]);
    }

    // The copy is deleted at the provider: the next run marks it missing and groups without it.
    server.Scenario().Remove(copyOfX);
    // The second run names the account by its e-mail, and events is reused, so its reports are
    // appended after the first run's.
    ASSERT_EQ(Run(account.email, allRoots, &events, &result), 0) << result.message;
    EXPECT_EQ(Q("SELECT file_state FROM cloud_files WHERE display_path_utf8='/Photos/y.pdf';"), "missing");
    // With y.pdf gone, "same-2" has only x.pdf left, so only the "same-1" group of three remains.
    EXPECT_EQ(Q("SELECT count(*) FROM result_groups WHERE session_id=" + std::to_string(result.session_id) + ";"),
              "1");
    EXPECT_EQ(Q("SELECT account_id FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"), account.account_id)
        << "an e-mail resolves to the stored account id";

    // The run log must exist and must not contain the access token or an authorization header.
    const std::string log = dptest::ReadFile(result.run_log_path);
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(dptest::kFakeAccessToken), std::string::npos);
    EXPECT_EQ(log.find("Bearer"), std::string::npos);
}

// Adding c2.jpg gives Docs two "same-1" files of its own, so after Docs disappears its stored rows
// could still form a pair if they were not excluded.
TEST_F(CloudScanRunTest, SecondRootFailingKeepsOnlyTheFirstRootsGroups) {
    server.Scenario().AddFile(docs, "c2.jpg", "same-1");
    Events events;
    DP::DeruravadRunResult result;
    // Two separate roots, Photos first and Docs second, so the second root's listing can fail
    // after the first root has succeeded.
    const std::string roots = R"([{"root_id":"p","root_path":"/Photos","display_name":"P","is_root":false},)"
                              R"({"root_id":"d","root_path":"/Docs","display_name":"D","is_root":false}])";
    ASSERT_EQ(Run(account.account_id, roots, &events, &result), 0) << result.message;
    EXPECT_EQ(Q("SELECT count(*) FROM result_groups WHERE session_id=" + std::to_string(result.session_id) + ";"),
              "2");
    // The second root can no longer be listed: its stored rows (a pair of copies) must not form groups.
    server.Scenario().Remove(docs);
    // Status 3 with the provider's not_found reason: the session fails, yet the groups from the
    // Photos root are kept.
    EXPECT_EQ(Run(account.account_id, roots, &events, &result), 3);
    EXPECT_NE(std::string(result.message).find("not_found"), std::string::npos) << result.message;
    EXPECT_EQ(Q("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"), "failed");
    // Only a.jpg and b.jpg remain: y.pdf has no partner in Photos, and the Docs rows (c.jpg,
    // c2.jpg, x.pdf) are left out.
    EXPECT_EQ(Col("SELECT f.display_path_utf8 FROM result_group_items i JOIN cloud_files f ON f.id = "
                  "i.entity_file_id WHERE i.session_id=" +
                  std::to_string(result.session_id) + " ORDER BY i.group_id, i.item_index;"),
              (std::vector<std::string>{"/Photos/a.jpg", "/Photos/b.jpg"}));
}

TEST_F(CloudScanRunTest, StatusesAndMessages) {
    Events events;
    DP::DeruravadRunResult result;
    // An empty account is rejected as a usage error (status 2), and the message names the
    // command-line flag.
    EXPECT_EQ(Run("", allRoots, &events, &result), 2);
    EXPECT_NE(std::string(result.message).find("--cloud-account"), std::string::npos) << result.message;
    // An unknown e-mail is status 3 and still leaves a failed session row.
    EXPECT_EQ(Run("nobody@example.com", allRoots, &events, &result), 3);
    EXPECT_EQ(Q("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"), "failed");
    // Similar mode tries to load the model file, which holds plain text, so the engine fails to
    // start.
    EXPECT_EQ(Run(account.account_id, allRoots, &events, &result, "similar"), 3);
    EXPECT_STREQ(result.message, "DPImagePipelineEngine init failed");

    // A request built directly, with no database set, is refused with status 9 before any provider
    // is contacted.
    DP::CloudScanRunRequest request;
    request.provider = "dropbox";
    request.account = "a";
    DP::CloudScanRunResult direct;
    EXPECT_EQ(DP::RunCloudScan(request, DP::SilentProgressChannel(), &direct), 9);
    EXPECT_EQ(direct.message, "scan database is not initialized");
}

// A database that refuses the result session row fails the run before anything is listed, with SQLite's
// reason in the message; the earlier result stays.
TEST_F(CloudScanRunTest, ResultSessionRefusedFailsTheRunBeforeTheListing) {
    Events events;
    DP::DeruravadRunResult result;
    ASSERT_EQ(Run(account.account_id, allRoots, &events, &result), 0) << result.message;
    const std::string earlier = std::to_string(result.session_id);
    {
        // The trigger aborts every insert into scan_sessions, with SQLite passing the text given
        // to RAISE; the connection closes at the end of the block, before the run starts.
        dbtest::Connection c(db);
        ASSERT_EQ(c.Exec("CREATE TRIGGER no_room BEFORE INSERT ON scan_sessions BEGIN "
                         "SELECT RAISE(ABORT, 'no room for another session'); END;"),
                  SQLITE_OK);
    }
    const std::string listings = Q("SELECT count(*) FROM cloud_scan_sessions;");
    // Clearing the request log makes the list_folder count below cover only the next run.
    server.Http().ClearLog();
    // Status 12 means no result session could be created; no cloud session row is added and the
    // folder is never listed.
    EXPECT_EQ(Run(account.account_id, allRoots, &events, &result), 12);
    EXPECT_STREQ(result.message, "Scan did not create a result session: no room for another session");
    EXPECT_EQ(Q("SELECT count(*) FROM cloud_scan_sessions;"), listings) << "nothing was listed";
    EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder"), 0u);
    EXPECT_EQ(Q("SELECT group_concat(session_id || ':' || status) FROM scan_sessions;"),
              earlier + ":completed");
    EXPECT_EQ(Q("SELECT count(*) FROM result_groups WHERE session_id=" + earlier + ";"), "2");
}

TEST_F(CloudScanRunTest, CancelMidListingEndsCanceled) {
    // The 150 ms latency per request keeps the listing running long enough for the cancel raised
    // on the "scan" phase to land before the listing completes.
    server.SetLatencyMs(150);
    Events events;
    events.cancelContext = DP::DeruravadCreateContext();
    events.cancelOnPhase = "scan";
    DP::DeruravadRunResult result;
    EXPECT_EQ(Run(account.account_id, allRoots, &events, &result, "duplicate", events.cancelContext), 11);
    // The context is destroyed only after the run has returned, because OnProgress uses it during
    // the run.
    DP::DeruravadDestroyContext(events.cancelContext);
    EXPECT_EQ(Q("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"), "canceled");

    // A cancel once the listing is done: the row agrees with the result.
    server.SetLatencyMs(0);
    events.cancelContext = DP::DeruravadCreateContext();
    // With no latency, the run reaches the hash summary, which is reported after the listing;
    // cancelling there must still end the session row as canceled.
    events.cancelOnPhase = "hash_summary";
    EXPECT_EQ(Run(account.account_id, allRoots, &events, &result, "duplicate", events.cancelContext), 11);
    DP::DeruravadDestroyContext(events.cancelContext);
    EXPECT_STREQ(result.message, "canceled");
    EXPECT_EQ(Q("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"), "canceled");
}

TEST_F(CloudScanRunTest, DuplicateGroupsCarryThumbnailsAndTheCacheServesTheNextRun) {
    auto& s = server.Scenario();
    // Both original folders are removed, so only the new files below are listed: two identical
    // JPEGs, three identical PNGs and one unique JPEG, giving five grouped items.
    s.Remove(photos);
    s.Remove(docs);
    const std::string pics = s.AddFolder("root", "Pics");
    for (const char* name : {"p1.jpg", "p2.jpg"})
        s.AddFile(pics, name, dptest::SmallJpeg(64, 48), 1700000000, 64, 48, "image/jpeg");
    for (const char* name : {"r1.png", "r2.png", "r3.png"})
        s.AddFile("root", name, "png-bytes", 1700000000, 80, 60, "image/png");
    s.AddFile(pics, "single.jpg", dptest::SmallJpeg(32, 32), 1700000000, 32, 32, "image/jpeg");
    // Every route that could fetch a thumbnail or file content for either provider; after the
    // first run they must be silent.
    const std::vector<std::string> thumbnailRoutes = {
        "cdn.thumbnail",      "graph.thumbnail_content", "graph.batch", "graph.content", "cdn.content",
        "dropbox.get_thumbnail", "dropbox.get_thumbnail_batch", "dropbox.download"};

    const DP::CloudAccountRecord oneDrive = scope.ConnectFakeAccount("onedrive");
    // OneDrive runs first, then Dropbox, each against the same scenario and the same database,
    // cache and report paths.
    for (const auto& [key, accountId] :
         std::vector<std::pair<std::string, std::string>>{{"onedrive", oneDrive.account_id},
                                                          {"dropbox", account.account_id}}) {
        SCOPED_TRACE(key);
        // Run reads provider through c_str, so the member is set before each run.
        provider = key;
        Events events;
        DP::DeruravadRunResult result;
        ASSERT_EQ(Run(accountId, allRoots, &events, &result), 0) << result.message;
        const std::string items = "FROM result_group_items i JOIN cloud_files f ON f.id = i.entity_file_id "
                                  "WHERE i.session_id=" + std::to_string(result.session_id);
        const auto thumbnails = Col("SELECT f.thumbnail_cache_path_utf8 " + items + " ORDER BY i.group_id, i.item_index;");
        ASSERT_EQ(thumbnails.size(), 5u);
        for (const auto& path : thumbnails) {
            ASSERT_FALSE(path.empty());
            const std::string bytes = dptest::ReadFile(path);
            // Every cached thumbnail, the PNG files' included, must begin and end with the JPEG
            // start and end markers.
            EXPECT_EQ(bytes.rfind("\xFF\xD8\xFF", 0), 0u) << path;
            EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << path;
        }
        EXPECT_EQ(Q("SELECT count(*) " + items + " AND f.thumbnail_state='ready';"), "5");
        std::size_t downloads = 0;
        for (const auto& route : thumbnailRoutes)
            downloads += server.Http().CountRequests(route);
        EXPECT_GT(downloads, 0u);

        // The second run may only reuse the cached files, so any request on these routes fails the
        // test.
        server.Http().ClearLog();
        ASSERT_EQ(Run(accountId, allRoots, &events, &result), 0) << result.message;
        for (const auto& route : thumbnailRoutes)
            EXPECT_EQ(server.Http().CountRequests(route), 0u) << route << ": the cache serves every thumbnail";
        EXPECT_EQ(Col("SELECT f.thumbnail_cache_path_utf8 FROM result_group_items i JOIN cloud_files f ON f.id = "
                      "i.entity_file_id WHERE i.session_id=" +
                      std::to_string(result.session_id) + " ORDER BY i.group_id, i.item_index;"),
                  thumbnails);
        // Cleared again so the next provider's counts start from zero.
        server.Http().ClearLog();
    }
}

TEST_F(CloudScanRunTest, CommandLineRunsACloudScan) {
    std::vector<std::string> args = {"deruravad_cli", "--mode", "duplicate", "--source-type", "cloud",
                                     "--cloud-provider", "dropbox", "--cloud-account", account.account_id,
                                     "--db", db, "--cloud-roots-json", allRoots, "--report", report,
                                     "--log-dir", logs};
    // argv points into the strings in args, so args must stay alive until RunImageCli returns;
    // data() gives a writable char* here.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(DP::RunImageCli(static_cast<std::int32_t>(argv.size()), argv.data()), 0);
    EXPECT_EQ(Q("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;"), "completed");
}

}  // namespace
