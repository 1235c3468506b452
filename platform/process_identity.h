#pragma once

// Identity of the running process and thread.
#include <cstdint>

namespace platform {

std::uint32_t CurrentProcessId();
// Kernel thread id (gettid).
std::uint32_t CurrentThreadId();

struct ProcessStartTime {
    bool ok = false;
    std::int64_t unixMillis = 0;  // when ok
    int error = 0;                // errno-style code when not ok
};

// Start time of this process from /proc/self/stat and the boot time in /proc/stat
// (resolution of one clock tick).
ProcessStartTime ReadProcessStartTime();

}  // namespace platform
