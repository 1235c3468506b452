/*
 * Tests the SQLite helpers: the busy-retry exec and step calls, which make eight attempts and log
 * a "[SqliteRetry]" line for each retry, ScopedTransaction with its begin, commit, rollback and
 * ownership hand-over, ExecLogged, ScopedPerfTimer, and the transaction records of
 * DPDatabaseManager. Lock contention comes from a second connection that holds BEGIN IMMEDIATE,
 * and commit failures come from deferred foreign keys that are checked only at COMMIT. LogCapture
 * and RecordCapture collect the log lines and diagnostic records that the checks read.
 */
#include "core/sqlite_access.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/database_manager.h"
#include "db_test_support.h"
#include "test_support.h"

namespace {

using dbtest::Connection;
using dbtest::Contains;
using dbtest::LogCapture;
using dbtest::RecordCapture;

// A database with table t, and a second connection that holds its write lock.
class BusyDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // Both connections open the same file; once holder_ holds BEGIN IMMEDIATE, every write
        // from writer_ meets SQLITE_BUSY.
        ASSERT_EQ(writer_.Exec("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT UNIQUE);"), SQLITE_OK);
        ASSERT_EQ(holder_.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    }
    // Ends the holder's transaction so the lock does not outlive the test.
    void TearDown() override { holder_.Exec("ROLLBACK;"); }

    dptest::TempDir dir_;
    LogCapture log_{dir_.path()};
    Connection writer_{dir_ / "busy.db"};
    Connection holder_{dir_ / "busy.db"};
};

// Eight attempts with a retry line after each failed attempt but the last give seven lines
// numbered 1/8 to 7/8; rc=5 is SQLITE_BUSY.
TEST_F(BusyDatabase, ExecGivesUpAfterEightAttemptsWithSevenRetryLines) {
    int32_t rc = -1;
    EXPECT_FALSE(DP::ExecWithBusyRetry(writer_.get(), "INSERT INTO t(b) VALUES('x');", "test insert", &rc));
    EXPECT_EQ(rc, SQLITE_BUSY);
    const auto lines = log_.LinesContaining("[SqliteRetry]");
    ASSERT_EQ(lines.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(
            Contains(lines[static_cast<std::size_t>(i)],
                     "[SqliteRetry] test insert busy rc=5 ext=5 attempt=" + std::to_string(i + 1) + "/8"))
            << lines[static_cast<std::size_t>(i)];
}

TEST_F(BusyDatabase, LockReleasedAtTheThirdAttemptGivesTwoLinesAndSuccess) {
    // SQLite asks the busy handler once per attempt; at the third the holder lets go and the attempt goes on.
    struct Release {
        Connection* holder;
        int calls = 0;
    } release{&holder_};
    // Returning 0 makes SQLite end that attempt with SQLITE_BUSY; on the third call the handler
    // commits the holder and returns 1, so SQLite retries inside that attempt and succeeds. Two
    // failed attempts give two retry lines, the second reading "attempt=2/8".
    sqlite3_busy_handler(
        writer_.get(),
        [](void* context, int) -> int {
            auto* r = static_cast<Release*>(context);
            if (++r->calls < 3)
                return 0;
            r->holder->Exec("COMMIT;");
            return 1;
        },
        &release);
    int32_t rc = -1;
    EXPECT_TRUE(DP::ExecWithBusyRetry(writer_.get(), "INSERT INTO t(b) VALUES('x');", "third", &rc));
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(release.calls, 3);
    const auto lines = log_.LinesContaining("[SqliteRetry]");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[1], "attempt=2/8"));
    EXPECT_EQ(writer_.Scalar("SELECT count(*) FROM t;"), "1");
}

TEST_F(BusyDatabase, StepRetriesWhileLocked) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(writer_.get(), "INSERT INTO t(b) VALUES('y');", -1, &stmt, nullptr),
              SQLITE_OK);
    // Stepping retries the same way as exec and returns SQLITE_BUSY after the last attempt.
    EXPECT_EQ(DP::StepWithBusyRetry(writer_.get(), stmt, "step insert"), SQLITE_BUSY);
    sqlite3_finalize(stmt);
    EXPECT_EQ(log_.LinesContaining("[SqliteRetry] step insert busy").size(), 7u);
}

TEST_F(BusyDatabase, TransactionBeginRetriesOnlyWithALabel) {
    // Begin without a label tries once and returns the rc and the SQLite message; the transaction
    // stays closed.
    DP::ScopedTransaction once(writer_.get());
    const DP::TransactionStep refused = once.Begin();
    EXPECT_EQ(refused.rc, SQLITE_BUSY);
    EXPECT_EQ(refused.message, "database is locked");
    EXPECT_FALSE(once.IsOpen());

    DP::ScopedTransaction retried(writer_.get());
    // With a label, Begin retries like exec and logs seven lines under that label.
    EXPECT_FALSE(retried.Begin("test begin"));
    // Only the labelled begin retried.
    const auto lines = log_.LinesContaining("[SqliteRetry]");
    EXPECT_EQ(lines.size(), 7u);
    for (const std::string& line : lines)
        EXPECT_TRUE(Contains(line, "[SqliteRetry] test begin busy rc=5")) << line;
}

// A table whose rows need a parent at COMMIT: a child without one makes the COMMIT fail and leaves the
// transaction open.
class TransactionDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // Deferred foreign keys let a child row without a parent insert fine and fail only at
        // COMMIT.
        ASSERT_EQ(db_.Exec("PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY); "
                           "CREATE TABLE c(pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"),
                  SQLITE_OK);
    }
    std::string Count(const char* table) { return db_.Scalar(std::string("SELECT count(*) FROM ") + table); }

    dptest::TempDir dir_;
    Connection db_{dir_ / "t.db"};
};

TEST_F(TransactionDatabase, KeptOnlyWhenCommittedForEachKind) {
    // A custom kind built from savepoint SQL; it runs inside an outer BEGIN, so its rollback
    // leaves that outer transaction open.
    const DP::TransactionKind savepoint{"SAVEPOINT s;", "RELEASE s;", "ROLLBACK TO s; RELEASE s;"};
    struct Case {
        const char* name;
        const DP::TransactionKind& kind;
        bool insideOuter;
        bool commit;
        const char* rowsAfter;
    };
    const std::vector<Case> cases = {
        {"deferred committed", DP::kDeferredTransaction, false, true, "1"},
        {"deferred dropped", DP::kDeferredTransaction, false, false, "0"},
        {"immediate committed", DP::kImmediateTransaction, false, true, "1"},
        {"immediate dropped", DP::kImmediateTransaction, false, false, "0"},
        {"savepoint released", savepoint, true, true, "1"},
        {"savepoint dropped", savepoint, true, false, "0"},
    };
    for (const Case& c : cases) {
        // Empties p so each case starts from zero rows.
        ASSERT_EQ(db_.Exec("DELETE FROM p;"), SQLITE_OK);
        if (c.insideOuter) {
            ASSERT_EQ(db_.Exec("BEGIN;"), SQLITE_OK);
        }
        {
            DP::ScopedTransaction transaction(db_.get(), c.kind);
            ASSERT_TRUE(transaction.Begin()) << c.name;
            EXPECT_TRUE(transaction.IsOpen()) << c.name;
            ASSERT_EQ(db_.Exec("INSERT INTO p(id) VALUES(1);"), SQLITE_OK) << c.name;
            if (c.commit) {
                EXPECT_TRUE(transaction.Commit()) << c.name;
                EXPECT_FALSE(transaction.IsOpen()) << c.name;
            }
        }
        // A savepoint leaves the caller's transaction open either way.
        EXPECT_EQ(sqlite3_get_autocommit(db_.get()) == 0, c.insideOuter) << c.name;
        if (c.insideOuter) {
            ASSERT_EQ(db_.Exec("COMMIT;"), SQLITE_OK) << c.name;
        }
        EXPECT_EQ(Count("p"), c.rowsAfter) << c.name;
    }
}

TEST_F(TransactionDatabase, FailedCommitStaysOpenUntilRolledBack) {
    {
        DP::ScopedTransaction transaction(db_.get());
        ASSERT_TRUE(transaction.Begin());
        ASSERT_EQ(db_.Exec("INSERT INTO p(id) VALUES(7); INSERT INTO c(pid) VALUES(8);"), SQLITE_OK);
        // The deferred check fails at COMMIT with SQLITE_CONSTRAINT; the transaction remains open
        // until something rolls it back.
        const DP::TransactionStep committed = transaction.Commit();
        EXPECT_EQ(committed.rc, SQLITE_CONSTRAINT);
        EXPECT_EQ(committed.message, "FOREIGN KEY constraint failed");
        EXPECT_TRUE(transaction.IsOpen());
        EXPECT_EQ(sqlite3_get_autocommit(db_.get()), 0);
    }
    // The destructor rolled back the failed transaction, so neither row remains.
    EXPECT_NE(sqlite3_get_autocommit(db_.get()), 0);
    EXPECT_EQ(Count("p"), "0");
    EXPECT_EQ(Count("c"), "0");

    // An explicit rollback ends it whatever it gives; a second one fails and says why.
    DP::ScopedTransaction transaction(db_.get());
    ASSERT_TRUE(transaction.Begin());
    EXPECT_TRUE(transaction.Rollback());
    EXPECT_FALSE(transaction.IsOpen());
    const DP::TransactionStep again = transaction.Rollback();
    EXPECT_EQ(again.rc, SQLITE_ERROR);
    EXPECT_EQ(again.message, "cannot rollback - no transaction is active");
}

// After first Disowns the open transaction and taker TakeOvers it, first's destructor leaves it
// open and taker's destructor rolls it back, removing the row.
TEST_F(TransactionDatabase, TakenOverTransactionIsRolledBackByItsNewOwnerOnly) {
    {
        DP::ScopedTransaction taker(db_.get());
        {
            DP::ScopedTransaction first(db_.get());
            ASSERT_TRUE(first.Begin());
            ASSERT_EQ(db_.Exec("INSERT INTO p(id) VALUES(1);"), SQLITE_OK);
            first.Disown();
            taker.TakeOver();
        }
        EXPECT_EQ(sqlite3_get_autocommit(db_.get()), 0);  // the first owner left it open
        EXPECT_TRUE(taker.IsOpen());
    }
    EXPECT_NE(sqlite3_get_autocommit(db_.get()), 0);
    EXPECT_EQ(Count("p"), "0");
}

// Rows, done and non-busy failures return on the first attempt, so no retry lines are logged.
TEST(SqliteAccess, StepReturnsRowsAndNonBusyFailuresAtOnce) {
    dptest::TempDir dir;
    LogCapture log(dir.path());
    Connection db(dir / "s.db");
    ASSERT_EQ(db.Exec("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT UNIQUE); INSERT INTO t(b) VALUES('x');"),
              SQLITE_OK);
    struct Case {
        const char* sql;
        int expected;
    };
    const std::vector<Case> cases = {
        {"SELECT b FROM t;", SQLITE_ROW},
        {"INSERT INTO t(b) VALUES('new');", SQLITE_DONE},
        {"INSERT INTO t(b) VALUES('x');", SQLITE_CONSTRAINT},
    };
    for (const Case& c : cases) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), c.sql, -1, &stmt, nullptr), SQLITE_OK);
        EXPECT_EQ(DP::StepWithBusyRetry(db.get(), stmt, "case"), c.expected) << c.sql;
        sqlite3_finalize(stmt);
    }
    int32_t rc = 0;
    EXPECT_FALSE(DP::ExecWithBusyRetry(db.get(), "INSERT INTO nowhere VALUES(1);", "missing", &rc));
    EXPECT_EQ(rc, SQLITE_ERROR);
    // The rc output is optional; this call passes none.
    EXPECT_TRUE(DP::ExecWithBusyRetry(db.get(), "INSERT INTO t(b) VALUES('z');", "no output"));
    EXPECT_TRUE(log.LinesContaining("[SqliteRetry]").empty());
}

TEST(SqliteAccess, ExecLoggedReportsTheFailureAndReturnsTheFirstValue) {
    dptest::TempDir dir;
    LogCapture log(dir.path());
    Connection db(dir / "s.db");
    std::string mode;
    // The first value of the result, here the new journal mode, is written to the output string.
    EXPECT_TRUE(DP::ExecLogged(db.get(), "mode", "PRAGMA journal_mode = WAL;", &mode));
    EXPECT_EQ(mode, "wal");
    // A failing statement returns false and logs one line with the label, rc, message and SQL
    // text.
    EXPECT_FALSE(DP::ExecLogged(db.get(), "config", "PRAGMA nonsense syntax(;"));
    const auto lines = log.LinesContaining("DB Error: exec [config] failed rc=1 err=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], "sql=PRAGMA nonsense syntax(;"));
}

TEST(SqliteAccess, ScopedPerfTimerLogsWholeMilliseconds) {
    dptest::TempDir dir;
    LogCapture log(dir.path());
    { DP::ScopedPerfTimer timer("DB_Batch_7"); }
    {
        DP::ScopedPerfTimer timer("Slow_Step");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const auto lines = log.Lines();
    // Whole milliseconds: "took <n> ms"; an empty scope usually takes 0, a busy machine may add some.
    const auto took = [&](const std::string& label) {
        const std::string prefix = "[Perf] " + label + " took ";
        for (const std::string& line : lines)
            if (const auto pos = line.find(prefix); pos != std::string::npos) {
                std::size_t used = 0;
                const int ms = std::stoi(line.substr(pos + prefix.size()), &used);
                if (line.compare(pos + prefix.size() + used, 3, " ms") == 0)
                    return ms;
            }
        return -1;
    };
    EXPECT_GE(took("DB_Batch_7"), 0);
    EXPECT_GE(took("Slow_Step"), 30);
}

// Transactions of the engine connection, through a real manager and its diagnostics.
class EngineTransactions : public ::testing::Test {
protected:
    // A real manager opened on a new file in the temp directory.
    void SetUp() override { ASSERT_TRUE(manager_.open((dir_ / "local.db").string())); }

    // A transaction id of 0 means no transaction is recorded on the manager.
    uint64_t RecordedTransactionId() { return DP::ReadTransactionAssociation(&manager_).transactionId; }
    std::vector<std::string> Transactions() { return records_.RecordsStartingWith("[SQLite] transaction "); }

    dptest::TempDir dir_;
    LogCapture log_{dir_.path()};
    RecordCapture records_;
    DP::DPDatabaseManager manager_;
};

// Begin records a nonzero id, and commit writes a record with the same id and then clears it to 0.
TEST_F(EngineTransactions, BeginAndCommitRecordTheSameTransaction) {
    EXPECT_TRUE(manager_.beginTransaction());
    const uint64_t id = RecordedTransactionId();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(manager_.commitTransaction());
    EXPECT_EQ(RecordedTransactionId(), 0u);
    const auto records = Transactions();
    ASSERT_EQ(records.size(), 2u);
    const std::string idText = " transaction_id=" + std::to_string(id) + " ";
    EXPECT_TRUE(Contains(records[0], idText + "operation=begin outcome=success "));
    EXPECT_TRUE(Contains(records[0], " sql=BEGIN IMMEDIATE; rc=0 "));
    EXPECT_TRUE(Contains(records[1], idText + "operation=commit outcome=commit duration_ms="));
    // A fast commit record carries no SQL text; compare the slow commit test below.
    EXPECT_FALSE(Contains(records[1], "sql="));
}

TEST_F(EngineTransactions, BeginInsideAnOpenTransactionFailsAndKeepsTheRecordedId) {
    ASSERT_TRUE(manager_.beginTransaction());
    const uint64_t id = RecordedTransactionId();
    // A second begin fails with rc=1 and leaves the first transaction's id in place; its failure
    // record does not carry that id.
    EXPECT_FALSE(manager_.beginTransaction());
    EXPECT_EQ(RecordedTransactionId(), id);

    const auto records = Transactions();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(Contains(records[1], "operation=begin outcome=failure "));
    EXPECT_FALSE(Contains(records[1], " transaction_id=" + std::to_string(id) + " "));
    bool failureRecord = false;
    // Besides the transaction record, a failure record starting "process_id=" names the engine
    // role, the rc and the SQL.
    for (const std::string& r : records_.Records())
        failureRecord |= r.starts_with("process_id=") && Contains(r, " role=engine operation=begin ") &&
                         Contains(r, " rc=1 ") && Contains(r, "sql=BEGIN IMMEDIATE; ");
    EXPECT_TRUE(failureRecord);

    // The rollback record carries the id of the transaction that was begun first.
    EXPECT_TRUE(manager_.rollbackTransaction());
    EXPECT_EQ(RecordedTransactionId(), 0u);
    const auto after = Transactions();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(Contains(after[2],
                         " transaction_id=" + std::to_string(id) + " operation=rollback outcome=rollback "));
    EXPECT_TRUE(Contains(after[2], " sql=ROLLBACK; "));
    manager_.close();
    // The log line is counted after close.
    EXPECT_EQ(
        log_.LinesContaining("Begin transaction failed: cannot start a transaction within a transaction")
            .size(),
        1u);
}

TEST_F(EngineTransactions, FailedCommitKeepsTheIdForTheRollback) {
    // A deferred foreign key violation makes COMMIT fail and leaves the transaction open.
    sqlite3* db = manager_.connectionHandle();
    ASSERT_EQ(
        sqlite3_exec(db,
                     "PRAGMA foreign_keys = ON; CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                     "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_TRUE(manager_.beginTransaction());
    const uint64_t id = RecordedTransactionId();
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO child VALUES(42);", nullptr, nullptr, nullptr), SQLITE_OK);

    // COMMIT fails with rc=19, SQLITE_CONSTRAINT, and the id stays recorded so the following
    // rollback is reported under it.
    EXPECT_FALSE(manager_.commitTransaction());
    EXPECT_EQ(RecordedTransactionId(), id);
    EXPECT_TRUE(manager_.rollbackTransaction());
    EXPECT_EQ(RecordedTransactionId(), 0u);

    const auto records = Transactions();
    ASSERT_EQ(records.size(), 3u);
    const std::string idText = " transaction_id=" + std::to_string(id) + " ";
    EXPECT_TRUE(Contains(records[1], idText + "operation=commit outcome=failure "));
    EXPECT_TRUE(Contains(records[1], " autocommit=false sql=COMMIT; rc=19 "));
    EXPECT_TRUE(Contains(records[2], idText + "operation=rollback outcome=rollback "));
    bool commitFailure = false;
    for (const std::string& r : records_.Records())
        commitFailure |=
            r.starts_with("process_id=") && Contains(r, idText + "role=engine operation=commit ");
    EXPECT_TRUE(commitFailure);
    // A fresh connection sees no child rows, so the rollback reached the file.
    EXPECT_EQ(Connection(dir_ / "local.db").Scalar("SELECT count(*) FROM child;"), "0");
}

TEST_F(EngineTransactions, SlowCommitCarriesItsStatement) {
    ASSERT_TRUE(manager_.beginTransaction());
    DP::TransactionAssociation association = DP::ReadTransactionAssociation(&manager_);
    // Moving the start time back by 6e9 ns makes the commit duration at least 6000 ms, so
    // "duration_ms=6" matches its leading digit.
    association.startTimeNs -= 6'000'000'000;  // began six seconds ago
    DP::StoreTransactionAssociation(&manager_, association);
    EXPECT_TRUE(manager_.commitTransaction());
    const auto records = Transactions();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(Contains(records[1], "operation=commit outcome=commit duration_ms=6"));
    // A slow commit record carries its SQL text, unlike a fast one.
    EXPECT_TRUE(Contains(records[1], " sql=COMMIT; "));
}

TEST(EngineTransactionsClosed, StepsOnAClosedManagerFailWithoutCrashing) {
    RecordCapture records;
    DP::DPDatabaseManager manager;
    // A manager that was never opened fails each step, and any record it writes reports
    // connection_id=0.
    EXPECT_FALSE(manager.beginTransaction());
    EXPECT_FALSE(manager.commitTransaction());
    EXPECT_FALSE(manager.rollbackTransaction());
    for (const std::string& r : records.RecordsStartingWith("[SQLite] transaction "))
        EXPECT_TRUE(Contains(r, "connection_id=0 ")) << r;
}

}  // namespace
