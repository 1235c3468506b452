/*
 * Tests the result-session database operations against a fresh dptest::ResultDb per test: creating
 * a session writes a scan_sessions row plus a snapshot of folder priority rules, status and
 * matched updates rewrite that row, and clean-up removes earlier finished sessions that share
 * source, root and mode with a kept session. Several tests check sqlite3_get_autocommit afterwards
 * to show no transaction is left open. Triggers that RAISE(ABORT) force a failure partway through
 * an operation, so the tests can check that no partial rows remain.
 */
#include "core/result_sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/result_db_fixture.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
namespace Ops = DP::ResultDbOps;

// Returns the rule snapshot of one session as string rows ordered by rule_order, so cases can
// compare against literal tables.
Rows Snapshot(const dptest::ResultDb& rdb, int64_t sessionId) {
    return rdb.Rows(
        "SELECT rule_order, folder_path_utf8, priority, is_enabled FROM result_session_folder_priority_rules "
        "WHERE session_id = " +
        std::to_string(sessionId) + " ORDER BY rule_order;");
}

TEST(ResultSessionsTest, CreateSessionTakesRuleSnapshot) {
    struct Case {
        std::string what;
        std::string ruleText;
        Rows snapshot;
    };
    // Every snapshot starts with a row 0 that has an empty folder, priority 0 and is disabled;
    // parsed rules follow from 1 and are enabled. In the malformed case only "/c=x" with 1
    // survives, matching the strict list in the rules test: "/a=b" has no number, "/d= 4" starts
    // with a space and "=3" has no folder.
    const std::vector<Case> cases = {
        {"no rules", "", {{"0", "", "0", "0"}}},
        {"two rules",
         "/photos=2,/keep=-1",
         {{"0", "", "0", "0"}, {"1", "/photos", "2", "1"}, {"2", "/keep", "-1", "1"}}},
        // Unreadable values must not throw; only complete numbers reach the snapshot.
        {"malformed rule text", "/a=b,/c=x=1,/d= 4,=3,", {{"0", "", "0", "0"}, {"1", "/c=x", "1", "1"}}},
    };
    dptest::ResultDb rdb;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t id = 0;
        // One database serves all cases, so each call creates a new session with its own positive
        // id.
        ASSERT_NO_THROW(id = Ops::createResultSession(rdb.db(), 42, "duplicate", "/root", c.ruleText));
        ASSERT_GT(id, 0);
        EXPECT_EQ(
            rdb.Rows("SELECT scan_tick, mode, root_path, status FROM scan_sessions WHERE session_id = " +
                     std::to_string(id) + ";"),
            (Rows{{"42", "duplicate", "/root", "running"}}));
        EXPECT_EQ(Snapshot(rdb, id), c.snapshot);
        // A nonzero autocommit shows the creation committed and did not leave its transaction
        // open.
        EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
    }
    // A null connection gives id 0 instead of throwing.
    EXPECT_EQ(Ops::createResultSession(nullptr, 1, "duplicate", "/root", ""), 0);
}

// Text "/a=1,/b=2" gives rows 0, 1 and 2, so the trigger refuses the second parsed rule after the
// session row and row 1 are already written; the zero counts show all of them roll back together.
TEST(ResultSessionsTest, FailedRuleInsertLeavesNoSession) {
    dptest::ResultDb rdb;
    rdb.Exec(
        "CREATE TRIGGER refuse_second_rule BEFORE INSERT ON result_session_folder_priority_rules "
        "WHEN NEW.rule_order = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(Ops::createResultSession(rdb.db(), 1, "similar", "/root", "/a=1,/b=2"), 0);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions;"), 0);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_session_folder_priority_rules;"), 0);
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
}

// Back-dating created_at by ten seconds lets the elapsed time be checked; bounds of 9000 and 60000
// ms tolerate a slow clock.
TEST(ResultSessionsTest, StatusAndMatchedUpdates) {
    dptest::ResultDb rdb;
    const int64_t id = Ops::createResultSession(rdb.db(), 1, "similar", "/root", "");
    rdb.Exec("UPDATE scan_sessions SET created_at = datetime('now', '-10 seconds') WHERE session_id = " +
             std::to_string(id) + ";");

    // An elapsed value of 0 makes the update compute elapsed_ms from created_at, giving about
    // 10000 here.
    ASSERT_TRUE(Ops::updateResultSessionStatus(rdb.db(), id, "canceled", 0));
    const int64_t computed = rdb.Int("SELECT elapsed_ms FROM scan_sessions;");
    EXPECT_GE(computed, 9000);
    EXPECT_LT(computed, 60000);
    EXPECT_EQ(rdb.Text("SELECT status FROM scan_sessions;"), "canceled");

    // A nonzero elapsed value, even -5, is stored as given rather than computed.
    ASSERT_TRUE(Ops::updateResultSessionStatus(rdb.db(), id, "completed", -5));
    EXPECT_EQ(rdb.Rows("SELECT status, elapsed_ms FROM scan_sessions;"), (Rows{{"completed", "-5"}}));

    ASSERT_TRUE(Ops::updateResultSessionMatched(rdb.db(), id, 12, 3456));
    EXPECT_EQ(rdb.Rows("SELECT matched_file_count, matched_total_bytes FROM scan_sessions;"),
              (Rows{{"12", "3456"}}));

    // A session without a row: the update runs and changes nothing.
    EXPECT_TRUE(Ops::updateResultSessionStatus(rdb.db(), id + 100, "interrupted", 7));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions WHERE status = 'interrupted';"), 0);
    // A null connection makes the update return false.
    EXPECT_FALSE(Ops::updateResultSessionStatus(nullptr, id, "completed", 1));
}

// Builds sessions with rows in every session-owned table, so a clean-up can be checked table by
// table with RowsOf.
class CleanupTest : public ::testing::Test {
protected:
    // A finished session (status 'completed' unless told otherwise) with rows in every session table.
    int64_t AddSession(const std::string& source, const std::string& mode, const std::string& root,
                       const std::string& status = "completed") {
        // Rule text "/x=1" gives the session snapshot rows, so the rules table is covered by
        // RowsOf too.
        const int64_t id = Ops::createResultSession(rdb.db(), 1, mode, root, "/x=1");
        rdb.Exec("UPDATE scan_sessions SET source_type = '" + source + "', status = '" + status +
                 "' WHERE session_id = " + std::to_string(id) + ";");
        const std::string sid = std::to_string(id);
        // One row each in the group, item and two cache tables, so removal from each table shows
        // in the counts.
        rdb.Exec("INSERT INTO result_groups(session_id, group_type, group_id) VALUES(" + sid + ", 0, 1);");
        rdb.Exec("INSERT INTO result_group_items(session_id, group_type, group_id, item_index) VALUES(" +
                 sid + ", 0, 1, 0);");
        rdb.Exec("INSERT INTO ui_overview_cache(session_id) VALUES(" + sid + ");");
        rdb.Exec("INSERT INTO ui_category_cache(session_id, category) VALUES(" + sid + ", 'image');");
        return id;
    }

    // Adds a delete journal row for a session; category defaults to an empty string.
    void AddDeleteOperation(int64_t sessionId, const std::string& status, const std::string& category = "") {
        rdb.Exec("INSERT INTO delete_operations(session_id, status, last_error_category) VALUES(" +
                 std::to_string(sessionId) + ", '" + status + "', '" + category + "');");
    }

    // Session ids in ascending order, for comparing the survivors against an expected list.
    std::vector<int64_t> Sessions() {
        std::vector<int64_t> ids;
        for (const auto& row : rdb.Rows("SELECT session_id FROM scan_sessions ORDER BY session_id;"))
            ids.push_back(std::stoll(row[0]));
        return ids;
    }

    // Counts the session's rows across all six tables; 0 means the clean-up removed every trace of
    // it.
    int64_t RowsOf(int64_t sessionId) {
        const std::string where = " WHERE session_id = " + std::to_string(sessionId);
        int64_t count = 0;
        for (const char* table :
             {"result_groups", "result_group_items", "ui_overview_cache", "ui_category_cache",
              "result_session_folder_priority_rules", "scan_sessions"})
            count += rdb.Int(std::string("SELECT COUNT(*) FROM ") + table + where + ";");
        return count;
    }

    dptest::ResultDb rdb;
};

// "/Root" differs from "/root" only in case, so root matching is case-sensitive here; mode and
// source must match as well.
TEST_F(CleanupTest, RemovesOnlyMatchingOlderSessionsWithAllTheirRows) {
    const int64_t old1 = AddSession("local", "duplicate", "/root");
    const int64_t otherRoot = AddSession("local", "duplicate", "/Root");
    const int64_t otherMode = AddSession("local", "similar", "/root");
    const int64_t otherSource = AddSession("cloud", "duplicate", "/root");
    const int64_t old2 = AddSession("local", "duplicate", "/root");
    const int64_t keeper = AddSession("local", "duplicate", "/root");
    // A completed delete journal row does not keep old1 from removal.
    AddDeleteOperation(old1, "completed");

    ASSERT_TRUE(Ops::cleanupPreviousResults(rdb.db(), keeper, "local", "/root", "duplicate"));
    // Only old1 and old2 match the keeper's source, root and mode, so they alone are removed.
    EXPECT_EQ(Sessions(), (std::vector<int64_t>{otherRoot, otherMode, otherSource, keeper}));
    EXPECT_EQ(RowsOf(old1), 0);
    EXPECT_EQ(RowsOf(old2), 0);
    EXPECT_GT(RowsOf(keeper), 0);
    // The finished journal rows of a removed session stay.
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM delete_operations;"), 1);
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
}

// Two runs on one database: the clean-up of one never removes the other's newer result, nor a session
// still running.
TEST_F(CleanupTest, KeepsNewerAndRunningSessions) {
    // The expected list shows that a still-running session and a session added after the keeper
    // both survive, while the finished earlier one goes.
    const int64_t old = AddSession("local", "duplicate", "/root");
    const int64_t stillRunning = AddSession("local", "duplicate", "/root", "running");
    const int64_t keeper = AddSession("local", "duplicate", "/root");
    const int64_t newer = AddSession("local", "duplicate", "/root");
    ASSERT_TRUE(Ops::cleanupPreviousResults(rdb.db(), keeper, "local", "/root", "duplicate"));
    EXPECT_EQ(Sessions(), (std::vector<int64_t>{stillRunning, keeper, newer}));
    EXPECT_EQ(RowsOf(old), 0);
}

// Statuses "running" and "db_update_failed", or a partial result whose category is
// "db_update_failed", keep a session; a partial result with "permission_denied" does not.
TEST_F(CleanupTest, KeepsSessionsWithAnUnfinishedDeleteOperation) {
    const int64_t running = AddSession("local", "duplicate", "/root");
    const int64_t dbFailed = AddSession("local", "duplicate", "/root");
    const int64_t partial = AddSession("local", "duplicate", "/root");
    const int64_t finished = AddSession("local", "duplicate", "/root");
    const int64_t keeper = AddSession("local", "duplicate", "/root");
    AddDeleteOperation(running, "running");
    AddDeleteOperation(dbFailed, "db_update_failed");
    AddDeleteOperation(partial, "partially_completed", "db_update_failed");
    AddDeleteOperation(finished, "partially_completed", "permission_denied");

    ASSERT_TRUE(Ops::cleanupPreviousResults(rdb.db(), keeper, "local", "/root", "duplicate"));
    // finished is removed; the other three with journal rows remain beside the keeper.
    EXPECT_EQ(Sessions(), (std::vector<int64_t>{running, dbFailed, partial, keeper}));
    EXPECT_GT(RowsOf(running), 0);
}

// The trigger refuses deleting b only; a and c stay too, so the whole clean-up runs in one
// transaction that rolls back on any failure.
TEST_F(CleanupTest, OneFailedSessionRollsBackTheWholeCleanup) {
    const int64_t a = AddSession("local", "duplicate", "/root");
    const int64_t b = AddSession("local", "duplicate", "/root");
    const int64_t c = AddSession("local", "duplicate", "/root");
    const int64_t keeper = AddSession("local", "duplicate", "/root");
    rdb.Exec("CREATE TRIGGER keep_b BEFORE DELETE ON scan_sessions WHEN OLD.session_id = " +
             std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(Ops::cleanupPreviousResults(rdb.db(), keeper, "local", "/root", "duplicate"));
    EXPECT_EQ(Sessions(), (std::vector<int64_t>{a, b, c, keeper}));
    EXPECT_GT(RowsOf(a), 0);
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
}

// Empty root, keeper id 0 and a null connection each make the clean-up refuse; the last call shows
// the same arguments with a valid root succeed even with nothing to remove.
TEST_F(CleanupTest, RefusesIncompleteArguments) {
    const int64_t keeper = AddSession("local", "duplicate", "/root");
    EXPECT_FALSE(Ops::cleanupPreviousResults(rdb.db(), keeper, "local", "", "duplicate"));
    EXPECT_FALSE(Ops::cleanupPreviousResults(rdb.db(), 0, "local", "/root", "duplicate"));
    EXPECT_FALSE(Ops::cleanupPreviousResults(nullptr, keeper, "local", "/root", "duplicate"));
    EXPECT_TRUE(Ops::cleanupPreviousResults(rdb.db(), keeper, "local", "/root", "duplicate"));
}

}  // namespace
