// Group filter and session source, group pages and group item pages with the result cache, on result
// sessions saved through the engine.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../core/db_test_support.h"
#include "result_fixture.h"
#include "results/group_filter.h"
#include "results/group_items_query.h"
#include "results/group_page_query.h"
#include "results/result_cache.h"
#include "results/session_source.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;

// Each case lists the WHERE text and the bindings the clause carries. The session placeholder
// opens every clause but is not among the bindings, so the first binding is always the group type.
TEST(GroupFilter, ClauseFragmentsAndBindingOrder) {
    struct Case {
        DP::DpuiGroupFilter filter;
        int32_t groupType;
        std::string where;
        std::vector<std::string> bindings;  // kind:value
    };
    DP::DpuiGroupFilter full;
    full.category = 2;
    full.onlySelected = full.onlyIgnored = full.onlyActive = true;
    full.minItemCount = 2;
    full.maxItemCount = 9;
    // The C++ literal is a%b_c\d. In the pattern, %, _ and the backslash each get a backslash, and
    // the whole is wrapped in %, giving %a\%b\_c\\d%.
    full.titleQuery = "a%b_c\\d";
    DP::DpuiGroupFilter minOnly;
    minOnly.minItemCount = 2;
    const DP::DpuiGroupFilter none;
    DP::DpuiGroupFilter badCategory;
    badCategory.category = 7;
    const std::string head = "g.session_id = ? AND g.group_type = ? ";
    // Without onlyActive the clause excludes resolved and invalid groups. With it, as in the full
    // case, it asks for group_state 'normal' instead.
    const std::string notResolved = "AND g.group_state NOT IN ('resolved', 'invalid') ";
    // Category 2 binds the text image, while the out-of-range 7 binds all. A minimum item count
    // alone adds only its lower bound, and item counts are written into the SQL text rather than
    // bound.
    const std::vector<Case> cases = {
        {none, 1, head + notResolved, {"1:1"}},
        {none, 0, head + notResolved, {"1:0"}},
        {minOnly, 0, head + notResolved + "AND g.item_count >= 2 ", {"1:0"}},
        {badCategory, 1, head + notResolved + "AND g.category = ? ", {"1:1", "2:all"}},
        {full,
         1,
         head +
             "AND g.group_state = 'normal' AND g.is_ignored = 1 AND g.selected_count > 0 AND g.category = ? "
             "AND g.item_count >= 2 AND g.item_count <= 9 AND g.cover_title LIKE ? ESCAPE '\\' ",
         {"1:1", "2:image", "2:%a\\%b\\_c\\\\d%"}},
    };
    for (const Case& c : cases) {
        const auto clause = DP::BuildGroupFilterClause(c.filter, c.groupType);
        EXPECT_EQ(clause.whereSql, c.where);
        std::vector<std::string> bindings;
        // Kind 2 is text, kind 1 the 32-bit value, and any other kind the 64-bit value, as the
        // expected strings encode them.
        for (const auto& b : clause.bindings)
            bindings.push_back(
                std::to_string(b.kind) + ":" +
                (b.kind == 2 ? b.text : std::to_string(b.kind == 1 ? b.intValue : b.int64Value)));
        EXPECT_EQ(bindings, c.bindings) << c.where;
    }
    EXPECT_EQ(DP::MakeLikePattern("abc"), "%abc%");
}

TEST(SessionSource, ParseSessionRootTable) {
    struct Case {
        std::string root;
        bool ok;
        bool cloud;
        std::string provider, account, path;
    };
    const std::vector<Case> cases = {
        {"cloud://dropbox/acc", true, true, "dropbox", "acc", "/"},
        {"cloud://dropbox/acc/Photos/2020", true, true, "dropbox", "acc", "/Photos/2020"},
        {"cloud://onedrive/acc/(multi:3)", true, true, "onedrive", "acc", "/(multi:3)"},
        {"cloud://dropbox/", false, true, "dropbox", "", "/"},
        {"cloud://dropbox//x", false, true, "dropbox", "", "/x"},
        {"cloud://dropbox", false, false, "", "", ""},
        {"cloud://", false, false, "", "", ""},
        {"Cloud://dropbox/acc", true, false, "", "", "Cloud://dropbox/acc"},
        {"/home/me/Photos", true, false, "", "", "/home/me/Photos"},
        {"", true, false, "", "", ""},
    };
    for (const Case& c : cases) {
        DP::SessionSource source;
        EXPECT_EQ(DP::ParseSessionRoot(c.root, &source), c.ok) << c.root;
        EXPECT_EQ(source.isCloud, c.cloud) << c.root;
        EXPECT_EQ(source.provider, c.provider) << c.root;
        EXPECT_EQ(source.accountId, c.account) << c.root;
        EXPECT_EQ(source.path, c.path) << c.root;
    }
    // A null output is refused even for a plain local path.
    EXPECT_FALSE(DP::ParseSessionRoot("/x", nullptr));
}

TEST(SessionSource, ResolveFromSessionRow) {
    dptest::ResultDb fixture;
    fixture.Exec(
        "INSERT INTO scan_sessions(session_id, source_type, root_path) VALUES (1, 'cloud', 'whatever'), "
        "(2, '', 'cloud://dropbox/'), (3, 'local', '/data');");
    rtest::Connections conns(fixture.path());
    DP::SessionSource source;
    ASSERT_TRUE(DP::ResolveSessionSource(1, &source, nullptr));
    EXPECT_TRUE(source.isCloud);
    EXPECT_EQ(source.path, "whatever");
    DpuiError error;
    EXPECT_FALSE(DP::ResolveSessionSource(2, &source, &error));
    EXPECT_EQ(error.message, "invalid cloud session root");
    EXPECT_EQ(error.detail, "cloud://dropbox/");
    // An unused id is not found, and id 0 is an invalid argument.
    EXPECT_FALSE(DP::ResolveSessionSource(9, &source, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_FALSE(DP::ResolveSessionSource(0, &source, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::InvalidArgument);
}

// Interrupts every step of a running statement whose SQL holds the needle.
struct Interrupter {
    sqlite3* db;
    std::string needle;
};

// Installed as a progress handler with an interval of 1, it walks every prepared statement of the
// connection. It returns nonzero only while a busy statement's SQL contains the needle, and SQLite
// answers that by interrupting the running step, so other statements run on.
int InterruptStatement(void* context) {
    const auto* interrupter = static_cast<Interrupter*>(context);
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(interrupter->db, nullptr); stmt;
         stmt = sqlite3_next_stmt(interrupter->db, stmt)) {
        const char* sql = sqlite3_sql(stmt);
        if (sqlite3_stmt_busy(stmt) && sql && std::string(sql).find(interrupter->needle) != std::string::npos)
            return 1;
    }
    return 0;
}

// Each group holds two unselected 10-byte files under /a and /b, and group ids run from 1 to
// count.
std::vector<rtest::Group> NumberedGroups(int count) {
    std::vector<rtest::Group> groups;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        groups.push_back({{{"/a/" + n + ".jpg", 10}, {"/b/" + n + ".jpg", 10}}});
    }
    return groups;
}

class GroupPageTest : public ::testing::Test {
protected:
    // The address of a null handle is passed in, and the interrupt test below shows that the query
    // then runs on the published query connection. The group type is always duplicate, and the
    // page is {offset, limit}.
    bool Page(int64_t session, const DP::DpuiGroupFilter& filter, DP::DpuiSortOption sort, uint64_t offset,
              uint64_t limit, std::vector<DP::DpuiGroupListItem>* out, DP::DpuiPageResult* result,
              DpuiError* error = nullptr) {
        sqlite3* none = nullptr;
        return DP::QueryGroupPage(&none, session, DP::kGroupTypeDuplicate, filter, sort, {offset, limit}, out,
                                  result, error);
    }

    dptest::ResultDb fixture_;
};

// 520 groups exceed the largest limit, so every clamped page still has more. Group 42's title is
// blanked to check the fallback.
TEST_F(GroupPageTest, LimitDefaultsClampAndOffsetPastTheEnd) {
    const int64_t session = rtest::SaveSession(fixture_.db(), NumberedGroups(520));
    fixture_.Exec("UPDATE result_groups SET cover_title = '' WHERE group_id = 42;");
    rtest::Connections conns(fixture_.path());
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    struct Case {
        uint64_t limit;
        uint64_t applied;
    };
    // A limit of 0 takes the default 50, while 501 and 2^63 are clamped to the maximum of 500.
    for (const Case c : {Case{0, 50}, Case{501, 500}, Case{1ULL << 63, 500}}) {
        std::vector<DP::DpuiGroupListItem> rows;
        DP::DpuiPageResult result;
        ASSERT_TRUE(Page(session, {}, {}, 0, c.limit, &rows, &result));
        EXPECT_EQ(rows.size(), c.applied);
        EXPECT_EQ(result.limit, c.applied);
        EXPECT_EQ(result.totalCount, 520);
        EXPECT_TRUE(result.hasMore);
        // Rows come in group id order, so row 41 is group 42, whose empty cover title is answered
        // as group_42.
        EXPECT_EQ(rows[41].coverTitle, "group_42");
    }
    std::vector<DP::DpuiGroupListItem> rows(3);
    DP::DpuiPageResult result;
    // The output is pre-filled with three rows to show that an offset past the end clears it, and
    // nextOffset stays at the requested 600.
    ASSERT_TRUE(Page(session, {}, {}, 600, 10, &rows, &result));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(result.hasMore);
    EXPECT_EQ(result.nextOffset, 600u);
    // Only the two clamped limits log, not the defaulted 0, and exactly one line names the 501
    // request.
    EXPECT_EQ(log.LinesContaining("clamp group page limit").size(), 2u);
    EXPECT_EQ(log.LinesContaining("requested=501 max=500").size(), 1u);
}

// Paging 7 at a time through 40 groups takes six pages per sort. Every group must appear exactly
// once, which holds only if ties on size, title and selection are broken the same way on every
// page.
TEST_F(GroupPageTest, TiedSortKeysPageEveryGroupExactlyOnce) {
    std::vector<rtest::Group> groups;
    for (int i = 0; i < 40; ++i) {
        // Three sizes, one title, selected counts in two values: every sort key ties across many groups.
        const uint64_t size = 10 + static_cast<uint64_t>(i % 3);
        groups.push_back({{{"/a/" + std::to_string(i) + "/same.jpg", size, 1, 1.0, i % 2 == 0},
                           {"/b/" + std::to_string(i) + "/same.jpg", size}}});
    }
    const int64_t session = rtest::SaveSession(fixture_.db(), groups);
    rtest::Connections conns(fixture_.path());
    // Sort fields 1, 2, 6, 7, 8 and the default 0 are each run ascending and descending.
    for (const int32_t field : {1, 2, 6, 7, 8, 0}) {
        for (const int32_t order : {0, 1}) {
            std::vector<int64_t> seen;
            for (uint64_t offset = 0;; offset += 7) {
                std::vector<DP::DpuiGroupListItem> rows;
                DP::DpuiPageResult result;
                ASSERT_TRUE(Page(session, {}, {field, order}, offset, 7, &rows, &result));
                EXPECT_EQ(result.totalCount, 40);
                for (const auto& row : rows)
                    seen.push_back(row.groupId);
                if (!result.hasMore)
                    break;
            }
            std::set<int64_t> unique(seen.begin(), seen.end());
            EXPECT_EQ(seen.size(), 40u) << "field " << field << " order " << order;
            EXPECT_EQ(unique.size(), 40u) << "field " << field << " order " << order;
        }
    }
}

TEST_F(GroupPageTest, SelectionOrderIsTheSameWithAndWithoutItsIndex) {
    // Selected copies 0-2 and sizes 10-11: the order is count, then bytes (both descending), then group id.
    std::vector<rtest::Group> groups;
    for (int i = 0; i < 12; ++i) {
        const uint64_t size = 10 + static_cast<uint64_t>(i % 2);
        const std::string n = std::to_string(i);
        groups.push_back({{{"/a/" + n + ".jpg", size},
                           {"/b/" + n + ".jpg", size, 1, 1.0, i % 3 > 0},
                           {"/c/" + n + ".jpg", size, 1, 1.0, i % 3 > 1}}});
    }
    const int64_t session = rtest::SaveSession(fixture_.db(), groups);
    rtest::Connections conns(fixture_.path());
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    // i % 3 gives 0, 1 or 2 selected copies and i % 2 picks the size. Group 6 (i = 5) has 2 × 11 =
    // 22 bytes and leads with group 12; groups 3 and 9 have 2 × 10 = 20; the unselected groups 1,
    // 4, 7 and 10 come last by id.
    const std::vector<int64_t> descending = {6, 12, 3, 9, 2, 8, 5, 11, 1, 4, 7, 10};
    const auto ids = [&](uint64_t limit) {
        std::vector<DP::DpuiGroupListItem> rows;
        DP::DpuiPageResult result;
        EXPECT_TRUE(Page(session, {}, {7, 1}, 0, limit, &rows, &result));
        EXPECT_EQ(result.totalCount, 12);
        std::vector<int64_t> out;
        for (const auto& row : rows)
            out.push_back(row.groupId);
        return out;
    };
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "index dropped" : "with the index");
        // Dropping the index must not change either page, and the single-row page must still be
        // the head of that order.
        if (dropped)
            fixture_.Exec("DROP INDEX idx_result_groups_order_selection_desc;");
        EXPECT_EQ(ids(1), std::vector<int64_t>{6});
        EXPECT_EQ(ids(12), descending);
    }
    // Only the two pages without the index went unhinted.
    EXPECT_EQ(log.LinesContaining("selection order without its index").size(), 2u);
}

// Each query is matched literally and case-insensitively against the group title: 5% misses "50
// off", a_b misses axb, k\s (one backslash) hits only back\slash, and OFF finds both "off" groups.
// A limit of 0 takes the default page.
TEST_F(GroupPageTest, TitleQueryMatchesWildcardCharactersLiterally) {
    const int64_t session =
        rtest::SaveSession(fixture_.db(), {{{{"/a/5% off.jpg"}, {"/b/5% off.jpg"}}},
                                           {{{"/a/50 off.jpg"}, {"/b/50 off.jpg"}}},
                                           {{{"/a/a_b.jpg"}, {"/b/a_b.jpg"}}},
                                           {{{"/a/axb.jpg"}, {"/b/axb.jpg"}}},
                                           {{{"/a/back\\slash.jpg"}, {"/b/back\\slash.jpg"}}}});
    rtest::Connections conns(fixture_.path());
    const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
        {"5%", {1}}, {"a_b", {3}}, {"k\\s", {5}}, {"OFF", {1, 2}}};
    for (const auto& [query, expected] : cases) {
        DP::DpuiGroupFilter filter;
        filter.titleQuery = query;
        std::vector<DP::DpuiGroupListItem> rows;
        DP::DpuiPageResult result;
        ASSERT_TRUE(Page(session, filter, {}, 0, 0, &rows, &result));
        std::vector<int64_t> ids;
        for (const auto& row : rows)
            ids.push_back(row.groupId);
        EXPECT_EQ(ids, expected) << query;
        EXPECT_EQ(result.totalCount, static_cast<int64_t>(expected.size()));
    }
}

// A cloud session written directly: one group whose cover has a cached thumbnail, one without.
int64_t AddCloudSession(const dptest::ResultDb& fixture) {
    // Group 1 lists files 1 and 2, and group 2 covers file 2, which is deleted and has empty cloud
    // and thumbnail paths.
    fixture.Exec(
        "INSERT INTO scan_sessions(session_id, source_type, root_path, mode) VALUES (50, 'cloud', "
        "'cloud://dropbox/acc/Photos', 'duplicate');"
        "INSERT INTO cloud_files(id, provider, account_id, file_id, cloud_path_utf8, display_path_utf8, "
        "file_name, size_bytes, mtime, thumbnail_cache_path_utf8, file_state) VALUES "
        "(1, 'dropbox', 'acc', 'f1', '/photos/a.jpg', '/Photos/a.jpg', 'a.jpg', 5, 7, '/cache/cloud/a.jpg', "
        "'normal'), (2, 'dropbox', 'acc', 'f2', '', '/Photos/b.jpg', 'b.jpg', 6, 8, '', 'deleted');"
        "INSERT INTO result_groups(session_id, group_type, group_id, category, item_count, cover_file_id, "
        "cover_path_utf8, cover_title) VALUES (50, 0, 1, 'image', 2, 1, '/Photos/a.jpg', 'a.jpg'), "
        "(50, 0, 2, 'image', 1, 2, '/Photos/b.jpg', 'b.jpg');"
        "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, source_type, "
        "entity_file_id, score) VALUES (50, 0, 1, 0, 'cloud', 1, 1.0), (50, 0, 1, 1, 'cloud', 2, 1.0);");
    return 50;
}

TEST_F(GroupPageTest, CloudCoverComesFromTheThumbnailCache) {
    const int64_t session = AddCloudSession(fixture_);
    rtest::Connections conns(fixture_.path());
    std::vector<DP::DpuiGroupListItem> rows;
    ASSERT_TRUE(Page(session, {}, {}, 0, 0, &rows, nullptr));
    ASSERT_EQ(rows.size(), 2u);
    // Group 1's cover comes from file 1's thumbnail cache path. Group 2's cover file has none, so
    // its stored cover path is kept.
    EXPECT_EQ(rows[0].coverPath, "/cache/cloud/a.jpg");
    EXPECT_EQ(rows[1].coverPath, "/Photos/b.jpg");
}

TEST_F(GroupPageTest, FailuresAnswerDbError) {
    const int64_t session = rtest::SaveSession(fixture_.db(), NumberedGroups(3));
    rtest::Connections conns(fixture_.path());
    std::vector<DP::DpuiGroupListItem> rows;
    DpuiError error;
    // A null output is refused first, and then an unknown session is reported as not found.
    EXPECT_FALSE(Page(session, {}, {}, 0, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error.message, "items output is null");
    EXPECT_FALSE(Page(999, {}, {}, 0, 0, &rows, nullptr, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    // The first needle matches the total count statement and the second the row statement in
    // default order. Failing either one fails the page with DbError and SQLite's "interrupted" as
    // detail.
    for (const std::string needle : {"SELECT COUNT(*) FROM result_groups", "ORDER BY g.group_id"}) {
        Interrupter interrupter{conns.query(), needle};
        sqlite3_progress_handler(conns.query(), 1, InterruptStatement, &interrupter);
        DpuiError failed;
        EXPECT_FALSE(Page(session, {}, {}, 0, 0, &rows, nullptr, &failed)) << needle;
        EXPECT_EQ(failed.code, DpuiErrorCode::DbError);
        EXPECT_EQ(failed.detail, "interrupted");
        // The handler is removed each round, so the next needle and later calls run uninterrupted.
        sqlite3_progress_handler(conns.query(), 0, nullptr, nullptr);
    }
}

class ItemPageTest : public ::testing::Test {
protected:
    // Items passes a null handle address as GroupPageTest::Page does, and Paths lists up to 200
    // duplicate-type item paths of one group.
    bool Items(int64_t session, int32_t type, int64_t group, const DP::DpuiItemFilter& filter,
               DP::DpuiSortOption sort, DP::DpuiPageOption page, std::vector<DP::DpuiGroupItemView>* out,
               DpuiError* error = nullptr, DP::DpuiPageResult* result = nullptr) {
        sqlite3* none = nullptr;
        return DP::QueryGroupItemsPage(&none, session, type, group, filter, sort, page, out, result, error);
    }
    std::vector<std::string> Paths(int64_t session, int64_t group, const DP::DpuiItemFilter& filter = {}) {
        std::vector<DP::DpuiGroupItemView> items;
        EXPECT_TRUE(Items(session, 0, group, filter, {}, {0, 200}, &items));
        std::vector<std::string> paths;
        for (const auto& item : items)
            paths.push_back(item.path);
        return paths;
    }

    dptest::ResultDb fixture_;
};

TEST_F(ItemPageTest, LocalFolderAndIgnoredForms) {
    // Group 1 has a selected 640x480 file with mtime 5, a plain file and an ignored one. Group 3
    // is a folder group whose paths include a backslash name and a trailing slash.
    const int64_t session = rtest::SaveSession(
        fixture_.db(), {{{{"/p/a.jpg", 10, 5, 1.0, true, false, 640, 480},
                          {"/p/b.jpg", 10},
                          {"/p/c.jpg", 10, 1, 1.0, false, true}}},
                        {{{"/q/x.jpg"}, {"/q/y.jpg"}}},
                        {{{"/data/Photos"}, {"/data/Copy\\Photos"}, {"/data/trailing/"}}, "folder"}});
    rtest::Connections conns(fixture_.path());
    std::vector<DP::DpuiGroupItemView> items;
    ASSERT_TRUE(Items(session, 0, 1, {}, {}, {0, 200}, &items));
    // The ignored item is left out by default, and the first saved item is marked representative.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "/p/a.jpg");
    EXPECT_EQ(items[0].fileName, "a.jpg");
    EXPECT_EQ(items[0].imageWidth, 640);
    EXPECT_EQ(items[0].mtime, 5);
    EXPECT_TRUE(items[0].isSelectedForDelete);
    EXPECT_TRUE(items[0].isRepresentative);
    EXPECT_EQ(items[0].itemKind, "file");
    DP::DpuiItemFilter ignored;
    ignored.onlyIgnored = true;
    EXPECT_EQ(Paths(session, 1, ignored), std::vector<std::string>{"/p/c.jpg"});

    DP::DpuiItemFilter scored;
    scored.useMinScore = true;
    scored.minScore = 2.0;  // not applied to folder groups
    ASSERT_TRUE(Items(session, 0, 3, scored, {}, {0, 200}, &items));
    // All three folders come back even though each has score 1.0, below the 2.0 minimum.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].fileId, -3000001);
    EXPECT_EQ(items[0].itemKind, "folder");
    // The name is the part after the last slash: a backslash does not split it, and a trailing
    // slash leaves an empty name.
    EXPECT_EQ(items[0].fileName, "Photos");
    EXPECT_EQ(items[1].fileName, "Copy\\Photos");
    EXPECT_EQ(items[2].fileName, "");
}

// The path comes from cloud_path_utf8 when it is set, and from the display path when it is empty
// (file 2), whose state reads as deleted. After both columns are dropped, the display path and the
// normal state are used.
TEST_F(ItemPageTest, CloudItemsWithAndWithoutOptionalColumns) {
    const int64_t session = AddCloudSession(fixture_);
    {
        // These connections live only in this block, so they close before the schema changes, and
        // the later pair opens on the altered table.
        rtest::Connections conns(fixture_.path());
        std::vector<DP::DpuiGroupItemView> items;
        ASSERT_TRUE(Items(session, 0, 1, {}, {}, {0, 200}, &items));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].path, "/photos/a.jpg");
        EXPECT_EQ(items[0].thumbnailCachePath, "/cache/cloud/a.jpg");
        EXPECT_EQ(items[1].path, "/Photos/b.jpg");
        EXPECT_EQ(items[1].fileState, DP::kFileStateDeleted);
    }
    // The indexes on cloud_files are dropped first because SQLite refuses to drop an indexed
    // column. Rows with null sql are automatic indexes, which cannot be dropped by name.
    for (const auto& index :
         fixture_.Rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'cloud_files' AND "
                       "sql IS NOT NULL;"))
        fixture_.Exec("DROP INDEX " + index[0] + ";");
    fixture_.Exec(
        "ALTER TABLE cloud_files DROP COLUMN file_state; ALTER TABLE cloud_files DROP COLUMN "
        "cloud_path_utf8;");
    rtest::Connections conns(fixture_.path());
    std::vector<DP::DpuiGroupItemView> items;
    ASSERT_TRUE(Items(session, 0, 1, {}, {1, 0}, {0, 200}, &items));  // another key: not cached
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "/Photos/a.jpg");
    EXPECT_EQ(items[1].fileState, DP::kFileStateNormal);
}

// This is a trace callback for SQLITE_TRACE_STMT, where the third argument is the statement. It
// counts runs whose SQL contains JOIN files f, the join the local item page uses.
int StatementCounter(unsigned, void* context, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && std::string(sql).find("JOIN files f") != std::string::npos)
        ++*static_cast<int*>(context);
    return 0;
}

// Two identical requests run the item statement once, and the second is answered from the cache
// with a single hit line.
TEST_F(ItemPageTest, RepeatedPageIsServedFromTheCacheOnce) {
    const int64_t session = rtest::SaveSession(fixture_.db(), NumberedGroups(2));
    rtest::Connections conns(fixture_.path());
    int runs = 0;
    sqlite3_trace_v2(conns.query(), SQLITE_TRACE_STMT, StatementCounter, &runs);
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    std::vector<DP::DpuiGroupItemView> first, second;
    ASSERT_TRUE(Items(session, 0, 1, {}, {}, {0, 200}, &first));
    ASSERT_TRUE(Items(session, 0, 1, {}, {}, {0, 200}, &second));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(log.LinesContaining("[Phase5][cache] hit").size(), 1u);
}

// After 21 distinct group pages, group 1's page is gone while groups 2 and 21 remain, so the
// oldest page is evicted once more than 20 are held.
TEST_F(ItemPageTest, TwentyOnePagesEvictTheFirst) {
    const int64_t session = rtest::SaveSession(fixture_.db(), NumberedGroups(21));
    rtest::Connections conns(fixture_.path());
    std::vector<DP::DpuiGroupItemView> items;
    for (int64_t group = 1; group <= 21; ++group)
        ASSERT_TRUE(Items(session, 0, group, {}, {}, {0, 200}, &items));
    // The key combines the connection's database identity, the session, type and group, and the
    // text key the query builds.
    auto key = [&](int64_t group) {
        return DP::ResultCachePageKey{DP::DatabaseIdentity(conns.query()), session, 0, group,
                                      DP::BuildGroupItemsCacheKey(session, 0, group, {}, {}, {0, 200})};
    };
    EXPECT_FALSE(DP::LookupResultCachePage(key(1), nullptr));
    EXPECT_TRUE(DP::LookupResultCachePage(key(2), nullptr));
    EXPECT_TRUE(DP::LookupResultCachePage(key(21), nullptr));
}

TEST(ResultCache, InvalidationsDropOnlyTheirPagesAndBlockStaleInserts) {
    // The key text holds the session, the type name (0 duplicate, 1 similar) and the group. Then
    // come two further filter values, the minimum-score switch and its value, the sort field and
    // order, and the offset and limit.
    EXPECT_EQ(DP::BuildGroupItemsCacheKey(12, 0, 7, {}, {}, {0, 200}), "12|duplicate|7|0|0|0|0|0|0|0|200");
    DP::DpuiItemFilter scored;
    scored.useMinScore = true;
    scored.minScore = 0.85;
    EXPECT_EQ(DP::BuildGroupItemsCacheKey(12, 1, 7, scored, {3, 1}, {5, 9}),
              "12|similar|7|0|0|1|0.85|3|1|5|9");

    const std::vector<DP::DpuiGroupItemView> page(1);
    auto key = [](std::string db, int64_t session, int32_t type, int64_t group) {
        return DP::ResultCachePageKey{db, session, type, group,
                                      DP::BuildGroupItemsCacheKey(session, type, group, {}, {}, {0, 200})};
    };
    // Each key differs from the first in one part only: database B, type 1, group 70 or session
    // 112.
    const std::vector<DP::ResultCachePageKey> keys = {
        key("A", 12, 0, 7), key("B", 12, 0, 7), key("A", 12, 1, 7), key("A", 12, 0, 70), key("A", 112, 0, 7)};
    for (const auto& k : keys)
        DP::InsertResultCachePage(k, page, DP::ResultCacheGeneration(k.sessionId));
    // Invalidating group 7 of session 12 drops that page in both databases, but not the pages for
    // type 1, group 70 or session 112.
    DP::InvalidateResultCacheForGroup(12, 0, 7);
    const std::vector<bool> afterGroup = {false, false, true, true, true};
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(DP::LookupResultCachePage(keys[i], nullptr), afterGroup[i]) << i;
    // Invalidating session 12 drops its remaining type-1 page, while session 112 is a different id
    // and keeps its page.
    DP::InvalidateResultCacheForSession(12);
    EXPECT_FALSE(DP::LookupResultCachePage(keys[2], nullptr));
    EXPECT_TRUE(DP::LookupResultCachePage(keys[4], nullptr));

    // A page read before a write, inserted after that write's invalidation, is not kept.
    const uint64_t before = DP::ResultCacheGeneration(12);
    DP::InvalidateResultCacheForGroup(12, 0, 7);
    DP::InsertResultCachePage(keys[0], page, before);
    EXPECT_FALSE(DP::LookupResultCachePage(keys[0], nullptr));
}

// Each round deletes the database with its -wal and -shm files and saves session 1 with the same
// group at the same path. The read must return that round's folder, so pages cached from the old
// database must not be served for the new one.
TEST(ResultCacheDatabase, ReplacedDatabaseAtTheSamePathGetsNoneOfTheOldPages) {
    dptest::TempDir dir;
    const std::string path = (dir / "local.db").string();
    auto readPaths = [&] {
        rtest::Connections conns(path);
        std::vector<DP::DpuiGroupItemView> items;
        sqlite3* none = nullptr;
        // This reads session 1, type 0, group 1 with the default filter and sort, up to 200 items.
        EXPECT_TRUE(DP::QueryGroupItemsPage(&none, 1, 0, 1, {}, {}, {0, 200}, &items, nullptr, nullptr));
        return items.empty() ? std::string() : items.front().path;
    };
    for (const std::string folder : {"/old", "/new"}) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
        DP::DPDatabaseManager manager;
        ASSERT_TRUE(manager.open(path));
        ASSERT_EQ(
            rtest::SaveSession(manager.connectionHandle(), {{{{folder + "/a.jpg"}, {folder + "/b.jpg"}}}}),
            1);
        manager.close();
        EXPECT_EQ(readPaths(), folder + "/a.jpg");
    }
}

// An interrupted item statement fails with DbError and stores no page under the key it would have
// used.
TEST_F(ItemPageTest, FailedStepAnswersDbErrorAndCachesNothing) {
    const int64_t session = rtest::SaveSession(fixture_.db(), NumberedGroups(1));
    rtest::Connections conns(fixture_.path());
    Interrupter interrupter{conns.query(), "JOIN files f"};
    sqlite3_progress_handler(conns.query(), 1, InterruptStatement, &interrupter);
    std::vector<DP::DpuiGroupItemView> items;
    DpuiError error;
    EXPECT_FALSE(Items(session, 0, 1, {}, {}, {0, 200}, &items, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::DbError);
    EXPECT_EQ(error.detail, "interrupted");
    sqlite3_progress_handler(conns.query(), 0, nullptr, nullptr);
    const DP::ResultCachePageKey key{DP::DatabaseIdentity(conns.query()), session, 0, 1,
                                     DP::BuildGroupItemsCacheKey(session, 0, 1, {}, {}, {0, 200})};
    EXPECT_FALSE(DP::LookupResultCachePage(key, nullptr));
}

}  // namespace
