#pragma once

// Records shared by the result services and the delete engine: the kind of a session's groups and what a
// write changed.
#include <cstdint>
#include <vector>

#include "deruravad/export.h"

namespace DP {

// Bound in SQL as 1 for Similar and 0 for every other value.
enum class DpuiGroupType : std::int32_t {
    Duplicate = 0,
    Similar = 1,
};

inline int BoundGroupType(DpuiGroupType type) {
    return type == DpuiGroupType::Similar ? 1 : 0;
}

// What a write changed and what the result views must refresh; the writes set the four flags together.
struct DP_API DpuiMutationRefreshHint {
    std::int64_t sessionId = 0;
    DpuiGroupType groupType = DpuiGroupType::Duplicate;
    std::vector<std::int64_t> affectedGroupIds;
    bool refreshGroups = false;
    bool refreshItems = false;
    bool refreshSummary = false;
    bool refreshStatistics = false;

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
