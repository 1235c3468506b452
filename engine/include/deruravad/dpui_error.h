#pragma once

// The error record every UI-facing engine call fills when it answers false, and the small text
// vocabularies of the result database (group category, group state) with their numbers.

#include <cstdint>
#include <string>

#include "deruravad/export.h"

namespace DP {

enum class DpuiErrorCode : int32_t {
    Ok = 0,
    InvalidArgument = 1,
    NotFound = 2,
    DbError = 3,
    IoError = 4,
    PermissionDenied = 5,
    Busy = 6,
    Canceled = 7,
    PartialFailure = 8,
    Unsupported = 9,
};

struct DpuiError {
    DpuiErrorCode code = DpuiErrorCode::Ok;
    std::string message;  // fixed English text naming the failed step
    std::string detail;   // SQLite's text, the runner's text, the offending value, or empty
};

// Group categories as the result services hand them out; stored as text in the database.
enum DpuiResultCategory : int32_t {
    kCategoryAll = 0,
    kCategoryDocument = 1,
    kCategoryImage = 2,
    kCategoryMusic = 3,
    kCategoryVideo = 4,
    kCategoryFolder = 5,
    kCategoryOther = 6,
};

enum DpuiGroupState : int32_t {
    kGroupStateNormal = 0,
    kGroupStateIgnored = 1,
    kGroupStateCollapsedSingleton = 2,
    kGroupStateResolved = 3,
    kGroupStateInvalid = 4,
};

// Fills the record when one is given; a message or detail that is the record's own member stays as is.
DP_API void SetDpuiError(DpuiError* error, DpuiErrorCode code, const std::string& message,
                         const std::string& detail);
// "ok", "invalid_argument", ... "unsupported"; "unknown" outside 0-9.
DP_API const char* DpuiErrorCodeWord(int32_t code);
inline const char* DpuiErrorCodeWord(DpuiErrorCode code) {
    return DpuiErrorCodeWord(static_cast<int32_t>(code));
}

// Exact, case-sensitive match of the whole text; anything else (empty, "all") is kCategoryAll.
DP_API int32_t ParseResultCategory(const std::string& text);
// The stored text of 1-6; any other value gives "all", which no group carries.
DP_API std::string ResultCategoryText(int32_t category);
// Exact, case-sensitive match; any other text is kGroupStateNormal.
DP_API int32_t ParseGroupState(const std::string& text);

// One row of the delete journal's item table, in the table's column order.
struct DeleteOperationItemRecord {
    int64_t deleteOpId = 0;
    int64_t fileId = 0;
    std::string pathUtf8;
    std::string status;
    std::string errorMessage;
    std::string provider;
    std::string accountId;
    std::string providerFileId;
    std::string displayPathBeforeUtf8;
    std::string revisionBefore;
    int32_t httpStatus = 0;
    std::string providerErrorCode;
    std::string errorCategory;
    std::string recoverability;
    std::string updatedAt;
};

}  // namespace DP
