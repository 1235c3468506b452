/*
 * Cancel sets the flag once and runs the registered interrupt outside the lock.
 * SetActiveWaitCancel runs a newly registered interrupt at once if cancellation already happened.
 */
#include <utility>

#include "deruravad/cloud_auth.h"

namespace DP {

void CloudAuthCancelToken::Cancel() {
    std::function<void()> interrupt;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The exchange makes every Cancel after the first a no-op.
        if (canceled_.exchange(true))
            return;
        interrupt = activeWaitCancel_;
    }
    if (interrupt)
        interrupt();
}

void CloudAuthCancelToken::SetActiveWaitCancel(std::function<void()> interrupt) {
    std::function<void()> runNow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        activeWaitCancel_ = std::move(interrupt);
        if (canceled_.load() && activeWaitCancel_)
            runNow = activeWaitCancel_;
    }
    if (runNow)
        runNow();
}

}  // namespace DP
