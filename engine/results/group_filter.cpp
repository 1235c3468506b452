/*
 * Turns a DpuiGroupFilter into the WHERE text of a query on result_groups aliased g, along with
 * the values for its placeholders. BuildGroupFilterClause appends each condition and its binding
 * in the same order. BindGroupFilterClause binds the session id first and then the stored
 * bindings, returning the next free index for the caller's own parameters.
 */
#include "results/group_filter.h"

#include <sqlite3.h>

#include "core/database_schema.h"
#include "core/result_db_detail.h"

namespace DP {

GroupFilterClause BuildGroupFilterClause(const DpuiGroupFilter& filter, int32_t groupType) {
    GroupFilterClause clause;
    std::string& sql = clause.whereSql;
    // The first placeholder is the session, bound by BindGroupFilterClause itself; the second is
    // the type flag, pushed next as the first stored binding.
    sql = "g.session_id = ? AND g.group_type = ? ";
    SqlBinding typeFlag;
    typeFlag.kind = SqlBinding::kInt32;
    typeFlag.intValue = GroupTypeFlag(groupType);
    clause.bindings.push_back(typeFlag);

    // Without onlyActive, ignored groups still pass; only resolved and invalid ones are hidden.
    sql += filter.onlyActive ? "AND g.group_state = 'normal' "
                             : "AND g.group_state NOT IN ('resolved', 'invalid') ";
    if (filter.onlyIgnored)
        sql += "AND g.is_ignored = 1 ";
    if (filter.onlySelected)
        sql += "AND g.selected_count > 0 ";
    if (filter.category != kCategoryAll) {
        sql += "AND g.category = ? ";
        SqlBinding category;
        category.kind = SqlBinding::kText;
        category.text = ResultCategoryText(filter.category);
        clause.bindings.push_back(category);
    }
    // Zero means no bound; both limits are written into the text as numbers, not bound.
    if (filter.minItemCount != 0)
        sql += "AND g.item_count >= " + std::to_string(filter.minItemCount) + " ";
    if (filter.maxItemCount != 0)
        sql += "AND g.item_count <= " + std::to_string(filter.maxItemCount) + " ";
    if (!filter.titleQuery.empty()) {
        // Backslash is the escape character for the pattern from MakeLikePattern, which wraps the
        // text in % so it may sit anywhere in the title.
        sql += "AND g.cover_title LIKE ? ESCAPE '\\' ";
        SqlBinding pattern;
        pattern.kind = SqlBinding::kText;
        pattern.text = MakeLikePattern(filter.titleQuery);
        clause.bindings.push_back(pattern);
    }
    return clause;
}

std::string MakeLikePattern(const std::string& text) {
    return "%" + EscapeLikePattern(text) + "%";
}

// Returns the index after the last one bound, e.g. 5 with category and title set (1 session, 2
// type, 3 category, 4 pattern).
int32_t BindGroupFilterClause(sqlite3_stmt* stmt, int64_t sessionId, const GroupFilterClause& clause) {
    sqlite3_bind_int64(stmt, 1, sessionId);
    int32_t index = 2;
    for (const SqlBinding& binding : clause.bindings) {
        switch (binding.kind) {
            case SqlBinding::kInt64:
                sqlite3_bind_int64(stmt, index++, binding.int64Value);
                break;
            case SqlBinding::kInt32:
                sqlite3_bind_int(stmt, index++, binding.intValue);
                break;
            case SqlBinding::kText:
                ResultDbDetail::BindText(stmt, index++, binding.text);
                break;
            default:
                break;
        }
    }
    return index;
}

}  // namespace DP
