/*
 * Creates and upgrades the cloud tables of the result database on a connection the manager
 * borrows. InitializeSchema holds the manager's mutex for the whole call and runs a fixed order of
 * steps. It creates the base tables, where any failure is fatal. It then adds two early
 * cloud_files columns and creates the indexes. After that it stores the schema version, adds every
 * migrated column, and creates the indexes again. Only the table step can return false; every
 * later statement goes through ExecIgnoringResult, so its failure is never reported.
 */
#include "core/cloud_database_manager.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <string_view>

#include "core/database_schema.h"
#include "core/engine_log.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

// Each table here has its current full shape. Because of IF NOT EXISTS, a table that already
// exists is left as it is, and its newer columns come only from the ALTER and migration steps
// below.
constexpr const char* kCloudTables[] = {
    "CREATE TABLE IF NOT EXISTS cloud_schema_info (schema_key TEXT PRIMARY KEY,schema_value TEXT NOT NULL);",

    "CREATE TABLE IF NOT EXISTS cloud_accounts (provider TEXT NOT NULL,account_id TEXT NOT NULL,"
    "display_name TEXT NOT NULL DEFAULT '',email TEXT NOT NULL DEFAULT '',"
    "status TEXT NOT NULL DEFAULT 'connected',scopes TEXT NOT NULL DEFAULT '',"
    "default_root_id TEXT NOT NULL DEFAULT '',secret_blob BLOB,secret_version INTEGER NOT NULL DEFAULT 1,"
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "last_refresh_at TEXT NOT NULL DEFAULT '',PRIMARY KEY(provider, account_id));",

    "CREATE TABLE IF NOT EXISTS cloud_scan_scopes (provider TEXT NOT NULL,account_id TEXT NOT NULL,"
    "root_id TEXT NOT NULL,root_path_utf8 TEXT NOT NULL DEFAULT '',delta_token TEXT NOT NULL DEFAULT '',"
    "last_result_session_id INTEGER NOT NULL DEFAULT 0,last_cloud_scan_session_id INTEGER NOT NULL DEFAULT 0,"
    "status TEXT NOT NULL DEFAULT 'idle',last_error TEXT NOT NULL DEFAULT '',"
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "PRIMARY KEY(provider, account_id, root_id));",

    "CREATE TABLE IF NOT EXISTS cloud_scan_sessions (session_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "provider TEXT NOT NULL,account_id TEXT NOT NULL,root_id TEXT NOT NULL DEFAULT '',"
    "root_path_utf8 TEXT NOT NULL DEFAULT '',mode TEXT NOT NULL DEFAULT 'cloud',"
    "status TEXT NOT NULL DEFAULT 'running',scan_tick INTEGER NOT NULL DEFAULT 0,"
    "page_cursor TEXT NOT NULL DEFAULT '',scanned_object_count INTEGER NOT NULL DEFAULT 0,"
    "matched_group_count INTEGER NOT NULL DEFAULT 0,report_path_utf8 TEXT NOT NULL DEFAULT '',"
    "active_phase TEXT NOT NULL DEFAULT '',phase_current INTEGER NOT NULL DEFAULT 0,"
    "phase_total INTEGER NOT NULL DEFAULT 0,phase_percent INTEGER NOT NULL DEFAULT -1,"
    "overall_percent INTEGER NOT NULL DEFAULT -1,is_indeterminate INTEGER NOT NULL DEFAULT 0,"
    "pending_folder_count INTEGER NOT NULL DEFAULT 0,api_page_count INTEGER NOT NULL DEFAULT 0,"
    "retry_count INTEGER NOT NULL DEFAULT 0,last_progress_message TEXT NOT NULL DEFAULT '',"
    "last_progress_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,created_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,last_seen_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP);",

    "CREATE TABLE IF NOT EXISTS cloud_files (id INTEGER PRIMARY KEY AUTOINCREMENT,provider TEXT NOT NULL,"
    "account_id TEXT NOT NULL,root_id TEXT NOT NULL DEFAULT '',file_id TEXT NOT NULL,"
    "parent_id TEXT NOT NULL DEFAULT '',cloud_path_utf8 TEXT NOT NULL DEFAULT '',"
    "display_path_utf8 TEXT NOT NULL DEFAULT '',file_name TEXT NOT NULL DEFAULT '',"
    "extension TEXT NOT NULL DEFAULT '',mime_type TEXT NOT NULL DEFAULT '',size_bytes INTEGER NOT NULL "
    "DEFAULT 0,"
    "image_width INTEGER NOT NULL DEFAULT 0,image_height INTEGER NOT NULL DEFAULT 0,"
    "mtime INTEGER NOT NULL DEFAULT 0,provider_hash TEXT NOT NULL DEFAULT '',"
    "provider_hash_kind TEXT NOT NULL DEFAULT '',etag TEXT NOT NULL DEFAULT '',revision TEXT NOT NULL "
    "DEFAULT '',"
    "thumbnail_capability TEXT NOT NULL DEFAULT 'unknown',thumbnail_large_url TEXT NOT NULL DEFAULT '',"
    "thumbnail_state TEXT NOT NULL DEFAULT 'unknown',thumbnail_cache_path_utf8 TEXT NOT NULL DEFAULT '',"
    "thumbnail_error TEXT NOT NULL DEFAULT '',thumbnail_source TEXT NOT NULL DEFAULT '',"
    "thumbnail_http_status INTEGER NOT NULL DEFAULT 0,thumbnail_retry_after_sec INTEGER NOT NULL DEFAULT 0,"
    "web_url TEXT NOT NULL DEFAULT '',file_state TEXT NOT NULL DEFAULT 'normal',"
    "last_seen_scan_session_id INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(provider, account_id, root_id, file_id));",
};

// These run after the tables are created. On a fresh table the columns already exist, so the ALTER
// fails and the failure is ignored. On an older table the ALTER adds them. Neither column is
// listed in kCloudColumns.
constexpr const char* kEarlyCloudFileColumns[] = {
    "ALTER TABLE cloud_files ADD COLUMN web_url TEXT NOT NULL DEFAULT '';",
    "ALTER TABLE cloud_files ADD COLUMN thumbnail_large_url TEXT NOT NULL DEFAULT '';",
};

// This list runs twice. IF NOT EXISTS makes the second pass a no-op for indexes that already
// exist. On an older table, indexes over root_id or last_seen_scan_session_id fail in the first
// pass because the columns are still missing, and succeed in the second. The DROP line removes an
// index that the current list no longer creates.
constexpr const char* kCloudIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_cloud_accounts_status ON cloud_accounts(status);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_accounts_updated ON cloud_accounts(updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_scan_sessions_account ON cloud_scan_sessions(provider, account_id, "
    "updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_scan_sessions_status ON cloud_scan_sessions(status);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_scan_sessions_tick ON cloud_scan_sessions(scan_tick DESC);",
    "DROP INDEX IF EXISTS idx_cloud_files_session;",
    "CREATE INDEX IF NOT EXISTS idx_cloud_files_lookup ON cloud_files(provider, account_id, file_id);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_files_hash ON cloud_files(provider, provider_hash_kind, "
    "provider_hash, "
    "size_bytes);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_files_display ON cloud_files(display_path_utf8);",
    // Same-content rows of one scope by state: the thumbnail reuse of every upsert batch seeks the ready
    // normal copies directly, and the scope's groups read by its prefix (without it each batch row scans
    // its whole scope, or every copy of a common content).
    "CREATE INDEX IF NOT EXISTS idx_cloud_files_scope_content ON cloud_files(provider, account_id, root_id, "
    "provider_hash, provider_hash_kind, size_bytes, file_state, thumbnail_state);",
    "CREATE INDEX IF NOT EXISTS idx_cloud_files_scope_state_seen ON cloud_files(provider, account_id, "
    "root_id, "
    "file_state, last_seen_scan_session_id);",
};

// INSERT OR REPLACE keeps one row for the key, so running this again overwrites the value rather
// than adding a row. The literal '5' must stay equal to kCloudScanSchemaVersion in the header.
constexpr const char* kStoreSchemaVersion =
    "INSERT OR REPLACE INTO cloud_schema_info(schema_key, schema_value) VALUES('cloud_scan_schema_version', "
    "'5');";

// Each entry is handed to AddColumnIfMissing in list order. Only a false result for
// last_progress_at is acted on; any other column that fails to be added is left missing.
constexpr ColumnMigration kCloudColumns[] = {
    DP_ADD_COLUMN("cloud_scan_sessions", "active_phase", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_scan_sessions", "phase_current", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "phase_total", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "phase_percent", "INTEGER NOT NULL DEFAULT -1"),
    DP_ADD_COLUMN("cloud_scan_sessions", "overall_percent", "INTEGER NOT NULL DEFAULT -1"),
    DP_ADD_COLUMN("cloud_scan_sessions", "is_indeterminate", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "pending_folder_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "api_page_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "retry_count", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "last_progress_message", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_scan_sessions", "last_progress_at", "TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP"),
    DP_ADD_COLUMN("cloud_scan_sessions", "result_session_id", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "result_scope_key", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_scan_sessions", "delta_token", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_scan_sessions", "pending_delta_token", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_scan_sessions", "used_delta_probe", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_scan_sessions", "delta_had_changes", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_files", "cloud_path_utf8", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_files", "thumbnail_source", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_files", "root_id", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_files", "thumbnail_error", "TEXT NOT NULL DEFAULT ''"),
    DP_ADD_COLUMN("cloud_files", "thumbnail_http_status", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_files", "thumbnail_retry_after_sec", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_files", "image_width", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_files", "image_height", "INTEGER NOT NULL DEFAULT 0"),
    DP_ADD_COLUMN("cloud_files", "last_seen_scan_session_id", "INTEGER NOT NULL DEFAULT 0"),
};

// SQLite refuses ADD COLUMN with a time default; an older table gets the column with an empty default.
constexpr const char* kLastProgressAtFallback =
    "ALTER TABLE cloud_scan_sessions ADD COLUMN last_progress_at TEXT NOT NULL DEFAULT '';";

// Failures are ignored one statement at a time, so one index that cannot be created does not stop
// the rest of the list.
void CreateCloudIndexes(sqlite3* db) {
    for (const char* sql : kCloudIndexes)
        ExecIgnoringResult(db, sql);
}

void AddMissingCloudColumns(sqlite3* db) {
    for (const ColumnMigration& column : kCloudColumns) {
        // A false result for last_progress_at triggers the empty-default ALTER. If that ALTER also
        // fails, for example because the column already exists, the failure is ignored.
        if (!AddColumnIfMissing(db, column) && std::string_view(column.column) == "last_progress_at")
            ExecIgnoringResult(db, kLastProgressAtFallback);
    }
}

}  // namespace

bool DpCloudDatabaseManager::InitializeSchema() {
    // The lock covers every step, so two calls on the same manager cannot interleave their ALTERs.
    // Calls through different managers or connections are not serialised by this lock.
    std::lock_guard lock(mutex_);
    if (!db_)
        return false;

    // The first table that fails stops the whole run. Tables created before it remain, and none of
    // the later steps run.
    for (const char* sql : kCloudTables) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            LogLine(spdlog::level::err, "DpCloudDatabaseManager schema init failed: {}",
                    message ? message : "unknown");
            // sqlite3_free accepts a null pointer, so the message is freed on both paths whether
            // or not SQLite set one.
            sqlite3_free(message);
            return false;
        }
        sqlite3_free(message);
    }

    for (const char* sql : kEarlyCloudFileColumns)
        ExecIgnoringResult(db_, sql);
    CreateCloudIndexes(db_);
    // The version is written before the column migrations, so it is stored even when a migration
    // then fails.
    ExecIgnoringResult(db_, kStoreSchemaVersion);
    AddMissingCloudColumns(db_);
    // Indexes over columns that were just added could not be created before them.
    CreateCloudIndexes(db_);
    // True only means every table statement succeeded; failed ALTERs, index creations or the
    // version write do not change it.
    return true;
}

}  // namespace DP
