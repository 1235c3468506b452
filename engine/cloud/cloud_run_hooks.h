#pragma once

// What cloud requests need of the run above them; the run layer fills it from its progress bridge.
#include <functional>
#include <string>

namespace DP {

struct CloudRunHooks {
    // True once the run is being cancelled.
    std::function<bool()> isCancelled;
    // Called with the phase name ("thumbnail", ...) and a short detail each time a request is retried.
    std::function<void(const char* phase, const std::string& detail)> reportRetry;
};

// Null hooks or empty members: never cancelled, retries go unreported.
inline bool CloudRunCancelled(const CloudRunHooks* hooks) {
    return hooks && hooks->isCancelled && hooks->isCancelled();
}
inline void CloudRunReportRetry(const CloudRunHooks* hooks, const char* phase, const std::string& detail) {
    if (hooks && hooks->reportRetry)
        hooks->reportRetry(phase, detail);
}

}  // namespace DP
