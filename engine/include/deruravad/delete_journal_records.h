#pragma once

// Rows of the delete journal in memory: one operation (delete_operations) and, from the error record's
// header, one item (DeleteOperationItemRecord of delete_operation_items).
#include <cstdint>
#include <string>

#include "deruravad/dpui_error.h"

namespace DP {

struct DpuiDeleteOperationSummary {
    std::int64_t deleteOpId = 0;
    std::int64_t sessionId = 0;
    std::string status;
    std::string deletePolicy;
    std::string sourceType;
    std::string provider;
    std::string accountId;
    std::int64_t selectedCount = 0;
    std::int64_t processedCount = 0;
    std::int64_t deletedCount = 0;
    std::int64_t failedCount = 0;
    std::int64_t unsupportedCount = 0;
    std::int64_t permissionDeniedCount = 0;
    std::int64_t notFoundCount = 0;
    std::int64_t rateLimitedCount = 0;
    std::int64_t freedBytes = 0;
    std::string lastErrorCategory;
    std::string createdAt;
    std::string updatedAt;
};

}  // namespace DP
