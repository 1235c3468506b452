// The delete targets of a session and the marking of what a delete removed.
#include "deruravad/dpui_result_mutation_service.h"

namespace DP {

using DeleteTarget = DpuiResultMutationService::DeleteTarget;

DeleteTarget::DeleteTarget() = default;
DeleteTarget::DeleteTarget(const DeleteTarget&) = default;
DeleteTarget::DeleteTarget(DeleteTarget&&) noexcept = default;
DeleteTarget& DeleteTarget::operator=(const DeleteTarget&) = default;
DeleteTarget& DeleteTarget::operator=(DeleteTarget&&) noexcept = default;
DeleteTarget::~DeleteTarget() = default;

}  // namespace DP
