/*
 * Names the failure classes a cloud thumbnail can end in, maps an HTTP status to one of them and
 * gives each class a fixed snake_case text.
 */
#pragma once

// Classes of cloud thumbnail failures and their texts.

#include <cstdint>

namespace DP {

// The values run from 0 to 8 in order and double as indexes into the text table below. A new code
// therefore needs a text at the same position and a wider bound in the check.
enum class CloudThumbnailErrorCode : std::int32_t {
    None = 0,
    NotSupported = 1,
    NotFound = 2,
    AuthFailed = 3,
    RateLimited = 4,
    NetworkFailed = 5,
    DecodeFailed = 6,
    DownloadBudgetExceeded = 7,
    Unknown = 8,
};

// 401/403 auth_failed, 404 not_found, 429 rate_limited, 500-599 network_failed, else unknown.
inline CloudThumbnailErrorCode ClassifyCloudThumbnailHttpStatus(unsigned long status) {
    // Statuses outside every branch, such as 400, 408 or 0, come out as Unknown.
    if (status == 401 || status == 403)
        return CloudThumbnailErrorCode::AuthFailed;
    if (status == 404)
        return CloudThumbnailErrorCode::NotFound;
    if (status == 429)
        return CloudThumbnailErrorCode::RateLimited;
    if (status >= 500 && status <= 599)
        return CloudThumbnailErrorCode::NetworkFailed;
    return CloudThumbnailErrorCode::Unknown;
}

inline const char* CloudThumbnailErrorCodeToString(CloudThumbnailErrorCode code) {
    static constexpr const char* kTexts[] = {"none",           "not_supported", "not_found",
                                             "auth_failed",    "rate_limited",  "network_failed",
                                             "decode_failed",  "download_budget_exceeded", "unknown"};
    const auto index = static_cast<std::int32_t>(code);
    // A value cast from outside 0..8 gets "unknown" instead of an index past the end of the table.
    return index >= 0 && index <= 8 ? kTexts[index] : "unknown";
}

}  // namespace DP
