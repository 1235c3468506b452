// Group lookups, the session service and the facade's result page operations on saved sessions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../core/db_test_support.h"
#include "deruravad/dpui_facade_service.h"
#include "facade_test_access.h"
#include "result_fixture.h"
#include "results/group_lookups.h"
#include "results/session_service.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;

// Builds count two-item groups, each with one selected 10-byte file under /a and an unselected
// 10-byte twin under /b, so a session of n groups holds n selected files; the prefix keeps paths
// apart when two sessions share one database, e.g. /a/k0.jpg and /a/g0.jpg.
std::vector<rtest::Group> PairGroups(int count, const std::string& prefix = "") {
    std::vector<rtest::Group> groups;
    for (int i = 0; i < count; ++i) {
        const std::string n = prefix + std::to_string(i);
        // The initializers fill path, size, mtime, score and selected in Item's field order, and
        // the remaining fields keep their defaults.
        groups.push_back({{{"/a/" + n + ".jpg", 10, 1, 1.0, true}, {"/b/" + n + ".jpg", 10}}});
    }
    return groups;
}

TEST(GroupLookups, GroupRowsAndFirstItems) {
    dptest::ResultDb fixture;
    std::vector<rtest::Item> many;
    // Every item is a 1-byte unselected file, and only items 3 and 7 are ignored.
    for (int i = 0; i < 250; ++i)
        many.push_back({"/m/" + std::to_string(i) + ".jpg", 1, 1, 1.0, false, i == 3 || i == 7});
    // Group 1 is the 250-item group and group 2 the two-item pair, both in the default image
    // category.
    const int64_t session = rtest::SaveSession(fixture.db(), {{many}, {{{"/x/1.jpg"}, {"/y/1.jpg"}}}});
    rtest::Connections conns(fixture.path());

    DP::DpuiGroupListItem group;
    DpuiError error;
    // A group id of 0 is answered as not found, while a negative id is refused as an invalid
    // argument.
    EXPECT_FALSE(DP::GetGroupListItem(nullptr, session, 0, 0, &group, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "group not found");
    EXPECT_FALSE(DP::GetGroupListItem(nullptr, session, 0, -1, &group, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);

    DP::DpuiGroupSelectionState state;
    ASSERT_TRUE(DP::LoadGroupSelectionState(session, 0, 1, &state, &error));
    EXPECT_EQ(state.group.itemCount, 250);
    // The state lists only non-ignored items and stops at 200, although the group counts 250. With
    // 3 and 7 skipped, position 3 holds index 4 and position 199 holds index 201.
    ASSERT_EQ(state.items.size(), 200u);
    EXPECT_EQ(state.items[3].itemIndex, 4);  // 3 is ignored
    EXPECT_EQ(state.items[199].itemIndex, 201);
    for (size_t i = 1; i < state.items.size(); ++i)
        EXPECT_LT(state.items[i - 1].itemIndex, state.items[i].itemIndex);
}

// Denies the SUM function, so the totals statement does not prepare while the other reads do.
int DenySum(void*, int action, const char*, const char* name, const char*, const char*) {
    // For SQLITE_FUNCTION, SQLite passes the function name as the fourth argument. Every other
    // action is allowed.
    return action == SQLITE_FUNCTION && name && std::string(name) == "sum" ? SQLITE_DENY : SQLITE_OK;
}

// A failing summary read still returns true with the group and its items filled. The failure shows
// only through the error's DbError code and message.
TEST(GroupLookups, StateOnConnectionKeepsGroupAndItemsWhenTheSummaryFails) {
    dptest::ResultDb fixture;
    const int64_t session = rtest::SaveSession(fixture.db(), PairGroups(2));
    rtest::Connections conns(fixture.path());
    // Only the mutation connection is restricted, and it is the one handed to the call explicitly.
    sqlite3_set_authorizer(conns.mutation(), DenySum, nullptr);
    DP::DpuiGroupSelectionState state;
    DpuiError error;
    EXPECT_TRUE(DP::LoadGroupSelectionStateOnConnection(conns.mutation(), session, 0, 2, &state, &error));
    EXPECT_EQ(state.group.groupId, 2);
    EXPECT_EQ(state.items.size(), 2u);
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.message, "read selection summary failed");
    // The authorizer is removed before conns is destroyed, so no later statement on this
    // connection is denied.
    sqlite3_set_authorizer(conns.mutation(), nullptr, nullptr);
}

// The preferred id is rejected when its group is ignored, has state 3 or has no items, and then
// the first usable group in order wins (5 on the page). When no group qualifies, the first group
// is taken (4 from hidden), and an empty list gives 0.
TEST(GroupLookups, ChooseFocusGroupIdTable) {
    // The defaults describe a usable group: not ignored, state 0, two items.
    auto group = [](int64_t id, bool ignored = false, int32_t state = 0, int64_t items = 2) {
        DP::DpuiGroupListItem g;
        g.groupId = id;
        g.isIgnored = ignored;
        g.groupState = state;
        g.itemCount = items;
        return g;
    };
    const std::vector<DP::DpuiGroupListItem> page = {group(3, true), group(5), group(8, false, 3),
                                                     group(9, false, 0, 0)};
    const std::vector<DP::DpuiGroupListItem> hidden = {group(4, true), group(6, false, 0, 0)};
    struct Case {
        int64_t preferred;
        const std::vector<DP::DpuiGroupListItem>* groups;
        int64_t expected;
    };
    const std::vector<DP::DpuiGroupListItem> none;
    for (const Case& c : {Case{5, &page, 5}, Case{3, &page, 5}, Case{8, &page, 5}, Case{9, &page, 5},
                          Case{0, &page, 5}, Case{-2, &page, 5}, Case{6, &hidden, 4}, Case{5, &none, 0}})
        EXPECT_EQ(DP::ChooseFocusGroupId(c.preferred, *c.groups), c.expected) << c.preferred;
}

class SessionsTest : public ::testing::Test {
protected:
    dptest::ResultDb fixture_;
};

// Eighteen sessions with only a root path, plus sessions 30, 31 and 32, make 21 rows. A limit of 0
// returns 16 of them, and a limit of 3 returns 32, 31, 30, newest id first.
TEST_F(SessionsTest, RecentSessionsNewestFirstWithCloudEmails) {
    for (int i = 0; i < 18; ++i)
        fixture_.Exec("INSERT INTO scan_sessions(root_path) VALUES ('/r" + std::to_string(i) + "');");
    fixture_.Exec(
        "INSERT INTO scan_sessions(session_id, source_type, cloud_provider, cloud_account_id) VALUES "
        "(30, 'cloud', 'dropbox', 'known'), (31, 'cloud', 'dropbox', 'gone'), (32, 'local', 'dropbox', "
        "'known');"
        "INSERT INTO cloud_accounts(provider, account_id, email) VALUES ('dropbox', 'known', "
        "'me@example.org');");
    rtest::Connections conns(fixture_.path());
    DP::DpuiSessionService service(nullptr, nullptr);
    std::vector<DP::DpuiSessionInfo> sessions;
    ASSERT_TRUE(service.ListRecentSessions(0, &sessions, nullptr));
    EXPECT_EQ(sessions.size(), 16u);
    ASSERT_TRUE(service.ListRecentSessions(3, &sessions, nullptr));
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].sessionId, 32);
    // Session 32 is local, so its known account gives no email. Session 31 is cloud, but its
    // account has no cloud_accounts row. Only 30 gets the stored email.
    EXPECT_EQ(sessions[0].cloudAccountEmail, "");
    EXPECT_EQ(sessions[1].sessionId, 31);
    EXPECT_EQ(sessions[1].cloudAccountEmail, "");
    EXPECT_EQ(sessions[2].cloudAccountEmail, "me@example.org");
    DpuiError error;
    DP::DpuiSessionInfo info;
    // Id 0 is refused as an invalid argument, while an unused id such as 99 is not found.
    EXPECT_FALSE(service.GetSession(0, &info, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);
    EXPECT_FALSE(service.GetSession(99, &info, &error));
    EXPECT_EQ(error.message, "session not found");
}

// Rows of every table DeleteSession empties, for one session.
int64_t SessionRows(const dptest::ResultDb& db, int64_t session) {
    const std::string id = std::to_string(session);
    int64_t total = 0;
    for (const char* table : {"result_group_items", "result_groups", "ui_category_cache", "ui_overview_cache",
                              "result_session_folder_priority_rules", "delete_operations", "scan_sessions"})
        total += db.Int(std::string("SELECT count(*) FROM ") + table + " WHERE session_id = " + id + ";");
    // delete_operation_items has no session column, so its rows are counted through the session's
    // delete_operations ids.
    return total +
           db.Int(
               "SELECT count(*) FROM delete_operation_items WHERE delete_op_id IN (SELECT delete_op_id "
               "FROM delete_operations WHERE session_id = " +
               id + ");");
}

// A trigger makes the first DeleteSession fail, and that attempt must leave every row and
// thumbnail of the session in place. The second attempt must remove all of them, while the other
// session keeps its rows and folders.
TEST_F(SessionsTest, DeleteSessionRemovesRowsJournalAndThumbnailsTogether) {
    const int64_t keep = rtest::SaveSession(fixture_.db(), PairGroups(2, "k"));
    const int64_t gone = rtest::SaveSession(fixture_.db(), PairGroups(3, "g"));
    for (const int64_t session : {keep, gone}) {
        const std::string id = std::to_string(session);
        // Each session gets one row in each cache, rules and delete table. The
        // delete_operation_items row links to the delete_operations row inserted just before it
        // through last_insert_rowid().
        fixture_.Exec("INSERT INTO ui_overview_cache(session_id) VALUES (" + id +
                      ");INSERT INTO ui_category_cache(session_id, category) VALUES (" + id +
                      ", 'image');INSERT INTO result_session_folder_priority_rules(session_id, rule_order, "
                      "folder_path_utf8) VALUES (" +
                      id + ", 1, '/r');INSERT INTO delete_operations(session_id) VALUES (" + id +
                      ");INSERT INTO delete_operation_items(delete_op_id, file_id, path_utf8) VALUES "
                      "(last_insert_rowid(), 1, '/a');");
    }
    // The test writes one thumbnail per kind and session under <db
    // folder>/cache/dpui_thumbs/<kind>/session_<id>; these are the folders DeleteSession is
    // expected to remove for its session.
    const auto root = std::filesystem::path(fixture_.path()).parent_path() / "cache" / "dpui_thumbs";
    for (const char* kind : {"image", "fallback_tile"})
        for (const int64_t session : {keep, gone})
            dptest::WriteFile(root / kind / ("session_" + std::to_string(session)) / "v2_1_1_10x10.png", "x");
    const int64_t keptRows = SessionRows(fixture_, keep);

    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(fixture_.path().c_str(), nullptr));
    // The trigger is created after the facade opens, and its RAISE(ABORT) fails any delete from
    // result_groups.
    fixture_.Exec(
        "CREATE TRIGGER block BEFORE DELETE ON result_groups BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
    const int64_t goneRows = SessionRows(fixture_, gone);
    DpuiError error;
    EXPECT_FALSE(facade.DeleteSession(gone, &error));
    EXPECT_EQ(error.message, "delete session table failed");
    // No table lost any of this session's rows, so the failed deletion left no partial removal
    // behind.
    EXPECT_EQ(SessionRows(fixture_, gone), goneRows);
    // The thumbnails are kept when the row deletion fails.
    EXPECT_TRUE(std::filesystem::exists(root / "image" / ("session_" + std::to_string(gone))));

    fixture_.Exec("DROP TRIGGER block;");
    ASSERT_TRUE(facade.DeleteSession(gone, &error)) << error.message;
    EXPECT_EQ(SessionRows(fixture_, gone), 0);
    EXPECT_EQ(SessionRows(fixture_, keep), keptRows);
    for (const char* kind : {"image", "fallback_tile"}) {
        EXPECT_FALSE(std::filesystem::exists(root / kind / ("session_" + std::to_string(gone))));
        EXPECT_TRUE(std::filesystem::exists(root / kind / ("session_" + std::to_string(keep))));
    }
}

// A missing ui_category_cache table is skipped with exactly one log line, and the rest of the
// session is still deleted.
TEST_F(SessionsTest, DeleteSessionSkipsAMissingCacheTable) {
    const int64_t session = rtest::SaveSession(fixture_.db(), PairGroups(1));
    fixture_.Exec("DROP TABLE ui_category_cache;");
    rtest::Connections conns(fixture_.path());
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    ASSERT_TRUE(DP::DpuiSessionService(nullptr, nullptr).DeleteSession(session, nullptr));
    EXPECT_EQ(fixture_.Int("SELECT count(*) FROM scan_sessions;"), 0);
    EXPECT_EQ(log.LinesContaining("table 'ui_category_cache' not found, skipping").size(), 1u);
}

// Each test gets a fresh database holding one session of 60 pair groups, opened through the
// facade. A failed open throws, so no test runs on an unopened facade.
class OpenResultPageTest : public ::testing::Test {
protected:
    OpenResultPageTest() {
        session_ = rtest::SaveSession(fixture_.db(), PairGroups(60));
        if (!facade_.OpenResultDb(fixture_.path().c_str(), nullptr))
            throw std::runtime_error("open failed");
    }

    dptest::ResultDb fixture_;
    DP::DpuiFacadeService facade_;
    int64_t session_ = 0;
};

// One call fills the session, the overview, the categories and the first group page with the
// default limit of 50 of the 60 groups. It also fills the first listed group (id 1) with its two
// items and a selection of 60 files, one per group.
TEST_F(OpenResultPageTest, FillsEverythingInOneCall) {
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = session_;
    request.loadFirstGroupItems = true;
    DP::DpuiResultPageState state;
    DpuiError error;
    ASSERT_TRUE(facade_.OpenResultPage(request, &state, &error)) << error.message;
    EXPECT_EQ(state.session.sessionId, session_);
    EXPECT_EQ(state.overview.groupCount, 60u);
    ASSERT_EQ(state.categories.size(), 1u);
    EXPECT_EQ(state.groups.size(), 50u);
    EXPECT_EQ(state.groupPage.limit, 50u);
    EXPECT_EQ(state.groupPage.totalCount, 60);
    EXPECT_EQ(state.firstGroupId, 1);
    EXPECT_EQ(state.firstGroupItems.size(), 2u);
    EXPECT_EQ(state.selection.selectedFiles, 60);

    // Offset 100 lies past the 60 groups, so the page is empty and firstGroupId falls back to 0.
    request.page = {100, 0};
    request.loadFirstGroupItems = false;
    ASSERT_TRUE(facade_.OpenResultPage(request, &state, &error));
    EXPECT_TRUE(state.groups.empty());
    EXPECT_EQ(state.firstGroupId, 0);
}

// A running session is refused with its status in the detail and leaves the output untouched, so
// the 77 written beforehand survives; a canceled session opens. The loop handles running first, so
// that check sees the untouched value.
TEST_F(OpenResultPageTest, OnlyCompletedOrCanceledSessionsOpen) {
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = session_;
    DP::DpuiResultPageState state;
    state.firstGroupId = 77;
    for (const std::string status : {"running", "canceled"}) {
        fixture_.Exec("UPDATE scan_sessions SET status = '" + status + "';");
        DpuiError error;
        const bool opened = facade_.OpenResultPage(request, &state, &error);
        if (status == "running") {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);
            EXPECT_EQ(error.message, "result session is not completed");
            EXPECT_EQ(error.detail, "running");
            EXPECT_EQ(state.firstGroupId, 77);
        } else {
            EXPECT_TRUE(opened) << error.message;
            EXPECT_EQ(state.firstGroupId, 1);
        }
    }
}

// The list's page alone: the same rows, page and refusals as the group page of OpenResultPage.
TEST_F(OpenResultPageTest, GroupListPagesEqualTheOpenedPages) {
    // Every third group loses its selection in both the items and the group counters, so selection
    // sorts see groups with 1 and with 0 selected files.
    fixture_.Exec("UPDATE result_group_items SET is_selected_for_delete = 0 WHERE group_id % 3 = 0;");
    fixture_.Exec("UPDATE result_groups SET selected_count = 0, selected_bytes = 0 WHERE group_id % 3 = 0;");
    struct Case {
        bool useFilter;
        DP::DpuiSortOption sort;
        DP::DpuiPageOption page;
    };
    // Each case pairs a {field, order} sort with an {offset, limit} page. The cases are the
    // unfiltered default, two halves of a 50-row selection sort, a 7-row page from offset 20, and
    // a 10-row page past the end.
    const Case cases[] = {{false, {0, 0}, {0, 0}},
                          {true, {7, 1}, {0, 50}},
                          {true, {7, 1}, {50, 50}},
                          {true, {1, 1}, {20, 7}},
                          {true, {2, 0}, {100, 10}}};
    for (const Case& c : cases) {
        DP::DpuiOpenResultPageRequest request;
        request.sessionId = session_;
        request.useFilter = c.useFilter;
        // onlyActive is set every time but takes effect only where useFilter is true.
        request.filter.onlyActive = true;
        request.sort = c.sort;
        request.page = c.page;
        DP::DpuiResultPageState state;
        std::vector<DP::DpuiGroupListItem> groups;
        DP::DpuiPageResult page;
        DpuiError error;
        ASSERT_TRUE(facade_.OpenResultPage(request, &state, &error)) << error.message;
        ASSERT_TRUE(facade_.QueryGroupList(request, &groups, &page, &error)) << error.message;
        ASSERT_EQ(groups.size(), state.groups.size());
        for (size_t i = 0; i < groups.size(); ++i)
            EXPECT_EQ(groups[i].groupId, state.groups[i].groupId) << i;
        EXPECT_EQ(page.totalCount, state.groupPage.totalCount);
        EXPECT_EQ(page.limit, state.groupPage.limit);
        EXPECT_EQ(page.nextOffset, state.groupPage.nextOffset);
        EXPECT_EQ(page.hasMore, state.groupPage.hasMore);
    }

    DP::DpuiOpenResultPageRequest request;
    std::vector<DP::DpuiGroupListItem> groups;
    DpuiError error;
    // Only one session is saved, so the next id names no session.
    request.sessionId = session_ + 1;
    EXPECT_FALSE(facade_.QueryGroupList(request, &groups, nullptr, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "session not found");
    request.sessionId = session_;
    fixture_.Exec("UPDATE scan_sessions SET status = 'running';");
    EXPECT_FALSE(facade_.QueryGroupList(request, &groups, nullptr, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);
    EXPECT_EQ(error.message, "result session is not completed");
    EXPECT_EQ(error.detail, "running");
}

TEST_F(OpenResultPageTest, StatisticsNeedTheMutationConnection) {
    DP::DpuiOverviewStats stats;
    ASSERT_TRUE(facade_.GetOverviewStats(session_, &stats, nullptr));
    // Only the mutation connection is closed; the query connection stays open, yet the statistics
    // call fails.
    DP::DpuiFacadeServiceTestAccess::CloseMutation(facade_);
    DpuiError error;
    EXPECT_FALSE(facade_.GetOverviewStats(session_, &stats, &error));
    EXPECT_EQ(error.message, "mutation database is not open");
}

TEST_F(OpenResultPageTest, FilePathOnlyForTheOwnerThread) {
    const int64_t fileId = fixture_.Int("SELECT id FROM files WHERE path = '/a/0.jpg';");
    EXPECT_EQ(facade_.GetFilePathFromFileId(fileId), "/a/0.jpg");
    // Id 0 and an id with no files row both give an empty path.
    EXPECT_EQ(facade_.GetFilePathFromFileId(0), "");
    EXPECT_EQ(facade_.GetFilePathFromFileId(999999), "");
    std::string fromOther = "unset";
    // fromOther starts as "unset", so an empty result shows that the call ran on the other thread
    // and returned nothing.
    std::thread([&] { fromOther = facade_.GetFilePathFromFileId(fileId); }).join();
    EXPECT_EQ(fromOther, "");
}

}  // namespace
