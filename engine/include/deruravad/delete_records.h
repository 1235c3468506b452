#pragma once

// Records of a delete run: the policy, the outcome of one target and the progress reports that the
// delete orchestrators hand to their callbacks.
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace DP
