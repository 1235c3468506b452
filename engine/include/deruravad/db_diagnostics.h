#pragma once

// The process identity that the database diagnostics use, and the process-start line that the desktop
// program writes into its own log.

#include <cstdint>
#include <string>

#include "deruravad/export.h"

namespace DP::DbDiagnostics {

struct ProcessStartDetails {
    uint32_t processId = 0;
    std::string instanceId;
    std::string startTime;  // rendered by the caller (ISO 8601, UTC, milliseconds)
    std::string executablePath;
};

// Process id and creation time ("<pid>-<creation time in 100 ns units since 1601>"); the same text for
// every caller, valid for the life of the process.
DP_API const std::string& ProcessInstanceId();
// Creation time of the process in Unix milliseconds (the first call's time when it cannot be read).
DP_API int64_t ProcessStartTimeUnixMillis();
// "[Process] start pid=... instance_id=... start_time=... exe=... "; empty when formatting fails.
DP_API std::string FormatProcessStart(const ProcessStartDetails& details);

}  // namespace DP::DbDiagnostics
