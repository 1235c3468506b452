/*
 * Holds a table, guarded by one mutex, that maps each failure key to the time it was last written
 * and the repeats held back since then. ShouldEmitFailure first prunes idle expired entries, then
 * admits a new key, holds back a repeat inside the window, or lets a repeat through once the
 * window is over and reports its held-back count. TakeSuppressedCount removes all keys that begin
 * with a connection's "<id>|" prefix and sums their pending repeats. Time comes from an
 * installable clock, or else from the steady clock.
 */
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "core/db_diagnostics.h"
#include "core/db_diagnostics_detail.h"

// The failure suppression window: a repeated failure key is written at most once per window, and the
// repeats held back are counted.

namespace DP::DbDiagnostics {
namespace {

struct SuppressionEntry {
    // Nanoseconds on the suppression clock at which this key was last let through.
    int64_t lastWrittenNs = 0;
    // Repeats of this key held back since it was last let through.
    uint64_t pending = 0;
};
std::mutex g_suppressionMutex;
std::unordered_map<std::string, SuppressionEntry> g_suppressionTable;

std::mutex g_clockMutex;
SuppressionClock g_clock;

// A clock that stands still or runs backwards counts as inside the window, and the unsigned
// subtraction cannot overflow. With lastWritten 0, a now of 59'999'999'999 is inside and a now of
// 60'000'000'000 is outside.
bool WithinWindow(int64_t now, int64_t lastWritten) {
    if (now <= lastWritten)
        return true;
    return static_cast<uint64_t>(now) - static_cast<uint64_t>(lastWritten) <
           static_cast<uint64_t>(kFailureSuppressionWindowNs);
}

}  // namespace

namespace detail {

int64_t SuppressionNow() {
    // The callable is copied under the lock and called outside it, so a slow clock never holds
    // g_clockMutex; a clock that throws falls through to the steady clock.
    SuppressionClock clock;
    try {
        std::lock_guard lock(g_clockMutex);
        clock = g_clock;
    } catch (...) {
        clock = nullptr;
    }
    if (clock) {
        try {
            return clock();
        } catch (...) {
        }
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ShouldEmitFailure(const std::string& key, int64_t now, uint64_t& suppressedOut) {
    suppressedOut = 0;
    // An overlong key is never written and never stored.
    if (key.size() > kMaxRecordValueBytes)
        return false;
    try {
        std::lock_guard lock(g_suppressionMutex);
        for (auto it = g_suppressionTable.begin(); it != g_suppressionTable.end();) {
            // Entries still holding repeats are kept even after their window ends, so that their
            // count is not lost.
            if (it->second.pending == 0 && !WithinWindow(now, it->second.lastWrittenNs))
                it = g_suppressionTable.erase(it);
            else
                ++it;
        }
        const auto found = g_suppressionTable.find(key);
        if (found == g_suppressionTable.end()) {
            // With 256 keys live, a new key is dropped: it is neither written nor tracked.
            if (g_suppressionTable.size() >= kMaxSuppressionKeys)
                return false;
            g_suppressionTable.emplace(key, SuppressionEntry{now, 0});
            return true;
        }
        if (WithinWindow(now, found->second.lastWrittenNs)) {
            ++found->second.pending;
            return false;
        }
        // The window is over: the failure is written, the repeats held back are reported, and a
        // new window starts now.
        found->second.lastWrittenNs = now;
        suppressedOut = found->second.pending;
        found->second.pending = 0;
        return true;
    } catch (...) {
        return false;
    }
}

uint64_t TakeSuppressedCount(uint64_t connectionId) {
    try {
        const std::string prefix = std::to_string(connectionId) + "|";
        uint64_t total = 0;
        std::lock_guard lock(g_suppressionMutex);
        for (auto it = g_suppressionTable.begin(); it != g_suppressionTable.end();) {
            // The trailing "|" in the prefix keeps connection 1 from matching the keys of
            // connection 12.
            if (it->first.compare(0, prefix.size(), prefix) == 0) {
                total += it->second.pending;
                it = g_suppressionTable.erase(it);
            } else {
                ++it;
            }
        }
        return total;
    } catch (...) {
        return 0;
    }
}

}  // namespace detail

// Installing an empty callable makes SuppressionNow use the steady clock again.
void SetSuppressionClock(SuppressionClock clock) {
    try {
        std::lock_guard lock(g_clockMutex);
        g_clock = std::move(clock);
    } catch (...) {
    }
}

}  // namespace DP::DbDiagnostics
