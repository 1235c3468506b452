// The facade's selection and ignore operations: action mapping, cache invalidation, the update and
// refresh forms, and scoped selections through the registry (also from progress callbacks and from another
// thread).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../core/db_test_support.h"
#include "deruravad/dpui_facade_service.h"
#include "result_fixture.h"
#include "results/result_cache.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;

class FacadeSelectionTest : public ::testing::Test {
protected:
    // The session is saved through the fixture's connection before the facade opens the database.
    void Open(const std::vector<rtest::Group>& groups, const std::string& mode = "duplicate") {
        session_ = rtest::SaveSession(fixture_.db(), groups, mode);
        ASSERT_TRUE(facade_.OpenResultDb(fixture_.path().c_str(), nullptr));
    }
    // Group i holds "/a/i.jpg" and "/b/i.jpg" with second fields 10 and 20; the session numbers
    // the groups from 1, so list index i becomes group id i + 1.
    static std::vector<rtest::Group> Pairs(int count) {
        std::vector<rtest::Group> groups;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            groups.push_back({{{"/a/" + n + ".jpg", 10, 200}, {"/b/" + n + ".jpg", 20, 100}}});
        }
        return groups;
    }
    // Concatenates the flags in item order, so "01" means item 0 is not selected and item 1 is.
    std::string Flags(int64_t group) {
        return fixture_.Text(
            "SELECT group_concat(is_selected_for_delete, '') FROM (SELECT is_selected_for_delete FROM "
            "result_group_items WHERE group_id = " +
            std::to_string(group) + " ORDER BY item_index);");
    }
    // The key repeats ReadItems' arguments exactly (session, 0, the group, empty filters, page {0,
    // 200}); a hit means the page that ReadItems cached is still present.
    bool Cached(int64_t group) {
        return DP::LookupResultCachePage({DP::DatabaseIdentity(fixture_.db()), session_, 0, group,
                                          DP::BuildGroupItemsCacheKey(session_, 0, group, {}, {}, {0, 200})},
                                         nullptr);
    }
    void ReadItems(int64_t group) {
        std::vector<DP::DpuiGroupItemView> items;
        ASSERT_TRUE(facade_.QueryGroupItems(session_, 0, group, {}, {}, {0, 200}, nullptr, &items, nullptr,
                                            nullptr, nullptr));
    }
    int64_t FileId(const std::string& path) {
        return fixture_.Int("SELECT id FROM files WHERE path = '" + path + "';");
    }

    dptest::ResultDb fixture_;
    DP::DpuiFacadeService facade_;
    int64_t session_ = 0;
};

// Each action uses its own group, starting from "10" after the update just below, so earlier cases
// cannot affect later ones.
TEST_F(FacadeSelectionTest, ActionTable) {
    Open(Pairs(5));
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "01"}, {1, "11"}, {2, "01"}, {3, "00"}, {7, "00"}};
    int64_t group = 1;
    for (const auto& [action, flags] : cases) {
        fixture_.Exec("UPDATE result_group_items SET is_selected_for_delete = 1 WHERE group_id = " +
                      std::to_string(group) + " AND item_index = 0;");
        DP::DpuiGroupSelectionState state;
        DpuiError error;
        ASSERT_TRUE(facade_.UpdateGroupSelection({session_, 0, group, action, 3}, &state, &error))
            << error.message;
        EXPECT_EQ(Flags(group), flags) << "action " << action;
        EXPECT_EQ(state.group.groupId, group);
        EXPECT_EQ(state.items.size(), 2u);
        // The returned summary must equal the sum of selected_count over all groups.
        EXPECT_EQ(state.summary.selectedFiles,
                  fixture_.Int("SELECT SUM(selected_count) FROM result_groups;"));
        ++group;
    }
}

TEST_F(FacadeSelectionTest, GroupZeroUpdatesEveryGroupAndAnswersTheSummary) {
    Open(Pairs(4));
    DP::DpuiGroupSelectionState state;
    DpuiError error;
    // Group id 0 applies the action to every group; the answer carries the summary and a group
    // with id 0.
    ASSERT_TRUE(facade_.UpdateGroupSelection({session_, 0, 0, 1, 0}, &state, &error)) << error.message;
    EXPECT_EQ(error.code, DpuiErrorCode::Ok);
    EXPECT_EQ(state.summary.selectedFiles, 8);
    // Four groups times the second fields 10 + 20 give 120 selected bytes across the 8 selected
    // files.
    EXPECT_EQ(state.summary.selectedBytes, 120);
    EXPECT_EQ(state.group.groupId, 0);
}

TEST_F(FacadeSelectionTest, HintGroupsLoseExactlyTheirPages) {
    std::vector<rtest::Group> groups = Pairs(9);
    // List indexes 3 and 8 are group ids 4 and 9; their first items now lie under "/f/".
    groups[3].items[0].path = "/f/four.jpg";
    groups[8].items[0].path = "/f/nine.jpg";
    // This folder group is id 10; selecting its item "/f/" affects groups 4 and 9, whose files are
    // under that folder.
    groups.push_back({{{"/f/"}, {"/g/"}}, "folder"});
    Open(groups);
    for (const int64_t group : {3, 4, 9, 10})
        ReadItems(group);
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(facade_.SetItemSelection({session_, 0, 10, 0, true}, &hint, nullptr));
    EXPECT_EQ(hint.affectedGroupIds, (std::vector<int64_t>{4, 9, 10}));
    // Group 3 was read but not affected, so its cached page survives.
    EXPECT_TRUE(Cached(3));
    for (const int64_t group : {4, 9, 10})
        EXPECT_FALSE(Cached(group)) << group;
}

TEST_F(FacadeSelectionTest, BatchUpdateReportsSkippedEntries) {
    Open(Pairs(2));
    DP::DpuiGroupSelectionState state;
    DpuiError error;
    ASSERT_TRUE(facade_.BatchUpdateSelection(
        {session_, 0, 1, {{FileId("/b/0.jpg"), true}, {FileId("/a/1.jpg"), true}}}, &state, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::PartialFailure);
    EXPECT_EQ(error.detail, "file_id=" + std::to_string(FileId("/a/1.jpg")));
    EXPECT_EQ(Flags(1), "01");
    EXPECT_EQ(state.summary.selectedFiles, 1);

    DpuiError clean;
    ASSERT_TRUE(facade_.BatchUpdateSelection({session_, 0, 1, {{FileId("/a/0.jpg"), true}}}, &state, &clean));
    EXPECT_EQ(clean.code, DpuiErrorCode::Ok);
    // When every entry is skipped, the call fails with NotFound instead of reporting a partial
    // failure.
    EXPECT_FALSE(
        facade_.BatchUpdateSelection({session_, 0, 1, {{FileId("/a/1.jpg"), true}}}, &state, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "no selectable items found");
}

TEST_F(FacadeSelectionTest, IgnoreRefreshesTheOverviewAndFollowsTheItemsGroupType) {
    Open(Pairs(3), "similar");
    DP::DpuiOpenResultPageRequest open;
    open.sessionId = session_;
    open.groupType = DP::kGroupTypeSimilar;
    DP::DpuiResultPageState before;
    ASSERT_TRUE(facade_.OpenResultPage(open, &before, nullptr));
    EXPECT_EQ(before.overview.itemCount, 6u);

    DP::DpuiIgnoreResponse response;
    DP::DpuiIgnoreGroupRequest ignoreGroup;
    ignoreGroup.sessionId = session_;
    ignoreGroup.groupType = DP::kGroupTypeSimilar;
    ignoreGroup.groupId = 1;
    ignoreGroup.focusGroupId = 1;
    DpuiError error;
    // Ignoring group 1 removes its 2 items (6 becomes 4) and moves the first group to id 2; no
    // items are returned because loading them was not requested.
    ASSERT_TRUE(facade_.IgnoreGroupAndRefresh(ignoreGroup, &response, &error)) << error.message;
    EXPECT_EQ(response.overview.itemCount, 4u);
    EXPECT_EQ(response.firstGroupId, 2);
    EXPECT_TRUE(response.firstGroupItems.empty());

    // The request says duplicate; the file's item is similar: the page and focus follow the item.
    DP::DpuiIgnoreFileRequest ignoreFile;
    ignoreFile.sessionId = session_;
    ignoreFile.fileId = FileId("/b/1.jpg");
    ignoreFile.groupType = DP::kGroupTypeDuplicate;
    ignoreFile.focusGroupId = 3;
    ignoreFile.loadFocusedItems = true;
    ASSERT_TRUE(facade_.IgnoreFileAndRefresh(ignoreFile, &response, &error)) << error.message;
    // Ignoring "/b/1.jpg" in group 2 drops the item count from 4 to 3, and the focus group 3 is
    // returned with its 2 items.
    EXPECT_EQ(response.firstGroupId, 3);
    ASSERT_EQ(response.firstGroupItems.size(), 2u);
    EXPECT_EQ(response.firstGroupItems[0].groupType, DP::kGroupTypeSimilar);
    EXPECT_EQ(response.overview.itemCount, 3u);
}

TEST_F(FacadeSelectionTest, CloudSessionIgnoreIsUnsupported) {
    Open(Pairs(1));
    fixture_.Exec("UPDATE scan_sessions SET source_type = 'cloud';");
    DP::DpuiIgnoreResponse response;
    DP::DpuiIgnoreGroupRequest request;
    request.sessionId = session_;
    request.groupId = 1;
    DpuiError error;
    EXPECT_FALSE(facade_.IgnoreGroupAndRefresh(request, &response, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::Unsupported);
    // The refused ignore leaves the group's flag untouched.
    EXPECT_EQ(fixture_.Int("SELECT is_ignored FROM result_groups WHERE group_id = 1;"), 0);
}

// Builds a scoped request over the active groups, selecting all of them unless another op is
// given.
DP::DpuiScopedSelectionRequest AllGroups(int64_t session, int32_t op = DP::kSelectAll) {
    DP::DpuiScopedSelectionRequest request;
    request.sessionId = session;
    request.scope = DP::kScopeActiveGroups;
    request.op = op;
    return request;
}

TEST_F(FacadeSelectionTest, CallsFromTheProgressCallbackAreDeferredOrRefused) {
    Open(Pairs(1200));
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    int calls = 0;
    DpuiError error;
    // While the selection runs, the first progress call tries both closes, a reopen and a nested
    // selection on the same facade.
    ASSERT_TRUE(facade_.ApplyScopedSelection(AllGroups(session_), nullptr, &error, [&](uint64_t, uint64_t) {
        ++calls;
        if (calls == 1) {
            // Both closes are deferred until the selection ends, which the two log lines below
            // count.
            facade_.CloseResultDb();
            facade_.CloseResultDb();
            DpuiError open;
            EXPECT_FALSE(facade_.OpenResultDb(fixture_.path().c_str(), &open));
            EXPECT_EQ(open.code, DpuiErrorCode::Busy);
            DpuiError nested;
            EXPECT_FALSE(facade_.ApplyScopedSelection(AllGroups(session_), nullptr, &nested));
            EXPECT_EQ(nested.message, "scoped selection mutation is in progress");
        }
    })) << error.message;
    // The selection still runs to the end: 1200 groups times 2 items give 2400 selected.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(fixture_.Int("SELECT SUM(selected_count) FROM result_groups;"), 2400);
    DpuiError closed;
    // When the selection returns, the deferred close has taken effect.
    EXPECT_FALSE(facade_.SetItemSelection({session_, 0, 1, 0, false}, nullptr, &closed));
    EXPECT_EQ(closed.message, "result mutation database is not open");
    EXPECT_EQ(log.LinesContaining("defer result database close").size(), 2u);

    // A scoped selection refused by the mutation guard leaves no registry entry behind.
    EXPECT_FALSE(facade_.ApplyScopedSelection(AllGroups(session_), nullptr, &error));
    EXPECT_EQ(error.message, "result mutation database is not open");
    // Reopening and then completing a clear-all proves that the refused selection left no entry
    // that would block a new one.
    ASSERT_TRUE(facade_.OpenResultDb(fixture_.path().c_str(), &error)) << error.message;
    EXPECT_TRUE(facade_.ApplyScopedSelection(AllGroups(session_, DP::kClearAll), nullptr, &error));
}

TEST_F(FacadeSelectionTest, CloseFromAnotherThreadWaitsForTheScopedSelection) {
    Open(Pairs(1100));
    int calls = 0;
    ASSERT_TRUE(facade_.ApplyScopedSelection(AllGroups(session_), nullptr, nullptr, [&](uint64_t, uint64_t) {
        if (++calls == 1)
            std::async(std::launch::async, [&] { facade_.CloseResultDb(); }).wait();
        // The connections stay open for the remaining chunks.
    }));
    EXPECT_EQ(calls, 3);
    // All chunks still ran: 1100 groups times 2 items give 2200.
    EXPECT_EQ(fixture_.Int("SELECT SUM(selected_count) FROM result_groups;"), 2200);
    DpuiError error;
    // After the selection returns, the close from the other thread has taken effect for queries
    // too.
    EXPECT_FALSE(facade_.GetSelectionSummary(session_, nullptr, &error));
    EXPECT_EQ(error.message, "result database is not open");
}

}  // namespace
