/*
 * Loads one group's list row and its first page of items for the selection and focus views, and
 * picks which group takes the focus on a page of groups. Item reads go through QueryGroupItemsPage
 * with the default filter and sort and the first 200-item page, so they share its result cache.
 * Group rows use the same column list and decoder as the group list page.
 */
#include "results/group_lookups.h"

#include <sqlite3.h>

#include "core/result_db_detail.h"
#include "results/db_slots.h"
#include "results/group_filter.h"
#include "results/group_items_query.h"
#include "results/group_page_query.h"
#include "results/query_support.h"
#include "results/session_source.h"
#include "results/statistics_cache.h"

namespace DP {
namespace {

// A group can take the focus only when it is not ignored, is in the normal state and holds at
// least one item.
bool IsShowable(const DpuiGroupListItem& group) {
    return !group.isIgnored && group.groupState == kGroupStateNormal && group.itemCount != 0;
}

}  // namespace

// Uses a value-initialized filter and sort, offset 0 and the fixed first-page limit, and requests
// no page result. Passing the address of `db` lets a null handle select the thread's query
// connection.
bool ReadFirstItems(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                    std::vector<DpuiGroupItemView>* out, DpuiError* error) {
    return QueryGroupItemsPage(&db, sessionId, groupType, groupId, {}, {}, {0, kFirstItemPageLimit}, out,
                               nullptr, error);
}

bool GetGroupListItem(sqlite3* dbArg, int64_t sessionId, int32_t groupType, int64_t groupId,
                      DpuiGroupListItem* out, DpuiError* error) {
    // A session id below 1 or a negative group id is rejected before any connection is opened.
    if (!out || sessionId < 1 || groupId < 0) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid group lookup argument", "");
        return false;
    }
    SessionSource source;
    sqlite3* db = StartPageQuery(&dbArg, true, sessionId, &source, error);
    if (!db)
        return false;
    // The cloud column list reads cf.thumbnail_cache_path_utf8, so the LEFT JOIN on the cover file
    // is added only for cloud sessions. A cover without a cloud row keeps the group's stored cover
    // path.
    std::string sql = "SELECT " + GroupListColumns(source.isCloud) + "FROM result_groups g ";
    if (source.isCloud)
        sql += "LEFT JOIN cloud_files cf ON cf.id = g.cover_file_id ";
    sql += "WHERE g.session_id = ? AND g.group_type = ? AND g.group_id = ? LIMIT 1;";
    auto stmt = PrepareOrFail(db, sql, "prepare group lookup failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int(stmt.get(), 2, GroupTypeFlag(groupType));
    sqlite3_bind_int64(stmt.get(), 3, groupId);
    // Any result other than a row, including a step error, is reported as NotFound.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "group not found", "");
        return false;
    }
    *out = ReadGroupListRow(stmt.get(), groupType);
    return true;
}

bool LoadGroupSelectionState(int64_t sessionId, int32_t groupType, int64_t groupId,
                             DpuiGroupSelectionState* out, DpuiError* error) {
    if (!out) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "selection state output is null", "");
        return false;
    }
    // Steps run in order and stop at the first failure; parts already filled stay in `out`.
    return GetGroupListItem(nullptr, sessionId, groupType, groupId, &out->group, error) &&
           ReadFirstItems(nullptr, sessionId, groupType, groupId, &out->items, error) &&
           RefreshSelectionSummary(sessionId, &out->summary, error);
}

bool LoadGroupSelectionStateOnConnection(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                                         DpuiGroupSelectionState* out, DpuiError* error) {
    if (!out) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "selection state output is null", "");
        return false;
    }
    if (!GetGroupListItem(db, sessionId, groupType, groupId, &out->group, error) ||
        !ReadFirstItems(db, sessionId, groupType, groupId, &out->items, error))
        return false;
    // The totals' result is not checked, so the call returns true even when they could not be
    // read.
    ReadSessionSelectionTotals(db ? db : CurrentQueryDb(), sessionId, &out->summary, error);
    return true;
}

bool LoadFocusedGroupItems(int64_t sessionId, int32_t groupType, int64_t groupId,
                           std::vector<DpuiGroupItemView>* out, DpuiError* error) {
    // Only the output and the group id are checked here before the items are read.
    if (!out || groupId < 0) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid focused group lookup", "");
        return false;
    }
    return ReadFirstItems(nullptr, sessionId, groupType, groupId, out, error);
}

// Worked case: preferred 7 is absent, and groups 3 (no items) and 5 (normal) give 5; if neither
// were showable, 3 would still be returned. A preferred id of 0 or below is never matched.
int64_t ChooseFocusGroupId(int64_t preferredGroupId, const std::vector<DpuiGroupListItem>& groups) {
    if (groups.empty())
        return 0;
    if (preferredGroupId > 0) {
        for (const auto& group : groups)
            if (group.groupId == preferredGroupId && IsShowable(group))
                return preferredGroupId;
    }
    for (const auto& group : groups)
        if (IsShowable(group))
            return group.groupId;
    return groups.front().groupId;
}

// SUM over no rows is NULL, which COALESCE turns into 0, so a session without groups reads as 0
// and 0. The aggregate yields one row, so a missing row means a database error.
bool ReadSessionSelectionTotals(sqlite3* db, int64_t sessionId, DpuiSelectionSummary* out, DpuiError* error) {
    auto stmt =
        PrepareOrFail(db,
                      "SELECT COALESCE(SUM(selected_count), 0), COALESCE(SUM(selected_bytes), 0) FROM "
                      "result_groups WHERE session_id = ?;",
                      "read selection summary failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::DbError, "read selection summary failed",
                     ResultDbDetail::ErrorText(db));
        return false;
    }
    // The query runs even with a null `out`; the third summary field is set to 0 here.
    if (out)
        *out =
            DpuiSelectionSummary{sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1), 0};
    return true;
}

}  // namespace DP
