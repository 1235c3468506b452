/*
 * Gives the text name of each delete policy and defines the special members of the progress and
 * result records out of line. Each of those members is the member-wise default.
 */
#include "deruravad/delete_records.h"

#include <utility>

namespace DP {

const char* DeletePolicyText(DeletePolicy policy) {
    switch (policy) {
        case DeletePolicy::Permanent:
            return "permanent";
        case DeletePolicy::MoveToDesignated:
            return "move_to_designated";
        case DeletePolicy::MoveToTrash:
            // MoveToTrash leaves the switch and shares the final return, so any value outside the
            // listed cases also reads "move_to_trash".
            break;
    }
    return "move_to_trash";
}

DeleteItemProgress::DeleteItemProgress() = default;
// The strings arrive by value and are moved into the members; the size and the success flag are
// copied.
DeleteItemProgress::DeleteItemProgress(std::string pathIn, std::uint64_t sizeBytesIn, bool successIn,
                                       std::string errorCategoryIn, std::string errorMessageIn)
    : path(std::move(pathIn)),
      sizeBytes(sizeBytesIn),
      success(successIn),
      errorCategory(std::move(errorCategoryIn)),
      errorMessage(std::move(errorMessageIn)) {}
DeleteItemProgress::DeleteItemProgress(const DeleteItemProgress&) = default;
// The move operations are noexcept, so a std::vector of these records moves them when it grows
// instead of copying.
DeleteItemProgress::DeleteItemProgress(DeleteItemProgress&&) noexcept = default;
DeleteItemProgress& DeleteItemProgress::operator=(const DeleteItemProgress&) = default;
DeleteItemProgress& DeleteItemProgress::operator=(DeleteItemProgress&&) noexcept = default;
DeleteItemProgress::~DeleteItemProgress() = default;

DeleteProgress::DeleteProgress() = default;
DeleteProgress::DeleteProgress(const DeleteProgress&) = default;
DeleteProgress::DeleteProgress(DeleteProgress&&) noexcept = default;
DeleteProgress& DeleteProgress::operator=(const DeleteProgress&) = default;
DeleteProgress& DeleteProgress::operator=(DeleteProgress&&) noexcept = default;
DeleteProgress::~DeleteProgress() = default;

}  // namespace DP

namespace DP {

DeleteResult::DeleteResult() = default;
DeleteResult::DeleteResult(const DeleteResult&) = default;
DeleteResult::DeleteResult(DeleteResult&&) noexcept = default;
DeleteResult& DeleteResult::operator=(const DeleteResult&) = default;
DeleteResult& DeleteResult::operator=(DeleteResult&&) noexcept = default;
DeleteResult::~DeleteResult() = default;

}  // namespace DP
