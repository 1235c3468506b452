// Cloud results named by what their runs scanned, through the engine's run interface against the fake
// providers: the whole account, a folder given by id alone and the folders of a roots JSON each keep a
// result of their own, and a rescan replaces only the result of what it scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../core/db_test_support.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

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

    // Root text -> "session id, items" of every stored result of the provider.
    std::map<std::string, std::string> Results(const std::string& provider) {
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

}  // namespace
