// The mutation service's selection and ignore writes and smart selection, each checked against the
// database it leaves: item flags, group sums, session totals and the refresh hint.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../core/db_test_support.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "result_fixture.h"
#include "results/smart_selection_steps.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;

// Each pair is a /a copy of size 10 and a /b copy of size 20. Ticking item 1 of a group therefore
// adds one file and 20 bytes, as the first test's "1/20" shows.
std::vector<rtest::Group> Pairs(int count) {
    std::vector<rtest::Group> groups;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        groups.push_back({{{"/a/" + n + ".jpg", 10, 200}, {"/b/" + n + ".jpg", 20, 100}}});
    }
    return groups;
}

class MutationTest : public ::testing::Test {
protected:
    void Save(const std::vector<rtest::Group>& groups) {
        session_ = rtest::SaveSession(fixture_.db(), groups);
    }
    // Builds a new service over the fixture's connection on each call; tests calling Service()
    // twice get separate instances on one database.
    DP::DpuiResultMutationService Service() { return DP::DpuiResultMutationService(fixture_.db()); }
    // Joins every item's delete flag in group, then item order. For example, two pairs with their
    // second copies ticked give "0101"; COALESCE turns a table with no items into "".
    std::string Flags() {
        return fixture_.Text(
            "SELECT COALESCE(group_concat(is_selected_for_delete, ''), '') FROM (SELECT "
            "is_selected_for_delete FROM result_group_items ORDER BY group_id, item_index);");
    }
    // The session totals equal the sums over its groups, and each group's sums equal its items'.
    void ExpectConsistentTotals() {
        // Compares session files/bytes with the sums over its groups as one "files/bytes" string;
        // COALESCE keeps a session with no groups comparable as "0/0".
        EXPECT_EQ(
            fixture_.Text("SELECT current_selected_files || '/' || current_selected_bytes FROM scan_sessions "
                          "WHERE session_id = " +
                          std::to_string(session_) + ";"),
            fixture_.Text(
                "SELECT COALESCE(SUM(selected_count), 0) || '/' || COALESCE(SUM(selected_bytes), 0) "
                "FROM result_groups WHERE session_id = " +
                std::to_string(session_) + ";"));
        // Counts groups whose selected_count differs from a recount of their selected, unignored
        // file items. Folder groups and ignored groups are left out of the recount, so any other
        // group that drifts makes this nonzero.
        EXPECT_EQ(
            fixture_.Int(
                "SELECT count(*) FROM result_groups g WHERE g.selected_count <> (SELECT count(*) FROM "
                "result_group_items i WHERE i.session_id = g.session_id AND i.group_type = g.group_type AND "
                "i.group_id = g.group_id "
                "AND i.item_kind = 'file' AND i.is_ignored = 0 AND i.is_selected_for_delete = 1) AND "
                "g.category <> 'folder' AND g.group_state <> 'ignored';"),
            0);
    }
    // A listed-groups request for the smart selection rule; scope is left at its default, and the
    // group ids are taken by move.
    DP::DpuiScopedSelectionRequest Smart(std::vector<int64_t> ids) const {
        DP::DpuiScopedSelectionRequest request;
        request.sessionId = session_;
        request.groupIds = std::move(ids);
        request.op = DP::kApplyRule;
        request.rule = DP::kSmartSelectionRule;
        return request;
    }

    dptest::ResultDb fixture_;
    int64_t session_ = 0;
};

TEST_F(MutationTest, EachOperationCommitsWithTotalsAndHint) {
    Save(Pairs(3));
    // Cache rows seeded so the test can see whether each mutation updates them or removes them.
    fixture_.Exec("INSERT INTO ui_overview_cache(session_id) VALUES (1);");
    fixture_.Exec("INSERT INTO ui_category_cache(session_id, category) VALUES (1, 'image');");
    const auto cached = [&] {
        return fixture_.Text(
            "SELECT o.selected_files || '/' || o.selected_bytes || ' ' || c.selected_count || "
            "'/' || c.selected_bytes FROM ui_overview_cache o, ui_category_cache c;");
    };
    auto service = Service();
    DP::DpuiMutationRefreshHint hint;
    DpuiError error;
    // Ticks item 1 of group 2, the 20-byte /b copy: one file, 20 bytes, so both caches read
    // "1/20".
    ASSERT_TRUE(service.SetItemSelection({session_, 0, 2, 1, true}, &hint, &error)) << error.message;
    EXPECT_EQ(hint.affectedGroupIds, std::vector<int64_t>{2});
    EXPECT_TRUE(hint.refreshGroups && hint.refreshItems && hint.refreshSummary && hint.refreshStatistics);
    EXPECT_EQ(cached(), "1/20 1/20");  // the cached statistics follow the selection
    // Rule 3 on group 1 picks its 20-byte /b copy as well, doubling both caches to "2/40".
    ASSERT_TRUE(service.ApplyGroupSelection({session_, 0, 1, DP::kApplyRule, 3}, &hint, &error));
    EXPECT_EQ(cached(), "2/40 2/40");
    // Ignoring item 0 of group 3 leaves that group one copy. It becomes "resolved1", and the cache
    // row is deleted rather than updated.
    ASSERT_TRUE(service.IgnoreItem({session_, 0, 3, 0}, &hint, &error));
    EXPECT_EQ(fixture_.Int("SELECT count(*) FROM ui_overview_cache;"), 0);  // an ignore drops them
    // The ticked /b copies of groups 1 and 2, with group 3 untouched: 01 01 00.
    EXPECT_EQ(Flags(), "010100");
    EXPECT_EQ(fixture_.Text("SELECT group_state || item_count FROM result_groups WHERE group_id = 3;"),
              "resolved1");
    ExpectConsistentTotals();
    // Ignoring group 2 drops its ticked file from the sums, so the session falls from two selected
    // files to one.
    ASSERT_TRUE(service.IgnoreGroup({session_, 0, 2}, &hint, &error));
    EXPECT_EQ(fixture_.Text("SELECT group_state || item_count FROM result_groups WHERE group_id = 2;"),
              "ignored0");
    ExpectConsistentTotals();
    EXPECT_EQ(fixture_.Int("SELECT current_selected_files FROM scan_sessions;"), 1);
}

// Each refused request must leave every flag at 0 and no transaction open.
TEST_F(MutationTest, RefusedRequestsChangeNothing) {
    Save(Pairs(2));
    auto service = Service();
    struct Case {
        std::function<bool(DpuiError*)> run;
        DpuiErrorCode code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&](DpuiError* e) {
             // An item index of -1 is rejected before any write.
             return service.SetItemSelection({session_, 0, 1, -1, true}, nullptr, e);
         },
         DpuiErrorCode::InvalidArgument, "invalid set item selection request"},
        {[&](DpuiError* e) {
             // This rule value is refused through group selection; the message sends it to the
             // scoped path instead.
             return service.ApplyGroupSelection({session_, 0, 1, DP::kApplyRule, 10}, nullptr, e);
         },
         DpuiErrorCode::InvalidArgument, "smart selection requires scoped mutation"},
        {[&](DpuiError* e) {
             // An unknown op is expected to fail as a database error while the statement is
             // prepared, not as InvalidArgument.
             return service.ApplyGroupSelection({session_, 0, 1, 7, 0}, nullptr, e);
         },
         DpuiErrorCode::DbError, "prepare group selection failed"},
        {[&](DpuiError* e) {
             // Item 9 does not exist in a two-item pair, so there is no target and no path.
             return service.IgnoreItem({session_, 0, 1, 9}, nullptr, e);
         },
         DpuiErrorCode::NotFound, "ignore target not found or has no path"},
    };
    for (const Case& c : cases) {
        DpuiError error;
        EXPECT_FALSE(c.run(&error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(Flags(), "0000");
        // A nonzero autocommit means no transaction was left open by the refusal.
        EXPECT_TRUE(sqlite3_get_autocommit(fixture_.db()));
    }
}

TEST_F(MutationTest, FailedIgnoreStepsReportSqliteText) {
    Save(Pairs(1));
    // Aborts every update of is_ignored; the RAISE text is expected to reach the error detail
    // unchanged.
    fixture_.Exec(
        "CREATE TRIGGER no_ignore BEFORE UPDATE OF is_ignored ON result_group_items BEGIN SELECT "
        "RAISE(ABORT, 'ignoring is blocked'); END;");
    DpuiError item;
    EXPECT_FALSE(Service().IgnoreItem({session_, 0, 1, 0}, nullptr, &item));
    EXPECT_EQ(item.code, DpuiErrorCode::DbError);
    EXPECT_EQ(item.message, "mark item ignored failed");
    EXPECT_EQ(item.detail, "ignoring is blocked");
    DpuiError group;
    EXPECT_FALSE(Service().IgnoreGroup({session_, 0, 1}, nullptr, &group));
    EXPECT_EQ(group.message, "mark group items ignored failed");
    EXPECT_EQ(group.detail, "ignoring is blocked");
    // Both ignores rolled back completely: no item was left marked ignored.
    EXPECT_EQ(fixture_.Int("SELECT SUM(is_ignored) FROM result_group_items;"), 0);
}

// Group 3 is a folder group over /f/ and /g/. Ticking its /f/ item reaches /f/a.jpg in group 1 and
// /f/b.jpg in group 2, so all three counts become 1 and the hint lists groups 1, 2 and 3.
TEST_F(MutationTest, FolderItemReachesFilesOfTwoOtherGroups) {
    Save({{{{"/f/a.jpg", 10}, {"/x/a.jpg", 10}}},
          {{{"/f/b.jpg", 20}, {"/y/b.jpg", 20}}},
          {{{"/f/"}, {"/g/"}}, "folder"}});
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(Service().SetItemSelection({session_, 0, 3, 0, true}, &hint, nullptr));
    EXPECT_EQ(hint.affectedGroupIds, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(fixture_.Text("SELECT group_concat(selected_count, '') FROM result_groups ORDER BY group_id;"),
              "111");
    ExpectConsistentTotals();
}

// A pair whose other copy is ignored or deleted leaves the list with its ticked copy: that copy is no longer
// selected, so neither the sums nor the delete targets hold it, and a folder ticked later passes it by.
TEST_F(MutationTest, AGroupLeftWithOneCopyKeepsNothingSelected) {
    // Groups 1 and 2 start with their /b copy ticked. Group 4 is a folder group over /b/ and /d/,
    // which reaches into groups 1, 2 and 3.
    Save({{{{"/a/0.jpg", 10}, {"/b/0.jpg", 10, 1, 1.0, true}}},
          {{{"/a/1.jpg", 20}, {"/b/1.jpg", 20, 1, 1.0, true}}},
          {{{"/b/2.jpg", 30}, {"/c/2.jpg", 30}}},
          {{{"/b/"}, {"/d/"}}, "folder"}});
    auto service = Service();
    // Ignoring /a/0.jpg leaves group 1 holding only its ticked /b copy.
    ASSERT_TRUE(service.IgnoreItem({session_, 0, 1, 0}, nullptr, nullptr));
    DP::DpuiResultMutationService::DeleteTarget deleted;
    deleted.groupId = 2;
    deleted.itemIndex = 0;
    // Marking /a/1.jpg deleted does the same to group 2.
    ASSERT_TRUE(service.MarkItemsDeleted(session_, DP::kGroupTypeDuplicate, {deleted}, nullptr, nullptr));
    const auto targets = [&] {
        std::vector<DP::DpuiResultMutationService::DeleteTarget> out;
        EXPECT_TRUE(service.QuerySelectedForDelete(session_, DP::kGroupTypeDuplicate, 0, &out, nullptr));
        std::vector<std::string> paths;
        for (const auto& t : out)
            paths.push_back(t.path);
        return paths;
    };
    EXPECT_EQ(
        fixture_.Text("SELECT group_concat(group_state || ':' || selected_count || '/' || selected_bytes, "
                      "' ') FROM (SELECT * FROM result_groups ORDER BY group_id);"),
        "resolved:0/0 resolved:0/0 normal:0/0 normal:0/0");
    EXPECT_EQ(Flags(), "00000000");
    EXPECT_EQ(fixture_.Int("SELECT current_selected_files FROM scan_sessions;"), 0);
    EXPECT_TRUE(targets().empty());

    // Ticking folder /b/ reaches /b/0, /b/1 and /b/2, but only group 3 still has two copies. Flags
    // are 00 00 10 10: group 3 item 0 and the folder item itself.
    ASSERT_TRUE(service.SetItemSelection({session_, 0, 4, 0, true}, nullptr, nullptr));
    EXPECT_EQ(Flags(), "00001010");
    EXPECT_EQ(targets(), std::vector<std::string>{"/b/2.jpg"});
    ExpectConsistentTotals();
}

TEST_F(MutationTest, ClearAllAlsoClearsIgnoredFiles) {
    // The first copy is both ticked and ignored; clearing all must reset it too, not only the
    // unignored copy.
    Save({{{{"/a/1.jpg", 10, 1, 1.0, true, true}, {"/b/1.jpg", 10, 1, 1.0, true}}}});
    ASSERT_TRUE(Service().ApplyGroupSelection({session_, 0, 1, DP::kClearAll, 0}, nullptr, nullptr));
    EXPECT_EQ(Flags(), "00");
}

TEST_F(MutationTest, BusyDatabaseAnswersTheBeginMessage) {
    Save(Pairs(1));
    dbtest::Connection other(fixture_.path());
    // BEGIN IMMEDIATE on a second connection holds the write lock, so the service cannot start its
    // own transaction.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    // A 20 ms busy timeout keeps the wait short before the begin gives up.
    sqlite3_busy_timeout(fixture_.db(), 20);
    DpuiError error;
    EXPECT_FALSE(Service().SetItemSelection({session_, 0, 1, 0, true}, nullptr, &error));
    EXPECT_EQ(error.message, "begin set item selection transaction failed");
    // Releases the other connection's lock before checking that no flag changed.
    other.Exec("ROLLBACK;");
    EXPECT_EQ(Flags(), "00");
}

TEST_F(MutationTest, ScopedSelectionRunsChunksWithProgress) {
    Save(Pairs(1234));
    DP::DpuiScopedSelectionRequest request;
    request.sessionId = session_;
    request.scope = DP::kScopeActiveGroups;
    request.op = DP::kSelectAll;
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    int commits = 0;
    // Counts commits on the fixture's connection; returning 0 lets each commit go ahead, and the
    // capture-free lambda converts to the function pointer the hook takes.
    sqlite3_commit_hook(
        fixture_.db(), [](void* count) { return ++*static_cast<int*>(count), 0; }, &commits);
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(Service().ApplyScopedSelection(
        request, &hint, nullptr, [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); }));
    // Unhooked before any later statement could add to the count.
    sqlite3_commit_hook(fixture_.db(), nullptr, nullptr);
    EXPECT_EQ(commits, 1);  // one transaction, progress after each run of 500 groups
    // 1234 groups in runs of 500 report after 500, 1000 and the last 234.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{500, 1234}, {1000, 1234}, {1234, 1234}}));
    EXPECT_EQ(hint.affectedGroupIds.size(), 1234u);
    ExpectConsistentTotals();

    // A throwing progress function: one warning per chunk, the selection goes on.
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    request.op = DP::kClearAll;
    ASSERT_TRUE(Service().ApplyScopedSelection(request, nullptr, nullptr,
                                               [](uint64_t, uint64_t) { throw std::runtime_error("no"); }));
    EXPECT_EQ(log.LinesContaining("progress callback failed").size(), 3u);
    EXPECT_EQ(fixture_.Int("SELECT SUM(selected_count) FROM result_groups;"), 0);
}

// Selections over a whole session of many groups: the rows whose sums move get them (the selection order
// indexes are built again when many rows move), rows whose sums stay keep them, and the totals and cached
// statistics follow.
TEST_F(MutationTest, WholeSessionSelectionsKeepSumsIndexesAndStatistics) {
    // Equal sizes in a group: keeping the other copy moves no sums.
    std::vector<rtest::Group> groups;
    for (int i = 0; i < 10100; ++i) {
        const std::string n = std::to_string(i);
        // Sizes cycle 10, 11, 12, and both copies in a group share one size, so switching which
        // copy is kept moves no sums.
        const uint64_t size = 10 + i % 3;
        groups.push_back({{{"/a/" + n + ".jpg", size, 200}, {"/b/" + n + ".jpg", size, 100}}});
    }
    Save(groups);
    fixture_.Exec("INSERT INTO ui_overview_cache(session_id) VALUES (1);");
    fixture_.Exec("INSERT INTO ui_category_cache(session_id, category) VALUES (1, 'image');");
    // Captures the name and SQL of every result_groups index, to confirm that any rebuild restores
    // identical definitions.
    const std::string indexes =
        "SELECT group_concat(name || ':' || sql, ' ') FROM (SELECT name, sql FROM sqlite_master WHERE "
        "type = 'index' AND tbl_name = 'result_groups' ORDER BY name);";
    const std::string before = fixture_.Text(indexes);
    const auto cached = [&] {
        return fixture_.Text(
            "SELECT o.selected_files || '/' || o.selected_bytes || ' ' || c.selected_count || "
            "'/' || c.selected_bytes FROM ui_overview_cache o, ui_category_cache c;");
    };
    const auto apply = [&](int32_t op, int32_t rule, std::vector<int64_t> listed) {
        DP::DpuiScopedSelectionRequest request;
        request.sessionId = session_;
        request.scope = listed.empty() ? DP::kScopeActiveGroups : DP::kScopeListedGroups;
        request.groupIds = std::move(listed);
        request.op = op;
        request.rule = rule;
        DP::DpuiMutationRefreshHint hint;
        DpuiError error;
        EXPECT_TRUE(Service().ApplyScopedSelection(request, &hint, &error)) << error.message << error.detail;
        return hint.affectedGroupIds.size();
    };
    // 10100 = 3 × 3366 + 2, so the sum is 3366 × 33 + 10 + 11 = 111099, which equals 10100 × 11 −
    // 1.
    const int64_t bytes = 10100 * 11 - 1;             // sizes 10, 11, 12 in turn
    EXPECT_EQ(apply(DP::kApplyRule, 2, {}), 10100u);  // keep oldest: every group moves
    EXPECT_EQ(cached(), "10100/" + std::to_string(bytes) + " 10100/" + std::to_string(bytes));
    // Groups 1 and 2 each tick item 0 and keep item 1: "1010".
    EXPECT_EQ(fixture_.Text("SELECT group_concat(is_selected_for_delete, '') FROM result_group_items WHERE "
                            "group_id <= 2 ORDER BY group_id, item_index;"),
              "1010");
    const std::string updated =
        "SELECT max(updated_at) || count(*) FROM result_groups WHERE selected_count = 1;";
    // Backdates every group so any row the next call rewrites would show a newer updated_at.
    fixture_.Exec("UPDATE result_groups SET updated_at = '2000-01-01';");
    EXPECT_EQ(apply(DP::kApplyRule, 3, {}), 10100u);  // keep newest: every flag changes, no sum moves
    // All 10100 groups with one selected file still carry the old date: flags changed, but rows
    // whose sums stayed were not rewritten.
    EXPECT_EQ(fixture_.Text(updated), "2000-01-0110100");
    EXPECT_EQ(cached(), "10100/" + std::to_string(bytes) + " 10100/" + std::to_string(bytes));
    // Clearing groups 1 to 3 removes sizes 10, 11 and 12, so 33 bytes and three files leave the
    // totals.
    EXPECT_EQ(apply(DP::kClearAll, 0, {1, 2, 3}), 3u);  // a few groups move their index entries
    EXPECT_EQ(cached(), "10097/" + std::to_string(bytes - 33) + " 10097/" + std::to_string(bytes - 33));
    ExpectConsistentTotals();
    EXPECT_EQ(fixture_.Text(indexes), before);
    EXPECT_EQ(fixture_.Text("PRAGMA integrity_check;"), "ok");
    // Group g has size 10 + (g − 1) % 3, so the 12-byte groups are multiples of 3. Group 3 was
    // just cleared, so the index's descending order starts 6, 9, 12.
    EXPECT_EQ(fixture_.Text("SELECT group_concat(group_id, ',') FROM (SELECT group_id FROM result_groups "
                            "INDEXED BY idx_result_groups_order_selection_desc WHERE session_id = 1 AND "
                            "group_type = 0 ORDER BY selected_count DESC, selected_bytes DESC, group_id "
                            "LIMIT 3);"),
              "6,9,12");
}

TEST_F(MutationTest, FailedThirdRunLeavesTheWholeSelectionAsItWas) {
    Save(Pairs(1234));
    fixture_.Exec(
        "CREATE TRIGGER stop BEFORE UPDATE OF is_selected_for_delete ON result_group_items WHEN "
        "NEW.group_id > 1000 BEGIN SELECT RAISE(ABORT, 'stopped'); END;");
    DP::DpuiScopedSelectionRequest request;
    request.sessionId = session_;
    request.scope = DP::kScopeActiveGroups;
    request.op = DP::kSelectAll;
    DP::DpuiMutationRefreshHint hint;
    DpuiError error;
    std::vector<uint64_t> reported;
    EXPECT_FALSE(Service().ApplyScopedSelection(request, &hint, &error,
                                                [&](uint64_t done, uint64_t) { reported.push_back(done); }));
    EXPECT_EQ(error.message, "batch selection update failed");
    // Progress came after the two successful runs, yet the checks below show their writes were
    // undone with the third.
    EXPECT_EQ(reported, (std::vector<uint64_t>{500, 1000}));
    // A failed call leaves the hint with no affected groups.
    EXPECT_TRUE(hint.affectedGroupIds.empty());
    EXPECT_EQ(fixture_.Int("SELECT SUM(selected_count) FROM result_groups;"), 0);
    EXPECT_EQ(fixture_.Int("SELECT SUM(is_selected_for_delete) FROM result_group_items;"), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(fixture_.db()));
    ExpectConsistentTotals();
}

TEST_F(MutationTest, ExactOnlyWithoutTwoExactCopiesWritesNothing) {
    // The second copy's score is below 1.0, so the group has no two exact copies.
    Save({{{{"/a/1.jpg", 10, 1, 1.0}, {"/b/1.jpg", 10, 1, 0.9}}}});
    DP::DpuiScopedSelectionRequest request;
    request.sessionId = session_;
    request.scope = DP::kScopeActiveGroups;
    request.op = DP::kSelectAll;
    request.exactDuplicatesOnly = 1;
    DP::DpuiMutationRefreshHint hint;
    // Pre-filled so the test can see the call empties the hint even when nothing is written.
    hint.affectedGroupIds = {42};
    ASSERT_TRUE(Service().ApplyScopedSelection(request, &hint, nullptr));
    EXPECT_TRUE(hint.affectedGroupIds.empty());
    EXPECT_EQ(Flags(), "00");
}

// Replacement decisions: each is used for one call through the seam.
void KeepTargetedToo(DP::SmartSelectionDecision& out, const std::vector<DP::SmartSelectionCandidate>& c,
                     uint32_t, const std::vector<DP::SmartSelectionRule>&) {
    // Keeps id 0 while also listing every candidate, id 0 included, for deletion.
    out.hasKeep = true;
    out.keepId = 0;
    for (const auto& candidate : c)
        out.deleteIds.push_back(candidate.id);
}
void LeaveOneUncovered(DP::SmartSelectionDecision& out, const std::vector<DP::SmartSelectionCandidate>&,
                       uint32_t, const std::vector<DP::SmartSelectionRule>&) {
    // Keeps id 0 and decides nothing about any other candidate.
    out.hasKeep = true;
    out.keepId = 0;
}
void NoKeepOneUnprotected(DP::SmartSelectionDecision& out, const std::vector<DP::SmartSelectionCandidate>&,
                          uint32_t, const std::vector<DP::SmartSelectionRule>&) {
    // Has no keep, and protects only id 0.
    out.protectedIds = {0};
}
void AllProtected(DP::SmartSelectionDecision& out, const std::vector<DP::SmartSelectionCandidate>& c,
                  uint32_t, const std::vector<DP::SmartSelectionRule>&) {
    // Protects every candidate: a valid decision that deletes nothing.
    for (const auto& candidate : c)
        out.protectedIds.push_back(candidate.id);
}

class SmartDecisionScope {
public:
    // Installs f and holds the function it replaced; the destructor puts that one back, so later
    // tests see the previous decision function.
    explicit SmartDecisionScope(DP::SmartDecisionFunction f) : previous_(DP::SetSmartDecisionFunction(f)) {}
    ~SmartDecisionScope() { DP::SetSmartDecisionFunction(previous_); }

private:
    DP::SmartDecisionFunction previous_;
};

TEST_F(MutationTest, SmartSelectionNeedsTheSnapshotAndSkipsFolderAndSingleGroups) {
    // Group 1's second item is fifth-field true per item, group 2's second item ignored, group 3 a
    // folder group; only group 1 has two candidates.
    Save({{{{"/x/copy of a.jpg", 10, 1}, {"/y/a.jpg", 10, 1}}},
          {{{"/x/b.jpg", 10, 1}, {"/y/b.jpg", 10, 1, 1.0, false, true}}},
          {{{"/x/"}, {"/y/"}}, "folder"}});
    fixture_.Exec(
        "UPDATE result_group_items SET is_selected_for_delete = 1 WHERE group_id = 1 AND item_index = 0;");
    // With no priority rules stored for the session, smart selection reports the snapshot as
    // unavailable.
    fixture_.Exec("DELETE FROM result_session_folder_priority_rules;");
    DpuiError error;
    EXPECT_FALSE(Service().ApplyScopedSelection(Smart({1, 2, 3}), nullptr, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::Unsupported);
    EXPECT_EQ(error.message, "smart selection snapshot is unavailable");

    fixture_.Exec(
        "INSERT INTO result_session_folder_priority_rules(session_id, rule_order, folder_path_utf8, "
        "priority, is_enabled) VALUES (1, 0, '', 0, 0);");
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(Service().ApplyScopedSelection(Smart({1, 2, 3}), &hint, &error)) << error.message;
    // Group 1 already keeps the plain name: decided again, but not changed; groups 2 and 3 are skipped.
    EXPECT_TRUE(hint.affectedGroupIds.empty());
    // Group 1 still ticks its "copy of a.jpg", as before.
    EXPECT_EQ(Flags(), "100000");

    // A snapshot rule that protects /x changes the decision of group 1.
    fixture_.Exec(
        "INSERT INTO result_session_folder_priority_rules(session_id, rule_order, folder_path_utf8, "
        "priority, is_enabled) VALUES (1, 1, '/x', -1, 1);");
    ASSERT_TRUE(Service().ApplyScopedSelection(Smart({1}), &hint, &error));
    EXPECT_EQ(hint.affectedGroupIds, std::vector<int64_t>{1});
    EXPECT_EQ(Flags(), "010000");
    ExpectConsistentTotals();
}

// Groups that vary in everything smart selection reads: copy-like names, ages, sizes, resolutions,
// similar scores, ignored and selected items, fewer than two candidates; folder groups come last.
std::vector<rtest::Group> VariedGroups(int count) {
    const char* names[] = {"a.jpg", "copy of a.jpg", "a (1).jpg", "a.jpg.bak", "IMG_0001.jpg"};
    const char* folders[] = {"/x", "/y", "/x/keep", "/z/tmp"};
    const char* categories[] = {"image", "video", "other"};
    // A fixed seed for a linear congruential step makes the groups identical on every call, so
    // both databases receive the same input.
    uint64_t state = 7;
    const auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the high bits of the state, reduced to the range 0 to n − 1.
        return static_cast<int>((state >> 33) % n);
    };
    std::vector<rtest::Group> groups;
    for (int g = 0; g < count; ++g) {
        rtest::Group group;
        group.category = categories[g % 3];
        // About one group in four varies in size, and its items after the first score 0.9.
        const bool similar = next(4) == 0;
        const int items = 1 + next(4);
        for (int i = 0; i < items; ++i) {
            rtest::Item item;
            item.path = std::string(folders[next(4)]) + "/g" + std::to_string(g) + "i" + std::to_string(i) +
                        "/" + names[next(5)];
            item.size = 100 + static_cast<uint64_t>(similar ? next(3) : 0);
            item.mtime = 1000 + next(3);
            item.score = similar && i > 0 ? 0.9 : 1.0;
            item.ignored = next(6) == 0;
            // An ignored item is never generated as selected.
            item.selected = !item.ignored && next(3) == 0;
            item.width = 100 * next(3);
            item.height = 100 * next(3);
            group.items.push_back(item);
        }
        groups.push_back(group);
    }
    // Three folder groups go last, after the 1100 varied groups.
    for (int g = 0; g < 3; ++g)
        groups.push_back({{{"/x/f" + std::to_string(g)}, {"/y/f" + std::to_string(g)}}, "folder"});
    return groups;
}

TEST_F(MutationTest, SmartSelectionOverRunsOfGroupsDecidesEachGroupAsAlone) {
    // The same result twice: one database decided one group per request, the other in one request over
    // three runs of groups.
    const std::vector<rtest::Group> groups = VariedGroups(1100);
    const std::string rules =
        "INSERT INTO result_session_folder_priority_rules(session_id, rule_order, folder_path_utf8, "
        "priority, is_enabled) VALUES (1, 1, '/x/keep', -1, 1), (1, 2, '/y', 1, 1), (1, 3, '/z/tmp', 2, 1);";
    dptest::ResultDb single;
    rtest::SaveSession(single.db(), groups);
    single.Exec(rules);
    Save(groups);
    fixture_.Exec(rules);
    // Flags before any decision, to prove below that the run changed something.
    const std::string saved = Flags();
    std::vector<int64_t> all;
    std::vector<int64_t> changedAlone;
    // The single database gets one request per group, and each hint's ids are appended in turn.
    for (int64_t id = 1; id <= static_cast<int64_t>(groups.size()); ++id) {
        all.push_back(id);
        DP::DpuiMutationRefreshHint hint;
        DpuiError error;
        ASSERT_TRUE(
            DP::DpuiResultMutationService(single.db()).ApplyScopedSelection(Smart({id}), &hint, &error))
            << error.message;
        changedAlone.insert(changedAlone.end(), hint.affectedGroupIds.begin(), hint.affectedGroupIds.end());
    }
    DP::DpuiMutationRefreshHint hint;
    DpuiError error;
    // One request over all 1103 ids, which the service splits into runs.
    ASSERT_TRUE(Service().ApplyScopedSelection(Smart(all), &hint, &error)) << error.message;
    EXPECT_NE(Flags(), saved);
    EXPECT_EQ(Flags(),
              single.Text("SELECT group_concat(is_selected_for_delete, '') FROM (SELECT "
                          "is_selected_for_delete FROM result_group_items ORDER BY group_id, item_index);"));
    // The combined hint must match the one-by-one ids in the same order.
    EXPECT_EQ(hint.affectedGroupIds, changedAlone);
    // More than 100 changed groups, so the comparison above covers real work.
    EXPECT_GT(changedAlone.size(), 100u);
    ExpectConsistentTotals();
}

TEST_F(MutationTest, InvalidSmartDecisionsRollTheChunkBack) {
    Save(Pairs(2));
    // Ticks each pair's second copy; "0101" is the state every rejected decision must restore.
    fixture_.Exec("UPDATE result_group_items SET is_selected_for_delete = 1 WHERE item_index = 1;");
    struct Case {
        DP::SmartDecisionFunction decide;
        const char* message;
    };
    for (const Case& c : {Case{KeepTargetedToo, "invalid smart selection target"},
                          Case{LeaveOneUncovered, "incomplete smart selection coverage"},
                          Case{NoKeepOneUnprotected, "incomplete smart selection decision"}}) {
        // The scope ends with each loop pass, restoring the previous function before the next case
        // installs its own.
        SmartDecisionScope scope(c.decide);
        DpuiError error;
        EXPECT_FALSE(Service().ApplyScopedSelection(Smart({1, 2}), nullptr, &error));
        EXPECT_EQ(error.code, DpuiErrorCode::DbError);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(Flags(), "0101");
    }
    SmartDecisionScope scope(AllProtected);
    ASSERT_TRUE(Service().ApplyScopedSelection(Smart({1, 2}), nullptr, nullptr));
    // Protecting every candidate clears the earlier ticks, so the flags become "0000".
    EXPECT_EQ(Flags(), "0000");
}

}  // namespace
