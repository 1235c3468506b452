#pragma once

// The failure suppression window, shared by the diagnostics' record writers.

#include <cstdint>
#include <string>

namespace DP::DbDiagnostics::detail {

// Monotonic nanoseconds from the installed suppression clock, else the steady clock.
int64_t SuppressionNow();
// Decides whether a failure of this key is written now; `suppressedOut` receives the repeats held back
// since the key was last written.
bool ShouldEmitFailure(const std::string& key, int64_t now, uint64_t& suppressedOut);
// Removes the connection's keys and returns the repeats they held back.
uint64_t TakeSuppressedCount(uint64_t connectionId);

}  // namespace DP::DbDiagnostics::detail
