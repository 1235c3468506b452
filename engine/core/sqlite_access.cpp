/*
 * Wraps SQLite calls with busy retries, logging and transaction diagnostics. A busy or locked
 * result is retried after a fixed pause, either up to a fixed number of attempts or until a wait
 * deadline. Engine transactions are tracked per owner pointer in a mutex-guarded map of connection
 * id, open transaction id, start time and start thread. Begin stores that entry; commit and
 * rollback read it to record the duration and then clear the id. ScopedTransaction tracks only
 * whether it opened a transaction, and rolls back in its destructor if one is still open.
 */
#include "core/sqlite_access.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/db_diagnostics.h"
#include "core/engine_log.h"

namespace DP {
namespace {


std::mutex g_associationMutex;
std::unordered_map<const void*, TransactionAssociation> g_associations;

bool IsBusyCode(int rc) {
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// The attempt is shown out of the fixed attempt count, with the connection's extended code, or 0
// without a connection.
void LogRetry(sqlite3* db, const char* label, int rc, int attempt) {
    LogLine(spdlog::level::info, "[SqliteRetry] {} busy rc={} ext={} attempt={}/{}", label ? label : "", rc,
            db ? sqlite3_extended_errcode(db) : 0, attempt, kBusyRetryAttempts);
}

// Sleeps until the monotonic clock has advanced one pause past now.
void PauseBeforeRetry() {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto pause = std::chrono::milliseconds(kBusyRetryPauseMs);
    // Clamping to the largest time point keeps now + pause from overflowing.
    const auto deadline = now > Clock::time_point::max() - pause ? Clock::time_point::max() : now + pause;
    std::this_thread::sleep_until(deadline);
}

// Runs `attempt` until it returns neither busy nor locked, or the attempts are used up.
template <typename Attempt>
int RunWithBusyRetry(sqlite3* db, const char* label, Attempt&& attempt) {
    for (int number = 1;; ++number) {
        const int rc = attempt();
        // The final attempt returns its code, even a busy one, without logging or pausing, so N
        // attempts have at most N-1 pauses.
        if (!IsBusyCode(rc) || number == kBusyRetryAttempts)
            return rc;
        LogRetry(db, label, rc, number);
        PauseBeforeRetry();
    }
}

// With keepMessageOfLast, each attempt's message frees and replaces the previous one, so after a
// retry loop only the last attempt's error text is left for the caller to free.
int ExecOnce(sqlite3* db, const char* sql, bool keepMessageOfLast, char** lastMessage) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (keepMessageOfLast && lastMessage) {
        sqlite3_free(*lastMessage);
        *lastMessage = message;
    } else {
        sqlite3_free(message);
    }
    return rc;
}

// sqlite3_exec callback: keeps the first column of the first row in the std::string behind `context`.
int KeepFirstValue(void* context, int columns, char** values, char** /*names*/) {
    auto* out = static_cast<std::string*>(context);
    // The value is taken only while out is still empty, so later rows do not overwrite it, and a
    // NULL first column is skipped.
    if (out->empty() && columns > 0 && values[0])
        *out = values[0];
    // Returning 0 lets sqlite3_exec go on through every row; a non-zero return would abort the
    // statement.
    return 0;
}

// Integer division truncates: 1,999,999 ns gives 1 ms.
int64_t ElapsedMs(int64_t startNs) {
    return (MonotonicNowNs() - startNs) / 1'000'000;
}

struct ConnectionState {
    int extendedRc = 0;
    bool autocommit = true;
    std::string message;
};

// Without a connection the state stays at extended code 0, autocommit true and an empty message.
ConnectionState ReadConnectionState(sqlite3* db) {
    ConnectionState state;
    if (!db)
        return state;
    state.extendedRc = sqlite3_extended_errcode(db);
    state.autocommit = sqlite3_get_autocommit(db) != 0;
    const char* message = sqlite3_errmsg(db);
    state.message = message ? message : "";
    return state;
}

DbDiagnostics::FailureRecord MakeFailureRecord(const TransactionAssociation& association,
                                               uint64_t transactionId, const char* operation, int rc,
                                               const ConnectionState& state, const char* sql) {
    DbDiagnostics::FailureRecord failure;
    failure.connectionId = association.connectionId;
    failure.transactionId = transactionId;
    failure.role = kEngineRole;
    failure.operation = operation;
    failure.rc = rc;
    failure.extendedRc = state.extendedRc;
    failure.autocommit = state.autocommit;
    failure.sqliteMessage = state.message;
    failure.sql = sql;
    return failure;
}

struct EndStatementWords {
    const char* statement;
    const char* operation;
    const char* successOutcome;
};

// COMMIT or ROLLBACK of the owner's open transaction, with its diagnostic records.
bool EndEngineTransaction(const void* owner, sqlite3* db, const EndStatementWords& words, bool isCommit) {
    const TransactionAssociation association = ReadTransactionAssociation(owner);
    // Without a connection no SQL runs and the end counts as SQLITE_MISUSE. The end statement runs
    // once, with no busy retry.
    const int rc = db ? sqlite3_exec(db, words.statement, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
    const ConnectionState state = ReadConnectionState(db);
    // A duration is measured only when the owner has an open transaction id; otherwise it is 0.
    const int64_t durationMs = association.transactionId != 0 ? ElapsedMs(association.startTimeNs) : 0;
    const bool ok = rc == SQLITE_OK;

    DbDiagnostics::TransactionRecord record;
    record.connectionId = association.connectionId;
    record.transactionId = association.transactionId;
    record.operation = words.operation;
    record.outcome = ok ? words.successOutcome : "failure";
    record.durationMs = durationMs;
    record.autocommit = state.autocommit;
    // The SQL text is recorded for every rollback, every failed end and every slow commit, so only
    // a fast successful commit leaves it out.
    if (!isCommit || !ok || DbDiagnostics::IsSlowTransaction(durationMs))
        record.sql = words.statement;
    record.rc = rc;
    record.extendedRc = state.extendedRc;
    record.sqliteMessage = state.message;
    record.startThreadId = association.startThreadId;
    record.endThreadId = DbDiagnostics::CurrentThreadId();
    DbDiagnostics::RecordTransaction(record);

    if (!ok) {
        DbDiagnostics::RecordFailure(MakeFailureRecord(association, association.transactionId,
                                                       words.operation, rc, state, words.statement));
    }
    // A failed end that left the transaction open keeps its id for the rollback that follows.
    if (ok || state.autocommit) {
        std::lock_guard lock(g_associationMutex);
        g_associations[owner].transactionId = 0;
    }
    return ok;
}

}  // namespace

int64_t MonotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ExecWithBusyRetry(sqlite3* db, const char* sql, const char* label, int32_t* rcOut) {
    char* lastMessage = nullptr;
    // Only the last attempt's error text is kept, and it is freed here; the caller gets just the
    // code.
    const int rc = RunWithBusyRetry(db, label, [&] { return ExecOnce(db, sql, true, &lastMessage); });
    sqlite3_free(lastMessage);
    if (rcOut)
        *rcOut = rc;
    return rc == SQLITE_OK;
}

int StepWithBusyRetry(sqlite3* db, sqlite3_stmt* stmt, const char* label) {
    return RunWithBusyRetry(db, label, [&] { return sqlite3_step(stmt); });
}

// Construction starts nothing; Begin must be called before the destructor will roll back.
ScopedTransaction::ScopedTransaction(sqlite3* db, const TransactionKind& kind) : db_(db), kind_(kind) {}

ScopedTransaction::~ScopedTransaction() {
    if (open_)
        ExecIgnoringResult(db_, kind_.rollback);
}

TransactionStep ScopedTransaction::Run(const char* sql, const char* busyLabel) {
    char* message = nullptr;
    TransactionStep step;
    // With a busy label the statement is retried on busy or locked; without one it runs once.
    if (busyLabel)
        step.rc = RunWithBusyRetry(db_, busyLabel, [&] { return ExecOnce(db_, sql, true, &message); });
    else
        step.rc = ExecOnce(db_, sql, true, &message);
    // The statement's own error text is preferred; otherwise the connection's current error
    // message is used.
    if (message)
        step.message = message;
    else if (const char* text = db_ ? sqlite3_errmsg(db_) : nullptr)
        step.message = text;
    sqlite3_free(message);
    return step;
}

TransactionStep ScopedTransaction::Begin(const char* busyLabel) {
    TransactionStep step = Run(kind_.begin, busyLabel);
    // Only a successful begin marks the transaction open.
    open_ = step.ok();
    return step;
}

TransactionStep ScopedTransaction::Commit(const char* busyLabel) {
    TransactionStep step = Run(kind_.commit, busyLabel);
    // A failed commit leaves the transaction marked open, so the destructor still rolls it back.
    if (step.ok())
        open_ = false;
    return step;
}

TransactionStep ScopedTransaction::Rollback(const char* busyLabel) {
    // The mark is cleared before running, so a failed rollback is not tried again by the
    // destructor.
    open_ = false;
    return Run(kind_.rollback, busyLabel);
}

// Marks a transaction begun elsewhere as this object's, so the destructor rolls it back if it is
// not ended.
void ScopedTransaction::TakeOver() {
    open_ = true;
}

// Hands the open transaction off, so the destructor leaves it alone.
void ScopedTransaction::Disown() {
    open_ = false;
}

namespace {

void LogExecFailure(sqlite3* db, const char* label, const char* sql, int rc, const char* message) {
    const char* text = message ? message : (db ? sqlite3_errmsg(db) : "");
    LogLine(spdlog::level::err, "DB Error: exec [{}] failed rc={} err={} ext={} sql={}", label ? label : "",
            rc, text ? text : "", db ? sqlite3_extended_errcode(db) : 0, sql ? sql : "");
}

int ExecKeepingFirstValue(sqlite3* db, const char* sql, std::string* firstValue, char** message) {
    // Clearing first means a query that returns no rows leaves the value empty.
    if (firstValue)
        firstValue->clear();
    return sqlite3_exec(db, sql, firstValue ? &KeepFirstValue : nullptr, firstValue, message);
}

}  // namespace

bool ExecLogged(sqlite3* db, const char* label, const char* sql, std::string* firstValue) {
    char* message = nullptr;
    const int rc = ExecKeepingFirstValue(db, sql, firstValue, &message);
    if (rc != SQLITE_OK)
        LogExecFailure(db, label, sql, rc, message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool ExecLoggedWaiting(sqlite3* db, const char* label, const char* sql, int waitMs, std::string* firstValue) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before the first attempt. With waitMs 0, a busy first attempt already
    // meets it, so the statement runs once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int attempt = 1;; ++attempt) {
        char* message = nullptr;
        const int rc = ExecKeepingFirstValue(db, sql, firstValue, &message);
        // Success or any error other than busy or locked ends at once; a busy result ends only at
        // the deadline, and is logged as a failure.
        if (rc == SQLITE_OK || !IsBusyCode(rc) || Clock::now() >= deadline) {
            if (rc != SQLITE_OK)
                LogExecFailure(db, label, sql, rc, message);
            sqlite3_free(message);
            return rc == SQLITE_OK;
        }
        sqlite3_free(message);
        LogLine(spdlog::level::info, "[SqliteRetry] {} busy rc={} ext={} attempt={}", label ? label : "", rc,
                db ? sqlite3_extended_errcode(db) : 0, attempt);
        PauseBeforeRetry();
    }
}

void ExecIgnoringResult(sqlite3* db, const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void SqliteStatementFinalizer::operator()(sqlite3_stmt* stmt) const noexcept {
    sqlite3_finalize(stmt);
}

SqliteStatement PrepareStatement(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    // SQL text that holds no statement prepares with SQLITE_OK and a null handle, so it also comes
    // back as an empty statement.
    if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return SqliteStatement(stmt);
}

TransactionAssociation ReadTransactionAssociation(const void* owner) {
    std::lock_guard lock(g_associationMutex);
    // operator[] adds a default entry, with zero ids, for an unknown owner; it stays until the
    // owner's entry is erased.
    return g_associations[owner];
}

void StoreTransactionAssociation(const void* owner, const TransactionAssociation& association) {
    std::lock_guard lock(g_associationMutex);
    g_associations[owner] = association;
}

void EraseTransactionAssociation(const void* owner) {
    std::lock_guard lock(g_associationMutex);
    g_associations.erase(owner);
}

bool BeginEngineTransaction(const void* owner, sqlite3* db) {
    static constexpr const char* kBeginSql = kImmediateTransaction.begin;
    const int64_t startNs = MonotonicNowNs();
    const TransactionAssociation association = ReadTransactionAssociation(owner);
    const uint64_t newTransactionId = DbDiagnostics::NextId();
    const uint64_t startThreadId = DbDiagnostics::CurrentThreadId();

    int32_t rc = SQLITE_MISUSE;
    if (db)
        ExecWithBusyRetry(db, kBeginSql, "DPDatabaseManager BEGIN", &rc);
    const ConnectionState state = ReadConnectionState(db);
    const bool ok = rc == SQLITE_OK;

    uint64_t recordedId = newTransactionId;
    if (ok) {
        // If the owner already holds an open transaction id, the stored id, start time and thread
        // are kept. Later ends then measure from the first begin, and this record carries the old
        // id.
        if (association.transactionId == 0) {
            StoreTransactionAssociation(
                owner,
                TransactionAssociation{association.connectionId, newTransactionId, startNs, startThreadId});
        } else {
            recordedId = association.transactionId;
        }
    }

    DbDiagnostics::TransactionRecord record;
    // The connection id comes from the owner's stored entry, or 0 when none was stored.
    record.connectionId = association.connectionId;
    record.transactionId = recordedId;
    record.operation = "begin";
    record.outcome = ok ? "success" : "failure";
    record.durationMs = ElapsedMs(startNs);
    record.autocommit = state.autocommit;
    record.sql = kBeginSql;
    record.rc = rc;
    record.extendedRc = state.extendedRc;
    record.sqliteMessage = state.message;
    record.startThreadId = startThreadId;
    record.endThreadId = DbDiagnostics::CurrentThreadId();
    DbDiagnostics::RecordTransaction(record);

    if (!ok) {
        DbDiagnostics::RecordFailure(
            MakeFailureRecord(association, newTransactionId, "begin", rc, state, kBeginSql));
        LogLine(spdlog::level::err, "Begin transaction failed: {}",
                db ? sqlite3_errmsg(db) : "no connection");
    }
    return ok;
}

bool CommitEngineTransaction(const void* owner, sqlite3* db) {
    return EndEngineTransaction(owner, db, {kImmediateTransaction.commit, "commit", "commit"}, true);
}

bool RollbackEngineTransaction(const void* owner, sqlite3* db) {
    return EndEngineTransaction(owner, db, {kImmediateTransaction.rollback, "rollback", "rollback"}, false);
}

// The timer starts at construction and logs the elapsed whole milliseconds, truncated, when
// destroyed.
ScopedPerfTimer::ScopedPerfTimer(std::string label) : label_(std::move(label)), start_(MonotonicNowNs()) {}

ScopedPerfTimer::~ScopedPerfTimer() {
    const int64_t elapsedMs = ElapsedMs(start_);
    LogLine(spdlog::level::info, "[Perf] {} took {} ms", label_, elapsedMs);
}

}  // namespace DP
