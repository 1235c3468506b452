#pragma once

// What a write of the result services changed; also carried in the delete engine's final result.
#include <cstdint>
#include <vector>

#include "deruravad/dpui_result_records.h"
#include "deruravad/export.h"

namespace DP {

// What a write changed and what the result views must refresh; the writes set the four flags together.
struct DP_API DpuiMutationRefreshHint {
    std::int64_t sessionId = 0;
    DpuiGroupType groupType = kGroupTypeDuplicate;
    std::vector<std::int64_t> affectedGroupIds;
    bool refreshGroups = false;
    bool refreshItems = false;
    bool refreshSummary = false;
    bool refreshStatistics = false;
    // Set by the repair of deletes: the bytes it marked removed for runs that ended without reporting
    // (killed or crashed), whose removals no caller has counted yet; 0 for every other write.
    std::int64_t repairedBytes = 0;

    DpuiMutationRefreshHint();
    DpuiMutationRefreshHint(const DpuiMutationRefreshHint&);
    DpuiMutationRefreshHint(DpuiMutationRefreshHint&&) noexcept;
    DpuiMutationRefreshHint& operator=(const DpuiMutationRefreshHint&);
    DpuiMutationRefreshHint& operator=(DpuiMutationRefreshHint&&) noexcept;
    ~DpuiMutationRefreshHint();

    // Sets the session, the type and the four flags.
    void MarkAll(std::int64_t session, DpuiGroupType type, std::vector<std::int64_t> groups);
};

}  // namespace DP
