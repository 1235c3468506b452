#include "core/database_schema.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

// Pairs each CREATE TABLE with the log format used when it fails.
struct TableStatement {
    const char* errorFormat;  // logged with the SQLite message when the CREATE fails
    const char* sql;
};

// Every statement is CREATE TABLE IF NOT EXISTS, so an existing table keeps its old columns and
// only the migrations add new ones. Some current columns are absent here
// (result_group_items.file_id and mtime, several ui cache counters,
// delete_operations.designated_dir_utf8), so even a new file gets them from the migrations.
constexpr TableStatement kTables[] = {
    {"Schema files error: {}",
     "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT UNIQUE NOT NULL,"
     "folder TEXT NOT NULL DEFAULT '',file_name TEXT NOT NULL DEFAULT '',file_ext TEXT NOT NULL DEFAULT '',"
     "size INTEGER NOT NULL DEFAULT 0,image_width INTEGER NOT NULL DEFAULT 0,"
     "image_height INTEGER NOT NULL DEFAULT 0,mtime INTEGER NOT NULL DEFAULT 0,hash TEXT NOT NULL DEFAULT '',"
     "status INTEGER NOT NULL DEFAULT 0,flagtype INTEGER NOT NULL DEFAULT 0,"
     "last_seen_tick INTEGER NOT NULL DEFAULT 0,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"},
    {"Schema features error: {}",
     "CREATE TABLE IF NOT EXISTS image_features (path TEXT PRIMARY KEY,size INTEGER NOT NULL,"
     "mtime INTEGER NOT NULL,feature_id INTEGER NOT NULL,updated_at INTEGER NOT NULL,"
     "detail_score REAL NOT NULL DEFAULT 0,avg_r REAL NOT NULL DEFAULT 0,avg_g REAL NOT NULL DEFAULT 0,"
     "avg_b REAL NOT NULL DEFAULT 0);"},
    {"Schema feature_entries error: {}",
     "CREATE TABLE IF NOT EXISTS image_feature_entries (feature_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "cache_path TEXT NOT NULL,feature_offset INTEGER NOT NULL,dim INTEGER NOT NULL,"
     "created_at INTEGER NOT NULL,UNIQUE(cache_path, feature_offset, dim));"},
    {"Schema scan_sessions error: {}",
     "CREATE TABLE IF NOT EXISTS scan_sessions (session_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "scan_tick INTEGER NOT NULL DEFAULT 0,mode TEXT NOT NULL DEFAULT 'similar',"
     "source_type TEXT NOT NULL DEFAULT 'local',root_path TEXT NOT NULL DEFAULT '',"
     "cloud_provider TEXT NOT NULL DEFAULT '',cloud_account_id TEXT NOT NULL DEFAULT '',"
     "cloud_roots_json TEXT NOT NULL DEFAULT '',status TEXT NOT NULL DEFAULT 'completed',"
     "scanned_file_count INTEGER NOT NULL DEFAULT 0,result_group_count INTEGER NOT NULL DEFAULT 0,"
     "current_selected_files INTEGER NOT NULL DEFAULT 0,current_selected_bytes INTEGER NOT NULL DEFAULT 0,"
     "matched_file_count INTEGER NOT NULL DEFAULT 0,matched_total_bytes INTEGER NOT NULL DEFAULT 0,"
     "deleted_files_count INTEGER NOT NULL DEFAULT 0,deleted_files_bytes INTEGER NOT NULL DEFAULT 0,"
     "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "elapsed_ms INTEGER NOT NULL DEFAULT 0,unreadable_entries INTEGER NOT NULL DEFAULT 0);"},
    {"Schema result_groups error: {}",
     "CREATE TABLE IF NOT EXISTS result_groups (session_id INTEGER NOT NULL,group_type INTEGER NOT NULL,"
     "group_id INTEGER NOT NULL,category TEXT NOT NULL DEFAULT 'other',item_count INTEGER NOT NULL DEFAULT 0,"
     "total_size_bytes INTEGER NOT NULL DEFAULT 0,cover_file_id INTEGER NOT NULL DEFAULT 0,"
     "cover_path_utf8 TEXT NOT NULL DEFAULT '',cover_title TEXT NOT NULL DEFAULT '',"
     "group_state TEXT NOT NULL DEFAULT 'normal',selected_count INTEGER NOT NULL DEFAULT 0,"
     "selected_bytes INTEGER NOT NULL DEFAULT 0,is_ignored INTEGER NOT NULL DEFAULT 0,"
     "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "PRIMARY KEY(session_id, group_type, group_id));"},
    {"Schema result_group_items error: {}",
     "CREATE TABLE IF NOT EXISTS result_group_items (session_id INTEGER NOT NULL,group_type INTEGER NOT NULL,"
     "group_id INTEGER NOT NULL,item_index INTEGER NOT NULL,item_kind TEXT NOT NULL DEFAULT 'file',"
     "source_type TEXT NOT NULL DEFAULT 'local',entity_file_id INTEGER NOT NULL DEFAULT 0,"
     "total_size_bytes INTEGER NOT NULL DEFAULT 0,folder_name_utf8 TEXT NOT NULL DEFAULT '',"
     "score REAL NOT NULL DEFAULT 0.0,is_ignored INTEGER NOT NULL DEFAULT 0,"
     "is_representative INTEGER NOT NULL DEFAULT 0,is_selected_for_delete INTEGER NOT NULL DEFAULT 0,"
     "PRIMARY KEY(session_id, group_type, group_id, item_index));"},
    {"Schema folder_priority_rules error: {}",
     "CREATE TABLE IF NOT EXISTS folder_priority_rules (rule_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "folder_path_utf8 TEXT NOT NULL,priority INTEGER NOT NULL DEFAULT 0,is_enabled INTEGER NOT NULL DEFAULT "
     "1,"
     "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "UNIQUE(folder_path_utf8));"},
    {"Schema result_session_folder_priority_rules error: {}",
     "CREATE TABLE IF NOT EXISTS result_session_folder_priority_rules (session_id INTEGER NOT NULL,"
     "rule_order INTEGER NOT NULL,folder_path_utf8 TEXT NOT NULL,priority INTEGER NOT NULL DEFAULT 0,"
     "is_enabled INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "PRIMARY KEY(session_id, rule_order),"
     "FOREIGN KEY(session_id) REFERENCES scan_sessions(session_id) ON DELETE CASCADE);"},
    {"Schema delete_operations error: {}",
     "CREATE TABLE IF NOT EXISTS delete_operations (delete_op_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "session_id INTEGER NOT NULL,status TEXT NOT NULL DEFAULT 'running',"
     "delete_policy TEXT NOT NULL DEFAULT 'move_to_trash',source_type TEXT NOT NULL DEFAULT 'local',"
     "provider TEXT NOT NULL DEFAULT '',account_id TEXT NOT NULL DEFAULT '',"
     "selected_count INTEGER NOT NULL DEFAULT 0,processed_count INTEGER NOT NULL DEFAULT 0,"
     "deleted_count INTEGER NOT NULL DEFAULT 0,failed_count INTEGER NOT NULL DEFAULT 0,"
     "unsupported_count INTEGER NOT NULL DEFAULT 0,permission_denied_count INTEGER NOT NULL DEFAULT 0,"
     "not_found_count INTEGER NOT NULL DEFAULT 0,rate_limited_count INTEGER NOT NULL DEFAULT 0,"
     "freed_bytes INTEGER NOT NULL DEFAULT 0,last_error_category TEXT NOT NULL DEFAULT '',"
     "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT "
     "CURRENT_TIMESTAMP);"},
    {"Schema delete_operation_items error: {}",
     "CREATE TABLE IF NOT EXISTS delete_operation_items (delete_op_id INTEGER NOT NULL,file_id INTEGER NOT "
     "NULL,"
     "path_utf8 TEXT NOT NULL,status TEXT NOT NULL DEFAULT 'pending',error_message TEXT NOT NULL DEFAULT '',"
     "provider TEXT NOT NULL DEFAULT '',account_id TEXT NOT NULL DEFAULT '',"
     "provider_file_id TEXT NOT NULL DEFAULT '',display_path_before_utf8 TEXT NOT NULL DEFAULT '',"
     "revision_before TEXT NOT NULL DEFAULT '',http_status INTEGER NOT NULL DEFAULT 0,"
     "provider_error_code TEXT NOT NULL DEFAULT '',error_category TEXT NOT NULL DEFAULT '',"
     "recoverability TEXT NOT NULL DEFAULT '',updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "PRIMARY KEY(delete_op_id, file_id));"},
    {"Schema ignore_rules error: {}",
     "CREATE TABLE IF NOT EXISTS ignore_rules (ignore_rule_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "rule_type TEXT NOT NULL,match_value TEXT NOT NULL,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,is_enabled INTEGER NOT NULL DEFAULT 1);"},
    {"Schema ui_overview_cache error: {}",
     "CREATE TABLE IF NOT EXISTS ui_overview_cache (session_id INTEGER PRIMARY KEY,"
     "group_count INTEGER NOT NULL DEFAULT 0,item_count INTEGER NOT NULL DEFAULT 0,"
     "selected_files INTEGER NOT NULL DEFAULT 0,selected_bytes INTEGER NOT NULL DEFAULT 0,"
     "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"},
    {"Schema ui_category_cache error: {}",
     "CREATE TABLE IF NOT EXISTS ui_category_cache (session_id INTEGER NOT NULL,category TEXT NOT NULL,"
     "group_count INTEGER NOT NULL DEFAULT 0,item_count INTEGER NOT NULL DEFAULT 0,"
     "total_size_bytes INTEGER NOT NULL DEFAULT 0,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
     "PRIMARY KEY(session_id, category));"},
};

// Indexes 1 to 17; the old indexes are dropped before 20 and 21.
constexpr const char* kIndexesBeforeDrops[] = {
    "CREATE INDEX IF NOT EXISTS idx_files_folder_id ON files(folder, id);",
    "CREATE INDEX IF NOT EXISTS idx_files_file_name ON files(file_name);",
    "CREATE INDEX IF NOT EXISTS idx_image_features_mtime ON image_features(mtime);",
    "CREATE INDEX IF NOT EXISTS idx_image_features_feature_id ON image_features(feature_id);",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_image_feature_entries_lookup ON "
    "image_feature_entries(cache_path, feature_offset, dim);",
    "CREATE INDEX IF NOT EXISTS idx_scan_sessions_status ON scan_sessions(status);",
    "CREATE INDEX IF NOT EXISTS idx_scan_sessions_tick ON scan_sessions(scan_tick);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_type ON result_groups(session_id, group_type);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_state ON result_groups(session_id, group_state);",
    "CREATE INDEX IF NOT EXISTS idx_folder_priority_rules_enabled ON folder_priority_rules(is_enabled, "
    "priority "
    "DESC);",
    "CREATE INDEX IF NOT EXISTS idx_result_session_folder_priority_rules_lookup ON "
    "result_session_folder_priority_rules(session_id, is_enabled, rule_order);",
    "CREATE INDEX IF NOT EXISTS idx_delete_operations_session ON delete_operations(session_id);",
    "CREATE INDEX IF NOT EXISTS idx_delete_operation_items_status ON delete_operation_items(delete_op_id, "
    "status);",
    "CREATE INDEX IF NOT EXISTS idx_ignore_rules_type ON ignore_rules(rule_type, is_enabled);",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_ignore_rules_lookup ON ignore_rules(rule_type, match_value);",
    "CREATE INDEX IF NOT EXISTS idx_ui_category_cache_session ON ui_category_cache(session_id);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_category ON result_groups(session_id, category);",
};

// Runs on every initialize; IF EXISTS makes later runs no-ops. These indexes are gone before the
// two item indexes that follow are created.
constexpr const char* kDroppedIndexes[] = {
    "DROP INDEX IF EXISTS idx_result_group_items_group;",
    "DROP INDEX IF EXISTS idx_result_group_items_size;",
    "DROP INDEX IF EXISTS idx_result_group_items_folder_name;",
    // Group orders now served by the order indexes below.
    "DROP INDEX IF EXISTS idx_result_groups_total_size;",
    "DROP INDEX IF EXISTS idx_result_groups_selected_count;",
    "DROP INDEX IF EXISTS idx_result_groups_title;",
    "DROP INDEX IF EXISTS idx_result_groups_selection;",
};

// Indexes 20 and 21.
constexpr const char* kIndexesAfterDrops[] = {
    "CREATE INDEX IF NOT EXISTS idx_result_group_items_entity_file ON result_group_items(session_id, "
    "group_type, "
    "group_id, entity_file_id);",
    "CREATE INDEX IF NOT EXISTS idx_result_group_items_query ON result_group_items(session_id, group_type, "
    "group_id, is_ignored);",
};

// Group list paging: the count of a session's groups of one type by state, and one index for each order
// of the group list (group id; title, size, selection, item count in both directions, ties by group id) that also
// holds the state and category the list filters on, so a page is read in order and the rows before a deep
// offset are skipped without reading the table. Items by file: a file's items in a session (a folder
// selection reaching the files inside the folder, a file resolved to its group).
constexpr const char* kGroupPagingIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_result_groups_type_state ON result_groups(session_id, group_type, "
    "group_state);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_id ON result_groups(session_id, group_type, group_id, "
    "group_state, category);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_title ON result_groups(session_id, group_type, "
    "cover_title, group_id, group_state, category);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_title_desc ON result_groups(session_id, group_type, "
    "cover_title DESC, group_id, group_state, category);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_size ON result_groups(session_id, group_type, "
    "total_size_bytes, group_id, group_state, category);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_size_desc ON result_groups(session_id, group_type, "
    "total_size_bytes DESC, group_id, group_state, category);",
    kGroupSelectionOrderIndexes[0][1],
    kGroupSelectionOrderIndexes[1][1],
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_items ON result_groups(session_id, group_type, "
    "item_count, group_id, group_state, category);",
    "CREATE INDEX IF NOT EXISTS idx_result_groups_order_items_desc ON result_groups(session_id, group_type, "
    "item_count DESC, group_id, group_state, category);",
    "CREATE INDEX IF NOT EXISTS idx_result_group_items_session_entity ON result_group_items(session_id, "
    "entity_file_id);",
};

// Index 22, created between migrations 20 and 21.
constexpr const char* kDeleteItemsProviderIndex =
    "CREATE INDEX IF NOT EXISTS idx_delete_operation_items_provider ON delete_operation_items(provider, "
    "account_id, provider_file_id);";

// This batch adds delete_operation_items.provider, account_id and provider_file_id. On an older
// file the provider index cannot be built until these exist, which is why the index runs between
// the two batches.
constexpr ColumnMigration kMigrationsBeforeProviderIndex[] = {
    DP_ADD_COLUMN("ui_category_cache", "total_size_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("image_features", "store_id", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operations", "delete_policy", "TEXT NOT NULL DEFAULT 'move_to_trash'"),
    DP_ADD_COLUMN("delete_operations", "source_type", "TEXT NOT NULL DEFAULT 'local'"),
    DP_ADD_COLUMN("delete_operations", "provider", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operations", "account_id", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operations", "processed_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operations", "unsupported_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operations", "permission_denied_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operations", "not_found_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operations", "rate_limited_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operations", "last_error_category", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "provider", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "account_id", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "provider_file_id", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "display_path_before_utf8", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "revision_before", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "http_status", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("delete_operation_items", "provider_error_code", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "error_category", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("delete_operation_items", "recoverability", "TEXT NOT NULL DEFAULT ''"),
};

// Entries are tried in order and each is skipped when its column exists.
// ui_category_cache.total_size_bytes also appears in the first batch, so here it costs only a
// table_info read.
constexpr ColumnMigration kMigrationsAfterProviderIndex[] = {
    DP_ADD_COLUMN("scan_sessions", "matched_file_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("scan_sessions", "matched_total_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("files", "file_name", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("files", "file_ext", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("files", "image_width", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("files", "image_height", "INTEGER NOT NULL DEFAULT 0"),
    // A column added later cannot default to CURRENT_TIMESTAMP.
    DP_ADD_COLUMN("files", "updated_at", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("result_groups", "cover_file_id", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_overview_cache", "total_size_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_overview_cache", "deleted_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_overview_cache", "missing_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_category_cache", "total_size_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_category_cache", "selected_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_category_cache", "selected_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_category_cache", "deleted_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("ui_category_cache", "missing_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("scan_sessions", "source_type", "TEXT NOT NULL DEFAULT 'local'"),
    DP_ADD_COLUMN("scan_sessions", "cloud_provider", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("scan_sessions", "cloud_account_id", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("scan_sessions", "cloud_roots_json", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("scan_sessions", "scanned_file_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("scan_sessions", "result_group_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("scan_sessions", "elapsed_ms", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("scan_sessions", "deleted_files_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_groups", "selected_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_groups", "selected_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_groups", "is_ignored", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_group_items", "item_kind", "TEXT NOT NULL DEFAULT 'file'"),
    DP_ADD_COLUMN("result_group_items", "source_type", "TEXT NOT NULL DEFAULT 'local'"),
    DP_ADD_COLUMN("result_group_items", "entity_file_id", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_group_items", "file_id", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_group_items", "is_representative", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_group_items", "total_size_bytes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_group_items", "folder_name_utf8", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("result_group_items", "is_ignored", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("result_group_items", "is_selected_for_delete", "INTEGER NOT NULL DEFAULT 0"),
    // Version 16: what a saved run could not read below its roots (0: it saw everything).
    DP_ADD_COLUMN("scan_sessions", "unreadable_entries", "INTEGER NOT NULL DEFAULT 0"),
    // Version 17: the modification time the scan saw, beside the item's scanned size. Local file items saved
    // before it take the time their file's row holds now; other items, and those without a row, stay NULL.
    DP_ADD_FILLED_COLUMN(
        "result_group_items", "mtime", "INTEGER",
        "UPDATE result_group_items SET mtime = (SELECT f.mtime FROM files f WHERE f.id = "
        "result_group_items.entity_file_id) WHERE item_kind = 'file' AND source_type = 'local';"),
    // The folder a move operation chose, where its killed run may have left temporaries.
    DP_ADD_COLUMN("delete_operations", "designated_dir_utf8", "TEXT NOT NULL DEFAULT ''"),
};

// Runs every statement even after one fails; each result is discarded.
template <std::size_t N>
void ExecAllIgnoringResults(sqlite3* db, const char* const (&statements)[N]) {
    for (const char* sql : statements)
        ExecIgnoringResult(db, sql);
}

// The result of each AddColumnIfMissing is dropped, so a failed migration never makes initialize
// fail and is tried again on the next open.
template <std::size_t N>
void RunMigrations(sqlite3* db, const ColumnMigration (&migrations)[N]) {
    for (const ColumnMigration& migration : migrations)
        AddColumnIfMissing(db, migration);
}

// A column added with the values of the rows already there, inside a transaction the caller has open.
constexpr TransactionKind kFilledColumnSavepoint{"SAVEPOINT add_filled_column;", "RELEASE add_filled_column;",
                                                 "ROLLBACK TO add_filled_column; RELEASE add_filled_column;"};

// Runs of a table statement that another connection's schema change may cut short.
constexpr int kSchemaChangedAttempts = 5;

// The order matters: the first group is created, the old indexes are dropped, then the after-drop
// and paging indexes follow. On an older file a CREATE INDEX over a column not yet added fails
// silently here and succeeds when initialize calls this again after the migrations.
void CreateIndexes(sqlite3* db) {
    ExecAllIgnoringResults(db, kIndexesBeforeDrops);
    ExecAllIgnoringResults(db, kDroppedIndexes);
    ExecAllIgnoringResults(db, kIndexesAfterDrops);
    ExecAllIgnoringResults(db, kGroupPagingIndexes);
}

}  // namespace

// Returns false only for a null handle, a table that cannot be created, a failed commit of its own
// transaction or a failed cloud schema. Index and migration failures are not reported.
bool DPDatabaseSchema::initialize(sqlite3* db) {
    if (!db)
        return false;

    // A new file gets its tables in one transaction, so that another process deciding whether the file
    // is ours never sees some of them without scan_sessions. When the lock cannot be had, each table is
    // created on its own as before.
    ScopedTransaction transaction(db);
    // Uses its own transaction only when none is open on the connection, scan_sessions.session_id
    // does not exist yet (ColumnExists also gives false for a missing table) and BEGIN succeeds.
    // Otherwise the tables are created one by one, in autocommit or inside the caller's
    // transaction.
    const bool inOwnTransaction = sqlite3_get_autocommit(db) != 0 &&
                                  !ColumnExists(db, "scan_sessions", "session_id") &&
                                  transaction.Begin("schema begin");
    // Another process creating the same database holds the write lock for a while: wait for it. A table
    // it created meanwhile changes the schema under the statement: run it again.
    for (const TableStatement& table : kTables) {
        int32_t rc = SQLITE_OK;
        bool created = false;
        // ExecWithBusyRetry waits out a held lock. Only SQLITE_SCHEMA leads to another run, at
        // most five in all; any other rc, success included, ends the loop after one run. Example:
        // SQLITE_SCHEMA twice and then OK creates the table on the third run.
        for (int attempt = 0; attempt < kSchemaChangedAttempts && !created; ++attempt) {
            created = ExecWithBusyRetry(db, table.sql, "schema create table", &rc);
            if (rc != SQLITE_SCHEMA)
                break;
        }
        // The message is read right after the failing run, before anything else uses the
        // connection.
        if (!created) {
            LogLine(spdlog::level::err, fmt::runtime(table.errorFormat), sqlite3_errmsg(db));
            return false;
        }
    }
    // The commit is attempted only when the tables were created in this method's own transaction.
    if (inOwnTransaction && !transaction.Commit("schema commit")) {
        LogLine(spdlog::level::err, "Schema commit error: {}", sqlite3_errmsg(db));
        return false;
    }

    // First pass: indexes over columns that already exist.
    CreateIndexes(db);
    // These migrations must precede the provider index, which needs the columns they add.
    RunMigrations(db, kMigrationsBeforeProviderIndex);
    // On a file that still lacks a provider column this fails silently; the second attempt below
    // retries it.
    ExecIgnoringResult(db, kDeleteItemsProviderIndex);
    // Adds the remaining columns, including the filled result_group_items.mtime; on a new file
    // there are no rows for its fill to change.
    RunMigrations(db, kMigrationsAfterProviderIndex);
    // Indexes over columns that the migrations just added could not be created before them.
    CreateIndexes(db);
    // Second attempt at the provider index, for a file whose first attempt failed.
    ExecIgnoringResult(db, kDeleteItemsProviderIndex);

    static_assert(kResultDbUserVersion == 17, "the version written below");
    // Written on every open, whatever the ignored index and migration statements returned.
    ExecIgnoringResult(db, "PRAGMA user_version = 17;");

    // Cloud tables go on the same connection, after the core schema and user_version are in place;
    // a failure here still fails the open.
    DpCloudDatabaseManager cloud(db);
    if (!cloud.InitializeSchema()) {
        LogLine(spdlog::level::err, "Cloud schema initialization failed");
        return false;
    }
    return true;
}

bool ColumnExists(sqlite3* db, const char* table, const char* column) {
    if (!db || !table || !column)
        return false;
    const std::string sql = std::string("PRAGMA table_info(") + table + ");";
    const SqliteStatement stmt = PrepareStatement(db, sql.c_str());
    if (!stmt)
        return false;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
        if (name && std::strcmp(name, column) == 0)
            return true;
    }
    return false;
}

// An existing column returns true without any write.
bool AddColumnIfMissing(sqlite3* db, const ColumnMigration& migration) {
    if (ColumnExists(db, migration.table, migration.column))
        return true;
    // A plain column is added in autocommit. If another connection added it between the check and
    // the ALTER, the duplicate-column error is returned as false.
    if (!migration.fill)
        return sqlite3_exec(db, migration.sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // The column and its values in one transaction, tested again inside it: another connection may have
    // added them meanwhile.
    ScopedTransaction transaction(
        db, sqlite3_get_autocommit(db) ? kImmediateTransaction : kFilledColumnSavepoint);
    // Uses an IMMEDIATE transaction when none is open, so the write lock is taken before the
    // second check. Inside the caller's transaction it uses a savepoint, whose rollback undoes
    // only this column.
    if (!transaction.Begin("schema add filled column"))
        return false;
    // Another connection added the column (and filled it) first, so this one only ends its
    // transaction.
    if (ColumnExists(db, migration.table, migration.column))
        return static_cast<bool>(transaction.Commit());
    // The ALTER runs, then the fill, then the commit. The && stops at the first failure, and no
    // commit follows it.
    return sqlite3_exec(db, migration.sql, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_exec(db, migration.fill, nullptr, nullptr, nullptr) == SQLITE_OK && transaction.Commit();
}

// No prefixes for an empty root. Example: "C:\Photos" gives {"C:\Photos\", "C:\Photos/"}.
// "C:/Photos/" gives {"C:/Photos/", "C:/Photos\"}. A root of "/" gives {"/", "\"}.
std::vector<std::string> RootPrefixVariants(const std::string& root) {
    if (root.empty())
        return {};
    const char last = root.back();
    if (last != '/' && last != '\\')
        return {root + '\\', root + '/'};
    std::string other = root;
    other.back() = last == '/' ? '\\' : '/';
    return {root, other};
}

// Puts a backslash before '%', '_' and '\', which only escapes them under LIKE … ESCAPE '\'.
// Example: `50%_a\b` becomes `50\%\_a\\b`. The reserve covers the unescaped length; each escape
// adds one byte.
std::string EscapeLikePattern(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace DP
