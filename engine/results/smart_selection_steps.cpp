/*
 * Applies smart selection to a run of result groups. One query reads each group's category and one
 * reads all candidate file items, in group and item order, for both local and cloud items. For
 * each non-folder group with at least two candidates, the replaceable decision function gets the
 * candidates and the session's snapshotted folder rules. Its answer is checked to cover every
 * candidate exactly once. Only flags that change are written through one reused UPDATE. Candidate
 * ids are positions within their group, which ties the decision, the marks and the records
 * together.
 */
#include "results/smart_selection_steps.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/result_db_detail.h"
#include "results/folder_keys.h"
#include "results/group_filter.h"
#include "results/group_items_query.h"
#include "results/keep_order.h"
#include "results/query_support.h"
#include "results/scoped_selection.h"

namespace DP {
namespace {

using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::ResetStatement;

// Shared by the missing-table and missing-marker cases, so callers see the same Unsupported error
// for both.
constexpr const char* kSnapshotUnavailable = "smart selection snapshot is unavailable";
// An item is local when its source_type is null, empty or 'local'. This same condition chooses the
// CASE branch and gates both joins, so an item's values come from at most one of `files` and
// `cloud_files`.
constexpr const char* kLocalItem = "(k.source_type IS NULL OR k.source_type='' OR k.source_type='local')";

// Atomic so SetSmartDecisionFunction can swap it while groups are being decided. Each group loads
// the pointer once.
std::atomic<SmartDecisionFunction> g_decide{&DecideSmartSelection};

// Pairs what the decision sees with the item index, which addresses the UPDATE, and the current
// flag, which lets unchanged rows be skipped.
struct SmartCandidateRecord {
    int64_t itemIndex = 0;
    bool wasSelected = false;
    SmartSelectionCandidate candidate;
};

// "CASE WHEN local THEN COALESCE(f.<column>, <fallback>) ELSE <cloud value> END"
std::string LocalOrCloud(const std::string& localColumn, const std::string& cloudValue,
                         const std::string& fallback) {
    // Example: ("mtime", "COALESCE(cf.mtime, 0)", "0") gives "CASE WHEN <local> THEN
    // COALESCE(f.mtime, 0) ELSE COALESCE(cf.mtime, 0) END". A local item with no matching `files`
    // row gets the fallback.
    return std::string("CASE WHEN ") + kLocalItem + " THEN COALESCE(f." + localColumn + ", " + fallback +
           ") ELSE " + cloudValue + " END";
}

// The fallback is used when the item is not cloud or the column is absent from `cloud_files`, so
// the query still prepares on such a table.
std::string CloudColumnOr(bool cloud, sqlite3* db, const char* column, const std::string& fallback) {
    if (!cloud || !CloudFilesHasColumn(db, column))
        return fallback;
    return "COALESCE(cf." + std::string(column) + ", " + fallback + ")";
}

// For cloud items, takes the first non-empty path among the columns present, with cloud_path_utf8
// before display_path_utf8. NULLIF turns '' into NULL so COALESCE moves past it. With neither
// column present, every cloud path is ''.
std::string BuildSmartPathExpr(sqlite3* db, bool cloud) {
    std::string paths;
    for (const char* column : {"cloud_path_utf8", "display_path_utf8"}) {
        if (cloud && CloudFilesHasColumn(db, column))
            paths += std::string(paths.empty() ? "" : ", ") + "NULLIF(cf." + column + ", '')";
    }
    return std::string("CASE WHEN ") + kLocalItem + " THEN COALESCE(f.path, '') ELSE " +
           (paths.empty() ? "''" : "COALESCE(" + paths + ", '')") + " END";
}

// The candidates of `groups` listed groups (bound after session and type), by group and item index.
SqliteStatement PrepareSmartCandidateQuery(sqlite3* db, int32_t exactOnly, size_t groups, DpuiError* error) {
    // Without a `cloud_files` table, no expression refers to `cf`. The join to `files` with ON 0
    // never matches.
    const bool cloud = TableExists(db, "cloud_files");
    // Column order is fixed: 0 group, 1 item index, 2 name, 3 path, 4 folder, 5 mtime, 6 size, 7
    // width, 8 height, 9 score, 10 selected. LoadRunCandidates reads by these positions. Cloud
    // items always get an empty folder, and size falls back to the item's total_size_bytes. The
    // ORDER BY is required because groups are split into contiguous ranges as rows arrive.
    const std::string sql =
        "SELECT k.group_id, k.item_index, " +
        LocalOrCloud("file_name", CloudColumnOr(cloud, db, "file_name", "''"), "''") + ", " +
        BuildSmartPathExpr(db, cloud) + ", " + LocalOrCloud("folder", "''", "''") + ", " +
        LocalOrCloud("mtime", CloudColumnOr(cloud, db, "mtime", "0"), "0") + ", " +
        LocalOrCloud("size", CloudColumnOr(cloud, db, "size_bytes", "k.total_size_bytes"),
                     "k.total_size_bytes") +
        ", " + LocalOrCloud("image_width", CloudColumnOr(cloud, db, "image_width", "0"), "0") + ", " +
        LocalOrCloud("image_height", CloudColumnOr(cloud, db, "image_height", "0"), "0") +
        ", k.score, k.is_selected_for_delete FROM result_group_items k LEFT JOIN files f ON " + kLocalItem +
        " AND f.id=k.entity_file_id " +
        (cloud ? std::string("LEFT JOIN cloud_files cf ON NOT ") + kLocalItem + " AND cf.id=k.entity_file_id "
               : std::string("LEFT JOIN files cf ON 0 ")) +
        "WHERE k.session_id=? AND k.group_type=? AND k.group_id IN (" + BuildPlaceholders(groups) +
        ") AND k.item_kind='file' AND k.is_ignored=0 " + (exactOnly == 1 ? "AND k.score=1.0 " : "") +
        "ORDER BY k.group_id, k.item_index;";
    return PrepareOrFail(db, sql, "prepare smart selection candidate query failed", error);
}

// Clamps a stored dimension to the int32 range. Null, zero or negative gives 0, and 5,000,000,000
// gives 2,147,483,647.
int32_t PixelCount(sqlite3_stmt* stmt, int column) {
    const int64_t value = sqlite3_column_int64(stmt, column);
    if (value < 1)
        return 0;
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
}

// The candidates of a run of groups in group and item order, and each group's range of them.
struct RunCandidates {
    std::vector<SmartCandidateRecord> records;
    // A group with no candidate rows gets no entry.
    std::unordered_map<int64_t, std::pair<size_t, size_t>> groups;  // group id -> [first, last)
};

bool LoadRunCandidates(sqlite3* db, const DpuiScopedSelectionRequest& request,
                       const std::vector<int64_t>& ids, size_t begin, size_t end, RunCandidates* out,
                       DpuiError* error) {
    // Parameters are the session, the group type and then one placeholder per group in ids[begin,
    // end), all bound by BindRun starting at index 1.
    auto stmt = PrepareSmartCandidateQuery(db, request.exactDuplicatesOnly, end - begin, error);
    if (!stmt)
        return false;
    BindRun(stmt.get(), 1, request, ids, begin, end);
    int64_t groupId = 0;
    size_t first = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const int64_t rowGroup = sqlite3_column_int64(stmt.get(), 0);
        // A new group id closes the previous group's range. Example: rows of groups 7, 7, 9 give
        // groups[7] = {0, 2}; the last range, groups[9] = {2, 3}, is closed after the loop.
        if (out->records.empty() || rowGroup != groupId) {
            if (!out->records.empty())
                out->groups[groupId] = {first, out->records.size()};
            groupId = rowGroup;
            first = out->records.size();
        }
        SmartCandidateRecord record;
        record.itemIndex = sqlite3_column_int64(stmt.get(), 1);
        record.wasSelected = sqlite3_column_int(stmt.get(), 10) != 0;
        SmartSelectionCandidate& candidate = record.candidate;
        // The id is the candidate's position in its group, so decision ids index the group's
        // subspan and the marks vector directly.
        candidate.id = static_cast<int64_t>(out->records.size() - first);
        candidate.fileName = ColumnText(stmt.get(), 2);
        candidate.path = ColumnText(stmt.get(), 3);
        candidate.folder = ColumnText(stmt.get(), 4);
        // Always taken for cloud items, whose folder column is empty, so their folder comes from
        // the path.
        if (candidate.folder.empty())
            candidate.folder = ParentFolderKey(candidate.path);
        candidate.mtime = sqlite3_column_int64(stmt.get(), 5);
        const int64_t size = sqlite3_column_int64(stmt.get(), 6);
        candidate.size = size > 0 ? static_cast<uint64_t>(size) : 0;
        candidate.width = PixelCount(stmt.get(), 7);
        candidate.height = PixelCount(stmt.get(), 8);
        // Only an exact 1.0 counts. This matches the `score=1.0` filter used when exactOnly is
        // set.
        candidate.exactMatch = sqlite3_column_double(stmt.get(), 9) == 1.0;
        out->records.push_back(std::move(record));
    }
    // On a step error, the records already read stay in `out`, but the caller stops on false.
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "smart selection candidate query failed", ErrorText(db));
        return false;
    }
    if (!out->records.empty())
        out->groups[groupId] = {first, out->records.size()};
    return true;
}

// Whether each group of the run is a folder group; groups without a row are absent.
bool LoadRunFolderGroups(sqlite3* db, const DpuiScopedSelectionRequest& request,
                         const std::vector<int64_t>& ids, size_t begin, size_t end,
                         std::unordered_map<int64_t, bool>* out, DpuiError* error) {
    // Each group found maps to whether its category is 'folder'. A group id without a
    // `result_groups` row stays absent, which ApplySmartSelectionRange reports as NotFound.
    const std::string sql =
        "SELECT group_id, category FROM result_groups WHERE session_id=? AND group_type=? AND group_id IN (" +
        BuildPlaceholders(end - begin) + ");";
    auto stmt = PrepareOrFail(db, sql, "prepare smart selection statements failed", error);
    if (!stmt)
        return false;
    BindRun(stmt.get(), 1, request, ids, begin, end);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        (*out)[sqlite3_column_int64(stmt.get(), 0)] = ColumnText(stmt.get(), 1) == "folder";
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "smart selection group query failed", ErrorText(db));
        return false;
    }
    return true;
}

// Every candidate must end with a non-zero mark. Only kTarget means selected for delete.
enum Mark : uint8_t { kUnmarked = 0, kProtected = 1, kPrimary = 2, kTarget = 3 };

// The decision must name every candidate once: protected, the kept one, or a target.
bool CheckDecision(const SmartSelectionDecision& decision, size_t n, std::vector<Mark>* marks,
                   DpuiError* error) {
    // Example with n = 3: no protected ids, keep 0 and delete {1, 2} passes. Deleting only {1}
    // fails at the coverage loop. Every failure is reported as a database error.
    marks->assign(n, kUnmarked);
    auto fail = [&](const char* message) {
        SetDpuiError(error, DpuiErrorCode::DbError, message, "");
        return false;
    };
    auto inRange = [n](int64_t id) { return id >= 0 && static_cast<uint64_t>(id) < n; };
    for (const int64_t id : decision.protectedIds) {
        // A protected id out of range or listed twice is rejected.
        if (!inRange(id) || (*marks)[static_cast<size_t>(id)] == kProtected)
            return fail("invalid smart selection decision");
        (*marks)[static_cast<size_t>(id)] = kProtected;
    }
    if (decision.hasKeep) {
        if (!inRange(decision.keepId))
            return fail("invalid smart selection primary");
        (*marks)[static_cast<size_t>(decision.keepId)] = kPrimary;
    } else if (decision.protectedIds.size() != n) {
        return fail("incomplete smart selection decision");
    }
    for (const int64_t id : decision.deleteIds) {
        // A target must be in range and not already protected, kept or listed as a target.
        if (!inRange(id) || (*marks)[static_cast<size_t>(id)] != kUnmarked)
            return fail("invalid smart selection target");
        (*marks)[static_cast<size_t>(id)] = kTarget;
    }
    for (const Mark mark : *marks)
        if (mark == kUnmarked)
            return fail("incomplete smart selection coverage");
    return true;
}

bool DecideAndApplySmartSelection(sqlite3* db, sqlite3_stmt* update,
                                  const DpuiScopedSelectionRequest& request, int64_t groupId,
                                  const std::vector<SmartSelectionRule>& rules,
                                  std::span<const SmartCandidateRecord> records, bool* changed,
                                  DpuiError* error) {
    *changed = false;
    // A single candidate or none is left untouched and reports no change.
    if (records.size() < 2)
        return true;
    std::vector<SmartSelectionCandidate> candidates;
    bool anyInexact = false;
    for (const SmartCandidateRecord& record : records) {
        candidates.push_back(record.candidate);
        anyInexact = anyInexact || !record.candidate.exactMatch;
    }
    // Similar mode is used only when the request allows more than exact duplicates and some
    // candidate's score is below 1.0. Example: scores 1.0, 1.0, 0.93 without exactOnly give
    // similar. With exactOnly, every row already has score 1.0.
    const bool similar = request.exactDuplicatesOnly != 1 && anyInexact;
    SmartSelectionDecision decision;
    g_decide.load()(decision, candidates, similar ? kSmartSelectionSimilar : kSmartSelectionDuplicate, rules);
    std::vector<Mark> marks;
    if (!CheckDecision(decision, candidates.size(), &marks, error))
        return false;
    // Only the flags that change are written.
    for (size_t i = 0; i < records.size(); ++i) {
        // Protected and kept candidates end unselected; a flag already matching is not written.
        const bool selected = marks[i] == kTarget;
        if (selected == records[i].wasSelected)
            continue;
        *changed = true;
        // The UPDATE is shared across all groups of the run, so it is reset before each rebinding.
        ResetStatement(update);
        sqlite3_bind_int(update, 1, selected ? 1 : 0);
        sqlite3_bind_int64(update, 2, request.sessionId);
        sqlite3_bind_int(update, 3, GroupTypeFlag(request.groupType));
        sqlite3_bind_int64(update, 4, groupId);
        sqlite3_bind_int64(update, 5, records[i].itemIndex);
        // Exactly one row must change. If the item is no longer a non-ignored file item at that
        // index, nothing matches and the whole range stops with an error.
        if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(db) != 1) {
            SetDpuiError(error, DpuiErrorCode::DbError, "smart selection update failed", ErrorText(db));
            return false;
        }
    }
    return true;
}

}  // namespace

SmartDecisionFunction SetSmartDecisionFunction(SmartDecisionFunction function) {
    // A null function restores DecideSmartSelection. The exchange hands back the previous pointer
    // in one atomic step.
    return g_decide.exchange(function ? function : &DecideSmartSelection);
}

// The session's marker row must exist before its folder rules are trusted. A missing table and a
// missing marker both give Unsupported; only a failed step gives a database error.
bool CheckSmartSelectionSnapshot(sqlite3* db, int64_t sessionId, DpuiError* error) {
    if (!TableExists(db, "result_session_folder_priority_rules")) {
        SetDpuiError(error, DpuiErrorCode::Unsupported, kSnapshotUnavailable, "");
        return false;
    }
    auto stmt = PrepareOrFail(db,
                              "SELECT 1 FROM result_session_folder_priority_rules WHERE session_id=? AND "
                              "rule_order=0 AND folder_path_utf8='' AND priority=0 AND is_enabled=0 LIMIT 1;",
                              "prepare smart selection snapshot marker query failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        SetDpuiError(error, DpuiErrorCode::Unsupported, kSnapshotUnavailable, "");
    else
        SetDpuiError(error, DpuiErrorCode::DbError, "smart selection snapshot marker query failed",
                     ErrorText(db));
    return false;
}

bool LoadSmartFolderPriorityRules(sqlite3* db, int64_t sessionId, std::vector<SmartSelectionRule>* out,
                                  DpuiError* error) {
    // Cleared first, so any failure leaves no rules behind.
    out->clear();
    if (!CheckSmartSelectionSnapshot(db, sessionId, error))
        return false;
    // rule_order > 0 excludes the marker row, and disabled rules are skipped. Rules keep their
    // stored order.
    auto stmt =
        PrepareOrFail(db,
                      "SELECT folder_path_utf8, priority FROM result_session_folder_priority_rules WHERE "
                      "session_id=? AND rule_order>0 AND is_enabled=1 ORDER BY rule_order;",
                      "prepare smart folder priority query failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        out->push_back({ColumnText(stmt.get(), 0), sqlite3_column_int(stmt.get(), 1)});
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "smart folder priority query failed", ErrorText(db));
        return false;
    }
    return true;
}

bool ApplySmartSelectionRange(sqlite3* db, const DpuiScopedSelectionRequest& request,
                              const std::vector<int64_t>& ids, size_t begin, size_t end,
                              std::vector<int64_t>* refresh, std::vector<int64_t>* changed,
                              DpuiError* error) {
    std::vector<SmartSelectionRule> rules;
    // Rules are loaded and the snapshot is checked before the empty-range test, so a session
    // without a snapshot fails even for an empty run.
    if (!LoadSmartFolderPriorityRules(db, request.sessionId, &rules, error))
        return false;
    if (begin == end)
        return true;
    // One read of the run's categories and one of its candidates; each group is decided as before.
    std::unordered_map<int64_t, bool> folderGroups;
    RunCandidates run;
    // Both reads cover the whole run before any row is written.
    if (!LoadRunFolderGroups(db, request, ids, begin, end, &folderGroups, error) ||
        !LoadRunCandidates(db, request, ids, begin, end, &run, error))
        return false;
    SqliteStatement update = PrepareStatement(
        db,
        "UPDATE result_group_items SET is_selected_for_delete=? WHERE session_id=? AND group_type=? AND "
        "group_id=? AND item_index=? AND item_kind='file' AND is_ignored=0;");
    if (!update) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare smart selection statements failed",
                     ErrorText(db));
        return false;
    }
    for (size_t i = begin; i < end; ++i) {
        const int64_t groupId = ids[i];
        const auto folder = folderGroups.find(groupId);
        // Every group id in the range needs a `result_groups` row. One missing id stops the run,
        // after any earlier groups have already been written.
        if (folder == folderGroups.end()) {
            SetDpuiError(error, DpuiErrorCode::NotFound, "smart selection group not found", "");
            return false;
        }
        const auto found = run.groups.find(groupId);
        // Folder groups and groups without candidates are skipped and are added to neither list.
        if (folder->second || found == run.groups.end())
            continue;
        const auto [first, last] = found->second;
        if (last - first < 2)
            continue;
        bool groupChanged = false;
        if (!DecideAndApplySmartSelection(db, update.get(), request, groupId, rules,
                                          std::span(run.records).subspan(first, last - first), &groupChanged,
                                          error))
            return false;
        // Every group that was decided is refreshed; `changed` gets only groups where at least one
        // flag was written.
        refresh->push_back(groupId);
        if (groupChanged)
            changed->push_back(groupId);
    }
    return true;
}

}  // namespace DP
