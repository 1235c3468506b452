#pragma once

// Progress phase plans: the division of a run's overall 0-100 scale into
// consecutive phase bands, per scan source and scan mode.

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_phase.h"

namespace DP {

// Phase keys of the plans: the names of the run phases.
namespace ScanPhase {
inline constexpr const char* kScan = RunPhaseName(RunPhase::Scan);
inline constexpr const char* kHash = RunPhaseName(RunPhase::Hash);
inline constexpr const char* kFolderHash = RunPhaseName(RunPhase::FolderHash);
inline constexpr const char* kFetchThumbnailUrl = RunPhaseName(RunPhase::FetchThumbnailUrl);
inline constexpr const char* kThumbnail = RunPhaseName(RunPhase::Thumbnail);
inline constexpr const char* kInfer = RunPhaseName(RunPhase::Infer);
inline constexpr const char* kGroup = RunPhaseName(RunPhase::Group);
inline constexpr const char* kSaveFiles = RunPhaseName(RunPhase::SaveFiles);
inline constexpr const char* kSaveGroups = RunPhaseName(RunPhase::SaveGroups);
inline constexpr const char* kSaveItems = RunPhaseName(RunPhase::SaveItems);
inline constexpr const char* kCompleted = RunPhaseName(RunPhase::Completed);
}  // namespace ScanPhase

struct ScanPhaseRule {
    std::string source;
    std::string mode;
    std::string phase;
    std::int32_t startPercent = 0;
    std::int32_t endPercent = 0;

    bool operator==(const ScanPhaseRule&) const = default;
};

// The built-in plan for a source and mode; lives for the whole process.
const std::vector<ScanPhaseRule>& BuildScanPhasePlan(const std::string& source, const std::string& mode);
// The plan a run actually uses: folder bands for runs that search folders.
std::vector<ScanPhaseRule> BuildRuntimeScanPhasePlan(const std::string& source, const std::string& mode,
                                                     bool withFolders, bool folderOnly);
std::vector<ScanPhaseRule> BuildRuntimeScanPhasePlan(const std::string& source, const std::string& mode,
                                                     bool withFolders);

// -1 when the plan has no band for the key.
std::int32_t PhaseStartPercent(const std::vector<ScanPhaseRule>& plan, const std::string& phase);
std::int32_t PhaseEndPercent(const std::vector<ScanPhaseRule>& plan, const std::string& phase);

// Maps a reported phase key onto the key of a plan band.
std::string ResolveProgressPlanPhase(const std::string& source, const std::string& mode,
                                     const std::string& phase);

// Overall percentage inside the key's band; -1 when it cannot be computed.
double ComputeOverallPercentExact(const std::vector<ScanPhaseRule>& plan, const std::string& phase,
                                  double phasePercent);
std::int32_t ComputeOverallPercent(const std::vector<ScanPhaseRule>& plan, const std::string& phase,
                                   std::int32_t phasePercent);

}  // namespace DP
