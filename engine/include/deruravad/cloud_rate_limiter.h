#pragma once

// Throttle of cloud calls: per key (provider, account, bucket) a backoff window set after a throttled
// answer and a pacing slot that spaces permits. Waits end early when the calling thread's cancel flag
// (SetCloudThreadCancelFlag) is set.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "deruravad/export.h"

namespace DP {

class DP_API CloudRateLimiter {
public:
    CloudRateLimiter() = default;
    CloudRateLimiter(const CloudRateLimiter&) = delete;
    CloudRateLimiter& operator=(const CloudRateLimiter&) = delete;

    // Holds the key back for max(seconds, 1) seconds; a window is only ever lengthened.
    void Backoff(const std::string& key, int seconds);
    // Time left in the key's backoff window, 0 when none.
    std::chrono::nanoseconds DelayFor(const std::string& key) const;
    // Waits until the key's backoff window has passed (or the thread is cancelled).
    void WaitForPermit(const std::string& key);
    // Waits for the key's next paced slot (interval apart) outside its backoff window; false when
    // cancelled by the thread's flag or isCancelled.
    bool WaitForPacedPermitOrCancel(const std::string& key, std::chrono::milliseconds interval,
                                    const std::function<bool()>& isCancelled);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, TimePoint> backoffUntil_;
    std::unordered_map<std::string, TimePoint> pacedNext_;
};

DP_API std::string MakeCloudRateLimitKey(const std::string& provider, const std::string& accountId,
                                         const std::string& bucket);
DP_API CloudRateLimiter& GetSharedThumbnailRateLimiter();

// Seconds to hold back after a 429 or 503 (Retry-After, else 5 for 429 and 2 for 503, at most 60); 0 for
// any other status.
DP_API int ResolveOneDriveCdnBackoffSeconds(unsigned long httpStatus, const std::string& retryAfter,
                                            std::int64_t nowEpochSeconds);
DP_API int ResolveDropboxThumbnailBatchBackoffSeconds(unsigned long httpStatus, const std::string& retryAfter,
                                                      std::int64_t nowEpochSeconds);
// A Retry-After value (seconds or HTTP date) in milliseconds, 1000 to 2147483000; 0 when unusable.
DP_API int ParseCloudDeleteRetryAfterMs(const std::string& retryAfter, std::int64_t nowEpochSeconds);
// Wait before the next poll of a Dropbox delete job after a throttled poll; 0 for no throttle, -1 to
// give up.
DP_API int ResolveDropboxDeletePollDelayMs(unsigned long httpStatus, const std::string& retryAfter,
                                           int retryIndex, int elapsedMs, int jitterMs,
                                           std::int64_t nowEpochSeconds);
DP_API std::size_t ResolveOneDriveCdnWorkerCount(int requested, std::size_t items);
DP_API bool WaitForOneDriveCdnPermitOrCancel(CloudRateLimiter* limiter, const std::string& provider,
                                             const std::string& accountId,
                                             const std::function<bool()>& isCancelled);
DP_API int ApplyOneDriveCdnBackoff(CloudRateLimiter* limiter, const std::string& provider,
                                   const std::string& accountId, unsigned long httpStatus,
                                   const std::string& retryAfter, int curlCode);
DP_API bool WaitForDropboxThumbnailBatchPermitOrCancel(CloudRateLimiter* limiter, const std::string& provider,
                                                       const std::string& accountId,
                                                       const std::function<bool()>& isCancelled);
DP_API int ApplyDropboxThumbnailBatchBackoff(CloudRateLimiter* limiter, const std::string& provider,
                                             const std::string& accountId, unsigned long httpStatus,
                                             const std::string& retryAfter);

}  // namespace DP
