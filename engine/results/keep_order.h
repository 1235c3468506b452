#pragma once

// Which file item each selection rule keeps in a group, decided inside SQLite: the rule's ORDER BY over
// the group's non-ignored file items (ties by file name, path, item index), as a correlated sub-select for
// one group or as one ranking of many groups.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace DP {

bool TableExists(sqlite3* db, const char* table);
// Registers dp_filename_keep_score(name, path) and dp_folder_rule_covers(rule folder, path) on the
// connection.
void RegisterKeepOrderFunctions(sqlite3* db);
// One key of a rule's order: an expression over `result_group_items k`, `files f` and `cloud_files cf`.
struct KeepOrderKey {
    std::string expression;
    bool descending = false;
};
// The rule's keys, most significant first; the last is the item index, so no two items of a group tie.
std::vector<KeepOrderKey> BuildKeepOrderKeys(sqlite3* db, int32_t rule);
// The ORDER BY text (without "ORDER BY ") of those keys.
std::string BuildKeepOrderBy(sqlite3* db, int32_t rule);
// The joins of a group's items `k` to their own file rows: local items to `files f`, the others to
// `cloud_files cf` (when the table exists).
std::string KeepItemJoins(sqlite3* db);
// "AND ..." limiting `k` to the items a rule chooses among: non-ignored files (of score 1.0 when exact only).
std::string KeepCandidateCondition(int32_t exactOnly);
// "(SELECT k.item_index ... LIMIT 1)" correlated with the `result_group_items` row an UPDATE visits.
std::string BuildKeepItemSubselect(sqlite3* db, int32_t rule, int32_t exactOnly);
// "WITH keep(group_id, item_index) AS MATERIALIZED (...) " ranking the items of `groupCount` groups once
// (parameters: session id, group type, then the group ids), the same choice as the sub-select per group.
std::string BuildKeepItemsByGroup(sqlite3* db, int32_t rule, int32_t exactOnly, size_t groupCount);

}  // namespace DP
