/*
 * Throttles cloud requests per key "provider:account:bucket". Backoff records a deadline before
 * which the key must wait, and the paced wait also hands out one permit per interval; both live in
 * maps guarded by one mutex. Callers wait for a permit before a request. After a 429 or 503
 * answer, they turn its status and Retry-After header into backoff seconds through the Resolve
 * helpers and record them. The Resolve and Parse helpers depend only on their inputs and the given
 * epoch time, and the shared thumbnail limiter is one function-local instance for the process.
 */
#include "deruravad/cloud_rate_limiter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <curl/curl.h>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "core/engine_log.h"

namespace DP {
namespace {

using Clock = std::chrono::steady_clock;
// Longest single sleep, so a cancel is noticed within about 200 ms even during a long backoff.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// Upper bound in seconds such that times 1000 still fits a 32-bit int (2147483000 ms).
constexpr int kMaxRetryAfterSeconds = 2147483;
// OneDrive thumbnail CDN pacing: one permit per 125 ms per account and bucket, about eight per
// second.
constexpr auto kCdnPacing = std::chrono::milliseconds(125);

// Records the resolved backoff under the bucket's key and returns its seconds; returns 0 for
// statuses other than 429 and 503, recording nothing. The delay is returned and logged even
// without a limiter.
int ApplyBackoff(CloudRateLimiter* limiter, const std::string& provider, const std::string& accountId,
                 unsigned long httpStatus, const std::string& retryAfter, const char* bucket) {
    const int delay = ResolveOneDriveCdnBackoffSeconds(httpStatus, retryAfter, NowEpochSeconds());
    if (delay < 1)
        return 0;
    if (limiter)
        limiter->Backoff(MakeCloudRateLimitKey(provider, accountId, bucket), delay);
    LogWarn("[CloudScan][{}] backoff provider={} http_status={} retry_after={} delay_sec={}", bucket,
            provider, httpStatus, retryAfter, delay);
    return delay;
}

// Without a limiter there is no waiting at all: only the cancel check decides, and the result is
// true unless cancelled.
bool PacedOrCancelCheck(CloudRateLimiter* limiter, const std::string& provider, const std::string& accountId,
                        const char* bucket, std::chrono::milliseconds interval,
                        const std::function<bool()>& isCancelled) {
    if (limiter)
        return limiter->WaitForPacedPermitOrCancel(MakeCloudRateLimitKey(provider, accountId, bucket),
                                                   interval, isCancelled);
    return !(isCancelled && isCancelled());
}

}  // namespace

void CloudRateLimiter::Backoff(const std::string& key, int seconds) {
    // Seconds below 1 count as 1.
    const auto until = CloudNow() + std::chrono::seconds(std::max(seconds, 1));
    std::lock_guard lock(mutex_);
    auto& slot = backoffUntil_[key];
    // Keeps the later deadline, so a shorter Retry-After never shortens a backoff already in
    // force.
    slot = std::max(slot, until);
}

std::chrono::nanoseconds CloudRateLimiter::DelayFor(const std::string& key) const {
    const auto now = CloudNow();
    std::lock_guard lock(mutex_);
    const auto it = backoffUntil_.find(key);
    // Expired deadlines stay in the map and simply read as zero delay.
    if (it == backoffUntil_.end() || it->second <= now)
        return std::chrono::nanoseconds(0);
    return it->second - now;
}

void CloudRateLimiter::WaitForPermit(const std::string& key) {
    // Re-reads the delay after each slice, since another thread's Backoff may extend it. On cancel
    // it returns just as it does for a granted permit, so callers must check cancellation
    // themselves.
    for (auto delay = DelayFor(key); delay.count() > 0; delay = DelayFor(key)) {
        if (IsCloudThreadCancelled())
            return;
        CloudSleepFor(std::min<std::chrono::nanoseconds>(delay, kWaitSlice));
    }
}

bool CloudRateLimiter::WaitForPacedPermitOrCancel(const std::string& key, std::chrono::milliseconds interval,
                                                  const std::function<bool()>& isCancelled) {
    for (;;) {
        if (IsCloudThreadCancelled() || (isCancelled && isCancelled()))
            return false;
        Clock::time_point next;
        {
            std::lock_guard lock(mutex_);
            const auto now = CloudNow();
            // next becomes the latest of now, the backoff deadline and the paced slot; the permit
            // is granted only when neither of the last two lies ahead.
            next = now;
            if (const auto it = backoffUntil_.find(key); it != backoffUntil_.end() && it->second > next)
                next = it->second;
            if (const auto it = pacedNext_.find(key); it != pacedNext_.end() && it->second > next)
                next = it->second;
            if (next <= now) {
                // Claims the slot: the next caller on this key waits one interval from now. With a
                // zero interval, only backoff gates the key.
                pacedNext_[key] = now + interval;
                return true;
            }
        }
        // Sleeps outside the lock for at most one slice, then starts over, so a cancel or a new
        // backoff is seen.
        CloudSleepFor(std::min<std::chrono::nanoseconds>(next - CloudNow(), kWaitSlice));
    }
}

std::string MakeCloudRateLimitKey(const std::string& provider, const std::string& accountId,
                                  const std::string& bucket) {
    return provider + ":" + accountId + ":" + bucket;
}

CloudRateLimiter& GetSharedThumbnailRateLimiter() {
    static CloudRateLimiter limiter;
    return limiter;
}

// Accepts delay-seconds or an HTTP date and returns milliseconds, 0 when absent or unusable. "120"
// gives 120000; "0" is raised to 1 s, giving 1000; "-5", "+5" and an out-of-range number give 0. A
// date 30 s after nowEpochSeconds gives 30000, and a date already past gives 1000.
int ParseCloudDeleteRetryAfterMs(const std::string& retryAfter, std::int64_t nowEpochSeconds) {
    const std::string text = TrimAsciiWhitespace(retryAfter);
    if (text.empty())
        return 0;
    const std::size_t digitsFrom = text[0] == '-' ? 1 : 0;
    const bool integer =
        text.size() > digitsFrom && std::all_of(text.begin() + static_cast<long>(digitsFrom), text.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
    if (integer) {
        errno = 0;
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || value < 0)
            return 0;
        return static_cast<int>(std::clamp<long long>(value, 1, kMaxRetryAfterSeconds) * 1000);
    }
    // A signed text that is not a plain integer is not tried as a date.
    if (text[0] == '-' || text[0] == '+')
        return 0;
    const time_t date = curl_getdate(text.c_str(), nullptr);
    if (date == -1)
        return 0;
    const std::int64_t seconds = static_cast<std::int64_t>(date) - nowEpochSeconds;
    return static_cast<int>(std::clamp<std::int64_t>(seconds, 1, kMaxRetryAfterSeconds) * 1000);
}

int ResolveOneDriveCdnBackoffSeconds(unsigned long httpStatus, const std::string& retryAfter,
                                     std::int64_t nowEpochSeconds) {
    if (httpStatus != 429 && httpStatus != 503)
        return 0;
    // A 429 without a usable Retry-After waits 5 s and a 503 waits 2 s; a header value is cut to
    // whole seconds within 1..60, so "120" gives 60.
    const int ms = ParseCloudDeleteRetryAfterMs(retryAfter, nowEpochSeconds);
    if (ms <= 0)
        return httpStatus == 429 ? 5 : 2;
    return std::clamp(ms / 1000, 1, 60);
}

int ResolveDropboxThumbnailBatchBackoffSeconds(unsigned long httpStatus, const std::string& retryAfter,
                                               std::int64_t nowEpochSeconds) {
    return ResolveOneDriveCdnBackoffSeconds(httpStatus, retryAfter, nowEpochSeconds);
}

int ResolveDropboxDeletePollDelayMs(unsigned long httpStatus, const std::string& retryAfter, int retryIndex,
                                    int elapsedMs, int jitterMs, std::int64_t nowEpochSeconds) {
    if (httpStatus != 429 && httpStatus != 503)
        return 0;
    // Only retries 0 and 1 are allowed. A negative index turns into a huge unsigned value and is
    // refused too; -1 means give up.
    if (static_cast<unsigned>(retryIndex) > 1)
        return -1;
    int ms = ParseCloudDeleteRetryAfterMs(retryAfter, nowEpochSeconds);
    // Without a header, retry 0 waits 5000 ms and retry 1 waits 10000 ms, plus jitter clamped to
    // 0..1000; retry 0 with jitter 300 gives 5300.
    if (ms <= 0)
        ms = (retryIndex == 0 ? 5000 : 10000) + std::clamp(jitterMs, 0, 1000);
    // Gives up on a wait over 60 s or on one that would pass 120 s in total: elapsed 115000 with
    // 5300 ms returns -1. The elapsedMs < 0 test comes first, so the subtraction cannot overflow.
    if (ms > 60000 || elapsedMs < 0 || ms > 120000 - elapsedMs)
        return -1;
    return ms;
}

std::size_t ResolveOneDriveCdnWorkerCount(int requested, std::size_t items) {
    // A request of 0 or less means 4. The result is capped at 8 and at the item count, so 12
    // requested for 3 items gives 3, and no items give 0.
    const std::size_t wanted = requested > 0 ? static_cast<std::size_t>(requested) : 4;
    return std::min({wanted, std::size_t{8}, items});
}

bool WaitForOneDriveCdnPermitOrCancel(CloudRateLimiter* limiter, const std::string& provider,
                                      const std::string& accountId,
                                      const std::function<bool()>& isCancelled) {
    return PacedOrCancelCheck(limiter, provider, accountId, "thumbnail_cdn", kCdnPacing, isCancelled);
}

int ApplyOneDriveCdnBackoff(CloudRateLimiter* limiter, const std::string& provider,
                            const std::string& accountId, unsigned long httpStatus,
                            const std::string& retryAfter, int curlCode) {
    // A transfer timeout is not a throttling answer, so it records no backoff.
    if (curlCode == CURLE_OPERATION_TIMEDOUT)
        return 0;
    return ApplyBackoff(limiter, provider, accountId, httpStatus, retryAfter, "thumbnail_cdn");
}

bool WaitForDropboxThumbnailBatchPermitOrCancel(CloudRateLimiter* limiter, const std::string& provider,
                                                const std::string& accountId,
                                                const std::function<bool()>& isCancelled) {
    // Zero interval: batches are not paced, only held back while a backoff for the bucket is
    // running.
    return PacedOrCancelCheck(limiter, provider, accountId, "thumbnail_batch", std::chrono::milliseconds(0),
                              isCancelled);
}

int ApplyDropboxThumbnailBatchBackoff(CloudRateLimiter* limiter, const std::string& provider,
                                      const std::string& accountId, unsigned long httpStatus,
                                      const std::string& retryAfter) {
    return ApplyBackoff(limiter, provider, accountId, httpStatus, retryAfter, "thumbnail_batch");
}

}  // namespace DP
