#pragma once

// The result database's tables, indexes and additive migrations, and the SQL text helpers used with them.

#include <string>
#include <vector>

struct sqlite3;

namespace DP {

inline constexpr int kResultDbUserVersion = 17;

// The group list's selection orders (selected count, then bytes, ties by group id) in both directions.
inline constexpr const char* kGroupSelectionOrderIndexes[][2] = {
    {"idx_result_groups_order_selection",
     "CREATE INDEX IF NOT EXISTS idx_result_groups_order_selection ON result_groups(session_id, group_type, "
     "selected_count, selected_bytes, group_id, group_state, category);"},
    {"idx_result_groups_order_selection_desc",
     "CREATE INDEX IF NOT EXISTS idx_result_groups_order_selection_desc ON result_groups(session_id, "
     "group_type, selected_count DESC, selected_bytes DESC, group_id, group_state, category);"},
};

class DPDatabaseSchema {
public:
    // Creates or upgrades every engine table, index and column, writes kResultDbUserVersion and then the
    // cloud tables. False for a null connection, a failed CREATE TABLE or a failed cloud schema. Safe on a
    // database of any earlier layout and on a current one.
    static bool initialize(sqlite3* db);
};

// True when "PRAGMA table_info(table)" lists `column` (byte-for-byte, case-sensitive). `table` must be
// one of the schema's own table names: it is not quoted.
bool ColumnExists(sqlite3* db, const char* table, const char* column);

// The root followed by each of the two separators, for finding the rows below a root whichever separator
// the stored paths use; empty for an empty root.
std::vector<std::string> RootPrefixVariants(const std::string& root);

// One additive column: `sql` is its "ALTER TABLE ... ADD COLUMN ...;" statement. `fill`, when set, is the
// UPDATE that gives the rows already there their value; it runs with the ALTER in one transaction, so that
// no one sees the column without it.
struct ColumnMigration {
    const char* table;
    const char* column;
    const char* sql;
    const char* fill = nullptr;
};

// Runs the ALTER when the table lacks the column. False only when the ALTER ran and failed.
// A ColumnMigration whose statement is built from its literal parts at compile time.
#define DP_ADD_COLUMN(table, column, definition) \
    { table, column, "ALTER TABLE " table " ADD COLUMN " column " " definition ";" }
#define DP_ADD_FILLED_COLUMN(table, column, definition, fill) \
    { table, column, "ALTER TABLE " table " ADD COLUMN " column " " definition ";", fill }

bool AddColumnIfMissing(sqlite3* db, const ColumnMigration& migration);

// A backslash in front of every '%', '_' and backslash, for LIKE ... ESCAPE '\'.
std::string EscapeLikePattern(const std::string& text);

}  // namespace DP
