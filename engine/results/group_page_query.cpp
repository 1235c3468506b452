/*
 * Reads one page of a session's result groups together with their total count. QueryGroupPage
 * builds the filter clause and counts the matching groups, keeping the count in the read memo per
 * distinct list. It then reads the page either at its offset or, when the page before left an
 * anchor at this offset, by seeking just past that page's last row. GroupOrderOf and
 * BuildGroupOrderBy describe the same sort in two forms (seek keys with an index hint, and ORDER
 * BY text) and must agree. GroupListColumns fixes the column positions that ReadGroupListRow and
 * RowKey::Of read.
 */
#include "results/group_page_query.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "results/db_slots.h"
#include "results/group_filter.h"
#include "results/query_support.h"
#include "results/read_memo.h"
#include "results/session_source.h"

namespace DP {
namespace {

using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

}  // namespace

// Field 6 sorts by a constant, so the group id alone decides its order; field 7 sorts by selected
// count, then bytes, in one direction. The group id is the last key, ascending even in a
// descending sort, which gives every row a unique position that ReadAfter's seeks rely on.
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

// Positions 0 to 11 are read by index in ReadGroupListRow and RowKey::Of. best_score is the
// constant 0.0. For cloud sessions a non-empty thumbnail cache path of the cover file replaces the
// stored cover path, which needs the cf join. The trailing space lets callers append FROM
// directly.
std::string GroupListColumns(bool cloud) {
    return std::string(
               "g.group_id, g.category, g.item_count, g.selected_count, g.selected_bytes, "
               "g.total_size_bytes, "
               "0.0 AS best_score, g.group_state, g.is_ignored, g.cover_file_id, ") +
           (cloud ? "COALESCE(NULLIF(cf.thumbnail_cache_path_utf8,''), g.cover_path_utf8), "
                  : "g.cover_path_utf8, ") +
           "g.cover_title ";
}

// A group with an empty cover title is shown as "group_" plus its id, e.g. group_42.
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

namespace {

// The sort keys of a group order before the group id that ends every order, their direction and the
// index that holds the groups in that order (with the state and category the window filters on).
struct GroupOrder {
    // Columns in ORDER BY order without the group id; empty for group id order.
    std::vector<const char*> keys;
    bool descending = false;
    // INDEXED BY hint for these keys and this direction.
    const char* index = nullptr;
    // Only used in the log line about a missing index.
    const char* word = "";
};

// Must list the same columns, in the same order and direction, as BuildGroupOrderBy for each
// field; field 6 and unknown fields both map to ascending group id whatever the direction.
GroupOrder GroupOrderOf(const DpuiSortOption& sort) {
    const bool desc = sort.order != 0;
    switch (sort.field) {
        case 1:
            return {{"g.cover_title"}, desc,
                    desc ? "idx_result_groups_order_title_desc" : "idx_result_groups_order_title", "title"};
        case 2:
            return {{"g.total_size_bytes"}, desc,
                    desc ? "idx_result_groups_order_size_desc" : "idx_result_groups_order_size", "size"};
        case 7:
            return {{"g.selected_count", "g.selected_bytes"}, desc,
                    desc ? "idx_result_groups_order_selection_desc" : "idx_result_groups_order_selection",
                    "selection"};
        case 8:
            return {{"g.item_count"}, desc,
                    desc ? "idx_result_groups_order_items_desc" : "idx_result_groups_order_items", "item count"};
        default:
            // Group id order; the constant best score of field 6 does not change it.
            return {{}, false, "idx_result_groups_order_id", "group id"};
    }
}

// The values of one row's sort keys as stored (the cover title before a missing one is named), which a
// later page continues after.
struct RowKey {
    std::vector<int64_t> numbers;  // integer keys, then the group id
    std::string title;

    // Each key column maps to its position in GroupListColumns: item_count 2, selected_count 3,
    // selected_bytes 4, anything else 5 (total_size_bytes). The title is read raw from column 11,
    // so an empty title stays empty. The group id from column 0 is pushed last, so numbers.back()
    // is always the group id.
    static RowKey Of(sqlite3_stmt* stmt, const GroupOrder& order) {
        RowKey key;
        for (const char* column : order.keys) {
            const std::string name = column;
            if (name == "g.cover_title")
                key.title = ColumnText(stmt, 11);
            else
                key.numbers.push_back(sqlite3_column_int64(
                    stmt, name == "g.item_count" ? 2 : name == "g.selected_count" ? 3
                                                   : name == "g.selected_bytes"   ? 4
                                                                                  : 5));
        }
        key.numbers.push_back(sqlite3_column_int64(stmt, 0));
        return key;
    }
    // Stored as the anchor that a following page seeks after.
    MemoValue ToMemo() const { return {numbers, title}; }
};

// Everything that decides which groups a list holds, as a memo key.
std::string ListMemoKey(int64_t sessionId, const GroupFilterClause& clause, bool cloud) {
    // Example: session 12 on a local source with one int64 binding of 5 gives "12|local|" +
    // whereSql + "|0:5:0:|". The sort is not part of the key, so every order of one list shares
    // its count.
    std::string key = std::to_string(sessionId) + "|" + (cloud ? "cloud|" : "local|") + clause.whereSql + "|";
    for (const SqlBinding& binding : clause.bindings)
        key += std::to_string(binding.kind) + ":" + std::to_string(binding.int64Value) + ":" +
               std::to_string(binding.intValue) + ":" + binding.text + "|";
    return key;
}

// Reads a page in the order's index: at an offset, or right after the last row of the page before it.
struct PageReader {
    sqlite3* db;
    int64_t sessionId;
    int32_t groupType;
    bool cloud;
    // Held by reference, so the clause and order must outlive the reader.
    const GroupFilterClause& clause;
    const GroupOrder& order;
    // Every statement ends in this full ORDER BY, so each seek returns its rows in sort order.
    std::string orderBy;

    // INDEXED BY must follow the table and its alias, so the hint comes before the join. `after`
    // holds extra seek conditions and `tail` holds the LIMIT/OFFSET text.
    std::string Sql(const char* index, const std::string& after, const std::string& tail) const {
        std::string sql = "SELECT " + GroupListColumns(cloud) + "FROM result_groups g ";
        if (index)
            sql += std::string("INDEXED BY ") + index + " ";
        if (cloud)
            sql += "LEFT JOIN cloud_files cf ON cf.id = g.cover_file_id ";
        return sql + "WHERE " + clause.whereSql + after + "ORDER BY " + orderBy + tail + ";";
    }

    // The statement in the order's index; without that index (a database the schema has not upgraded
    // yet) the same statement unhinted.
    SqliteStatement Prepare(const std::string& after, const std::string& tail, DpuiError* error) const {
        // SQLite refuses to prepare a statement whose INDEXED BY names a missing index. A failed
        // hinted prepare is logged and retried without the hint, and only a second failure sets
        // `error`.
        if (order.index) {
            SqliteStatement stmt = PrepareStatement(db, Sql(order.index, after, tail).c_str());
            if (stmt)
                return stmt;
            LogWarn("[Phase5][query] {} order without its index: {}", order.word, ErrorText(db));
        }
        return PrepareOrFail(db, Sql(nullptr, after, tail), "prepare group list failed", error);
    }

    // Leaves `last` at the key of the final row read, which becomes the anchor for the next page.
    // Rows read before an error stay in `rows`.
    bool Step(sqlite3_stmt* stmt, std::vector<DpuiGroupListItem>* rows, RowKey* last, DpuiError* error) const {
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            rows->push_back(ReadGroupListRow(stmt, groupType));
            *last = RowKey::Of(stmt, order);
        }
        if (rc != SQLITE_DONE) {
            SetDpuiError(error, DpuiErrorCode::DbError, "read group list failed", ErrorText(db));
            return false;
        }
        return true;
    }

    // The filter clause binds from parameter 1 and nothing follows it, so the returned index is
    // unused.
    bool ReadAt(uint64_t offset, uint64_t limit, std::vector<DpuiGroupListItem>* rows, RowKey* last,
                DpuiError* error) const {
        auto stmt = Prepare("", " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset), error);
        if (!stmt)
            return false;
        BindGroupFilterClause(stmt.get(), sessionId, clause);
        return Step(stmt.get(), rows, last, error);
    }

    // The rows after `anchor` in the order, as a run of seeks: first the rows that tie with it on every
    // key (a larger group id), then those that tie on fewer keys and come after it on the next one.
    bool ReadAfter(const MemoValue& anchor, uint64_t limit, std::vector<DpuiGroupListItem>* rows, RowKey* last,
                   DpuiError* error) const {
        // Example, selection order descending (keys count, bytes) with anchor count 4, bytes 900,
        // id 17. tied 2 seeks count = 4 AND bytes = 900 AND id > 17; tied 1 seeks count = 4 AND
        // bytes < 900; tied 0 seeks count < 4. Each seek covers rows that come after the previous
        // seek's rows, so appending keeps the sort order. The loop stops once the page is full.
        const size_t keys = order.keys.size();
        for (size_t tied = keys + 1; tied-- > 0 && rows->size() < limit;) {
            std::string after;
            for (size_t k = 0; k < tied; ++k)
                after += std::string("AND ") + order.keys[k] + " = ? ";
            after += tied == keys ? std::string("AND g.group_id > ? ")
                                  : std::string("AND ") + order.keys[tied] + (order.descending ? " < ? " : " > ? ");
            // Each seek asks only for the rows still missing.
            auto stmt = Prepare(after, " LIMIT " + std::to_string(limit - rows->size()), error);
            if (!stmt)
                return false;
            int index = BindGroupFilterClause(stmt.get(), sessionId, clause);
            size_t number = 0;
            // Titles bind as text, and integer keys take the anchor's numbers in key order, so
            // `number` advances only on non-title keys.
            const auto bindKey = [&](size_t k) {
                if (std::string(order.keys[k]) == "g.cover_title")
                    ResultDbDetail::BindText(stmt.get(), index++, anchor.text);
                else
                    sqlite3_bind_int64(stmt.get(), index++, anchor.numbers[number++]);
            };
            // Binds keys 0 through tied: the equal keys and, below the full tie, the one compared
            // with < or >.
            for (size_t k = 0; k <= tied && k < keys; ++k)
                bindKey(k);
            // In the full tie, the last number (the group id) is bound for g.group_id > ?.
            if (tied == keys)
                sqlite3_bind_int64(stmt.get(), index++, anchor.numbers.back());
            if (!Step(stmt.get(), rows, last, error))
                return false;
        }
        return true;
    }
};

}  // namespace

bool QueryGroupPage(sqlite3* const* dbArg, int64_t sessionId, int32_t groupType,
                    const DpuiGroupFilter& filter, const DpuiSortOption& sort, const DpuiPageOption& page,
                    std::vector<DpuiGroupListItem>* out, DpuiPageResult* pageResult, DpuiError* error) {
    SessionSource source;
    sqlite3* db = StartPageQuery(dbArg, out != nullptr, sessionId, &source, error);
    if (!db)
        return false;
    // A limit of 0 asks for the default page size, and larger requests are clamped. The clamped
    // value is the one reported as the page limit.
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

    const std::string listKey = ListMemoKey(sessionId, clause, source.isCloud);
    int64_t total = 0;
    // The count memo is keyed by the list without its sort, so re-sorting the same list reuses the
    // count.
    if (const auto counted = LookupReadMemo(db, "count|" + listKey)) {
        total = counted->numbers.front();
    } else {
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
        // Stored with the total as its only number and no text.
        StoreReadMemo(db, "count|" + listKey, {{total}, {}});
    }

    const GroupOrder order = GroupOrderOf(sort);
    // The anchor key adds the sort field and order, because a row's successor depends on the sort.
    const std::string orderKey = listKey + std::to_string(sort.field) + "|" + std::to_string(sort.order) + "|";
    PageReader reader{db, sessionId, groupType, source.isCloud, clause, order, BuildGroupOrderBy(sort)};
    std::vector<DpuiGroupListItem> rows;
    rows.reserve(static_cast<size_t>(limit));
    RowKey last;
    // An anchor stored at offset N by the page that ended there lets the next page start right
    // after that row instead of skipping N rows. Any offset with no stored anchor reads with
    // OFFSET.
    const auto anchor = page.offset == 0 ? std::nullopt
                                         : LookupReadMemo(db, "anchor|" + orderKey + std::to_string(page.offset));
    const bool read = anchor ? reader.ReadAfter(*anchor, limit, &rows, &last, error)
                             : reader.ReadAt(page.offset, limit, &rows, &last, error);
    if (!read)
        return false;
    // Example: offset 100 returning 50 rows stores the last row's key under offset 150, which is
    // the next page's offset. An empty page stores nothing.
    if (!rows.empty())
        StoreReadMemo(db, "anchor|" + orderKey + std::to_string(page.offset + rows.size()), last.ToMemo());
    *out = std::move(rows);
    if (pageResult) {
        pageResult->offset = page.offset;
        pageResult->limit = limit;
        pageResult->returnedCount = out->size();
        pageResult->totalCount = total;
        pageResult->nextOffset = page.offset + out->size();
        // Unlike the item page, hasMore is judged against the counted total, not the page size.
        pageResult->hasMore = pageResult->nextOffset < static_cast<uint64_t>(total);
    }
    LogInfo(
        "[Phase2][query] session_id={} group_type={} groups_returned={} total_count={} offset={} limit={}",
        sessionId, GroupTypeWord(groupType), out->size(), total, page.offset, limit);
    return true;
}

}  // namespace DP
