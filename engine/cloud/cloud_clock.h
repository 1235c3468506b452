#pragma once

// The clock and the sleep behind every wait of the cloud code (back-off windows, rate-limit pacing, retry
// pauses). A test installs a virtual clock: a sleep then moves it forward at once instead of waiting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace DP {

using CloudClock = std::chrono::steady_clock;

CloudClock::time_point CloudNow();
// Sleeps for the time (moves the virtual clock when one is installed).
void CloudSleepFor(std::chrono::nanoseconds duration);
// Sleeps for the time unless stop() turns true, which is checked about every 50 ms; false when stopped.
// On a virtual clock the time passes at once (one recorded sleep) unless stop() is true before it.
bool CloudSleepUnless(std::chrono::nanoseconds duration, const std::function<bool()>& stop);

// Whole seconds since the Unix epoch by the system clock (retry-after and expiry times).
std::int64_t NowEpochSeconds();

// While it lives, CloudNow runs on a virtual clock that CloudSleepFor advances; it records each sleep.
class ScopedVirtualCloudClock {
public:
    ScopedVirtualCloudClock();
    ~ScopedVirtualCloudClock();
    ScopedVirtualCloudClock(const ScopedVirtualCloudClock&) = delete;
    ScopedVirtualCloudClock& operator=(const ScopedVirtualCloudClock&) = delete;

    // Every sleep since the clock was installed, in milliseconds (rounded up), in the order taken.
    std::vector<std::int64_t> SleptMs() const;
    std::int64_t TotalSleptMs() const;
};

}  // namespace DP
