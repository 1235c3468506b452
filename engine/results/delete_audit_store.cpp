/*
 * Keeps the audit trail of delete runs in the delete_operations and delete_operation_items tables.
 * A run calls CreateOperation to insert a 'running' row, and its id keys the later calls.
 * PrepareItems then adds one 'pending' item per target in one transaction, under keys from
 * BuildAuditItemIds. UpdateItemStatus writes each item's outcome by that same key,
 * MarkPendingItemsTerminal settles the items still pending, and FinishOperation writes the totals.
 * The list and lookup methods read these rows back to find operations for repair, files reported
 * absent, and the operation that removed a file or folder.
 */
#include "results/delete_audit_store.h"

#include <sqlite3.h>

#include <iterator>
#include <unordered_set>

#include "core/database_connection.h"
#include "core/result_db_detail.h"

namespace DP {
namespace {

using ResultDbDetail::BindText;
using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

// OpenDeleteConnection's connection waits up to 5000 ms on a locked database before a statement
// fails as busy.
constexpr int kDeleteBusyTimeoutMs = 5000;
// Each journal item is its own commit; in WAL mode NORMAL keeps them through a process crash.
constexpr const char* kDeletePragmas[] = {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;"};

constexpr const char* kDbNotOpen = "database is not open";
constexpr const char* kRepairFailedPrefix = "db_repair_failed: ";

// Resets the caller's record to Ok with empty texts, so a record reused across calls does not
// carry an earlier failure into a success.
void Clear(DpuiError* error) {
    SetDpuiError(error, DpuiErrorCode::Ok, "", "");
}

// Binds the texts and numbers of an item-status update and steps it.
int StepStatusUpdate(sqlite3_stmt* stmt, const std::string& status, const std::string& category,
                     const std::string& message, std::int64_t operationId) {
    BindText(stmt, 1, status);
    BindText(stmt, 2, category);
    BindText(stmt, 3, message);
    sqlite3_bind_int64(stmt, 4, operationId);
    return sqlite3_step(stmt);
}

// The column order here fixes the indexes 0 to 18 that ListOperations reads. The trailing space
// lets a WHERE clause be appended directly.
constexpr const char* kOperationColumns =
    "SELECT delete_op_id, session_id, status, delete_policy, source_type, provider, account_id, "
    "selected_count, "
    "processed_count, deleted_count, failed_count, unsupported_count, permission_denied_count, "
    "not_found_count, "
    "rate_limited_count, freed_bytes, last_error_category, created_at, updated_at FROM delete_operations ";

// Selects operations whose database update failed: status 'db_update_failed', or
// 'partially_completed' with a last error of 'db_update_failed' or one starting with the
// 18-character prefix that MarkRepairFailed writes.
const std::string kListFailedSql = std::string(kOperationColumns) +
                                   "WHERE session_id = ? AND (  status = 'db_update_failed'   OR (status = "
                                   "'partially_completed' AND (last_error_category = 'db_update_failed' OR "
                                   "substr(last_error_category, 1, 18) = 'db_repair_failed: '))) "
                                   "ORDER BY delete_op_id ASC;";
// The failed set of kListFailedSql plus 'interrupted' operations.
const std::string kListRepairableSql =
    std::string(kOperationColumns) +
    "WHERE session_id = ? AND (  status = 'db_update_failed' OR status = "
    "'interrupted'   OR (status = 'partially_completed' AND (last_error_category "
    "= 'db_update_failed' OR substr(last_error_category, 1, 18) = "
    "'db_repair_failed: '))) ORDER BY delete_op_id ASC;";
// kListRepairableSql's set plus 'running' operations; ListRepairableOperations picks it when
// includeRunning is true.
const std::string kListRepairableWithRunningSql =
    std::string(kOperationColumns) +
    "WHERE session_id = ? AND (  status = 'db_update_failed' OR status = "
    "'interrupted' OR status = 'running'   OR (status = 'partially_completed' AND (last_error_category "
    "= 'db_update_failed' OR substr(last_error_category, 1, 18) = "
    "'db_repair_failed: '))) ORDER BY delete_op_id ASC;";

// Items recorded as deleted with category 'not_found', taken from finished operations: completed,
// cancelled, or partially completed without a database update or repair failure. Under SQL rules,
// a partially completed row with a NULL last error fails both `<>` tests and is left out.
constexpr const char* kListAbsentFindsSql =
    "SELECT i.delete_op_id, i.file_id, i.path_utf8 FROM delete_operations o JOIN delete_operation_items i ON "
    "i.delete_op_id = o.delete_op_id WHERE o.session_id = ? AND (o.status IN ('completed', 'cancelled') OR "
    "(o.status = 'partially_completed' AND o.last_error_category <> 'db_update_failed' AND "
    "substr(o.last_error_category, 1, 18) <> 'db_repair_failed: ')) AND i.status IN ('deleted', 'success') "
    "AND i.error_category = 'not_found' ORDER BY i.delete_op_id ASC;";
// The removing operation's item: removed first, then the newest operation. A file by its id, a folder by
// its path.
constexpr const char* kRemovingFileOperationSql =
    "SELECT o.delete_op_id FROM delete_operations o JOIN delete_operation_items i ON i.delete_op_id = "
    "o.delete_op_id AND i.file_id = ?3 WHERE o.session_id = ?1 AND o.delete_op_id < ?2 AND "
    "i.error_category <> 'not_found' AND (i.status IN ('deleted', 'success', 'pending') OR (i.status = "
    "'failed' AND i.error_category = 'db_update_failed')) ORDER BY i.status IN ('deleted', 'success') DESC, "
    "o.delete_op_id DESC LIMIT 1;";
// Same as kRemovingFileOperationSql, but for keys below 1. BuildAuditItemIds gives those to
// targets without a usable or unique file id, so such items are matched by path. ?1 is the
// session, ?2 an exclusive upper bound on the operation id, ?3 the path.
constexpr const char* kRemovingFolderOperationSql =
    "SELECT o.delete_op_id FROM delete_operations o JOIN delete_operation_items i ON i.delete_op_id = "
    "o.delete_op_id AND i.file_id < 1 AND i.path_utf8 = ?3 WHERE o.session_id = ?1 AND o.delete_op_id < ?2 "
    "AND i.error_category <> 'not_found' AND (i.status IN ('deleted', 'success', 'pending') OR (i.status = "
    "'failed' AND i.error_category = 'db_update_failed')) ORDER BY i.status IN ('deleted', 'success') DESC, "
    "o.delete_op_id DESC LIMIT 1;";

}  // namespace

// A target whose file id is at least 1 keeps it the first time it appears. Repeats and ids below 1
// get minus their position minus one. For example, ids [7, 7, 0] become [7, -2, -3]. Negative keys
// never equal a positive one and differ by position, so every item of one operation has its own
// key.
std::vector<std::int64_t> DeleteAuditStore::BuildAuditItemIds(const std::vector<DeleteTarget>& targets) {
    std::vector<std::int64_t> ids;
    ids.reserve(targets.size());
    std::unordered_set<std::int64_t> handedOut;
    for (std::size_t position = 0; position < targets.size(); ++position) {
        const std::int64_t fileId = targets[position].entityFileId;
        if (fileId >= 1 && handedOut.insert(fileId).second)
            ids.push_back(fileId);
        else
            ids.push_back(-static_cast<std::int64_t>(position) - 1);
    }
    return ids;
}

// Opens read-write without the create flag, so a database file that does not exist fails to open.
// On failure *db is null and the result is false.
bool OpenDeleteConnection(const std::string& pathUtf8, sqlite3** db) {
    DatabaseOpenRequest request;
    request.pathUtf8 = pathUtf8;
    request.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    request.busyTimeoutMs = kDeleteBusyTimeoutMs;
    request.refuseForeign = false;  // the result services opened this database before
    request.pragmas = kDeletePragmas;
    request.pragmaCount = static_cast<int>(std::size(kDeletePragmas));
    *db = OpenDatabaseConnection(request).db;
    return *db != nullptr;
}

// The row starts as 'running'. Its id is read from this connection right after the insert; a null
// operationId skips that but the row is still inserted.
bool DeleteAuditStore::CreateOperation(std::int64_t sessionId, const std::string& deletePolicy,
                                       const std::string& sourceType, std::int64_t selectedCount,
                                       std::int64_t* operationId, DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    SqliteStatement stmt =
        PrepareStatement(db_,
                         "INSERT INTO delete_operations(session_id, delete_policy, source_type, "
                         "selected_count, status) VALUES(?, ?, ?, ?, 'running');");
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare create delete_operation failed", ErrorText(db_));
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    BindText(stmt.get(), 2, deletePolicy);
    BindText(stmt.get(), 3, sourceType);
    sqlite3_bind_int64(stmt.get(), 4, selectedCount);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "create delete_operation failed", ErrorText(db_));
        return false;
    }
    if (operationId)
        *operationId = sqlite3_last_insert_rowid(db_);
    return true;
}

// An id below 1 is rejected. Empty targets succeed without opening a transaction. Otherwise every
// insert runs in one transaction that is committed only after all of them succeeded.
bool DeleteAuditStore::PrepareItems(std::int64_t operationId, const std::vector<DeleteTarget>& targets,
                                    DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    if (operationId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "delete operation id is invalid", "");
        return false;
    }
    if (targets.empty()) {
        Clear(error);
        return true;
    }
    ScopedTransaction transaction(db_);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        SetDpuiError(error, DpuiErrorCode::DbError, "begin prepare delete items failed", begun.message);
        return false;
    }
    // Every failure after the begin reports DbError with the given message and SQLite's text.
    auto fail = [&](const char* message, const std::string& text) {
        SetDpuiError(error, DpuiErrorCode::DbError, message, text);
        return false;
    };
    {
        SqliteStatement stmt =
            PrepareStatement(db_,
                             "INSERT INTO delete_operation_items(delete_op_id, file_id, path_utf8, "
                             "status, provider, account_id, provider_file_id) VALUES(?, ?, ?, "
                             "'pending', ?, ?, ?);");
        if (!stmt)
            return fail("prepare delete item insert failed", ErrorText(db_));
        // ids is parallel to targets by index; each key here is the one UpdateItemStatus must
        // later pass as auditItemId.
        const std::vector<std::int64_t> ids = BuildAuditItemIds(targets);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const DeleteTarget& target = targets[i];
            sqlite3_bind_int64(stmt.get(), 1, operationId);
            sqlite3_bind_int64(stmt.get(), 2, ids[i]);
            BindText(stmt.get(), 3, target.path);
            BindText(stmt.get(), 4, target.provider);
            BindText(stmt.get(), 5, target.accountId);
            BindText(stmt.get(), 6, target.providerFileId);
            if (sqlite3_step(stmt.get()) != SQLITE_DONE)
                return fail("insert prepared delete item failed", ErrorText(db_));
            // The reset allows the next step. Bindings survive a reset, but every parameter is
            // rebound each row anyway.
            ResultDbDetail::ResetStatement(stmt.get());
        }
    }
    if (const TransactionStep committed = transaction.Commit(); !committed)
        return fail("commit prepare delete items failed", committed.message);
    Clear(error);
    return true;
}

// The item is found by operation id and the key that BuildAuditItemIds gave it in PrepareItems,
// not necessarily the target's file id.
bool DeleteAuditStore::UpdateItemStatus(std::int64_t operationId, std::int64_t auditItemId,
                                        const std::string& status, const std::string& category,
                                        const std::string& message, DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    // A run writes one item after another: the statement is prepared once per store.
    if (!updateItem_)
        updateItem_ =
            PrepareStatement(db_,
                             "UPDATE delete_operation_items SET status=?, error_category=?, "
                             "error_message=?, updated_at=CURRENT_TIMESTAMP WHERE delete_op_id=? AND "
                             "file_id=?;");
    sqlite3_stmt* stmt = updateItem_.get();
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare update delete item status failed",
                     ErrorText(db_));
        return false;
    }
    // Reset first, so a statement left mid-use by an earlier call can be rebound.
    sqlite3_reset(stmt);
    // Parameter 5 is bound here because StepStatusUpdate binds only 1 to 4.
    sqlite3_bind_int64(stmt, 5, auditItemId);
    const int rc = StepStatusUpdate(stmt, status, category, message, operationId);
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "update delete item status failed", ErrorText(db_));
        sqlite3_reset(stmt);
        return false;
    }
    sqlite3_reset(stmt);
    // A step that matched no row still succeeds, so an unknown operation or key is reported as
    // NotFound from the change count.
    if (sqlite3_changes(db_) < 1) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "delete operation item not found", "");
        return false;
    }
    Clear(error);
    return true;
}

// Only rows still 'pending' change, so outcomes written by UpdateItemStatus survive. Matching no
// rows is still a success. An empty status or an id below 1 is rejected.
bool DeleteAuditStore::MarkPendingItemsTerminal(std::int64_t operationId, const std::string& status,
                                                const std::string& category, const std::string& message,
                                                DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    if (operationId < 1 || status.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument,
                     "delete operation pending item update argument is invalid", "");
        return false;
    }
    SqliteStatement stmt =
        PrepareStatement(db_,
                         "UPDATE delete_operation_items SET status=?, error_category=?, "
                         "error_message=?, updated_at=CURRENT_TIMESTAMP WHERE delete_op_id=? AND "
                         "status='pending';");
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare mark pending delete items failed",
                     ErrorText(db_));
        return false;
    }
    if (StepStatusUpdate(stmt.get(), status, category, message, operationId) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "mark pending delete items failed", ErrorText(db_));
        return false;
    }
    Clear(error);
    return true;
}

// Reports only true or false, with no error record. processed_count is derived as deleted plus
// failed: 8 deleted and 2 failed store 10. The permission-denied, not-found and rate-limited
// counts are stored but not added to it.
bool DeleteAuditStore::FinishOperation(std::int64_t operationId, const std::string& status,
                                       std::int64_t deletedCount, std::int64_t failedCount,
                                       std::int64_t permissionDeniedCount, std::int64_t notFoundCount,
                                       std::int64_t rateLimitedCount, std::int64_t freedBytes,
                                       const std::string& lastErrorCategory) {
    if (!db_)
        return false;
    SqliteStatement stmt =
        PrepareStatement(db_,
                         "UPDATE delete_operations SET status=?, deleted_count=?, failed_count=?, "
                         "permission_denied_count=?, not_found_count=?, rate_limited_count=?, "
                         "freed_bytes=?, last_error_category=?, processed_count=?, "
                         "updated_at=CURRENT_TIMESTAMP WHERE delete_op_id=?;");
    if (!stmt)
        return false;
    BindText(stmt.get(), 1, status);
    sqlite3_bind_int64(stmt.get(), 2, deletedCount);
    sqlite3_bind_int64(stmt.get(), 3, failedCount);
    sqlite3_bind_int64(stmt.get(), 4, permissionDeniedCount);
    sqlite3_bind_int64(stmt.get(), 5, notFoundCount);
    sqlite3_bind_int64(stmt.get(), 6, rateLimitedCount);
    sqlite3_bind_int64(stmt.get(), 7, freedBytes);
    BindText(stmt.get(), 8, lastErrorCategory);
    sqlite3_bind_int64(stmt.get(), 9, deletedCount + failedCount);
    sqlite3_bind_int64(stmt.get(), 10, operationId);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// Rows come back in key order, so the negative keys of folder and repeated targets come before
// positive file ids. The output is cleared first, so after a failed step it holds the rows read up
// to that point.
bool DeleteAuditStore::GetOperationItems(std::int64_t operationId,
                                         std::vector<DeleteOperationItemRecord>* items, DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    if (!items) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "items output is null", "");
        return false;
    }
    items->clear();
    SqliteStatement stmt =
        PrepareStatement(db_,
                         "SELECT delete_op_id, file_id, path_utf8, status, error_message, "
                         "provider, account_id, provider_file_id, display_path_before_utf8, "
                         "revision_before, http_status, provider_error_code, error_category, "
                         "recoverability, updated_at FROM delete_operation_items WHERE "
                         "delete_op_id = ? ORDER BY file_id ASC;");
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare get operation items failed", ErrorText(db_));
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, operationId);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        DeleteOperationItemRecord r;
        r.deleteOpId = sqlite3_column_int64(s, 0);
        r.fileId = sqlite3_column_int64(s, 1);
        r.pathUtf8 = ColumnText(s, 2);
        r.status = ColumnText(s, 3);
        r.errorMessage = ColumnText(s, 4);
        r.provider = ColumnText(s, 5);
        r.accountId = ColumnText(s, 6);
        r.providerFileId = ColumnText(s, 7);
        r.displayPathBeforeUtf8 = ColumnText(s, 8);
        r.revisionBefore = ColumnText(s, 9);
        r.httpStatus = sqlite3_column_int(s, 10);
        r.providerErrorCode = ColumnText(s, 11);
        r.errorCategory = ColumnText(s, 12);
        r.recoverability = ColumnText(s, 13);
        r.updatedAt = ColumnText(s, 14);
        items->push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "get operation items step failed", ErrorText(db_));
        return false;
    }
    return true;
}

// Operations matched by kListFailedSql, oldest first.
bool DeleteAuditStore::ListDbUpdateFailedOperations(std::int64_t sessionId,
                                                    std::vector<DpuiDeleteOperationSummary>* operations,
                                                    DpuiError* error) {
    return ListOperations(kListFailedSql.c_str(), sessionId, operations, error);
}

// includeRunning also returns operations still marked 'running'.
bool DeleteAuditStore::ListRepairableOperations(std::int64_t sessionId, bool includeRunning,
                                                std::vector<DpuiDeleteOperationSummary>* operations,
                                                DpuiError* error) {
    return ListOperations(includeRunning ? kListRepairableWithRunningSql.c_str() : kListRepairableSql.c_str(),
                          sessionId, operations, error);
}

// Binds the session as the only parameter, so every query passed here must take the session id as
// its single parameter and select kOperationColumns in order.
bool DeleteAuditStore::ListOperations(const char* sql, std::int64_t sessionId,
                                      std::vector<DpuiDeleteOperationSummary>* operations, DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    if (!operations) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "operations output is null", "");
        return false;
    }
    operations->clear();
    SqliteStatement stmt = PrepareStatement(db_, sql);
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare list db update failed operations failed",
                     ErrorText(db_));
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        DpuiDeleteOperationSummary o;
        o.deleteOpId = sqlite3_column_int64(s, 0);
        o.sessionId = sqlite3_column_int64(s, 1);
        o.status = ColumnText(s, 2);
        o.deletePolicy = ColumnText(s, 3);
        o.sourceType = ColumnText(s, 4);
        o.provider = ColumnText(s, 5);
        o.accountId = ColumnText(s, 6);
        o.selectedCount = sqlite3_column_int64(s, 7);
        o.processedCount = sqlite3_column_int64(s, 8);
        o.deletedCount = sqlite3_column_int64(s, 9);
        o.failedCount = sqlite3_column_int64(s, 10);
        o.unsupportedCount = sqlite3_column_int64(s, 11);
        o.permissionDeniedCount = sqlite3_column_int64(s, 12);
        o.notFoundCount = sqlite3_column_int64(s, 13);
        o.rateLimitedCount = sqlite3_column_int64(s, 14);
        o.freedBytes = sqlite3_column_int64(s, 15);
        o.lastErrorCategory = ColumnText(s, 16);
        o.createdAt = ColumnText(s, 17);
        o.updatedAt = ColumnText(s, 18);
        operations->push_back(std::move(o));
    }
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "list db update failed operations step failed",
                     ErrorText(db_));
        return false;
    }
    return true;
}

// finds is cleared without a null check, so callers must pass a vector. Each find holds the
// operation id, the item key and the item path.
bool DeleteAuditStore::ListAbsentFinds(std::int64_t sessionId, std::vector<AbsentFind>* finds,
                                       DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, kDbNotOpen, "");
        return false;
    }
    finds->clear();
    SqliteStatement stmt = PrepareStatement(db_, kListAbsentFindsSql);
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare list absent finds failed", ErrorText(db_));
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        finds->push_back({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1),
                          ColumnText(stmt.get(), 2)});
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "list absent finds step failed", ErrorText(db_));
        return false;
    }
    return true;
}

// Returns 0 when no operation before beforeOperation matches, and also on any prepare or database
// error, so 0 does not tell those apart. A fileId of 1 or more selects the file query; anything
// lower selects the folder query by path.
std::int64_t DeleteAuditStore::RemovingOperation(std::int64_t sessionId, std::int64_t beforeOperation,
                                                 std::int64_t fileId, const std::string& pathUtf8) {
    if (!db_)
        return 0;
    SqliteStatement stmt =
        PrepareStatement(db_, fileId >= 1 ? kRemovingFileOperationSql : kRemovingFolderOperationSql);
    if (!stmt)
        return 0;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int64(stmt.get(), 2, beforeOperation);
    if (fileId >= 1)
        sqlite3_bind_int64(stmt.get(), 3, fileId);
    else
        BindText(stmt.get(), 3, pathUtf8);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// Sets only the last error to the prefix plus detail, leaving status unchanged. For example, a
// detail of "x" stores "db_repair_failed: x", which the list queries match by its first 18
// characters.
bool DeleteAuditStore::MarkRepairFailed(std::int64_t operationId, const std::string& detail) {
    if (!db_)
        return false;
    SqliteStatement stmt =
        PrepareStatement(db_,
                         "UPDATE delete_operations SET last_error_category = ?, updated_at = "
                         "CURRENT_TIMESTAMP WHERE delete_op_id = ?;");
    if (!stmt)
        return false;
    BindText(stmt.get(), 1, kRepairFailedPrefix + detail);
    sqlite3_bind_int64(stmt.get(), 2, operationId);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// Returns false only when the statement fails; an unknown operation id changes nothing and still
// returns true.
bool DeleteAuditStore::RecordDesignatedFolder(std::int64_t operationId, const std::string& folderUtf8) {
    if (!db_)
        return false;
    SqliteStatement stmt =
        PrepareStatement(db_, "UPDATE delete_operations SET designated_dir_utf8 = ? WHERE delete_op_id = ?;");
    if (!stmt)
        return false;
    BindText(stmt.get(), 1, folderUtf8);
    sqlite3_bind_int64(stmt.get(), 2, operationId);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// Returns an empty string when the operation is absent or on any error, the same as an operation
// whose stored folder is empty.
std::string DeleteAuditStore::DesignatedFolder(std::int64_t operationId) {
    if (!db_)
        return {};
    SqliteStatement stmt =
        PrepareStatement(db_, "SELECT designated_dir_utf8 FROM delete_operations WHERE delete_op_id = ?;");
    if (!stmt)
        return {};
    sqlite3_bind_int64(stmt.get(), 1, operationId);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? ColumnText(stmt.get(), 0) : std::string();
}

}  // namespace DP
