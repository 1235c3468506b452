// The delete journal on a real result database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_db_fixture.h"
#include "results/delete_audit_store.h"

namespace {

using DP::DeleteAuditStore;
using DP::DpuiErrorCode;
using Target = DP::DpuiResultMutationService::DeleteTarget;

// The target counts as a folder only when its file id is 0, so FileTarget(0, ...) builds a folder
// and any other id builds a file; the path is stored as given.
Target FileTarget(std::int64_t fileId, const std::string& path) {
    Target t;
    t.entityFileId = fileId;
    t.path = path;
    t.isFolder = fileId == 0;
    return t;
}

// Each row pins the id rule: a file id's first appearance keeps that id, while a repeat or a
// folder gets a negative id from its position, -(index + 1). For example, {7, 7, 0} gives the
// repeat at index 1 the id -2 and the folder at index 2 the id -3. In {3, 5, 3, 2} the last 2
// still keeps its own id, and an empty list gives an empty result.
TEST(DeleteAuditIds, RepeatedFilesAndFoldersGetIdsNoFileTakes) {
    const struct {
        std::vector<std::int64_t> fileIds;
        std::vector<std::int64_t> expected;
    } table[] = {
        {{7, 7, 0}, {7, -2, -3}},      {{1, 0}, {1, -2}}, {{0, 0}, {-1, -2}},
        {{3, 5, 3, 2}, {3, 5, -3, 2}}, {{}, {}},
    };
    for (const auto& row : table) {
        std::vector<Target> targets;
        for (auto id : row.fileIds)
            targets.push_back(FileTarget(id, "p"));
        EXPECT_EQ(DeleteAuditStore::BuildAuditItemIds(targets), row.expected);
    }
}

class DeleteAuditStoreTest : public ::testing::Test {
protected:
    // This creates a 'permanent', 'local' operation with a selected count of 3. The id starts at
    // 0, so a failed create returns 0, which callers catch with ASSERT_GT.
    std::int64_t NewOperation(std::int64_t session = 1) {
        std::int64_t id = 0;
        EXPECT_TRUE(store_.CreateOperation(session, "permanent", "local", 3, &id, nullptr));
        return id;
    }
    dptest::ResultDb db_;
    // Members are built in declaration order, so db_ already exists when its connection is handed
    // to the store.
    DeleteAuditStore store_{db_.db()};
};

TEST_F(DeleteAuditStoreTest, RunLifecycleWritesItemsAndCounts) {
    const std::int64_t op = NewOperation();
    ASSERT_GT(op, 0);
    EXPECT_EQ(
        db_.Rows(
            "SELECT session_id, delete_policy, source_type, selected_count, status FROM delete_operations"),
        (std::vector<std::vector<std::string>>{{"1", "permanent", "local", "3", "running"}}));
    // The error starts filled with stale values, which shows that a successful PrepareItems resets
    // it to Ok with an empty message.
    DP::DpuiError error{DpuiErrorCode::DbError, "old", "old"};
    ASSERT_TRUE(
        store_.PrepareItems(op, {FileTarget(7, "/a"), FileTarget(7, "/a"), FileTarget(0, "/dir")}, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::Ok);
    EXPECT_TRUE(error.message.empty());

    // Items are addressed by their journal id, so -2 is the repeated "/a" target and not file 7.
    EXPECT_TRUE(store_.UpdateItemStatus(op, -2, "deleted", "not_found", "gone already", &error));
    // No item of this operation has id 99, so the update fails with NotFound.
    EXPECT_FALSE(store_.UpdateItemStatus(op, 99, "deleted", "", "", &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "delete operation item not found");
    // Every item still pending turns terminal here. The second call finds none left and still
    // succeeds, but an empty status is rejected as InvalidArgument.
    EXPECT_TRUE(store_.MarkPendingItemsTerminal(op, "cancelled", "cancelled", "stopped", &error));
    EXPECT_TRUE(
        store_.MarkPendingItemsTerminal(op, "cancelled", "cancelled", "stopped", &error));  // none left
    EXPECT_FALSE(store_.MarkPendingItemsTerminal(op, "", "x", "y", &error));
    EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);

    std::vector<DP::DeleteOperationItemRecord> items;
    ASSERT_TRUE(store_.GetOperationItems(op, &items, nullptr));
    // In this run the items come back as -3, -2, 7, so the folder "/dir" shows the cancelled
    // status set above.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].fileId, -3);
    EXPECT_EQ(items[0].pathUtf8, "/dir");
    EXPECT_EQ(items[0].status, "cancelled");
    EXPECT_EQ(items[1].fileId, -2);
    EXPECT_EQ(items[1].status, "deleted");
    EXPECT_EQ(items[1].errorCategory, "not_found");
    EXPECT_EQ(items[1].errorMessage, "gone already");
    EXPECT_EQ(items[2].fileId, 7);

    // The row shows a processed_count of 5, the deleted 3 plus the failed 2 passed in, next to the
    // freed bytes and the last error category.
    EXPECT_TRUE(store_.FinishOperation(op, "partially_completed", 3, 2, 1, 1, 0, 4096, "not_found"));
    EXPECT_EQ(
        db_.Rows("SELECT status, deleted_count, failed_count, processed_count, freed_bytes, "
                 "last_error_category FROM delete_operations"),
        (std::vector<std::vector<std::string>>{{"partially_completed", "3", "2", "5", "4096", "not_found"}}));
}

// The trigger refuses only the third insert, yet no row is left behind, so all five inserts must
// stand or fall together. The error detail carries the trigger's message.
TEST_F(DeleteAuditStoreTest, PrepareItemsIsAllOrNothing) {
    const std::int64_t op = NewOperation();
    db_.Exec(
        "CREATE TRIGGER fail_third BEFORE INSERT ON delete_operation_items WHEN NEW.path_utf8 = '/3' "
        "BEGIN SELECT RAISE(ABORT, 'third refused'); END;");
    std::vector<Target> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(FileTarget(i, "/" + std::to_string(i)));
    DP::DpuiError error;
    EXPECT_FALSE(store_.PrepareItems(op, five, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "insert prepared delete item failed");
    EXPECT_EQ(error.detail, "third refused");
    EXPECT_EQ(db_.Int("SELECT COUNT(*) FROM delete_operation_items"), 0);

    // An empty list succeeds, writes nothing and clears the stale error. An operation id of 0 is
    // refused before anything is inserted.
    error = {DpuiErrorCode::DbError, "stale", ""};
    EXPECT_TRUE(store_.PrepareItems(op, {}, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::Ok);
    EXPECT_EQ(db_.Int("SELECT COUNT(*) FROM delete_operation_items"), 0);
    EXPECT_FALSE(store_.PrepareItems(0, five, &error));
    EXPECT_EQ(error.message, "delete operation id is invalid");
}

TEST_F(DeleteAuditStoreTest, FailedOperationListsOldestFirstPerSessionAndAfterRepairFailure) {
    // This creates an operation in the given session and finishes it straight away with the status
    // and category under test.
    auto make = [&](std::int64_t session, const char* status, const char* category) {
        const std::int64_t op = NewOperation(session);
        store_.FinishOperation(op, status, 0, 0, 0, 0, 0, 0, category);
        return op;
    };
    const auto failed = make(1, "db_update_failed", "db_update_failed");
    const auto partial = make(1, "partially_completed", "db_update_failed");
    make(1, "completed", "");
    make(1, "partially_completed", "not_found");
    const auto interrupted = make(1, "interrupted", "");
    const auto running = make(1, "running", "");
    make(2, "db_update_failed", "db_update_failed");

    enum List { kFailed, kRepairable, kRepairableWithRunning };
    auto ids = [&](List list) {
        std::vector<DP::DpuiDeleteOperationSummary> ops;
        EXPECT_TRUE(list == kFailed
                        ? store_.ListDbUpdateFailedOperations(1, &ops, nullptr)
                        : store_.ListRepairableOperations(1, list == kRepairableWithRunning, &ops, nullptr));
        std::vector<std::int64_t> out;
        for (const auto& o : ops)
            out.push_back(o.deleteOpId);
        return out;
    };
    // The failed list holds status db_update_failed and partially_completed runs whose category is
    // db_update_failed, oldest first. A not_found category, completed, interrupted, running and
    // session 2's operation stay out. The repairable list adds interrupted, and adds running only
    // when asked.
    EXPECT_EQ(ids(kFailed), (std::vector<std::int64_t>{failed, partial}));
    EXPECT_EQ(ids(kRepairable), (std::vector<std::int64_t>{failed, partial, interrupted}));
    EXPECT_EQ(ids(kRepairableWithRunning),
              (std::vector<std::int64_t>{failed, partial, interrupted, running}));

    // The category becomes "db_repair_failed: " plus the text. The order of the list stays by id
    // even though partial was marked first.
    ASSERT_TRUE(store_.MarkRepairFailed(partial, "3: step mark deleted failed"));
    ASSERT_TRUE(store_.MarkRepairFailed(failed, "3: x"));
    EXPECT_EQ(db_.Text("SELECT last_error_category FROM delete_operations WHERE delete_op_id = " +
                       std::to_string(partial)),
              "db_repair_failed: 3: step mark deleted failed");
    EXPECT_EQ(ids(kFailed), (std::vector<std::int64_t>{failed, partial}));  // tried again next time

    std::vector<DP::DpuiDeleteOperationSummary> ops;
    DP::DpuiError error;
    EXPECT_FALSE(store_.ListDbUpdateFailedOperations(1, nullptr, &error));
    EXPECT_EQ(error.message, "operations output is null");
    // A store with no database fails every call. CreateOperation reports "database is not open",
    // while the others just return false.
    DeleteAuditStore closed(nullptr);
    EXPECT_FALSE(closed.CreateOperation(1, "permanent", "local", 1, nullptr, &error));
    EXPECT_EQ(error.message, "database is not open");
    EXPECT_FALSE(closed.FinishOperation(1, "completed", 0, 0, 0, 0, 0, 0, ""));
    EXPECT_FALSE(closed.MarkRepairFailed(1, "x"));
}

}  // namespace
