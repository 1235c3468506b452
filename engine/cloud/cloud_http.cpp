/*
 * Sends cloud HTTP requests through curl by way of PerformAttempt, and wraps each call in a retry
 * loop that picks a proxy and stops on cancellation. Scan requests (CloudHttpRequestWithRetry,
 * HttpRequest and related calls) buffer the answer in memory and may be told not to repeat a
 * request that was already sent. Auth requests take UTF-16 header lines, use fixed timeouts and
 * always repeat. HttpRequestToFile streams the answer to a file and makes at most one retry in the
 * other proxy mode. Two thread-local cancel flags, set by the thread before its requests, are read
 * by the retry pauses and by SleepWithCancel.
 */
#include "cloud/cloud_http.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include <curl/curl.h>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_http_detail.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "platform/proxy_environment.h"

namespace DP {

using namespace cloud_http_detail;

namespace {

// Pointers the caller keeps ownership of; each atomic must outlive the time it is installed, and
// null means no cancellation. The first flag stops everything; the second only ends retry pauses.
thread_local const std::atomic<bool>* tCancelFlag = nullptr;
thread_local const std::atomic<bool>* tRetryPauseCancelFlag = nullptr;

// The pause before a transport retry; it ends early when a cancel is seen (the retry loop then stops).
void RetryPause(int milliseconds) {
    // CloudSleepUnless checks the cancel test about every 50 ms; on a virtual clock the pause
    // passes at once.
    CloudSleepUnless(std::chrono::milliseconds(milliseconds), [] { return IsCloudRetryPauseCancelled(); });
}

bool IsFatalAttempt(const CloudHttpResponse& r) {
    // An attempt is final when its response sink failed (size, memory, write or cancel) or when
    // CommonUnit rates the curl error as not retryable.
    return r.sinkError != 0 || !CommonUnit::IsRetryableTransportError(r.curlCode, r.error);
}

bool ProxyAvailableFor(const std::string& url) {
    return ResolveCloudProxyForUrl(url).has_value();
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A valid surrogate pair is combined: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A lone surrogate becomes U+FFFD instead of being encoded as invalid UTF-8.
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8CodePoint(&out, cp);
    }
    return out;
}

}  // namespace

const char* CloudHttpSinkErrorName(std::int32_t error) {
    // Codes 1 to 5 give the same names that DescribeCloudHttpError passes through unchanged, so
    // the two lists must stay the same.
    switch (error) {
        case 0:
            return "none";
        case 1:
            return "response_size_overflow";
        case 2:
            return "response_too_large";
        case 3:
            return "response_out_of_memory";
        case 4:
            return "response_write_failed";
        case 5:
            return "cancelled";
        default:
            return "response_sink_unknown";
    }
}

long ResolveCloudHttpConnectTimeoutSeconds(long timeoutSeconds) {
    // Trace: 0 or a negative value gives 15 s, 5 gives 10 s, and 30 gives 30 s; a positive timeout
    // never yields a connect limit below 10 s.
    return timeoutSeconds < 1 ? 15 : std::max(timeoutSeconds, 10L);
}

long ResolveCloudHttpTotalTimeoutSeconds(long timeoutSeconds) {
    // Zero or a negative value means the 45 s default; any positive value is used as given.
    return timeoutSeconds > 0 ? timeoutSeconds : 45;
}

void SetCloudThreadCancelFlag(const std::atomic<bool>* flag) {
    tCancelFlag = flag;
}

const std::atomic<bool>* CloudThreadCancelFlag() {
    return tCancelFlag;
}

bool IsCloudThreadCancelled() {
    // A relaxed load is enough because only the flag itself is read, with no other data published
    // alongside it.
    return tCancelFlag && tCancelFlag->load(std::memory_order_relaxed);
}

void SetCloudThreadRetryPauseCancelFlag(const std::atomic<bool>* flag) {
    tRetryPauseCancelFlag = flag;
}

bool IsCloudRetryPauseCancelled() {
    // The main cancel flag also ends retry pauses, so a cancelled thread never waits out a retry
    // pause.
    return IsCloudThreadCancelled() ||
           (tRetryPauseCancelFlag && tRetryPauseCancelFlag->load(std::memory_order_relaxed));
}

bool SleepWithCancel(int milliseconds) {
    // Sleeps in slices of at most 200 ms and checks for cancel before each one. For example, 450
    // ms sleeps 200, 200 and 50. A zero or negative time sleeps nothing and only reports the
    // cancel state.
    int remaining = std::max(milliseconds, 0);
    while (remaining > 0) {
        if (IsCloudThreadCancelled())
            return false;
        const int slice = std::min(remaining, 200);
        CloudSleepFor(std::chrono::milliseconds(slice));
        remaining -= slice;
    }
    return !IsCloudThreadCancelled();
}

std::string ExtractUrlHost(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const auto start = scheme + 3;
    const auto slash = url.find('/', start);
    return url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
}

std::string MakeCurlHandlePoolKey(const std::string& host) {
    // Drops everything from the first ':' and lowercases, so "Graph.Example:443" and
    // "graph.example" share one pool key.
    return CommonUnit::ToLowerAscii(host.substr(0, host.find(':')));
}

namespace {

// Host name of a host text: user part and port removed, IPv6 brackets kept off.
std::string HostName(const std::string& hostText) {
    // Trace: "user@[::1]:8080" gives "::1", and "Host:80" gives "host". The last '@' is used, so
    // an '@' inside the user part does not matter.
    std::string host =
        hostText.substr(hostText.rfind('@') == std::string::npos ? 0 : hostText.rfind('@') + 1);
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        return CommonUnit::ToLowerAscii(
            host.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    return CommonUnit::ToLowerAscii(host.substr(0, host.find(':')));
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
    const std::string name = HostName(host);
    // Loopback means "localhost", "::1", any "127." address, or a name ending in ".localhost".
    return name == "localhost" || name == "::1" || name.rfind("127.", 0) == 0 ||
           (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0);
}

bool IsHostExcludedFromProxy(const std::string& host, const std::string& noProxyList) {
    const std::string name = HostName(host);
    std::size_t start = 0;
    // Walks the comma-separated list, including a last entry with no comma after it. Entries are
    // trimmed and lowercased, and empty entries are skipped. "*" excludes every host.
    while (start <= noProxyList.size()) {
        auto end = noProxyList.find(',', start);
        if (end == std::string::npos)
            end = noProxyList.size();
        std::string entry =
            CommonUnit::ToLowerAscii(TrimAsciiWhitespace(noProxyList.substr(start, end - start)));
        start = end + 1;
        if (entry == "*")
            return true;
        entry = HostName(entry);
        // Leading dots are dropped, so ".example.com" matches "example.com" and "api.example.com"
        // (dotted suffix) but not "badexample.com".
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        if (name == entry)
            return true;
        if (name.size() > entry.size() &&
            name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::string> ResolveCloudProxyForUrl(const std::string& url) {
    const std::string host = ExtractUrlHost(url);
    // Loopback hosts and NO_PROXY matches always go direct; every other host gets whatever proxy
    // CommonUnit::DiscoverProxy finds, if any.
    if (IsLoopbackHost(host) || IsHostExcludedFromProxy(host, platform::NoProxyEnvironmentValue()))
        return std::nullopt;
    return CommonUnit::DiscoverProxy();
}

bool IsCloudRedirectAllowed(const std::string& url) {
    // Redirects may go to any https address, but to plain http only on a loopback host.
    if (url.rfind("https://", 0) == 0)
        return true;
    return url.rfind("http://", 0) == 0 && IsLoopbackHost(ExtractUrlHost(url));
}

std::string DescribeCloudHttpError(int curlCode, const std::string& errorText) {
    // Sink failure names are kept as they are; any other error is described by curl's text for the
    // code.
    for (const char* name : {"response_size_overflow", "response_too_large", "response_out_of_memory",
                             "response_write_failed", "cancelled"}) {
        if (errorText == name)
            return errorText;
    }
    const char* text = curl_easy_strerror(static_cast<CURLcode>(curlCode));
    return text && *text ? std::string(text) : std::string("Unknown curl error");
}

std::string BuildCloudAuthHttpFailureSummary(int curlCode, long httpStatus, bool proxyUsed, int attempts,
                                             const std::string& detail) {
    // Trace: code 28, status 0, proxy used, 4 attempts and detail "x" give "auth_http_failed:
    // curl_code=28 http_status=0 proxy_used=1 attempts=4 detail=x".
    std::string text = "auth_http_failed: curl_code=" + std::to_string(curlCode) +
                       " http_status=" + std::to_string(httpStatus) +
                       " proxy_used=" + (proxyUsed ? "1" : "0") + " attempts=" + std::to_string(attempts);
    if (!detail.empty())
        text += " detail=" + detail;
    return text;
}

CloudHttpRetryResult RunCloudHttpRetries(const std::function<CloudHttpResponse(bool useProxy)>& attempt,
                                         bool proxyAvailable, CloudHttpRepeat repeat,
                                         const std::function<void(int milliseconds)>& sleep,
                                         const std::string& logTag, const std::string& host) {
    CloudHttpRetryResult result;
    // Unless repeat is Always, a request that reached the server is not sent again; only attempts
    // that failed before sending repeat.
    const auto mayRepeat = [&](const CloudHttpResponse& r) {
        return repeat == CloudHttpRepeat::Always || !r.requestSent;
    };
    // Up to three attempts in the chosen proxy mode. The loop returns at once on success, a final
    // error, a sent request it may not repeat, or a cancel seen after a pause.
    for (int n = 1; n <= 3; ++n) {
        result.last = attempt(proxyAvailable);
        result.attempts = n;
        if (result.last.ok || IsFatalAttempt(result.last) || !mayRepeat(result.last))
            return result;
        if (n < 3) {
            LogWarn("{} retrying request attempt={}/{} proxy_used={} host={} err={}", logTag, n, 3,
                    proxyAvailable ? 1 : 0, host, LogSafe(result.last.error));
            // The pauses are 250 ms after the first attempt and 500 ms after the second; there is
            // none after the third.
            sleep(n * 250);
            if (IsCloudRetryPauseCancelled()) {
                LogWarn("{} retry canceled during its pause host={}", logTag, host);
                return result;
            }
        }
    }
    // Reached only when all three attempts failed with retryable errors. If a proxy was used, one
    // direct attempt follows and attempts becomes 4.
    if (proxyAvailable) {
        LogWarn("{} proxy retries exhausted, retrying direct host={}", logTag, host);
        result.last = attempt(false);
        result.attempts = 4;
    }
    return result;
}

CloudHttpResponse PerformCloudHttpAttempt(const std::string& method, const std::string& url,
                                          const std::string& body, const std::vector<std::string>& headers,
                                          bool useProxy, long timeoutSeconds, std::uint64_t maxBytes,
                                          std::ostream* out) {
    // The request holds pointers to the caller's strings, which live for the whole call.
    AttemptRequest req{&method,
                       &url,
                       &body,
                       &headers,
                       useProxy,
                       ResolveCloudHttpConnectTimeoutSeconds(timeoutSeconds),
                       ResolveCloudHttpTotalTimeoutSeconds(timeoutSeconds),
                       maxBytes,
                       out};
    return PerformAttempt(ClientKind{true, kScanTag}, req);
}

bool CloudHttpRequestWithRetry(const std::string& method, const std::string& url, const std::string& body,
                               const std::vector<std::string>& headers, unsigned long* httpStatus,
                               std::string* responseBody, std::string* retryAfter, std::string* error,
                               bool allowProxy, long timeoutSeconds, std::uint64_t maxBytes,
                               CloudHttpRepeat repeat) {
    if (httpStatus)
        *httpStatus = 0;
    if (responseBody)
        responseBody->clear();
    if (retryAfter)
        retryAfter->clear();
    // A proxy is used only when the caller allows it and one resolves for this URL's host.
    const bool proxyAvailable = allowProxy && ProxyAvailableFor(url);
    const auto attempt = [&](bool useProxy) {
        auto r =
            PerformCloudHttpAttempt(method, url, body, headers, useProxy, timeoutSeconds, maxBytes, nullptr);
        // The status is written after every attempt, so on failure the caller still sees the last
        // attempt's status.
        if (httpStatus)
            *httpStatus = static_cast<unsigned long>(r.httpStatus);
        return r;
    };
    const auto sleep = [](int ms) { RetryPause(ms); };
    auto result = RunCloudHttpRetries(attempt, proxyAvailable, repeat, sleep, kScanTag, ExtractUrlHost(url));
    if (retryAfter)
        *retryAfter = result.last.retryAfter;
    if (result.last.ok) {
        if (responseBody)
            *responseBody = std::move(result.last.body);
        return true;
    }
    // When the attempt gave no error text, curl's description of its code is used.
    if (error) {
        *error = result.last.error.empty()
                     ? std::string(curl_easy_strerror(static_cast<CURLcode>(result.last.curlCode)))
                     : result.last.error;
    }
    return false;
}

namespace {

CloudHttpResponse PerformAuthAttempt(const std::string& method, const std::string& url,
                                     const std::string& body, const std::vector<std::u16string>& headers,
                                     bool useProxy) {
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    for (const auto& h : headers)
        lines.push_back(Utf16ToUtf8(h));
    // Auth requests use a fixed 30 s connect and 120 s total timeout and the auth memory cap, and
    // always buffer the answer in memory.
    AttemptRequest req{&method, &url, &body, &lines, useProxy, 30, 120, kCloudAuthHttpMemoryLimit, nullptr};
    return PerformAttempt(ClientKind{false, kAuthTag}, req);
}

}  // namespace

CloudAuthHttpResponse PerformCloudAuthHttpAttempt(const std::string& method, const std::string& url,
                                                  const std::string& body,
                                                  const std::vector<std::u16string>& headers, bool useProxy) {
    CloudHttpResponse r = PerformAuthAttempt(method, url, body, headers, useProxy);
    CloudAuthHttpResponse out;
    // Only these fields are copied; sinkError, requestSent, the byte count and the content type
    // are not passed on.
    out.ok = r.ok;
    out.curlCode = r.curlCode;
    out.httpStatus = r.httpStatus;
    out.body = std::move(r.body);
    out.error = std::move(r.error);
    out.proxy = std::move(r.proxy);
    out.retryAfter = std::move(r.retryAfter);
    return out;
}

bool CloudAuthHttpRequestWithRetry(const std::string& method, const std::string& url, const std::string& body,
                                   const std::vector<std::u16string>& headers, int* httpStatus,
                                   std::string* responseBody, std::string* error, std::string* retryAfter) {
    if (httpStatus)
        *httpStatus = 0;
    if (responseBody)
        responseBody->clear();
    if (retryAfter)
        retryAfter->clear();
    // Auth requests use a proxy whenever one resolves, and always repeat, even after the request
    // was sent.
    const bool proxyAvailable = ProxyAvailableFor(url);
    const auto attempt = [&](bool useProxy) {
        CloudHttpResponse r = PerformAuthAttempt(method, url, body, headers, useProxy);
        if (httpStatus)
            *httpStatus = static_cast<int>(r.httpStatus);
        return r;
    };
    const auto sleep = [](int ms) { RetryPause(ms); };
    auto result = RunCloudHttpRetries(attempt, proxyAvailable, CloudHttpRepeat::Always, sleep, kAuthTag,
                                      ExtractUrlHost(url));
    if (retryAfter)
        *retryAfter = result.last.retryAfter;
    if (result.last.ok) {
        if (responseBody)
            *responseBody = std::move(result.last.body);
        return true;
    }
    if (error) {
        *error = BuildCloudAuthHttpFailureSummary(
            result.last.curlCode, result.last.httpStatus, !result.last.proxy.empty(), result.attempts,
            DescribeCloudHttpError(result.last.curlCode, result.last.error));
    }
    return false;
}

bool HttpRequest(const std::string& method, const std::string& url, const std::string& body,
                 const std::vector<std::string>& headers, unsigned long* httpStatus,
                 std::string* responseBody, std::string* error, bool allowProxy, long timeoutSeconds) {
    // Uses the general memory cap, and does not report retry-after.
    return CloudHttpRequestWithRetry(method, url, body, headers, httpStatus, responseBody, nullptr, error,
                                     allowProxy, timeoutSeconds, kCloudHttpMemoryLimit);
}

bool HttpRequestWithRetryAfter(const std::string& method, const std::string& url, const std::string& body,
                               const std::vector<std::string>& headers, unsigned long* httpStatus,
                               std::string* responseBody, std::string* retryAfter, std::string* error,
                               bool allowProxy, long timeoutSeconds) {
    return CloudHttpRequestWithRetry(method, url, body, headers, httpStatus, responseBody, retryAfter, error,
                                     allowProxy, timeoutSeconds, kCloudHttpMemoryLimit);
}

namespace {

CloudHttpResponse PerformCloudHttpFileAttempt(const std::string& method, const std::string& url,
                                              const std::string& body,
                                              const std::vector<std::string>& headers,
                                              const std::filesystem::path& path, std::uint64_t maxBytes,
                                              bool useProxy, long timeoutSeconds) {
    std::error_code ec;
    // Any old file is removed, then a new one is opened. A file that cannot be opened counts as a
    // write failure of the sink, which the retry rules treat as final.
    std::filesystem::remove(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    CloudHttpResponse r;
    if (!out.is_open()) {
        r.error = "response_file_open_failed";
        r.sinkError = static_cast<std::int32_t>(CloudHttpSinkError::WriteFailed);
        return r;
    }
    r = PerformCloudHttpAttempt(method, url, body, headers, useProxy, timeoutSeconds, maxBytes, &out);
    out.close();
    // Closing flushes the stream, so a late disk error shows up here; it becomes a write failure
    // only if the sink reported no failure of its own.
    if (out.fail() && r.sinkError == 0) {
        r.ok = false;
        r.sinkError = static_cast<std::int32_t>(CloudHttpSinkError::WriteFailed);
        r.error = "response_write_failed";
    }
    return r;
}

}  // namespace

bool HttpRequestToFile(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers, const std::filesystem::path& path,
                       std::uint64_t maxBytes, CloudHttpFileResponse* response, bool allowProxy,
                       long timeoutSeconds) {
    // Defaults to allowing the one retry in the other proxy mode.
    return HttpRequestToFile(method, url, body, headers, path, maxBytes, response, allowProxy, timeoutSeconds,
                             true);
}

bool HttpRequestToFile(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers, const std::filesystem::path& path,
                       std::uint64_t maxBytes, CloudHttpFileResponse* response, bool allowProxy,
                       long timeoutSeconds, bool retryWithAlternateProxy) {
    // Without a response object, nothing is sent. The response is reset before any step, so stale
    // fields never survive a call.
    if (!response)
        return false;
    *response = CloudHttpFileResponse{};
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            response->error = "response_file_directory_failed: " + ec.message();
            return false;
        }
    }
    const bool proxyAvailable = ProxyAvailableFor(url);
    const bool firstProxy = allowProxy && proxyAvailable;
    // The first attempt uses the proxy only when it is allowed and available.
    CloudHttpResponse r =
        PerformCloudHttpFileAttempt(method, url, body, headers, path, maxBytes, firstProxy, timeoutSeconds);
    // At most one retry, in the opposite proxy mode. It needs a proxy to exist, no sink failure
    // and a retryable curl error. Because the retry reopens and truncates the file, no bytes from
    // the first attempt remain.
    if (retryWithAlternateProxy && !r.ok && r.sinkError == 0 && proxyAvailable &&
        CommonUnit::IsRetryableTransportError(r.curlCode, r.error)) {
        LogWarn("{} file request retrying alternate proxy_used={} host={} err={}", kScanTag,
                firstProxy ? 0 : 1, LogSafe(ExtractUrlHost(url)), LogSafe(r.error));
        r = PerformCloudHttpFileAttempt(method, url, body, headers, path, maxBytes, !firstProxy,
                                        timeoutSeconds);
    }
    response->ok = r.ok;
    response->curlCode = r.curlCode;
    response->httpStatus = r.httpStatus;
    // Counts only the bytes of the last attempt, which is the one the file holds.
    response->bytesWritten = r.bytesReceived;
    response->contentType = r.contentType;
    response->errorBodyPreview = r.errorBodyPreview;
    response->retryAfter = r.retryAfter;
    response->error = r.error;
    response->sinkError = r.sinkError;
    // A failed download removes its file, so after false no partial file is kept; a failed removal
    // is ignored.
    if (!r.ok)
        std::filesystem::remove(path, ec);
    return r.ok;
}

}  // namespace DP
