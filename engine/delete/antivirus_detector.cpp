// Active antivirus products: this system has no security center to ask, so none are reported; the state
// word decoding is kept for the records.
#include "deruravad/dpui_delete_prechecks.h"

namespace DP {

AntivirusInfo::AntivirusInfo() = default;
AntivirusInfo::AntivirusInfo(const AntivirusInfo&) = default;
AntivirusInfo::AntivirusInfo(AntivirusInfo&&) noexcept = default;
AntivirusInfo& AntivirusInfo::operator=(const AntivirusInfo&) = default;
AntivirusInfo& AntivirusInfo::operator=(AntivirusInfo&&) noexcept = default;
AntivirusInfo::~AntivirusInfo() = default;

std::vector<AntivirusInfo> DpuiAntivirusDetector::QueryActiveAV() {
    return {};
}

bool DpuiAntivirusDetector::HasActiveAV() {
    for (const AntivirusInfo& product : QueryActiveAV())
        if (product.enabled)
            return true;
    return false;
}

bool DpuiAntivirusDetector::ParseProductState(std::int32_t state, bool& enabled, bool& upToDate) {
    const auto bits = static_cast<std::uint32_t>(state);
    enabled = (bits & 0x10u) != 0;
    upToDate = (bits & 0xFF00u) == 0;
    return true;
}

}  // namespace DP
