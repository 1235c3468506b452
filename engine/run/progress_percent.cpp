/*
 * Converts done/total counts to whole and fractional percentages, and maps a phase percentage onto
 * the overall run percentage. The mapping uses the phase plan that BuildRuntimeScanPhasePlan
 * builds from the options; the plan is rebuilt from the options on every call. A negative result
 * means unknown throughout.
 */
#include <algorithm>
#include <vector>

#include "run/progress_bridge_parts.h"
#include "run/run_records.h"
#include "run/scan_phase_plan.h"

// Percent arithmetic of the progress bridge: counts to percentages, and phase percentages to the overall
// value of the run's phase plan.

namespace DP::progress_detail {
namespace {

constexpr std::uint32_t kFolderTypeBit = 32;

std::vector<ScanPhaseRule> RuntimePlan(const CliOptions& options) {
    const auto filter = static_cast<std::uint32_t>(options.file_type_filter);
    // withFolders means the folder bit is set in the filter; folderOnly means a local source
    // filtered to exactly that bit.
    const bool withFolders = (filter & kFolderTypeBit) != 0;
    const bool folderOnly = options.source_type == "local" && options.file_type_filter == 32;
    return BuildRuntimeScanPhasePlan(options.source_type, options.mode, withFolders, folderOnly);
}

}  // namespace

bool IsCloud(const CliOptions* options) {
    return options && options->source_type == kCloudSource;
}

std::int32_t PercentFromCounts(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return -1;
    if (done >= total)
        return 100;
    // Truncates toward zero; for example, 1 done of 3 gives 33.
    const auto value = static_cast<std::int32_t>(done * 100 / total);
    if (value < 0)
        return -1;
    return std::min(value, 100);
}

double ExactPercentFromCounts(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return -1.0;
    if (done >= total)
        return 100.0;
    return std::clamp(static_cast<double>(done) * 100.0 / static_cast<double>(total), 0.0, 100.0);
}

std::int32_t WholePercent(double exact) {
    // Truncates rather than rounds, so 99.9 gives 99.
    return exact < 0.0 ? -1 : static_cast<std::int32_t>(exact);
}

double OverallPercent(const CliOptions* options, RunPhase phase, double phasePercent) {
    if (!options)
        return -1.0;
    // The run phase is mapped to its plan phase; a phase with no band in the plan gives -1.
    const std::string resolved =
        ResolveProgressPlanPhase(options->source_type, options->mode, RunPhaseName(phase));
    const std::vector<ScanPhaseRule> plan = RuntimePlan(*options);
    const std::int32_t start = PhaseStartPercent(plan, resolved);
    if (start < 0)
        return -1.0;
    // Work folded into inference holds the overall value at the start of its band.
    if (resolved == ScanPhase::kInfer && phase != RunPhase::Infer)
        return start;
    // An unknown phase percentage holds the overall value at the start of the phase's band.
    if (phasePercent < 0.0)
        return start;
    return ComputeOverallPercentExact(plan, resolved, phasePercent);
}

// Computed only for cloud options; a missing band or an empty span gives -1. The value is the band
// start plus the phase percent's share of the span. For example, a band of 10–60 at 40% gives 10 +
// 40*50/100 = 30.
std::int32_t CloudOverallPercent(const ProgressBridge* bridge) {
    if (!bridge->options)
        return -1;
    const CliOptions& options = *bridge->options;
    const bool similar = options.mode == "similar";
    const std::string resolved = ResolveProgressPlanPhase(kCloudSource, similar ? "similar" : "duplicate",
                                                          RunPhaseName(bridge->activePhase));
    std::int64_t start = 0;
    std::int64_t span = 0;
    if (IsCloud(&options)) {
        const std::vector<ScanPhaseRule> plan = RuntimePlan(options);
        const std::int32_t bandStart = PhaseStartPercent(plan, resolved);
        const std::int32_t bandEnd = PhaseEndPercent(plan, resolved);
        if (bandStart >= 0) {
            start = bandStart;
            span = bandEnd >= bandStart ? bandEnd - bandStart : 0;
        }
    }
    if (span <= 0)
        return -1;
    std::int64_t q = bridge->phasePercent < 0 ? -1 : std::min<std::int64_t>(bridge->phasePercent, 100);
    // In similar mode, phases folded into inference stay at the band start.
    if (similar && resolved == ScanPhase::kInfer && bridge->activePhase != RunPhase::Infer)
        q = 0;
    // An indeterminate scan takes its phase share from objects/40 + 2 per page + 4 per completed
    // folder, capped at 80. For example, 2000 objects, 5 pages and 3 folders give 50 + 10 + 12 =
    // 72.
    if (bridge->activePhase == RunPhase::Scan && bridge->isIndeterminate) {
        const std::uint64_t estimate =
            bridge->scannedObjectCount / 40 + 2 * bridge->apiPageCount + 4 * bridge->completedFolderCount;
        q = static_cast<std::int64_t>(std::min<std::uint64_t>(estimate, 80));
    }
    if (q < 0)
        q = 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(start + q * span / 100, 0, 100));
}

}  // namespace DP::progress_detail
