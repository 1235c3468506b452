// Listing the delete targets of a saved result and marking what a delete removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "delete_result_fixture.h"
#include "deruravad/dpui_result_mutation_service.h"

namespace {

namespace fs = std::filesystem;
using DP::DpuiErrorCode;
using DP::DpuiResultMutationService;
using DP::kGroupTypeDuplicate;
using DP::kGroupTypeSimilar;
using Target = DpuiResultMutationService::DeleteTarget;

class DeleteTargetsTest : public ::testing::Test {
protected:
    // This lists the selected duplicate-type targets of one group, where 0 takes every group of
    // the session. A false return fails the test.
    std::vector<Target> Query(std::int64_t group, DP::DpuiError* error = nullptr) {
        std::vector<Target> targets;
        EXPECT_TRUE(
            service_.QuerySelectedForDelete(fx_.sessionId, kGroupTypeDuplicate, group, &targets, error));
        return targets;
    }
    // Each path is rendered relative to the fixture root, with a trailing slash for folders, so
    // files and folders compare as plain strings.
    std::vector<std::string> Paths(const std::vector<Target>& targets) const {
        std::vector<std::string> out;
        for (const auto& t : targets)
            out.push_back(fs::relative(t.path, fx_.root()).string() + (t.isFolder ? "/" : ""));
        return out;
    }
    // The whole result's state: items, groups and the session row.
    std::vector<std::vector<std::string>> Snapshot() const {
        // The rows are sorted so that two snapshots of an unchanged database compare equal.
        auto rows = fx_.db.Rows("SELECT * FROM result_group_items ORDER BY group_id, item_index");
        for (auto& r : fx_.db.Rows("SELECT * FROM result_groups ORDER BY group_id"))
            rows.push_back(r);
        for (auto& r : fx_.db.Rows("SELECT * FROM scan_sessions"))
            rows.push_back(r);
        return rows;
    }
    dptest::DeleteResultFixture fx_;
    // It is declared after fx_, so the fixture's database is open before the service takes its
    // connection.
    DpuiResultMutationService service_{fx_.db.db()};
};

// Files come first, then folders. "outer/" is listed although "outer/sub/z.txt" is selected,
// because that file is not directly inside it.
TEST_F(DeleteTargetsTest, FilesFirstThenFoldersNotHoldingASelectedFileDirectly) {
    const auto all = Query(0);
    EXPECT_EQ(Paths(all), (std::vector<std::string>{"b/x.jpg", "d/y.txt", "e/y.txt", "dupB/f.txt",
                                                    "outer/sub/z.txt", "outer/", "emptyX/"}));
    // A local file target carries its group, its positive file id and its size, and leaves every
    // cloud field empty.
    const Target& file = all[0];
    EXPECT_EQ(file.groupId, 1);
    EXPECT_GT(file.entityFileId, 0);
    EXPECT_EQ(file.sizeBytes, 100);
    EXPECT_EQ(file.sourceType, "local");
    EXPECT_TRUE(file.provider.empty() && file.accountId.empty() && file.providerFileId.empty());
    // Folder targets have no file entity, so entityFileId is 0.
    const Target& folder = all[5];
    EXPECT_EQ(folder.entityFileId, 0);
    EXPECT_EQ(folder.sourceType, "local");
    EXPECT_EQ(folder.groupId, 6);

    EXPECT_EQ(Paths(Query(7)), (std::vector<std::string>{"emptyX/"}));
    EXPECT_EQ(Paths(Query(2)), (std::vector<std::string>{"d/y.txt", "e/y.txt"}));

    // Local targets are still all listed without the cloud table.
    fx_.db.Exec("DROP TABLE cloud_files;");
    EXPECT_EQ(Query(0).size(), 7u);

    // A folder query that cannot be prepared fails but keeps the file targets.
    fx_.db.Exec("ALTER TABLE result_group_items RENAME COLUMN folder_name_utf8 TO folder_renamed;");
    std::vector<Target> targets;
    DP::DpuiError error;
    EXPECT_FALSE(service_.QuerySelectedForDelete(fx_.sessionId, kGroupTypeDuplicate, 0, &targets, &error));
    EXPECT_EQ(error.message, "prepare folder delete query failed");
    EXPECT_EQ(targets.size(), 5u);
}

TEST_F(DeleteTargetsTest, MarkingCountsEachChangedItemOnceAndRecomputesGroups) {
    // The cache row is seeded so that the test can see the marking drop it.
    fx_.db.Exec("INSERT INTO ui_overview_cache(session_id, group_count) VALUES (" +
                std::to_string(fx_.sessionId) + ", 7);");
    auto targets = Query(2);
    // The list now holds d/y.txt, e/y.txt and d/y.txt again. The counters below show the repeat
    // counted once.
    targets.push_back(targets[0]);  // the same target twice
    for (const auto& t : targets)
        fs::remove(t.path);
    DP::DpuiMutationRefreshHint hint;
    DP::DpuiError error{DpuiErrorCode::DbError, "stale", "stale"};
    ASSERT_TRUE(service_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, targets, &hint, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::Ok);
    EXPECT_EQ(hint.sessionId, fx_.sessionId);
    // Only group 2 changed, and every refresh flag is set.
    EXPECT_EQ(hint.affectedGroupIds, (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(hint.refreshGroups && hint.refreshItems && hint.refreshSummary && hint.refreshStatistics);

    const std::string session = std::to_string(fx_.sessionId);
    // d/y.txt and e/y.txt become ignored and deselected, while item 0, the copy that was kept,
    // stays.
    EXPECT_EQ(
        fx_.db.Rows("SELECT item_index, is_ignored, is_selected_for_delete FROM result_group_items WHERE "
                    "group_id = 2 ORDER BY item_index"),
        (std::vector<std::vector<std::string>>{{"0", "0", "0"}, {"1", "1", "0"}, {"2", "1", "0"}}));
    // The group is recomputed to one item of 7 bytes with nothing selected, so it is resolved.
    EXPECT_EQ(
        fx_.db.Rows("SELECT item_count, total_size_bytes, selected_count, group_state FROM result_groups "
                    "WHERE group_id = 2"),
        (std::vector<std::vector<std::string>>{{"1", "7", "0", "resolved"}}));
    // The session gains 2 files of 14 bytes, 2 × 7, though three targets were passed.
    EXPECT_EQ(fx_.db.Rows("SELECT deleted_files_count, deleted_files_bytes, current_selected_files, "
                          "current_selected_bytes FROM scan_sessions WHERE session_id = " +
                          session),
              (std::vector<std::vector<std::string>>{{"2", "14", "6", "116"}}));

    EXPECT_EQ(fx_.db.Int("SELECT COUNT(*) FROM ui_overview_cache"), 0);  // cached statistics dropped

    // Marking them again changes no row and adds nothing.
    ASSERT_TRUE(service_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, targets, nullptr, nullptr));
    EXPECT_EQ(fx_.db.Int("SELECT deleted_files_count FROM scan_sessions"), 2);

    // An empty target list is refused as InvalidArgument.
    EXPECT_FALSE(service_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, {}, nullptr, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);
    EXPECT_EQ(error.message, "no items to mark as deleted");
}

TEST_F(DeleteTargetsTest, CloudRowsTurnDeletedOnlyFromNormal) {
    fx_.db.Exec(
        "INSERT INTO cloud_files(id, provider, account_id, file_id, file_state) VALUES (900, 'dropbox', "
        "'acc', 'id:1', 'normal'), (901, 'dropbox', 'acc', 'id:2', 'trashed');");
    auto targets = Query(1);
    ASSERT_EQ(targets.size(), 1u);
    Target cloud = targets[0];
    cloud.sourceType = "cloud";
    cloud.entityFileId = 900;
    Target other = cloud;
    other.entityFileId = 901;
    Target local = cloud;
    local.sourceType = "local";
    local.entityFileId = 901;
    // Only cloud targets touch cloud_files, and only a row in state 'normal' turns 'deleted'. Row
    // 901 stays 'trashed', and the local target with the same id changes nothing there.
    ASSERT_TRUE(service_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, {cloud, other, local}, nullptr,
                                          nullptr));
    EXPECT_EQ(fx_.db.Rows("SELECT id, file_state FROM cloud_files ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"900", "deleted"}, {"901", "trashed"}}));
}

TEST_F(DeleteTargetsTest, FailureInTheMiddleLeavesTheDatabaseAsItWas) {
    const auto before = Snapshot();
    // The trigger aborts the group refresh after the item rows would already have been written.
    fx_.db.Exec(
        "CREATE TRIGGER refuse_group BEFORE UPDATE ON result_groups BEGIN SELECT RAISE(ABORT, 'no'); END;");
    DP::DpuiError error;
    EXPECT_FALSE(service_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, Query(2), nullptr, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "refresh group summary failed");
    EXPECT_EQ(error.detail, "no");
    // The snapshot is unchanged, so the item updates made before the failure were rolled back.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(fx_.db.Int("SELECT COUNT(*) FROM delete_operations"),
              0);  // still writable: no open transaction
    // BEGIN IMMEDIATE needs the write lock, so this fails if a transaction was left open on the
    // database.
    fx_.db.Exec("BEGIN IMMEDIATE; ROLLBACK;");
}

// The folder of a fully deleted duplicate folder is removed and marked; an unrelated empty folder stays.
TEST_F(DeleteTargetsTest, EmptyFolderOfDeletedFilesIsRemovedOthersStay) {
    auto targets = Query(3);  // dupB/f.txt
    ASSERT_EQ(targets.size(), 1u);
    fs::remove(targets[0].path);
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(service_.MarkItemsDeleted(fx_.sessionId, kGroupTypeDuplicate, targets, &hint, nullptr));
    // Removing dupB's only file also touches group 5, the duplicate-folder group that lists dupB.
    EXPECT_EQ(hint.affectedGroupIds, (std::vector<std::int64_t>{3, 5}));
    // The emptied folder is removed from disk.
    EXPECT_FALSE(fs::exists(fx_.root() / "dupB"));
    EXPECT_EQ(
        fx_.db.Rows("SELECT is_ignored, is_selected_for_delete FROM result_group_items WHERE group_id = 5 "
                    "AND item_index = 1"),
        (std::vector<std::vector<std::string>>{{"1", "0"}}));
    EXPECT_EQ(fx_.db.Text("SELECT group_state FROM result_groups WHERE group_id = 5"), "resolved");
    // emptyX is in no affected group, so it stays on disk and its item stays selected.
    EXPECT_TRUE(fs::is_directory(fx_.root() / "emptyX"));
    EXPECT_EQ(fx_.db.Text("SELECT is_selected_for_delete FROM result_group_items WHERE group_id = 7 AND "
                          "item_index = 1"),
              "1");
}

}  // namespace
