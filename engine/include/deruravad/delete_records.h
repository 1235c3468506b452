#pragma once

// Records of a delete run: the policy, the outcome of one target and the progress reports that the
// delete orchestrators hand to their callbacks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/export.h"

namespace DP {

// How the targets of a run are removed.
enum class DeletePolicy : std::int32_t {
    MoveToTrash = 0,
    Permanent = 1,
    MoveToDesignated = 2,
};

// "move_to_trash", "permanent", "move_to_designated"; "move_to_trash" for any other value. The journal
// stores this text.
DP_API const char* DeletePolicyText(DeletePolicy policy);

// The outcome of one target.
struct DP_API DeleteItemProgress {
    std::string path;  // as the run received it (a folder target: the folder's path)
    std::uint64_t sizeBytes = 0;
    bool success = false;
    std::string errorCategory;  // "permission_denied", "file_in_use", "not_found", "path_too_long", "unknown"
    std::string errorMessage;

    DeleteItemProgress();
    DeleteItemProgress(std::string path, std::uint64_t sizeBytes, bool success, std::string errorCategory,
                       std::string errorMessage);
    DeleteItemProgress(const DeleteItemProgress&);
    DeleteItemProgress(DeleteItemProgress&&) noexcept;
    DeleteItemProgress& operator=(const DeleteItemProgress&);
    DeleteItemProgress& operator=(DeleteItemProgress&&) noexcept;
    ~DeleteItemProgress();
};

// One progress report; items holds the outcomes finished since the previous report.
struct DP_API DeleteProgress {
    std::uint64_t totalCount = 0;
    std::uint64_t processedCount = 0;
    std::uint64_t deletedCount = 0;  // including targets treated as already removed
    std::uint64_t failedCount = 0;
    std::uint64_t skippedCount = 0;  // left unprocessed by a cancel, a stop or a failed journal set-up
    std::uint64_t freedBytes = 0;
    std::string currentPath;
    std::vector<DeleteItemProgress> items;

    DeleteProgress();
    DeleteProgress(const DeleteProgress&);
    DeleteProgress(DeleteProgress&&) noexcept;
    DeleteProgress& operator=(const DeleteProgress&);
    DeleteProgress& operator=(DeleteProgress&&) noexcept;
    ~DeleteProgress();
};

// The final outcome of a run.
struct DP_API DeleteResult {
    std::int32_t generation = 0;
    DpuiMutationRefreshHint refreshHint;  // from the marking of the removed targets; default when none
    std::uint64_t deletedCount = 0;
    std::uint64_t failedCount = 0;
    std::uint64_t freedBytes = 0;
    std::vector<DeleteItemProgress> items;  // the failed outcomes only, in processing order
    bool succeeded = true;  // false when the journal or the result database could not be brought up to date
    std::int32_t errorCode = 0;
    std::string errorMessage;
    std::string errorDetail;

    DeleteResult();
    DeleteResult(const DeleteResult&);
    DeleteResult(DeleteResult&&) noexcept;
    DeleteResult& operator=(const DeleteResult&);
    DeleteResult& operator=(DeleteResult&&) noexcept;
    ~DeleteResult();
};

using DeleteProgressCallback = std::function<void(const DeleteProgress&)>;
using DeleteCompletionCallback = std::function<void(const DeleteResult&)>;
using DeleteFileFunc = std::function<DeleteItemProgress(const std::string& path)>;
// Asked after 10 failures in a row; false stops the run.
using ConsecutiveFailureCallback = std::function<bool(int consecutiveFailures)>;
// Called with every target path on the starting thread before the worker exists.
using PreDeleteCallback = std::function<void(const std::vector<std::string>& paths)>;

}  // namespace DP
