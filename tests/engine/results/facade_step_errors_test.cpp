// The facade's lookups when a statement fails while it steps: DbError with SQLite's text, never a partial
// target list and never "not found".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "delete_result_fixture.h"
#include "deruravad/dpui_facade_service.h"
#include "facade_test_access.h"
#include "step_fault.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;
using DP::kGroupTypeDuplicate;
using Access = DP::DpuiFacadeServiceTestAccess;
using Target = DP::DpuiResultMutationService::DeleteTarget;

struct World {
    dptest::DeleteResultFixture fx;
    DP::DpuiFacadeService facade;
    std::vector<Target> targets;  // what the list query answered

    std::int64_t FileId(const std::string& rel) const {
        return fx.db.Int("SELECT id FROM files WHERE path = '" + fx.PathOf(rel) + "'");
    }
};

// Each case makes one statement fail while it steps, on the connection that runs it. It then
// checks four things: the call returns false with DbError and the case's message, SQLite's text
// lands in detail, and targets stays empty. Finally it repeats the same call with nothing failing
// and expects it to succeed.
TEST(FacadeStepErrors, AFailingStepIsADbErrorWithSqliteText) {
    // Picks which of the facade's two connections the StepFault watches; a needle watched on the
    // wrong connection never matches, and hits() stays at zero.
    enum Connection { kQuery, kMutation };
    struct Case {
        const char* name;
        Connection connection;
        const char* needle;  // a text of the statement that fails
        const char* message;
        std::function<bool(World&, DpuiError*)> call;
    };
    // Two cases share this call: one fails the file query, the other the folder query that runs
    // only after the files were read, where targets could already hold rows.
    const auto selectedTargets = [](World& w, DpuiError* e) {
        return w.facade.QuerySelectedForDelete(w.fx.sessionId, kGroupTypeDuplicate, 0, &w.targets, e);
    };
    const auto singleFile = [](World& w, DpuiError* e) {
        Target t;
        return w.facade.QuerySingleDeleteTarget(w.fx.sessionId, kGroupTypeDuplicate, 2, w.FileId("d/y.txt"),
                                                &t, e);
    };
    const auto singleFolder = [](World& w, DpuiError* e) {
        Target t;
        // Looks up group 7 by an item id instead of a file id, so it reaches the folder-target
        // query that the needle matches.
        return w.facade.QuerySingleDeleteTarget(w.fx.sessionId, kGroupTypeDuplicate, 7, -7000002, &t, e);
    };
    const auto interrupted = [](World& w, DpuiError* e) {
        // Adds a running delete operation for session 1 before the check reads delete_operations;
        // the repeated call adds a second one.
        w.fx.db.Exec("INSERT INTO delete_operations(session_id, status) VALUES (1, 'running');");
        DP::DpuiDeleteOperationSummary summary;
        return w.facade.CheckInterruptedDelete(&summary, e);
    };
    const auto batch = [](World& w, DpuiError* e) {
        DP::DpuiBatchUpdateSelectionRequest request;
        request.sessionId = w.fx.sessionId;
        request.groupId = 2;
        // A single entry ticking c/y.txt in group 2; resolving that file to its item index is the
        // statement made to fail.
        request.entries = {{w.FileId("c/y.txt"), true}};
        DP::DpuiGroupSelectionState state;
        return w.facade.BatchUpdateSelection(request, &state, e);
    };
    const auto ignoreFile = [](World& w, DpuiError* e) {
        return w.facade.IgnoreFileMutation(w.fx.sessionId, kGroupTypeDuplicate, 2, w.FileId("d/y.txt"),
                                           nullptr, e);
    };
    const auto ignoreAndRefresh = [](World& w, DpuiError* e) {
        DP::DpuiIgnoreFileRequest request;
        request.sessionId = w.fx.sessionId;
        request.fileId = w.FileId("d/y.txt");
        request.page.limit = 50;
        DP::DpuiIgnoreResponse response;
        return w.facade.IgnoreFileAndRefresh(request, &response, e);
    };
    // Needles are fragments of SQL text. The batch and single-ignore cases share a needle and
    // message because both resolve a file to its item index on the mutation connection.
    const Case cases[] = {
        {"selected files", kQuery, "i.item_kind = 'file' AND i.is_selected_for_delete", "delete query failed",
         selectedTargets},
        {"selected folders, after the files were read", kQuery, "i.item_kind = 'folder' AND i.is_selected",
         "folder delete query failed", selectedTargets},
        {"single file target", kQuery, "AND i.entity_file_id = ?", "single target query failed", singleFile},
        {"single folder target", kQuery, "-(i.group_id * 1000000", "single folder target query failed",
         singleFolder},
        {"interrupted delete", kQuery, "FROM delete_operations", "query interrupted delete failed",
         interrupted},
        {"batch selection entry", kMutation, "SELECT item_index FROM result_group_items",
         "resolve file to item failed", batch},
        {"ignore one file", kMutation, "SELECT item_index FROM result_group_items",
         "resolve file to item failed", ignoreFile},
        {"ignore a file and refresh", kMutation, "SELECT i.group_type, i.group_id, i.item_index",
         "resolve file to group failed", ignoreAndRefresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh World per case, so rows and targets from one case never reach the next.
        World w;
        // No error out-parameter here, so a failed open shows only as this assertion.
        ASSERT_TRUE(w.facade.OpenResultDb(w.fx.db.path().c_str(), nullptr));
        {
            // Held only inside this block, so the repeated call after the block runs without it.
            dptest::StepFault fault(
                c.connection == kQuery ? Access::Query(w.facade) : Access::Mutation(w.facade), c.needle);
            DpuiError error;
            EXPECT_FALSE(c.call(w, &error));
            // Proves the needle matched a statement that actually ran; without this, a case could
            // pass only because its text no longer appears in the SQL.
            EXPECT_GT(fault.hits(), 0) << "the statement never ran";
            EXPECT_EQ(error.code, DpuiErrorCode::DbError);
            EXPECT_EQ(error.message, c.message);
            // "interrupted" is SQLite's own text for the failed step, passed through unchanged in
            // detail.
            EXPECT_EQ(error.detail, "interrupted");
            // Only the selectedTargets cases ever write targets, so this bites only for them.
            EXPECT_TRUE(w.targets.empty()) << "a partial list was left behind";
        }
        // The same call on the same connections succeeds once the statement runs through.
        DpuiError error;
        // Same World and connections as the failed call, so success here shows the failure left
        // nothing behind that blocks a rerun.
        EXPECT_TRUE(c.call(w, &error)) << error.message;
    }
}

}  // namespace
