#pragma once

// Diagnostic identity and structured log records of every SQLite connection of the process: open,
// transaction steps, statement failures (with a 60 s suppression window per key), close and clean-up;
// plus the process identity and the process-start line of the desktop program.
//
// Every function may be called from any thread and none throws. Records go to the installed record sink,
// else to the engine logger, else nowhere.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "deruravad/db_diagnostics.h"

struct sqlite3;

namespace DP::DbDiagnostics {

struct ConnectionOpenRecord {
    uint64_t connectionId = 0;
    std::string role;  // "engine", "cloud", "dpui-query" or "dpui-mutation"
    int32_t flags = 0;
    std::string dbPath;
    uint32_t processId = 0;
    uint64_t threadId = 0;
    int32_t busyTimeoutMs = 0;
};

struct ConnectionCloseRecord {
    uint64_t connectionId = 0;
    std::string role;
    int32_t rc = 0;
    int32_t preCloseLastExtendedRc = 0;
    bool autocommit = true;
    uint64_t outstandingStatements = 0;
    std::string outcome;  // CloseOutcomeName
    std::string statementSql;
};

struct TransactionRecord {
    uint64_t connectionId = 0;
    uint64_t transactionId = 0;
    std::string operation;  // "begin", "commit", "rollback"
    std::string outcome;    // "success", "commit", "rollback" or "failure"
    int64_t durationMs = 0;
    bool autocommit = true;
    std::string sql;
    int32_t rc = 0;
    int32_t extendedRc = 0;
    std::string sqliteMessage;
    uint64_t startThreadId = 0;
    uint64_t endThreadId = 0;
};

struct FailureRecord {
    uint64_t connectionId = 0;
    uint64_t transactionId = 0;
    std::string role;
    std::string operation;
    std::string dbPath;
    int32_t rc = 0;
    int32_t extendedRc = 0;
    bool autocommit = true;
    std::string sqliteMessage;
    std::string sql;
    std::vector<std::pair<std::string, std::string>> bindings;  // (name, value) in binding order
};

// Largest value written into a record field, and largest failure record.
inline constexpr std::size_t kMaxRecordValueBytes = 2048;
inline constexpr std::size_t kMaxFailureRecordBytes = 8192;
// A repeated failure (connection, operation, rc) is written at most once per window.
inline constexpr int64_t kFailureSuppressionWindowNs = 60'000'000'000;
inline constexpr std::size_t kMaxSuppressionKeys = 256;
inline constexpr int64_t kSlowTransactionMs = 5000;

uint64_t NextId();
void RegisterConnection(sqlite3* handle, uint64_t connectionId);
uint64_t ConnectionIdForHandle(sqlite3* handle);
bool UnregisterConnection(sqlite3* handle);

uint64_t CountOutstandingStatements(sqlite3* handle);
std::string CaptureOutstandingStatementSql(sqlite3* handle);
std::string CloseOutcomeName(int32_t closeRc, uint64_t outstandingStatements);

uint32_t CurrentProcessId();
uint64_t CurrentThreadId();
bool IsSlowTransaction(int64_t durationMs);

void RecordOpen(const ConnectionOpenRecord& record);
void RecordClose(const ConnectionCloseRecord& record);
void RecordTransaction(const TransactionRecord& record);
void RecordFailure(const FailureRecord& record);
void FlushFailureSuppression(uint64_t connectionId);
void RecordAssociationCleanup(uint64_t connectionId, bool removed);

// One process-wide slot each. The sink takes every record text in place of the engine logger; the clock
// returns monotonic nanoseconds for the failure suppression window. An empty callable uninstalls.
using RecordSink = std::function<void(const std::string& text)>;
using SuppressionClock = std::function<int64_t()>;
void SetRecordSink(RecordSink sink);
void SetSuppressionClock(SuppressionClock clock);

// Record formatting, exposed for tests. Each returns an empty text instead of throwing.
// A value is capped at kMaxRecordValueBytes without splitting a UTF-8 character; CR, LF and other control
// bytes are written as "\r", "\n", "\t" or "\xNN" so that no value can break the record's line.
std::string TruncateRecordValue(const std::string& value);
std::string FormatOpenRecord(const ConnectionOpenRecord& record);
std::string FormatCloseRecord(const ConnectionCloseRecord& record);
std::string FormatTransactionRecord(const TransactionRecord& record);
std::string FormatFailureRecord(const FailureRecord& record);
// True when a binding of this name carries a secret and its value is written as "<redacted>".
bool IsSecretBindingName(const std::string& name);

}  // namespace DP::DbDiagnostics
