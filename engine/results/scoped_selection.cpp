#include "results/scoped_selection.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/result_db_detail.h"
#include "results/group_filter.h"
#include "results/keep_order.h"
#include "results/query_support.h"

namespace DP {
namespace {

using ResultDbDetail::ErrorText;

bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

void SortUnique(std::vector<int64_t>* ids) {
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

// Binds session id, group type and ids[begin, end) from `first`; returns the next index.
int BindRun(sqlite3_stmt* stmt, int first, const DpuiScopedSelectionRequest& request,
            const std::vector<int64_t>& ids, size_t begin, size_t end) {
    sqlite3_bind_int64(stmt, first++, request.sessionId);
    sqlite3_bind_int(stmt, first++, GroupTypeFlag(request.groupType));
    for (size_t i = begin; i < end; ++i)
        sqlite3_bind_int64(stmt, first++, ids[i]);
    return first;
}

// Appends column 0 of every row; false with `stepMessage` when the last step was not done.
bool CollectIds(sqlite3* db, sqlite3_stmt* stmt, std::vector<int64_t>* out, const char* stepMessage,
                DpuiError* error) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out->push_back(sqlite3_column_int64(stmt, 0));
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, stepMessage, ErrorText(db));
        return false;
    }
    return true;
}

// Runs `sqlOf(count)` for consecutive runs of at most 500 ids and collects the ids it returns.
template <typename SqlOf>
bool QueryIdRuns(sqlite3* db, const DpuiScopedSelectionRequest& request, const std::vector<int64_t>& ids,
                 SqlOf sqlOf, const char* prepareMessage, const char* stepMessage, std::vector<int64_t>* out,
                 DpuiError* error) {
    for (size_t start = 0; start < ids.size(); start += kSelectionChunkGroups) {
        const size_t end = std::min(start + kSelectionChunkGroups, ids.size());
        auto stmt = PrepareOrFail(db, sqlOf(end - start), prepareMessage, error);
        if (!stmt)
            return false;
        BindRun(stmt.get(), 1, request, ids, start, end);
        if (!CollectIds(db, stmt.get(), out, stepMessage, error))
            return false;
    }
    SortUnique(out);
    return true;
}

// The file items a batch reads and writes.
std::string ItemCondition(const DpuiScopedSelectionRequest& request) {
    if (request.exactDuplicatesOnly == 1)
        return " AND is_ignored=0 AND score=1.0";
    if (request.op != kClearAll)
        return " AND is_ignored=0";
    return "";
}

std::string UpdateValue(const DpuiScopedSelectionRequest& request) {
    switch (request.op) {
        case kSelectAll:
            return "1 ";
        case kClearAll:
            return "0 ";
        case kInvert:
            return "CASE WHEN is_representative = 1 THEN 0 WHEN is_selected_for_delete = 1 THEN 0 ELSE 1 "
                   "END ";
        default:
            // The kept item of each group comes from the ranking of the run, joined by group.
            return "CASE WHEN result_group_items.item_index = keep.item_index THEN 0 ELSE 1 END ";
    }
}

}  // namespace

DpuiScopedSelectionRequest ScopedFromBatch(const DpuiBatchSelectionRequest& request) {
    DpuiScopedSelectionRequest scoped;
    scoped.sessionId = request.sessionId;
    scoped.groupType = request.groupType;
    scoped.scope = request.scope;
    scoped.groupIds = request.groupIds;
    scoped.filter = request.filter;
    scoped.exactDuplicatesOnly = 0;
    scoped.op = request.op;
    scoped.rule = request.rule;
    return scoped;
}

bool ValidateScopedSelectionRequest(const DpuiScopedSelectionRequest& request, DpuiError* error) {
    if (request.sessionId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid scoped selection request", "");
        return false;
    }
    if (!InRange(request.groupType, 0, 1) || !InRange(request.scope, 0, 2) ||
        !InRange(request.exactDuplicatesOnly, 0, 1) || !InRange(request.op, 0, 3) ||
        !InRange(request.rule, 0, 10) || (request.rule == kSmartSelectionRule && request.op != kApplyRule)) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid scoped selection option", "");
        return false;
    }
    if (request.scope == kScopeListedGroups && request.groupIds.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "scoped selection group ids are empty", "");
        return false;
    }
    return true;
}

std::string BuildPlaceholders(size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ",?";
    return text;
}

bool ResolveScopedGroupIds(sqlite3* db, const DpuiScopedSelectionRequest& request, std::vector<int64_t>* out,
                           DpuiError* error) {
    out->clear();
    if (request.scope == kScopeListedGroups) {
        return QueryIdRuns(
            db, request, request.groupIds,
            [](size_t count) {
                return "SELECT g.group_id FROM result_groups g WHERE g.session_id=? AND g.group_type=? AND "
                       "g.group_id IN (" +
                       BuildPlaceholders(count) + ") ORDER BY g.group_id;";
            },
            "prepare scoped group id query failed", "scoped group id query failed", out, error);
    }
    GroupFilterClause clause;
    std::string sql;
    if (request.scope == kScopeFilteredGroups) {
        clause = BuildGroupFilterClause(request.filter, request.groupType);
        sql = "SELECT g.group_id FROM result_groups g WHERE " + clause.whereSql + "ORDER BY g.group_id;";
    } else {
        sql =
            "SELECT g.group_id FROM result_groups g WHERE g.session_id=? AND g.group_type=? AND "
            "g.group_state='normal' AND g.is_ignored=0 ORDER BY g.group_id;";
        SqlBinding type;
        type.kind = SqlBinding::kInt32;
        type.intValue = GroupTypeFlag(request.groupType);
        clause.bindings.push_back(type);
    }
    auto stmt = PrepareOrFail(db, sql, "prepare batch group id query failed", error);
    if (!stmt)
        return false;
    BindGroupFilterClause(stmt.get(), request.sessionId, clause);
    return CollectIds(db, stmt.get(), out, "batch group id query failed", error);
}

bool FilterExactDuplicateGroups(sqlite3* db, const DpuiScopedSelectionRequest& request,
                                const std::vector<int64_t>& ids, std::vector<int64_t>* out,
                                DpuiError* error) {
    out->clear();
    return QueryIdRuns(
        db, request, ids,
        [](size_t count) {
            return "SELECT group_id FROM result_group_items WHERE session_id=? AND group_type=? AND group_id "
                   "IN (" +
                   BuildPlaceholders(count) +
                   ") AND item_kind='file' AND is_ignored=0 AND score=1.0 GROUP BY group_id HAVING "
                   "COUNT(*)>=2 "
                   "ORDER BY group_id;";
        },
        "prepare exact duplicate group query failed", "exact duplicate group query failed", out, error);
}

bool ApplyBatchSelectionUpdate(sqlite3* db, const DpuiScopedSelectionRequest& request,
                               const std::vector<int64_t>& ids, size_t begin, size_t end,
                               std::vector<int64_t>* changed, DpuiError* error) {
    if (begin == end)
        return true;
    const bool rule = request.op == kApplyRule;
    // Only the items whose flag changes are written, and they name their groups. Every item a rule writes
    // is a candidate of its group's ranking, so each has its group's kept item.
    const std::string value = UpdateValue(request);
    const std::string sql =
        (rule ? BuildKeepItemsByGroup(db, request.rule, request.exactDuplicatesOnly, end - begin)
              : std::string()) +
        "UPDATE result_group_items SET is_selected_for_delete = " + value +
        (rule ? "FROM keep WHERE keep.group_id = result_group_items.group_id AND " : "WHERE ") +
        "session_id=? AND group_type=? AND result_group_items.group_id IN (" + BuildPlaceholders(end - begin) +
        ") AND item_kind = 'file'" + ItemCondition(request) + " AND is_selected_for_delete IS NOT " + value +
        "RETURNING group_id;";
    auto stmt = PrepareOrFail(db, sql, "prepare batch selection update failed", error);
    if (!stmt)
        return false;
    int next = 1;
    if (rule)
        next = BindRun(stmt.get(), next, request, ids, begin, end);
    BindRun(stmt.get(), next, request, ids, begin, end);
    std::vector<int64_t> groups;
    if (!CollectIds(db, stmt.get(), &groups, "batch selection update failed", error))
        return false;
    SortUnique(&groups);
    changed->insert(changed->end(), groups.begin(), groups.end());
    return true;
}

}  // namespace DP
