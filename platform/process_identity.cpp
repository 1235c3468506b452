/*
 * Gives the ids of the running process and thread, and the process's start time in Unix
 * milliseconds. The start in clock ticks since boot from /proc/self/stat is scaled by the
 * clock-tick rate and added to the boot time in seconds from /proc/stat. A read or parse failure
 * is reported in the result's error field.
 */
#include "platform/process_identity.h"

#include "platform/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <string>

namespace platform {
namespace {

// Succeeds when at least one digit was parsed and the value fit; text after the number is allowed,
// as after btime's digits.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr != text.data();
}

}  // namespace

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(::gettid());
}

ProcessStartTime ReadProcessStartTime() {
    ProcessStartTime result;
    const auto selfStat = ReadSmallTextFile("/proc/self/stat");
    const auto systemStat = ReadSmallTextFile("/proc/stat");
    if (!selfStat || !systemStat) {
        // When the failed read left errno at 0, ENOENT is reported so that a failure never carries
        // error 0.
        result.error = errno != 0 ? errno : ENOENT;
        return result;
    }
    const std::string& stat = *selfStat;
    const std::string& procStat = *systemStat;
    // The command name in parentheses may hold spaces: fields are counted after its closing ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        result.error = EINVAL;
        return result;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after ')'; starttime is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) {
            result.error = EINVAL;
            return result;
        }
    }
    std::uint64_t startTicks = 0;
    const auto btimePos = procStat.find("\nbtime ");
    std::int64_t bootSeconds = 0;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ParseNumber(field, startTicks) || btimePos == std::string::npos ||
        !ParseNumber(std::string_view(procStat).substr(btimePos + 7), bootSeconds) || ticksPerSecond <= 0) {
        result.error = EINVAL;
        return result;
    }
    result.ok = true;
    // Example: starttime 12345 at 100 ticks per second is 123450 ms after boot, added to btime
    // times 1000; integer division drops any part below one millisecond.
    result.unixMillis =
        bootSeconds * 1000 +
        static_cast<std::int64_t>(startTicks * 1000 / static_cast<std::uint64_t>(ticksPerSecond));
    return result;
}

}  // namespace platform
