/*
 * Carries out selection changes over many result groups on one SQLite connection. Callers validate
 * the request, resolve its scope to a sorted list of group ids, optionally narrow that list to
 * exact-duplicate groups, and then apply the operation run by run. Each run's statement binds
 * session id and group type first, then at most kSelectionChunkGroups ids. Select all, clear all
 * and invert each become one UPDATE ... RETURNING per run. A keep rule instead reads the
 * candidates with the rule's keys, ranks them in C++ as SQLite would order them, and writes only
 * the flags that change.
 */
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

// Both bounds are inclusive.
bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// Ids gathered run by run, or one row per item, can repeat or be out of order overall.
void SortUnique(std::vector<int64_t>* ids) {
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

// Appends column 0 of every row; false with `stepMessage` when the last step was not done.
bool CollectIds(sqlite3* db, sqlite3_stmt* stmt, std::vector<int64_t>* out, const char* stepMessage,
                DpuiError* error) {
    int rc = SQLITE_ROW;
    // Rows are appended without clearing `out`, so repeated calls accumulate.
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
    // Example: 1201 ids give the runs [0,500), [500,1000) and [1000,1201). Each run is prepared
    // afresh, since the last one has 201 placeholders instead of 500.
    for (size_t start = 0; start < ids.size(); start += kSelectionChunkGroups) {
        const size_t end = std::min(start + kSelectionChunkGroups, ids.size());
        auto stmt = PrepareOrFail(db, sqlOf(end - start), prepareMessage, error);
        if (!stmt)
            return false;
        BindRun(stmt.get(), 1, request, ids, start, end);
        if (!CollectIds(db, stmt.get(), out, stepMessage, error))
            return false;
    }
    // Each run is ordered only within itself, so the union is sorted and deduplicated once at the
    // end.
    SortUnique(out);
    return true;
}

// The file items a batch reads and writes.
std::string ItemCondition(const DpuiScopedSelectionRequest& request) {
    // Exact-duplicate mode limits every operation to non-ignored items of score 1.0.
    if (request.exactDuplicatesOnly == 1)
        return " AND is_ignored=0 AND score=1.0";
    // Outside that mode only clear all also touches ignored items, so it unsets their flags too.
    if (request.op != kClearAll)
        return " AND is_ignored=0";
    return "";
}

// The new flag of select all, clear all and invert.
std::string UpdateValue(const DpuiScopedSelectionRequest& request) {
    // Each value ends in a space because it is spliced directly before WHERE and RETURNING.
    switch (request.op) {
        case kSelectAll:
            return "1 ";
        case kClearAll:
            return "0 ";
        default:
            // Invert sets representatives and currently selected items to 0 and every other item
            // to 1. Example: a representative at 0 stays 0, an item at 1 becomes 0, and a plain
            // item at 0 becomes 1.
            return "CASE WHEN is_representative = 1 THEN 0 WHEN is_selected_for_delete = 1 THEN 0 ELSE 1 "
                   "END ";
    }
}

// One value of a rule's key, compared as SQLite's ORDER BY compares values: NULL first, then numbers,
// then text and blobs byte by byte (BINARY).
struct KeyValue {
    // The numeric order of kind is the cross-type order: NULL before numbers, numbers before text,
    // text before blob.
    int kind = 0;  // 0 NULL, 1 number, 2 text, 3 blob
    // Tells whether `integer` or `real` holds the number; it has no meaning for other kinds.
    bool isInteger = true;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

KeyValue ReadKeyValue(sqlite3_stmt* stmt, int column) {
    KeyValue value;
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            value.kind = 1;
            value.integer = sqlite3_column_int64(stmt, column);
            break;
        case SQLITE_FLOAT:
            value.kind = 1;
            value.isInteger = false;
            value.real = sqlite3_column_double(stmt, column);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The text is fetched before sqlite3_column_bytes, so the size is the byte length of
            // that same text.
            value.kind = sqlite3_column_type(stmt, column) == SQLITE_TEXT ? 2 : 3;
            const void* data = value.kind == 2 ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                                               : sqlite3_column_blob(stmt, column);
            const int size = sqlite3_column_bytes(stmt, column);
            // An empty text or blob can come back as a null pointer, which leaves `bytes` empty.
            if (data && size > 0)
                value.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
            break;
        }
        default:
            break;
    }
    return value;
}

int CompareKeyValues(const KeyValue& a, const KeyValue& b) {
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.kind == 0)
        return 0;
    if (a.kind == 1) {
        // Two integers compare exactly, with no conversion that could make large neighbours equal.
        if (a.isInteger && b.isInteger)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        // Mixed integer and real values compare as long double. Example: integer 3 against real
        // 2.5 gives 1.
        const long double x = a.isInteger ? static_cast<long double>(a.integer) : a.real;
        const long double y = b.isInteger ? static_cast<long double>(b.integer) : b.real;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // std::string::compare orders chars as unsigned bytes, matching BINARY. A shorter prefix sorts
    // first, so "ab" precedes "abc".
    const int order = a.bytes.compare(b.bytes);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

struct RankedItem {
    int64_t groupId = 0;
    int64_t itemIndex = 0;
    bool selected = false;
    std::vector<KeyValue> keys;
};

// True when `a` comes before `b` in the rule's order.
bool RanksBefore(const RankedItem& a, const RankedItem& b, const std::vector<KeepOrderKey>& order) {
    // Keys are compared in order until one differs; a descending key reverses that result.
    for (size_t i = 0; i < order.size(); ++i) {
        const int c = CompareKeyValues(a.keys[i], b.keys[i]);
        if (c != 0)
            return order[i].descending ? c > 0 : c < 0;
    }
    // A row equal on every key is not before, so among ties the row met earlier stays kept.
    return false;
}

// A rule over the run ids[begin, end): the candidates are read once with the rule's keys, the first of each
// group in the rule's order is kept and the others selected; only the flags that change are written.
bool ApplyRuleToRun(sqlite3* db, const DpuiScopedSelectionRequest& request, const std::vector<int64_t>& ids,
                    size_t begin, size_t end, std::vector<int64_t>* changed, DpuiError* error) {
    // Key values follow the three fixed columns, so key i is read from column i + 3.
    const std::vector<KeepOrderKey> order = BuildKeepOrderKeys(db, request.rule);
    std::string sql = "SELECT k.group_id, k.item_index, k.is_selected_for_delete";
    for (const KeepOrderKey& key : order)
        sql += ", " + key.expression;
    sql += " FROM result_group_items k " + KeepItemJoins(db) +
           "WHERE k.session_id = ? AND k.group_type = ? " + "AND k.group_id IN (" +
           BuildPlaceholders(end - begin) + ") " + KeepCandidateCondition(request.exactDuplicatesOnly) + ";";
    auto read = PrepareOrFail(db, sql, "prepare batch selection update failed", error);
    // The update is prepared only after the read succeeded. Otherwise the empty statement leads to
    // the return below, with the read's error already set.
    auto write =
        read ? PrepareOrFail(db,
                             "UPDATE result_group_items SET is_selected_for_delete = ? WHERE session_id "
                             "= ? AND group_type = ? AND group_id = ? AND item_index = ?;",
                             "prepare batch selection update failed", error)
             : SqliteStatement();
    if (!write)
        return false;
    BindRun(read.get(), 1, request, ids, begin, end);
    std::vector<RankedItem> items;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        RankedItem item;
        item.groupId = sqlite3_column_int64(read.get(), 0);
        item.itemIndex = sqlite3_column_int64(read.get(), 1);
        item.selected = sqlite3_column_int(read.get(), 2) != 0;
        item.keys.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            item.keys.push_back(ReadKeyValue(read.get(), static_cast<int>(i) + 3));
        items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "batch selection update failed", ErrorText(db));
        return false;
    }
    // The stable sort groups rows by group id and keeps each group's rows in read order, which
    // decides ties.
    std::stable_sort(items.begin(), items.end(),
                     [](const RankedItem& a, const RankedItem& b) { return a.groupId < b.groupId; });
    for (size_t first = 0; first < items.size();) {
        size_t last = first;
        size_t kept = first;
        // Scans one group; any row ranking before the current best becomes `kept`.
        while (last < items.size() && items[last].groupId == items[first].groupId) {
            if (RanksBefore(items[last], items[kept], order))
                kept = last;
            ++last;
        }
        bool groupChanged = false;
        for (size_t i = first; i < last; ++i) {
            // Exactly one row per group stays unselected. Example: a group with flags 0,0,1 whose
            // second row ranks first ends with 1,0,1, so only the first row is written.
            const bool selected = i != kept;
            if (selected == items[i].selected)
                continue;
            // Reset before rebinding, because the statement was stepped to completion for the
            // previous row.
            sqlite3_reset(write.get());
            sqlite3_bind_int(write.get(), 1, selected ? 1 : 0);
            sqlite3_bind_int64(write.get(), 2, request.sessionId);
            sqlite3_bind_int(write.get(), 3, GroupTypeFlag(request.groupType));
            sqlite3_bind_int64(write.get(), 4, items[i].groupId);
            sqlite3_bind_int64(write.get(), 5, items[i].itemIndex);
            if (sqlite3_step(write.get()) != SQLITE_DONE) {
                SetDpuiError(error, DpuiErrorCode::DbError, "batch selection update failed", ErrorText(db));
                return false;
            }
            groupChanged = true;
        }
        // Each group is reported once, in ascending id order, because groups are visited sorted.
        if (groupChanged)
            changed->push_back(items[first].groupId);
        first = last;
    }
    return true;
}

}  // namespace

DpuiScopedSelectionRequest ScopedFromBatch(const DpuiBatchSelectionRequest& request) {
    DpuiScopedSelectionRequest scoped;
    scoped.sessionId = request.sessionId;
    scoped.groupType = request.groupType;
    scoped.scope = request.scope;
    scoped.groupIds = request.groupIds;
    scoped.filter = request.filter;
    // Batch requests never restrict to exact duplicates.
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
    // A listed scope with no ids is rejected instead of resolving to an empty set.
    if (request.scope == kScopeListedGroups && request.groupIds.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "scoped selection group ids are empty", "");
        return false;
    }
    return true;
}

int BindRun(sqlite3_stmt* stmt, int first, const DpuiScopedSelectionRequest& request,
            const std::vector<int64_t>& ids, size_t begin, size_t end) {
    // Example: first 1 with ids[2,5) binds session to 1, the type flag to 2 and the three ids to 3
    // through 5, then returns 6.
    sqlite3_bind_int64(stmt, first++, request.sessionId);
    sqlite3_bind_int(stmt, first++, GroupTypeFlag(request.groupType));
    for (size_t i = begin; i < end; ++i)
        sqlite3_bind_int64(stmt, first++, ids[i]);
    return first;
}

std::string BuildPlaceholders(size_t count) {
    std::string text;
    // n placeholders take 2n - 1 characters, so reserving 2n is enough.
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ",?";
    return text;
}

bool ResolveScopedGroupIds(sqlite3* db, const DpuiScopedSelectionRequest& request, std::vector<int64_t>* out,
                           DpuiError* error) {
    out->clear();
    // Listed ids are checked against result_groups, so ids of another session, of another type, or
    // of no group are dropped.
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
        // whereSql is spliced directly before ORDER BY, so it must end in a space.
        sql = "SELECT g.group_id FROM result_groups g WHERE " + clause.whereSql + "ORDER BY g.group_id;";
    } else {
        sql =
            "SELECT g.group_id FROM result_groups g WHERE g.session_id=? AND g.group_type=? AND "
            "g.group_state='normal' AND g.is_ignored=0 ORDER BY g.group_id;";
        // The type goes in as the clause's only binding, so the single BindGroupFilterClause call
        // below serves both branches.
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
            // Counted per group: a group with one exact copy and one ignored copy does not
            // qualify.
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
    // An empty run writes nothing and reports no group.
    if (begin == end)
        return true;
    if (request.op == kApplyRule)
        return ApplyRuleToRun(db, request, ids, begin, end, changed, error);
    // Only the items whose flag changes are written, and they name their groups.
    const std::string value = UpdateValue(request);
    // The IS NOT test skips rows already at the target value. Because it is IS NOT rather than <>,
    // a NULL flag is written too.
    const std::string sql = "UPDATE result_group_items SET is_selected_for_delete = " + value +
                            "WHERE session_id=? AND group_type=? AND result_group_items.group_id IN (" +
                            BuildPlaceholders(end - begin) + ") AND item_kind = 'file'" +
                            ItemCondition(request) + " AND is_selected_for_delete IS NOT " + value +
                            "RETURNING group_id;";
    auto stmt = PrepareOrFail(db, sql, "prepare batch selection update failed", error);
    if (!stmt)
        return false;
    BindRun(stmt.get(), 1, request, ids, begin, end);
    std::vector<int64_t> groups;
    if (!CollectIds(db, stmt.get(), &groups, "batch selection update failed", error))
        return false;
    // RETURNING yields one row per changed item, so a group with two changed items comes back
    // twice and is deduplicated here.
    SortUnique(&groups);
    changed->insert(changed->end(), groups.begin(), groups.end());
    return true;
}

}  // namespace DP
