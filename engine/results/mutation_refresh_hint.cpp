/*
 * Records which session, group type and groups a committed write touched, so the caller knows what
 * to reload. Copy, move and destruction are the defaults, and MarkAll replaces any earlier group
 * list instead of merging into it.
 */
#include "deruravad/dpui_mutation_refresh_hint.h"

#include <utility>

namespace DP {

DpuiMutationRefreshHint::DpuiMutationRefreshHint() = default;
DpuiMutationRefreshHint::DpuiMutationRefreshHint(const DpuiMutationRefreshHint&) = default;
DpuiMutationRefreshHint::DpuiMutationRefreshHint(DpuiMutationRefreshHint&&) noexcept = default;
DpuiMutationRefreshHint& DpuiMutationRefreshHint::operator=(const DpuiMutationRefreshHint&) = default;
DpuiMutationRefreshHint& DpuiMutationRefreshHint::operator=(DpuiMutationRefreshHint&&) noexcept = default;
DpuiMutationRefreshHint::~DpuiMutationRefreshHint() = default;

void DpuiMutationRefreshHint::MarkAll(std::int64_t session, DpuiGroupType type,
                                      std::vector<std::int64_t> groups) {
    sessionId = session;
    groupType = type;
    affectedGroupIds = std::move(groups);
    // Every refresh flag is raised together, whatever kind of write called this.
    refreshGroups = refreshItems = refreshSummary = refreshStatistics = true;
}

}  // namespace DP
