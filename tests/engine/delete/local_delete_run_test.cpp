// Local delete runs end to end on a saved result over real files: journal, file operations by policy,
// progress, cancel, the failure stop, the kept-copy check, marking and cache clean-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "delete_result_fixture.h"
#include "delete_test_support.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"

namespace {

namespace fs = std::filesystem;
using DP::DeletePolicy;
using DP::DpuiDeleteOrchestrator;
using Target = DP::DpuiResultMutationService::DeleteTarget;
using Rows = std::vector<std::vector<std::string>>;

// Binding the private trash home at namespace scope makes the instance exist before any test body
// runs, and SetUp then checks on every test that it is the trash actually in use.
const dptest::PrivateTrashHome& g_localRunTrashHome = dptest::PrivateTrashHome::Instance();

class LocalDeleteRunTest : public ::testing::Test {
protected:
    // ASSERT in SetUp ends the test before its body runs, so no run of this file goes ahead
    // against a trash other than the private one.
    void SetUp() override { ASSERT_TRUE(g_localRunTrashHome.InUse()); }

    // Runs the targets to the end and returns the result.
    DP::DeleteResult Run(DpuiDeleteOrchestrator& o, const std::vector<Target>& targets, DeletePolicy policy,
                         const std::string& designated = "") {
        // EXPECT rather than ASSERT is used here because gtest's ASSERT macros only work in
        // functions returning void; a failed start is reported but the helper still returns
        // GetResult. The designated folder is only given by the move test and stays empty
        // otherwise.
        EXPECT_TRUE(o.StartDelete(targets, policy, fx_.sessionId, DP::kGroupTypeDuplicate, designated));
        EXPECT_TRUE(o.WaitForCompletion(-1));  // the result is final once the run is no longer running
        return o.GetResult();
    }
    // Reads the newest journal row, the one with the highest delete_op_id, so a test that runs
    // twice on one database sees its second run. The columns are, in order: status, deleted,
    // failed, processed, not found, freed bytes and last error category. Rows gives every value as
    // text, so expectations compare strings such as "3".
    Rows Operation() const {
        return fx_.db.Rows(
            "SELECT status, deleted_count, failed_count, processed_count, not_found_count, "
            "freed_bytes, last_error_category FROM delete_operations ORDER BY delete_op_id DESC LIMIT 1");
    }
    // Items of the newest operation only, sorted by path so the expected rows do not depend on the
    // order the run handled them in.
    Rows Items() const {
        return fx_.db.Rows(
            "SELECT path_utf8, status, error_category FROM delete_operation_items WHERE delete_op_id = "
            "(SELECT MAX(delete_op_id) FROM delete_operations) ORDER BY path_utf8");
    }
    // Group 1's selected b/x.jpg followed by group 2's two selected y.txt copies; the second
    // target is removed from disk before the run, so the journal lists it but the file operation
    // finds nothing there.
    std::vector<Target> ThreeWithSecondMissing() {
        std::vector<Target> targets = fx_.SelectedTargets(1);  // b/x.jpg (100 bytes)
        for (const auto& t : fx_.SelectedTargets(2))           // d/y.txt, e/y.txt (7 bytes each)
            targets.push_back(t);
        fs::remove(targets[1].path);
        return targets;
    }
    // Outcomes returned by a replaced delete function, which never touches the disk; Failed always
    // reports category "file_in_use" with message "busy".
    static DP::DeleteItemProgress Ok(const std::string& path) { return {path, 0, true, "", ""}; }
    static DP::DeleteItemProgress Failed(const std::string& path) {
        return {path, 0, false, "file_in_use", "busy"};
    }
    // Paths under /nowhere/ that do not exist; every use in this file pairs them with
    // SetDeleteFileFunc, so only the stub ever sees them.
    std::vector<Target> FakeTargets(int n) const {
        std::vector<Target> targets(n);
        for (int i = 0; i < n; ++i)
            targets[i].path = "/nowhere/" + std::to_string(i);
        return targets;
    }

    // gtest builds a fresh fixture object for each test, so each test gets its own saved result
    // and files.
    dptest::DeleteResultFixture fx_;
};

TEST_F(LocalDeleteRunTest, TrashRunTreatsAnAlreadyMissingFileAsRemoved) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    const auto targets = ThreeWithSecondMissing();
    const DP::DeleteResult r = Run(o, targets, DeletePolicy::MoveToTrash);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.deletedCount, 3u);
    EXPECT_EQ(r.failedCount, 0u);
    // Freed bytes are 100 for b/x.jpg plus 7 for e/y.txt; the missing d/y.txt counts as deleted
    // but adds no bytes.
    EXPECT_EQ(r.freedBytes, 107u);
    // Items are expected only for failures: none here, one in the move run below.
    EXPECT_TRUE(r.items.empty());
    // Completed with 3 deleted, 0 failed, 3 processed, 1 not found and 107 bytes freed, with no
    // error category.
    EXPECT_EQ(Operation(), (Rows{{"completed", "3", "0", "3", "1", "107", ""}}));
    EXPECT_EQ(Items(), (Rows{{targets[0].path, "deleted", ""},
                             {targets[1].path, "deleted", "not_found"},
                             {targets[2].path, "deleted", ""}}));
    EXPECT_FALSE(fs::exists(targets[0].path));
    EXPECT_TRUE(fs::exists(g_localRunTrashHome.trashFolder() / "files/x.jpg"));
    // b/x.jpg belongs to group 1 and both y.txt copies to group 2, so exactly those two groups
    // need a refresh.
    EXPECT_EQ(r.refreshHint.affectedGroupIds, (std::vector<std::int64_t>{1, 2}));
    // The scan session's deleted count includes the file that was already missing.
    EXPECT_EQ(fx_.db.Int("SELECT deleted_files_count FROM scan_sessions"), 3);
}

// A file removed by an earlier, interrupted run is done for good, as in the trash run above.
TEST_F(LocalDeleteRunTest, PermanentRunTreatsAnAlreadyMissingFileAsRemoved) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    const auto targets = ThreeWithSecondMissing();
    // Permanent removal gives the same counts and journal rows as the trash run.
    const DP::DeleteResult r = Run(o, targets, DeletePolicy::Permanent);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.deletedCount, 3u);
    EXPECT_EQ(r.failedCount, 0u);
    EXPECT_EQ(r.freedBytes, 107u);
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(Operation(), (Rows{{"completed", "3", "0", "3", "1", "107", ""}}));
    EXPECT_EQ(Items(), (Rows{{targets[0].path, "deleted", ""},
                             {targets[1].path, "deleted", "not_found"},
                             {targets[2].path, "deleted", ""}}));
}

TEST_F(LocalDeleteRunTest, MoveRunCountsAMissingFileAsAFailure) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    const auto targets = ThreeWithSecondMissing();
    // The designated folder lies under the fixture root; a move needs its source, so a missing
    // file cannot count as moved.
    const DP::DeleteResult r =
        Run(o, targets, DeletePolicy::MoveToDesignated, (fx_.root() / "moved").string());
    // One failed file still leaves the run succeeded, with status partially_completed rather than
    // failed.
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.deletedCount, 2u);
    EXPECT_EQ(r.failedCount, 1u);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].errorCategory, "not_found");
    // Freed bytes are still 107: 100 for b/x.jpg and 7 for e/y.txt, the two files really moved.
    EXPECT_EQ(Operation(), (Rows{{"partially_completed", "2", "1", "3", "1", "107", "not_found"}}));
}

TEST_F(LocalDeleteRunTest, EveryOutcomeTravelsInExactlyOneReport) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    int reports = 0;
    std::vector<std::string> outcomes;
    o.SetProgressCallback([&](const DP::DeleteProgress& p) {
        ++reports;
        for (const auto& item : p.items)
            outcomes.push_back(item.path);
    });
    o.SetDeleteFileFunc([](const std::string& path) { return Ok(path); });
    Run(o, FakeTargets(5), DeletePolicy::Permanent);
    // Five targets give 11 reports; gathering the items of all reports yields each path once and
    // in target order, so no outcome is dropped or sent twice.
    EXPECT_EQ(reports, 11);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"/nowhere/0", "/nowhere/1", "/nowhere/2", "/nowhere/3",
                                                  "/nowhere/4"}));
}

TEST_F(LocalDeleteRunTest, TenFailuresInARowStopOnlyWhenTheCallbackSaysSo) {
    {
        DpuiDeleteOrchestrator o(fx_.db.path());
        o.SetDeleteFileFunc([](const std::string& path) { return Failed(path); });
        // Without a consecutive-failure callback all 12 failures are simply counted and the run is
        // not cancelled.
        const auto r = Run(o, FakeTargets(12), DeletePolicy::Permanent);  // no callback: goes on
        EXPECT_EQ(r.failedCount, 12u);
        EXPECT_FALSE(o.IsCancelled());
        EXPECT_EQ(Operation()[0][0], "partially_completed");
    }
    DpuiDeleteOrchestrator o(fx_.db.path());
    o.SetDeleteFileFunc([](const std::string& path) { return Failed(path); });
    int asked = 0;
    // Asked once, after the tenth failure in a row; returning false stops the run.
    o.SetConsecutiveFailureCallback([&](int n) {
        ++asked;
        EXPECT_EQ(n, 10);
        return false;
    });
    const auto r = Run(o, FakeTargets(12), DeletePolicy::Permanent);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.failedCount, 10u);
    EXPECT_TRUE(o.IsCancelled());
    EXPECT_EQ(Operation()[0][0], "cancelled");
    // 12 targets minus the 10 that failed leave 2 items journalled as cancelled.
    EXPECT_EQ(fx_.db.Int(
                  "SELECT COUNT(*) FROM delete_operation_items WHERE status = 'cancelled' AND delete_op_id = "
                  "(SELECT MAX(delete_op_id) FROM delete_operations)"),
              2);
}

TEST_F(LocalDeleteRunTest, CancelDuringTheThirdTargetCancelsTheRest) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    int calls = 0;
    // The cancel is requested from inside the third file's operation; that file still counts as
    // deleted, and the stub is never called for the last two.
    o.SetDeleteFileFunc([&](const std::string& path) {
        if (++calls == 3)
            o.RequestCancel();
        return Ok(path);
    });
    const auto r = Run(o, FakeTargets(5), DeletePolicy::Permanent);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.deletedCount, 3u);
    EXPECT_EQ(Operation()[0][0], "cancelled");
    EXPECT_EQ(Items(), (Rows{{"/nowhere/0", "deleted", ""},
                             {"/nowhere/1", "deleted", ""},
                             {"/nowhere/2", "deleted", ""},
                             {"/nowhere/3", "cancelled", "cancelled"},
                             {"/nowhere/4", "cancelled", "cancelled"}}));
}

TEST_F(LocalDeleteRunTest, FailedMarkingIsJournalledAndRepairedLater) {
    const auto targets = fx_.SelectedTargets(2);
    // The trigger aborts every update of result_groups, so marking fails after both files are
    // already gone.
    fx_.db.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON result_groups BEGIN SELECT RAISE(ABORT, 'no'); END;");
    {
        DpuiDeleteOrchestrator o(fx_.db.path());
        const auto r = Run(o, targets, DeletePolicy::Permanent);
        EXPECT_FALSE(r.succeeded);
        EXPECT_EQ(r.errorMessage, "refresh group summary failed");
        EXPECT_EQ(r.deletedCount, 2u);
        // With marking failed the run names no groups to refresh, although both files were
        // deleted.
        EXPECT_TRUE(r.refreshHint.affectedGroupIds.empty());
        EXPECT_EQ(Operation()[0][0], "db_update_failed");
    }
    // With the trigger dropped, the facade's repair can finish the marking the run journalled as
    // db_update_failed.
    fx_.db.Exec("DROP TRIGGER refuse;");
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(fx_.db.path().c_str(), nullptr));
    ASSERT_TRUE(facade.RepairDeletedItemsDbState(fx_.sessionId, DP::kGroupTypeDuplicate, nullptr, nullptr));
    EXPECT_EQ(Operation()[0][0], "completed_repaired");
    // Repair marks both group-2 items ignored and closes the operation as completed_repaired.
    EXPECT_EQ(fx_.db.Int("SELECT COUNT(*) FROM result_group_items WHERE group_id = 2 AND is_ignored = 1"), 2);
}

TEST_F(LocalDeleteRunTest, FailedJournalSetUpTouchesNothingAndClosesCancelled) {
    // Refusing every item insert makes the journal set-up fail before any file operation starts.
    fx_.db.Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON delete_operation_items BEGIN SELECT RAISE(ABORT, 'no'); "
        "END;");
    const auto targets = fx_.SelectedTargets(2);
    DpuiDeleteOrchestrator o(fx_.db.path());
    const auto r = Run(o, targets, DeletePolicy::Permanent);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.errorMessage, "insert prepared delete item failed");
    EXPECT_EQ(r.deletedCount, 0u);
    for (const auto& t : targets)
        EXPECT_TRUE(fs::exists(t.path));
    // The operation closes cancelled with every count at zero and category cancelled.
    EXPECT_EQ(Operation(), (Rows{{"cancelled", "0", "0", "0", "0", "0", "cancelled"}}));
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(fx_.db.path().c_str(), nullptr));
    DP::DpuiDeleteOperationSummary summary;
    // A set-up that never started is not offered as an interrupted delete.
    EXPECT_FALSE(facade.CheckInterruptedDelete(&summary, nullptr));  // never reported at start-up
}

// A copy goes only while a copy the user keeps is still there as scanned.
TEST_F(LocalDeleteRunTest, KeptCopyMustStillBeThere) {
    // With group 1's kept copy gone, b/x.jpg must stay; with group 2's kept copy changed to
    // "rewritten!", both y.txt copies must stay.
    fs::remove(fx_.PathOf("a/x.jpg"));                        // group 1 keeps a/x.jpg: gone
    dptest::WriteFile(fx_.root() / "c/y.txt", "rewritten!");  // group 2 keeps c/y.txt: changed
    auto targets = fx_.SelectedTargets(1);
    for (const auto& t : fx_.SelectedTargets(2))
        targets.push_back(t);
    // Group 3 selected whole: its kept member is a target too.
    Target keep = fx_.SelectedTargets(3)[0];
    // Group 3's kept member, item 0, is built from a copy of its selected target with the index,
    // path and file id swapped; the selected member follows it.
    keep.itemIndex = 0;
    keep.path = fx_.PathOf("dupA/f.txt");
    keep.entityFileId = fx_.db.Int("SELECT id FROM files WHERE path = '" + keep.path + "'");
    targets.push_back(keep);
    targets.push_back(fx_.SelectedTargets(3)[0]);

    DpuiDeleteOrchestrator o(fx_.db.path());
    const auto r = Run(o, targets, DeletePolicy::Permanent);
    // The 3 failures are b/x.jpg, d/y.txt and e/y.txt; both group 3 files are targets, so the
    // check does not hold either back and both go.
    EXPECT_EQ(r.failedCount, 3u);
    for (const auto& item : r.items) {
        EXPECT_EQ(item.errorCategory, "unknown");
        EXPECT_EQ(item.errorMessage, "kept copy missing");
    }
    EXPECT_TRUE(fs::exists(fx_.PathOf("b/x.jpg")));
    EXPECT_TRUE(fs::exists(fx_.PathOf("d/y.txt")));
    EXPECT_TRUE(fs::exists(fx_.PathOf("e/y.txt")));
    EXPECT_FALSE(fs::exists(fx_.PathOf("dupA/f.txt")));
    EXPECT_FALSE(fs::exists(fx_.PathOf("dupB/f.txt")));
    EXPECT_EQ(
        fx_.db.Int("SELECT COUNT(*) FROM delete_operation_items WHERE status = 'failed' AND error_message = "
                   "'kept copy missing'"),
        3);
}

TEST_F(LocalDeleteRunTest, RemovedFilesLoseTheirThumbnailsAndFeatureRows) {
    const auto targets = fx_.SelectedTargets(2);
    const auto keptId = fx_.db.Int("SELECT id FROM files WHERE path = '" + fx_.PathOf("c/y.txt") + "'");
    const fs::path cache = fs::path(fx_.db.path()).parent_path() / "cache" / "dpui_thumbs";
    const std::string session = "session_" + std::to_string(fx_.sessionId);
    std::vector<fs::path> gone, kept;
    for (const char* kind : {"image", "shell_thumbnail", "shell_icon", "fallback_tile"}) {
        for (const auto& t : targets) {
            gone.push_back(cache / kind / session /
                           ("v2_" + std::to_string(t.entityFileId) + "_1000_64x64.png"));
            dptest::WriteFile(gone.back(), "png");
        }
        // c/y.txt is not a target, so its thumbnail must stay.
        kept.push_back(cache / kind / session / ("v2_" + std::to_string(keptId) + "_1000_64x64.png"));
        // This name starts with the target's id plus a 0, for example v2_50_1_1x1.png for id 5; it
        // must stay, so removal has to match the whole id and not a prefix.
        kept.push_back(cache / kind / session /
                       ("v2_" + std::to_string(targets[0].entityFileId) + "0_1_1x1.png"));
        for (const auto& k : kept)
            dptest::WriteFile(k, "png");
    }
    // Feature rows for both targets and for the kept c/y.txt; only the kept one should be left.
    for (const auto& path : {targets[0].path, targets[1].path, fx_.PathOf("c/y.txt")})
        fx_.db.Exec("INSERT INTO image_features(path, size, mtime, feature_id, updated_at) VALUES ('" + path +
                    "', 1, 1, 1, 1);");

    DpuiDeleteOrchestrator o(fx_.db.path());
    o.SetThumbnailCacheDir("cache");  // relative: beside the database
    Run(o, targets, DeletePolicy::Permanent);
    for (const auto& g : gone)
        EXPECT_FALSE(fs::exists(g)) << g;
    for (const auto& k : kept)
        EXPECT_TRUE(fs::exists(k)) << k;
    EXPECT_EQ(fx_.db.Rows("SELECT path FROM image_features"), (Rows{{fx_.PathOf("c/y.txt")}}));
}

TEST_F(LocalDeleteRunTest, PolicyOutsideTheKnownOnesFailsEveryFile) {
    const auto targets = fx_.SelectedTargets(2);
    DpuiDeleteOrchestrator o(fx_.db.path());
    // 7 is not a known policy: every file fails with the trash-context message, and the journal
    // records move_to_trash.
    const auto r = Run(o, targets, static_cast<DeletePolicy>(7));
    EXPECT_EQ(r.failedCount, 2u);
    EXPECT_EQ(r.items[0].errorMessage, "trash context is null");
    EXPECT_EQ(fx_.db.Text("SELECT delete_policy FROM delete_operations"), "move_to_trash");
}

}  // namespace
