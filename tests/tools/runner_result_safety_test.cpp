// The runner as a separate process never destroys a stored result: the report path, the database file
// and the roots are checked before and while it writes.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "open_hold.h"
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
// refused with status 2 before anything is written, also when the database is given through a link (SQLite
// keeps its files beside the file the link leads to).
TEST(RunnerResultSafety, ReportPathNamingTheDatabaseIsRefused) {
    StoredResult stored;
    fs::create_symlink("out.db", stored / "link.html");
    fs::create_symlink(stored / "out.db-wal", stored / "wal-link.html");
    fs::create_directories(stored / "sub");
    fs::create_symlink("../out.db-shm", stored / "sub/shm-link.html");
    fs::create_hard_link(stored / "out.db", stored / "hard.html");
    fs::create_symlink("out.db", stored / "link.db");
    fs::create_symlink("../link.db", stored / "sub/link.db");
    struct Case {
        std::string db;
        std::string report;
    };
    const Case cases[] = {
        {"out.db", "out.db"},
        {"out.db", "./out.db"},
        {"out.db", "sub/../out.db"},
        {"out.db", "out.db-wal"},
        {"out.db", "out.db-shm"},
        {"out.db", "out.db-journal"},
        {"out.db", "link.html"},
        {"out.db", "wal-link.html"},
        {"out.db", "sub/shm-link.html"},
        {"out.db", "hard.html"},
        {"out.db", "'" + (stored / "out.db").string() + "'"},
        {"link.db", "out.db-wal"},
        {"link.db", "out.db-shm"},
        {"sub/link.db", "out.db-journal"},
        {"link.db", "link.db-wal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db + " " + c.report);
        std::string err;
        EXPECT_EQ(RunCli("--mode duplicate --root tree --log-dir logs --db " + c.db + " --report " + c.report,
                         stored.dir.path(), &err, true),
                  2);
        std::string shown = c.report;
        shown.erase(std::remove(shown.begin(), shown.end(), '\''), shown.end());
        EXPECT_NE(err.find("Report path names the database: " + shown), std::string::npos) << err;
        EXPECT_EQ(LineCount(err), 1) << err;
        EXPECT_TRUE(dptest::ReadFile(stored / "out.db") == stored.before) << "the database changed";
        for (const char* companion : {"out.db-wal", "out.db-shm", "out.db-journal"})
            EXPECT_FALSE(fs::exists(stored / companion)) << companion;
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

// The page is made where nothing can be planted for it: a link or a file of the user's at a name beside
// the report that the runner's pid predicts is neither followed nor replaced, and the report gets the mode
// of any new file.
TEST(RunnerResultSafety, NamesPlantedBesideTheReportAreLeftAlone) {
    struct Case {
        const char* name;
        const char* plant;  // run by the shell that then becomes the runner, so $$ is the runner's pid
    };
    const Case cases[] = {
        {"a link to another file", "ln -s victim.txt .r.html.$$.partial"},
        {"a file of the user's", "printf mine > .r.html.$$.partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredResult stored;
        dptest::WriteFile(stored / "victim.txt", "keep me");
        std::string out;
        EXPECT_EQ(
            RunCli("--mode duplicate --root tree --db out.db --log-dir logs --report r.html",
                   stored.dir.path(), &out, false, std::string("umask 022 && ") + c.plant + " && exec "),
            0)
            << out;
        EXPECT_TRUE(dptest::ReadFile(stored / "victim.txt") == "keep me") << "the link was followed";
        std::vector<fs::path> planted;
        for (const auto& entry : fs::directory_iterator(stored.dir.path()))
            if (entry.path().filename().string().rfind(".r.html.", 0) == 0)
                planted.push_back(entry.path());
        ASSERT_EQ(planted.size(), 1u);
        if (fs::is_symlink(fs::symlink_status(planted[0])))
            EXPECT_EQ(fs::read_symlink(planted[0]), "victim.txt");
        else
            EXPECT_EQ(dptest::ReadFile(planted[0]), "mine");
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(stored / "r.html")));
        const std::string page = dptest::ReadFile(stored / "r.html");
        EXPECT_EQ(page.rfind("\xEF\xBB\xBF<!DOCTYPE html>", 0), 0u);
        EXPECT_EQ(page.substr(page.size() - 14), "</body></html>");
        EXPECT_EQ(
            fs::status(stored / "r.html").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(std::distance(fs::directory_iterator(stored.dir.path()), fs::directory_iterator()), 7);
        EXPECT_EQ(stored.CompletedSessions(), 1);
    }
}

// Starts the runner in dir with its output dropped; its pid.
pid_t StartRunner(const fs::path& dir, std::vector<std::string> args) {
    std::string runner = dptest::Runner();
    std::vector<char*> argv{runner.data()};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.c_str()) != 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(127);
        ::execv(runner.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// True while the process holds a page for dir/r.html that does not have that name yet: a file of dir that
// it has open without a name or under a hidden one, or a hidden file beside the report.
bool PagePending(pid_t pid, const fs::path& dir) {
    const std::string prefix = dir.string() + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* open = ::opendir(fds.c_str())) {
        bool pending = false;
        while (const dirent* entry = ::readdir(open)) {
            char target[4096];
            const ssize_t n = ::readlinkat(::dirfd(open), entry->d_name, target, sizeof target - 1);
            const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            pending =
                pending || (text.rfind(prefix, 0) == 0 && (text.find(" (deleted)") != std::string::npos ||
                                                           text.rfind(prefix + ".r.html.", 0) == 0));
        }
        ::closedir(open);
        if (pending)
            return true;
    }
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(".r.html.", 0) == 0)
            return true;
    return false;
}

// A run ended by SIGTERM while its page waits for the report's name (it is written while the result is
// saved) leaves no file of it beside the report; the earlier result stays.
TEST(RunnerResultSafety, TerminatedRunLeavesNoPageBehind) {
    StoredResult stored;
    const fs::path& dir = stored.dir.path();
    // Many groups, so that the page waits through a long save.
    for (int i = 0; i < 3000; ++i) {
        const std::string data = dptest::RandomBytes(64, 100 + i);
        dptest::WriteFile(dir / ("many/" + std::to_string(i) + "a"), data);
        dptest::WriteFile(dir / ("many/" + std::to_string(i) + "b"), data);
    }
    bool terminated = false;
    // A run that ends before its page was seen waiting is run again.
    for (int attempt = 0; attempt < 5 && !terminated; ++attempt) {
        const pid_t pid = StartRunner(dir, {"--mode", "duplicate", "--root", "many", "--db", "out.db",
                                            "--report", "r.html", "--log-dir", "logs"});
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        while (!ended && !PagePending(pid, dir)) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ended) {
            ::kill(pid, SIGTERM);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        terminated = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.rfind(".r.html", 0), 0u) << name;
            if (name == "r.html") {
                const std::string page = dptest::ReadFile(entry.path());
                EXPECT_EQ(page.substr(page.size() - 14), "</body></html>");
            }
        }
        fs::remove(dir / "r.html");
    }
    EXPECT_TRUE(terminated) << "no run was seen with its page waiting";
    EXPECT_EQ(IntegrityText(dir / "out.db"), "ok");
    EXPECT_EQ(
        QueryInt(dir / "out.db",
                 "SELECT count(*) FROM scan_sessions WHERE status = 'completed' AND root_path LIKE '%/tree'"),
        1);
}

// Runs the statements on a new database file.
void MakeDatabase(const fs::path& path, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
}

// The result tables as the first version made them (today's tables without the columns added since), with
// one stored result.
constexpr const char* kOldestLayout =
    "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT UNIQUE NOT NULL,folder TEXT NOT NULL "
    "DEFAULT '',size INTEGER NOT NULL DEFAULT 0,mtime INTEGER NOT NULL DEFAULT 0,hash TEXT NOT NULL DEFAULT "
    "'',status INTEGER NOT NULL DEFAULT 0,flagtype INTEGER NOT NULL DEFAULT 0,last_seen_tick INTEGER NOT "
    "NULL DEFAULT 0);"
    "CREATE TABLE scan_sessions (session_id INTEGER PRIMARY KEY AUTOINCREMENT,scan_tick INTEGER NOT NULL "
    "DEFAULT 0,mode TEXT NOT NULL DEFAULT 'similar',root_path TEXT NOT NULL DEFAULT '',status TEXT NOT NULL "
    "DEFAULT 'completed',current_selected_files INTEGER NOT NULL DEFAULT 0,current_selected_bytes INTEGER "
    "NOT NULL DEFAULT 0,deleted_files_count INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TABLE result_groups (session_id INTEGER NOT NULL,group_type INTEGER NOT NULL,group_id INTEGER "
    "NOT NULL,category TEXT NOT NULL DEFAULT 'other',item_count INTEGER NOT NULL DEFAULT 0,total_size_bytes "
    "INTEGER NOT NULL DEFAULT 0,cover_path_utf8 TEXT NOT NULL DEFAULT '',cover_title TEXT NOT NULL DEFAULT "
    "'',group_state TEXT NOT NULL DEFAULT 'normal',created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,PRIMARY KEY(session_id, group_type, group_id));"
    "CREATE TABLE result_group_items (session_id INTEGER NOT NULL,group_type INTEGER NOT NULL,group_id "
    "INTEGER NOT NULL,item_index INTEGER NOT NULL,score REAL NOT NULL DEFAULT 0.0,PRIMARY KEY(session_id, "
    "group_type, group_id, item_index));"
    "INSERT INTO scan_sessions(scan_tick, mode, root_path) VALUES(1, 'duplicate', '/old');"
    "INSERT INTO result_groups(session_id, group_type, group_id, item_count) VALUES(1, 0, 1, 2);";

// Which files the runner takes as its database and which it refuses, byte for byte unchanged.
TEST(RunnerResultSafety, DatabasesOfOtherProgramsAndNewerVersionsAreRefusedUnchanged) {
    StoredResult stored;
    const fs::path& dir = stored.dir.path();
    dptest::WriteFile(dir / "empty.db", "");
    {
        const dptest::ScopedEnv data("LOCALAPPDATA", (dir / "appdata").c_str());
        std::string out;
        ASSERT_EQ(RunCli("cloud accounts list", dir, &out), 0) << out;
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir / "appdata"))
        if (entry.path().filename() == "local.db")
            fs::copy_file(entry.path(), dir / "cloud-only.db");
    MakeDatabase(dir / "oldest.db", kOldestLayout);
    MakeDatabase(dir / "earlier.db", (std::string(kOldestLayout) + "PRAGMA user_version = 14;").c_str());
    // The layout before sessions recorded what their run could not read.
    fs::copy_file(dir / "out.db", dir / "version15.db");
    MakeDatabase(dir / "version15.db",
                 "ALTER TABLE scan_sessions DROP COLUMN unreadable_entries; PRAGMA user_version = 15;");
    // The layout before items kept the modification time their scan saw.
    fs::copy_file(dir / "out.db", dir / "version16.db");
    MakeDatabase(dir / "version16.db",
                 "ALTER TABLE result_group_items DROP COLUMN mtime; PRAGMA user_version = 16;");
    fs::copy_file(dir / "out.db", dir / "current.db");
    fs::copy_file(dir / "out.db", dir / "newer.db");
    MakeDatabase(dir / "newer.db", "PRAGMA user_version = 99;");
    MakeDatabase(
        dir / "files.db",
        "CREATE TABLE files(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO files(name) VALUES('a');");
    MakeDatabase(dir / "version7.db", "CREATE TABLE notes(text TEXT); PRAGMA user_version = 7;");
    dptest::WriteFile(dir / "random.db", dptest::RandomBytes(8192, 3));

    struct Case {
        std::string db;
        std::string refusal;  // empty: the run uses the file
    };
    const Case cases[] = {
        {"empty.db", ""},
        {"cloud-only.db", ""},
        {"oldest.db", ""},
        {"earlier.db", ""},
        {"version15.db", ""},
        {"version16.db", ""},
        {"current.db", ""},
        {"newer.db", "Database was made by a newer version of this program: newer.db"},
        {"files.db", "Not a database of this program: files.db"},
        {"version7.db", "Not a database of this program: version7.db"},
        {"random.db", "Not a database of this program: random.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        const std::string before = dptest::ReadFile(dir / c.db);
        std::string err;
        const int code =
            RunCli("--mode duplicate --root tree --log-dir logs --db " + c.db + " --report " + c.db + ".html",
                   dir, &err, true);
        if (c.refusal.empty()) {
            EXPECT_EQ(code, 0) << err;
            EXPECT_EQ(QueryInt(dir / c.db,
                               "SELECT count(*) FROM scan_sessions WHERE status = 'completed' AND "
                               "root_path LIKE '%/tree'"),
                      1);
            EXPECT_EQ(QueryInt(dir / c.db, "PRAGMA user_version;"), 17);
            EXPECT_EQ(QueryInt(dir / c.db,
                               "SELECT count(*) FROM pragma_table_info('scan_sessions') WHERE name = "
                               "'unreadable_entries'"),
                      1);
            EXPECT_EQ(QueryInt(dir / c.db,
                               "SELECT count(*) FROM pragma_table_info('result_group_items') WHERE name = "
                               "'mtime'"),
                      1);
            EXPECT_EQ(IntegrityText(dir / c.db), "ok");
            continue;
        }
        EXPECT_EQ(code, 3);
        EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        EXPECT_EQ(LineCount(err), 1) << err;
        EXPECT_TRUE(dptest::ReadFile(dir / c.db) == before) << "the file changed";
        for (const char* companion : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(dir / (c.db + companion))) << companion;
        EXPECT_FALSE(fs::exists(dir / (c.db + ".html")));
    }
    // The earlier results in the older files are still there.
    EXPECT_EQ(QueryInt(dir / "oldest.db", "SELECT item_count FROM result_groups WHERE session_id = 1"), 2);
    EXPECT_EQ(QueryInt(dir / "version15.db", "SELECT count(*) FROM scan_sessions"), 1);
    EXPECT_EQ(QueryInt(dir / "current.db", "SELECT count(*) FROM scan_sessions"), 1);
}

// A writer killed in the middle of its commit: a VFS over SQLite's own that lets the first write to the
// database file through (its first page, written first) and kills the process at the second.
const sqlite3_io_methods* gRealFileMethods = nullptr;
sqlite3_io_methods gDyingWriteMethods;
int gDatabaseWrites = 0;

int DyingWrite(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
    if (++gDatabaseWrites > 1)
        ::raise(SIGKILL);
    return gRealFileMethods->xWrite(file, data, size, offset);
}

int DyingOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int rc = real->xOpen(real, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && file->pMethods) {
        gRealFileMethods = file->pMethods;
        gDyingWriteMethods = *file->pMethods;
        gDyingWriteMethods.xWrite = DyingWrite;
        file->pMethods = &gDyingWriteMethods;
    }
    return rc;
}

// Leaves the database in rollback mode with a hot journal: a child process runs the transaction and is
// killed in its commit, after the journal was synced and the first page of the file was overwritten.
void KillWriterInItsCommit(const fs::path& db) {
    MakeDatabase(db, "PRAGMA journal_mode = DELETE;");
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs dying = *real;
        dying.zName = "dying-writer";
        dying.pAppData = real;
        dying.xOpen = DyingOpen;
        sqlite3_vfs_register(&dying, 0);
        sqlite3* h = nullptr;
        sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, dying.zName);
        sqlite3_exec(h,
                     "PRAGMA synchronous = FULL; BEGIN; CREATE TABLE killed_writer(x); "
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO killed_writer SELECT randomblob(200) FROM n; "
                     "DELETE FROM result_group_items; COMMIT;",
                     nullptr, nullptr, nullptr);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_GT(fs::file_size(db.string() + "-journal"), 0u);
}

// The environment that makes every write to a copy the database check makes fail with ENOSPC, through the
// preloaded library of no_room_preload.c.
std::string NoRoomPrefix() {
    const char* bin = std::getenv("DP_BINARY_DIR");
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD='" +
           std::string(bin ? bin : ".") + "/tests/tools/libdp_no_room.so' DP_NO_ROOM_SUFFIX=/check.db ";
}

// A database left with a hot journal is judged as it will be once rolled back, on a private copy under the
// temporary folder: a database of this program is then rolled back and used, another program's is refused
// and left as it is with its journal. A file SQLite finds damaged is called damaged, not another program's;
// a temporary folder without room for the copy is named as the cause.
TEST(RunnerResultSafety, HotJournalsAndDamagedFilesAreJudgedBeforeAnyRollback) {
    StoredResult stored;
    const fs::path& dir = stored.dir.path();
    const std::string data = dptest::RandomBytes(3000, 9);
    dptest::WriteFile(dir / "other/a.bin", data);
    dptest::WriteFile(dir / "other/b.bin", data);
    for (const char* copy : {"ours.db", "unsaved.db", "damaged.db"})
        fs::copy_file(dir / "out.db", dir / copy);
    MakeDatabase(dir / "notes.db",
                 "CREATE TABLE notes(text TEXT); CREATE TABLE result_group_items(x); "
                 "INSERT INTO notes VALUES('keep me');");
    for (const char* killed : {"ours.db", "unsaved.db", "notes.db"})
        KillWriterInItsCommit(dir / killed);
    // The first page past the file header (the root of the schema) overwritten; the page size is the
    // header's big-endian 16-bit number at offset 16.
    std::string bytes = dptest::ReadFile(dir / "damaged.db");
    const int pageSize = static_cast<unsigned char>(bytes[16]) << 8 | static_cast<unsigned char>(bytes[17]);
    std::fill(bytes.begin() + 100, bytes.begin() + pageSize, '\xff');
    dptest::WriteFile(dir / "damaged.db", bytes);
    fs::create_directories(dir / "scratch");

    struct Case {
        std::string db;
        std::string temporary;  // the temporary folder of the run
        bool noRoom;            // writes to the private copy fail with ENOSPC
        std::string refusal;    // empty: the run recovers and uses the file
    };
    const Case cases[] = {
        {"ours.db", "scratch", false, ""},
        {"notes.db", "scratch", false, "Not a database of this program: notes.db"},
        {"damaged.db", "scratch", false,
         "Database is damaged: damaged.db (database disk image is malformed)"},
        {"unsaved.db", "missing", false, "Database needs recovery: unsaved.db ("},
        {"unsaved.db", "scratch", true,
         "Database needs recovery: unsaved.db (a write was interrupted and no copy could be checked: no room "
         "in the temporary folder " +
             (dir / "scratch").string() + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db + " in " + c.temporary);
        const fs::path db = dir / c.db;
        const std::string before = dptest::ReadFile(db);
        const std::string journal = dptest::ReadFile(db.string() + "-journal");
        std::string err;
        const int code = RunCli(
            "--mode duplicate --root other --log-dir logs --db " + c.db + " --report " + c.db + ".html", dir,
            &err, true, "TMPDIR='" + (dir / c.temporary).string() + "' " + (c.noRoom ? NoRoomPrefix() : ""));
        EXPECT_TRUE(fs::is_empty(dir / "scratch"));
        if (c.refusal.empty()) {
            EXPECT_EQ(code, 0) << err;
            EXPECT_FALSE(fs::exists(db.string() + "-journal"));
            EXPECT_EQ(IntegrityText(db), "ok");
            // The killed writer's transaction is rolled back: its table is gone and its delete undone.
            EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM sqlite_master WHERE name = 'killed_writer'"), 0);
            EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM result_group_items WHERE session_id = 1"), 2);
            EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM scan_sessions WHERE status = 'completed'"), 2);
            continue;
        }
        EXPECT_EQ(code, 3);
        EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        EXPECT_EQ(LineCount(err), 1) << err;
        EXPECT_TRUE(dptest::ReadFile(db) == before) << "the file changed";
        EXPECT_TRUE(dptest::ReadFile(db.string() + "-journal") == journal) << "the journal changed";
        EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    }
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A run killed while it copies a database with a hot journal for judging leaves a whole copy of the database
// in its private folder; the next run removes it, whatever database that run opens, and links in it, never
// what they lead to. The copy of a run that is still alive, a link of that name and a folder of another user
// are left as they are.
TEST(RunnerResultSafety, CopyOfAKilledDatabaseCheckIsRemovedByTheNextRun) {
    StoredResult stored;
    const fs::path& dir = stored.dir.path();
    fs::copy_file(dir / "out.db", dir / "hot.db");
    KillWriterInItsCommit(dir / "hot.db");
    const fs::path tmp = dir / "tmp";
    dptest::WriteFile(dir / "elsewhere/keep", "keep");
    fs::create_directories(tmp);
    fs::create_directory_symlink(dir / "elsewhere", tmp / "dp-db-check-link");
    if (::geteuid() == 0) {
        dptest::WriteFile(tmp / "dp-db-check-other/keep", "keep");
        ASSERT_EQ(::chown((tmp / "dp-db-check-other").c_str(), 65534, 65534), 0);
    }
    const std::vector<std::string> planted = Entries(tmp);
    fs::create_directories(tmp / "dp-db-check-abandoned");
    fs::create_symlink(dir / "elsewhere/keep", tmp / "dp-db-check-abandoned/check.db");
    fs::create_directory_symlink(dir / "elsewhere", tmp / "dp-db-check-abandoned/folder");
    const std::string env = "TMPDIR='" + tmp.string() + "' ";
    const auto run = [](const std::string& db) {
        return "--mode duplicate --root tree --log-dir logs --db " + db + " --report " + db + ".html";
    };

    std::string out;
    bool reached = false;
    fs::path copy;
    const auto killWhileCopying = [&](pid_t held) {
        // The database is copied, its journal not yet. Another run meanwhile leaves that copy alone.
        std::string other;
        EXPECT_EQ(RunCli(run("out.db"), dir, &other, false, env), 0) << other;
        for (const std::string& name : Entries(tmp))
            if (std::find(planted.begin(), planted.end(), name) == planted.end())
                copy = tmp / name / "check.db";
        ::kill(held, SIGKILL);
    };
    EXPECT_NE(dptest::RunCliHeldAtOpen(run("hot.db"), dir, env, "check.db-journal", killWhileCopying, &out,
                                       &reached),
              0);
    ASSERT_TRUE(reached) << out;
    ASSERT_FALSE(copy.empty()) << "the held run's copy was removed";
    EXPECT_TRUE(dptest::ReadFile(copy) == dptest::ReadFile(dir / "hot.db"));

    EXPECT_EQ(RunCli(run("out.db"), dir, &out, false, env), 0) << out;
    EXPECT_EQ(Entries(tmp), planted);
    EXPECT_TRUE(fs::is_symlink(tmp / "dp-db-check-link"));
    EXPECT_EQ(dptest::ReadFile(dir / "elsewhere/keep"), "keep");
    // The database whose check was cut off is judged again and recovered.
    EXPECT_EQ(RunCli(run("hot.db"), dir, &out, false, env), 0) << out;
    EXPECT_FALSE(fs::exists(dir / "hot.db-journal"));
    EXPECT_EQ(Entries(tmp), planted);
}

// A database that cannot take the run's session row fails the run before the walk, with SQLite's reason;
// the earlier result stays.
TEST(RunnerResultSafety, ReadOnlyOrFullDatabaseFailsBeforeTheWalk) {
    StoredResult stored;
    const fs::path& dir = stored.dir.path();
    for (const char* open : {"", "tree"})
        fs::permissions(dir / open, fs::perms::all);
    const std::string run = "--mode duplicate --root tree --report r2.html --log-dir own-logs";
    fs::create_directories(dir / "own-logs");
    fs::permissions(dir / "own-logs", fs::perms::all);

    // The database belongs to root: an unprivileged run can only read it.
    std::string out;
    EXPECT_EQ(RunCli(run + " --db out.db", dir, &out, false, kAsNobody), 12) << out;
    EXPECT_NE(out.find("Scan did not create a result session: attempt to write a readonly database"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Scanned:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Scanning files"), std::string::npos) << out;
    EXPECT_EQ(stored.CompletedSessions(), 1);
    EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM result_group_items"), 2);

    // A copy on a file system with room for the shared-memory file only, in a mount namespace of its own.
    dptest::WriteFile(
        dir / "full.sh",
        "mount -t tmpfs -o size=4m tmpfs full && cp out.db full/out.db && "
        "dd if=/dev/zero of=full/room bs=4k count=9 2>/dev/null && "
        "(dd if=/dev/zero of=full/filler bs=4k 2>/dev/null || true) && rm full/room && exec \"$@\"\n");
    fs::create_directories(dir / "full");
    out.clear();
    EXPECT_EQ(RunCli(run + " --db full/out.db", dir, &out, false, "unshare -m sh full.sh "), 12) << out;
    EXPECT_NE(out.find("Scan did not create a result session: database or disk is full"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Scanned:"), std::string::npos) << out;
}

// A root renamed or replaced after the start-up check (here while another writer holds the database) fails
// the run with status 2 naming it, and the earlier result of that root stays.
TEST(RunnerResultSafety, RootLostAfterTheStartFailsTheRun) {
    struct Case {
        const char* name;
        const char* change;  // shell run in the tree's folder once the run has checked its roots
    };
    const Case cases[] = {
        {"renamed", "mv tree tree-moved"},
        {"replaced by another folder", "mv tree tree-moved && mkdir tree && echo x > tree/new.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredResult stored;
        const fs::path& dir = stored.dir.path();
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "out.db").c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        const std::string cmd = "cd '" + dir.string() + "' && '" + dptest::Runner() +
                                "' --mode duplicate --root tree --db out.db --report r2.html --log-dir logs2 "
                                "2>&1 >/dev/null; echo rc=$?";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // The run makes its log file once its roots were checked; it then waits for the writer.
        for (int i = 0; i < 6000 && !fs::exists(dir / "logs2/logs"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(std::system(("cd '" + dir.string() + "' && " + c.change).c_str()), 0);
        sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        std::string err;
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            err.append(buf, n);
        ::pclose(pipe);
        EXPECT_NE(err.find("Scan root was lost during the scan: " + (dir / "tree").string()),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("rc=2"), std::string::npos) << err;
        EXPECT_EQ(stored.CompletedSessions(), 1);
        EXPECT_EQ(QueryInt(dir / "out.db",
                           "SELECT count(*) FROM result_group_items i JOIN scan_sessions s ON s.session_id = "
                           "i.session_id WHERE s.status = 'completed'"),
                  2);
        EXPECT_FALSE(fs::exists(dir / "r2.html"));
    }
}

// A run that could not read every entry saves its result, marked with what it could not read, and never
// removes a complete earlier result of its roots; it replaces an earlier incomplete one, so that the
// results of a root that always holds an unreadable folder do not pile up. A complete run replaces all.
TEST(RunnerResultSafety, IncompleteRunsReplaceOnlyIncompleteResults) {
    StoredResult stored;
    const fs::path& dir = stored.dir.path();
    fs::create_directories(dir / "tree/closed");
    fs::permissions(dir / "tree/closed", fs::perms::none);
    for (const char* open : {"", "tree", "out.db"})
        fs::permissions(dir / open, fs::perms::all);
    const auto sessions = [&] {
        return QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'") *
                   100 +
               QueryInt(dir / "out.db",
                        "SELECT count(*) FROM scan_sessions WHERE status = 'completed' AND "
                        "unreadable_entries = 1");
    };
    for (const char* run : {"r2", "r3", "r4"}) {
        SCOPED_TRACE(run);
        std::string out;
        EXPECT_EQ(RunCli(std::string("--mode duplicate --root tree --db out.db --report ") + run +
                             ".html --log-dir logs-" + run,
                         dir, &out, false, kAsNobody),
                  0)
            << out;
        EXPECT_NE(out.find("1 entry could not be read"), std::string::npos) << out;
        // The complete first result and the latest incomplete one.
        EXPECT_EQ(sessions(), 201);
        EXPECT_EQ(QueryInt(dir / "out.db", "SELECT min(session_id) FROM scan_sessions"), 1);
    }
    EXPECT_EQ(QueryInt(dir / "out.db",
                       "SELECT count(*) FROM result_group_items i JOIN scan_sessions s ON s.session_id = "
                       "i.session_id WHERE s.unreadable_entries = 0"),
              2);

    fs::permissions(dir / "tree/closed", fs::perms::all);
    std::string out;
    EXPECT_EQ(RunCli("--mode duplicate --root tree --db out.db --report r5.html --log-dir logs5", dir, &out),
              0)
        << out;
    EXPECT_EQ(sessions(), 100);
    EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions"), 1);
}

// `cloud accounts list` on an accounts database it cannot use is an error with one line; the file stays.
TEST(RunnerResultSafety, AccountListOnAForeignDatabaseFails) {
    dptest::TempDir dir;
    const dptest::ScopedEnv data("LOCALAPPDATA", (dir / "appdata").c_str());
    std::string out;
    ASSERT_EQ(RunCli("cloud accounts list", dir.path(), &out), 0) << out;
    fs::path accounts;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "appdata"))
        if (entry.path().filename() == "local.db")
            accounts = entry.path();
    ASSERT_FALSE(accounts.empty());
    fs::remove(accounts);
    MakeDatabase(accounts, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep me');");
    const std::string before = dptest::ReadFile(accounts);
    std::string err;
    EXPECT_EQ(RunCli("cloud accounts list", dir.path(), &err, true), 3);
    EXPECT_EQ(err, "Not a database of this program: " + accounts.string() + "\n");
    EXPECT_TRUE(dptest::ReadFile(accounts) == before) << "the accounts database changed";
}

// An accounts database of ours whose account table cannot be read (past the header and schema) is an
// error, not an empty list, and the file stays as it was.
TEST(RunnerResultSafety, AccountListOnACorruptAccountTableFails) {
    dptest::TempDir dir;
    const dptest::ScopedEnv data("LOCALAPPDATA", (dir / "appdata").c_str());
    std::string out;
    // Asking for an account's status makes the cloud tables.
    RunCli("cloud status --provider dropbox --account-id none", dir.path(), &out);
    fs::path accounts;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "appdata"))
        if (entry.path().filename() == "local.db")
            accounts = entry.path();
    ASSERT_FALSE(accounts.empty()) << out;
    MakeDatabase(accounts, "INSERT INTO cloud_accounts(provider, account_id, email) "
                           "VALUES('dropbox', 'id-1', 'a@example.com');");
    out.clear();
    ASSERT_EQ(RunCli("cloud accounts list", dir.path(), &out), 0) << out;
    ASSERT_NE(out.find("id-1"), std::string::npos) << out;

    // The account table's own page is overwritten; the first page (header and schema) stays sound.
    const long long root = QueryInt(accounts, "SELECT rootpage FROM sqlite_master WHERE name = 'cloud_accounts'");
    const long long pageSize = QueryInt(accounts, "PRAGMA page_size");
    ASSERT_GT(root, 1);
    std::string bytes = dptest::ReadFile(accounts);
    std::fill_n(bytes.begin() + (root - 1) * pageSize, pageSize, '\xff');
    dptest::WriteFile(accounts, bytes);

    std::string err;
    EXPECT_EQ(RunCli("cloud accounts list", dir.path(), &err, true), 3);
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err, "Database cannot be read: " + accounts.string() + " (database disk image is malformed)\n");
    EXPECT_TRUE(dptest::ReadFile(accounts) == bytes) << "the accounts database changed";
}

}  // namespace
