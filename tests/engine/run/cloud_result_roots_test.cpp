// Cloud results named by what their runs scanned, through the engine's run interface and through the
// runner as a process of its own, against the fake providers: the whole account, a folder given by id
// alone and the folders of a roots JSON each keep a result of their own, a rescan replaces only the result
// of what it scanned, and a run that could list nothing is refused before it touches the database.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../core/db_test_support.h"
#include "deruravad/dpui_facade_service.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_process.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

// Root text -> "session id, items" of every stored result of the provider.
std::map<std::string, std::string> StoredCloudResults(const std::string& db, const std::string& provider) {
    dbtest::Connection c(db);
    std::map<std::string, std::string> results;
    for (const std::string& row :
         c.Column("SELECT root_path || char(9) || session_id || ', ' || (SELECT count(*) FROM "
                  "result_group_items i WHERE i.session_id = s.session_id) FROM scan_sessions s WHERE "
                  "root_path LIKE 'cloud://" +
                  provider + "/%';")) {
        const std::size_t tab = row.find('\t');
        results[row.substr(0, tab)] = row.substr(tab + 1);
    }
    return results;
}

// What a scan is given, and what its result's root text names after the account.
struct GivenRoots {
    std::string rootId, rootPath, rootsJson;
    std::string named;
    int items = 0;
};

class CloudResultRootsTest : public ::testing::Test {
protected:
    CloudResultRootsTest() : scope(server) {
        auto& s = server.Scenario();
        s.AddFile("root", "top.bin", "same-1");
        folderA = s.AddFolder("root", "A");
        s.AddFile(folderA, "a1.bin", "same-1");
        s.AddFile(folderA, "a2.bin", "same-1");
        folderB = s.AddFolder("root", "B");
        s.AddFile(folderB, "b1.bin", "same-2");
        s.AddFile(folderB, "b2.bin", "same-2");
        db = scope.CloudDbPath().string();
        report = (scope.AppDataDir() / "report.html").string();
        logs = (scope.AppDataDir() / "logs").string();
    }

    // The session id of a completed duplicate scan.
    std::int64_t Scan(const std::string& provider, const std::string& account, const GivenRoots& roots) {
        DP::DeruravadRunOptions options;
        DP::DeruravadInitRunOptions(&options);
        options.mode = "duplicate";
        options.source_type = "cloud";
        options.cloud_provider = provider.c_str();
        options.cloud_account = account.c_str();
        options.cloud_root_id = roots.rootId.c_str();
        options.cloud_root_path = roots.rootPath.c_str();
        options.cloud_roots_json = roots.rootsJson.c_str();
        options.db_path = db.c_str();
        options.report_path = report.c_str();
        options.log_dir = logs.c_str();
        options.console_output = 0;
        DP::DeruravadRunResult result{};
        EXPECT_EQ(DP::DeruravadRunWithContext(nullptr, &options, &result, nullptr, nullptr), 0)
            << result.message;
        return result.session_id;
    }

    std::map<std::string, std::string> Results(const std::string& provider) {
        return StoredCloudResults(db, provider);
    }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    std::string folderA, folderB, db, report, logs;
};

TEST_F(CloudResultRootsTest, EachFolderScannedByIdKeepsAResultOfItsOwn) {
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        const std::string account = scope.ConnectFakeAccount(provider).account_id;
        // A Dropbox folder given by id is looked up to its path; the others are named by their ids.
        const bool dropbox = provider == "dropbox";
        const auto id = [dropbox](const std::string& folder) { return dropbox ? "id:" + folder : folder; };
        const std::string a = dropbox ? "/A" : "/id:" + folderA;
        const std::string b = dropbox ? "/B" : "/id:" + folderB;
        const auto both = [&id](const std::string& first, const std::string& second) {
            return R"([{"root_id":")" + id(first) + R"("},{"root_id":")" + id(second) + R"("}])";
        };
        const std::vector<GivenRoots> scans = {
            {"", "", "", "/", 5},  // the whole account
            {id(folderA), "", "", a, 2},
            {id(folderB), "", "", b, 2},
            {"", "", both(folderB, folderA), std::min(a, b) + ";" + std::max(a, b), 4},
        };
        // The same roots again, the roots JSON in the other order; Dropbox's folder A by id and path,
        // which names the result the scan by id made.
        std::vector<GivenRoots> rescans = scans;
        rescans[3].rootsJson = both(folderA, folderB);
        if (dropbox)
            rescans[1].rootPath = "/A";

        const std::string prefix = "cloud://" + provider + "/" + account;
        std::map<std::string, std::string> expected;
        for (const GivenRoots& k : scans)
            expected[prefix + k.named] =
                std::to_string(Scan(provider, account, k)) + ", " + std::to_string(k.items);
        EXPECT_EQ(Results(provider), expected);
        for (const GivenRoots& k : rescans) {
            SCOPED_TRACE("rescan of " + k.named);
            expected[prefix + k.named] =
                std::to_string(Scan(provider, account, k)) + ", " + std::to_string(k.items);
            EXPECT_EQ(Results(provider), expected) << "the rescan replaced its own result and no other";
        }
    }
}

// The runner started as the program and a user start it, one process a run, against the fake providers.
class CloudRunnerRootsTest : public ::testing::Test {
protected:
    CloudRunnerRootsTest()
        : runner(
              "D\t/Photos\nF\t/Photos/p1.jpg\tsame-p\nF\t/Photos/p2.jpg\tsame-p\n"
              "D\t/Vacances d'été\nF\t/Vacances d'été/v1.jpg\tsame-v\nF\t/Vacances d'été/v2.jpg\tsame-v\n"
              "D\t/Colon;\nD\t/Colon;/Semi\nF\t/Colon;/Semi/s1.bin\tsame-s\nF\t/Colon;/Semi/s2.bin\tsame-s\n"
              "D\t/Colon\nF\t/Colon/c1.bin\tsame-c\nF\t/Colon/c2.bin\tsame-c\n"
              "D\t/Semi\nF\t/Semi/t1.bin\tsame-t\nF\t/Semi/t2.bin\tsame-t\n"
              "D\t/Trips\nD\t/Trips/2024\nF\t/Trips/2024/a.bin\tsame-a\n"
              "D\t/Trips/2024/Day 1\nF\t/Trips/2024/Day 1/b.bin\tsame-a\n") {}

    // A duplicate scan of the provider's account with the options (shell words): its exit code and output.
    int Scan(const std::string& provider, const std::string& options, std::string* out,
             const std::string& toolOptions = "") {
        out->clear();
        return runner.Run(provider,
                          "--mode duplicate --source-type cloud --cloud-provider " + provider +
                              " --cloud-account {account} --db {db} --report report.html --log-dir logs " +
                              options,
                          out, toolOptions);
    }

    // A roots JSON entry as the program writes it.
    static std::string Root(const std::string& path) {
        return R"({"root_id":"{id:)" + path + R"(}","root_path":")" + path +
               R"(","display_name":"n","is_root":true})";
    }
    static std::string Json(const std::vector<std::string>& entries) {
        std::string json;
        for (const std::string& entry : entries)
            json += (json.empty() ? "[" : ",") + entry;
        return "--cloud-roots-json " + dptest::ShellWord(json + "]");
    }
    // The program's scan of folders: the first one's id and path, every one in the roots JSON.
    static std::string ProgramScan(const std::vector<std::string>& paths) {
        std::vector<std::string> entries;
        for (const std::string& path : paths)
            entries.push_back(Root(path));
        return "--cloud-root-id " + dptest::ShellWord("{id:" + paths.front() + "}") + " --cloud-root-path " +
               dptest::ShellWord(paths.front()) + " " + Json(entries);
    }

    std::string Q(const std::string& sql) {
        dbtest::Connection c(runner.Db().string());
        return c.Scalar(sql);
    }
    std::string Prefix(const std::string& provider) {
        return "cloud://" + provider + "/" +
               Q("SELECT account_id FROM cloud_accounts WHERE provider='" + provider + "';");
    }
    std::string Results(const std::string& provider) {
        std::string text;
        for (const auto& [root, result] : StoredCloudResults(runner.Db().string(), provider))
            text += root + " = " + result + "\n";
        return text;
    }

    dptest::FakeCloudProcess runner;
};

TEST_F(CloudRunnerRootsTest, AFolderWithoutItsIdIsRefusedBeforeTheDatabaseIsTouched) {
    struct Case {
        std::string name, options, named;
    };
    const std::vector<Case> cases = {
        {"a folder by path alone", "--cloud-root-path /Photos", "--cloud-root-id"},
        {"a roots JSON entry with a path and no id", Json({R"({"root_path":"/Photos"})"}), R"("root_id")"},
        {"one entry of two without its id",
         "--cloud-root-id '{id:/Photos}' --cloud-root-path /Photos " +
             Json({Root("/Photos"), R"({"root_path":"/Semi","is_root":true})"}),
         R"("root_id")"},
    };
    const std::string rows =
        "SELECT (SELECT count(*) FROM scan_sessions) || '/' || (SELECT count(*) FROM "
        "cloud_scan_sessions) || '/' || (SELECT count(*) FROM cloud_files);";
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        std::string out;
        ASSERT_EQ(Scan(provider, ProgramScan({"/Photos"}), &out), 0) << out;
        const std::string earlier = Results(provider);
        ASSERT_NE(earlier.find("/Photos = "), std::string::npos) << earlier;
        ASSERT_NE(earlier.find(", 2\n"), std::string::npos) << earlier;
        const std::string before = Q(rows);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Scan(provider, c.options, &out), 2) << out;
            EXPECT_NE(out.find("Missing required cloud option: " + c.named + " "), std::string::npos) << out;
            EXPECT_EQ(Q(rows), before) << "the run touched the database";
            EXPECT_EQ(Results(provider), earlier);
        }
    }
}

TEST_F(CloudRunnerRootsTest, EachSetOfFoldersKeepsAResultOfItsOwnThroughRescans) {
    struct Given {
        std::string name, options, named;
        int items = 0;
    };
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        const std::vector<Given> scans = {
            {"the program's two folders", ProgramScan({"/Photos", "/Vacances d'été"}),
             "/Photos;/Vacances d'été", 4},
            {"the program's one folder", ProgramScan({"/Photos"}), "/Photos", 2},
            {"a folder below one whose name holds ';'",
             "--cloud-root-id '{id:/Colon;/Semi}' --cloud-root-path '/Colon;/Semi'", "/Colon\\;/Semi", 2},
            {"a roots JSON of two folders", Json({Root("/Colon"), Root("/Semi")}), "/Colon;/Semi", 4},
        };
        std::map<std::string, std::string> expected;
        const auto scan = [&](const Given& k) {
            SCOPED_TRACE(k.name);
            std::string out;
            ASSERT_EQ(Scan(provider, k.options, &out), 0) << out;
            expected[Prefix(provider) + k.named] =
                Q("SELECT max(session_id) FROM scan_sessions;") + ", " + std::to_string(k.items);
            std::string want;
            for (const auto& [root, result] : expected)
                want += root + " = " + result + "\n";
            EXPECT_EQ(Results(provider), want) << "the scan replaced its own result and no other";
        };
        for (const Given& k : scans)
            scan(k);

        // The rescan the history builds from the stored result: the first root's id and path, the stored
        // roots JSON.
        const auto stored =
            nlohmann::json::parse(Q("SELECT cloud_roots_json FROM scan_sessions WHERE root_path = '" +
                                    Prefix(provider) + "/Photos;/Vacances d''été';"));
        ASSERT_EQ(stored.size(), 2u);
        Given fromHistory = scans[0];
        fromHistory.name = "the two folders again from the history";
        fromHistory.options =
            "--cloud-root-id " + dptest::ShellWord(stored[0]["root_id"].get<std::string>()) +
            " --cloud-root-path " + dptest::ShellWord(stored[0]["root_path"].get<std::string>()) +
            " --cloud-roots-json " + dptest::ShellWord(stored.dump());
        Given reversed = scans[0];
        reversed.name = "the two folders again, the other first";
        reversed.options = ProgramScan({"/Vacances d'été", "/Photos"});
        for (const Given& k : {fromHistory, reversed, scans[1], scans[2], scans[3], fromHistory})
            scan(k);
    }
}

TEST_F(CloudRunnerRootsTest, AFolderGivenByIdAloneShowsItsItemsAtTheirPlaceInTheDrive) {
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        // Dropbox names a folder given by id by the path it looks up; the others by the id.
        const auto named = [&](const std::string& path) {
            return provider == "dropbox" ? path : "/id:" + runner.IdOf(path);
        };
        struct Case {
            std::string options, named;
            std::vector<std::string> items;
        };
        const std::vector<Case> cases = {
            {"--cloud-root-id '{id:/Trips/2024}'",
             named("/Trips/2024"),
             {"/Trips/2024/Day 1/b.bin", "/Trips/2024/a.bin"}},
            {Json({R"({"root_id":"{id:/Trips/2024}"})", R"({"root_id":"{id:/Photos}"})"}),
             std::min(named("/Photos"), named("/Trips/2024")) + ";" +
                 std::max(named("/Photos"), named("/Trips/2024")),
             {"/Photos/p1.jpg", "/Photos/p2.jpg", "/Trips/2024/Day 1/b.bin", "/Trips/2024/a.bin"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.options);
            std::string out;
            ASSERT_EQ(Scan(provider, c.options, &out), 0) << out;
            const std::string session = Q("SELECT max(session_id) FROM scan_sessions;");
            EXPECT_EQ(Q("SELECT root_path FROM scan_sessions WHERE session_id=" + session + ";"),
                      Prefix(provider) + c.named);
            // The path the result shows for each item (the drive's path, else the listing's), and the one
            // an ignore records.
            dbtest::Connection db(runner.Db().string());
            for (const char* path :
                 {"COALESCE(NULLIF(f.cloud_path_utf8, ''), f.display_path_utf8)", "f.display_path_utf8"})
                EXPECT_EQ(
                    db.Column(std::string("SELECT ") + path +
                              " FROM result_group_items i JOIN cloud_files f ON f.id = i.entity_file_id "
                              "WHERE i.session_id=" +
                              session + " ORDER BY 1;"),
                    c.items)
                    << path;
        }
    }
    // A refused id is named as given, not as the top of the drive.
    std::string out;
    EXPECT_EQ(Scan("googledrive", "--cloud-root-id gone", &out), 3) << out;
    EXPECT_NE(out.find("folder_not_resolved: provider=googledrive folder_id=gone "), std::string::npos)
        << out;
}

// The look-up of a folder given by id rides out, as the listing does, a busy server, a wait the server asks
// for and a token that expired a moment before, each met once by the look-up's own request.
TEST_F(CloudRunnerRootsTest, TheLookUpOfAFolderGivenByIdRidesOutAPassingFault) {
    const std::map<std::string, std::string> lookUpRoute = {{"dropbox", "dropbox.get_metadata"},
                                                            {"onedrive", "graph.item"},
                                                            {"googledrive", "googledrive.files_get"}};
    struct Fault {
        std::string name, status, retryAfter;
    };
    const std::vector<Fault> faults = {
        {"503", "503", ""},
        {"429 with Retry-After", "429", "1"},
        {"expired token", "401", ""},
    };
    for (const auto& [provider, route] : lookUpRoute) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(provider + " " + f.name);
            std::string out;
            ASSERT_EQ(Scan(provider, "--cloud-root-id '{id:/Trips/2024}'", &out,
                           "--fault " + dptest::ShellWord(route + "," + f.status + "," + f.retryAfter +
                                                          ",/Trips/2024")),
                      0)
                << out;
            EXPECT_NE(out.find("fault\t" + route + "\t2 requests"), std::string::npos)
                << "the look-up's request met the fault and went once more\n"
                << out;
            dbtest::Connection db(runner.Db().string());
            EXPECT_EQ(db.Column("SELECT f.display_path_utf8 FROM result_group_items i JOIN cloud_files f ON "
                                "f.id = i.entity_file_id WHERE i.session_id = (SELECT max(session_id) FROM "
                                "scan_sessions) ORDER BY 1;"),
                      (std::vector<std::string>{"/Trips/2024/Day 1/b.bin", "/Trips/2024/a.bin"}));
        }
    }
}

// An account with a pair in /Clash (one copy in /Clash/Deep) and a pair of the same names at the drive's
// root, scanned by the runner as a process of its own (toolOptions go to the fake runner), and the
// program's ignore of a file of a result.
class ClashAccount {
public:
    explicit ClashAccount(std::string toolOptions = "")
        : process_(
              "D\t/Clash\nF\t/Clash/clash same.bin\tsame-c\n"
              "D\t/Clash/Deep\nF\t/Clash/Deep/clash copy.bin\tsame-c\n"
              "F\t/clash same.bin\tsame-r\nF\t/clash copy.bin\tsame-r\n"),
          toolOptions_(std::move(toolOptions)) {}

    // The session id of a completed duplicate scan with the options.
    std::string Scan(const std::string& provider, const std::string& options) const {
        std::string out;
        EXPECT_EQ(
            process_.Run(provider,
                         "--mode duplicate --source-type cloud --cloud-provider " + provider +
                             " --cloud-account {account} --db {db} --report report.html --log-dir logs " +
                             options,
                         &out, toolOptions_),
            0)
            << out;
        return Q("SELECT max(session_id) FROM scan_sessions;");
    }
    // The result's items that are not ignored, by path: "f.display_path_utf8" (the text an ignore records)
    // or the shown path.
    std::vector<std::string> Items(const std::string& session, const char* path) const {
        dbtest::Connection db(process_.Db().string());
        return db.Column(std::string("SELECT ") + path +
                         " FROM result_group_items i JOIN cloud_files f ON f.id = i.entity_file_id WHERE "
                         "i.session_id=" +
                         session + " AND i.is_ignored = 0 ORDER BY 1;");
    }
    // The program's ignore of the result's file of that name: the path it records goes to the database
    // before the next scan. Returns that path.
    std::string Ignore(const std::string& session, const std::string& fileName) const {
        const std::string fileId = Q(
            "SELECT i.entity_file_id FROM result_group_items i JOIN cloud_files f ON f.id = i.entity_file_id "
            "WHERE i.session_id=" +
            session + " AND f.file_name = '" + fileName + "';");
        const std::string groupId = Q("SELECT group_id FROM result_group_items WHERE session_id=" + session +
                                      " AND entity_file_id=" + fileId + ";");
        DP::DpuiFacadeService facade;
        DP::DpuiError error;
        std::string ignored;
        EXPECT_TRUE(facade.OpenResultDb(process_.Db().c_str(), &error) &&
                    facade.GetIgnorePathOfFile(std::stoll(session), 0, std::stoll(groupId),
                                               std::stoll(fileId), &ignored, &error) &&
                    facade.IgnoreFileMutation(std::stoll(session), 0, std::stoll(groupId), std::stoll(fileId),
                                              nullptr, &error) &&
                    facade.SyncSettingsToDb({ignored}, {}, &error))
            << error.message;
        return ignored;
    }
    void ClearIgnores() const {
        DP::DpuiFacadeService facade;
        DP::DpuiError error;
        EXPECT_TRUE(facade.OpenResultDb(process_.Db().c_str(), &error) &&
                    facade.SyncSettingsToDb({}, {}, &error))
            << error.message;
    }
    std::string Q(const std::string& sql) const {
        dbtest::Connection db(process_.Db().string());
        return db.Scalar(sql);
    }
    std::string IdOf(const std::string& path) const { return process_.IdOf(path); }

private:
    dptest::FakeCloudProcess process_;
    std::string toolOptions_;
};

// An ignore made in the result of a folder given by id records the item's place in the drive, so a later
// scan of the whole account hides that pair and no pair elsewhere whose file has the same name.
TEST_F(CloudRunnerRootsTest, AnIgnoreMadeInAFolderGivenByIdHidesThatPairAloneInAnAccountScan) {
    const ClashAccount clash;
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        const std::string byId = clash.Scan(provider, "--cloud-root-id '{id:/Clash}'");
        ASSERT_EQ(clash.Items(byId, "f.display_path_utf8"),
                  (std::vector<std::string>{"/Clash/Deep/clash copy.bin", "/Clash/clash same.bin"}));
        EXPECT_EQ(clash.Ignore(byId, "clash same.bin"), "/Clash/clash same.bin");

        const std::string account = clash.Scan(provider, "");
        EXPECT_EQ(clash.Items(account, "COALESCE(NULLIF(f.cloud_path_utf8, ''), f.display_path_utf8)"),
                  (std::vector<std::string>{"/clash copy.bin", "/clash same.bin"}))
            << "the pair at the top of the drive stays, the ignored one in /Clash is gone";
        clash.ClearIgnores();
    }
}

// A folder given by id whose place in the drive is unknown (shared with the account: OneDrive names no place
// for it, Google Drive gives it a parent the account cannot read) shows its items under /id:<id>, a path no
// other file of the account has: an ignore made there hides that file in the next scan of the folder and
// nothing at the drive's root, where files of the same names are another pair.
TEST_F(CloudRunnerRootsTest, AFolderWhosePlaceIsUnknownKeepsItsItemsUnderItsId) {
    const ClashAccount clash("--shared /Clash");
    const std::string under = "/id:" + clash.IdOf("/Clash");
    for (const std::string provider : {"onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        const std::string byId = clash.Scan(provider, "--cloud-root-id '{id:/Clash}'");
        EXPECT_EQ(clash.Q("SELECT root_path FROM scan_sessions WHERE session_id=" + byId + ";"),
                  "cloud://" + provider + "/" +
                      clash.Q("SELECT account_id FROM cloud_accounts WHERE provider='" + provider + "';") +
                      under);
        for (const char* path : {"f.cloud_path_utf8", "f.display_path_utf8"})
            EXPECT_EQ(clash.Items(byId, path),
                      (std::vector<std::string>{under + "/Deep/clash copy.bin", under + "/clash same.bin"}))
                << path;
        EXPECT_EQ(clash.Ignore(byId, "clash same.bin"), under + "/clash same.bin");

        EXPECT_EQ(clash.Items(clash.Scan(provider, "--cloud-root-id '{id:/Clash}'"), "f.display_path_utf8"),
                  std::vector<std::string>{})
            << "the rescan of the folder hides the ignored file, which leaves its copy alone";
        EXPECT_EQ(clash.Items(clash.Scan(provider, ""),
                              "COALESCE(NULLIF(f.cloud_path_utf8, ''), f.display_path_utf8)"),
                  (std::vector<std::string>{"/Clash/Deep/clash copy.bin", "/Clash/clash same.bin",
                                            "/clash copy.bin", "/clash same.bin"}))
            << "the ignore matches no file of the account scan";
        clash.ClearIgnores();
    }
}

// A look-up that cannot learn a folder's place, after its retries, ends the run as the folder's own failed
// look-up does (status 3, folder_not_resolved with the answer's status), whether it read the folder, a
// parent or the drive's root; the results saved before stay as they were.
TEST_F(CloudRunnerRootsTest, ALookUpThatFailsForGoodEndsTheRunWhereverItFails) {
    const dptest::FakeCloudProcess nested(
        "D\t/Ov\nD\t/Ov/Mid %41 #&+\n"
        "F\t/Ov/Mid %41 #&+/mid a.bin\tsame-m\nF\t/Ov/Mid %41 #&+/mid b.bin\tsame-m\n"
        "D\t/Ov/Mid %41 #&+/In\n"
        "F\t/Ov/Mid %41 #&+/In/in a.bin\tsame-i\nF\t/Ov/Mid %41 #&+/In/in b.bin\tsame-i\n");
    const std::string folder = "--cloud-root-id " + dptest::ShellWord("{id:/Ov/Mid %41 #&+}");
    const auto scan = [&](const std::string& provider, const std::string& toolOptions, std::string* out) {
        return nested.Run(provider,
                          "--mode duplicate --source-type cloud --cloud-provider " + provider +
                              " --cloud-account {account} --db {db} --report report.html --log-dir logs " +
                              folder,
                          out, toolOptions);
    };
    struct Case {
        std::string provider, route, place, status;
    };
    // Each fault meets every request of the look-up that names the place: the first and its three retries
    // (Retry-After: 0, so that they follow at once).
    const std::vector<Case> cases = {
        {"googledrive", "googledrive.files_get", "/Ov/Mid %41 #&+", "503"},
        {"googledrive", "googledrive.files_get", "/Ov", "503"},
        {"googledrive", "googledrive.files_get", "/Ov", "429"},
        {"googledrive", "googledrive.files_get", "/", "503"},
        {"onedrive", "graph.item", "/Ov/Mid %41 #&+", "503"},
    };
    // Each provider's result of the folder, and what it holds.
    std::map<std::string, std::string> saved;
    const auto items = [&nested](const std::string& session) {
        dbtest::Connection db(nested.Db().string());
        return db.Scalar("SELECT count(*) FROM result_group_items WHERE session_id=" + session + ";");
    };
    for (const std::string provider : {"googledrive", "onedrive"}) {
        std::string out;
        ASSERT_EQ(scan(provider, "", &out), 0) << out;
        dbtest::Connection db(nested.Db().string());
        saved[provider] = db.Scalar("SELECT max(session_id) FROM scan_sessions;");
        ASSERT_EQ(items(saved[provider]), "4");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider + " " + c.status + " at " + c.place);
        std::string out;
        EXPECT_EQ(
            scan(c.provider,
                 "--fault " + dptest::ShellWord(c.route + "," + c.status + ",0," + c.place + ",4"), &out),
            3)
            << out;
        EXPECT_NE(out.find("folder_not_resolved: provider=" + c.provider +
                           " folder_id=" + nested.IdOf("/Ov/Mid %41 #&+") + " "),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("http_status=" + c.status), std::string::npos) << out;
        EXPECT_NE(out.find("fault\t" + c.route + "\t4 requests"), std::string::npos)
            << "the look-up tried the place four times\n"
            << out;
        dbtest::Connection db(nested.Db().string());
        EXPECT_EQ(items(saved[c.provider]), "4");
        EXPECT_EQ(db.Scalar("SELECT count(*) FROM result_group_items WHERE session_id > " +
                            saved["onedrive"] + ";"),
                  "0")
            << "the run saved no result";
    }
}

}  // namespace
