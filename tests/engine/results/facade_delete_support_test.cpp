// The facade's delete support: single targets, the interrupted-delete check and the repair of deletes
// whose result-database update did not happen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "delete_result_fixture.h"
#include "deruravad/dpui_facade_service.h"
#include "open_hold.h"
#include "results/delete_audit_store.h"
#include "results/delete_run_lock.h"
#include "results/result_cache.h"

namespace {

namespace fs = std::filesystem;
using DP::DpuiErrorCode;
using DP::kGroupTypeDuplicate;
using DP::kGroupTypeSimilar;
using Target = DP::DpuiResultMutationService::DeleteTarget;
using Rows = std::vector<std::vector<std::string>>;

class FacadeDeleteSupportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(facade_.OpenResultDb(fx_.db.path().c_str(), nullptr)); }

    // A journalled operation with the given items (file id, path, status).
    std::int64_t Operation(const char* status, const char* policy,
                           const std::vector<std::tuple<std::int64_t, std::string, std::string>>& items) {
        DP::DeleteAuditStore journal(fx_.db.db());
        std::int64_t op = 0;
        EXPECT_TRUE(journal.CreateOperation(fx_.sessionId, policy, "local", items.size(), &op, nullptr));
        for (const auto& [fileId, path, itemStatus] : items)
            fx_.db.Exec(
                "INSERT INTO delete_operation_items(delete_op_id, file_id, path_utf8, status) VALUES (" +
                std::to_string(op) + ", " + std::to_string(fileId) + ", '" + path + "', '" + itemStatus +
                "');");
        journal.FinishOperation(op, status, 0, 0, 0, 0, 0, 0, status);
        return op;
    }
    // A later run, completed and marked, over b/x.jpg, d/y.txt and e/y.txt, that found the first two already
    // gone and removed e/y.txt itself: its operation, 0 when its marking failed.
    std::int64_t LaterRunThatFoundTwoGone() {
        const auto later = Operation("completed", "move_to_trash",
                                     {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "deleted"},
                                      {FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "deleted"},
                                      {FileId("e/y.txt"), fx_.PathOf("e/y.txt"), "deleted"}});
        fx_.db.Exec("UPDATE delete_operation_items SET error_category = 'not_found' WHERE delete_op_id = " +
                    std::to_string(later) + " AND file_id <> " + std::to_string(FileId("e/y.txt")) + ";");
        std::vector<Target> marked = fx_.SelectedTargets(1);
        for (Target& t : fx_.SelectedTargets(2))
            marked.push_back(std::move(t));
        const bool ok =
            facade_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, marked, nullptr, nullptr);
        return ok ? later : 0;
    }
    std::int64_t FileId(const std::string& rel) const {
        return fx_.db.Int("SELECT id FROM files WHERE path = '" + fx_.PathOf(rel) + "'");
    }
    std::string Ignored(const std::string& rel) const {
        return fx_.db.Text("SELECT is_ignored FROM result_group_items WHERE entity_file_id = " +
                           std::to_string(FileId(rel)));
    }
    std::string StatusOf(std::int64_t op) const {
        return fx_.db.Text(
            "SELECT status || '|' || last_error_category FROM delete_operations WHERE delete_op_id = " +
            std::to_string(op));
    }

    dptest::DeleteResultFixture fx_;
    DP::DpuiFacadeService facade_;
};

TEST_F(FacadeDeleteSupportTest, SingleTargetsByFileIdAndNegativeFolderId) {
    Target t;
    ASSERT_TRUE(
        facade_.QuerySingleDeleteTarget(fx_.sessionId, kGroupTypeDuplicate, 7, -7000002, &t, nullptr));
    EXPECT_TRUE(t.isFolder);
    EXPECT_EQ(t.path, fx_.PathOf("emptyX"));
    EXPECT_EQ(t.itemIndex, 1);
    ASSERT_TRUE(facade_.QuerySingleDeleteTarget(fx_.sessionId, kGroupTypeDuplicate, 2, FileId("d/y.txt"), &t,
                                                nullptr));
    EXPECT_FALSE(t.isFolder);
    EXPECT_EQ(t.path, fx_.PathOf("d/y.txt"));
    EXPECT_EQ(t.sizeBytes, 7);
    DP::DpuiError error;
    EXPECT_FALSE(
        facade_.QuerySingleDeleteTarget(fx_.sessionId, kGroupTypeSimilar, 2, FileId("d/y.txt"), &t, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "single delete target not found");
}

TEST_F(FacadeDeleteSupportTest, InterruptedDeleteCheckReportsTheNewestAndResolvesOnlyRunningOnesOfEndedRuns) {
    DP::DpuiDeleteOperationSummary summary;
    DP::DpuiError error;
    EXPECT_FALSE(facade_.CheckInterruptedDelete(&summary, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::Ok);

    fx_.db.Exec(
        "INSERT INTO delete_operations(delete_op_id, session_id, status, selected_count) VALUES "
        "(7, 1, 'running', 4), (8, 1, 'completed', 1), (9, 1, 'db_update_failed', 5), (10, 1, 'running', "
        "2);");
    {
        // While a run holds the delete lock, 'running' operations are its own: not reported, not marked.
        DP::DeleteRunLock run;
        ASSERT_EQ(run.TryTake(fx_.db.path(), nullptr), DP::DeleteRunLock::Outcome::Taken);
        ASSERT_TRUE(facade_.CheckInterruptedDelete(&summary, &error));
        EXPECT_EQ(summary.deleteOpId, 9);
        EXPECT_EQ(summary.status, "db_update_failed");
        EXPECT_EQ(summary.selectedCount, 5);
        ASSERT_TRUE(facade_.MarkInterruptedDeleteResolved(&error));
        EXPECT_EQ(fx_.db.Int("SELECT COUNT(*) FROM delete_operations WHERE status = 'running'"), 2);
    }
    ASSERT_TRUE(facade_.CheckInterruptedDelete(&summary, &error));
    EXPECT_EQ(summary.deleteOpId, 10);

    ASSERT_TRUE(facade_.MarkInterruptedDeleteResolved(&error));
    EXPECT_EQ(
        fx_.db.Rows("SELECT delete_op_id, status FROM delete_operations ORDER BY delete_op_id"),
        (Rows{{"7", "interrupted"}, {"8", "completed"}, {"9", "db_update_failed"}, {"10", "interrupted"}}));
    ASSERT_TRUE(facade_.CheckInterruptedDelete(&summary, &error));
    EXPECT_EQ(summary.deleteOpId, 9);
}

TEST_F(FacadeDeleteSupportTest, RepairMarksOnlyItemsWhoseFilesAreSurelyGone) {
    fs::remove(fx_.root() / "d/y.txt");
    fs::remove(fx_.root() / "b/x.jpg");
    fs::remove(fx_.root() / "outer/sub/z.txt");
    fs::create_directory_symlink("loop", fx_.root() / "loop");  // a test of loop/f.txt fails (ELOOP)
    fx_.db.Exec("INSERT INTO files(id, path) VALUES (5000, '/nonexistent/sim.jpg');");
    fx_.db.Exec(
        "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, entity_file_id) "
        "VALUES (" +
        std::to_string(fx_.sessionId) + ", 1, 1, 0, 5000);");

    const auto failed = Operation("db_update_failed", "move_to_trash",
                                  {{FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "deleted"},
                                   {FileId("e/y.txt"), fx_.PathOf("e/y.txt"), "deleted"},  // still there
                                   {FileId("dupB/f.txt"), fx_.PathOf("loop/f.txt"), "deleted"},
                                   {5000, "/nonexistent/sim.jpg", "deleted"},  // a similar item
                                   {-2, fx_.PathOf("c/y.txt"), "deleted"}});   // a synthetic id
    const auto interrupted =
        Operation("interrupted", "move_to_trash", {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "deleted"}});
    const auto moved = Operation("db_update_failed", "move_to_designated",
                                 {{FileId("outer/sub/z.txt"), fx_.PathOf("outer/sub/z.txt"), "deleted"}});
    // A 'running' operation whose run is gone (nobody holds the delete lock): its pending items are decided
    // from the disk.
    const auto running = Operation("running", "move_to_trash",
                                   {{FileId("a/x.jpg"), fx_.PathOf("a/x.jpg"), "pending"},
                                    {FileId("c/y.txt"), fx_.PathOf("c/y.txt"), "pending"}});  // still there
    fs::remove(fx_.root() / "a/x.jpg");
    // Read whole with nothing to mark: an interrupted run ends, a failed update is tried again later.
    const auto interruptedUntouched =
        Operation("interrupted", "move_to_trash", {{FileId("c/y.txt"), fx_.PathOf("c/y.txt"), "pending"}});
    const auto failedUntouched =
        Operation("db_update_failed", "permanent", {{FileId("e/y.txt"), fx_.PathOf("e/y.txt"), "deleted"}});

    const auto generation = DP::ResultCacheGeneration(fx_.sessionId);
    DP::DpuiMutationRefreshHint hint;
    DP::DpuiError error;
    ASSERT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, &hint, &error))
        << error.message;
    EXPECT_EQ(hint.affectedGroupIds, (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_GT(DP::ResultCacheGeneration(fx_.sessionId), generation);  // cached pages dropped
    EXPECT_EQ(Ignored("d/y.txt"), "1");
    EXPECT_EQ(Ignored("b/x.jpg"), "1");
    EXPECT_EQ(Ignored("outer/sub/z.txt"), "1");  // moved away: gone from its place
    EXPECT_EQ(Ignored("a/x.jpg"), "1");
    for (const char* untouched : {"e/y.txt", "dupB/f.txt", "c/y.txt"})
        EXPECT_EQ(Ignored(untouched), "0") << untouched;
    EXPECT_EQ(fx_.db.Text("SELECT is_ignored FROM result_group_items WHERE entity_file_id = 5000"), "0");
    // Its similar item is left for the similar repair, its file still there for later repairs.
    EXPECT_EQ(StatusOf(failed), "db_update_failed|db_update_failed");
    EXPECT_EQ(StatusOf(interrupted), "completed_repaired|interrupted");
    EXPECT_EQ(StatusOf(moved), "completed_repaired|db_update_failed");
    EXPECT_EQ(StatusOf(running), "running|running");  // left for the start-up notice
    EXPECT_EQ(StatusOf(interruptedUntouched), "completed_repaired|interrupted");
    EXPECT_EQ(StatusOf(failedUntouched), "db_update_failed|db_update_failed");
    EXPECT_EQ(fx_.db.Int("SELECT deleted_files_count FROM scan_sessions"), 4);
}

// An operation ends once none of its removals is left unmarked. Group 1 (a/x.jpg, b/x.jpg) is made a group
// of similar images: the repair of one type passes by the other type's removals and keeps their operation
// for the repair of that type; an ended run whose removals are all marked already ends with nothing to mark.
TEST_F(FacadeDeleteSupportTest, RepairEndsAnOperationOnlyOnceNoneOfItsRemovalsIsLeftUnmarked) {
    fx_.db.Exec(
        "UPDATE result_groups SET group_type = 1 WHERE group_id = 1;"
        "UPDATE result_group_items SET group_type = 1 WHERE group_id = 1;");
    for (const char* rel : {"a/x.jpg", "b/x.jpg", "d/y.txt", "e/y.txt"})
        fs::remove(fx_.root() / rel);
    const auto similar =
        Operation("interrupted", "move_to_trash", {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "deleted"}});
    const auto both = Operation("interrupted", "move_to_trash",
                                {{FileId("a/x.jpg"), fx_.PathOf("a/x.jpg"), "deleted"},
                                 {FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "deleted"}});
    // A run whose journal write failed after it marked its removals (e/y.txt's item was not confirmed).
    const auto marked = Operation("db_update_failed", "move_to_trash",
                                  {{FileId("e/y.txt"), fx_.PathOf("e/y.txt"), "failed"}});
    fx_.db.Exec(
        "UPDATE delete_operation_items SET error_category = 'db_update_failed' WHERE delete_op_id = " +
        std::to_string(marked) + ";");
    ASSERT_TRUE(
        fx_.db.Int("SELECT COUNT(*) FROM result_group_items WHERE is_ignored = 0 AND entity_file_id = " +
                   std::to_string(FileId("e/y.txt"))));
    fx_.db.Exec("UPDATE result_group_items SET is_ignored = 1 WHERE entity_file_id = " +
                std::to_string(FileId("e/y.txt")) + ";");

    const struct {
        DP::DpuiGroupType type;
        const char* similar;
        const char* both;
        const char* marked;
        std::int64_t repairedBytes;
    } steps[] = {
        {kGroupTypeDuplicate, "interrupted", "interrupted", "completed_repaired", 7},
        {kGroupTypeSimilar, "completed_repaired", "completed_repaired", "completed_repaired", 200},
        {kGroupTypeDuplicate, "completed_repaired", "completed_repaired", "completed_repaired", 0},
        {kGroupTypeSimilar, "completed_repaired", "completed_repaired", "completed_repaired", 0},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        DP::DpuiMutationRefreshHint hint;
        ASSERT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, steps[i].type, &hint, nullptr));
        EXPECT_EQ(StatusOf(similar).substr(0, StatusOf(similar).find('|')), steps[i].similar);
        EXPECT_EQ(StatusOf(both).substr(0, StatusOf(both).find('|')), steps[i].both);
        EXPECT_EQ(StatusOf(marked).substr(0, StatusOf(marked).find('|')), steps[i].marked);
        EXPECT_EQ(hint.repairedBytes, steps[i].repairedBytes);
    }
    for (const char* rel : {"a/x.jpg", "b/x.jpg", "d/y.txt", "e/y.txt"})
        EXPECT_EQ(Ignored(rel), "1") << rel;
    EXPECT_EQ(fx_.db.Int("SELECT deleted_files_bytes FROM scan_sessions"), 207);
}

// A run killed after some removals, then a run of the same selection that ends by itself and marks them as
// already gone: the repair that ends the killed run counts them, once. Here two runs were killed before the
// later one: the first removed b/x.jpg and was killed removing d/y.txt, the second was killed before it
// reached either; the later run found both gone and removed e/y.txt itself.
TEST_F(FacadeDeleteSupportTest, RepairCountsRemovalsThatALaterRunFoundGoneOnceForTheRunThatRemovedThem) {
    for (const char* rel : {"b/x.jpg", "d/y.txt", "e/y.txt"})
        fs::remove(fx_.root() / rel);
    const auto killed = Operation("running", "move_to_trash",
                                  {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "deleted"},
                                   {FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "pending"},
                                   {FileId("e/y.txt"), fx_.PathOf("e/y.txt"), "pending"}});
    const auto killedAgain = Operation("interrupted", "move_to_trash",
                                       {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "pending"},
                                        {FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "pending"}});
    const auto later = LaterRunThatFoundTwoGone();
    ASSERT_GT(later, 0);

    // The first run's operation is 'running': the repair marks what it can but counts its removals only
    // when it ends it. d/y.txt, left unconfirmed by both killed runs, counts for the newer one.
    const auto repairedBytes = [&] {
        DP::DpuiMutationRefreshHint hint;
        EXPECT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, &hint, nullptr));
        return hint.repairedBytes;
    };
    EXPECT_EQ(repairedBytes(), 7);
    EXPECT_EQ(StatusOf(killed), "running|running");
    EXPECT_EQ(StatusOf(killedAgain), "completed_repaired|interrupted");
    ASSERT_TRUE(facade_.MarkInterruptedDeleteResolved(nullptr));
    EXPECT_EQ(repairedBytes(), 100);
    EXPECT_EQ(StatusOf(killed), "completed_repaired|running");
    EXPECT_EQ(repairedBytes(), 0);
    EXPECT_EQ(StatusOf(later), "completed|completed");
}

// Only the removals of runs that never ended were reported to no one: the repair counts their bytes once,
// also when two such runs journalled the item, leaving out a target its run found already gone; runs that
// ended reported their own.
TEST_F(FacadeDeleteSupportTest, RepairCountsTheBytesOfRunsThatNeverEndedOnce) {
    for (const char* rel : {"b/x.jpg", "d/y.txt", "e/y.txt"})
        fs::remove(fx_.root() / rel);
    Operation("running", "move_to_trash", {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "deleted"}});
    // A later run killed before it reached the same item.
    Operation("interrupted", "move_to_trash", {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "pending"}});
    const auto absent =
        Operation("interrupted", "permanent", {{FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "deleted"}});
    fx_.db.Exec("UPDATE delete_operation_items SET error_category = 'not_found' WHERE delete_op_id = " +
                std::to_string(absent) + ";");
    Operation("db_update_failed", "permanent", {{FileId("e/y.txt"), fx_.PathOf("e/y.txt"), "deleted"}});

    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, &hint, nullptr));
    EXPECT_EQ(hint.repairedBytes, 100);
    for (const char* rel : {"b/x.jpg", "d/y.txt", "e/y.txt"})
        EXPECT_EQ(Ignored(rel), "1") << rel;
    DP::DpuiMutationRefreshHint again;
    ASSERT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, &again, nullptr));
    EXPECT_EQ(again.repairedBytes, 0);
}

// The helper's side: holds the write lock of the database at DP_LOCK_DB until the test lets it go.
TEST(WriteLockHelper, DISABLED_HoldWriteLock) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(std::getenv("DP_LOCK_DB"), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    dptest::HoldHere();
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Another process of this program holds the database's write lock for the object's life.
class WriteLockInAnotherProcess {
public:
    explicit WriteLockInAnotherProcess(const std::string& db) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DP_LOCK_DB", db.c_str(), 1);
            for (const auto& [name, value] : hold_.Environment())
                ::setenv(name.c_str(), value.c_str(), 1);
            const char* argv[] = {"helper", "--gtest_filter=WriteLockHelper.DISABLED_HoldWriteLock",
                                  "--gtest_also_run_disabled_tests", nullptr};
            ::execv("/proc/self/exe", const_cast<char**>(argv));
            ::_exit(127);
        }
        hold_.ProgramStarted();
        pid_t held = 0;
        holding_ = hold_.WaitReached(&held);
    }
    ~WriteLockInAnotherProcess() {
        hold_.Release();
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool holding() const { return holding_; }

private:
    dptest::ProcessHold hold_;
    pid_t pid_ = -1;
    bool holding_ = false;
};

// A run killed after some removals, whose removals a later run found gone and marked: the repair that ends
// the killed run credits them. While another process holds the write lock past the busy timeout, the end
// is not written and nothing is credited; the next repair ends the run and credits its removals, once.
TEST_F(FacadeDeleteSupportTest, ARemovalFoundGoneIsCreditedOnlyWithItsOperationsEnd) {
    for (const char* rel : {"b/x.jpg", "d/y.txt", "e/y.txt"})
        fs::remove(fx_.root() / rel);
    const auto killed = Operation("interrupted", "move_to_trash",
                                  {{FileId("b/x.jpg"), fx_.PathOf("b/x.jpg"), "deleted"},
                                   {FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "deleted"}});
    const auto later = LaterRunThatFoundTwoGone();
    ASSERT_GT(later, 0);

    std::int64_t reported = 0;
    const auto repair = [&] {
        DP::DpuiMutationRefreshHint hint;
        DP::DpuiError error;
        EXPECT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, &hint, &error))
            << error.message;
        reported += hint.repairedBytes;
        return hint.repairedBytes;
    };
    {
        WriteLockInAnotherProcess lock(fx_.db.path());
        ASSERT_TRUE(lock.holding());
        EXPECT_EQ(repair(), 0);
        EXPECT_EQ(StatusOf(killed), "interrupted|interrupted");
    }
    EXPECT_EQ(repair(), 107);
    EXPECT_EQ(StatusOf(killed), "completed_repaired|interrupted");
    EXPECT_EQ(repair(), 0);
    EXPECT_EQ(reported, 107);  // b/x.jpg and d/y.txt, once
}

TEST_F(FacadeDeleteSupportTest, FailedRepairIsRecordedAndTriedAgain) {
    fs::remove(fx_.root() / "d/y.txt");
    const auto op = Operation("partially_completed", "permanent",
                              {{FileId("d/y.txt"), fx_.PathOf("d/y.txt"), "deleted"}});
    fx_.db.Exec("UPDATE delete_operations SET last_error_category = 'db_update_failed';");
    fx_.db.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON result_groups BEGIN SELECT RAISE(ABORT, 'no'); END;");
    DP::DpuiError error;
    EXPECT_FALSE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, nullptr, &error));
    EXPECT_EQ(error.message, "refresh group summary failed");
    EXPECT_EQ(StatusOf(op), "partially_completed|db_repair_failed: 3: refresh group summary failed");
    EXPECT_EQ(Ignored("d/y.txt"), "0");

    fx_.db.Exec("DROP TRIGGER refuse;");
    ASSERT_TRUE(facade_.RepairDeletedItemsDbState(fx_.sessionId, kGroupTypeDuplicate, nullptr, &error));
    EXPECT_EQ(Ignored("d/y.txt"), "1");
    EXPECT_EQ(StatusOf(op), "completed_repaired|db_repair_failed: 3: refresh group summary failed");
}

}  // namespace
