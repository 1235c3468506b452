/*
 * Exercises DP::DPDatabaseManager against real SQLite files in a per-test temporary folder. Each
 * test drives the manager, then checks the outcome from outside: through a separate
 * dbtest::Connection on the same file, through log lines captured by LogCapture, and through the
 * "[SQLite] ..." records gathered by RecordCapture. The checks cover the settings a new file
 * receives, what close does to the write-ahead log and the records, reopening and empty paths, and
 * waiting on locks held elsewhere. They also cover open fallbacks and failures, and the manager's
 * own queries.
 */
#include "core/database_manager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite_access.h"
#include "db_test_support.h"
#include "test_support.h"

namespace {

using dbtest::Connection;
using dbtest::Contains;
using dbtest::LogCapture;
using dbtest::RecordCapture;
namespace fs = std::filesystem;

class DatabaseManager : public ::testing::Test {
protected:
    // Builds a path under the test's folder; folders named in relative need not exist yet.
    std::string DbPath(const std::string& relative = "local.db") { return (dir_ / relative).string(); }

    dptest::TempDir dir_;
    // Built from dir_.path(), so it must stay declared after dir_, because members are constructed
    // in declaration order.
    LogCapture log_{dir_.path()};
    RecordCapture records_;
};

TEST_F(DatabaseManager, OpensANewFileInAMissingFolder) {
    // The parent folders are missing, so open has to create them before SQLite can make the file.
    const std::string path = DbPath("nested/deeper/local.db");
    DP::DPDatabaseManager manager;
    ASSERT_TRUE(manager.open(path));
    ASSERT_NE(manager.connectionHandle(), nullptr);
    EXPECT_TRUE(fs::is_regular_file(path));

    // A separate connection reads the settings back, showing they were stored in the file and not
    // only set on the manager's connection.
    Connection check(path);
    EXPECT_EQ(check.Scalar("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(check.Scalar("PRAGMA user_version;"), "17");
    EXPECT_EQ(check.Scalar("PRAGMA page_size;"), "16384");
    // Synchronous NORMAL (1): the delete journal lives in this file.
    sqlite3_stmt* stmt = nullptr;
    // synchronous is a per-connection setting, so it is read through the manager's own handle
    // rather than through check.
    ASSERT_EQ(sqlite3_prepare_v2(manager.connectionHandle(), "PRAGMA synchronous;", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);

    // Exactly one open record is written. It carries the same connection id that the
    // read-transaction association and the diagnostics lookup report for this handle.
    const auto opens = records_.RecordsStartingWith("[SQLite] open ");
    ASSERT_EQ(opens.size(), 1u);
    const uint64_t id = DP::ReadTransactionAssociation(&manager).connectionId;
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(opens[0].starts_with("[SQLite] open connection_id=" + std::to_string(id) +
                                     " role=engine flags=6 db_path=" + path + " pid="))
        << opens[0];
    EXPECT_TRUE(opens[0].ends_with(" busy_timeout=5000 "));
    EXPECT_EQ(DP::DbDiagnostics::ConnectionIdForHandle(manager.connectionHandle()), id);

    manager.close();
    const auto lines = log_.Lines();
    // The success line must be logged, and the WAL fallback warning must not appear.
    bool connected = false;
    for (const std::string& line : lines) {
        connected |= Contains(line, "Database connected and optimized.");
        EXPECT_FALSE(Contains(line, "WAL journal mode failed")) << line;
    }
    EXPECT_TRUE(connected);
}

TEST_F(DatabaseManager, CloseCheckpointsTheLogAndWritesTheCloseRecords) {
    const std::string path = DbPath();
    // A second connection keeps the log file from being removed at close.
    DP::DPDatabaseManager manager;
    ASSERT_TRUE(manager.open(path));
    Connection other(path);
    ASSERT_EQ(other.Scalar("SELECT count(*) FROM files;"), "0");
    sqlite3* handle = manager.connectionHandle();
    ASSERT_EQ(
        sqlite3_exec(handle, "INSERT INTO files(path) VALUES('/a'); INSERT INTO files(path) VALUES('/b');",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // The two inserts sit in the -wal file before close. Its size is 0 afterwards, so close
    // checkpointed them into the main file, where other counts them.
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    const uint64_t id = DP::ReadTransactionAssociation(&manager).connectionId;

    manager.close();
    EXPECT_EQ(manager.connectionHandle(), nullptr);
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
    EXPECT_EQ(other.Scalar("SELECT count(*) FROM files;"), "2");

    const auto closes = records_.RecordsStartingWith("[SQLite] close ");
    ASSERT_EQ(closes.size(), 1u);
    // The close record is matched whole: a clean close reports rc=0, autocommit on and no
    // outstanding statements.
    EXPECT_EQ(closes[0], "[SQLite] close connection_id=" + std::to_string(id) +
                             " role=engine rc=0 pre_close_last_extended_rc=0 autocommit=true "
                             "outstanding_statements=0 outcome=close_v2_ok ");
    const auto cleanups = records_.RecordsStartingWith("[SQLite] association_cleanup ");
    ASSERT_EQ(cleanups.size(), 1u);
    EXPECT_EQ(cleanups[0], "[SQLite] association_cleanup connection_id=" + std::to_string(id) +
                               " association_removed=true");
    // After close, the diagnostics lookup no longer maps the old handle to its id.
    EXPECT_EQ(DP::DbDiagnostics::ConnectionIdForHandle(handle), 0u);

    manager.close();  // a second close does nothing
    // Still one close record, so the second close returned without writing another.
    EXPECT_EQ(records_.RecordsStartingWith("[SQLite] close ").size(), 1u);
}

TEST_F(DatabaseManager, AnExistingDatabaseKeepsItsPageSize) {
    const std::string path = DbPath();
    {
        // The block ends this manager's lifetime before the older layout is written over the file.
        DP::DPDatabaseManager first;
        ASSERT_TRUE(first.open(path));
    }
    {
        // A database made before new files took larger pages.
        Connection older(path);
        // The page size can change only through VACUUM outside WAL mode, so the journal is
        // switched to DELETE first. The inserted row shows later that reopening keeps the data.
        ASSERT_EQ(older.Exec("PRAGMA journal_mode = DELETE; PRAGMA page_size = 4096; VACUUM; "
                             "INSERT INTO files(path) VALUES ('/kept/a.txt');"),
                  SQLITE_OK);
        ASSERT_EQ(older.Scalar("PRAGMA page_size;"), "4096");
    }
    // Reopening must switch the file back to WAL without raising its page size to the value new
    // files get.
    DP::DPDatabaseManager manager;
    ASSERT_TRUE(manager.open(path));
    manager.close();
    Connection check(path);
    EXPECT_EQ(check.Scalar("PRAGMA page_size;"), "4096");
    EXPECT_EQ(check.Scalar("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(check.Scalar("SELECT path FROM files;"), "/kept/a.txt");
}

TEST_F(DatabaseManager, ReopenClosesTheFirstConnectionFirst) {
    DP::DPDatabaseManager manager;
    ASSERT_TRUE(manager.open(DbPath("a.db")));
    ASSERT_TRUE(manager.open(DbPath("b.db")));
    std::vector<std::string> kinds;
    // Each record is cut at " connection_id=" to keep only its kind. This shows that the first
    // connection's close and cleanup come before the second open.
    for (const std::string& r : records_.Records())
        kinds.push_back(r.substr(0, r.find(" connection_id=")));
    EXPECT_EQ(kinds, (std::vector<std::string>{"[SQLite] open", "[SQLite] close",
                                               "[SQLite] association_cleanup", "[SQLite] open"}));

    // An empty path is refused and the open connection stays.
    sqlite3* handle = manager.connectionHandle();
    EXPECT_FALSE(manager.open(""));
    EXPECT_EQ(manager.connectionHandle(), handle);
    manager.close();
    EXPECT_EQ(log_.LinesContaining("DB Error: empty db path").size(), 1u);
}

TEST_F(DatabaseManager, OpenWaitsForAnotherConnectionsLock) {
    const std::string path = DbPath();
    {
        DP::DPDatabaseManager first;
        ASSERT_TRUE(first.open(path));
    }
    Connection holder(path);
    // DELETE mode makes the exclusive transaction block readers too, which WAL would not. Opening
    // therefore has to wait for the lock.
    ASSERT_EQ(holder.Exec("PRAGMA journal_mode = DELETE;"), SQLITE_OK);
    ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE; INSERT INTO files(path) VALUES('/held');"), SQLITE_OK);
    // The lock is released after 300 ms, well within the 5000 ms busy timeout the open record
    // reports, so open succeeds only if it waits.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Exec("COMMIT;");
    });
    DP::DPDatabaseManager manager;
    const bool opened = manager.open(path);
    release.join();
    EXPECT_TRUE(opened);
    manager.close();
    EXPECT_TRUE(log_.LinesContaining("DB Error").empty());
}

// Connections that open one new database at the same moment all open it, in WAL mode, with the tables:
// the journal mode switch of one must wait for another's schema creation instead of failing.
TEST_F(DatabaseManager, ConnectionsOpeningOneNewDatabaseTogetherAllOpenIt) {
    // Six managers race to open one new file, and the race is repeated over 20 fresh files to make
    // a conflicting interleaving more likely.
    constexpr int kConnections = 6;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string path = DbPath("together" + std::to_string(round) + ".db");
        std::vector<DP::DPDatabaseManager> managers(kConnections);
        // Results go into ints rather than std::vector<bool>, whose packed elements share bytes,
        // so writes from different threads would race.
        std::vector<int> opened(kConnections, 0);
        std::vector<std::thread> threads;
        for (int k = 0; k < kConnections; ++k)
            threads.emplace_back([&, k] { opened[k] = managers[k].open(path) ? 1 : 0; });
        for (std::thread& thread : threads)
            thread.join();
        // On failure, the message lists captured lines containing "rror" or "arn", catching error
        // and warning lines whatever the case of their first letter.
        EXPECT_EQ(opened, std::vector<int>(kConnections, 1)) << [&] {
            std::string text;
            for (const std::string& line : log_.Lines())
                if (line.find("rror") != std::string::npos || line.find("arn") != std::string::npos)
                    text += line + "\n";
            return text;
        }();
        for (DP::DPDatabaseManager& manager : managers)
            manager.close();
        // Checked only after every manager has closed: the file must have ended in WAL mode with
        // the result_groups table present.
        Connection check(path);
        EXPECT_EQ(check.Scalar("PRAGMA journal_mode;"), "wal");
        EXPECT_EQ(check.Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'result_groups';"), "1");
    }
    // No error line may appear in any round, even when every open succeeded.
    const auto errors = log_.LinesContaining("DB Error");
    EXPECT_TRUE(errors.empty()) << errors.size()
                                << " errors, first: " << (errors.empty() ? "" : errors.front());
}

TEST_F(DatabaseManager, FallsBackWhenTheJournalModeStaysAnother) {
    // An in-memory database reports "memory" when asked for WAL.
    DP::DPDatabaseManager manager;
    ASSERT_TRUE(manager.open(":memory:"));
    manager.close();
    // The fallback is logged once, and open still succeeds.
    const auto warnings = log_.LinesContaining(
        "DB Warning: WAL journal mode failed for new db, falling back to DELETE for path=:memory:");
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(DatabaseManager, OpenFailsWhenTheFolderCannotBeMade) {
    // A regular file sits where a folder is needed, so creating the parent folders fails. Open
    // still tries SQLite, which then fails too, and both failures are logged.
    dptest::WriteFile(dir_ / "plain-file", "x");
    DP::DPDatabaseManager manager;
    EXPECT_FALSE(manager.open(DbPath("plain-file/sub/local.db")));
    EXPECT_EQ(manager.connectionHandle(), nullptr);
    const auto lines = log_.Lines();
    bool warning = false;
    bool openError = false;
    for (const std::string& line : lines) {
        warning |= Contains(line, "DB Warning: failed to create db parent directory [");
        openError |= Contains(line, "DB Error: sqlite3_open16 failed rc=14 ");
    }
    EXPECT_TRUE(warning);
    EXPECT_TRUE(openError);
    // A failed open writes no open record.
    EXPECT_TRUE(records_.Records().empty());
}

TEST_F(DatabaseManager, FailedSchemaClosesTheConnection) {
    const std::string path = DbPath();
    {
        Connection db(path);
        // An older version of our own file (so it is not refused as another program's) that blocks "files".
        ASSERT_EQ(db.Exec("CREATE TABLE scan_sessions(session_id, scan_tick, mode, root_path, status); "
                          "CREATE INDEX files ON scan_sessions(mode); PRAGMA user_version = 3;"),
                  SQLITE_OK);
    }
    DP::DPDatabaseManager manager;
    // The index named files blocks creating the files table, so open must fail and leave no handle
    // behind.
    EXPECT_FALSE(manager.open(path));
    EXPECT_EQ(manager.connectionHandle(), nullptr);
    EXPECT_EQ(log_.LinesContaining("Database schema initialization failed").size(), 1u);
}

TEST_F(DatabaseManager, OwnQueries) {
    DP::DPDatabaseManager manager;
    // Before open, the queries return empty, 0 and true rather than failing.
    EXPECT_TRUE(manager.getEnabledIgnoreFilePaths().empty());
    EXPECT_EQ(manager.maxResultGroupId(1, "0"), 0);
    EXPECT_TRUE(manager.initializeResultGroupStats(1, "0", nullptr));

    ASSERT_TRUE(manager.open(DbPath()));
    sqlite3* db = manager.connectionHandle();
    // The rows cover each filter. The empty value, the disabled rule and the folder rule must be
    // left out, and group ids differ by session and by group type.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO ignore_rules(rule_type, match_value, is_enabled) VALUES"
                           "('file_path', '/b/skip', 1), ('file_path', '', 1), ('file_path', '/off', 0),"
                           "('folder', '/folder', 1), ('file_path', '/a/Skip', 1);"
                           "INSERT INTO scan_sessions(scan_tick) VALUES(1);"
                           "INSERT INTO result_groups(session_id, group_type, group_id) VALUES"
                           "(1, 0, 3), (1, 0, 9), (1, 1, 4), (2, 0, 20);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Enabled file_path rules with non-empty values, in the order inserted and with their case
    // kept.
    EXPECT_EQ(manager.getEnabledIgnoreFilePaths(), (std::vector<std::string>{"/b/skip", "/a/Skip"}));
    // The highest group_id for the session and the group type given as text; no matching row gives
    // 0.
    EXPECT_EQ(manager.maxResultGroupId(1, "0"), 9);
    EXPECT_EQ(manager.maxResultGroupId(1, "1"), 4);
    EXPECT_EQ(manager.maxResultGroupId(5, "0"), 0);

    EXPECT_TRUE(manager.updateResultSessionSourceType(1, "cloud"));
    EXPECT_TRUE(manager.updateResultSessionSourceType(99, "cloud"));  // no row: nothing changes
    Connection check(DbPath());
    EXPECT_EQ(check.Column("SELECT source_type FROM scan_sessions ORDER BY session_id;"),
              (std::vector<std::string>{"cloud"}));
    manager.close();
    // After close, the update fails.
    EXPECT_FALSE(manager.updateResultSessionSourceType(1, "local"));
    // Both successful updates are logged, including the one that matched no row; the call after
    // close logs no update line.
    const auto updated = log_.LinesContaining("[Phase1][session] updated session_id=");
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_TRUE(Contains(updated[1], "session_id=99 source_type=cloud"));
}

}  // namespace
