/*
 * Turns SQLite connection, transaction, failure and process-start records into one-line "key=value
 * " texts and sends each to the installed record sink or, when none is installed, to the engine
 * logger. Every field value goes through TruncateRecordValue, which escapes control bytes and caps
 * the value at kMaxRecordValueBytes without splitting a UTF-8 character. Failure records also
 * redact secret-looking bindings and are capped as a whole at kMaxFailureRecordBytes. Repeats of
 * the same failure are held back by the detail suppression helpers, and the held-back count is
 * emitted later. The sink is one global, guarded by a mutex and replaced through SetRecordSink;
 * the Format functions return an empty string instead of throwing.
 */
#include "core/db_diagnostics.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "core/common_unit.h"
#include "core/db_diagnostics_detail.h"
#include "core/engine_log.h"
#include "core/utf8_text.h"

// The record texts and where they go: the installed record sink, else the engine logger.

namespace DP::DbDiagnostics {
namespace {

// Appended when a whole failure record is cut; its length is reserved before the cut point is
// chosen.
constexpr std::string_view kRecordTruncatedMarker = "...[record truncated]";
// Written in place of the value of any binding whose name IsSecretBindingName flags.
constexpr std::string_view kRedactedValue = "<redacted>";

// Binding names (lower-cased, '-' as '_') that mark a secret value.
constexpr std::string_view kSecretNameWords[] = {
    "token",      "authorization", "password", "cookie",   "sentry_key", "secret",
    "credential", "api_key",       "apikey",   "verifier", "refresh",
};

// The sink is copied under this mutex and called after the lock is released, so a sink may call
// SetRecordSink without deadlocking.
std::mutex g_sinkMutex;
RecordSink g_sink;

// C0 controls and DEL only; bytes from 0x80 up pass through, so UTF-8 text is never escaped.
bool IsControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Must match exactly what AppendEscaped writes for the byte: 1 for a printable byte, 2 for "\r",
// "\n" or "\t", and 4 for "\xHH" (0x01 becomes "\x01").
std::size_t EscapedLength(unsigned char c) {
    if (!IsControlByte(c))
        return 1;
    return (c == '\r' || c == '\n' || c == '\t') ? 2 : 4;
}

void AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!IsControlByte(c)) {
            out += ch;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Two upper-case hex digits, high nibble first: 0x1B becomes "\x1B".
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

// Each field ends with a space, so every record text built from fields ends with one.
void AppendRecordField(std::string& out, std::string_view key, const std::string& value) {
    out += key;
    out += '=';
    out += TruncateRecordValue(value);
    out += ' ';
}

void AppendRecordField(std::string& out, std::string_view key, int64_t value) {
    AppendRecordField(out, key, std::to_string(value));
}

void AppendRecordField(std::string& out, std::string_view key, uint64_t value) {
    AppendRecordField(out, key, std::to_string(value));
}

void AppendRecordField(std::string& out, std::string_view key, bool value) {
    AppendRecordField(out, key, std::string(value ? "true" : "false"));
}

// For example "X-Api-Key" becomes "x_api_key", which then contains "api_key".
std::string NormalizeBindingName(const std::string& name) {
    std::string normalized = CommonUnit::ToLowerAscii(name);
    std::replace(normalized.begin(), normalized.end(), '-', '_');
    return normalized;
}

// True when a sink is installed: it then received the text (or threw, and the record is dropped).
bool DeliverToRecordSink(const std::string& text) {
    // If taking the lock throws, the record counts as delivered and is dropped rather than logged.
    RecordSink sink;
    try {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    } catch (...) {
        return true;
    }
    // An empty function means no sink is installed, so the caller falls back to the logger.
    if (!sink)
        return false;
    try {
        sink(text);
    } catch (...) {
    }
    return true;
}

void EmitInfoText(const std::string& text) {
    if (DeliverToRecordSink(text))
        return;
    LogLine(spdlog::level::info, "{}", text);
}

void EmitFailureText(const std::string& text) {
    if (DeliverToRecordSink(text))
        return;
    // An empty text is what a Format function returns when it threw, so a fixed message is logged
    // instead.
    if (text.empty())
        LogLine(spdlog::level::err, "SQLite failure: diagnostic formatting failed");
    else
        LogLine(spdlog::level::err, "SQLite failure: {}", text);
}

}  // namespace

using detail::ShouldEmitFailure;
using detail::SuppressionNow;
using detail::TakeSuppressedCount;

// Measures the escaped size first; if it fits and equals the raw size, there were no control bytes
// and the value is returned unchanged.
std::string TruncateRecordValue(const std::string& value) {
    try {
        std::size_t escapedSize = 0;
        for (const char c : value)
            escapedSize += EscapedLength(static_cast<unsigned char>(c));
        if (escapedSize <= kMaxRecordValueBytes)
            return escapedSize == value.size() ? value : Escaped(value);

        // For a 5000-byte value the marker is "...[truncated original_bytes=5000]", 34 bytes, so
        // 34 bytes of the cap are reserved for it.
        const std::string marker = "...[truncated original_bytes=" + std::to_string(value.size()) + "]";
        // If the marker alone reaches the cap, no content is kept and the result is just the
        // marker.
        const std::size_t budget =
            marker.size() >= kMaxRecordValueBytes ? 0 : kMaxRecordValueBytes - marker.size();
        std::string out;
        out.reserve(kMaxRecordValueBytes);
        // Whole characters (a byte and the continuation bytes after it) while they fit, escapes included.
        std::size_t i = 0;
        while (i < value.size()) {
            // The unit's size is the lead byte's escaped length plus one per continuation byte, as
            // continuation bytes are never escaped; "é" counts 2.
            std::size_t end = i + 1;
            std::size_t unitSize = EscapedLength(static_cast<unsigned char>(value[i]));
            while (end < value.size() && IsUtf8ContinuationByte(value[end])) {
                ++end;
                ++unitSize;
            }
            // Stops at the first unit that does not fit, so the kept text may end short of the
            // budget but never inside a character.
            if (out.size() + unitSize > budget)
                break;
            AppendEscaped(out, std::string_view(value).substr(i, end - i));
            i = end;
        }
        out += marker;
        return out;
    } catch (...) {
        return {};
    }
}

// Matches by substring, so "access-token" and also "refresh_interval" are treated as secret.
bool IsSecretBindingName(const std::string& name) {
    const std::string normalized = NormalizeBindingName(name);
    for (const std::string_view word : kSecretNameWords) {
        if (normalized.find(word) != std::string::npos)
            return true;
    }
    return false;
}

std::string FormatOpenRecord(const ConnectionOpenRecord& record) {
    try {
        std::string out = "[SQLite] open ";
        AppendRecordField(out, "connection_id", record.connectionId);
        AppendRecordField(out, "role", record.role);
        AppendRecordField(out, "flags", static_cast<int64_t>(record.flags));
        AppendRecordField(out, "db_path", record.dbPath);
        AppendRecordField(out, "pid", static_cast<uint64_t>(record.processId));
        AppendRecordField(out, "tid", record.threadId);
        AppendRecordField(out, "busy_timeout", static_cast<int64_t>(record.busyTimeoutMs));
        return out;
    } catch (...) {
        return {};
    }
}

std::string FormatCloseRecord(const ConnectionCloseRecord& record) {
    try {
        std::string out = "[SQLite] close ";
        AppendRecordField(out, "connection_id", record.connectionId);
        AppendRecordField(out, "role", record.role);
        AppendRecordField(out, "rc", static_cast<int64_t>(record.rc));
        AppendRecordField(out, "pre_close_last_extended_rc",
                          static_cast<int64_t>(record.preCloseLastExtendedRc));
        AppendRecordField(out, "autocommit", record.autocommit);
        AppendRecordField(out, "outstanding_statements", record.outstandingStatements);
        AppendRecordField(out, "outcome", record.outcome);
        // Left out entirely when there is no statement text.
        if (!record.statementSql.empty())
            AppendRecordField(out, "statement_sql", record.statementSql);
        return out;
    } catch (...) {
        return {};
    }
}

std::string FormatTransactionRecord(const TransactionRecord& record) {
    try {
        std::string out = "[SQLite] transaction ";
        AppendRecordField(out, "connection_id", record.connectionId);
        AppendRecordField(out, "transaction_id", record.transactionId);
        AppendRecordField(out, "operation", record.operation);
        AppendRecordField(out, "outcome", record.outcome);
        AppendRecordField(out, "duration_ms", record.durationMs);
        AppendRecordField(out, "autocommit", record.autocommit);
        if (!record.sql.empty())
            AppendRecordField(out, "sql", record.sql);
        AppendRecordField(out, "rc", static_cast<int64_t>(record.rc));
        AppendRecordField(out, "extended_rc", static_cast<int64_t>(record.extendedRc));
        AppendRecordField(out, "sqlite_message", record.sqliteMessage);
        AppendRecordField(out, "start_thread_id", record.startThreadId);
        AppendRecordField(out, "end_thread_id", record.endThreadId);
        return out;
    } catch (...) {
        return {};
    }
}

std::string FormatFailureRecord(const FailureRecord& record) {
    try {
        std::string out;
        out.reserve(kMaxFailureRecordBytes);
        // Taken from the current process, not from the record.
        AppendRecordField(out, "process_id", static_cast<uint64_t>(CurrentProcessId()));
        AppendRecordField(out, "connection_id", record.connectionId);
        AppendRecordField(out, "transaction_id", record.transactionId);
        AppendRecordField(out, "role", record.role);
        AppendRecordField(out, "operation", record.operation);
        AppendRecordField(out, "db_path", record.dbPath);
        AppendRecordField(out, "rc", static_cast<int64_t>(record.rc));
        AppendRecordField(out, "extended_rc", static_cast<int64_t>(record.extendedRc));
        AppendRecordField(out, "autocommit", record.autocommit);
        AppendRecordField(out, "sqlite_message", record.sqliteMessage);
        AppendRecordField(out, "sql", record.sql);
        for (const auto& [name, value] : record.bindings) {
            // The name is escaped and capped because it becomes part of the key, but the secret
            // check uses the raw name.
            const std::string key = "binding." + TruncateRecordValue(name);
            AppendRecordField(out, key, IsSecretBindingName(name) ? std::string(kRedactedValue) : value);
        }
        // The cut point comes from Utf8CutBefore at the cap minus the marker length, leaving room
        // for the marker.
        if (out.size() > kMaxFailureRecordBytes) {
            const std::size_t cut =
                Utf8CutBefore(out, kMaxFailureRecordBytes - kRecordTruncatedMarker.size());
            out.resize(cut);
            out += kRecordTruncatedMarker;
        }
        return out;
    } catch (...) {
        return {};
    }
}

void RecordOpen(const ConnectionOpenRecord& record) {
    EmitInfoText(FormatOpenRecord(record));
}

void RecordClose(const ConnectionCloseRecord& record) {
    EmitInfoText(FormatCloseRecord(record));
}

void RecordTransaction(const TransactionRecord& record) {
    // A commit under kSlowTransactionMs gets only five fields and, without a sink, goes to the
    // debug level; slow commits and every other outcome get the full record at info.
    if (record.durationMs < kSlowTransactionMs && record.outcome == "commit") {
        try {
            const std::string operation = Escaped(record.operation);
            const std::string text =
                "[SQLite] transaction connection_id=" + std::to_string(record.connectionId) +
                " transaction_id=" + std::to_string(record.transactionId) + " operation=" + operation +
                " outcome=commit duration_ms=" + std::to_string(record.durationMs) + " ";
            // The sink text keeps the trailing space so it matches the field format of the other
            // records.
            if (DeliverToRecordSink(text))
                return;
            DP::LogLine(spdlog::level::debug,
                        "[SQLite] transaction connection_id={} transaction_id={} operation={} outcome=commit "
                        "duration_ms={}",
                        record.connectionId, record.transactionId, operation, record.durationMs);
        } catch (...) {
        }
        return;
    }
    EmitInfoText(FormatTransactionRecord(record));
}

void RecordFailure(const FailureRecord& record) {
    try {
        // Failures repeat-suppressed together share connection, operation and rc; connection 7,
        // operation "step", rc 5 gives "7|step|5".
        const std::string key =
            std::to_string(record.connectionId) + "|" + record.operation + "|" + std::to_string(record.rc);
        const int64_t now = SuppressionNow();
        uint64_t suppressed = 0;
        // Decides whether this failure is emitted now and reports through `suppressed` how many
        // matching ones were held back before it.
        if (!ShouldEmitFailure(key, now, suppressed))
            return;
        // The held-back count is emitted before the record that ends the suppression.
        if (suppressed > 0) {
            EmitFailureText("[SQLite] failure suppression connection_id=" +
                            std::to_string(record.connectionId) + " operation=" + Escaped(record.operation) +
                            " rc=" + std::to_string(record.rc) + " suppressed=" + std::to_string(suppressed));
        }
        EmitFailureText(FormatFailureRecord(record));
    } catch (...) {
    }
}

// Takes and clears the connection's held-back count; nothing is written when it is zero.
void FlushFailureSuppression(uint64_t connectionId) {
    const uint64_t suppressed = TakeSuppressedCount(connectionId);
    if (suppressed == 0)
        return;
    try {
        EmitFailureText("[SQLite] failure suppression connection_id=" + std::to_string(connectionId) +
                        " suppressed=" + std::to_string(suppressed));
    } catch (...) {
    }
}

// Reports whether the connection's association was removed during cleanup.
void RecordAssociationCleanup(uint64_t connectionId, bool removed) {
    try {
        EmitInfoText("[SQLite] association_cleanup connection_id=" + std::to_string(connectionId) +
                     " association_removed=" + (removed ? "true" : "false"));
    } catch (...) {
    }
}

std::string FormatProcessStart(const ProcessStartDetails& details) {
    try {
        std::string out = "[Process] start ";
        AppendRecordField(out, "pid", static_cast<uint64_t>(details.processId));
        AppendRecordField(out, "instance_id", details.instanceId);
        AppendRecordField(out, "start_time", details.startTime);
        AppendRecordField(out, "exe", details.executablePath);
        return out;
    } catch (...) {
        return {};
    }
}

// An empty sink sends records back to the logger; if locking throws, the previous sink stays.
void SetRecordSink(RecordSink sink) {
    try {
        std::lock_guard lock(g_sinkMutex);
        g_sink = std::move(sink);
    } catch (...) {
    }
}

}  // namespace DP::DbDiagnostics
