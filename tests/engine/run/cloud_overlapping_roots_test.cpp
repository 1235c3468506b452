// Cloud scans whose folders overlap (a folder given twice, a folder and a folder inside it), by the runner
// as a process of its own against the fake providers: each provider file is saved once, as part of the
// outer folder, and a delete that keeps different copies of a pair in what were two groups removes at most
// one of them on the provider.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../core/db_test_support.h"
#include "fake_cloud_process.h"

namespace {

// "/Tail;/Head" inside "/Tail;": the pair x, y spans the two folders, the pair p, q lies inside the inner
// one.
constexpr const char* kOverlapScenario =
    "D\t/Tail;\nF\t/Tail;/x.bin\tsame-x\nD\t/Tail;/Head\nF\t/Tail;/Head/y.bin\tsame-x\n"
    "F\t/Tail;/Head/p.bin\tsame-p\nF\t/Tail;/Head/q.bin\tsame-p\n";

class CloudOverlappingRootsTest : public ::testing::Test {
protected:
    CloudOverlappingRootsTest() : runner(kOverlapScenario) {}

    // A roots JSON entry as the program writes it.
    static std::string Entry(const std::string& path) {
        return R"({"root_id":"{id:)" + path + R"(}","root_path":")" + path + R"(","is_root":true})";
    }

    std::string Q(const std::string& sql) {
        dbtest::Connection c(runner.Db().string());
        return c.Scalar(sql);
    }
    std::vector<std::string> Column(const std::string& sql) {
        dbtest::Connection c(runner.Db().string());
        return c.Column(sql);
    }

    // Selects, as a user keeping different copies would, q in the first group that holds both p and q and
    // p in the second one (when there is one); no other item.
    void KeepDifferentCopies(const std::string& session) {
        dbtest::Connection c(runner.Db().string());
        const std::string item =
            "SELECT i.group_id FROM result_group_items i JOIN cloud_files f ON f.id = i.entity_file_id WHERE "
            "i.session_id = " +
            session + " AND f.file_name = ";
        const std::vector<std::string> groups =
            c.Column(item + "'p.bin' INTERSECT " + item + "'q.bin' ORDER BY 1;");
        ASSERT_FALSE(groups.empty());
        c.Exec("UPDATE result_group_items SET is_selected_for_delete = 0 WHERE session_id = " + session +
               ";");
        const char* deleted[] = {"q.bin", "p.bin"};
        for (std::size_t k = 0; k < groups.size() && k < 2; ++k)
            c.Exec("UPDATE result_group_items SET is_selected_for_delete = 1 WHERE session_id = " + session +
                   " AND group_id = " + groups[k] +
                   " AND entity_file_id IN (SELECT id FROM cloud_files WHERE file_name = '" + deleted[k] +
                   "');");
    }

    dptest::FakeCloudProcess runner;
};

TEST_F(CloudOverlappingRootsTest, EachProviderFileIsSavedOnceAndAKeptCopyIsNeverRemoved) {
    struct Case {
        std::string name, roots;
        bool dropbox = true;  // Dropbox lists a folder by its path, so a path that is not the folder's fails
    };
    const std::vector<Case> cases = {
        {"the same folder twice", "[" + Entry("/Tail;") + "," + Entry("/Tail;") + "]"},
        {"a folder and a folder inside it", "[" + Entry("/Tail;") + "," + Entry("/Tail;/Head") + "]"},
        {"the inner folder first", "[" + Entry("/Tail;/Head") + "," + Entry("/Tail;") + "]"},
        {"the inner folder's path in other letter case",
         "[" + Entry("/Tail;") + R"(,{"root_id":"{id:/Tail;/Head}","root_path":"/tail;/HEAD"}])"},
        {"both by id alone, the inner first",
         R"([{"root_id":"{id:/Tail;/Head}"},{"root_id":"{id:/Tail;}"}])"},
        {"the whole account and a folder in it",
         R"([{"root_id":"root","root_path":"/"},)" + Entry("/Tail;/Head") + "]"},
        {"the inner folder by id with another folder's path",
         R"([{"root_id":"{id:/Tail;/Head}","root_path":"/Tail;"},)" + Entry("/Tail;") + "]", false},
    };
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        for (const Case& c : cases) {
            if (provider == "dropbox" && !c.dropbox)
                continue;
            SCOPED_TRACE(provider + ": " + c.name);
            std::string out;
            ASSERT_EQ(
                runner.Run(provider,
                           "--mode duplicate --source-type cloud --cloud-provider " + provider +
                               " --cloud-account {account} --db {db} --report report.html --log-dir logs "
                               "--cloud-roots-json " +
                               dptest::ShellWord(c.roots),
                           &out),
                0)
                << out;
            const std::string session = Q("SELECT max(session_id) FROM scan_sessions;");
            // Two pairs of copies, four distinct files, each in one group.
            EXPECT_EQ(Column("SELECT f.file_name FROM result_group_items i JOIN cloud_files f ON f.id = "
                             "i.entity_file_id WHERE i.session_id = " +
                             session + " ORDER BY 1;"),
                      (std::vector<std::string>{"p.bin", "q.bin", "x.bin", "y.bin"}));
            EXPECT_EQ(Q("SELECT result_group_count || '/' || scanned_file_count FROM scan_sessions WHERE "
                        "session_id = " +
                        session + ";"),
                      "2/4");

            KeepDifferentCopies(session);
            ASSERT_EQ(runner.DeleteSelected(provider, session, &out), 0) << out;
            const bool pLeft = out.find("left\t/Tail;/Head/p.bin\n") != std::string::npos;
            const bool qLeft = out.find("left\t/Tail;/Head/q.bin\n") != std::string::npos;
            EXPECT_TRUE(pLeft || qLeft) << "both copies removed on the provider:\n" << out;
            // The cloud delete has no Google Drive batch: every Google target fails at the provider.
            if (provider == "googledrive")
                continue;
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("failed\t", 0) == 0) {
                    EXPECT_EQ(line.substr(line.rfind('\t') + 1), "kept copy missing") << line;
                }
            }
        }
    }
}

}  // namespace
