/*
 * Time and sleeps for cloud code read the real clock unless a ScopedVirtualCloudClock is alive.
 * While one is, CloudNow adds an offset, and CloudSleepFor advances that offset instead of
 * blocking and records each sleep in whole milliseconds for the caller to read.
 */
#include "cloud/cloud_clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace DP {
namespace {

struct VirtualClock {
    std::atomic<std::int64_t> offsetNs{0};
    mutable std::mutex mutex;
    std::vector<std::int64_t> slept;
};

std::atomic<VirtualClock*> g_virtual{nullptr};

}  // namespace

CloudClock::time_point CloudNow() {
    const auto now = CloudClock::now();
    if (const VirtualClock* v = g_virtual.load(std::memory_order_acquire))
        return now + std::chrono::nanoseconds(v->offsetNs.load(std::memory_order_relaxed));
    return now;
}

void CloudSleepFor(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0)
        return;
    if (VirtualClock* v = g_virtual.load(std::memory_order_acquire)) {
        v->offsetNs.fetch_add(duration.count(), std::memory_order_relaxed);
        {
            std::lock_guard lock(v->mutex);
            // Rounds up to whole milliseconds: 1.5 ms records 2 and 1 ns records 1.
            v->slept.push_back((duration.count() + 999999) / 1000000);
        }
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(duration);
}

// Real sleeps run in 50 ms slices with stop checked after each one, so 120 ms sleeps 50, 50 and 20
// ms. Returns false as soon as stop is true, or true once the full duration has passed.
bool CloudSleepUnless(std::chrono::nanoseconds duration, const std::function<bool()>& stop) {
    constexpr auto kSlice = std::chrono::milliseconds(50);
    if (stop())
        return false;
    if (g_virtual.load(std::memory_order_acquire)) {
        CloudSleepFor(duration);
        return !stop();
    }
    for (auto left = duration; left.count() > 0; left -= kSlice) {
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, kSlice));
        if (stop())
            return false;
    }
    return true;
}

ScopedVirtualCloudClock::ScopedVirtualCloudClock() {
    g_virtual.store(new VirtualClock, std::memory_order_release);
}

ScopedVirtualCloudClock::~ScopedVirtualCloudClock() {
    // The global is cleared before the delete, so later readers see null rather than freed memory.
    delete g_virtual.exchange(nullptr, std::memory_order_acq_rel);
}

std::vector<std::int64_t> ScopedVirtualCloudClock::SleptMs() const {
    const VirtualClock* v = g_virtual.load(std::memory_order_acquire);
    if (!v)
        return {};
    std::lock_guard lock(v->mutex);
    return v->slept;
}

// The sum of the recorded sleeps, each already rounded up to whole milliseconds.
std::int64_t ScopedVirtualCloudClock::TotalSleptMs() const {
    std::int64_t total = 0;
    for (const std::int64_t ms : SleptMs())
        total += ms;
    return total;
}

std::int64_t NowEpochSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace DP
