#pragma once

// Records of cloud batch deletes, shared by the providers and the cloud delete engine.

#include <cstdint>
#include <string>

namespace DP {

// One item to delete in the cloud: the provider's file id, else its path.
struct CloudDeleteItem {
    std::string fileId;
    std::string path;
};

// The answer of a batch delete for one item.
struct CloudDeleteItemResult {
    std::string itemId;
    bool deleted = false;
    bool notFound = false;
    bool permissionDenied = false;
    bool rateLimited = false;
    int httpStatus = 0;
    int retryAfterMs = 0;
    std::string errorCategory;
    std::string errorMessage;
};

enum class DropboxDeletePollOutcome : std::int32_t {
    Complete = 0,
    InProgress = 1,
    Failed = 2,
    Unknown = 3,
};

}  // namespace DP
