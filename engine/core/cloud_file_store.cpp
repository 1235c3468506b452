// Writes of cloud_files: the batch upsert of listed files with thumbnail keep and reuse, the reconcile of
// unseen rows, the scope image check and the narrow thumbnail, URL and dimension updates.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/file_category_service.h"
#include "core/result_db_detail.h"

namespace DP {
namespace {

using namespace ResultDbDetail;

// The six thumbnail columns keep their stored values when the same content is listed again.
#define DP_KEEP_WHEN_SAME                                                                                  \
    "CASE WHEN excluded.thumbnail_state = 'unknown' AND excluded.provider_hash != '' AND "                 \
    "cloud_files.provider_hash = excluded.provider_hash AND cloud_files.provider_hash_kind = "             \
    "excluded.provider_hash_kind AND cloud_files.size_bytes = excluded.size_bytes THEN cloud_files."
// Expands to `col = CASE WHEN … THEN cloud_files.col ELSE excluded.col END`. Example: a file
// relisted with thumbnail_state 'unknown' keeps its stored 'ready' state, cache path, source and
// status fields when the provider_hash is the same and non-empty and the hash kind and size also
// match. If the size changed, or the incoming state is not 'unknown', the incoming values replace
// the stored ones.
#define DP_KEEP_COLUMN(column) column " = " DP_KEEP_WHEN_SAME column " ELSE excluded." column " END"

// Parameters 1 to 28 follow the column list and are bound by BindSnapshot. Parameter 29 is
// last_seen_scan_session_id, and 30 is the unnumbered `?` inside the file_state CASE. That CASE
// only acts on the conflict path: a new row always takes the snapshot's file_state, while an
// existing row becomes 'normal' when 30 is true and otherwise takes the snapshot's file_state.
constexpr const char* kUpsertSql =
    "INSERT INTO cloud_files(provider, account_id, root_id, file_id, parent_id, cloud_path_utf8, "
    "display_path_utf8, file_name, extension, mime_type, size_bytes, image_width, image_height, mtime, "
    "provider_hash, provider_hash_kind, etag, revision, thumbnail_capability, thumbnail_large_url, "
    "thumbnail_state, thumbnail_cache_path_utf8, thumbnail_error, thumbnail_source, thumbnail_http_status, "
    "thumbnail_retry_after_sec, web_url, file_state, last_seen_scan_session_id, updated_at) VALUES(?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP) ON "
    "CONFLICT(provider, account_id, root_id, file_id) DO UPDATE SET parent_id = excluded.parent_id, "
    "cloud_path_utf8 = excluded.cloud_path_utf8, display_path_utf8 = excluded.display_path_utf8, file_name = "
    "excluded.file_name, extension = excluded.extension, mime_type = excluded.mime_type, size_bytes = "
    "excluded.size_bytes, image_width = excluded.image_width, image_height = excluded.image_height, mtime = "
    "excluded.mtime, provider_hash = excluded.provider_hash, provider_hash_kind = excluded.provider_hash_kind, "
    "etag = excluded.etag, revision = excluded.revision, thumbnail_capability = excluded.thumbnail_capability, "
    "thumbnail_large_url = excluded.thumbnail_large_url, " DP_KEEP_COLUMN("thumbnail_state") ", " DP_KEEP_COLUMN(
        "thumbnail_cache_path_utf8") ", " DP_KEEP_COLUMN("thumbnail_error") ", " DP_KEEP_COLUMN("thumbnail_source") ", " DP_KEEP_COLUMN("thumbnail_http_status") ", " DP_KEEP_COLUMN("thumbnail_retry_after_sec") ", "
    "web_url = excluded.web_url, file_state = CASE WHEN ? THEN 'normal' ELSE excluded.file_state END, "
    "last_seen_scan_session_id = excluded.last_seen_scan_session_id, updated_at = CURRENT_TIMESTAMP;";

#undef DP_KEEP_COLUMN
#undef DP_KEEP_WHEN_SAME

// Temp tables belong to the connection, so the key table is created once and emptied at the start
// of every batch; the reuse step then sees only this batch's ids.
constexpr const char* kBatchKeysSql =
    "CREATE TEMP TABLE IF NOT EXISTS temp_cloud_upsert_ids(id INTEGER PRIMARY KEY) WITHOUT ROWID;"
    "DELETE FROM temp_cloud_upsert_ids;";
// Looks up the id after the upsert has written the row, so new and existing rows are both found;
// OR IGNORE keeps a single entry when a batch lists the same file twice.
constexpr const char* kBatchKeyInsertSql =
    "INSERT OR IGNORE INTO temp_cloud_upsert_ids(id) SELECT id FROM cloud_files WHERE provider=? AND "
    "account_id=? AND root_id=? AND file_id=?;";

// A reuse source is a different 'normal' row in the same provider, account and root with the same
// provider hash, hash kind and size, whose thumbnail is 'ready' with a non-empty cache path.
#define DP_REUSE_MATCH                                                                                     \
    "   WHERE source.id != target.id   AND source.provider = target.provider   AND source.account_id = "   \
    "target.account_id   AND source.root_id = target.root_id   AND source.file_state = 'normal'   AND "    \
    "source.provider_hash = target.provider_hash   AND source.provider_hash_kind = "                        \
    "target.provider_hash_kind   AND source.size_bytes = target.size_bytes   AND source.thumbnail_state = " \
    "'ready'   AND source.thumbnail_cache_path_utf8 != ''"

// Acts only on batch rows that are 'normal', still 'unknown' with no cache path, not 'unsupported'
// and with a non-empty hash. For each, it copies the cache path and thumbnail_source from a
// matching source, marks the row 'ready' and clears the error, HTTP status and retry fields. The
// EXISTS guard leaves rows without a match untouched. Both subqueries order by newest updated_at,
// then lowest id, which is a total order, so both copied values come from the same source row.
constexpr const char* kReuseSql =
    "UPDATE cloud_files AS target SET thumbnail_state = 'ready', thumbnail_cache_path_utf8 = (  SELECT "
    "source.thumbnail_cache_path_utf8 FROM cloud_files AS source" DP_REUSE_MATCH "   ORDER BY source.updated_at DESC, source.id ASC LIMIT 1), thumbnail_source = (  SELECT "
    "source.thumbnail_source FROM cloud_files AS source" DP_REUSE_MATCH
    "   ORDER BY source.updated_at DESC, source.id ASC LIMIT 1), thumbnail_error = '', thumbnail_http_status = 0, "
    "thumbnail_retry_after_sec = 0, updated_at = CURRENT_TIMESTAMP WHERE target.id IN (SELECT id FROM "
    "temp_cloud_upsert_ids) AND target.file_state = 'normal' AND target.thumbnail_state = 'unknown' AND "
    "target.thumbnail_cache_path_utf8 = '' AND target.thumbnail_capability != 'unsupported' AND "
    "target.provider_hash != '' AND EXISTS (  SELECT 1 FROM cloud_files AS source" DP_REUSE_MATCH ");";

#undef DP_REUSE_MATCH

// Rows last written through UpsertFileBatch carry session 0, so any nonzero session counts them as
// unseen and marks them missing.
constexpr const char* kReconcileSql =
    "UPDATE cloud_files SET file_state='missing', updated_at=CURRENT_TIMESTAMP WHERE provider=? AND "
    "account_id=? AND root_id=? AND file_state='normal' AND last_seen_scan_session_id <> ?;";
// Selects the same rows as kReconcileSql, together with their extension, so the type filter can
// run in C++ through CloudTypeMaskAdmits.
constexpr const char* kReconcileSelectSql =
    "SELECT id, extension FROM cloud_files WHERE provider=? AND account_id=? AND root_id=? AND "
    "file_state='normal' AND last_seen_scan_session_id <> ?;";
constexpr const char* kMarkMissingSql =
    "UPDATE cloud_files SET file_state='missing', updated_at=CURRENT_TIMESTAMP WHERE id=?;";
// Counts the scope's non-empty image rows, matched by MIME prefix or by extension, per state. With
// no matching row both SUMs are NULL, which sqlite3_column_int64 reads as 0.
constexpr const char* kScopeImagesSql =
    "SELECT SUM(CASE WHEN file_state='normal' THEN 1 ELSE 0 END), SUM(CASE WHEN file_state='missing' THEN 1 "
    "ELSE 0 END) FROM cloud_files WHERE provider=? AND account_id=? AND root_id=? AND size_bytes > 0 AND "
    "(mime_type LIKE 'image/%' OR extension IN ('.jpg', '.jpeg', '.png', '.webp', '.bmp', '.gif', '.tif', "
    "'.tiff', '.heic', '.heif', '.raw', '.dng'));";
// 1 when the scope has a row the session saw and every such row's provider file is also a row of the
// other scope that the session saw.
constexpr const char* kScopeHeldSql =
    "SELECT EXISTS (SELECT 1 FROM cloud_files WHERE provider=?1 AND account_id=?2 AND root_id=?3 AND "
    "last_seen_scan_session_id=?5) AND NOT EXISTS (SELECT 1 FROM cloud_files a WHERE a.provider=?1 AND "
    "a.account_id=?2 AND a.root_id=?3 AND a.last_seen_scan_session_id=?5 AND NOT EXISTS (SELECT 1 FROM "
    "cloud_files b WHERE b.provider=?1 AND b.account_id=?2 AND b.root_id=?4 AND b.file_id=a.file_id AND "
    "b.last_seen_scan_session_id=?5));";
// The three narrow updates key on the four identity columns. A snapshot with no matching row
// changes nothing but still steps to SQLITE_DONE, so it does not fail the batch.
constexpr const char* kThumbnailStateSql =
    "UPDATE cloud_files SET thumbnail_state=?, thumbnail_cache_path_utf8=?, thumbnail_error=?, "
    "thumbnail_source=?, thumbnail_http_status=?, thumbnail_retry_after_sec=?, updated_at=CURRENT_TIMESTAMP "
    "WHERE provider=? AND account_id=? AND root_id=? AND file_id=?;";
constexpr const char* kThumbnailUrlSql =
    "UPDATE cloud_files SET thumbnail_large_url=?, updated_at=CURRENT_TIMESTAMP WHERE provider=? AND "
    "account_id=? AND root_id=? AND file_id=?;";
constexpr const char* kDimensionsSql =
    "UPDATE cloud_files SET image_width=?, image_height=?, updated_at=CURRENT_TIMESTAMP WHERE provider=? AND "
    "account_id=? AND root_id=? AND file_id=?;";

// sqlite3_exec; `message` gets the execution's own error text, else the connection's.
bool ExecCapturing(sqlite3* db, const char* sql, std::string* message) {
    char* error = nullptr;
    // sqlite3_exec runs each statement in `sql` in turn, which is how kBatchKeysSql creates and
    // empties the key table in one call.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return true;
    *message = error ? error : ErrorText(db);
    // sqlite3_free accepts null, so this holds whether or not exec set a message.
    sqlite3_free(error);
    return false;
}

// A failed COMMIT may leave the transaction open; a connection left outside autocommit would refuse
// every later BEGIN of the run, so it is rolled back.
void RollBackIfStillOpen(sqlite3* db, ScopedTransaction& transaction) {
    // Autocommit at 0 means the transaction is still open, so Rollback is called; otherwise SQLite
    // has already ended it and the guard is only disowned.
    if (sqlite3_get_autocommit(db) == 0)
        transaction.Rollback();
    else
        transaction.Disown();
}

// Binds provider, account, root and file id to `first` through `first + 3`. The narrow updates
// place the key after their value parameters, starting at 7, 2 or 3.
void BindKey(sqlite3_stmt* stmt, int first, const CloudFileSnapshot& s) {
    BindText(stmt, first, s.provider);
    BindText(stmt, first + 1, s.account_id);
    BindText(stmt, first + 2, s.root_id);
    BindText(stmt, first + 3, s.file_id);
}

// Binds parameters 1 to 28 of kUpsertSql in its column order. A column added to the insert list
// must be added here at the same position, and parameters 29 and 30, bound in UpsertBatchLocked,
// shift with it.
void BindSnapshot(sqlite3_stmt* stmt, const CloudFileSnapshot& s) {
    int i = 1;
    for (const std::string* text : {&s.provider, &s.account_id, &s.root_id, &s.file_id, &s.parent_id,
                                    &s.cloud_path_utf8, &s.display_path_utf8, &s.file_name, &s.extension,
                                    &s.mime_type})
        BindText(stmt, i++, *text);
    sqlite3_bind_int64(stmt, i++, s.size_bytes);
    sqlite3_bind_int(stmt, i++, s.image_width);
    sqlite3_bind_int(stmt, i++, s.image_height);
    sqlite3_bind_int64(stmt, i++, s.mtime);
    for (const std::string* text :
         {&s.provider_hash, &s.provider_hash_kind, &s.etag, &s.revision, &s.thumbnail_capability,
          &s.thumbnail_large_url, &s.thumbnail_state, &s.thumbnail_cache_path_utf8, &s.thumbnail_error,
          &s.thumbnail_source})
        BindText(stmt, i++, *text);
    sqlite3_bind_int(stmt, i++, s.thumbnail_http_status);
    sqlite3_bind_int(stmt, i++, s.thumbnail_retry_after_sec);
    BindText(stmt, i++, s.web_url);
    BindText(stmt, i++, s.file_state);
}

// Binds the scope to parameters 1 to 3; callers then bind the session id at 4, or the other root
// and the session at 4 and 5.
void BindScope(sqlite3_stmt* stmt, const std::string& provider, const std::string& accountId,
               const std::string& rootId) {
    BindText(stmt, 1, provider);
    BindText(stmt, 2, accountId);
    BindText(stmt, 3, rootId);
}

// One narrow update: the statement, how a snapshot binds to it and the method name of its log lines.
using SnapshotBinder = void (*)(sqlite3_stmt*, const CloudFileSnapshot&);

// Runs `sql` once per snapshot inside one transaction and logs any begin, prepare, step or commit
// failure under `name`. An empty batch returns true without opening a transaction. A failed step
// returns false before Commit, so no part of the batch is committed.
bool RunNarrowBatch(sqlite3* db, const std::vector<CloudFileSnapshot>& batch, const char* sql, SnapshotBinder bind,
                    const char* name) {
    if (batch.empty())
        return true;
    ScopedTransaction transaction(db);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogError("{} begin failed: {}", name, begun.message);
        return false;
    }
    SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt) {
        LogError("{} prepare failed: {}", name, ErrorText(db));
        return false;
    }
    for (const CloudFileSnapshot& s : batch) {
        bind(stmt.get(), s);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            LogError("{} step failed: {}", name, ErrorText(db));
            return false;
        }
        ResetStatement(stmt.get());
    }
    // The statement is released before Commit, so none of this batch's statements is still
    // prepared when the transaction ends.
    stmt.reset();
    if (const TransactionStep committed = transaction.Commit(); !committed) {
        LogError("{} commit failed: {}", name, committed.message);
        RollBackIfStillOpen(db, transaction);
        return false;
    }
    return true;
}

}  // namespace

// Bit 0 of the mask admits every extension. Otherwise an extension is admitted when its
// FileCategoryService mask shares any bit with `typeMask`, so a mask of 0 admits nothing.
bool CloudTypeMaskAdmits(std::uint32_t typeMask, std::string_view extension) {
    if (typeMask & 1u)
        return true;
    return (FileCategoryService::GetTypeMask(extension) & typeMask) != 0;
}

// Caller holds mutex_. Inside one transaction it empties the key table, upserts each snapshot and
// records its row id, releases both statements, then runs the thumbnail reuse over just those ids.
// A failure returns false before Commit, so none of the batch is committed.
bool DpCloudDatabaseManager::UpsertBatchLocked(const std::vector<CloudFileSnapshot>& batch,
                                               std::int64_t sessionIdValue, bool markNormal) {
    if (batch.empty())
        return true;
    ScopedTransaction transaction(db_);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogError("UpsertCloudFileBatch begin transaction failed: {}", begun.message);
        return false;
    }
    std::string message;
    SqliteStatement upsert;
    SqliteStatement keyInsert;
    // Logs through fmt::runtime because `format` is a runtime pointer, and always yields false so
    // each check can return it directly.
    const auto fail = [&](const char* format, const std::string& text) {
        LogError(fmt::runtime(format), text);
        return false;
    };
    if (!ExecCapturing(db_, kBatchKeysSql, &message))
        return fail("UpsertCloudFileBatch prepare batch keys failed: {}", message);
    upsert = PrepareStatement(db_, kUpsertSql);
    if (!upsert)
        return fail("UpsertCloudFileBatch prepare failed: {}", ErrorText(db_));
    keyInsert = PrepareStatement(db_, kBatchKeyInsertSql);
    if (!keyInsert)
        return fail("UpsertCloudFileBatch prepare batch key insert failed: {}", ErrorText(db_));
    for (const CloudFileSnapshot& s : batch) {
        BindSnapshot(upsert.get(), s);
        // Parameter 29 stamps the scan session on the row; parameter 30 decides whether a
        // conflicting row is forced back to 'normal'.
        sqlite3_bind_int64(upsert.get(), 29, sessionIdValue);
        sqlite3_bind_int(upsert.get(), 30, markNormal ? 1 : 0);
        if (sqlite3_step(upsert.get()) != SQLITE_DONE)
            return fail("UpsertCloudFileBatch step failed: {}", ErrorText(db_));
        ResetStatement(upsert.get());
        // The key insert runs after the upsert step so its id lookup finds the row this snapshot
        // just created or updated.
        BindKey(keyInsert.get(), 1, s);
        if (sqlite3_step(keyInsert.get()) != SQLITE_DONE)
            return fail("UpsertCloudFileBatch batch key insert failed: {}", ErrorText(db_));
        ResetStatement(keyInsert.get());
    }
    upsert.reset();
    keyInsert.reset();
    if (!ExecCapturing(db_, kReuseSql, &message))
        return fail("UpsertCloudFileBatch reuse ready thumbnails failed: {}", message);
    // Read straight after exec, sqlite3_changes counts the rows changed by the reuse UPDATE, the
    // last statement exec ran.
    const int reused = sqlite3_changes(db_);
    if (const TransactionStep committed = transaction.Commit(); !committed)
        return fail("UpsertCloudFileBatch commit failed: {}", committed.message);
    if (reused > 0)
        LogInfo("[CloudDB] reused ready thumbnails for same-content files count={}", reused);
    LogInfo("[CloudDB] upsert batch done count={}", batch.size());
    return true;
}

// Stamps the session and puts relisted rows back to 'normal', so ReconcileMissingFilesInScope with
// the same session leaves these rows alone.
bool DpCloudDatabaseManager::UpsertScannedFileBatch(const std::vector<CloudFileSnapshot>& batch,
                                                    std::int64_t scanSessionId) {
    std::lock_guard lock(mutex_);
    return UpsertBatchLocked(batch, scanSessionId, true);
}

// Stamps session 0 and, on conflict, leaves file_state to the snapshot.
bool DpCloudDatabaseManager::UpsertFileBatch(const std::vector<CloudFileSnapshot>& batch) {
    std::lock_guard lock(mutex_);
    return UpsertBatchLocked(batch, 0, false);
}

// Caller holds mutex_. A single UPDATE with no explicit transaction; the logged count is
// sqlite3_changes of that UPDATE.
bool DpCloudDatabaseManager::ReconcileScopeLocked(const std::string& provider, const std::string& accountId,
                                                  const std::string& rootId, std::int64_t scanSessionId) {
    const SqliteStatement stmt = PrepareStatement(db_, kReconcileSql);
    if (!stmt) {
        LogError("ReconcileMissingFilesInScope prepare failed: {}", ErrorText(db_));
        return false;
    }
    BindScope(stmt.get(), provider, accountId, rootId);
    sqlite3_bind_int64(stmt.get(), 4, scanSessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("ReconcileMissingFilesInScope step failed: {}", ErrorText(db_));
        return false;
    }
    LogInfo("[CloudScan][reconcile] provider={} account={} root={} session_id={} missing_marked={}", provider,
            accountId, rootId, scanSessionId, sqlite3_changes(db_));
    return true;
}

bool DpCloudDatabaseManager::ReconcileMissingFilesInScope(const std::string& provider, const std::string& accountId,
                                                          const std::string& rootId, std::int64_t scanSessionId) {
    std::lock_guard lock(mutex_);
    return ReconcileScopeLocked(provider, accountId, rootId, scanSessionId);
}

// Marks unseen 'normal' rows missing only where CloudTypeMaskAdmits accepts their extension, so
// unlisted rows of other categories stay 'normal'. The mutex is held across both the select and
// the marking, and the select statement is released before the transaction begins.
bool DpCloudDatabaseManager::ReconcileMissingFilesInScopeByTypeMask(const std::string& provider,
                                                                    const std::string& accountId,
                                                                    const std::string& rootId,
                                                                    std::int64_t scanSessionId,
                                                                    std::uint32_t typeMask) {
    std::lock_guard lock(mutex_);
    // With bit 0 every extension is admitted, so the whole-scope reconcile gives the same result.
    if (typeMask & 1u)
        return ReconcileScopeLocked(provider, accountId, rootId, scanSessionId);
    std::vector<std::int64_t> ids;
    {
        const SqliteStatement select = PrepareStatement(db_, kReconcileSelectSql);
        if (!select) {
            LogError("ReconcileMissingFilesInScopeByTypeMask select prepare failed: {}", ErrorText(db_));
            return false;
        }
        BindScope(select.get(), provider, accountId, rootId);
        sqlite3_bind_int64(select.get(), 4, scanSessionId);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            if (CloudTypeMaskAdmits(typeMask, ColumnText(select.get(), 1)))
                ids.push_back(sqlite3_column_int64(select.get(), 0));
        }
        // Only the end of the rows is an answer; an error must not pass as "nothing to mark".
        if (rc != SQLITE_DONE) {
            LogError("ReconcileMissingFilesInScopeByTypeMask select step failed: {}", ErrorText(db_));
            return false;
        }
    }
    // With nothing to mark, no transaction is opened and the log reports a count of 0.
    if (ids.empty()) {
        LogInfo("[CloudScan][reconcile_type] provider={} account={} root={} session_id={} type_mask={} "
                "missing_marked=0",
                provider, accountId, rootId, scanSessionId, typeMask);
        return true;
    }
    ScopedTransaction transaction(db_);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogError("ReconcileMissingFilesInScopeByTypeMask begin failed: {}", begun.message);
        return false;
    }
    {
        const SqliteStatement mark = PrepareStatement(db_, kMarkMissingSql);
        if (!mark) {
            LogError("ReconcileMissingFilesInScopeByTypeMask update prepare failed: {}", ErrorText(db_));
            return false;
        }
        for (const std::int64_t id : ids) {
            ResetStatement(mark.get());
            sqlite3_bind_int64(mark.get(), 1, id);
            if (sqlite3_step(mark.get()) != SQLITE_DONE) {
                LogError("ReconcileMissingFilesInScopeByTypeMask update step failed: {}", ErrorText(db_));
                return false;
            }
        }
    }
    if (const TransactionStep committed = transaction.Commit(); !committed) {
        LogError("ReconcileMissingFilesInScopeByTypeMask commit failed: {}", committed.message);
        RollBackIfStillOpen(db_, transaction);
        return false;
    }
    LogInfo("[CloudScan][reconcile_type] provider={} account={} root={} session_id={} type_mask={} "
            "missing_marked={}",
            provider, accountId, rootId, scanSessionId, typeMask, ids.size());
    return true;
}

// Returns true only when the scope has no 'normal' image rows and at least one 'missing' one.
// Example: normal 0 and missing 3 gives true, and normal 2 gives false. A scope without image rows
// reads 0 and 0, and gives false. A prepare failure also returns false.
bool DpCloudDatabaseManager::CloudScopeNeedsImageCandidateRefresh(const std::string& provider,
                                                                  const std::string& accountId,
                                                                  const std::string& rootId) {
    std::lock_guard lock(mutex_);
    const SqliteStatement stmt = PrepareStatement(db_, kScopeImagesSql);
    if (!stmt) {
        LogWarn("CloudScopeNeedsImageCandidateRefresh prepare failed: {}", ErrorText(db_));
        return false;
    }
    BindScope(stmt.get(), provider, accountId, rootId);
    std::int64_t normal = 0;
    std::int64_t missing = 0;
    if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        normal = sqlite3_column_int64(stmt.get(), 0);
        missing = sqlite3_column_int64(stmt.get(), 1);
    }
    if (normal != 0 || missing < 1)
        return false;
    LogInfo("[CloudScan][scope_refresh] provider={} account={} root={} normal_images={} missing_images={}", provider,
            accountId, rootId, normal, missing);
    return true;
}

bool DpCloudDatabaseManager::ScopeFilesHeldByScope(const std::string& provider, const std::string& accountId,
                                                   const std::string& rootId, const std::string& otherRootId,
                                                   std::int64_t scanSessionId, bool* held) {
    std::lock_guard lock(mutex_);
    *held = false;
    const SqliteStatement stmt = PrepareStatement(db_, kScopeHeldSql);
    if (!stmt) {
        LogWarn("ScopeFilesHeldByScope prepare failed: {}", ErrorText(db_));
        return false;
    }
    // ?1 to ?3 serve both scopes, ?4 is the other root and ?5 is the session. Example: root A saw
    // f1 and f2 in session 5 and root B saw f1, f2 and f3, so `held` is true. If B did not see f2,
    // or A saw nothing in session 5, it is false.
    BindScope(stmt.get(), provider, accountId, rootId);
    BindText(stmt.get(), 4, otherRootId);
    sqlite3_bind_int64(stmt.get(), 5, scanSessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        LogWarn("ScopeFilesHeldByScope step failed: {}", ErrorText(db_));
        return false;
    }
    *held = sqlite3_column_int(stmt.get(), 0) != 0;
    return true;
}

// Writes the six thumbnail fields exactly as given, without the upsert's keep-when-same rule; the
// key starts at parameter 7.
bool DpCloudDatabaseManager::UpdateCloudThumbnailStateBatch(const std::vector<CloudFileSnapshot>& batch) {
    std::lock_guard lock(mutex_);
    return RunNarrowBatch(
        db_, batch, kThumbnailStateSql,
        [](sqlite3_stmt* stmt, const CloudFileSnapshot& s) {
            BindText(stmt, 1, s.thumbnail_state);
            BindText(stmt, 2, s.thumbnail_cache_path_utf8);
            BindText(stmt, 3, s.thumbnail_error);
            BindText(stmt, 4, s.thumbnail_source);
            sqlite3_bind_int(stmt, 5, s.thumbnail_http_status);
            sqlite3_bind_int(stmt, 6, s.thumbnail_retry_after_sec);
            BindKey(stmt, 7, s);
        },
        "UpdateCloudThumbnailStateBatch");
}

// Writes only the large thumbnail URL; the key starts at parameter 2.
bool DpCloudDatabaseManager::UpdateCloudThumbnailUrlBatch(const std::vector<CloudFileSnapshot>& batch) {
    std::lock_guard lock(mutex_);
    return RunNarrowBatch(
        db_, batch, kThumbnailUrlSql,
        [](sqlite3_stmt* stmt, const CloudFileSnapshot& s) {
            BindText(stmt, 1, s.thumbnail_large_url);
            BindKey(stmt, 2, s);
        },
        "UpdateCloudThumbnailUrlBatch");
}

// Writes width and height exactly as given, so a snapshot holding 0 stores 0; the key starts at
// parameter 3.
bool DpCloudDatabaseManager::UpdateCloudImageDimensionsBatch(const std::vector<CloudFileSnapshot>& batch) {
    std::lock_guard lock(mutex_);
    return RunNarrowBatch(
        db_, batch, kDimensionsSql,
        [](sqlite3_stmt* stmt, const CloudFileSnapshot& s) {
            sqlite3_bind_int(stmt, 1, s.image_width);
            sqlite3_bind_int(stmt, 2, s.image_height);
            BindKey(stmt, 3, s);
        },
        "UpdateCloudImageDimensionsBatch");
}

}  // namespace DP
