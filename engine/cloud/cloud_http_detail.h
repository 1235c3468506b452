#pragma once

// What the cloud HTTP clients share with the single attempt: the request of one attempt, the kind of client
// making it, and the attempt itself. Not part of the engine's interface.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "cloud/cloud_http.h"
#include "core/dp_log_manager.h"

namespace DP::cloud_http_detail {

constexpr const char* kScanTag = "[CloudScan][http]";
constexpr const char* kAuthTag = "[CloudAuth][http]";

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

// One request over a pooled handle, redirects followed one checked hop at a time.
CloudHttpResponse PerformAttempt(const ClientKind& kind, const AttemptRequest& req);

}  // namespace DP::cloud_http_detail
