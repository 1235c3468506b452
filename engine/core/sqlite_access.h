#pragma once

// The layer every engine writer shares on top of the SQLite C interface: busy-retrying exec and step,
// the logged configuration exec, the scoped transaction, the transaction association of each database
// manager, the engine connection's transaction steps, a statement owner and the "[Perf]" scope timer.

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace DP {

// Role the engine's own connections name in diagnostics.
constexpr const char* kEngineRole = "engine";

// Busy retry: 8 attempts in all, 25 ms apart on the monotonic clock, for SQLITE_BUSY and SQLITE_LOCKED.
inline constexpr int kBusyRetryAttempts = 8;
inline constexpr int kBusyRetryPauseMs = 25;

// sqlite3_exec of `sql`, retried while busy or locked. True when the final code is SQLITE_OK; the final
// code is stored through `rcOut` when given.
bool ExecWithBusyRetry(sqlite3* db, const char* sql, const char* label, int32_t* rcOut = nullptr);
// One sqlite3_step, retried while busy or locked (the statement is not reset between attempts).
// Returns the final result code.
int StepWithBusyRetry(sqlite3* db, sqlite3_stmt* stmt, const char* label);

// One sqlite3_exec without retry; a failure is logged as "DB Error: exec [label] failed ...". When
// `firstValue` is given it receives the first column of the first row the statement returns (or "").
bool ExecLogged(sqlite3* db, const char* label, const char* sql, std::string* firstValue = nullptr);
// As ExecLogged, trying again while the database is busy or locked, for up to `waitMs`: a lock another
// connection holds can make SQLite refuse at once (a journal mode switch) instead of waiting.
bool ExecLoggedWaiting(sqlite3* db, const char* label, const char* sql, int waitMs,
                       std::string* firstValue = nullptr);

// One sqlite3_exec of a best-effort statement whose result does not matter.
void ExecIgnoringResult(sqlite3* db, const char* sql);

// Finalizes the statement it owns.
struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

// Prepares `sql` (sqlite3_prepare_v2); null on failure.
SqliteStatement PrepareStatement(sqlite3* db, const char* sql);

// The statements that open, end and undo one kind of transaction (or savepoint).
struct TransactionKind {
    const char* begin;
    const char* commit;
    const char* rollback;
};
inline constexpr TransactionKind kDeferredTransaction{"BEGIN;", "COMMIT;", "ROLLBACK;"};
inline constexpr TransactionKind kImmediateTransaction{"BEGIN IMMEDIATE;", "COMMIT;", "ROLLBACK;"};

// What one transaction statement gave: SQLite's code and message (the message of the statement's error,
// else the connection's message after it).
struct TransactionStep {
    int rc = 0;
    std::string message;
    bool ok() const { return rc == 0; }
    explicit operator bool() const { return ok(); }
};

// One transaction on a connection: Begin() opens it, Commit() ends it, and one still open when the object
// goes out of scope is rolled back (its result ignored). A failed COMMIT leaves it open, to be rolled
// back. Each step takes an optional label: with one it is retried while busy or locked (the label names
// the retries in the log), without one it runs once.
class ScopedTransaction {
public:
    explicit ScopedTransaction(sqlite3* db, const TransactionKind& kind = kImmediateTransaction);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    TransactionStep Begin(const char* busyLabel = nullptr);
    TransactionStep Commit(const char* busyLabel = nullptr);
    // Runs the rollback statement now; afterwards nothing is open, whatever it gave.
    TransactionStep Rollback(const char* busyLabel = nullptr);
    // The transaction another owner began on this connection becomes this one's.
    void TakeOver();
    // Stops owning the open transaction without ending it: another owner took it, or SQLite ended it.
    void Disown();
    bool IsOpen() const { return open_; }

private:
    TransactionStep Run(const char* sql, const char* busyLabel);

    sqlite3* db_;
    TransactionKind kind_;
    bool open_ = false;
};

// What the process remembers of one database manager's connection and its open transaction.
struct TransactionAssociation {
    uint64_t connectionId = 0;   // 0 before the connection is registered
    uint64_t transactionId = 0;  // 0 when no transaction is open
    int64_t startTimeNs = 0;     // monotonic time at which that transaction's BEGIN started
    uint64_t startThreadId = 0;
};

// The process-wide association map, keyed by the address of the owning manager. A lookup of an
// unknown owner inserts and returns an all-zero record.
TransactionAssociation ReadTransactionAssociation(const void* owner);
void StoreTransactionAssociation(const void* owner, const TransactionAssociation& association);
void EraseTransactionAssociation(const void* owner);

// Transaction steps of an engine connection (role "engine"), writing the transaction and failure records
// of the database diagnostics. Each returns true when its statement succeeded. A failed BEGIN inside an
// open transaction leaves the recorded transaction id in place; a failed COMMIT that leaves the
// transaction open keeps it too, so the rollback that follows reports the same id.
bool BeginEngineTransaction(const void* owner, sqlite3* db);
bool CommitEngineTransaction(const void* owner, sqlite3* db);
bool RollbackEngineTransaction(const void* owner, sqlite3* db);

// Monotonic clock in nanoseconds.
int64_t MonotonicNowNs();

// Writes "[Perf] {label} took {ms} ms" when it goes out of scope.
class ScopedPerfTimer {
public:
    explicit ScopedPerfTimer(std::string label);
    ~ScopedPerfTimer();
    ScopedPerfTimer(const ScopedPerfTimer&) = delete;
    ScopedPerfTimer& operator=(const ScopedPerfTimer&) = delete;

private:
    std::string label_;
    int64_t start_ = 0;
};

}  // namespace DP
