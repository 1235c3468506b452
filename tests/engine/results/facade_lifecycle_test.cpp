// The error record's vocabularies, the result connections, the facade's owner-thread guard and
// thread-local slots, the write coordinator and the settings sync, on real database files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../core/db_test_support.h"
#include "deruravad/dpui_facade_service.h"
#include "result_db_fixture.h"
#include "results/db_slots.h"
#include "results/db_write_coordinator.h"
#include "results/facade_call.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;

// Answers true as soon as any string holds the needle as a substring and false for an empty list,
// so record checks depend neither on record order nor on the rest of each line.
bool AnyContains(const std::vector<std::string>& texts, const std::string& needle) {
    for (const auto& t : texts)
        if (t.find(needle) != std::string::npos)
            return true;
    return false;
}

// Parsing accepts only the exact lowercase words; a changed case, a leading space, a plural, the
// empty string and "all" all parse to 0.
TEST(ResultTextHelpers, ParseAndNameCategoriesStatesAndCodes) {
    const std::vector<std::pair<std::string, int32_t>> categories = {
        {"document", 1}, {"image", 2},  {"music", 3},  {"video", 4}, {"folder", 5}, {"other", 6},
        {"Document", 0}, {" image", 0}, {"images", 0}, {"", 0},      {"all", 0},
    };
    for (const auto& [text, value] : categories) {
        EXPECT_EQ(DP::ParseResultCategory(text), value) << text;
        // The round trip is checked only for recognised words, because 0 is named "all" and not
        // after the text that produced it.
        if (value != 0) {
            EXPECT_EQ(DP::ResultCategoryText(value), text);
        }
    }
    // Every value outside 1..6 is named "all", zero and negatives included.
    for (int32_t outside : {0, 7, -1})
        EXPECT_EQ(DP::ResultCategoryText(outside), "all");

    // A state of 0 is both "normal" and the answer for unrecognised text, so "Ignored", "active"
    // and "" cannot be told apart from "normal" by the parsed value.
    const std::vector<std::pair<std::string, int32_t>> states = {
        {"normal", 0},   {"ignored", 1}, {"collapsed_singleton", 2},
        {"resolved", 3}, {"invalid", 4}, {"Ignored", 0},
        {"active", 0},   {"", 0},
    };
    for (const auto& [text, value] : states)
        EXPECT_EQ(DP::ParseGroupState(text), value) << text;

    const std::vector<std::string> words = {
        "ok",   "invalid_argument", "not_found",       "db_error",   "io_error", "permission_denied",
        "busy", "canceled",         "partial_failure", "unsupported"};
    // The words are indexed by code in enum order, so code 3 must name "db_error"; a new code
    // inserted in the middle shifts every later word.
    for (int32_t code = 0; code < 10; ++code)
        EXPECT_EQ(DP::DpuiErrorCodeWord(code), words[static_cast<size_t>(code)]);
    // Codes outside 0..9, above or below, are named "unknown".
    EXPECT_STREQ(DP::DpuiErrorCodeWord(10), "unknown");
    EXPECT_STREQ(DP::DpuiErrorCodeWord(-1), "unknown");

    DpuiError error{DpuiErrorCode::Busy, "old", "old detail"};
    // The record's own message is passed as the new message, so the source and the target of the
    // assignment alias; the message must survive while the code and the detail change.
    DP::SetDpuiError(&error, DpuiErrorCode::NotFound, error.message, "new");
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "old");
    EXPECT_EQ(error.detail, "new");
    DP::SetDpuiError(nullptr, DpuiErrorCode::DbError, "x", "y");  // no-op
}

TEST(ResultDbConnections, PairOpensOnWalDatabaseWithDiagnosticsRecords) {
    dptest::ResultDb fixture;
    dbtest::RecordCapture records;
    DP::DpuiFacadeService facade;
    // The record is filled with stale values first, so the checks below show that a successful
    // open resets it to Ok with an empty message.
    DpuiError error{DpuiErrorCode::Busy, "stale", "stale"};
    ASSERT_TRUE(facade.OpenResultDb(fixture.path().c_str(), &error)) << error.message << error.detail;
    EXPECT_EQ(error.code, DpuiErrorCode::Ok);
    EXPECT_TRUE(error.message.empty());
    // One open record per role shows that the pair is two separate connections, one for mutation
    // and one for queries.
    const auto opens = records.RecordsStartingWith("[SQLite] open ");
    EXPECT_TRUE(AnyContains(opens, "role=dpui-mutation"));
    EXPECT_TRUE(AnyContains(opens, "role=dpui-query"));
    facade.CloseResultDb();
    const auto closes = records.RecordsStartingWith("[SQLite] close ");
    // Closing the pair writes exactly one close record per connection.
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_TRUE(AnyContains(closes, "outcome=close_v2_ok"));
}

TEST(ResultDbConnections, PairRefusesDatabaseThatIsNotWal) {
    DP::DpuiFacadeService facade;
    DpuiError error;
    // An in-memory database answers the WAL pragma with "memory" and no error.
    EXPECT_FALSE(facade.OpenResultDb(":memory:", &error));
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "result database is not in WAL mode");
    // A fresh record shows that the refused open left no mutation connection behind.
    DpuiError after;
    EXPECT_FALSE(facade.SyncSettingsToDb({}, {}, &after));
    EXPECT_EQ(after.message, "result mutation database is not open");
}

// The parent folders "new/deeper" are created before the open is tried, yet the database file
// itself is not, so a failed open leaves an empty folder chain.
TEST(ResultDbConnections, MissingFileFailsWithoutCreatingItButMakesItsFolder) {
    dptest::TempDir dir;
    const auto path = dir / "new" / "deeper" / "local.db";
    DP::DpuiFacadeService facade;
    DpuiError error;
    EXPECT_FALSE(facade.OpenResultDb(path.string().c_str(), &error));
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "open result database failed");
    EXPECT_FALSE(error.detail.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
}

// The result services and the rules write before a scan refuse another program's database and one a
// newer version made, before anything is written: the file stays byte for byte.
TEST(ResultDbConnections, ForeignAndNewerDatabasesAreRefusedUnchanged) {
    dptest::TempDir dir;
    // Builds each file with the raw SQLite API; an ASSERT failure inside this void lambda returns
    // only from the lambda, and the test goes on.
    const auto make = [&](const char* name, const char* sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open((dir / name).c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    };
    make("files.db",
         "CREATE TABLE files(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO files VALUES(1, 'a');");
    // A nonzero user_version on a file with none of this program's tables is still reported as
    // foreign, not as newer.
    make("version7.db", "CREATE TABLE notes(text TEXT); PRAGMA user_version = 7;");
    {
        dptest::ResultDb ours;
        // The fixture's connection is closed before copying, so the copy is made with no
        // connection open on the source.
        ours.manager().close();
        std::filesystem::copy_file(ours.path(), dir / "newer.db");
    }
    // The copy keeps this program's schema but gets a user_version above any the program knows,
    // which selects the "newer version" message instead of "foreign".
    make("newer.db", "PRAGMA user_version = 99;");
    // A file of random bytes, so SQLite does not recognise it as a database at all.
    dptest::WriteFile(dir / "random.db", dptest::RandomBytes(4096, 5));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"files.db", "Not a database of this program: "},
        {"version7.db", "Not a database of this program: "},
        {"random.db", "Not a database of this program: "},
        {"newer.db", "Database was made by a newer version of this program: "},
    };
    // For each file the open must fail, the message must be the case's prefix followed by the full
    // path, a later sync must fail, and the bytes must match the copy read beforehand.
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        const std::string before = dptest::ReadFile(path);
        DP::DpuiFacadeService facade;
        DpuiError error;
        EXPECT_FALSE(facade.OpenResultDb(path.c_str(), &error));
        EXPECT_EQ(error.code, DpuiErrorCode::DbError);
        EXPECT_EQ(error.message, message + path);
        DpuiError sync;
        // A non-empty sync is attempted after the refused open, to prove that no connection was
        // left that could write the rules.
        EXPECT_FALSE(facade.SyncSettingsToDb({"/a"}, {"1\t/b"}, &sync));
        EXPECT_TRUE(dptest::ReadFile(path) == before) << "the file changed";
        // No -wal file shows that the journal mode was never switched on this file.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    }
}

TEST(ResultDbConnections, FolderCreationFailureIsAnIoErrorWithTheSystemText) {
    dptest::TempDir dir;
    // A regular file named "plain" occupies a place where the path needs a folder.
    dptest::WriteFile(dir / "plain", "x");  // a file where a folder is needed
    DP::DpuiResultDbService service;
    DpuiError error;
    EXPECT_FALSE(service.OpenDatabase((dir / "plain" / "sub" / "local.db").string(),
                                      DP::DpuiDbOpenRole::Mutation, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::IoError);
    EXPECT_EQ(error.message, "create database directory failed");
    // The detail is the operating system's text for the failed folder creation, and the code is
    // IoError, not DbError.
    EXPECT_EQ(error.detail, "Not a directory");
    // The requested role is kept by the service even when the open fails.
    EXPECT_EQ(service.role(), DP::DpuiDbOpenRole::Mutation);
}

TEST(ResultDbConnections, CloseWithPreparedStatementRecordsDeferredClose) {
    dptest::ResultDb fixture;
    dbtest::RecordCapture records;
    DP::DpuiResultDbService service;
    ASSERT_TRUE(service.OpenDatabase(fixture.path(), DP::DpuiDbOpenRole::Query, nullptr));
    // This statement is left unfinalized on the service's own handle, which forces the close to be
    // deferred.
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(service.handle(), "SELECT count(*) FROM files;", -1, &stmt, nullptr),
              SQLITE_OK);
    service.CloseDatabase();
    // The service reports itself closed at once, even though SQLite keeps the handle alive until
    // the pending statement is finalized.
    EXPECT_FALSE(service.isOpen());
    const auto closes = records.RecordsStartingWith("[SQLite] close ");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_NE(closes[0].find("outcome=close_v2_deferred_statements"), std::string::npos) << closes[0];
    // The deferred-close record includes the SQL text of each pending statement.
    EXPECT_NE(closes[0].find("SELECT count(*) FROM files;"), std::string::npos) << closes[0];
    // With sqlite3_close_v2, finalizing the last statement is what releases the deferred
    // connection.
    sqlite3_finalize(stmt);
}

// The facade records the thread that opened it; other threads are refused for open and sync, but
// CloseResultDb is accepted from any thread.
TEST(FacadeGuards, OtherThreadIsRefusedButMayClose) {
    dptest::ResultDb fixture;
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(fixture.path().c_str(), nullptr));
    std::thread other([&] {
        DpuiError open;
        EXPECT_FALSE(facade.OpenResultDb(fixture.path().c_str(), &open));
        EXPECT_EQ(open.code, DpuiErrorCode::InvalidArgument);
        EXPECT_EQ(open.message, "DpuiFacadeService used from a different thread");
        DpuiError sync;
        EXPECT_FALSE(facade.SyncSettingsToDb({"/a"}, {}, &sync));
        EXPECT_EQ(sync.message, "DpuiFacadeService used from a different thread");
        facade.CloseResultDb();
    });
    // Joining first guarantees that the other thread's close has happened before the owner thread
    // checks for it.
    other.join();
    DpuiError error;
    EXPECT_FALSE(facade.SyncSettingsToDb({}, {}, &error));
    EXPECT_EQ(error.message, "result mutation database is not open");
}

TEST(FacadeGuards, EmptyOrNullPathLeavesOpenPairOpen) {
    dptest::ResultDb fixture;
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(fixture.path().c_str(), nullptr));
    // Both a null path and an empty path are refused before the current pair is touched.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        DpuiError error;
        EXPECT_FALSE(facade.OpenResultDb(path, &error));
        EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);
        EXPECT_EQ(error.message, "database path is empty");
    }
    // A successful sync with a null error record proves that the pair opened earlier is still
    // open.
    EXPECT_TRUE(facade.SyncSettingsToDb({}, {}, nullptr));
}

TEST(FacadeGuards, SlotsAreRestoredAfterNestedCallsAndExceptions) {
    // These pointers are never dereferenced; they are only stored in the slots and compared.
    auto* outerQuery = reinterpret_cast<sqlite3*>(0x10);
    auto* outerMutation = reinterpret_cast<sqlite3*>(0x20);
    auto* inner = reinterpret_cast<sqlite3*>(0x30);
    {
        DP::ScopedDbSlots outer(DP::DbSlotUse::Both, outerQuery, outerMutation);
        {
            // A Mutation scope replaces only the mutation slot, so the null query argument is
            // ignored and the outer query handle stays visible.
            DP::ScopedDbSlots nested(DP::DbSlotUse::Mutation, nullptr, inner);
            EXPECT_EQ(DP::CurrentQueryDb(), outerQuery);
            EXPECT_EQ(DP::CurrentMutationDb(), inner);
        }
        // Leaving the nested scope restores the previous mutation handle, not null.
        EXPECT_EQ(DP::CurrentMutationDb(), outerMutation);
        DpuiError error;
        // The exception unwinds through the nested scope's destructor, which restores the slots;
        // GuardedFacadeCall then catches it and reports DbError with the exception's text as the
        // detail.
        const bool answered = DP::GuardedFacadeCall("Test", &error, [&]() -> bool {
            DP::ScopedDbSlots nested(DP::DbSlotUse::Query, inner, nullptr);
            throw std::runtime_error("boom");
        });
        EXPECT_FALSE(answered);
        EXPECT_EQ(error.code, DpuiErrorCode::DbError);
        EXPECT_EQ(error.message, "unexpected exception");
        EXPECT_EQ(error.detail, "boom");
        EXPECT_EQ(DP::CurrentQueryDb(), outerQuery);
        EXPECT_EQ(DP::CurrentMutationDb(), outerMutation);
    }
    // Once the outermost scope ends, both slots are back to null, their state before any scope was
    // entered.
    EXPECT_EQ(DP::CurrentQueryDb(), nullptr);
    EXPECT_EQ(DP::CurrentMutationDb(), nullptr);
}

// A second connection to the fixture database with a short busy timeout.
class CoordinatorTest : public ::testing::Test {
protected:
    // fixture_ is declared before conn_, so it is built first and its path exists when conn_
    // opens; swapping the declarations would open conn_ on an unbuilt fixture. The 20 ms busy
    // timeout makes each blocked attempt fail quickly.
    CoordinatorTest() : conn_(fixture_.path()) {
        sqlite3_busy_timeout(conn_.get(), 20);
        fixture_.Exec("CREATE TABLE t(x INTEGER);");
    }
    // Counts rows through the fixture's connection, so it sees only committed data from conn_.
    int64_t Count() { return fixture_.Int("SELECT count(*) FROM t;"); }

    dptest::ResultDb fixture_;
    dbtest::Connection conn_;
};

TEST_F(CoordinatorTest, BusyBeginIsTriedFourTimesAndActionNeverRuns) {
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    // The fixture's connection takes the write lock, so each BEGIN IMMEDIATE that the coordinator
    // issues on conn_ returns SQLITE_BUSY.
    fixture_.Exec("BEGIN IMMEDIATE;");
    bool ran = false;
    DpuiError error;
    DP::DpuiDbWriteCoordinator coordinator(conn_.get());
    EXPECT_FALSE(coordinator.ExecuteWrite(
        "SyncSettingsToDb", [&](sqlite3*, DpuiError*) { return ran = true; }, &error));
    // Releases the lock only after ExecuteWrite has given up, so all four attempts meet it.
    fixture_.Exec("ROLLBACK;");
    EXPECT_FALSE(ran);
    EXPECT_EQ(error.code, DpuiErrorCode::Busy);
    EXPECT_EQ(error.message, "begin transaction failed");
    // Four attempts give three "busy" lines for the attempts that were retried and one final
    // "failed rc=5" line; rc 5 is SQLITE_BUSY.
    EXPECT_EQ(log.LinesContaining("BEGIN IMMEDIATE busy").size(), 3u);
    EXPECT_EQ(log.LinesContaining("attempt=3/4").size(), 1u);
    EXPECT_EQ(log.LinesContaining("BEGIN IMMEDIATE failed rc=5").size(), 1u);
}

TEST_F(CoordinatorTest, NonBusyBeginFailureIsNotRetried) {
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    conn_.Exec("BEGIN;");  // a transaction inside a transaction fails with SQLITE_ERROR
    DpuiError error;
    DP::DpuiDbWriteCoordinator coordinator(conn_.get());
    EXPECT_FALSE(coordinator.ExecuteWrite(
        "W", [](sqlite3*, DpuiError*) { return true; }, &error));
    // Ends the transaction opened by hand, which the coordinator's failed BEGIN left in place.
    conn_.Exec("ROLLBACK;");
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    // The detail carries SQLite's own message for the nested BEGIN.
    EXPECT_NE(error.detail.find("within a transaction"), std::string::npos);
    // No busy line shows that only SQLITE_BUSY leads to a retry.
    EXPECT_TRUE(log.LinesContaining("BEGIN IMMEDIATE busy").empty());
}

TEST_F(CoordinatorTest, FailedActionAlwaysReportsAFailureAndRollsBack) {
    DP::DpuiDbWriteCoordinator coordinator(conn_.get());
    DpuiError untouched;
    EXPECT_FALSE(coordinator.ExecuteWrite(
        "W",
        [](sqlite3* db, DpuiError*) {
            sqlite3_exec(db, "INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
            return false;
        },
        &untouched));
    // The action returned false without setting the error, so the coordinator fills in DbError
    // itself, and the insert is rolled back.
    EXPECT_EQ(untouched.code, DpuiErrorCode::DbError);
    EXPECT_EQ(Count(), 0);

    DpuiError own;
    EXPECT_FALSE(coordinator.ExecuteWrite(
        "W",
        [](sqlite3*, DpuiError* e) {
            DP::SetDpuiError(e, DpuiErrorCode::InvalidArgument, "bad", "value");
            return false;
        },
        &own));
    // An error the action set itself is kept as it is, not overwritten by the coordinator.
    EXPECT_EQ(own.code, DpuiErrorCode::InvalidArgument);
    EXPECT_EQ(own.message, "bad");
    EXPECT_EQ(own.detail, "value");
    // Autocommit is back on, so no transaction was left open after either failure.
    EXPECT_TRUE(sqlite3_get_autocommit(conn_.get()));
}

TEST_F(CoordinatorTest, ThrowingActionRollsBackAndFacadeBoundaryAnswersDbError) {
    dbtest::RecordCapture records;
    DP::DpuiDbWriteCoordinator coordinator(conn_.get());
    DpuiError error;
    // The coordinator rolls back and lets the exception propagate; GuardedFacadeCall then turns it
    // into the reported error, using the same record.
    const bool answered = DP::GuardedFacadeCall("Test", &error, [&] {
        return coordinator.ExecuteWrite(
            "W",
            [](sqlite3* db, DpuiError*) -> bool {
                sqlite3_exec(db, "INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
                throw std::runtime_error("action broke");
            },
            &error);
    });
    EXPECT_FALSE(answered);
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "unexpected exception");
    EXPECT_EQ(error.detail, "action broke");
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(conn_.get()));
    EXPECT_TRUE(AnyContains(records.Records(), "outcome=exception_rollback_ok"));
}

TEST_F(CoordinatorTest, FailedCommitRollsBack) {
    // foreign_keys is a per-connection setting, so it is turned on for conn_, the connection the
    // coordinator writes through.
    conn_.Exec("PRAGMA foreign_keys = ON;");
    // A deferred foreign key lets the insert of a child pointing at the missing parent 42 succeed,
    // so the violation surfaces only at COMMIT.
    fixture_.Exec(
        "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
        "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    dbtest::RecordCapture records;
    DP::DpuiDbWriteCoordinator coordinator(conn_.get());
    DpuiError error;
    EXPECT_FALSE(coordinator.ExecuteWrite(
        "W",
        [](sqlite3* db, DpuiError*) {
            // Both inserts succeed under the deferred constraint, so the action returns true and
            // the failure comes from the commit.
            return sqlite3_exec(db, "INSERT INTO t VALUES(1); INSERT INTO child VALUES(42);", nullptr,
                                nullptr, nullptr) == SQLITE_OK;
        },
        &error));
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "commit transaction failed");
    EXPECT_NE(error.detail.find("FOREIGN KEY"), std::string::npos) << error.detail;
    // The rollback after the failed commit also removes the row that was inserted into t.
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(AnyContains(records.Records(), "outcome=commit_failed_rollback_ok"));
}

TEST(CoordinatorNullHandle, FailsWithoutRunningTheAction) {
    DP::DpuiDbWriteCoordinator coordinator(nullptr);
    DpuiError error;
    bool ran = false;
    // With a null handle the coordinator fails before any BEGIN, and the action is never called.
    EXPECT_FALSE(coordinator.ExecuteWrite(
        "W", [&](sqlite3*, DpuiError*) { return ran = true; }, &error));
    EXPECT_FALSE(ran);
    EXPECT_EQ(error.message, "database is not open");
    EXPECT_EQ(error.detail, "DpuiDbWriteCoordinator received null sqlite3*");
}

class SettingsSyncTest : public ::testing::Test {
protected:
    SettingsSyncTest() {
        // Each test needs an open pair; a throw here stops the test before any sync runs.
        if (!facade_.OpenResultDb(fixture_.path().c_str(), nullptr))
            throw std::runtime_error("open failed");
    }
    // Ordering by rule_id gives the order in which the sync inserted the rules.
    std::vector<std::vector<std::string>> Rules() {
        return fixture_.Rows(
            "SELECT folder_path_utf8, priority FROM folder_priority_rules ORDER BY rule_id;");
    }
    std::vector<std::vector<std::string>> Ignores() {
        return fixture_.Rows("SELECT rule_type, match_value FROM ignore_rules ORDER BY ignore_rule_id;");
    }

    // fixture_ is declared before facade_, so the database file exists when the constructor opens
    // it.
    dptest::ResultDb fixture_;
    DP::DpuiFacadeService facade_;
};

TEST_F(SettingsSyncTest, StoresPrioritiesByPrefixOrPosition) {
    fixture_.Exec("INSERT INTO ignore_rules(rule_type, match_value) VALUES('extension', 'tmp');");
    // A rule with a tab takes its priority from the text before the first tab ("5" gives 5, " -7"
    // gives -7, "x" gives 0); a rule without a tab takes its list position plus one ("/B" at
    // position 1 gives 2, "" at position 4 gives 5). Only the first tab splits, so "/D\twith tab"
    // keeps its second tab.
    ASSERT_TRUE(facade_.SyncSettingsToDb({"/x/a.jpg", "", "/x/a.jpg", "/x/b.jpg"},
                                         {"5\t/A", "/B", "x\t/C", " -7\t/D\twith tab", ""}, nullptr));
    const std::vector<std::vector<std::string>> expectedRules = {
        {"/A", "5"}, {"/B", "2"}, {"/C", "0"}, {"/D\twith tab", "-7"}, {"", "5"}};
    EXPECT_EQ(Rules(), expectedRules);
    const std::vector<std::vector<std::string>> expectedIgnores = {
        {"extension", "tmp"}, {"file_path", "/x/a.jpg"}, {"file_path", "/x/b.jpg"}};
    EXPECT_EQ(Ignores(), expectedIgnores);

    // Empty lists clear every priority rule and every file_path ignore, but leave the extension
    // rule.
    ASSERT_TRUE(facade_.SyncSettingsToDb({}, {}, nullptr));
    EXPECT_TRUE(Rules().empty());
    EXPECT_EQ(Ignores(), (std::vector<std::vector<std::string>>{{"extension", "tmp"}}));
}

TEST_F(SettingsSyncTest, RepeatedFolderFailsAndKeepsBothOldSets) {
    ASSERT_TRUE(facade_.SyncSettingsToDb({"/keep.jpg"}, {"1\t/A"}, nullptr));
    const auto rulesBefore = Rules();
    const auto ignoresBefore = Ignores();
    for (const std::vector<std::string>& rules :
         {std::vector<std::string>{"/B", "3\t/B"}, std::vector<std::string>{"", ""}}) {
        DpuiError error;
        EXPECT_FALSE(facade_.SyncSettingsToDb({"/other.jpg"}, rules, &error));
        EXPECT_EQ(error.code, DpuiErrorCode::DbError);
        EXPECT_EQ(error.message, "insert priority rule failed");
        EXPECT_NE(error.detail.find("UNIQUE"), std::string::npos);
        // The ignore list also changed in this call, so unchanged ignores show that rules and
        // ignores are written in one transaction.
        EXPECT_EQ(Rules(), rulesBefore);
        EXPECT_EQ(Ignores(), ignoresBefore);
    }
}

}  // namespace
