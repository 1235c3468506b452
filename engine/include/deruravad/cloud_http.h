#pragma once

// The provider HTTP client of the cloud code: every REST call to the cloud providers goes through it
// (pooled connections, three attempts for transport errors, a direct attempt after a failing proxy,
// capped bodies). HTTP statuses are never interpreted: a completed exchange succeeds whatever its status.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "deruravad/export.h"

namespace DP {

struct CloudHttpFileResponse {
    bool ok = false;
    int curlCode = 0;
    long httpStatus = 0;
    std::uint64_t bytesWritten = 0;
    std::string contentType;
    std::string errorBodyPreview;  // the first 16384 body bytes
    std::string retryAfter;
    std::string error;
    std::int32_t sinkError = 0;
};

// A request with the body kept in memory (at most 32 MiB). Outputs may be null; the status is set for
// every attempt, the body only on success, the error only on failure.
DP_API bool HttpRequest(const std::string& method, const std::string& url, const std::string& body,
                        const std::vector<std::string>& headers, unsigned long* httpStatus,
                        std::string* responseBody, std::string* error, bool allowProxy, long timeoutSeconds);
DP_API bool HttpRequestWithRetryAfter(const std::string& method, const std::string& url,
                                      const std::string& body, const std::vector<std::string>& headers,
                                      unsigned long* httpStatus, std::string* responseBody,
                                      std::string* retryAfter, std::string* error, bool allowProxy,
                                      long timeoutSeconds);
// A request whose body streams into a file (parent folders created); the file is removed when the
// request fails. One attempt, and one more over the other route (proxy or direct) after a retryable
// transport error when a proxy is configured.
DP_API bool HttpRequestToFile(const std::string& method, const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers, const std::filesystem::path& path,
                              std::uint64_t maxBytes, CloudHttpFileResponse* response, bool allowProxy,
                              long timeoutSeconds);
DP_API bool HttpRequestToFile(const std::string& method, const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers, const std::filesystem::path& path,
                              std::uint64_t maxBytes, CloudHttpFileResponse* response, bool allowProxy,
                              long timeoutSeconds, bool retryWithAlternateProxy);

// Connect timeout: 15 s below 1, else the larger of the value and 10. Total: the value above 0, else 45.
DP_API long ResolveCloudHttpConnectTimeoutSeconds(long timeoutSeconds);
DP_API long ResolveCloudHttpTotalTimeoutSeconds(long timeoutSeconds);

// The calling thread's cancel flag (null clears it). Transfers, cancellable sleeps and rate-limit waits
// of the thread end when it turns true. The flag must outlive the thread's use of it.
DP_API void SetCloudThreadCancelFlag(const std::atomic<bool>* flag);

}  // namespace DP
