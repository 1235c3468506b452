// Cloud runs against provider answers that are broken or refused: pages that are not whole pages, folders
// given by id, a token endpoint that is busy, tokens that expire under many workers. Every run goes
// through the engine's run interface on a real result database; back-offs run on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/db_test_support.h"
#include "cloud/cloud_clock.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeCloudServer;
using dptest::FakeFault;
using dptest::FakeRequest;

// Fixture for every test in this document; each test gets a fresh fake server, its own data
// directory and a virtual clock, so sessions, accounts and clock totals start from nothing per
// test.
class CloudListingFaultsTest : public ::testing::Test {
protected:
    // The members start in declaration order, so server exists before scope is built from it;
    // moving the scope field above the server field would hand the scope an unbuilt server.
    CloudListingFaultsTest() : scope(server) {
        db = scope.CloudDbPath().string();
        report = (scope.AppDataDir() / "report.html").string();
        logs = (scope.AppDataDir() / "logs").string();
    }

    // A scan of the provider's account over the roots JSON (the whole drive when empty) or a folder id.
    std::int32_t Run(const std::string& provider, DP::DeruravadRunResult* result,
                     const std::string& rootsJson = {}, const std::string& rootId = {}) {
        // Signs in once per provider and keeps the account id, so later runs of the same provider
        // scan the same account and their sessions can be compared with the earlier ones.
        if (!accounts.count(provider))
            accounts[provider] = scope.ConnectFakeAccount(provider).account_id;
        DP::DeruravadRunOptions options;
        // Defaults are filled in first, so every field not set below keeps the engine's default
        // value.
        DP::DeruravadInitRunOptions(&options);
        options.mode = "duplicate";
        options.source_type = "cloud";
        // The options keep raw pointers into provider, the accounts map, the two root strings and
        // the fixture's strings; all outlive the synchronous call below, and map nodes keep their
        // strings in place when other providers are added.
        options.cloud_provider = provider.c_str();
        options.cloud_account = accounts[provider].c_str();
        options.cloud_roots_json = rootsJson.c_str();
        options.cloud_root_id = rootId.c_str();
        options.db_path = db.c_str();
        options.report_path = report.c_str();
        options.log_dir = logs.c_str();
        options.console_output = 0;
        // The worker count is read on each run, so a test can raise it before calling Run, as the
        // eight-worker test does.
        options.cloud_thumbnail_threads = workers;
        *result = DP::DeruravadRunResult{};
        // The tests treat 0 as a completed run and 3 as a run that failed on a provider answer or
        // an unresolved folder.
        return DP::DeruravadRunWithContext(nullptr, &options, result, nullptr, nullptr);
    }

    // Opens a new connection per query and returns the first value as text, which is why counts
    // are compared with strings such as "2".
    std::string Q(const std::string& sql) {
        dbtest::Connection c(db);
        return c.Scalar(sql);
    }
    // Counts the duplicate groups stored for one session; a failed later run must leave this
    // number unchanged for the earlier session.
    std::string GroupsOf(std::int64_t sessionId) {
        return Q("SELECT count(*) FROM result_groups WHERE session_id=" + std::to_string(sessionId) + ";");
    }

    FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    DP::ScopedVirtualCloudClock clock;
    std::map<std::string, std::string> accounts;
    std::string db, report, logs;
    int workers = 4;
};

// The route of a listing page and a test that picks one folder's first or later pages.
struct PagePosition {
    // Route name as the fake server files requests under; PushFault, RequestsTo and CountRequests
    // take the same name.
    std::string route;
    // Filter over one logged request, used both to aim a fault at one page and to count requests
    // for that page.
    std::function<bool(const FakeRequest&)> when;
};

// Dropbox lists by path: dropboxPath ("" for the root).
PagePosition FirstPageOf(const std::string& provider, const std::string& folderId,
                         const std::string& dropboxPath = {}) {
    // Dropbox lists by path, so folderId is not used here; dump() quotes and escapes the path, so
    // the root matches "path":"" and a name holding a line feed matches its escaped form.
    if (provider == "dropbox")
        return {"dropbox.list_folder", [dropboxPath](const FakeRequest& r) {
                    return r.body.find("\"path\":" + nlohmann::json(dropboxPath).dump()) != std::string::npos;
                }};
    // OneDrive's first page of a folder is a children request that carries no $skiptoken; later
    // pages of the same folder carry one.
    if (provider == "onedrive")
        return {"graph.children", [folderId](const FakeRequest& r) {
                    return r.path.find("/items/" + folderId + "/children") != std::string::npos &&
                           r.Param("$skiptoken").empty();
                }};
    // Any provider other than the two above is taken as Google Drive: the q parameter names the
    // parent id in single quotes, and the first page has no pageToken.
    return {"googledrive.files_list", [folderId](const FakeRequest& r) {
                return r.Param("q").find("'" + folderId + "'") != std::string::npos &&
                       r.Param("pageToken").empty();
            }};
}

PagePosition LaterPageOf(const std::string& provider, const std::string& folderId) {
    // Continuation requests carry no path, so the match relies on the cursor text in the body
    // holding the folder id between bars.
    if (provider == "dropbox")
        return {"dropbox.list_folder_continue", [folderId](const FakeRequest& r) {
                    return r.body.find("cur|" + folderId + "|") != std::string::npos;
                }};
    if (provider == "onedrive")
        return {"graph.children", [folderId](const FakeRequest& r) {
                    return r.path.find("/items/" + folderId + "/children") != std::string::npos &&
                           !r.Param("$skiptoken").empty();
                }};
    // A non-empty pageToken marks a later page of the folder named in q.
    return {"googledrive.files_list", [folderId](const FakeRequest& r) {
                return r.Param("q").find("'" + folderId + "'") != std::string::npos &&
                       !r.Param("pageToken").empty();
            }};
}

// Names the JSON array that holds a page's items for each provider, so the "no-entries" fault
// removes the member that provider's parser needs.
std::string EntriesMember(const std::string& provider) {
    if (provider == "dropbox")
        return "entries";
    return provider == "onedrive" ? "value" : "files";
}

// A 200 answer that is not the page: cut in half, a captive portal's HTML page, JSON without its entries.
FakeFault BadPage(const std::string& kind, const std::string& provider, const PagePosition& at) {
    FakeFault fault;
    // The fault only hits requests this filter accepts, so the rest of the scan gets real pages.
    fault.when = at.when;
    if (kind == "cut") {
        // Keeps the status of the real answer and halves its body, giving a success status with
        // JSON that does not parse.
        fault.rewrite = dptest::CutBodyInHalf;
    } else if (kind == "html") {
        // A success status with an HTML body and content type, as a network sign-in page returns
        // in place of the real one.
        fault.status = 200;
        fault.body =
            "<html><head><title>Sign in</title></head><body>Accept the terms to use this network"
            "</body></html>";
        fault.contentType = "text/html";
    } else {
        // Every kind other than "cut" and "html" lands here, including "no-entries": valid JSON
        // that lacks the items array.
        fault.rewrite = dptest::DropJsonMember(EntriesMember(provider));
    }
    return fault;
}

// Reads the request log, so the count covers everything since the last ClearLog; the test clears
// the log before each run so the count is per run.
std::size_t CountMatching(FakeCloudServer& server, const PagePosition& at) {
    std::size_t n = 0;
    for (const auto& r : server.Http().RequestsTo(at.route))
        n += at.when(r) ? 1 : 0;
    return n;
}

// Copies: top.bin and s0 hold copy-1, a1.bin and s1 hold copy-2, s2 to s6 are unique, so a full
// scan finds 2 groups over 9 files.
TEST_F(CloudListingFaultsTest, APageThatIsNotWholeFailsTheRunAndKeepsTheEarlierResult) {
    auto& s = server.Scenario();
    s.AddFile("root", "top.bin", "copy-1");
    const std::string a = s.AddFolder("root", "A");
    s.AddFile(a, "a1.bin", "copy-2");
    const std::string sub = s.AddFolder(a, "Sub");
    for (int i = 0; i < 7; ++i)
        s.AddFile(sub, "s" + std::to_string(i) + ".bin",
                  i < 2 ? "copy-" + std::to_string(i + 1) : "own-" + std::to_string(i));
    const std::size_t files = s.Files().size();
    // With three items per page, Sub's 7 files come in pages of 3, 3 and 1, so a later page of Sub
    // exists; the root and A fit in one page each.
    server.SetPageSize(3);  // Sub is listed in three pages

    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        DP::DeruravadRunResult result;
        // A clean run first, so there is a completed session whose groups the failed runs must not
        // touch.
        ASSERT_EQ(Run(provider, &result), 0) << result.message;
        std::int64_t earlier = result.session_id;
        ASSERT_EQ(GroupsOf(earlier), "2");

        // One position on a first page (the root, listed as "/") and one on a later page of the
        // deepest folder, so both list steps are covered.
        const std::vector<std::pair<std::string, PagePosition>> positions = {
            {"/", FirstPageOf(provider, "root")}, {"/A/Sub", LaterPageOf(provider, sub)}};
        for (const auto& [folder, at] : positions) {
            for (const std::string kind : {"cut", "html", "no-entries"}) {
                SCOPED_TRACE(folder + " " + kind);
                server.Http().ClearLog();
                // Four queued bad pages meet the four attempts the run makes on that page, so no
                // attempt gets a good answer and the run fails.
                for (int i = 0; i < 4; ++i)
                    server.Http().PushFault(at.route, BadPage(kind, provider, at));
                EXPECT_EQ(Run(provider, &result), 3);
                const std::string message = result.message;
                // rfind at position 0 checks only the message's prefix; the trailing space ends
                // the folder field and leaves the rest of the detail unchecked.
                EXPECT_EQ(message.rfind("malformed_response: provider=" + provider + " step=" +
                                            (folder == "/" ? "list_folder" : "list_folder_continue") +
                                            " folder=" + folder + " ",
                                        0),
                          0u)
                    << message;
                // Exactly four requests for that page: a malformed page is tried again up to the
                // same limit as a server error, then the run stops.
                EXPECT_EQ(CountMatching(server, at), 4u) << "retried like a server error";
                // A listing that stopped early must not mark the files it never reached as
                // missing.
                EXPECT_EQ(Q("SELECT count(*) FROM cloud_files WHERE file_state='missing';"), "0");
                EXPECT_EQ(GroupsOf(earlier), "2") << "the earlier result stays";
                // The newest session is the failed one; it must be recorded as interrupted with
                // its source, provider and account.
                EXPECT_EQ(Q("SELECT status || '|' || source_type || '|' || cloud_provider || '|' || "
                            "cloud_account_id "
                            "FROM scan_sessions ORDER BY session_id DESC LIMIT 1;"),
                          "interrupted|cloud|" + provider + "|" + accounts[provider])
                    << "the failed run's session names its account";
                // Drops any faults still queued so the next run starts with only the single fault
                // pushed below.
                server.Http().ClearFaults();

                // One bad answer, then good ones: the run completes with every file.
                server.Http().PushFault(at.route, BadPage(kind, provider, at));
                ASSERT_EQ(Run(provider, &result), 0) << result.message;
                EXPECT_EQ(result.scanned_files, static_cast<std::int64_t>(files));
                // The completed run becomes the earlier result that the next kind's failed run
                // must leave alone.
                earlier = result.session_id;
                EXPECT_EQ(GroupsOf(earlier), "2");
                EXPECT_EQ(Q("SELECT count(*) FROM cloud_files WHERE file_state='missing';"), "0");
                server.Http().ClearFaults();
            }
        }
    }
}

// Every file holds the same content, so each scan yields one group made of exactly the files under
// the chosen folder.
TEST_F(CloudListingFaultsTest, ADropboxFolderGivenByIdAloneIsScannedAtEveryDepth) {
    auto& s = server.Scenario();
    s.AddFile("root", "out.bin", "same");
    const std::string a = s.AddFolder("root", "A");
    s.AddFile(a, "a.bin", "same");
    const std::string b = s.AddFolder(a, "B");
    s.AddFile(b, "b.bin", "same");
    const std::string c = s.AddFolder(b, "C");
    s.AddFile(c, "c.bin", "same");
    const std::string lastFile = s.AddFile(c, "c2.bin", "same");
    struct Case {
        std::string rootId;
        std::int64_t files;
    };
    // The README's form ("id:..."), and a bare id as the folder picker may hand it on.
    for (const Case& k : std::vector<Case>{{"id:" + a, 4}, {"id:" + b, 3}, {c, 2}}) {
        SCOPED_TRACE(k.rootId);
        DP::DeruravadRunResult result;
        ASSERT_EQ(Run("dropbox", &result, {}, k.rootId), 0) << result.message;
        EXPECT_EQ(result.scanned_files, k.files);
        EXPECT_EQ(Q("SELECT count(*) FROM result_group_items WHERE session_id=" +
                    std::to_string(result.session_id) + ";"),
                  std::to_string(k.files))
            << "one group of exactly the folder's copies";
    }
    // An id that names a file, or nothing, is refused before any listing.
    for (const std::string& id : {"id:" + lastFile, std::string("id:nothing-here")}) {
        SCOPED_TRACE(id);
        server.Http().ClearLog();
        DP::DeruravadRunResult result;
        EXPECT_EQ(Run("dropbox", &result, {}, id), 3);
        EXPECT_EQ(std::string(result.message)
                      .rfind("folder_not_resolved: provider=dropbox folder_id=" + id + " ", 0),
                  0u)
            << result.message;
        // No listing request at all: the id is rejected by its look-up before the scan starts.
        EXPECT_EQ(server.Http().CountRequests("dropbox.list_folder"), 0u);
    }
}

// A folder given by id alone is looked up before it is listed. The look-up rides out what the listing
// rides out: a busy server, a wait the server asks for, a token that expired a moment before.
TEST_F(CloudListingFaultsTest, TheLookUpOfAFolderGivenByIdRetriesAsTheListingDoes) {
    auto& s = server.Scenario();
    s.AddFile("root", "out.bin", "same");
    const std::string a = s.AddFolder("root", "A");
    const std::string b = s.AddFolder(a, "B");
    s.AddFile(b, "b1.bin", "same");
    s.AddFile(b, "b2.bin", "same");
    // The request of the look-up that meets the fault: the folder's own, or one on its way up (Drive).
    struct LookUp {
        // item is the id the faulted look-up request names; for Drive it is either the folder
        // itself or its parent A, which is looked up on the way to the root.
        std::string provider, rootId, route, item;
    };
    const std::vector<LookUp> lookUps = {
        {"dropbox", "id:" + b, "dropbox.get_metadata", b},
        {"onedrive", b, "graph.item", b},
        {"googledrive", b, "googledrive.files_get", b},
        {"googledrive", b, "googledrive.files_get", a},
    };
    // Each provider's own answer to an access token that has just expired.
    const std::map<std::string, std::string> expired = {
        {"dropbox", R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})"},
        {"onedrive",
         R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})"},
        {"googledrive", R"({"error":{"code":401,"message":"Request had invalid authentication credentials.",)"
                        R"("status":"UNAUTHENTICATED"}})"},
    };
    struct Case {
        std::string name;
        int status;
        std::string retryAfter;
        std::int64_t waitMs;
    };
    // Expected waits: a 503 costs a 1000 ms back-off, a Retry-After of 7 seconds costs 7000 ms,
    // and an expired token costs no wait, only a refresh.
    const std::vector<Case> cases = {
        {"503", 503, "", 1000},
        {"429 with Retry-After", 429, "7", 7000},
        {"expired token", 401, "", 0},
    };
    for (const LookUp& k : lookUps) {
        // Dropbox names the folder in the body, the others in the path.
        const auto asked = [&k](const FakeRequest& r) {
            return r.path.find(k.item) != std::string::npos || r.body.find(k.item) != std::string::npos;
        };
        // Collects the logged requests of this look-up route that name the item; called after the
        // run, once the log holds them.
        const auto requests = [&] {
            std::vector<FakeRequest> out;
            for (const FakeRequest& r : server.Http().RequestsTo(k.route))
                if (asked(r))
                    out.push_back(r);
            return out;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(k.provider + " " + k.route + " " + k.item + " " + c.name);
            DP::DeruravadRunResult result;
            // A first run without a root id connects the account, so its own requests stay out of
            // the log cleared below.
            if (!accounts.count(k.provider)) {
                ASSERT_EQ(Run(k.provider, &result), 0) << result.message;  // signs in outside the cases
            }
            server.Http().ClearLog();
            // A 401 carries the provider's own expired-token body; any other status carries a
            // generic busy body.
            FakeFault fault{c.status, c.status == 401 ? expired.at(k.provider) : R"({"error":"busy"})"};
            if (!c.retryAfter.empty())
                fault.headers = {{"Retry-After", c.retryAfter}};
            // The fault hits only the request naming the item, so for Drive the other look-ups on
            // the path are answered normally.
            fault.when = asked;
            server.Http().PushFault(k.route, fault);
            const std::int64_t before = clock.TotalSleptMs();
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(Run(k.provider, &result, {}, k.rootId), 0) << result.message;
            EXPECT_EQ(result.scanned_files, 2);
            // The wait runs on the virtual clock: its sleeps and the real time that passed cover it, and the
            // sleeps alone are never longer.
            const std::int64_t slept = clock.TotalSleptMs() - before;
            // duration_cast truncates toward zero, hence the extra 1 ms in the lower bound below;
            // e.g. for 429 with no real time passed, slept must be exactly 7000.
            const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            EXPECT_LE(slept, c.waitMs);
            EXPECT_GE(slept + real.count() + 1, c.waitMs);
            const std::vector<FakeRequest> sent = requests();
            // Exactly two requests: the faulted one and a single repeat that succeeds.
            ASSERT_EQ(sent.size(), 2u) << "the look-up's request once more";
            // The Authorization header changes between the two requests only after a 401; after
            // 503 or 429 the same token is sent again.
            EXPECT_EQ(sent[0].Header("Authorization") != sent[1].Header("Authorization"), c.status == 401)
                << "a refreshed token only for the expired one";
            // The local connection shadows the member db, so the member path is reached through
            // this.
            dbtest::Connection db(this->db);
            // Files under a folder given by id still get their full drive paths, built from the
            // look-up chain up to the root.
            EXPECT_EQ(db.Column("SELECT f.display_path_utf8 FROM result_group_items i JOIN cloud_files f ON "
                                "f.id = i.entity_file_id WHERE i.session_id=" +
                                std::to_string(result.session_id) + " ORDER BY 1;"),
                      (std::vector<std::string>{"/A/B/b1.bin", "/A/B/b2.bin"}))
                << "the folder's files at their place in the drive";
            server.Http().ClearFaults();
        }
    }
    // An id that names nothing is refused after one request, as before.
    for (const LookUp& k : {lookUps[0], lookUps[1], lookUps[2]}) {
        SCOPED_TRACE(k.provider);
        server.Http().ClearLog();
        const std::string gone = k.provider == "dropbox" ? "id:gone" : "gone";
        DP::DeruravadRunResult result;
        EXPECT_EQ(Run(k.provider, &result, {}, gone), 3);
        EXPECT_EQ(std::string(result.message)
                      .rfind("folder_not_resolved: provider=" + k.provider + " folder_id=" + gone + " ", 0),
                  0u)
            << result.message;
        // One request only: an id that names nothing is not retried.
        EXPECT_EQ(server.Http().CountRequests(k.route), 1u);
    }
}

// Only the token endpoint fails; each case pushes its faults onto the provider's token route and
// counts the requests and the sleeps there.
TEST_F(CloudListingFaultsTest, ABusyTokenEndpointIsAskedAgainAsListingPagesAre) {
    server.Scenario().AddFile("root", "one.bin", "1");
    struct Case {
        std::string name;
        std::vector<FakeFault> faults;
        std::int32_t status;
        std::int64_t waitMs;  // the back-offs taken before the token requests, together
    };
    // A single 503 costs 1000 ms and three server errors together cost 7000 ms; four failures cost
    // the same 7000 ms since no back-off follows the last attempt, and the run ends with status 3.
    const std::vector<Case> cases = {
        {"503 once", {FakeFault{503, "Service Unavailable"}}, 0, 1000},
        {"429 with Retry-After",
         {FakeFault{429, R"({"error":"slow_down"})", {{"Retry-After", "7"}}}},
         0,
         7000},
        {"5xx three times", {FakeFault{500, "{}"}, FakeFault{502, "{}"}, FakeFault{504, "{}"}}, 0, 7000},
        {"503 four times",
         std::vector<FakeFault>(4, FakeFault{503, R"({"error":"temporarily_unavailable"})"}), 3, 7000},
    };
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        DP::DeruravadRunResult result;
        // The first run signs in, so the token requests counted below are only the refreshes of
        // the following runs.
        ASSERT_EQ(Run(provider, &result), 0) << result.message;  // signs in outside the cases
        for (const Case& k : cases) {
            SCOPED_TRACE(provider + " " + k.name);
            server.Http().ClearLog();
            for (const FakeFault& f : k.faults)
                server.Http().PushFault(provider + ".token", f);
            const std::int64_t before = clock.TotalSleptMs();
            EXPECT_EQ(Run(provider, &result), k.status) << result.message;
            // One request more than the faults, capped at four attempts: three faults give 4
            // requests, four faults give min(5, 4) = 4.
            EXPECT_EQ(server.Http().CountRequests(provider + ".token"),
                      std::min<std::size_t>(k.faults.size() + 1, 4));
            EXPECT_EQ(clock.TotalSleptMs() - before, k.waitMs);
            // A busy token endpoint, even when it fails the run, leaves the account connected.
            EXPECT_EQ(Q("SELECT status FROM cloud_accounts WHERE provider='" + provider + "';"), "connected");
            server.Http().ClearFaults();
        }
    }
}

TEST_F(CloudListingFaultsTest, EightWorkersMeetingAnExpiredTokenRefreshItOnce) {
    auto& s = server.Scenario();
    // 24 folders of 3 files, all contents distinct: 72 files and no groups, so the test measures
    // only how the tokens behave.
    for (int f = 0; f < 24; ++f) {
        const std::string folder = s.AddFolder("root", "F" + std::to_string(f));
        for (int i = 0; i < 3; ++i)
            s.AddFile(folder, "x" + std::to_string(i) + ".bin",
                      "own-" + std::to_string(f) + "-" + std::to_string(i));
    }
    const std::size_t files = s.Files().size();
    workers = 8;
    // With rotation on, two workers refreshing with the same refresh token cannot both succeed, so
    // the run has to share one refresh.
    server.SetRefreshRotation(true);  // a grant makes the refresh token it was sent with stop working
    server.SetLatencyMs(20);          // the workers' requests overlap
    // Counts only refresh grants among the token requests logged since the last ClearLog.
    const auto grants = [this](const std::string& provider) {
        std::size_t n = 0;
        for (const auto& r : server.Http().RequestsTo(provider + ".token"))
            n += r.Param("grant_type") == "refresh_token" ? 1 : 0;
        return n;
    };
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        DP::DeruravadRunResult result;
        ASSERT_EQ(Run(provider, &result), 0) << result.message;
        server.Http().ClearLog();
        // Set after the sign-in run and the log clear, so the expiry falls in the middle of the
        // next run while eight workers are listing.
        server.ExpireTokensAfter(4);  // the root and a few folders, then every token in use is refused
        ASSERT_EQ(Run(provider, &result), 0) << result.message;
        EXPECT_EQ(result.scanned_files, static_cast<std::int64_t>(files));
        // Two grants: one at the start of the run, one when the token expires; a refresh per
        // worker would send more and break on the rotated token.
        EXPECT_EQ(grants(provider), 2u) << "one for the run's session, one for the expired token";
        EXPECT_EQ(Q("SELECT status FROM cloud_accounts WHERE provider='" + provider + "';"), "connected");
    }
}

// The whole message is compared, so each provider's error shape must be reduced to one line with
// its code, text and HTTP status.
TEST_F(CloudListingFaultsTest, AFolderTheProviderRefusesIsNamedOnOneLine) {
    auto& s = server.Scenario();
    const std::string a = s.AddFolder("root", "A");
    s.AddFile(a, "a.bin", "a");
    // Each provider's own shape of a refusal; Google's is pretty-printed over 14 lines, Microsoft's
    // message carries escaped line breaks.
    const std::string google =
        "{\n  \"error\": {\n    \"code\": 403,\n    \"message\": \"The user does not have "
        "sufficient permissions for file A.\",\n    \"errors\": [\n      {\n        "
        "\"message\": \"The user does not have sufficient permissions for file A.\",\n"
        "        \"domain\": \"global\",\n        \"reason\": \"insufficientFilePermissions\"\n"
        "      }\n    ],\n    \"status\": \"PERMISSION_DENIED\"\n  }\n}\n";
    // Each case aims the fault at the first page of A and gives the exact message the run must
    // return.
    const struct {
        std::string provider;
        PagePosition at;
        FakeFault fault;
        std::string line;
    } cases[] = {
        {"dropbox", FirstPageOf("dropbox", a, "/A"),
         FakeFault{409, R"({"error_summary": "path/restricted_content/..", "error": {".tag": "path"}})"},
         "list_failed: provider=dropbox step=list_folder folder=/A path/restricted_content/.. "
         "http_status=409"},
        {"onedrive", FirstPageOf("onedrive", a),
         FakeFault{403, R"({"error":{"code":"accessDenied","message":"Access denied.\r\nAsk the owner.",)"
                        R"("innerError":{"request-id":"r1"}}})"},
         "list_failed: provider=onedrive step=list_folder folder=/A accessDenied: Access denied. "
         "http_status=403"},
        {"googledrive", FirstPageOf("googledrive", a), FakeFault{403, google},
         "list_failed: provider=googledrive step=list_folder folder=/A PERMISSION_DENIED: The user does not "
         "have "
         "sufficient permissions for file A. http_status=403"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.provider);
        DP::DeruravadRunResult result;
        // A successful run first connects the account, so the failure below comes from the listing
        // and not from signing in.
        ASSERT_EQ(Run(k.provider, &result), 0) << result.message;
        FakeFault fault = k.fault;
        fault.when = k.at.when;
        server.Http().PushFault(k.at.route, fault);
        EXPECT_EQ(Run(k.provider, &result), 3);
        EXPECT_EQ(std::string(result.message), k.line);
        server.Http().ClearFaults();
    }
}

TEST_F(CloudListingFaultsTest, ALineFeedInANameCannotForgeALogLine) {
    auto& s = server.Scenario();
    // A text shaped like a log line's prefix, placed after a line feed in the names so it would
    // start a line of its own if written unescaped.
    const std::string forged = "[2099-01-01 00:00:00.000] [error] [T:1] forged";
    const std::string folder = s.AddFolder("root", "F\n" + forged);
    s.AddFile(folder, "f\n" + forged + ".bin", "f");
    std::string logPath;
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        DP::DeruravadRunResult result;
        ASSERT_EQ(Run(provider, &result), 0) << result.message;
        // The path kept is the one reported by the last provider's successful run; the checks at
        // the end expect the failed runs' lines in that file too.
        logPath = result.run_log_path;
        // The folder is refused: its name goes into the failure's log lines and the run's message.
        FakeFault refused{403, R"({"error":{"code":"accessDenied","message":"no"}})"};
        // The filter matches the folder by id for OneDrive and Drive and by its path for Dropbox;
        // only Dropbox needs the path with its line feed.
        refused.when = FirstPageOf(provider, folder, "/F\n" + forged).when;
        // The route does not depend on the path, so it is taken without one.
        server.Http().PushFault(FirstPageOf(provider, folder).route, refused);
        EXPECT_EQ(Run(provider, &result), 3);
        // The run's message names the folder but must hold no raw line feed.
        EXPECT_EQ(std::string(result.message).find('\n'), std::string::npos) << result.message;
        server.Http().ClearFaults();
    }
    ASSERT_FALSE(logPath.empty());
    const std::string log = dptest::ReadFile(logPath);
    // The name appears with its line feed written as backslash and n.
    EXPECT_NE(log.find("\\n" + forged), std::string::npos) << "the names are in the log, escaped";
    // No raw line feed is followed by the forged text anywhere in the log.
    EXPECT_EQ(log.find("\n" + forged), std::string::npos) << "no name starts a line of its own";
}

}  // namespace
