#include "cloud/cloud_http.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>

#include "cloud/cloud_clock.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "core/log_text.h"
#include "platform/proxy_environment.h"

namespace DP {
namespace {

thread_local const std::atomic<bool>* tCancelFlag = nullptr;
thread_local const std::atomic<bool>* tRetryPauseCancelFlag = nullptr;

// The pause before a transport retry; it ends early when a cancel is seen (the retry loop then stops).
void RetryPause(int milliseconds) {
    CloudSleepUnless(std::chrono::milliseconds(milliseconds), [] { return IsCloudRetryPauseCancelled(); });
}

constexpr long kCurlSslNativeCa = 16;
constexpr int kPoolIdlePerHost = 6;
constexpr const char* kUserAgent = "Deruravad/2.0";
constexpr const char* kScanTag = "[CloudScan][http]";
constexpr const char* kAuthTag = "[CloudAuth][http]";

// ---- global initialisation -------------------------------------------------------------------------------

bool GlobalInitOnce(std::once_flag& flag, bool& result) {
    std::call_once(flag, [&result] { result = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
    return result;
}

bool ProviderGlobalInit() {
    static std::once_flag flag;
    static bool result = false;
    return GlobalInitOnce(flag, result);
}

bool AuthGlobalInit() {
    static std::once_flag flag;
    static bool result = false;
    return GlobalInitOnce(flag, result);
}

// ---- handle pool -----------------------------------------------------------------------------------------

class CurlHandlePool {
public:
    ~CurlHandlePool() {
        for (auto& [key, handles] : idle_) {
            for (CURL* h : handles)
                curl_easy_cleanup(h);
        }
    }

    CURL* Acquire(const std::string& host) {
        std::lock_guard lock(mutex_);
        auto& list = idle_[MakeCurlHandlePoolKey(host)];
        if (list.empty()) {
            CURL* h = curl_easy_init();
            if (h) {
                curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
                curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
                curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L);
                curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
            }
            return h;
        }
        CURL* h = list.back();
        list.pop_back();
        curl_easy_reset(h);
        return h;
    }

    void Release(const std::string& host, CURL* h) {
        if (!h)
            return;
        std::lock_guard lock(mutex_);
        auto& list = idle_[MakeCurlHandlePoolKey(host)];
        if (list.size() < kPoolIdlePerHost)
            list.push_back(h);
        else
            curl_easy_cleanup(h);
    }

    std::size_t IdleCount(const std::string& host) {
        std::lock_guard lock(mutex_);
        const auto it = idle_.find(MakeCurlHandlePoolKey(host));
        return it == idle_.end() ? 0 : it->second.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<CURL*>> idle_;
};

CurlHandlePool& GetCurlHandlePool() {
    static CurlHandlePool pool;
    return pool;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// ---- body sink, header capture, progress -----------------------------------------------------------------

struct BodySink {
    CURL* handle = nullptr;
    std::uint64_t maxBytes = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t previewLimit = 0;
    CloudHttpSinkError error = CloudHttpSinkError::None;
    std::string preview;
    std::string* targetString = nullptr;
    std::ostream* targetStream = nullptr;
};

bool IsRedirectStatus(long status) {
    return status >= 300 && status < 400;
}

long CurrentStatus(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::size_t AppendToSink(BodySink* sink, const char* data, std::size_t n) {
    if (sink->targetString) {
        if (sink->targetString->empty()) {
            // One allocation for a body of announced length.
            curl_off_t length = -1;
            curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0 && static_cast<std::uint64_t>(length) <= sink->maxBytes)
                sink->targetString->reserve(static_cast<std::size_t>(length));
        }
        sink->targetString->append(data, n);
        return n;
    }
    if (!sink->targetStream)
        return 0;
    sink->targetStream->write(data, static_cast<std::streamsize>(n));
    return sink->targetStream->good() ? n : 0;
}

std::size_t CloudHttpWriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    if (!sink || !data)
        return 0;
    if (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size) {
        sink->error = CloudHttpSinkError::SizeOverflow;
        return 0;
    }
    const std::uint64_t n = static_cast<std::uint64_t>(size) * count;
    // The body of a redirect answer is not the body of the request.
    if (IsRedirectStatus(CurrentStatus(sink->handle)))
        return n;
    if (n > sink->maxBytes || sink->bytesWritten > sink->maxBytes - n) {
        sink->error = CloudHttpSinkError::TooLarge;
        return 0;
    }
    try {
        if (sink->preview.size() < sink->previewLimit) {
            const auto take = std::min<std::uint64_t>(n, sink->previewLimit - sink->preview.size());
            sink->preview.append(data, static_cast<std::size_t>(take));
        }
        if (AppendToSink(sink, data, n) != n) {
            sink->error = CloudHttpSinkError::WriteFailed;
            return 0;
        }
    } catch (const std::bad_alloc&) {
        sink->error = CloudHttpSinkError::OutOfMemory;
        return 0;
    } catch (...) {
        sink->error = CloudHttpSinkError::WriteFailed;
        return 0;
    }
    sink->bytesWritten += n;
    return n;
}

struct HeaderCapture {
    std::string requestId;
    std::string retryAfter;
    std::int32_t sinkError = 0;
};

std::size_t CloudHttpHeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* capture = static_cast<HeaderCapture*>(user);
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        capture->sinkError = static_cast<std::int32_t>(CloudHttpSinkError::SizeOverflow);
        return 0;
    }
    const std::size_t n = size * count;
    try {
        const std::string line(data, n);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            return n;
        const std::string name = CommonUnit::ToLowerAscii(TrimAsciiWhitespace(line.substr(0, colon)));
        std::string value = TrimAsciiWhitespace(line.substr(colon + 1));
        if (value.empty())
            return n;
        if (name == "request-id" || name == "x-ms-request-id")
            capture->requestId = std::move(value);
        else if (name == "retry-after")
            capture->retryAfter = std::move(value);
    } catch (const std::bad_alloc&) {
        capture->sinkError = static_cast<std::int32_t>(CloudHttpSinkError::OutOfMemory);
        return 0;
    } catch (...) {
        capture->sinkError = static_cast<std::int32_t>(CloudHttpSinkError::WriteFailed);
        return 0;
    }
    return n;
}

int CloudHttpProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return IsCloudThreadCancelled() ? 1 : 0;
}

// ---- one attempt -----------------------------------------------------------------------------------------

struct ClientKind {
    bool provider = true;  // file sinks, maximum file size, success log
    const char* tag = kScanTag;
};

struct AttemptRequest {
    const std::string* method = nullptr;
    const std::string* url = nullptr;
    const std::string* body = nullptr;
    const std::vector<std::string>* headers = nullptr;
    bool useProxy = false;
    long connectTimeout = 0;
    long totalTimeout = 0;
    std::uint64_t maxBytes = 0;
    std::ostream* out = nullptr;
};

HeaderList BuildHeaderList(const std::vector<std::string>& headers, bool dropAuthorization) {
    curl_slist* list = nullptr;
    for (const auto& line : headers) {
        if (dropAuthorization && CommonUnit::ToLowerAscii(line.substr(0, 14)) == "authorization:")
            continue;
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = next;
    }
    return HeaderList(list);
}

void ApplyMethod(CURL* h, const std::string& method, const std::string& body) {
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }
}

// Proxy options of one hop; returns the proxy address used (empty: direct).
std::string ApplyProxy(CURL* h, const std::string& url, bool useProxy) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (useProxy && web) {
        if (auto proxy = ResolveCloudProxyForUrl(url)) {
            curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
            curl_easy_setopt(h, CURLOPT_PROXY_SSL_OPTIONS, kCurlSslNativeCa);
            return *proxy;
        }
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    } else if (!useProxy) {
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    return {};
}

template <typename... Args>
void LogWarn(fmt::format_string<Args...> format, Args&&... args) {
    if (auto* log = DPLogManager::logger())
        log->warn(format, std::forward<Args>(args)...);
}

bool ShouldLogCloudHttpSuccess(const std::string& method, const std::string& url,
                               const std::string& retryAfter) {
    if (!retryAfter.empty())
        return true;
    const std::string lowered = CommonUnit::ToLowerAscii(url);
    for (const char* quiet :
         {"/children", "/delta", "/search", "/thumbnails", "/get_thumbnail", "/files/list_folder"}) {
        if (lowered.find(quiet) != std::string::npos)
            return false;
    }
    return method != "GET";
}

CloudHttpResponse PerformAttempt(const ClientKind& kind, const AttemptRequest& req) {
    CloudHttpResponse r;
    if (!(kind.provider ? ProviderGlobalInit() : AuthGlobalInit())) {
        r.error = "curl_global_init failed";
        return r;
    }
    std::string url = *req.url;
    std::string host = ExtractUrlHost(url);
    CURL* h = GetCurlHandlePool().Acquire(host);
    if (!h) {
        r.error = "curl_easy_init failed";
        return r;
    }
    BodySink sink;
    sink.handle = h;
    sink.maxBytes = req.maxBytes;
    if (req.out) {
        sink.previewLimit = kCloudHttpFilePreviewBytes;
        sink.targetStream = req.out;
    } else {
        sink.targetString = &r.body;
    }
    HeaderCapture capture;
    HeaderList headerList = BuildHeaderList(*req.headers, false);
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Redirects are followed below, one checked hop at a time.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CloudHttpWriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CloudHttpHeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &capture);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CloudHttpProgressCallback);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, kCurlSslNativeCa);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, req.connectTimeout);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, req.totalTimeout);
    if (kind.provider && req.maxBytes != 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxBytes));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    if (headerList)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    r.proxy = ApplyProxy(h, url, req.useProxy);
    ApplyMethod(h, *req.method, *req.body);

    CURLcode code = CURLE_OK;
    std::string redirectError;
    for (int hop = 0;; ++hop) {
        code = curl_easy_perform(h);
        long sent = 0;
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
        r.requestSent = r.requestSent || sent > 0;
        r.httpStatus = CurrentStatus(h);
        if (code != CURLE_OK || !IsRedirectStatus(r.httpStatus))
            break;
        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (!location || !*location)
            break;
        const std::string next = location;
        if (hop + 1 > kCloudHttpMaxRedirects) {
            code = CURLE_TOO_MANY_REDIRECTS;
            redirectError = "too_many_redirects";
            break;
        }
        if (!IsCloudRedirectAllowed(next)) {
            code = CURLE_UNSUPPORTED_PROTOCOL;
            redirectError = "redirect_not_allowed";
            break;
        }
        const std::string nextHost = ExtractUrlHost(next);
        if (MakeCurlHandlePoolKey(nextHost) != MakeCurlHandlePoolKey(host)) {
            // The bearer token stays with the host it was issued for.
            headerList = BuildHeaderList(*req.headers, true);
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
        }
        if (r.httpStatus == 303 || ((r.httpStatus == 301 || r.httpStatus == 302) && *req.method == "POST")) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        url = next;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        r.proxy = ApplyProxy(h, url, req.useProxy);
    }
    r.curlCode = static_cast<int>(code);
    headerList.reset();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    if (kind.provider) {
        char* contentType = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            r.contentType = contentType;
        r.bytesReceived = sink.bytesWritten;
        r.errorBodyPreview = std::move(sink.preview);
        r.requestId = std::move(capture.requestId);
        r.retryAfter = std::move(capture.retryAfter);
        r.sinkError = static_cast<std::int32_t>(sink.error);
        if (r.sinkError == 0)
            r.sinkError = capture.sinkError;
        if (r.sinkError == 0 && code == CURLE_FILESIZE_EXCEEDED)
            r.sinkError = static_cast<std::int32_t>(CloudHttpSinkError::TooLarge);
    } else {
        r.bytesReceived = sink.bytesWritten;
        r.retryAfter = std::move(capture.retryAfter);
        if (sink.error != CloudHttpSinkError::None)
            r.sinkError = static_cast<std::int32_t>(sink.error);
    }

    const std::string& method = *req.method;
    if (code == CURLE_OK && r.sinkError == 0) {
        r.ok = true;
        if (kind.provider) {
            if (r.httpStatus >= 400) {
                LogWarn(
                    "{} http_error method={} host={} http_status={} response_len={} request_id={} "
                    "retry_after={} proxy_used={}",
                    kind.tag, method, host, r.httpStatus, r.bytesReceived, r.requestId, r.retryAfter,
                    r.proxy.empty() ? 0 : 1);
            } else if (ShouldLogCloudHttpSuccess(method, *req.url, r.retryAfter)) {
                if (auto* log = DPLogManager::logger())
                    log->info(
                        "{} success method={} host={} http_status={} response_len={} request_id={} "
                        "retry_after={} proxy_used={}",
                        kind.tag, method, host, r.httpStatus, r.bytesReceived, r.requestId, r.retryAfter,
                        r.proxy.empty() ? 0 : 1);
            }
        }
        GetCurlHandlePool().Release(host, h);
        return r;
    }
    if (r.sinkError != 0) {
        r.body.clear();
        r.error = CloudHttpSinkErrorName(r.sinkError);
    } else if (!redirectError.empty()) {
        r.error = redirectError;
    } else {
        r.error = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }
    if (kind.provider) {
        LogWarn(
            "{} failed rc={} err={} proxy_used={} host={} http_status={} response_len={} request_id={} "
            "retry_after={}",
            kind.tag, r.curlCode, LogSafe(r.error), r.proxy.empty() ? 0 : 1, host, r.httpStatus,
            r.bytesReceived, r.requestId, r.retryAfter);
    } else {
        LogWarn("{} failed rc={} err={} proxy_used={} host={} http_status={} response_len={}", kind.tag,
                r.curlCode, LogSafe(DescribeCloudHttpError(r.curlCode, r.error)), r.proxy.empty() ? 0 : 1,
                host, r.httpStatus, r.bytesReceived);
    }
    curl_easy_cleanup(h);
    return r;
}

bool IsFatalAttempt(const CloudHttpResponse& r) {
    return r.sinkError != 0 || !CommonUnit::IsRetryableTransportError(r.curlCode, r.error);
}

bool ProxyAvailableFor(const std::string& url) {
    return ResolveCloudProxyForUrl(url).has_value();
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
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
    return timeoutSeconds < 1 ? 15 : std::max(timeoutSeconds, 10L);
}

long ResolveCloudHttpTotalTimeoutSeconds(long timeoutSeconds) {
    return timeoutSeconds > 0 ? timeoutSeconds : 45;
}

void SetCloudThreadCancelFlag(const std::atomic<bool>* flag) {
    tCancelFlag = flag;
}

const std::atomic<bool>* CloudThreadCancelFlag() {
    return tCancelFlag;
}

bool IsCloudThreadCancelled() {
    return tCancelFlag && tCancelFlag->load(std::memory_order_relaxed);
}

void SetCloudThreadRetryPauseCancelFlag(const std::atomic<bool>* flag) {
    tRetryPauseCancelFlag = flag;
}

bool IsCloudRetryPauseCancelled() {
    return IsCloudThreadCancelled() ||
           (tRetryPauseCancelFlag && tRetryPauseCancelFlag->load(std::memory_order_relaxed));
}

bool SleepWithCancel(int milliseconds) {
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
    return CommonUnit::ToLowerAscii(host.substr(0, host.find(':')));
}

std::size_t CurlHandlePoolIdleCount(const std::string& host) {
    return GetCurlHandlePool().IdleCount(host);
}

namespace {

// Host name of a host text: user part and port removed, IPv6 brackets kept off.
std::string HostName(const std::string& hostText) {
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
    return name == "localhost" || name == "::1" || name.rfind("127.", 0) == 0 ||
           (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0);
}

bool IsHostExcludedFromProxy(const std::string& host, const std::string& noProxyList) {
    const std::string name = HostName(host);
    std::size_t start = 0;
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
    if (IsLoopbackHost(host) || IsHostExcludedFromProxy(host, platform::NoProxyEnvironmentValue()))
        return std::nullopt;
    return CommonUnit::DiscoverProxy();
}

bool IsCloudRedirectAllowed(const std::string& url) {
    if (url.rfind("https://", 0) == 0)
        return true;
    return url.rfind("http://", 0) == 0 && IsLoopbackHost(ExtractUrlHost(url));
}

std::string DescribeCloudHttpError(int curlCode, const std::string& errorText) {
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
    const auto mayRepeat = [&](const CloudHttpResponse& r) {
        return repeat == CloudHttpRepeat::Always || !r.requestSent;
    };
    for (int n = 1; n <= 3; ++n) {
        result.last = attempt(proxyAvailable);
        result.attempts = n;
        if (result.last.ok || IsFatalAttempt(result.last) || !mayRepeat(result.last))
            return result;
        if (n < 3) {
            LogWarn("{} retrying request attempt={}/{} proxy_used={} host={} err={}", logTag, n, 3,
                    proxyAvailable ? 1 : 0, host, LogSafe(result.last.error));
            sleep(n * 250);
            if (IsCloudRetryPauseCancelled()) {
                LogWarn("{} retry canceled during its pause host={}", logTag, host);
                return result;
            }
        }
    }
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
    const bool proxyAvailable = allowProxy && ProxyAvailableFor(url);
    const auto attempt = [&](bool useProxy) {
        auto r =
            PerformCloudHttpAttempt(method, url, body, headers, useProxy, timeoutSeconds, maxBytes, nullptr);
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
    AttemptRequest req{&method, &url, &body, &lines, useProxy, 30, 120, kCloudAuthHttpMemoryLimit, nullptr};
    return PerformAttempt(ClientKind{false, kAuthTag}, req);
}

}  // namespace

CloudAuthHttpResponse PerformCloudAuthHttpAttempt(const std::string& method, const std::string& url,
                                                  const std::string& body,
                                                  const std::vector<std::u16string>& headers, bool useProxy) {
    CloudHttpResponse r = PerformAuthAttempt(method, url, body, headers, useProxy);
    CloudAuthHttpResponse out;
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
    return HttpRequestToFile(method, url, body, headers, path, maxBytes, response, allowProxy, timeoutSeconds,
                             true);
}

bool HttpRequestToFile(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers, const std::filesystem::path& path,
                       std::uint64_t maxBytes, CloudHttpFileResponse* response, bool allowProxy,
                       long timeoutSeconds, bool retryWithAlternateProxy) {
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
    CloudHttpResponse r =
        PerformCloudHttpFileAttempt(method, url, body, headers, path, maxBytes, firstProxy, timeoutSeconds);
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
    response->bytesWritten = r.bytesReceived;
    response->contentType = r.contentType;
    response->errorBodyPreview = r.errorBodyPreview;
    response->retryAfter = r.retryAfter;
    response->error = r.error;
    response->sinkError = r.sinkError;
    if (!r.ok)
        std::filesystem::remove(path, ec);
    return r.ok;
}

}  // namespace DP
