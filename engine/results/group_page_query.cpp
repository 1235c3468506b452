#include "results/group_page_query.h"

#include <sqlite3.h>

#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "results/db_slots.h"
#include "results/group_filter.h"
#include "results/query_support.h"
#include "results/session_source.h"

namespace DP {
namespace {

using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::LogInfo;
using ResultDbDetail::LogWarn;

}  // namespace

std::string BuildGroupOrderBy(const DpuiSortOption& sort) {
    const std::string direction = sort.order == 0 ? "ASC" : "DESC";
    std::string key;
    switch (sort.field) {
        case 1:
            key = "g.cover_title " + direction;
            break;
        case 2:
            key = "g.total_size_bytes " + direction;
            break;
        case 6:
            key = "0.0 " + direction;
            break;
        case 7:
            key = "g.selected_count " + direction + ", g.selected_bytes " + direction;
            break;
        case 8:
            key = "g.item_count " + direction;
            break;
        default:
            return "g.group_id ASC";
    }
    return key + ", g.group_id ASC";
}

std::string GroupListColumns(bool cloud) {
    return std::string(
               "g.group_id, g.category, g.item_count, g.selected_count, g.selected_bytes, "
               "g.total_size_bytes, "
               "0.0 AS best_score, g.group_state, g.is_ignored, g.cover_file_id, ") +
           (cloud ? "COALESCE(NULLIF(cf.thumbnail_cache_path_utf8,''), g.cover_path_utf8), "
                  : "g.cover_path_utf8, ") +
           "g.cover_title ";
}

DpuiGroupListItem ReadGroupListRow(sqlite3_stmt* stmt, int32_t groupType) {
    DpuiGroupListItem item;
    item.groupType = groupType;
    item.groupId = sqlite3_column_int64(stmt, 0);
    item.category = ParseResultCategory(ColumnText(stmt, 1));
    item.itemCount = sqlite3_column_int64(stmt, 2);
    item.selectedCount = sqlite3_column_int64(stmt, 3);
    item.selectedBytes = sqlite3_column_int64(stmt, 4);
    item.totalSizeBytes = sqlite3_column_int64(stmt, 5);
    item.bestScore = sqlite3_column_double(stmt, 6);
    item.groupState = ParseGroupState(ColumnText(stmt, 7));
    item.isIgnored = sqlite3_column_int(stmt, 8) != 0;
    item.coverFileId = sqlite3_column_int64(stmt, 9);
    item.coverPath = ColumnText(stmt, 10);
    item.coverTitle = ColumnText(stmt, 11);
    if (item.coverTitle.empty())
        item.coverTitle = "group_" + std::to_string(item.groupId);
    return item;
}

bool QueryGroupPage(sqlite3* const* dbArg, int64_t sessionId, int32_t groupType,
                    const DpuiGroupFilter& filter, const DpuiSortOption& sort, const DpuiPageOption& page,
                    std::vector<DpuiGroupListItem>* out, DpuiPageResult* pageResult, DpuiError* error) {
    SessionSource source;
    sqlite3* db = StartPageQuery(dbArg, out != nullptr, sessionId, &source, error);
    if (!db)
        return false;
    uint64_t limit = page.limit == 0 ? kDefaultGroupPageLimit : page.limit;
    if (limit > kMaxGroupPageLimit) {
        LogWarn("[Phase5][query] clamp group page limit session_id={} requested={} max={}", sessionId, limit,
                kMaxGroupPageLimit);
        limit = kMaxGroupPageLimit;
    }

    const GroupFilterClause clause = BuildGroupFilterClause(filter, groupType);
    const std::string countSql = "SELECT COUNT(*) FROM result_groups g WHERE " + clause.whereSql;
    LogInfo(
        "[Phase2][query] filter onlyActive={} onlySelected={} onlyIgnored={} category={} sortField={} "
        "sortOrder={}",
        filter.onlyActive ? 1 : 0, filter.onlySelected ? 1 : 0, filter.onlyIgnored ? 1 : 0, filter.category,
        sort.field, sort.order);
    LogInfo("[Phase2][query] count_sql={}", countSql);

    int64_t total = 0;
    {
        auto count = PrepareOrFail(db, countSql.c_str(), "prepare group count failed", error);
        if (!count)
            return false;
        BindGroupFilterClause(count.get(), sessionId, clause);
        if (sqlite3_step(count.get()) != SQLITE_ROW) {
            LogWarn("[Phase2][query] count query returned no row, sql={} rc={}", countSql,
                    sqlite3_errcode(db));
            SetDpuiError(error, DpuiErrorCode::DbError, "count groups failed", ErrorText(db));
            return false;
        }
        total = sqlite3_column_int64(count.get(), 0);
    }

    const auto listSql = [&](const char* indexHint) {
        std::string sql = "SELECT " + GroupListColumns(source.isCloud) + "FROM result_groups g " + indexHint;
        if (source.isCloud)
            sql += "LEFT JOIN cloud_files cf ON cf.id = g.cover_file_id ";
        return sql + "WHERE " + clause.whereSql + "ORDER BY " + BuildGroupOrderBy(sort) + " LIMIT " +
               std::to_string(limit) + " OFFSET " + std::to_string(page.offset) + ";";
    };
    // The selection order reads its own index. For a page of one or two rows SQLite otherwise picks the
    // narrower selected_count index and sorts every group that shares the top count (200,000 groups:
    // 60-100 ms instead of under 1 ms). A database without that index pages unhinted.
    SqliteStatement stmt;
    if (sort.field == 7) {
        stmt = PrepareStatement(db, listSql("INDEXED BY idx_result_groups_selection ").c_str());
        if (!stmt)
            LogWarn("[Phase5][query] selection order without its index: {}", ErrorText(db));
    }
    if (!stmt)
        stmt = PrepareOrFail(db, listSql(""), "prepare group list failed", error);
    if (!stmt)
        return false;
    BindGroupFilterClause(stmt.get(), sessionId, clause);
    std::vector<DpuiGroupListItem> rows;
    rows.reserve(static_cast<size_t>(limit));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        rows.push_back(ReadGroupListRow(stmt.get(), groupType));
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "read group list failed", ErrorText(db));
        return false;
    }
    *out = std::move(rows);
    if (pageResult) {
        pageResult->offset = page.offset;
        pageResult->limit = limit;
        pageResult->returnedCount = out->size();
        pageResult->totalCount = total;
        pageResult->nextOffset = page.offset + out->size();
        pageResult->hasMore = pageResult->nextOffset < static_cast<uint64_t>(total);
    }
    LogInfo(
        "[Phase2][query] session_id={} group_type={} groups_returned={} total_count={} offset={} limit={}",
        sessionId, GroupTypeWord(groupType), out->size(), total, page.offset, limit);
    return true;
}

}  // namespace DP
