/*
 * Runs a named write action inside one immediate transaction on the coordinator's connection. The
 * begin is retried while SQLite reports busy or locked; then the action runs, and the write is
 * committed, or rolled back on a false answer, a failed commit or an exception. WriteRun holds one
 * call's connection id, a fresh transaction id, the write name and the start time, so every
 * outcome produces matching diagnostics records next to the engine log line and the caller's error
 * record.
 */
#include "results/db_write_coordinator.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/db_diagnostics.h"
#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

namespace Diag = DbDiagnostics;

constexpr const char* kBeginSql = kImmediateTransaction.begin;
constexpr const char* kActionFailedMessage = "write action failed";

bool IsBusyCode(int rc) {
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// A null handle gives 0. A handle the diagnostics do not know gets a fresh id, which stays fixed
// for the coordinator because the constructor computes it once.
uint64_t ConnectionIdOf(sqlite3* db) {
    if (!db)
        return 0;
    const uint64_t id = Diag::ConnectionIdForHandle(db);
    return id != 0 ? id : Diag::NextId();
}

// One call's identity for diagnostics; only ExecuteWrite builds it, right after the
// null-connection check, so db is never null inside it.
struct WriteRun {
    sqlite3* db;
    uint64_t connectionId;
    uint64_t transactionId;
    const char* name;
    int64_t startNs;

    // Whole milliseconds since the call started, clamped to 0 if the monotonic clock reads earlier
    // than the start.
    int64_t ElapsedMs() const {
        const int64_t ms = (MonotonicNowNs() - startNs) / 1'000'000;
        return ms < 0 ? 0 : ms;
    }

    // Swallows every exception, so a diagnostics failure never changes the outcome of the write.
    // With no statement text, only a slow transaction gets the begin and commit text recorded.
    void RecordTransaction(const char* outcome, const char* sql) const {
        try {
            Diag::TransactionRecord record;
            record.connectionId = connectionId;
            record.transactionId = transactionId;
            record.operation = name;
            record.outcome = outcome;
            record.durationMs = ElapsedMs();
            record.autocommit = sqlite3_get_autocommit(db) != 0;
            if (sql)
                record.sql = sql;
            else if (Diag::IsSlowTransaction(record.durationMs))
                record.sql = "BEGIN IMMEDIATE; COMMIT;";
            Diag::RecordTransaction(record);
        } catch (...) {
        }
    }

    // Reads the extended code, autocommit state and message from the connection when it is called,
    // so it must run before another statement overwrites that state.
    void RecordFailure(int rc, const char* sql) const {
        try {
            Diag::FailureRecord record;
            record.connectionId = connectionId;
            record.transactionId = transactionId;
            record.role = "dpui";
            record.operation = name;
            record.rc = rc;
            record.extendedRc = sqlite3_extended_errcode(db);
            record.autocommit = sqlite3_get_autocommit(db) != 0;
            record.sqliteMessage = ResultDbDetail::ErrorText(db);
            record.sql = sql;
            Diag::RecordFailure(record);
        } catch (...) {
        }
    }

    // ROLLBACK with its failure record; true when it succeeded.
    bool Rollback(ScopedTransaction& transaction) const {
        const TransactionStep rolledBack = transaction.Rollback();
        if (!rolledBack)
            RecordFailure(rolledBack.rc, "ROLLBACK;");
        return rolledBack.ok();
    }
};

}  // namespace

DpuiDbWriteCoordinator::DpuiDbWriteCoordinator(sqlite3* db) : db_(db), connectionId_(ConnectionIdOf(db)) {}

bool DpuiDbWriteCoordinator::ExecuteWrite(const char* writeName, const WriteAction& action,
                                          DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, "database is not open",
                     "DpuiDbWriteCoordinator received null sqlite3*");
        LogInfo("[DbWriteCoordinator] {}: FAILED (null db)", writeName);
        return false;
    }
    // Each call gets a new transaction id, so all records of one call share it and differ from
    // every other call.
    const WriteRun run{db_, connectionId_, Diag::NextId(), writeName, MonotonicNowNs()};

    ScopedTransaction transaction(db_);
    TransactionStep begun;
    // With 4 attempts and 50 ms waits, a database that stays busy costs 3 waits (150 ms); the
    // fourth result is kept whether or not it is busy. Any other code ends the loop at once.
    for (int32_t attempt = 1; attempt <= maxAttempts_; ++attempt) {
        begun = transaction.Begin();
        if (!IsBusyCode(begun.rc) || attempt >= maxAttempts_)
            break;
        LogInfo("[DbWriteCoordinator] {}: BEGIN IMMEDIATE busy rc={} attempt={}/{}", writeName, begun.rc,
                attempt, maxAttempts_);
        std::this_thread::sleep_for(std::chrono::milliseconds(retryWaitMs_));
    }
    // A begin still busy after the last attempt maps to Busy; every other begin failure maps to
    // DbError. The action never runs in either case.
    if (!begun) {
        run.RecordFailure(begun.rc, kBeginSql);
        SetDpuiError(error, IsBusyCode(begun.rc) ? DpuiErrorCode::Busy : DpuiErrorCode::DbError,
                     "begin transaction failed", begun.message);
        LogInfo("[DbWriteCoordinator] {}: BEGIN IMMEDIATE failed rc={}", writeName, begun.rc);
        run.RecordTransaction("begin_failed", kBeginSql);
        return false;
    }

    // The action writes into a local record, so the caller's record changes only on failure; a
    // successful write leaves `error` untouched.
    DpuiError local;
    bool ok = false;
    try {
        ok = action(db_, &local);
    } catch (...) {
        // Rolls back before recording and rethrowing, so the exception leaves no open transaction;
        // the caller's error record is not written on this path.
        const TransactionStep rolledBack = transaction.Rollback();
        const int rollbackRc = rolledBack.rc;
        try {
            Diag::TransactionRecord record;
            record.connectionId = run.connectionId;
            record.transactionId = run.transactionId;
            record.operation = writeName;
            record.outcome = rollbackRc == SQLITE_OK ? "exception_rollback_ok" : "exception_rollback_failed";
            record.durationMs = run.ElapsedMs();
            record.autocommit = sqlite3_get_autocommit(db_) != 0;
            record.sql = "action; ROLLBACK;";
            record.rc = rollbackRc;
            record.extendedRc = sqlite3_extended_errcode(db_);
            record.sqliteMessage = rolledBack.message;
            Diag::RecordTransaction(record);
        } catch (...) {
        }
        throw;
    }

    if (!ok) {
        // An action that failed without saying why still reports a failure, with SQLite's text.
        if (local.code == DpuiErrorCode::Ok)
            SetDpuiError(&local, DpuiErrorCode::DbError, kActionFailedMessage,
                         ResultDbDetail::ErrorText(db_));
        // Only database-related codes get a failure record with the connection's current code; an
        // action's argument or not-found failures are only logged and returned.
        if (local.code == DpuiErrorCode::DbError || local.code == DpuiErrorCode::Busy)
            run.RecordFailure(sqlite3_errcode(db_), "action");
        const bool rolledBack = run.Rollback(transaction);
        if (error)
            *error = local;
        LogInfo("[DbWriteCoordinator] {}: ROLLBACK (action returned false) code={} msg={}", writeName,
                static_cast<int32_t>(local.code), local.message);
        run.RecordTransaction(rolledBack ? "action_failed/rollback" : "rollback_failed", "action; ROLLBACK;");
        return false;
    }

    const TransactionStep committed = transaction.Commit();
    const int commitRc = committed.rc;
    if (committed) {
        LogInfo("[DbWriteCoordinator] {}: COMMIT ok", writeName);
        run.RecordTransaction("commit", nullptr);
        return true;
    }
    // Captured before the rollback, which would overwrite the connection's error state that the
    // failure record reports.
    const int commitExtended = sqlite3_extended_errcode(db_);
    const bool commitAutocommit = sqlite3_get_autocommit(db_) != 0;
    // A failed commit is followed by a rollback so the connection does not stay inside the
    // transaction; its code decides the recorded outcome.
    const int rollbackRc = transaction.Rollback().rc;
    try {
        Diag::FailureRecord record;
        record.connectionId = run.connectionId;
        record.transactionId = run.transactionId;
        record.role = "dpui";
        record.operation = writeName;
        record.rc = commitRc;
        record.extendedRc = commitExtended;
        record.autocommit = commitAutocommit;
        record.sqliteMessage = committed.message;
        record.sql = "COMMIT;";
        Diag::RecordFailure(record);
    } catch (...) {
    }
    if (rollbackRc != SQLITE_OK)
        run.RecordFailure(rollbackRc, "ROLLBACK;");
    // Busy or locked at commit maps to Busy so callers can tell contention from other database
    // errors.
    SetDpuiError(error, IsBusyCode(commitRc) ? DpuiErrorCode::Busy : DpuiErrorCode::DbError,
                 "commit transaction failed", committed.message);
    LogInfo("[DbWriteCoordinator] {}: COMMIT failed rc={}", writeName, commitRc);
    run.RecordTransaction(
        rollbackRc == SQLITE_OK ? "commit_failed_rollback_ok" : "commit_failed_rollback_failed",
        "COMMIT; ROLLBACK;");
    return false;
}

}  // namespace DP
