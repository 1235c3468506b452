#pragma once

// Progress phase plans: the division of a run's overall 0-100 scale into
// consecutive phase bands, per scan source and scan mode.

#include <cstdint>
#include <string>
#include <vector>


namespace DP {

// Phase keys (lower-case ASCII, compared byte for byte).
namespace ScanPhase {
inline constexpr const char* kScan = "scan";
inline constexpr const char* kHash = "hash";
inline constexpr const char* kFolderHash = "folder_hash";
inline constexpr const char* kFetchThumbnailUrl = "fetch_thumbnail_url";
inline constexpr const char* kThumbnail = "thumbnail";
inline constexpr const char* kInfer = "infer";
inline constexpr const char* kGroup = "group";
inline constexpr const char* kSaveFiles = "save_files";
inline constexpr const char* kSaveGroups = "save_groups";
inline constexpr const char* kSaveItems = "save_items";
inline constexpr const char* kCompleted = "completed";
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
const std::vector<ScanPhaseRule>& BuildScanPhasePlan(const std::string& source,
                                                            const std::string& mode);
// The plan a run actually uses: folder bands for runs that search folders.
std::vector<ScanPhaseRule> BuildRuntimeScanPhasePlan(const std::string& source,
                                                            const std::string& mode, bool withFolders,
                                                            bool folderOnly);
std::vector<ScanPhaseRule> BuildRuntimeScanPhasePlan(const std::string& source,
                                                            const std::string& mode, bool withFolders);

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
