#include "core/database_connection.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "core/database_file_check.h"
#include "core/db_diagnostics.h"

namespace DP {
namespace {

namespace Diag = DbDiagnostics;

// Any exception from the diagnostics is swallowed, so recording can never fail an open that
// succeeded.
void RecordOpened(sqlite3* db, const DatabaseOpenRequest& request) {
    try {
        const uint64_t connectionId = Diag::NextId();
        Diag::RegisterConnection(db, connectionId);
        Diag::ConnectionOpenRecord record;
        record.connectionId = connectionId;
        record.role = request.role;
        record.flags = request.flags;
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(std::filesystem::path(request.pathUtf8), ec);
        // If the absolute path cannot be formed, the path is recorded as given.
        record.dbPath = ec ? request.pathUtf8 : absolute.string();
        record.processId = Diag::CurrentProcessId();
        record.threadId = Diag::CurrentThreadId();
        record.busyTimeoutMs = request.busyTimeoutMs;
        Diag::RecordOpen(record);
    } catch (...) {
    }
}

}  // namespace

DatabaseOpenResult OpenDatabaseConnection(const DatabaseOpenRequest& request) {
    DatabaseOpenResult result;
    if (request.refuseForeign) {
        // Decided before the file is opened for writing: a refused file stays byte for byte.
        if (DatabaseFileCheck check = CheckDatabaseFile(request.pathUtf8); !check.reason.empty()) {
            result.status = DatabaseOpenStatus::Refused;
            result.reason = std::move(check.reason);
            return result;
        }
    }
    sqlite3* db = nullptr;
    result.rc = sqlite3_open_v2(request.pathUtf8.c_str(), &db, request.flags, nullptr);
    if (result.rc != SQLITE_OK) {
        // SQLite may return a handle even when the open fails; it is read for the message and then
        // closed, and a null handle leaves the reason empty and extendedRc 0.
        result.reason = db ? sqlite3_errmsg(db) : "";
        result.extendedRc = db ? sqlite3_extended_errcode(db) : 0;
        sqlite3_close(db);
        return result;
    }
    // Set before anything else so that the pragmas wait while another connection holds a lock.
    sqlite3_busy_timeout(db, request.busyTimeoutMs);
    // Only connections with a role are registered, matching the role check in
    // CloseDatabaseConnection.
    if (request.role)
        RecordOpened(db, request);
    for (int i = 0; i < request.pragmaCount; ++i)
        sqlite3_exec(db, request.pragmas[i], nullptr, nullptr, nullptr);
    result.db = db;
    result.status = DatabaseOpenStatus::Opened;
    return result;
}

int CloseDatabaseConnection(sqlite3* db, const char* role) {
    if (!db)
        return SQLITE_OK;
    Diag::ConnectionCloseRecord record;
    try {
        // Every value is captured before sqlite3_close_v2, since the handle must not be used after
        // it.
        record.connectionId = Diag::ConnectionIdForHandle(db);
        record.role = role ? role : "";
        record.outstandingStatements = Diag::CountOutstandingStatements(db);
        record.statementSql = Diag::CaptureOutstandingStatementSql(db);
        record.preCloseLastExtendedRc = sqlite3_extended_errcode(db);
        record.autocommit = sqlite3_get_autocommit(db) != 0;
    } catch (...) {
    }
    record.rc = sqlite3_close_v2(db);
    // A connection without a role was never registered, so it gets no close record and is not
    // unregistered.
    if (!role)
        return record.rc;
    try {
        record.outcome = Diag::CloseOutcomeName(record.rc, record.outstandingStatements);
        Diag::RecordClose(record);
        // Run after RecordClose for the same connection id, then the handle's registration is
        // removed and its cleanup recorded.
        Diag::FlushFailureSuppression(record.connectionId);
        Diag::RecordAssociationCleanup(record.connectionId, Diag::UnregisterConnection(db));
    } catch (...) {
    }
    return record.rc;
}

}  // namespace DP
