// One HTTP attempt of the cloud clients over libcurl: the shared handle pool, the body and header sinks, and
// the attempt itself in three steps (set-up, transfer with checked redirects, classification of the answer).

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "cloud/cloud_http_detail.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"

namespace DP {
namespace cloud_http_detail {
namespace {

// Used as the SSL options bitmask both for the server connection (CURLOPT_SSL_OPTIONS) and for the
// proxy connection (CURLOPT_PROXY_SSL_OPTIONS).
constexpr long kCurlSslNativeCa = 16;
// At most this many idle handles are kept per pool key; Release cleans up any handle beyond it.
constexpr int kPoolIdlePerHost = 6;
constexpr const char* kUserAgent = "Deruravad/2.0";

// ---- global initialisation -------------------------------------------------------------------------------

bool GlobalInitOnce(std::once_flag& flag, bool& result) {
    // call_once runs curl_global_init once per flag and caches its outcome, so a failed init is
    // not tried again on that flag and every later call returns the same false.
    std::call_once(flag, [&result] { result = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
    return result;
}

// The provider and auth clients each hold their own flag, so curl_global_init can run once for
// each of them.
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
    // Only idle handles are known to the pool; a handle that is out in an attempt is not tracked
    // here and is cleaned up by whoever holds it.
    ~CurlHandlePool() {
        for (auto& [key, handles] : idle_) {
            for (CURL* h : handles)
                curl_easy_cleanup(h);
        }
    }

    // Returns the most recently released idle handle for the host's key, or a new one when none is
    // idle; null only when curl_easy_init fails.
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
        // curl_easy_reset drops every option the previous attempt set, including callbacks and the
        // pointers into that attempt's state, while curl keeps its connection cache, so an open
        // connection to the same host can be reused.
        curl_easy_reset(h);
        return h;
    }

    // A null handle is ignored. ClassifyAnswer calls this only after a successful transfer; failed
    // handles are cleaned up there instead.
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

    // Looked up with find rather than operator[], so asking about an unknown host adds no empty
    // entry.
    std::size_t IdleCount(const std::string& host) {
        std::lock_guard lock(mutex_);
        const auto it = idle_.find(MakeCurlHandlePoolKey(host));
        return it == idle_.end() ? 0 : it->second.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<CURL*>> idle_;
};

// Function-local static, so the pool is created on first use and destroyed at process exit, which
// cleans up the idle handles it still holds.
CurlHandlePool& GetCurlHandlePool() {
    static CurlHandlePool pool;
    return pool;
}

// Lets HeaderList free a whole curl_slist chain with curl_slist_free_all when it is reset or
// replaced.
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// ---- body sink, header capture, progress -----------------------------------------------------------------

struct BodySink {
    CURL* handle = nullptr;
    // Cap on the body bytes of the final answer. With zero, any non-empty chunk is refused as
    // TooLarge.
    std::uint64_t maxBytes = 0;
    std::uint64_t bytesWritten = 0;
    // Zero unless the body goes to a stream, so the preview holds data only for streamed bodies.
    std::uint64_t previewLimit = 0;
    CloudHttpSinkError error = CloudHttpSinkError::None;
    // The first previewLimit bytes, kept even when a later write fails; it becomes
    // errorBodyPreview.
    std::string preview;
    // Exactly one of targetString and targetStream is set by SetUpAttempt. With neither set,
    // AppendToSink returns 0 and the write fails.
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

// Returns n when the whole chunk was stored and 0 otherwise; the write callback turns any value
// other than n into WriteFailed.
std::size_t AppendToSink(BodySink* sink, const char* data, std::size_t n) {
    if (sink->targetString) {
        if (sink->targetString->empty()) {
            // One allocation for a body of announced length.
            curl_off_t length = -1;
            curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // Reserves only when the announced length fits the cap, so a large Content-Length
            // cannot trigger a huge allocation before TooLarge stops the transfer.
            if (length > 0 && static_cast<std::uint64_t>(length) <= sink->maxBytes)
                sink->targetString->reserve(static_cast<std::size_t>(length));
        }
        sink->targetString->append(data, n);
        return n;
    }
    if (!sink->targetStream)
        return 0;
    sink->targetStream->write(data, static_cast<std::streamsize>(n));
    // A stream in a failed state reports 0, which aborts the transfer with WriteFailed.
    return sink->targetStream->good() ? n : 0;
}

// Any return value other than the chunk size makes curl abort the transfer with a write error; the
// reason is left in sink->error for ClassifyAnswer.
std::size_t CloudHttpWriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    if (!sink || !data)
        return 0;
    // Guards the size*count product before it is computed, so an overflowing product is reported
    // as SizeOverflow instead of wrapping.
    if (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size) {
        sink->error = CloudHttpSinkError::SizeOverflow;
        return 0;
    }
    const std::uint64_t n = static_cast<std::uint64_t>(size) * count;
    // The body of a redirect answer is not the body of the request.
    if (IsRedirectStatus(CurrentStatus(sink->handle)))
        return n;
    // Written as a subtraction so that bytesWritten + n cannot overflow. Example: maxBytes 100,
    // bytesWritten 90, n 20 gives 90 > 80, so TooLarge.
    if (n > sink->maxBytes || sink->bytesWritten > sink->maxBytes - n) {
        sink->error = CloudHttpSinkError::TooLarge;
        return 0;
    }
    try {
        // The preview is filled before the write, so it also holds the bytes of a chunk whose
        // write then fails.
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
    // Counted only after a full store, so bytesReceived never includes a rejected chunk or the
    // body of a redirect answer.
    sink->bytesWritten += n;
    return n;
}

struct HeaderCapture {
    std::string requestId;
    std::string retryAfter;
    std::int32_t sinkError = 0;
};

// Called for every header line of every response, redirect hops included, so a later request-id or
// retry-after overwrites an earlier one.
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
        // Status lines and the blank line that ends the headers have no colon and are passed over.
        if (colon == std::string::npos)
            return n;
        const std::string name = CommonUnit::ToLowerAscii(TrimAsciiWhitespace(line.substr(0, colon)));
        std::string value = TrimAsciiWhitespace(line.substr(colon + 1));
        if (value.empty())
            return n;
        // Names are compared after lowering, so Request-ID and request-id match alike; a header
        // with an empty value is skipped by the check above.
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

// A nonzero return makes curl abort the transfer; this takes effect only because SetUpAttempt
// turns progress callbacks on with CURLOPT_NOPROGRESS 0.
int CloudHttpProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return IsCloudThreadCancelled() ? 1 : 0;
}

// Returns null when headers is empty or an append fails; SetUpAttempt then sets no
// CURLOPT_HTTPHEADER, while TransferAttempt sets the null list, which clears the custom headers.
HeaderList BuildHeaderList(const std::vector<std::string>& headers, bool dropAuthorization) {
    curl_slist* list = nullptr;
    for (const auto& line : headers) {
        // substr(0, 14) on a shorter line yields the whole line, which cannot equal the
        // 14-character name, so short lines are kept.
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

// POSTFIELDS points into body, which curl reads during the transfer, so req.body must stay alive
// until TransferAttempt returns. GET sets nothing and relies on the defaults left by
// curl_easy_reset or curl_easy_init.
void ApplyMethod(CURL* h, const std::string& method, const std::string& body) {
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        // A DELETE with an empty body, for example, is sent with no body fields at all.
        if (!body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }
}

// Proxy options of one hop; returns the proxy address used (empty: direct).
std::string ApplyProxy(CURL* h, const std::string& url, bool useProxy) {
    // The proxy is resolved only for http and https URLs; for other schemes with useProxy set, no
    // proxy option is applied here.
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (useProxy && web) {
        if (auto proxy = ResolveCloudProxyForUrl(url)) {
            curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
            curl_easy_setopt(h, CURLOPT_PROXY_SSL_OPTIONS, kCurlSslNativeCa);
            return *proxy;
        }
        // When no proxy applies to a web URL, NOPROXY "*" makes every host go direct.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    } else if (!useProxy) {
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    return {};
}

// Decides which successes of a provider are logged at info level: any answer carrying Retry-After,
// no listing or thumbnail URL, and any method but GET otherwise. Example: GET .../delta gives
// false, PUT gives true, and GET with Retry-After gives true.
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

// The state of one attempt. Its sink, header capture and error buffer are handed to curl by address: it
// stays in place from the set-up to the answer.
struct Attempt {
    CURL* handle = nullptr;
    std::string url;
    std::string host;
    BodySink sink;
    HeaderCapture capture;
    HeaderList headerList;
    // curl writes its error text here for the handle's transfers; its size must be
    // CURL_ERROR_SIZE.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode code = CURLE_OK;
    std::string redirectError;
};

// Takes a handle for the request's host and sets the request's options on it; false, with `r.error` set,
// when no handle can be had.
bool SetUpAttempt(const ClientKind& kind, const AttemptRequest& req, Attempt& a, CloudHttpResponse& r) {
    // Both failure paths come before a handle is taken, so a false return never leaves a handle
    // out of the pool.
    if (!(kind.provider ? ProviderGlobalInit() : AuthGlobalInit())) {
        r.error = "curl_global_init failed";
        return false;
    }
    a.url = *req.url;
    a.host = ExtractUrlHost(a.url);
    a.handle = GetCurlHandlePool().Acquire(a.host);
    if (!a.handle) {
        r.error = "curl_easy_init failed";
        return false;
    }
    CURL* h = a.handle;
    a.sink.handle = h;
    a.sink.maxBytes = req.maxBytes;
    // A caller-supplied stream receives the body and gets a preview; without one, the body is
    // collected into r.body.
    if (req.out) {
        a.sink.previewLimit = kCloudHttpFilePreviewBytes;
        a.sink.targetStream = req.out;
    } else {
        a.sink.targetString = &r.body;
    }
    a.headerList = BuildHeaderList(*req.headers, false);

    curl_easy_setopt(h, CURLOPT_URL, a.url.c_str());
    // Redirects are followed in TransferAttempt, one checked hop at a time.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CloudHttpWriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CloudHttpHeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a.capture);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CloudHttpProgressCallback);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, kCurlSslNativeCa);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, req.connectTimeout);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, req.totalTimeout);
    // Only provider requests with a nonzero cap get CURLOPT_MAXFILESIZE_LARGE, which lets curl
    // refuse an oversize body early; ClassifyAnswer maps the resulting CURLE_FILESIZE_EXCEEDED to
    // TooLarge.
    if (kind.provider && req.maxBytes != 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxBytes));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, a.errorBuffer);
    if (a.headerList)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, a.headerList.get());
    // An empty proxy turns proxy use off and an empty NOPROXY clears any exclusion list, so only
    // what ApplyProxy sets for this URL is in force.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    r.proxy = ApplyProxy(h, a.url, req.useProxy);
    ApplyMethod(h, *req.method, *req.body);
    return true;
}

// Performs the request, following each allowed redirect; the headers are taken off the handle after it.
void TransferAttempt(const AttemptRequest& req, Attempt& a, CloudHttpResponse& r) {
    CURL* h = a.handle;
    // Each pass performs one hop; a pass ends the loop on a transport error, on a non-3xx status
    // or on a refused redirect.
    for (int hop = 0;; ++hop) {
        a.code = curl_easy_perform(h);
        long sent = 0;
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
        // OR'd over all hops, so requestSent stays true once any hop has sent request bytes; the
        // OnlyWhenUnsent repeat rule reads it.
        r.requestSent = r.requestSent || sent > 0;
        r.httpStatus = CurrentStatus(h);
        if (a.code != CURLE_OK || !IsRedirectStatus(r.httpStatus))
            break;
        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        // A 3xx answer without a Location ends the loop with CURLE_OK, so the attempt reports that
        // 3xx status as its answer.
        if (!location || !*location)
            break;
        const std::string next = location;
        // hop counts the redirects already followed. The sixth redirect response (hop 5) gives 6 >
        // 5, so five redirects are followed at most.
        if (hop + 1 > kCloudHttpMaxRedirects) {
            a.code = CURLE_TOO_MANY_REDIRECTS;
            a.redirectError = "too_many_redirects";
            break;
        }
        if (!IsCloudRedirectAllowed(next)) {
            a.code = CURLE_UNSUPPORTED_PROTOCOL;
            a.redirectError = "redirect_not_allowed";
            break;
        }
        const std::string nextHost = ExtractUrlHost(next);
        // a.host stays the first host, so every hop is compared with the host the headers were
        // built for.
        if (MakeCurlHandlePoolKey(nextHost) != MakeCurlHandlePoolKey(a.host)) {
            // The bearer token stays with the host it was issued for.
            a.headerList = BuildHeaderList(*req.headers, true);
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, a.headerList.get());
        }
        // 303, and 301 or 302 after a POST, go on as GET without the body; 307 and 308 keep the
        // method, and so do 301 or 302 after PUT or DELETE.
        if (r.httpStatus == 303 || ((r.httpStatus == 301 || r.httpStatus == 302) && *req.method == "POST")) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        a.url = next;
        curl_easy_setopt(h, CURLOPT_URL, a.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        r.proxy = ApplyProxy(h, a.url, req.useProxy);
    }
    r.curlCode = static_cast<int>(a.code);
    // The list is freed and also cleared from the handle, so a handle that goes back to the pool
    // holds no pointer to freed memory.
    a.headerList.reset();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
}

// Fills the answer from what the transfer left (sink, headers, curl's outcome), logs it, and returns the
// handle to the pool after a success or closes it after a failure.
void ClassifyAnswer(const ClientKind& kind, const AttemptRequest& req, Attempt& a, CloudHttpResponse& r) {
    CURL* h = a.handle;
    const CURLcode code = a.code;
    const std::string& host = a.host;
    // Provider answers take the content type, preview, request id and any header-capture error;
    // auth answers take only the retry-after value and the body sink's error.
    if (kind.provider) {
        char* contentType = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            r.contentType = contentType;
        r.bytesReceived = a.sink.bytesWritten;
        r.errorBodyPreview = std::move(a.sink.preview);
        r.requestId = std::move(a.capture.requestId);
        r.retryAfter = std::move(a.capture.retryAfter);
        r.sinkError = static_cast<std::int32_t>(a.sink.error);
        // Precedence of the provider's sink error: the body sink first, then the header capture,
        // then curl's own file-size limit.
        if (r.sinkError == 0)
            r.sinkError = a.capture.sinkError;
        if (r.sinkError == 0 && code == CURLE_FILESIZE_EXCEEDED)
            r.sinkError = static_cast<std::int32_t>(CloudHttpSinkError::TooLarge);
    } else {
        r.bytesReceived = a.sink.bytesWritten;
        r.retryAfter = std::move(a.capture.retryAfter);
        if (a.sink.error != CloudHttpSinkError::None)
            r.sinkError = static_cast<std::int32_t>(a.sink.error);
    }

    const std::string& method = *req.method;
    // ok means the transfer itself succeeded; an HTTP 4xx or 5xx status still gives ok true, and
    // callers must check httpStatus.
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
                LogInfo(
                    "{} success method={} host={} http_status={} response_len={} request_id={} "
                    "retry_after={} proxy_used={}",
                    kind.tag, method, host, r.httpStatus, r.bytesReceived, r.requestId, r.retryAfter,
                    r.proxy.empty() ? 0 : 1);
            }
        }
        // Only handles from successful transfers return to the pool.
        GetCurlHandlePool().Release(host, h);
        return;
    }
    // A sink failure clears the partial body. Otherwise the error text comes from the redirect
    // check, then from curl's error buffer, and last from curl_easy_strerror.
    if (r.sinkError != 0) {
        r.body.clear();
        r.error = CloudHttpSinkErrorName(r.sinkError);
    } else if (!a.redirectError.empty()) {
        r.error = a.redirectError;
    } else {
        r.error =
            a.errorBuffer[0] != '\0' ? std::string(a.errorBuffer) : std::string(curl_easy_strerror(code));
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
    // A handle from a failed transfer is cleaned up, never pooled, so no later attempt reuses it.
    curl_easy_cleanup(h);
}

}  // namespace

// The Attempt lives on this frame for all three steps, which keeps the addresses that curl holds
// valid until ClassifyAnswer has released or cleaned up the handle.
CloudHttpResponse PerformAttempt(const ClientKind& kind, const AttemptRequest& req) {
    CloudHttpResponse r;
    Attempt attempt;
    if (!SetUpAttempt(kind, req, attempt, r))
        return r;
    TransferAttempt(req, attempt, r);
    ClassifyAnswer(kind, req, attempt, r);
    return r;
}

}  // namespace cloud_http_detail

// Reports the idle handles kept under the host's pool key; zero for a key the pool has never seen.
std::size_t CurlHandlePoolIdleCount(const std::string& host) {
    return cloud_http_detail::GetCurlHandlePool().IdleCount(host);
}

}  // namespace DP
