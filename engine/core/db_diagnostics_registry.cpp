/*
 * Hands out connection ids from one atomic counter and keeps a mutex-guarded map from each sqlite3
 * handle to its id, so diagnostics can name a connection from its raw handle. It walks a handle's
 * prepared statements, either to count them or to join their SQL texts for a close record, and it
 * names the close outcome from the close result code and that count. The process identity is built
 * once, on first use, from the process id and the platform's process start time, with a fallback
 * text when that time cannot be read.
 */
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "core/db_diagnostics.h"
#include "platform/process_identity.h"

// Connection identity: ids, the handle registry, outstanding statements, and the process identity.

namespace DP::DbDiagnostics {
namespace {

// Only this many SQL texts are joined into a capture; any further statements are still counted
// toward the total.
constexpr std::size_t kMaxCapturedStatements = 8;
// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

// Starts at 1 so that 0 stays free: ConnectionIdForHandle returns 0 for a handle that is not
// registered.
std::atomic<uint64_t> g_idCounter{1};

std::mutex g_registryMutex;
// Keyed by the raw handle pointer; registering the same handle again overwrites its id with the
// later one.
std::unordered_map<sqlite3*, uint64_t> g_registry;

struct ProcessIdentity {
    std::string instanceId;
    int64_t startUnixMillis = 0;
};

// With a readable start time the id is "<pid>-<creation>", for example unixMillis 1 gives creation
// 10000 + kFiletimeUnixEpoch. Otherwise it is built from wall-clock milliseconds, steady-clock
// nanoseconds and the read error, and the start time becomes the current time.
ProcessIdentity BuildProcessIdentity() {
    ProcessIdentity identity;
    const uint32_t pid = CurrentProcessId();
    const platform::ProcessStartTime start = platform::ReadProcessStartTime();
    if (start.ok && start.unixMillis >= 0) {
        const uint64_t creation = static_cast<uint64_t>(start.unixMillis) * 10000ULL + kFiletimeUnixEpoch;
        identity.instanceId = std::to_string(pid) + "-" + std::to_string(creation);
        // Reverses the conversion above, so a non-negative unixMillis comes back unchanged.
        identity.startUnixMillis = static_cast<int64_t>((creation - kFiletimeUnixEpoch) / 10000ULL);
        return identity;
    }
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const int64_t monoNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    identity.instanceId = std::to_string(pid) + "-fallback-" + std::to_string(nowMs) + "-" +
                          std::to_string(monoNs) + "-error-" + std::to_string(start.error);
    identity.startUnixMillis = nowMs;
    return identity;
}

const ProcessIdentity& Identity() {
    // A function-local static is initialised once, and safely across threads, so every caller sees
    // the same identity.
    static const ProcessIdentity identity = BuildProcessIdentity();
    return identity;
}

}  // namespace

uint64_t NextId() {
    // Relaxed order is enough because only the uniqueness of each returned value matters.
    return g_idCounter.fetch_add(1, std::memory_order_relaxed);
}

void RegisterConnection(sqlite3* handle, uint64_t connectionId) {
    if (!handle)
        return;
    // Any exception from locking or inserting is swallowed, and the handle simply stays
    // unregistered.
    try {
        std::lock_guard lock(g_registryMutex);
        g_registry[handle] = connectionId;
    } catch (...) {
    }
}

uint64_t ConnectionIdForHandle(sqlite3* handle) {
    try {
        std::lock_guard lock(g_registryMutex);
        const auto it = g_registry.find(handle);
        return it == g_registry.end() ? 0 : it->second;
    } catch (...) {
        return 0;
    }
}

bool UnregisterConnection(sqlite3* handle) {
    try {
        std::lock_guard lock(g_registryMutex);
        // True only when the handle had an entry; unregistering twice returns false the second
        // time.
        return g_registry.erase(handle) > 0;
    } catch (...) {
        return false;
    }
}

uint64_t CountOutstandingStatements(sqlite3* handle) {
    if (!handle)
        return 0;
    uint64_t count = 0;
    // sqlite3_next_stmt visits every prepared statement of the connection that is not yet
    // finalized, not only those that are running.
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt;
         stmt = sqlite3_next_stmt(handle, stmt))
        ++count;
    return count;
}

std::string CaptureOutstandingStatementSql(sqlite3* handle) {
    if (!handle)
        return {};
    try {
        std::string text;
        uint64_t total = 0;
        uint64_t captured = 0;
        for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt;
             stmt = sqlite3_next_stmt(handle, stmt)) {
            ++total;
            if (captured >= kMaxCapturedStatements)
                continue;
            const char* sql = sqlite3_sql(stmt);
            // A statement without SQL text is skipped, but it still counts toward the total.
            if (!sql)
                continue;
            if (!text.empty())
                text += " | ";
            text += TruncateRecordValue(sql);
            ++captured;
        }
        // For 10 statements this appends "...[truncated statements total=10 captured=8]" after
        // eight texts.
        if (total > captured) {
            if (!text.empty())
                text += " | ";
            text += "...[truncated statements total=" + std::to_string(total) +
                    " captured=" + std::to_string(captured) + "]";
        }
        // The joined text is capped again, because eight capped values together can exceed
        // kMaxRecordValueBytes.
        return TruncateRecordValue(text);
    } catch (...) {
        return {};
    }
}

std::string CloseOutcomeName(int32_t closeRc, uint64_t outstandingStatements) {
    // A failed close wins: its name ignores the statement count.
    if (closeRc != 0)
        return "close_v2_failed";
    if (outstandingStatements != 0)
        return "close_v2_deferred_statements";
    return "close_v2_ok";
}

uint32_t CurrentProcessId() {
    return platform::CurrentProcessId();
}

uint64_t CurrentThreadId() {
    return platform::CurrentThreadId();
}

bool IsSlowTransaction(int64_t durationMs) {
    // The bound is inclusive: 5000 ms counts as slow and 4999 ms does not.
    return durationMs >= kSlowTransactionMs;
}

// The reference stays valid for the whole process, because it points into the once-built identity.
const std::string& ProcessInstanceId() {
    return Identity().instanceId;
}

int64_t ProcessStartTimeUnixMillis() {
    return Identity().startUnixMillis;
}

}  // namespace DP::DbDiagnostics
