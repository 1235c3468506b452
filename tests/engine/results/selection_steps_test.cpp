// Group aggregates, item and folder selection, the keep order of the rules and the scoped batch steps,
// each run inside a transaction of the test on a saved session.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "result_fixture.h"
#include "results/group_aggregates.h"
#include "results/item_selection.h"
#include "results/keep_order.h"
#include "results/scoped_selection.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;
using Rows = std::vector<std::vector<std::string>>;

// The test's own transaction on the fixture connection, rolled back unless committed.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so every statement of a step runs inside this
    // one transaction, and the rollback in the destructor returns the fixture to its saved state
    // for the next step or loop pass.
    explicit Transaction(const dptest::ResultDb& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE;"); }
    // A rollback runs only while open_ is still set, so a committed transaction ends without a
    // second statement.
    ~Transaction() {
        if (open_)
            db_.Exec("ROLLBACK;");
    }
    void Commit() {
        db_.Exec("COMMIT;");
        open_ = false;
    }

private:
    // Held by reference, so the fixture has to outlive the transaction; in each test here the
    // fixture is a member of the test object.
    const dptest::ResultDb& db_;
    bool open_ = true;
};

// Reads the eight aggregate columns of one group as text, in the order the expected rows of the
// tests list them; a missing group gives an empty Rows.
Rows GroupRow(const dptest::ResultDb& db, int64_t session, int64_t group) {
    return db.Rows(
        "SELECT item_count, total_size_bytes, selected_count, cover_file_id, cover_path_utf8, "
        "cover_title, group_state, is_ignored FROM result_groups WHERE session_id = " +
        std::to_string(session) + " AND group_id = " + std::to_string(group) + ";");
}

// Group 1 holds three file items of 10, 20 and 30 bytes, with a and c saved selected; group 2 is a
// folder group of /d/ and /e/.
class AggregatesTest : public ::testing::Test {
protected:
    AggregatesTest() {
        session_ = rtest::SaveSession(
            fixture_.db(),
            {{{{"/a/1.jpg", 10, 1, 1.0, true}, {"/b/1.jpg", 20}, {"/c/1.jpg", 30, 1, 1.0, true}}},
             {{{"/d/"}, {"/e/"}}, "folder"}});
        // Copies group 1's first file into folder group 2 as a file item at index 9 with 99 bytes,
        // so the tests can check that a folder group's sums leave it out.
        fixture_.Exec(
            "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, item_kind, "
            "entity_file_id, total_size_bytes) SELECT session_id, 0, 2, 9, 'file', entity_file_id, 99 "
            "FROM result_group_items WHERE group_id = 1 AND item_index = 0;");
    }
    // Refreshes one group of type 0 in the saved session with the given mode.
    bool Refresh(int64_t group, DP::GroupAggregateMode mode) {
        return DP::RefreshGroupAggregates(fixture_.db(), session_, 0, group, mode, nullptr);
    }
    // The path is spliced into the SQL as a literal, so it must hold no quote.
    int64_t FileId(const std::string& path) {
        return fixture_.Int("SELECT id FROM files WHERE path = '" + path + "';");
    }

    dptest::ResultDb fixture_;
    int64_t session_ = 0;
};

TEST_F(AggregatesTest, CountsCoverAndStateFollowTheRemainingItems) {
    Transaction tx(fixture_);
    const std::string b = std::to_string(FileId("/b/1.jpg"));
    const std::string c = std::to_string(FileId("/c/1.jpg"));
    // One refresh step: SQL that changes the items, the mode to refresh with, and the row the
    // group must then show.
    struct Step {
        const char* sql;  // run before the refresh
        DP::GroupAggregateMode mode;
        std::vector<std::string> row;
    };
    // The steps build on each other inside one transaction. After a's 10 bytes are ignored, b and
    // c give 2 items and 20 + 30 = 50 bytes with c still selected. Ignoring b then leaves c alone:
    // 1 item, 30 bytes and the resolved state. Ignoring every item zeroes the cover id and empties
    // the cover texts. The last step changes nothing and only switches the mode.
    const std::vector<Step> steps = {
        {"UPDATE result_group_items SET is_ignored = 1 WHERE group_id = 1 AND item_index = 0;",
         DP::GroupAggregateMode::Full,
         {"2", "50", "1", b, "/b/1.jpg", "1.jpg", "normal", "0"}},
        {"UPDATE result_group_items SET is_selected_for_delete = 1 WHERE group_id = 1;",
         DP::GroupAggregateMode::SelectionOnly,
         {"2", "50", "2", b, "/b/1.jpg", "1.jpg", "normal", "0"}},
        // One copy left: the group is resolved and its selected copy is no longer selected.
        {"UPDATE result_group_items SET is_ignored = 1 WHERE group_id = 1 AND item_index = 1;",
         DP::GroupAggregateMode::Full,
         {"1", "30", "0", c, "/c/1.jpg", "1.jpg", "resolved", "0"}},
        {"UPDATE result_group_items SET is_ignored = 1 WHERE group_id = 1;",
         DP::GroupAggregateMode::Full,
         {"0", "0", "0", "0", "", "", "resolved", "0"}},
        {"SELECT 1;", DP::GroupAggregateMode::IgnoredGroup, {"0", "0", "0", "0", "", "", "ignored", "1"}},
    };
    for (const Step& step : steps) {
        fixture_.Exec(step.sql);
        ASSERT_TRUE(Refresh(1, step.mode));
        // Streaming the SQL tells a failure which step broke.
        EXPECT_EQ(GroupRow(fixture_, session_, 1), Rows{step.row}) << step.sql;
    }
    // A folder group counts its folder items only, never a file item.
    ASSERT_TRUE(Refresh(2, DP::GroupAggregateMode::Full));
    // Two folder items totalling 200 bytes are counted; the 99-byte file item at index 9 is not.
    EXPECT_EQ(GroupRow(fixture_, session_, 2), (Rows{{"2", "200", "0", "0", "/d/", "/d/", "normal", "0"}}));
    // A group id with no row is still a successful refresh.
    EXPECT_TRUE(Refresh(77, DP::GroupAggregateMode::Full));
}

// Many groups refreshed together get the sums the one-group refresh writes (file and folder groups, a
// missing group ignored) and the change is reported by category.
TEST_F(AggregatesTest, GroupsRefreshedTogetherMatchTheOneByOneRefresh) {
    // Selects b (20 bytes) in group 1, and in group 2 the folder item /d/ plus the 99-byte file
    // item.
    const auto select = [&] {
        fixture_.Exec(
            "UPDATE result_group_items SET is_selected_for_delete = 1 WHERE (group_id = 1 AND item_index = "
            "1) "
            "OR (group_id = 2 AND item_index IN (0, 9));");
    };
    const std::string sums =
        "SELECT group_id, selected_count, selected_bytes FROM result_groups ORDER BY group_id;";
    // The sums from two one-group refreshes, taken inside a scoped transaction that rolls back so
    // the batch run below starts from the same items.
    Rows oneByOne;
    {
        Transaction tx(fixture_);
        select();
        ASSERT_TRUE(Refresh(1, DP::GroupAggregateMode::SelectionOnly));
        ASSERT_TRUE(Refresh(2, DP::GroupAggregateMode::SelectionOnly));
        oneByOne = fixture_.Rows(sums);
    }
    // Group 1 now has a, b and c selected: 10 + 20 + 30 = 60 bytes. Group 2 counts only /d/'s 100
    // bytes and leaves out its selected file item.
    EXPECT_EQ(oneByOne, (Rows{{"1", "3", "60"}, {"2", "1", "100"}}));
    // The selection is redone in a fresh transaction because the block above rolled it back.
    Transaction tx(fixture_);
    select();
    DP::CategorySelection change;
    std::string detail;
    // Group 77 does not exist and must not make the batch fail; on failure the detail text is
    // streamed into the message.
    ASSERT_TRUE(
        DP::RefreshGroupSelectionsTogether(fixture_.db(), session_, 0, {1, 2, 77}, false, &change, &detail))
        << detail;
    EXPECT_EQ(fixture_.Rows(sums), oneByOne);
    // The change holds only what the update added: b's 1 item and 20 bytes under image, and /d/'s
    // 1 item and 100 bytes under folder.
    EXPECT_EQ(change, (DP::CategorySelection{{"folder", {1, 100}}, {"image", {1, 20}}}));
}

// Session 60 is a cloud session whose only group points at three cloud rows: 501 deleted (5
// bytes), 502 normal without a thumbnail (6 bytes), and 503 normal with a thumbnail (7 bytes).
TEST_F(AggregatesTest, CloudGroupsSkipDeletedFilesAndUseOnlyThumbnailCovers) {
    // This setup runs outside the test transaction, so it stays in the fixture for the whole test.
    fixture_.Exec(
        "INSERT INTO scan_sessions(session_id, source_type) VALUES (60, 'cloud');"
        "INSERT INTO cloud_files(id, provider, account_id, file_id, display_path_utf8, file_name, "
        "size_bytes, "
        "thumbnail_cache_path_utf8, file_state) VALUES (501, 'p', 'a', '1', '/Photos/a.jpg', 'a.jpg', 5, '', "
        "'deleted'), (502, 'p', 'a', '2', '/Photos/b.jpg', 'b.jpg', 6, '', 'normal'), (503, 'p', 'a', '3', "
        "'/Photos/c.jpg', 'c.jpg', 7, '/cache/c.jpg', 'normal');"
        "INSERT INTO result_groups(session_id, group_type, group_id) VALUES (60, 0, 1);"
        "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, source_type, "
        "entity_file_id) VALUES (60, 0, 1, 0, 'cloud', 501), (60, 0, 1, 1, 'cloud', 502), (60, 0, 1, 2, "
        "'cloud', 503);");
    Transaction tx(fixture_);
    ASSERT_TRUE(DP::RefreshGroupAggregates(fixture_.db(), 60, 0, 1, DP::GroupAggregateMode::Full, nullptr));
    // 501 is skipped because it is deleted, giving 2 items and 6 + 7 = 13 bytes. 502 becomes the
    // cover with its title but no path, since it has no thumbnail.
    EXPECT_EQ(GroupRow(fixture_, 60, 1), (Rows{{"2", "13", "0", "502", "", "b.jpg", "normal", "0"}}));
    fixture_.Exec("UPDATE result_group_items SET is_ignored = 1 WHERE session_id = 60 AND item_index = 1;");
    ASSERT_TRUE(DP::RefreshGroupAggregates(fixture_.db(), 60, 0, 1, DP::GroupAggregateMode::Full, nullptr));
    // With 502 ignored, 503 is the one copy left: 7 bytes, state resolved, and its thumbnail path
    // as the cover path.
    EXPECT_EQ(GroupRow(fixture_, 60, 1),
              (Rows{{"1", "7", "0", "503", "/cache/c.jpg", "c.jpg", "resolved", "0"}}));
    // Refreshed together, the deleted file's bytes are left out too.
    fixture_.Exec("UPDATE result_group_items SET is_selected_for_delete = 1 WHERE session_id = 60;");
    DP::CategorySelection change;
    ASSERT_TRUE(DP::RefreshGroupSelectionsTogether(fixture_.db(), 60, 0, {1}, false, &change, nullptr));
    // All three items are flagged, yet only 503 counts: 501 is deleted and 502 ignored, so the
    // result is 1 item and 7 bytes.
    EXPECT_EQ(fixture_.Text("SELECT selected_count || '/' || selected_bytes FROM result_groups WHERE "
                            "session_id = 60;"),
              "1/7");
}

// Files sit directly in /data/Photos/, in its subfolder 2020, in a lower-case photos and in the
// sibling Photos Backup, so folder selection can be checked against each of these. f.jpg is saved
// ignored.
class FolderSelectionTest : public ::testing::Test {
protected:
    FolderSelectionTest() {
        session_ = rtest::SaveSession(
            fixture_.db(), {{{{"/data/Photos/a.jpg"}, {"/data/x/a.jpg"}}},
                            {{{"/data/Photos/2020/c.jpg"}, {"/data/photos/b.jpg"}}},
                            {{{"/data/Photos Backup/d.jpg"}, {"/data/Photos/e.jpg"}}},
                            {{{"/data/Photos/"}, {"/data/Photos Backup/"}}, "folder"},
                            {{{"/data/Photos/f.jpg", 5, 1, 1.0, false, true}, {"/data/y/f.jpg"}}}});
    }
    // Builds a request for one item of the fixture session; it selects unless told otherwise.
    DP::DpuiSetItemSelectionRequest Item(int64_t group, int64_t index, bool selected = true) {
        DP::DpuiSetItemSelectionRequest request;
        request.sessionId = session_;
        request.groupId = group;
        request.itemIndex = index;
        request.selected = selected;
        return request;
    }
    // Folder items have no files row, so the LEFT JOIN with COALESCE falls back to the folder
    // name. Sorting makes the list comparable as a whole.
    std::vector<std::string> SelectedPaths() {
        std::vector<std::string> paths;
        for (const auto& row :
             fixture_.Rows("SELECT COALESCE(f.path, i.folder_name_utf8) FROM result_group_items i LEFT JOIN "
                           "files f ON f.id = "
                           "i.entity_file_id WHERE i.is_selected_for_delete = 1 ORDER BY 1;"))
            paths.push_back(row[0]);
        return paths;
    }

    dptest::ResultDb fixture_;
    int64_t session_ = 0;
};

// Item 0 of group 4 is the ignored f.jpg, and index 7 is past the two items of group 1. Both the
// identity load and the file setter reject each with the same NotFound message.
TEST_F(FolderSelectionTest, IgnoredOrMissingItemsAreNotSelectable) {
    Transaction tx(fixture_);
    for (const auto& request : {Item(4, 0), Item(1, 7)}) {
        DpuiError error;
        DP::ItemIdentity identity;
        EXPECT_FALSE(DP::LoadItemIdentity(fixture_.db(), request, &identity, &error));
        EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
        EXPECT_EQ(error.message, "selectable item not found");
        EXPECT_FALSE(DP::SetFileItemSelection(fixture_.db(), request, &error));
        EXPECT_EQ(error.message, "selectable item not found");
    }
    // A rejected request writes no selection.
    EXPECT_TRUE(SelectedPaths().empty());
}

TEST_F(FolderSelectionTest, FolderItemSelectsItsDirectFilesInEveryGroup) {
    Transaction tx(fixture_);
    // Item 0 of group 5 loads as the folder /data/Photos/.
    const auto request = Item(5, 0);
    DP::ItemIdentity identity;
    ASSERT_TRUE(DP::LoadItemIdentity(fixture_.db(), request, &identity, nullptr));
    EXPECT_EQ(identity.itemKind, "folder");
    ASSERT_TRUE(DP::SetFolderSelfSelection(fixture_.db(), request, nullptr));
    // Starts with the folder's own group; the call adds the groups of the files it selects.
    DP::AffectedGroups affected{5};
    ASSERT_TRUE(
        DP::SetFolderDirectFilesSelection(fixture_.db(), request, identity.folderName, &affected, nullptr));
    // Only groups 1 and 3 gain a file: a.jpg and e.jpg sit directly in /data/Photos/. The 2020
    // subfolder, the lower-case photos, Photos Backup and the not-selectable f.jpg are all left
    // alone.
    EXPECT_EQ(affected, (DP::AffectedGroups{1, 3, 5}));
    EXPECT_EQ(SelectedPaths(),
              (std::vector<std::string>{"/data/Photos/", "/data/Photos/a.jpg", "/data/Photos/e.jpg"}));

    // Each affected group is refreshed first, so the session totals below are built from current
    // group counts.
    for (const int64_t group : affected)
        ASSERT_TRUE(DP::RefreshGroupSelectionStats(fixture_.db(), session_, 0, group, nullptr));
    ASSERT_TRUE(DP::RefreshSessionSelectionStats(fixture_.db(), session_, nullptr));
    // The session's totals must equal the sums over its groups.
    EXPECT_EQ(
        fixture_.Text("SELECT current_selected_files || '/' || current_selected_bytes FROM scan_sessions;"),
        fixture_.Text("SELECT SUM(selected_count) || '/' || SUM(selected_bytes) FROM result_groups;"));
    // The three selections are the folder itself plus a.jpg and e.jpg.
    EXPECT_EQ(fixture_.Int("SELECT SUM(selected_count) FROM result_groups;"), 3);

    DpuiError error;
    // An empty folder name is refused even for a request that loaded correctly.
    EXPECT_FALSE(DP::SetFolderDirectFilesSelection(fixture_.db(), request, "", &affected, &error));
    EXPECT_EQ(error.message, "folder item path is empty");
}

// A three-item group per case, saved as its own session; the kept item is the one left unselected.
class KeepOrderTest : public ::testing::Test {
protected:
    int64_t Save(const std::vector<rtest::Item>& items) {
        return rtest::SaveSession(fixture_.db(), {{items}});
    }

    // The index kept by the rule through the one-group sub-select and through the ranking of a run; both
    // must agree.
    int64_t Kept(int64_t session, int32_t rule, int32_t exact = 0) {
        int64_t kept[2] = {-1, -1};
        for (int form = 0; form < 2; ++form) {
            Transaction tx(fixture_);
            if (form == 0) {
                const std::string sql =
                    "UPDATE result_group_items SET is_selected_for_delete = CASE WHEN item_index = " +
                    DP::BuildKeepItemSubselect(fixture_.db(), rule, exact) +
                    " THEN 0 ELSE 1 END WHERE session_id = " + std::to_string(session) +
                    " AND group_id = 1 AND item_kind = 'file' AND is_ignored = 0" +
                    (exact ? " AND score = 1.0;" : ";");
                fixture_.Exec(sql);
            } else {
                DP::DpuiScopedSelectionRequest request;
                request.sessionId = session;
                request.op = DP::kApplyRule;
                request.rule = rule;
                request.exactDuplicatesOnly = exact;
                std::vector<int64_t> changed;
                EXPECT_TRUE(
                    DP::ApplyBatchSelectionUpdate(fixture_.db(), request, {1}, 0, 1, &changed, nullptr));
            }
            const auto rows = fixture_.Rows(
                "SELECT item_index FROM result_group_items WHERE session_id = " + std::to_string(session) +
                " AND is_selected_for_delete = 0 AND is_ignored = 0" + (exact ? " AND score = 1.0;" : ";"));
            // Exactly one unselected item gives its index; anything else gives -10 minus the
            // count. For example, no items left gives -10 and two items left gives -12, which can
            // never match a real index and shows how many stayed.
            kept[form] = rows.size() == 1 ? std::stoll(rows[0][0]) : -static_cast<int64_t>(rows.size()) - 10;
        }
        EXPECT_EQ(kept[0], kept[1]) << "rule " << rule;
        return kept[0];
    }
    // Replaces all folder rules with the given tuples of path, priority and enabled flag; an empty
    // string leaves the table empty.
    void Rules(const std::string& values) {
        fixture_.Exec("DELETE FROM folder_priority_rules;");
        if (!values.empty())
            fixture_.Exec(
                "INSERT INTO folder_priority_rules(folder_path_utf8, priority, is_enabled) VALUES " + values +
                ";");
    }

    dptest::ResultDb fixture_;
};

TEST_F(KeepOrderTest, EachRuleKeepsItsItem) {
    // Each item gives path, size, age and score, then two flags, then width and height.
    const int64_t session = Save({{"/x/copy of photo.jpg", 200, 300, 0.9, false, false, 100, 100},
                                  {"/y/photo.jpg", 100, 100, 0.8, false, false, 0, 0},
                                  {"/z/photo (1).jpg", 300, 200, 1.0, false, false, 200, 200}});
    // Both rules are enabled; /z has priority 1 and /y has priority 5.
    Rules("('/z', 1, 1), ('/y', 5, 1)");
    // expected[r] is the index that rule r keeps.
    const std::vector<int64_t> expected = {1, 2, 1, 0, 2, 1, 1, 1, 2, 2};
    for (int32_t rule = 0; rule < 10; ++rule)
        EXPECT_EQ(Kept(session, rule), expected[static_cast<size_t>(rule)]) << "rule " << rule;
    EXPECT_EQ(Kept(session, 11), 1);
    EXPECT_EQ(Kept(session, 0, 1), 2);  // exact only: the one item of score 1.0
}

// Over many groups with ties on every key (names differing in case or beyond ASCII, equal ages, sizes and
// pixels, a missing file row, ignored items), every rule keeps in each group the item SQLite's ranking of
// the run keeps.
TEST_F(KeepOrderTest, ARunKeepsWhatTheRankingKeepsInEveryGroup) {
    // The names differ only in case (B and b), by a non-ASCII letter, or by copy markers.
    const std::vector<std::string> names = {"a.jpg", "B.jpg", "b.jpg", "é.jpg", "copy of a.jpg", "a (1).jpg"};
    std::vector<rtest::Group> groups;
    for (int g = 0; g < 40; ++g) {
        std::vector<rtest::Item> items;
        for (int i = 0; i < 2 + g % 3; ++i) {
            // v picks the folder, name, size, age, score, pixels and ignored flag. For example, g
            // = 1, i = 0 gives v = 7: path /3/B.jpg, 101 bytes, age 1001, score 1.0, 11 by 11
            // pixels, and the item is ignored.
            const int v = (g * 7 + i * 5) % 11;
            rtest::Item item{"/" + std::to_string(v % 4) + "/" + names[static_cast<size_t>(v % 6)],
                             static_cast<uint64_t>(100 + v % 3), 1000 + v % 2, v % 4 == 0 ? 0.9 : 1.0};
            item.width = item.height = v % 5 == 0 ? 0 : 10 + v % 2;
            item.ignored = v == 7;
            items.push_back(item);
        }
        groups.push_back({items});
    }
    const int64_t session = rtest::SaveSession(fixture_.db(), groups);
    // Points one item at a file id with no files row, so the rules must also rank an item whose
    // row is missing.
    fixture_.Exec(
        "UPDATE result_group_items SET entity_file_id = 999999 WHERE group_id = 5 AND item_index = 0;");
    Rules("('/1', 2, 1), ('/3', 1, 1)");
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= 40; ++id)
        ids.push_back(id);
    const std::string candidates =
        " FROM result_group_items WHERE is_selected_for_delete = 0 AND is_ignored = 0 AND item_kind = 'file'";
    // 2 × 10 runs, each in its own transaction, so every rule starts from the saved selection.
    for (int32_t exact = 0; exact < 2; ++exact) {
        for (int32_t rule = 0; rule < 10; ++rule) {
            Transaction tx(fixture_);
            DP::DpuiScopedSelectionRequest request;
            request.sessionId = session;
            request.op = DP::kApplyRule;
            request.rule = rule;
            request.exactDuplicatesOnly = exact;
            std::vector<int64_t> changed;
            ASSERT_TRUE(
                DP::ApplyBatchSelectionUpdate(fixture_.db(), request, ids, 0, ids.size(), &changed, nullptr));
            // The ranking text carries bound parameters. These replacements splice in the session,
            // the group type and the id list so the statement can run directly.
            std::string ranking = DP::BuildKeepItemsByGroup(fixture_.db(), rule, exact, ids.size()) +
                                  "SELECT group_id || ':' || item_index FROM keep ORDER BY group_id;";
            std::string list;
            for (const int64_t id : ids)
                list += (list.empty() ? "" : ",") + std::to_string(id);
            // "k.session_id = ?" is exactly 16 characters.
            ranking.replace(ranking.find("k.session_id = ?"), 16,
                            "k.session_id = " + std::to_string(session));
            ranking.replace(ranking.find("k.group_type = ?"), 16, "k.group_type = 0");
            // n placeholders take 2n - 1 characters; for 40 ids, "?,?,…,?" is 79 characters,
            // replaced by the literal comma-separated list.
            ranking.replace(ranking.find(DP::BuildPlaceholders(ids.size())), 2 * ids.size() - 1, list);
            // After the batch update, the unselected candidates of each group must be exactly the
            // rows the ranking keeps.
            EXPECT_EQ(fixture_.Rows("SELECT group_id || ':' || item_index" + candidates +
                                    (exact ? " AND score = 1.0" : "") + " ORDER BY group_id;"),
                      fixture_.Rows(ranking))
                << "rule " << rule << " exact " << exact;
        }
    }
}

TEST_F(KeepOrderTest, TieBreaksByNameThenPathThenIndex) {
    // Same size and age: /p/a.jpg wins on name over both b.jpg copies.
    EXPECT_EQ(Kept(Save({{"/p/b.jpg"}, {"/p/a.jpg"}, {"/q/b.jpg"}}), 0), 1);
    // In byte order 'B' (66) sorts before 'a' (97), so B.jpg is kept.
    EXPECT_EQ(Kept(Save({{"/r/a.jpg"}, {"/r/B.jpg"}}), 0), 1);
    // Equal names fall back to the path, and /t/1 sorts before /t/2.
    EXPECT_EQ(Kept(Save({{"/t/2/a.jpg"}, {"/t/1/a.jpg"}}), 2), 1);
    // Identical paths fall back to the lower item index.
    EXPECT_EQ(Kept(Save({{"/u/a.jpg"}, {"/u/a.jpg"}}), 4), 0);
}

TEST_F(KeepOrderTest, FolderRulesCoverWholeSegmentsLiterally) {
    struct Case {
        std::string rules;
        std::vector<std::string> paths;
        int64_t kept;
    };
    const std::vector<Case> cases = {
        {"('/n', 1, 1), ('/n/deep', 4, 1), ('/m', 2, 1)", {"/m/a.jpg", "/n/deep/b.jpg"}, 1},  // lowest number
        {"('/m', 0, 0), ('/n', 3, 1)", {"/m/a.jpg", "/n/b.jpg"}, 1},                          // disabled rule
        {"('/p%', 1, 1)", {"/px/a.jpg", "/p%/z.jpg"}, 1},                     // "%" is literal
        {"('/Photos', 1, 1)", {"/photos/a.jpg", "/Photos/z.jpg"}, 1},         // case counts
        {"('/Photos', 1, 1)", {"/Photos Backup/a.jpg", "/Photos/z.jpg"}, 1},  // no siblings
        {"('', 1, 1)", {"/v/b.jpg", "/w/a.jpg"}, 1},                          // empty covers nothing
        {"", {"/v/b.jpg", "/w/a.jpg"}, 1},                                    // no rules
    };
    // Each case saves its own session after setting its rules, and applies rule 1.
    for (const Case& c : cases) {
        Rules(c.rules);
        std::vector<rtest::Item> items;
        for (const auto& path : c.paths)
            items.push_back({path});
        // Where no rule covers either item, /w/a.jpg is kept, the same as with no rules at all.
        EXPECT_EQ(Kept(Save(items), 1), c.kept) << c.rules;
    }
    // With the rules table gone, the rule still runs and keeps the same item as with no rules.
    fixture_.Exec("DROP TABLE folder_priority_rules;");
    EXPECT_EQ(Kept(Save({{"/v2/b.jpg"}, {"/w2/a.jpg"}}), 1), 1);
}

TEST_F(KeepOrderTest, CloudItemsUseTheirOwnRows) {
    // Files 1 and 2 exist in `files` with the opposite ages of the cloud rows that share their ids.
    Save({{"/l/old.jpg", 1, 1}, {"/l/new.jpg", 1, 9}});
    // Session 70's items point at cloud rows 1 and 2. Their mtimes, 50 and 10, reverse the ages of
    // file rows 1 and 2.
    fixture_.Exec(
        "INSERT INTO scan_sessions(session_id, source_type) VALUES (70, 'cloud');"
        "INSERT INTO cloud_files(id, provider, account_id, file_id, file_name, mtime, size_bytes) VALUES "
        "(1, 'p', 'a', 'x', 'x.jpg', 50, 1), (2, 'p', 'a', 'y', 'y.jpg', 10, 1);"
        "INSERT INTO result_groups(session_id, group_type, group_id) VALUES (70, 0, 1);"
        "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, source_type, "
        "entity_file_id, total_size_bytes, score) VALUES (70, 0, 1, 0, 'cloud', 1, 500, 1.0), (70, 0, 1, 1, "
        "'cloud', 2, 100, 1.0);");
    // Keeping item 1 shows that the ages come from cloud_files, not from files.
    EXPECT_EQ(Kept(70, 2), 1);  // cloud mtime 10 is the older
    // SQLite refuses to drop a column that an index uses, so the explicit indexes on cloud_files
    // go first. Automatic ones have NULL sql and are skipped.
    for (const auto& index : fixture_.Rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                           "= 'cloud_files' AND sql IS NOT NULL;"))
        fixture_.Exec("DROP INDEX " + index[0] + ";");
    fixture_.Exec("ALTER TABLE cloud_files DROP COLUMN size_bytes;");
    // With no size column on the cloud rows, item 0 is kept by its item size of 500 over 100.
    EXPECT_EQ(Kept(70, 4), 0);  // sizes from the items: 500 and 100
}

class ScopedStepsTest : public ::testing::Test {
protected:
    // Ten groups, each of two equal-size files; the /a copy has age 200 and the /b copy has age
    // 100.
    ScopedStepsTest() {
        std::vector<rtest::Group> groups;
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            groups.push_back({{{"/a/" + n + ".jpg", 10, 200}, {"/b/" + n + ".jpg", 10, 100}}});
        }
        session_ = rtest::SaveSession(fixture_.db(), groups);
    }
    DP::DpuiScopedSelectionRequest Request(int32_t scope, int32_t op, int32_t rule = 0) const {
        DP::DpuiScopedSelectionRequest request;
        request.sessionId = session_;
        request.scope = scope;
        request.op = op;
        request.rule = rule;
        return request;
    }
    std::vector<int64_t> Resolve(const DP::DpuiScopedSelectionRequest& request) {
        std::vector<int64_t> ids;
        EXPECT_TRUE(DP::ResolveScopedGroupIds(fixture_.db(), request, &ids, nullptr));
        return ids;
    }
    // Concatenates the flags of one group in item order; for example, "01" means only item 1 is
    // selected.
    std::string Selection(int64_t group) {
        return fixture_.Text(
            "SELECT group_concat(is_selected_for_delete, '') FROM (SELECT is_selected_for_delete "
            "FROM result_group_items WHERE group_id = " +
            std::to_string(group) + " ORDER BY item_index);");
    }

    dptest::ResultDb fixture_;
    int64_t session_ = 0;
};

// Counts traced statements whose SQL has a group id list.
int CountIdQueries(unsigned, void* context, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && std::string(sql).find("g.group_id IN (") != std::string::npos)
        ++*static_cast<int*>(context);
    return 0;
}

TEST_F(ScopedStepsTest, ResolvesListedActiveAndFilteredGroups) {
    auto listed = Request(DP::kScopeListedGroups, DP::kSelectAll);
    listed.groupIds = {7, 3, 7, 999};
    // The duplicate 7 and the unknown 999 drop out, and the result comes back sorted.
    EXPECT_EQ(Resolve(listed), (std::vector<int64_t>{3, 7}));

    listed.groupIds.clear();
    for (int64_t i = 1; i <= 1234; ++i)
        listed.groupIds.push_back(i);
    int queries = 0;
    // The trace runs only around this call, so only its statements are counted.
    sqlite3_trace_v2(fixture_.db(), SQLITE_TRACE_STMT, CountIdQueries, &queries);
    EXPECT_EQ(Resolve(listed).size(), 10u);
    sqlite3_trace_v2(fixture_.db(), 0, nullptr, nullptr);
    // Three statements for 1234 ids: the list is queried in batches, not all at once and not one
    // id at a time.
    EXPECT_EQ(queries, 3);

    fixture_.Exec(
        "UPDATE result_groups SET is_ignored = 1 WHERE group_id = 2; UPDATE result_groups SET "
        "group_state = 'resolved' WHERE group_id = 4;");
    // Group 2 is ignored and group 4 is resolved, so neither is active.
    EXPECT_EQ(Resolve(Request(DP::kScopeActiveGroups, DP::kSelectAll)),
              (std::vector<int64_t>{1, 3, 5, 6, 7, 8, 9, 10}));
    auto filtered = Request(DP::kScopeFilteredGroups, DP::kSelectAll);
    filtered.filter.onlyIgnored = true;
    EXPECT_EQ(Resolve(filtered), (std::vector<int64_t>{2}));

    DpuiError error;
    // Scoped requests refuse the smart selection rule.
    auto bad = Request(DP::kScopeActiveGroups, DP::kSelectAll, DP::kSmartSelectionRule);
    EXPECT_FALSE(DP::ValidateScopedSelectionRequest(bad, &error));
    EXPECT_EQ(error.message, "invalid scoped selection option");
    // A listed scope with no ids is refused.
    EXPECT_FALSE(DP::ValidateScopedSelectionRequest(Request(DP::kScopeListedGroups, DP::kSelectAll), &error));
    EXPECT_EQ(error.message, "scoped selection group ids are empty");
    EXPECT_EQ(DP::BuildPlaceholders(3), "?,?,?");
}

TEST_F(ScopedStepsTest, OperationsAndTheChangedGroups) {
    // Group 1: one exact and one similar item; group 2: two exact items and a similar third.
    fixture_.Exec(
        "UPDATE result_group_items SET score = 0.9 WHERE group_id = 1 AND item_index = 1;"
        "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, entity_file_id, score, "
        "is_selected_for_delete) SELECT session_id, 0, 2, 2, entity_file_id, 0.9, 1 FROM result_group_items "
        "WHERE group_id = 3 AND item_index = 0;");
    auto exact = Request(DP::kScopeActiveGroups, DP::kApplyRule, 3);
    exact.exactDuplicatesOnly = 1;
    std::vector<int64_t> exactGroups;
    // Group 1 keeps only one exact item, so it is dropped; groups 2 and 3 each have two.
    ASSERT_TRUE(DP::FilterExactDuplicateGroups(fixture_.db(), exact, {1, 2, 3}, &exactGroups, nullptr));
    EXPECT_EQ(exactGroups, (std::vector<int64_t>{2, 3}));

    Transaction tx(fixture_);
    std::vector<int64_t> changed;
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), exact, {2}, 0, 1, &changed, nullptr));
    // Rule 3 keeps item 0 (age 200) and selects item 1 (age 100); item 2 is similar, so exact mode
    // leaves its flag as it was.
    EXPECT_EQ(Selection(2), "011");  // the older exact item selected, the selected similar one untouched

    const std::vector<int64_t> ids = {3, 4, 5};
    changed.clear();
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), Request(0, DP::kApplyRule, 3), ids, 0, 3,
                                              &changed, nullptr));
    // Each group went from 00 to 01, so every id is reported as changed.
    EXPECT_EQ(changed, ids);
    EXPECT_EQ(Selection(3) + Selection(4) + Selection(5), "010101");
    changed.clear();
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), Request(0, DP::kApplyRule, 3), ids, 0, 3,
                                              &changed, nullptr));
    // Re-applying the same rule changes no flag, so no group is reported.
    EXPECT_TRUE(changed.empty());

    // Invert: the representative and the selected item end unselected.
    fixture_.Exec(
        "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, entity_file_id) "
        "SELECT session_id, 0, 6, 2, entity_file_id FROM result_group_items WHERE group_id = 7 AND "
        "item_index = 0; UPDATE result_group_items SET is_selected_for_delete = 1 WHERE group_id = 6 AND "
        "item_index = 1;");
    // Group 6 starts as 010 after the insert and update above; inverting turns item 1 off and item
    // 2 on.
    ASSERT_TRUE(
        DP::ApplyBatchSelectionUpdate(fixture_.db(), Request(0, DP::kInvert), {6}, 0, 1, &changed, nullptr));
    EXPECT_EQ(Selection(6), "001");

    // ClearAll reaches ignored items only without the exact flag.
    fixture_.Exec(
        "UPDATE result_group_items SET is_selected_for_delete = 1, is_ignored = 1 WHERE group_id IN (8, 9) "
        "AND item_index = 0;");
    auto clearExact = Request(0, DP::kClearAll);
    clearExact.exactDuplicatesOnly = 1;
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), clearExact, {8}, 0, 1, &changed, nullptr));
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), Request(0, DP::kClearAll), {9}, 0, 1, &changed,
                                              nullptr));
    // Group 8's ignored item 0 stays selected, giving "10"; group 9's is cleared, giving "00".
    EXPECT_EQ(Selection(8) + Selection(9), "1000");

    changed.clear();
    // changed is not cleared between the two calls, so a single 10 shows the second call, which
    // changed nothing, added nothing.
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), Request(0, DP::kSelectAll), {10}, 0, 1, &changed,
                                              nullptr));
    ASSERT_TRUE(DP::ApplyBatchSelectionUpdate(fixture_.db(), Request(0, DP::kSelectAll), {10}, 0, 1, &changed,
                                              nullptr));
    EXPECT_EQ(changed, (std::vector<int64_t>{10}));
}

}  // namespace
