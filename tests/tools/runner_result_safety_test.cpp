// The runner as a separate process never destroys a stored result: the report path, the database file
// and the roots are checked before and while it writes.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner_process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dptest::IntegrityText;
using dptest::QueryInt;
using dptest::RunCli;

constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// A tree with one group of two copies and one odd file, and a completed result of it in out.db.
struct StoredResult {
    dptest::TempDir dir;
    std::string before;

    StoredResult() {
        const std::string data = dptest::RandomBytes(5000, 7);
        dptest::WriteFile(dir / "tree/a.bin", data);
        dptest::WriteFile(dir / "tree/b.bin", data);
        dptest::WriteFile(dir / "tree/c.bin", dptest::RandomBytes(5000, 8));
        std::string out;
        EXPECT_EQ(RunCli("--mode duplicate --root tree --db out.db --report first.html --log-dir logs",
                         dir.path(), &out),
                  0)
            << out;
        before = dptest::ReadFile(dir / "out.db");
    }
    fs::path operator/(const std::string& name) const { return dir / name; }
    long long CompletedSessions() const {
        return QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'");
    }
};

// The lines of the error stream, without the blank line in front of the first.
long long LineCount(const std::string& err) {
    return std::count(err.begin(), err.end(), '\n') - (err.rfind("\n", 0) == 0 ? 1 : 0);
}

// A report path that is the database, one of the files SQLite keeps beside it or a link to any of them is
// refused with status 2 before anything is written.
TEST(RunnerResultSafety, ReportPathNamingTheDatabaseIsRefused) {
    StoredResult stored;
    fs::create_symlink("out.db", stored / "link.html");
    fs::create_symlink(stored / "out.db-wal", stored / "wal-link.html");
    fs::create_directories(stored / "sub");
    fs::create_symlink("../out.db-shm", stored / "sub/shm-link.html");
    fs::create_hard_link(stored / "out.db", stored / "hard.html");
    const std::string cases[] = {
        "out.db",
        "./out.db",
        "sub/../out.db",
        "out.db-wal",
        "out.db-shm",
        "out.db-journal",
        "link.html",
        "wal-link.html",
        "sub/shm-link.html",
        "hard.html",
        "'" + (stored / "out.db").string() + "'",
    };
    for (const std::string& report : cases) {
        SCOPED_TRACE(report);
        std::string err;
        EXPECT_EQ(RunCli("--mode duplicate --root tree --db out.db --log-dir logs --report " + report,
                         stored.dir.path(), &err, true),
                  2);
        std::string shown = report;
        shown.erase(std::remove(shown.begin(), shown.end(), '\''), shown.end());
        EXPECT_NE(err.find("Report path names the database: " + shown), std::string::npos) << err;
        EXPECT_EQ(LineCount(err), 1) << err;
        EXPECT_TRUE(dptest::ReadFile(stored / "out.db") == stored.before) << "the database changed";
        EXPECT_FALSE(fs::exists(stored / "out.db-wal"));
        EXPECT_FALSE(fs::exists(stored / "out.db-journal"));
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stored / "link.html")));
    EXPECT_EQ(IntegrityText(stored / "out.db"), "ok");
}

// The page is written beside the report and renamed over it: a link or an SQLite file at the report path
// is never written through or replaced, and a page that cannot be written leaves the earlier report.
TEST(RunnerResultSafety, ReportIsReplacedOnlyByACompletePage) {
    StoredResult stored;
    dptest::WriteFile(stored / "other.html", "keep me");
    fs::create_symlink("other.html", stored / "link.html");
    fs::copy_file(stored / "out.db", stored / "notes.db");
    const std::string notes = dptest::ReadFile(stored / "notes.db");
    struct Case {
        std::string report;
        std::string line;
    };
    const Case cases[] = {
        {"link.html", "Failed to write HTML report: report path is a link"},
        {"notes.db", "Failed to write HTML report: report path is an SQLite database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        std::string err;
        EXPECT_EQ(RunCli("--mode duplicate --root tree --db out.db --log-dir logs --report " + c.report,
                         stored.dir.path(), &err, true),
                  7);
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
    EXPECT_EQ(dptest::ReadFile(stored / "other.html"), "keep me");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stored / "link.html")));
    EXPECT_TRUE(dptest::ReadFile(stored / "notes.db") == notes) << "notes.db changed";

    // A folder where the page cannot be made: the earlier report stays whole, no side file is left.
    fs::create_directories(stored / "reports");
    dptest::WriteFile(stored / "reports/r.html", "earlier report");
    fs::permissions(stored / "reports/r.html", fs::perms::all);
    fs::create_directories(stored / "own");
    for (const char* open : {"", "tree", "own"})
        fs::permissions(stored / open, fs::perms::all);
    std::string err;
    EXPECT_EQ(RunCli("--mode duplicate --root tree --db own/n.db --log-dir own --report reports/r.html",
                     stored.dir.path(), &err, true, kAsNobody),
              7)
        << err;
    EXPECT_EQ(dptest::ReadFile(stored / "reports/r.html"), "earlier report");
    EXPECT_EQ(std::distance(fs::directory_iterator(stored / "reports"), fs::directory_iterator()), 1);
}

}  // namespace
