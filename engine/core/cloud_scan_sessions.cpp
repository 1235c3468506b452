// Cloud scan session rows (cloud_scan_sessions) and scanned folder scopes (cloud_scan_scopes).
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <variant>
#include <vector>

#include "core/cloud_database_manager.h"
#include "core/db_diagnostics.h"
#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

using namespace ResultDbDetail;

// The 22 placeholders follow the binding order built in CreateScanSession: 11 session columns, the
// 10 phase columns, then last_progress_at. updated_at and last_seen_at are set by the database.
constexpr const char* kCreateSessionSql =
    "INSERT INTO cloud_scan_sessions(provider, account_id, root_id, root_path_utf8, mode, status, scan_tick, "
    "page_cursor, scanned_object_count, matched_group_count, report_path_utf8, active_phase, phase_current, "
    "phase_total, phase_percent, overall_percent, is_indeterminate, pending_folder_count, api_page_count, "
    "retry_count, last_progress_message, last_progress_at, updated_at, last_seen_at) VALUES(?, ?, ?, ?, ?, "
    "?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);";
// Rewrites the identity and summary columns of an existing session and leaves every progress
// column as it is. It has 12 placeholders, with session_id last.
constexpr const char* kUpdateSessionSql =
    "UPDATE cloud_scan_sessions SET provider = ?, account_id = ?, root_id = ?, root_path_utf8 = ?, mode = ?, "
    "status = ?, scan_tick = ?, page_cursor = ?, scanned_object_count = ?, matched_group_count = ?, "
    "report_path_utf8 = ?, updated_at = CURRENT_TIMESTAMP, last_seen_at = CURRENT_TIMESTAMP WHERE session_id "
    "= ?;";
// Writes only the cursor, the object count and the phase columns, and stamps last_progress_at. It
// has 13 placeholders, with session_id last.
constexpr const char* kUpdateProgressSql =
    "UPDATE cloud_scan_sessions SET page_cursor = ?, scanned_object_count = ?, active_phase = ?, "
    "phase_current = ?, "
    "phase_total = ?, phase_percent = ?, overall_percent = ?, is_indeterminate = ?, pending_folder_count = "
    "?, "
    "api_page_count = ?, retry_count = ?, last_progress_message = ?, last_progress_at = CURRENT_TIMESTAMP, "
    "updated_at = CURRENT_TIMESTAMP, last_seen_at = CURRENT_TIMESTAMP WHERE session_id = ?;";
// Picks the cursor of the most recently updated completed session of one scope. Sessions with an
// empty cursor are skipped, so a newer run that stored none does not hide an older cursor.
constexpr const char* kLastCursorSql =
    "SELECT page_cursor FROM cloud_scan_sessions WHERE provider = ? AND account_id = ? AND root_id = ? AND "
    "status = 'completed' AND page_cursor != '' ORDER BY updated_at DESC LIMIT 1;";
// OR IGNORE turns a conflicting insert into a no-op, so an existing scope row keeps its stored
// root path even when a different one is passed.
constexpr const char* kInsertScopeSql =
    "INSERT OR IGNORE INTO cloud_scan_scopes(provider, account_id, root_id, root_path_utf8) VALUES(?, ?, ?, "
    "?);";
// The nine columns are read back in this order by GetOrCreateScanScope.
constexpr const char* kSelectScopeSql =
    "SELECT provider, account_id, root_id, root_path_utf8, delta_token, last_result_session_id, "
    "last_cloud_scan_session_id, status, last_error FROM cloud_scan_scopes WHERE provider=? AND account_id=? "
    "AND "
    "root_id=?;";
// Storing a new delta token also returns the scope to 'idle' and clears last_error.
constexpr const char* kUpdateScopeDeltaSql =
    "UPDATE cloud_scan_scopes SET delta_token=?, last_result_session_id=?, last_cloud_scan_session_id=?, "
    "status='idle', last_error='', updated_at=CURRENT_TIMESTAMP WHERE provider=? AND account_id=? AND "
    "root_id=?;";
// status and last_error are always written together.
constexpr const char* kMarkScopeSql =
    "UPDATE cloud_scan_scopes SET status=?, last_error=?, updated_at=CURRENT_TIMESTAMP WHERE provider=? AND "
    "account_id=? AND root_id=?;";

// One bound value: its column name and text (for failure records) and how it is bound.
struct Binding {
    // Used only to label values in failure records; it plays no part in binding.
    const char* column;
    // Text is held by pointer. In every list here the pointer targets the record or the arguments
    // of the calling method, so it stays valid for the whole call.
    std::variant<const std::string*, std::int64_t, std::int32_t> value;
};

// Chooses the SQLite bind function from the variant's alternative. Text is bound with its explicit
// length, and SQLITE_TRANSIENT makes SQLite copy it, so the string need only live until this call
// returns.
void Bind(sqlite3_stmt* stmt, int index, const Binding& b) {
    if (const auto* text = std::get_if<const std::string*>(&b.value))
        sqlite3_bind_text(stmt, index, (*text)->c_str(), static_cast<int>((*text)->size()), SQLITE_TRANSIENT);
    else if (const auto* i64 = std::get_if<std::int64_t>(&b.value))
        sqlite3_bind_int64(stmt, index, *i64);
    else
        sqlite3_bind_int(stmt, index, std::get<std::int32_t>(b.value));
}

// Gives the text form for failure records: strings as they are, integers in decimal.
std::string ValueText(const Binding& b) {
    if (const auto* text = std::get_if<const std::string*>(&b.value))
        return **text;
    if (const auto* i64 = std::get_if<std::int64_t>(&b.value))
        return std::to_string(*i64);
    return std::to_string(std::get<std::int32_t>(b.value));
}

// Positions are 1-based in vector order, so each list must give its values in the exact
// placeholder order of its statement.
void BindAll(sqlite3_stmt* stmt, const std::vector<Binding>& bindings) {
    int index = 1;
    for (const auto& b : bindings)
        Bind(stmt, index++, b);
}

// The progress columns from active_phase to last_progress_message, in the order both statements use.
void AppendPhaseBindings(const CloudScanSessionRecord& s, std::vector<Binding>* out) {
    // Adds ten entries; the flag is bound as the 32-bit value 1 or 0.
    out->insert(out->end(), {{"active_phase", &s.active_phase},
                             {"phase_current", s.phase_current},
                             {"phase_total", s.phase_total},
                             {"phase_percent", s.phase_percent},
                             {"overall_percent", s.overall_percent},
                             {"is_indeterminate", std::int32_t{s.is_indeterminate ? 1 : 0}},
                             {"pending_folder_count", s.pending_folder_count},
                             {"api_page_count", s.api_page_count},
                             {"retry_count", s.retry_count},
                             {"last_progress_message", &s.last_progress_message}});
}

void RecordSessionFailure(sqlite3* db, const char* operation, int rc, const std::vector<Binding>& bindings) {
    DbDiagnostics::FailureRecord record;
    record.connectionId = DbDiagnostics::ConnectionIdForHandle(db);
    // A handle unknown to the diagnostics gets a fresh id instead of 0.
    if (record.connectionId == 0)
        record.connectionId = DbDiagnostics::NextId();
    record.role = "cloud";
    record.operation = operation;
    const char* path = sqlite3_db_filename(db, "main");
    // A null filename is stored as an empty path.
    record.dbPath = path ? path : "";
    record.rc = rc;
    record.extendedRc = sqlite3_extended_errcode(db);
    // Records whether the connection was outside an open transaction when the failure happened.
    record.autocommit = sqlite3_get_autocommit(db) != 0;
    record.sqliteMessage = ErrorText(db);
    // CreateScanSession is the only caller here, so the recorded statement is always the session
    // insert.
    record.sql = kCreateSessionSql;
    for (const auto& b : bindings)
        record.bindings.emplace_back(b.column, ValueText(b));
    DbDiagnostics::RecordFailure(record);
}

// Prepares, binds, steps once; "<label> prepare failed" / "<label> step failed" when a label is given.
bool RunOnce(sqlite3* db, const char* sql, const std::vector<Binding>& bindings, const char* label) {
    const SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt) {
        if (label)
            LogError("{} prepare failed: {}", label, ErrorText(db));
        return false;
    }
    BindAll(stmt.get(), bindings);
    // Success means SQLITE_DONE. An UPDATE that matches no row still finishes with DONE, so an
    // unknown session or scope returns true. With a null label, failures are not logged.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        if (label)
            LogError("{} step failed: {}", label, ErrorText(db));
        return false;
    }
    return true;
}

}  // namespace

// Returns the new row id, or 0 when provider or account is empty or the insert fails, so callers
// detect failure by 0.
std::int64_t DpCloudDatabaseManager::CreateScanSession(const CloudScanSessionRecord& s) {
    std::lock_guard lock(mutex_);
    if (s.provider.empty() || s.account_id.empty()) {
        LogError("CreateCloudScanSession invalid provider/accountId");
        return 0;
    }
    std::vector<Binding> bindings = {
        {"provider", &s.provider},
        {"account_id", &s.account_id},
        {"root_id", &s.root_id},
        {"root_path_utf8", &s.root_path_utf8},
        {"mode", &s.mode},
        {"status", &s.status},
        {"scan_tick", s.scan_tick},
        {"page_cursor", &s.page_cursor},
        {"scanned_object_count", s.scanned_object_count},
        {"matched_group_count", s.matched_group_count},
        {"report_path_utf8", &s.report_path_utf8},
    };
    // The phase columns and then last_progress_at must follow the 11 session columns, matching the
    // column list of kCreateSessionSql.
    AppendPhaseBindings(s, &bindings);
    bindings.push_back({"last_progress_at", &s.last_progress_at});
    const SqliteStatement stmt = PrepareStatement(db_, kCreateSessionSql);
    if (!stmt) {
        // No step ran, so the failure code is taken from the connection.
        RecordSessionFailure(db_, "CreateScanSession.prepare", sqlite3_errcode(db_), bindings);
        LogError("CreateCloudScanSession prepare failed: {}", ErrorText(db_));
        return 0;
    }
    BindAll(stmt.get(), bindings);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return sqlite3_last_insert_rowid(db_);
    // The record carries every bound value, so a failing insert can be diagnosed from its inputs.
    RecordSessionFailure(db_, "CreateScanSession.step", rc, bindings);
    LogError("CreateCloudScanSession step failed: {}", ErrorText(db_));
    return 0;
}

bool DpCloudDatabaseManager::UpdateScanSession(const CloudScanSessionRecord& s) {
    std::lock_guard lock(mutex_);
    // Requires a positive id and both provider and account; the progress update checks only the
    // id.
    if (s.session_id < 1 || s.provider.empty() || s.account_id.empty()) {
        LogError("UpdateCloudScanSession invalid sessionId={}", s.session_id);
        return false;
    }
    return RunOnce(db_, kUpdateSessionSql,
                   {{"provider", &s.provider},
                    {"account_id", &s.account_id},
                    {"root_id", &s.root_id},
                    {"root_path_utf8", &s.root_path_utf8},
                    {"mode", &s.mode},
                    {"status", &s.status},
                    {"scan_tick", s.scan_tick},
                    {"page_cursor", &s.page_cursor},
                    {"scanned_object_count", s.scanned_object_count},
                    {"matched_group_count", s.matched_group_count},
                    {"report_path_utf8", &s.report_path_utf8},
                    {"session_id", s.session_id}},
                   "UpdateCloudScanSession");
}

bool DpCloudDatabaseManager::UpdateScanSessionProgress(const CloudScanSessionRecord& s) {
    std::lock_guard lock(mutex_);
    if (s.session_id <= 0) {
        LogError("UpdateCloudScanSessionProgress invalid sessionId={}", s.session_id);
        return false;
    }
    std::vector<Binding> bindings = {{"page_cursor", &s.page_cursor},
                                     {"scanned_object_count", s.scanned_object_count}};
    AppendPhaseBindings(s, &bindings);
    // session_id goes last, for the WHERE placeholder.
    bindings.push_back({"session_id", s.session_id});
    return RunOnce(db_, kUpdateProgressSql, bindings, "UpdateCloudScanSessionProgress");
}

std::string DpCloudDatabaseManager::GetLastScanPageCursor(const std::string& provider,
                                                          const std::string& accountId,
                                                          const std::string& rootId) {
    std::lock_guard lock(mutex_);
    // Returns an empty cursor when there is no handle. An empty rootId is still bound and then
    // matches only rows whose root_id is empty text.
    if (!db_ || provider.empty() || accountId.empty())
        return {};
    const SqliteStatement stmt = PrepareStatement(db_, kLastCursorSql);
    if (!stmt) {
        LogError("GetLastCloudScanPageCursor prepare failed: {}", ErrorText(db_));
        return {};
    }
    BindAll(stmt.get(), {{"provider", &provider}, {"account_id", &accountId}, {"root_id", &rootId}});
    // Only the first row is read. SQLITE_DONE and any error both give an empty string.
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? ColumnText(stmt.get(), 0) : std::string();
}

// Makes sure a scope row exists and then reads it back. The insert's result is not checked, so the
// select alone decides what is returned. A default record comes back if the prepare fails or no
// row matches.
CloudScanScopeRecord DpCloudDatabaseManager::GetOrCreateScanScope(const std::string& provider,
                                                                  const std::string& accountId,
                                                                  const std::string& rootId,
                                                                  const std::string& rootPathUtf8) {
    std::lock_guard lock(mutex_);
    RunOnce(db_, kInsertScopeSql,
            {{"provider", &provider},
             {"account_id", &accountId},
             {"root_id", &rootId},
             {"root_path_utf8", &rootPathUtf8}},
            nullptr);
    CloudScanScopeRecord scope;
    const SqliteStatement stmt = PrepareStatement(db_, kSelectScopeSql);
    if (!stmt)
        return scope;
    BindAll(stmt.get(), {{"provider", &provider}, {"account_id", &accountId}, {"root_id", &rootId}});
    if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        scope.provider = ColumnText(stmt.get(), 0);
        scope.account_id = ColumnText(stmt.get(), 1);
        scope.root_id = ColumnText(stmt.get(), 2);
        scope.root_path_utf8 = ColumnText(stmt.get(), 3);
        scope.delta_token = ColumnText(stmt.get(), 4);
        // SQLite reads a NULL integer column as 0, so a scope that has never completed a run
        // reports session ids of 0.
        scope.last_result_session_id = sqlite3_column_int64(stmt.get(), 5);
        scope.last_cloud_scan_session_id = sqlite3_column_int64(stmt.get(), 6);
        scope.status = ColumnText(stmt.get(), 7);
        scope.last_error = ColumnText(stmt.get(), 8);
    }
    return scope;
}

// Also returns true when no scope row matched the three keys.
bool DpCloudDatabaseManager::UpdateScanScopeDeltaToken(
    const std::string& provider, const std::string& accountId, const std::string& rootId,
    const std::string& deltaToken, std::int64_t lastResultSessionId, std::int64_t lastCloudScanSessionId) {
    std::lock_guard lock(mutex_);
    return RunOnce(db_, kUpdateScopeDeltaSql,
                   {{"delta_token", &deltaToken},
                    {"last_result_session_id", lastResultSessionId},
                    {"last_cloud_scan_session_id", lastCloudScanSessionId},
                    {"provider", &provider},
                    {"account_id", &accountId},
                    {"root_id", &rootId}},
                   nullptr);
}

// The status text is stored as given, without any check of its value.
bool DpCloudDatabaseManager::MarkScanScopeStatus(const std::string& provider, const std::string& accountId,
                                                 const std::string& rootId, const std::string& status,
                                                 const std::string& lastError) {
    std::lock_guard lock(mutex_);
    return RunOnce(db_, kMarkScopeSql,
                   {{"status", &status},
                    {"last_error", &lastError},
                    {"provider", &provider},
                    {"account_id", &accountId},
                    {"root_id", &rootId}},
                   nullptr);
}

}  // namespace DP
