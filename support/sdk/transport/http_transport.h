#pragma once

// GET requests over libcurl: URL building, the scheme and redirect rules, time-outs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "helmkit/records.h"

namespace helmkit {

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// base + path (one slash at the seam) + "?key=value&..." with percent-encoded values.
Result<std::string> BuildRequestUrl(const std::string& base, const std::string& path,
                                    const QueryParameters& parameters);

// libcurl write callback appending to the std::string at target; 0 without a target.
std::size_t AppendResponseBytes(char* data, std::size_t size, std::size_t count, void* target);

// https anywhere; http only to 127.0.0.1, ::1 or localhost.
bool IsAllowedRequestUrl(const std::string& url);

inline constexpr int kMaxRedirects = 5;

struct TransferLimits {
    std::chrono::milliseconds connect{0};  // 0: libcurl's default
    std::chrono::milliseconds total{0};    // 0: no limit
};

struct FetchOptions {
    TransferLimits limits;
    std::string user_agent;  // empty: no User-Agent header
    // Called with the bytes received and expected (0 while unknown) of each answer; false aborts the
    // transfer with CURLE_ABORTED_BY_CALLBACK.
    std::function<bool(std::int64_t received, std::int64_t total)> progress;
};

// Receives the body bytes of the final 2xx answer; returning false aborts the transfer.
using BodySink = std::function<bool(const char* data, std::size_t size)>;

struct FetchOutcome {
    bool handle_failed = false;  // no libcurl handle could be created
    CURLcode code = CURLE_OK;
    long status = 0;
};

// One GET that follows at most kMaxRedirects redirects itself, checking every address against
// IsAllowedRequestUrl (a redirect may stay on loopback http only when it starts there, else it must
// go to https). A refused address ends with CURLE_UNSUPPORTED_PROTOCOL before any transfer; loopback
// addresses bypass proxies; TLS peer and host verification stay on.
FetchOutcome FetchUrl(const std::string& url, const FetchOptions& options, const BodySink& sink);

// The limits of the update-service requests and of the package download, shortened by tests only.
TransferLimits RequestLimits();
TransferLimits DownloadLimits();
void SetTransferTimeoutForTesting(std::chrono::milliseconds total);  // 0 restores the defaults

}  // namespace helmkit
