// One listing request (a page, a folder look-up) with rate-limit waits, back-offs and one token refresh.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

#include <spdlog/spdlog.h>

#include "cloud/cloud_accounts.h"
#include "cloud/cloud_clock.h"
#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_scan_tree.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

// One attempt: waits while the key is held back, then the request; a cancel before or after it wins.
bool TryRequest(CloudListingCall& call, const std::string& key, const std::string& token,
                const CloudTokenRequest& request, std::string* error) {
    // A cancel also raises the shared stop flag and sets the error to "canceled", the exact text
    // RequestWithListingRetry checks.
    const auto canceled = [&] {
        if (call.Canceled()) {
            if (call.stop)
                call.stop->store(true);
            if (error)
                *error = "canceled";
            return true;
        }
        return false;
    };
    for (;;) {
        if (canceled())
            return false;
        // The sleep lasts at most 100 ms at a time, so a cancel is noticed while the key is held
        // back. A delay under 1 ns proceeds at once.
        const auto delay = call.limiter->DelayFor(key);
        if (delay < std::chrono::nanoseconds(1))
            break;
        CloudSleepFor(std::min<std::chrono::nanoseconds>(delay, std::chrono::milliseconds(100)));
    }
    if (canceled())
        return false;
    const bool ok = request(token, error);
    // A cancel that arrives during the request wins over its success.
    if (canceled())
        return false;
    return ok;
}

void ReportRetry(CloudListingCall& call, const std::string& text) {
    if (call.progress)
        call.progress->ReportRetry(RunPhase::Scan, text);
}

}  // namespace

CloudTokenRefresher DefaultCloudTokenRefresher() {
    return [](const std::string& provider, const std::string& accountId, std::string* accessToken,
              std::string* error) {
        CloudAccessTokenRecord record;
        if (!GetCloudAccessToken(provider, accountId, &record, error))
            return false;
        *accessToken = record.access_token;
        return true;
    };
}

bool IsThrottleOrTransientError(const std::string& text) {
    // Markers are matched as substrings of the lowercased text; empty text never counts as
    // transient.
    if (text.empty())
        return false;
    const std::string lower = CommonUnit::ToLowerAscii(text);
    for (const char* marker : {"429", "too_many_requests", "rate_limit", "retry_after", "retry-after", "500",
                               "502", "503", "504", "malformed_response"})
        if (lower.find(marker) != std::string::npos)
            return true;
    return false;
}

std::int32_t ParseRetryAfterSeconds(const std::string& text) {
    const std::string lower = CommonUnit::ToLowerAscii(text);
    // The first key in this order that is found and followed by digits wins, and only its first
    // occurrence is checked. "Retry-After: 30" lowercases to "retry-after: 30" and yields 30.
    // Values are capped at INT32_MAX, and -1 means none was found.
    for (const char* key : {"retry_after=", "retry-after=", "retry-after:", "\"retry_after\":"}) {
        const auto at = lower.find(key);
        if (at == std::string::npos)
            continue;
        std::size_t pos = at + std::char_traits<char>::length(key);
        while (pos < lower.size() && std::isspace(static_cast<unsigned char>(lower[pos])))
            ++pos;
        std::int64_t value = 0;
        bool digits = false;
        for (; pos < lower.size() && std::isdigit(static_cast<unsigned char>(lower[pos])); ++pos) {
            digits = true;
            value = std::min<std::int64_t>(value * 10 + (lower[pos] - '0'), std::numeric_limits<std::int32_t>::max());
        }
        if (digits)
            return static_cast<std::int32_t>(value);
    }
    return -1;
}

bool IsRejectedTokenError(const std::string& text) {
    const std::string lower = CommonUnit::ToLowerAscii(text);
    for (auto at = lower.find("http_status=401"); at != std::string::npos;
         at = lower.find("http_status=401", at + 1)) {
        // 15 is the length of "http_status=401". A following digit rejects the match, so
        // "http_status=4010" is not a rejected token.
        const std::size_t end = at + 15;
        if (end == lower.size() || !std::isdigit(static_cast<unsigned char>(lower[end])))
            return true;
    }
    for (const char* marker : {"invalidauthenticationtoken", "expired_access_token",
                               "\"code\":\"unauthenticated\"", "\"status\":\"unauthenticated\""})
        if (lower.find(marker) != std::string::npos)
            return true;
    return false;
}

bool RequestWithListingRetry(CloudListingCall& call, const std::string& key, const std::string& folder,
                             const CloudTokenRequest& request, std::string* error) {
    std::string localError;
    std::string& err = error ? *error : localError;
    int attempt = 0;
    bool refreshed = false;
    for (;;) {
        std::string token;
        {
            // The shared token is copied on every attempt, so a token refreshed by another worker
            // is used on the next try.
            std::lock_guard lock(*call.tokenMutex);
            token = *call.token;
        }
        err.clear();
        if (TryRequest(call, key, token, request, &err))
            return true;
        if (err == "canceled")
            return false;
        // A token refresh is tried at most once per call. Any later rejection goes through the
        // transient branch and ends the call.
        if (!refreshed && IsRejectedTokenError(err)) {
            ReportRetry(call, "retry=1 reason=refresh_access_token phase=scan folder=" + folder);
            std::string refreshError;
            bool renewed = true;
            {
                // Workers that meet the rejection together refresh once: the others wait here and take
                // the token the first one got (the shared token no longer is the one they were refused).
                std::lock_guard lock(*call.tokenMutex);
                if (*call.token == token) {
                    std::string fresh;
                    // Without a refresher, renewed is false and the call fails with the generic
                    // refresh error.
                    renewed =
                        call.refresh && call.refresh(call.providerKey, call.accountId, &fresh, &refreshError);
                    if (renewed)
                        *call.token = fresh;
                }
            }
            if (!renewed) {
                err = refreshError.empty() ? std::string("token refresh failed") : refreshError;
                LogWarn("[CloudScanTree] token refresh failed during scan session_id={} folder={} err={}",
                        call.sessionId, LogSafe(folder), LogSafe(err));
                return false;
            }
            refreshed = true;
            // The refresh counts as an attempt toward the limit of three retries.
            ++attempt;
        } else {
            // A non-transient error, or a transient one once three retries were made, ends the
            // call. With three straight transient failures, the fourth request is the last.
            if (!IsThrottleOrTransientError(err) || attempt >= 3)
                return false;
            std::int32_t seconds = ParseRetryAfterSeconds(err);
            if (seconds < 0)
                seconds = std::min(1 << attempt, 8);
            if (seconds > 0)
                call.limiter->Backoff(key, seconds);
            ++attempt;
            ReportRetry(call, "retry=" + std::to_string(attempt) +
                                  " reason=rate_limit_or_transient phase=scan folder=" + folder);
        }
        // Reached only through a refresh taken after three retries. For example, three transient
        // failures and then a 401 refresh bring attempt to 4, and the call fails without another
        // request.
        if (attempt > 3)
            return false;
    }
}

bool ListPageWithRetry(CloudListingCall& call, const std::string& folder, bool continuation,
                       const std::string& cursor, DpCloudListResult* page, std::string* error) {
    // Continuation pages use their own rate-limit key, separate from first pages.
    const std::string key = MakeCloudRateLimitKey(call.providerKey, call.accountId,
                                                  continuation ? "scan_list_continue" : "scan_list");
    return RequestWithListingRetry(
        call, key, folder,
        [&](const std::string& token, std::string* failure) {
            // The lambda runs again for each attempt with that attempt's token. Cursor, folder and
            // page are captured by reference and must outlive the call.
            return continuation ? call.provider->ListFolderContinue(token, cursor, page, failure)
                                : call.provider->ListFolder(token, folder, page, failure);
        },
        error);
}

}  // namespace DP
