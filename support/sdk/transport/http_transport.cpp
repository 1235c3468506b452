/*
 * Wraps libcurl for the SDK's outbound requests: building query URLs, checking which addresses may
 * be fetched and running one GET with manually followed redirects. FetchUrl allows only HTTPS, or
 * plain HTTP to a loopback host. It checks every redirect target against the same rule and streams
 * the body of 2xx answers into the caller's sink. One deadline covers the whole redirect chain,
 * and the timeout helpers supply the limits, which a test override held in one atomic value can
 * replace.
 */
#include "http_transport.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace helmkit {
namespace {

constexpr auto kRequestConnectTimeout = std::chrono::seconds(10);
constexpr auto kRequestTotalTimeout = std::chrono::seconds(20);
constexpr auto kDownloadTotalTimeout = std::chrono::seconds(30);
constexpr char kLoopbackHosts[] = "127.0.0.1,localhost,::1";

// Zero means no override; any other value replaces both request limits and the download's total
// limit.
std::atomic<long long> g_test_timeout_ms{0};

// libcurl's global state lives as long as the library is loaded.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
const CurlGlobal g_curl_global;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct UrlParts {
    std::string scheme;
    std::string host;
};

// False when curl cannot parse the address or yield a scheme and host; the host is lowercased so
// loopback names compare exactly.
bool SplitUrl(const std::string& url, UrlParts& parts) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        parts.host = host;
        std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    curl_free(scheme);
    curl_free(host);
    return ok;
}

bool IsLoopbackHost(const std::string& host) {
    // The IPv6 loopback is compared in its bracketed form, as the URL parser returns it.
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

bool IsLoopbackHttp(const UrlParts& p) {
    return p.scheme == "http" && IsLoopbackHost(p.host);
}

struct TransferState {
    CURL* handle = nullptr;
    const BodySink* sink = nullptr;
    const FetchOptions* options = nullptr;
    bool sink_refused = false;
};

int ReportProgress(void* userdata, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    const auto* state = static_cast<TransferState*>(userdata);
    // libcurl passes the download total before the amount received, and the callback gets them the
    // other way round. A false answer makes this return non-zero, which aborts the transfer.
    return state->options->progress(received, total) ? 0 : 1;
}

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* state = static_cast<TransferState*>(userdata);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status);
    // The status is read per chunk, so redirect and error bodies are consumed without reaching the
    // sink; returning the full count keeps libcurl from treating this as a write failure.
    if (status < 200 || status > 299)
        return bytes;  // redirect and error bodies are dropped
    // A refusing sink makes this return 0, which libcurl treats as a write error; the flag lets
    // FetchUrl report CURLE_WRITE_ERROR.
    if (!(*state->sink)(data, bytes)) {
        state->sink_refused = true;
        return 0;
    }
    return bytes;
}

}  // namespace

Result<std::string> BuildRequestUrl(const std::string& base, const std::string& path,
                                    const QueryParameters& parameters) {
    // The handle is needed only for curl_easy_escape.
    EasyHandle h(curl_easy_init());
    if (!h)
        return Fail<std::string>(kNetworkError, "Failed to initialize libcurl");
    std::string url = base;
    if (!url.empty() && url.back() == '/' && !path.empty() && path.front() == '/')
        url.pop_back();
    url += path;
    if (parameters.empty())
        return {url, {}};
    url += '?';
    bool first = true;
    for (const auto& [key, value] : parameters) {
        // Values are percent-encoded, for example "a b" becomes "a%20b"; keys are appended as they
        // are.
        char* encoded = curl_easy_escape(h.get(), value.data(), static_cast<int>(value.size()));
        if (!encoded)
            return Fail<std::string>(kNetworkError, "Failed to URL-encode query parameter");
        if (!first)
            url += '&';
        first = false;
        url += key;
        url += '=';
        url += encoded;
        curl_free(encoded);
    }
    return {url, {}};
}

std::size_t AppendResponseBytes(char* data, std::size_t size, std::size_t count, void* target) {
    // Returning fewer bytes than given makes libcurl stop the transfer, so a null target aborts
    // it.
    if (!target)
        return 0;
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

bool IsAllowedRequestUrl(const std::string& url) {
    UrlParts p;
    if (!SplitUrl(url, p))
        return false;
    return p.scheme == "https" || IsLoopbackHttp(p);
}

FetchOutcome FetchUrl(const std::string& url, const FetchOptions& options, const BodySink& sink) {
    FetchOutcome out;
    UrlParts current;
    // The first address must be HTTPS or loopback HTTP; anything else fails with
    // CURLE_UNSUPPORTED_PROTOCOL before a handle is created.
    if (!SplitUrl(url, current) || !(current.scheme == "https" || IsLoopbackHttp(current))) {
        out.code = CURLE_UNSUPPORTED_PROTOCOL;
        return out;
    }
    EasyHandle h(curl_easy_init());
    if (!h) {
        out.handle_failed = true;
        return out;
    }
    const TransferLimits& limits = options.limits;
    TransferState state{h.get(), &sink, &options};
    // Automatic redirects are off so that each target can be checked below before it is fetched.
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Loopback hosts skip any configured proxy, and NOSIGNAL keeps timeouts from using signals.
    curl_easy_setopt(h.get(), CURLOPT_NOPROXY, kLoopbackHosts);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &state);
    if (!options.user_agent.empty())
        curl_easy_setopt(h.get(), CURLOPT_USERAGENT, options.user_agent.c_str());
    if (options.progress) {
        curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, &ReportProgress);
        curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &state);
    }
    // A zero connect limit, as DownloadLimits gives, leaves libcurl's own connect timeout in
    // place.
    if (limits.connect.count() > 0)
        curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));

    // One deadline spans every hop: with a 20 s limit and a first hop taking 12 s, the next hop
    // gets about 8000 ms. A zero total sets no timeout.
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    std::string next = url;
    for (int redirects = 0;; ++redirects) {
        if (limits.total.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                out.code = CURLE_OPERATION_TIMEDOUT;
                return out;
            }
            curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        curl_easy_setopt(h.get(), CURLOPT_URL, next.c_str());
        out.code = curl_easy_perform(h.get());
        out.status = 0;
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &out.status);
        if (out.code != CURLE_OK) {
            // A refused chunk is reported as a write error, whatever code libcurl gave.
            if (state.sink_refused)
                out.code = CURLE_WRITE_ERROR;
            return out;
        }
        if (out.status < 300 || out.status > 399)
            return out;
        char* location = nullptr;
        curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &location);
        if (!location)
            return out;  // a 3xx without a target is the final answer
        // Checked before following, so at most kMaxRedirects further requests are made after the
        // first.
        if (redirects >= kMaxRedirects) {
            out.code = CURLE_TOO_MANY_REDIRECTS;
            return out;
        }
        UrlParts target;
        const std::string target_url = location;
        // An HTTPS target is always allowed; plain HTTP only when both the current and the target
        // address are loopback HTTP, so an HTTPS chain cannot fall back to HTTP.
        if (!SplitUrl(target_url, target) ||
            !(target.scheme == "https" || (IsLoopbackHttp(current) && IsLoopbackHttp(target)))) {
            out.code = CURLE_UNSUPPORTED_PROTOCOL;
            return out;
        }
        current = target;
        next = target_url;
    }
}

TransferLimits RequestLimits() {
    // A test override sets connect and total to the same value.
    if (const long long ms = g_test_timeout_ms.load())
        return {std::chrono::milliseconds(ms), std::chrono::milliseconds(ms)};
    return {kRequestConnectTimeout, kRequestTotalTimeout};
}

// Downloads set no connect limit of their own, only the total.
TransferLimits DownloadLimits() {
    if (const long long ms = g_test_timeout_ms.load())
        return {std::chrono::milliseconds(0), std::chrono::milliseconds(ms)};
    return {std::chrono::milliseconds(0), kDownloadTotalTimeout};
}

void SetTransferTimeoutForTesting(std::chrono::milliseconds total) {
    g_test_timeout_ms = total.count();
}

}  // namespace helmkit
