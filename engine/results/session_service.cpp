/*
 * Reads and deletes scan sessions. Reads use the service's query connection, or the current one
 * when none is set; deletion uses the mutation connection. The recent-sessions list counts groups
 * inline for each row. A single session instead gets its count from a separate query, memoized per
 * connection until the database changes. Deletion removes the session's rows from each listed
 * table in one coordinated write, then removes its thumbnail folders on disk.
 */
#include "results/session_service.h"

#include <sqlite3.h>

#include <system_error>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "results/db_slots.h"
#include "results/db_write_coordinator.h"
#include "results/query_support.h"
#include "results/read_memo.h"
#include "results/thumbnail_service.h"

namespace DP {
namespace {

using ResultDbDetail::BindText;
using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

// `groups` is the expression of the session's group count.
#define DP_SESSION_COLUMNS(groups)                                                                          \
    "SELECT ss.session_id, ss.scan_tick, ss.mode, ss.root_path, ss.status,  ss.source_type, "               \
    "ss.cloud_provider, "                                                                                   \
    "ss.cloud_account_id, ss.cloud_roots_json,  ss.created_at, ss.updated_at,  ss.current_selected_files, " \
    "ss.current_selected_bytes,  ss.matched_file_count, ss.matched_total_bytes,  ss.scanned_file_count,  "  \
    groups ",  ss.elapsed_ms,  "                                                                             \
    "ss.deleted_files_count, ss.deleted_files_bytes FROM scan_sessions ss "

// One session's group count is read on its own, so that paging through a result counts its groups once.
constexpr const char* kOneSessionSql = DP_SESSION_COLUMNS("0") "WHERE ss.session_id = ? LIMIT 1;";
// Column 16 is a per-row group count, so listing N sessions runs N counts.
constexpr const char* kRecentSessionsSql =
    DP_SESSION_COLUMNS("(SELECT COUNT(*) FROM result_groups rg WHERE rg.session_id = ss.session_id)")
    "ORDER BY ss.session_id DESC LIMIT ?;";
#undef DP_SESSION_COLUMNS

// Rows of the session, deleted in this order in one transaction. The journal items go before their
// operations; a table the database lacks is skipped.
struct SessionTable {
    const char* name;
    const char* sql;
};
// Children come before parents. delete_operation_items must go while delete_operations still holds
// the ids its subquery selects, and scan_sessions goes last.
constexpr SessionTable kSessionTables[] = {
    {"result_group_items", "DELETE FROM result_group_items WHERE session_id = ?;"},
    {"result_groups", "DELETE FROM result_groups WHERE session_id = ?;"},
    {"ui_category_cache", "DELETE FROM ui_category_cache WHERE session_id = ?;"},
    {"ui_overview_cache", "DELETE FROM ui_overview_cache WHERE session_id = ?;"},
    {"result_session_folder_priority_rules",
     "DELETE FROM result_session_folder_priority_rules WHERE session_id = ?;"},
    {"delete_operation_items",
     "DELETE FROM delete_operation_items WHERE delete_op_id IN (SELECT delete_op_id FROM delete_operations "
     "WHERE "
     "session_id = ?);"},
    {"delete_operations", "DELETE FROM delete_operations WHERE session_id = ?;"},
    {"scan_sessions", "DELETE FROM scan_sessions WHERE session_id = ?;"},
};

// These indices follow the column list of DP_SESSION_COLUMNS; changing one requires changing the
// other.
void ReadSessionRow(sqlite3_stmt* stmt, DpuiSessionInfo* out) {
    out->sessionId = sqlite3_column_int64(stmt, 0);
    out->scanTick = sqlite3_column_int64(stmt, 1);
    out->mode = ColumnText(stmt, 2);
    out->rootPath = ColumnText(stmt, 3);
    out->status = ColumnText(stmt, 4);
    out->sourceType = ColumnText(stmt, 5);
    out->cloudProvider = ColumnText(stmt, 6);
    out->cloudAccountId = ColumnText(stmt, 7);
    out->cloudRootsJson = ColumnText(stmt, 8);
    out->createdAt = ColumnText(stmt, 9);
    out->updatedAt = ColumnText(stmt, 10);
    out->currentSelectedFiles = sqlite3_column_int64(stmt, 11);
    out->currentSelectedBytes = sqlite3_column_int64(stmt, 12);
    out->matchedFileCount = sqlite3_column_int64(stmt, 13);
    out->matchedTotalBytes = sqlite3_column_int64(stmt, 14);
    out->scannedFileCount = sqlite3_column_int64(stmt, 15);
    out->resultGroupCount = sqlite3_column_int64(stmt, 16);
    out->elapsedMs = sqlite3_column_int64(stmt, 17);
    out->deletedFilesCount = sqlite3_column_int64(stmt, 18);
    out->deletedFilesBytes = sqlite3_column_int64(stmt, 19);
}

void LookupSessionAccountEmail(sqlite3* db, DpuiSessionInfo* info) {
    // Only cloud sessions with both a provider and an account id have an email to look up.
    if (info->sourceType != "cloud" || info->cloudProvider.empty() || info->cloudAccountId.empty())
        return;
    auto stmt = PrepareStatement(
        db, "SELECT COALESCE(email, '') FROM cloud_accounts WHERE provider = ? AND account_id = ?  LIMIT 1;");
    // A failed prepare, such as one without a cloud_accounts table, or a missing row leaves the
    // email as it was.
    if (!stmt)
        return;
    BindText(stmt.get(), 1, info->cloudProvider);
    BindText(stmt.get(), 2, info->cloudAccountId);
    if (sqlite3_step(stmt.get()) == SQLITE_ROW)
        info->cloudAccountEmail = ColumnText(stmt.get(), 0);
}

bool DeleteSessionRows(sqlite3* db, int64_t sessionId, DpuiError* error) {
    for (const SessionTable& table : kSessionTables) {
        auto stmt = PrepareStatement(db, table.sql);
        if (!stmt) {
            const std::string message = ErrorText(db);
            // A missing table is recognised only from the prepare error text and skipped, so a
            // database lacking one of these tables can still lose its session.
            if (message.find("no such table") != std::string::npos) {
                LogInfo("[DeleteSession] table '{}' not found, skipping", table.name);
                continue;
            }
            SetDpuiError(error, DpuiErrorCode::DbError,
                         std::string("delete session prepare failed for ") + table.name,
                         message.empty() ? std::string("unknown") : message);
            return false;
        }
        sqlite3_bind_int64(stmt.get(), 1, sessionId);
        const int rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_DONE && rc != SQLITE_OK) {
            SetDpuiError(error, DpuiErrorCode::DbError, "delete session table failed", ErrorText(db));
            return false;
        }
    }
    return true;
}

sqlite3* ConnectionOr(sqlite3* db, sqlite3* fallback, DpuiError* error) {
    // The explicit connection wins; the error is set only when neither connection exists.
    sqlite3* chosen = db ? db : fallback;
    if (!chosen)
        SetDpuiError(error, DpuiErrorCode::DbError, kDatabaseNotOpen, "");
    return chosen;
}

}  // namespace

std::filesystem::path ThumbnailCacheRoot(sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    // In-memory and temporary databases report an empty filename, so they have no thumbnail cache
    // root.
    if (!name || !*name)
        return {};
    // Example: a database at /data/results.db gives /data/cache/dpui_thumbs.
    return std::filesystem::path(name).parent_path() / "cache" / "dpui_thumbs";
}

bool DpuiSessionService::ListRecentSessions(uint32_t limit, std::vector<DpuiSessionInfo>* out,
                                            DpuiError* error) const {
    if (!out) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "sessions output is null", "");
        return false;
    }
    sqlite3* db = ConnectionOr(queryDb_, CurrentQueryDb(), error);
    if (!db)
        return false;
    // A database without the sessions table yet is an empty history, not an error.
    if (TableIsMissing(db, "scan_sessions")) {
        out->clear();
        LogInfo("[Phase5][session] recent_sessions=0: no sessions table yet");
        return true;
    }
    auto stmt = PrepareOrFail(db, kRecentSessionsSql, "prepare recent sessions failed", error);
    if (!stmt)
        return false;
    // A limit of 0 means kDefaultRecentSessionLimit.
    const int64_t bound = limit == 0 ? kDefaultRecentSessionLimit : limit;
    sqlite3_bind_int64(stmt.get(), 1, bound);
    out->clear();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        DpuiSessionInfo info;
        ReadSessionRow(stmt.get(), &info);
        // The email lookup prepares its own statement while this one is still stepping.
        LookupSessionAccountEmail(db, &info);
        out->push_back(std::move(info));
    }
    if (rc != SQLITE_DONE) {
        // A table that cannot be read is no empty history.
        out->clear();
        SetDpuiError(error, DpuiErrorCode::DbError, "read recent sessions failed", ErrorText(db));
        return false;
    }
    LogInfo("[Phase5][session] recent_sessions={} limit={}", out->size(), bound);
    return true;
}

bool DpuiSessionService::GetSession(int64_t sessionId, DpuiSessionInfo* out, DpuiError* error) const {
    if (!out || sessionId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid session query argument", "");
        return false;
    }
    sqlite3* db = ConnectionOr(queryDb_, CurrentQueryDb(), error);
    if (!db)
        return false;
    auto stmt = PrepareOrFail(db, kOneSessionSql, "prepare get session failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    // Any result other than a row, including a step error, is reported as not found.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "session not found", "");
        return false;
    }
    ReadSessionRow(stmt.get(), out);
    // The session statement is released before the count runs.
    stmt.reset();
    const std::string memoKey = "session groups|" + std::to_string(sessionId);
    if (const auto counted = LookupReadMemo(db, memoKey)) {
        // A memoized count is reused only while this connection sees no change to the database.
        out->resultGroupCount = counted->numbers.front();
    } else {
        auto count = PrepareOrFail(db, "SELECT COUNT(*) FROM result_groups WHERE session_id = ?;",
                                   "prepare get session failed", error);
        if (!count)
            return false;
        sqlite3_bind_int64(count.get(), 1, sessionId);
        // If the step yields no row, the 0 from the session query stays and is memoized.
        if (sqlite3_step(count.get()) == SQLITE_ROW)
            out->resultGroupCount = sqlite3_column_int64(count.get(), 0);
        count.reset();
        // The memo holds the count as its single number, with empty text.
        StoreReadMemo(db, memoKey, {{out->resultGroupCount}, {}});
    }
    LookupSessionAccountEmail(db, out);
    return true;
}

bool DpuiSessionService::DeleteSession(int64_t sessionId, DpuiError* error) const {
    if (sessionId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid session id", "");
        return false;
    }
    sqlite3* db = ConnectionOr(mutationDb_, CurrentMutationDb(), error);
    if (!db)
        return false;
    // A failed write returns false before any thumbnail is touched.
    DpuiDbWriteCoordinator coordinator(db);
    if (!coordinator.ExecuteWrite(
            "DeleteSession",
            [sessionId](sqlite3* conn, DpuiError* actionError) {
                return DeleteSessionRows(conn, sessionId, actionError);
            },
            error))
        return false;
    LogInfo("[Phase5][session] deleted session_id={}", sessionId);
    const std::filesystem::path root = ThumbnailCacheRoot(db);
    if (!root.empty()) {
        // Each kind has one folder per session under the root. Example: session 12 removes
        // <root>/<kind>/session_12.
        for (const char* kind : kThumbnailCacheFolders) {
            std::error_code ec;
            const auto folder = root / kind / ("session_" + std::to_string(sessionId));
            std::filesystem::remove_all(folder, ec);
            // A folder that cannot be removed is only logged, and the call still succeeds because
            // the rows are gone. A folder that does not exist is no error.
            if (ec)
                LogWarn("[DeleteSession] removing thumbnails failed path={} error={}",
                        LogSafe(folder.string()), ec.message());
        }
    }
    return true;
}

}  // namespace DP
