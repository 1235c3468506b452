#pragma once

// Internals of the cloud HTTP clients shared by the cloud code: the attempt records, the retry drivers
// with their repeat rule, the auth client, the cancellable sleep and the proxy and redirect rules.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "deruravad/cloud_http.h"

namespace DP {

enum class CloudHttpSinkError : std::int32_t {
    None = 0,
    SizeOverflow = 1,
    TooLarge = 2,
    OutOfMemory = 3,
    WriteFailed = 4,
    Cancelled = 5,
};
const char* CloudHttpSinkErrorName(std::int32_t error);
// The cancel flag SetCloudThreadCancelFlag gave this thread (null when none).
const std::atomic<bool>* CloudThreadCancelFlag();

inline constexpr std::uint64_t kCloudHttpMemoryLimit = 33554432;  // DP::HttpRequest's body cap
inline constexpr std::uint64_t kCloudAuthHttpMemoryLimit = 4194304;
inline constexpr std::size_t kCloudHttpFilePreviewBytes = 16384;
inline constexpr int kCloudHttpMaxRedirects = 5;

struct CloudHttpResponse {
    bool ok = false;
    int curlCode = 0;
    long httpStatus = 0;
    std::string body;
    std::string error;
    std::string proxy;
    std::string requestId;
    std::string retryAfter;
    std::string contentType;
    std::string errorBodyPreview;
    std::int32_t sinkError = 0;
    std::uint64_t bytesReceived = 0;
    bool requestSent = false;  // some request bytes left this machine
};

struct CloudAuthHttpResponse {
    bool ok = false;
    int curlCode = 0;
    long httpStatus = 0;
    std::string body;
    std::string error;
    std::string proxy;
    std::string retryAfter;
};

// Whether a failed request may be sent again. Requests that change data on the server (batch deletes)
// are repeated only when no byte of them was sent.
enum class CloudHttpRepeat { Always, OnlyWhenUnsent };

CloudHttpResponse PerformCloudHttpAttempt(const std::string& method, const std::string& url,
                                          const std::string& body, const std::vector<std::string>& headers,
                                          bool useProxy, long timeoutSeconds, std::uint64_t maxBytes,
                                          std::ostream* out);
bool CloudHttpRequestWithRetry(const std::string& method, const std::string& url, const std::string& body,
                               const std::vector<std::string>& headers, unsigned long* httpStatus,
                               std::string* responseBody, std::string* retryAfter, std::string* error,
                               bool allowProxy, long timeoutSeconds, std::uint64_t maxBytes,
                               CloudHttpRepeat repeat = CloudHttpRepeat::Always);

CloudAuthHttpResponse PerformCloudAuthHttpAttempt(const std::string& method, const std::string& url,
                                                  const std::string& body,
                                                  const std::vector<std::u16string>& headers, bool useProxy);
bool CloudAuthHttpRequestWithRetry(const std::string& method, const std::string& url, const std::string& body,
                                   const std::vector<std::u16string>& headers, int* httpStatus,
                                   std::string* responseBody, std::string* error,
                                   std::string* retryAfter = nullptr);

// The attempt loop of both drivers: up to three attempts for retryable transport errors, 250 and 500 ms
// apart, then one direct attempt when the first three went through a proxy.
struct CloudHttpRetryResult {
    CloudHttpResponse last;
    int attempts = 0;
};
CloudHttpRetryResult RunCloudHttpRetries(const std::function<CloudHttpResponse(bool useProxy)>& attempt,
                                         bool proxyAvailable, CloudHttpRepeat repeat,
                                         const std::function<void(int milliseconds)>& sleep,
                                         const std::string& logTag, const std::string& host);

std::string DescribeCloudHttpError(int curlCode, const std::string& errorText);
std::string BuildCloudAuthHttpFailureSummary(int curlCode, long httpStatus, bool proxyUsed, int attempts,
                                             const std::string& detail);

std::string ExtractUrlHost(const std::string& url);
std::string MakeCurlHandlePoolKey(const std::string& host);
// Idle pooled handles of a host (tests).
std::size_t CurlHandlePoolIdleCount(const std::string& host);

// The proxy a request to url goes through: the discovered proxy, none for loopback hosts and hosts that
// NO_PROXY names.
std::optional<std::string> ResolveCloudProxyForUrl(const std::string& url);
// True when the host (no port) is named by a NO_PROXY list ("*", exact names, domain suffixes).
bool IsHostExcludedFromProxy(const std::string& host, const std::string& noProxyList);
bool IsLoopbackHost(const std::string& host);
// A redirect target the clients follow: https, or http to a loopback host.
bool IsCloudRedirectAllowed(const std::string& url);

bool IsCloudThreadCancelled();
// A second per-thread flag that only the pauses between transport retries read: a caller that must not cut
// a transfer short (a delete whose answer would be lost) still ends the request at its next retry pause.
void SetCloudThreadRetryPauseCancelFlag(const std::atomic<bool>* flag);
// True when the thread's cancel flag or its retry-pause flag is set.
bool IsCloudRetryPauseCancelled();
// Sleeps in slices of at most 200 ms; false as soon as the thread's cancel flag is seen.
bool SleepWithCancel(int milliseconds);

}  // namespace DP
