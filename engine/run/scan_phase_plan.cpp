/*
 * Maps the progress of a scan onto one overall 0-100 scale. The scale is split into consecutive
 * phase bands for each source and mode, and each band's end is the next band's start. The four
 * built-in plans are built once and kept for the process. Runtime plans that add folder-hash
 * bands, or the folder-only layout, are built fresh on each call. A reported phase key is first
 * mapped onto a band key with ResolveProgressPlanPhase, and ComputeOverallPercent then places the
 * phase's own percentage inside that band. A key with no band gives -1.
 */
#include "run/scan_phase_plan.h"

#include <initializer_list>
#include <utility>

#include "run/run_records.h"

namespace DP {
namespace {

constexpr const char* kLocalSource = "local";
constexpr const char* kDuplicateMode = "duplicate";
constexpr const char* kSimilarMode = "similar";

// Any source other than the cloud key, including an unknown one, is handled as local by every
// builder below.
bool IsCloudSource(const std::string& source) {
    return source == kCloudSource;
}

// Both spellings select the similar plans. Any other mode, including an unknown one, falls through
// to the duplicate plans.
bool IsSimilarMode(const std::string& mode) {
    return mode == "similar" || mode == "similar_image";
}

struct Band {
    const char* phase;
    std::int32_t start;
    std::int32_t end;
};

// Copies the source and mode onto every rule so that each band carries its own labels, and keeps
// the bands in the order given.
std::vector<ScanPhaseRule> MakePlan(const std::string& source, const std::string& mode,
                                    std::initializer_list<Band> bands) {
    std::vector<ScanPhaseRule> plan;
    plan.reserve(bands.size());
    for (const Band& band : bands)
        plan.push_back(ScanPhaseRule{source, mode, band.phase, band.start, band.end});
    return plan;
}

// A function-local static is built on the first call and then returned by reference, so callers
// can keep the reference for the life of the process.
const std::vector<ScanPhaseRule>& LocalDuplicatePlan() {
    static const std::vector<ScanPhaseRule> plan = MakePlan(kLocalSource, kDuplicateMode,
                                                            {{ScanPhase::kScan, 0, 15},
                                                             {ScanPhase::kHash, 15, 70},
                                                             {ScanPhase::kSaveFiles, 70, 80},
                                                             {ScanPhase::kSaveGroups, 80, 89},
                                                             {ScanPhase::kSaveItems, 89, 98},
                                                             {ScanPhase::kCompleted, 98, 100}});
    return plan;
}

// Image inference takes the widest share here, 50 points from 15 to 65, while the three save steps
// share only 9.
const std::vector<ScanPhaseRule>& LocalSimilarPlan() {
    static const std::vector<ScanPhaseRule> plan = MakePlan(kLocalSource, kSimilarMode,
                                                            {{ScanPhase::kScan, 0, 5},
                                                             {ScanPhase::kHash, 5, 15},
                                                             {ScanPhase::kInfer, 15, 65},
                                                             {ScanPhase::kGroup, 65, 90},
                                                             {ScanPhase::kSaveFiles, 90, 94},
                                                             {ScanPhase::kSaveGroups, 94, 97},
                                                             {ScanPhase::kSaveItems, 97, 99},
                                                             {ScanPhase::kCompleted, 99, 100}});
    return plan;
}

// Has no hash, infer or save-files band, so lookups of those keys in this plan return -1.
const std::vector<ScanPhaseRule>& CloudDuplicatePlan() {
    static const std::vector<ScanPhaseRule> plan = MakePlan(kCloudSource, kDuplicateMode,
                                                            {{ScanPhase::kScan, 0, 40},
                                                             {ScanPhase::kFetchThumbnailUrl, 40, 45},
                                                             {ScanPhase::kThumbnail, 45, 65},
                                                             {ScanPhase::kSaveGroups, 65, 80},
                                                             {ScanPhase::kSaveItems, 80, 95},
                                                             {ScanPhase::kCompleted, 95, 100}});
    return plan;
}

// Has no thumbnail bands. ResolveProgressPlanPhase folds the cloud similar thumbnail and cache
// phases into the infer band instead.
const std::vector<ScanPhaseRule>& CloudSimilarPlan() {
    static const std::vector<ScanPhaseRule> plan = MakePlan(kCloudSource, kSimilarMode,
                                                            {{ScanPhase::kScan, 0, 15},
                                                             {ScanPhase::kInfer, 15, 80},
                                                             {ScanPhase::kGroup, 80, 90},
                                                             {ScanPhase::kSaveGroups, 90, 95},
                                                             {ScanPhase::kSaveItems, 95, 98},
                                                             {ScanPhase::kCompleted, 98, 100}});
    return plan;
}

// Linear search that returns the first matching band. The pointer points into the plan, so a plan
// built by BuildRuntimeScanPhasePlan must outlive it.
const ScanPhaseRule* FindBand(const std::vector<ScanPhaseRule>& plan, const std::string& phase) {
    for (const ScanPhaseRule& rule : plan) {
        if (rule.phase == phase)
            return &rule;
    }
    return nullptr;
}

}  // namespace

const std::vector<ScanPhaseRule>& BuildScanPhasePlan(const std::string& source, const std::string& mode) {
    const bool similar = IsSimilarMode(mode);
    if (IsCloudSource(source))
        return similar ? CloudSimilarPlan() : CloudDuplicatePlan();
    return similar ? LocalSimilarPlan() : LocalDuplicatePlan();
}

// Cloud runs ignore both folder flags. folderOnly wins over the mode, and only that layout stores
// the caller's mode text unchanged as its label.
std::vector<ScanPhaseRule> BuildRuntimeScanPhasePlan(const std::string& source, const std::string& mode,
                                                     bool withFolders, bool folderOnly) {
    if (IsCloudSource(source))
        return BuildScanPhasePlan(source, mode);
    if (folderOnly) {
        return MakePlan(kLocalSource, mode,
                        {{ScanPhase::kScan, 0, 25},
                         {ScanPhase::kFolderHash, 25, 80},
                         {ScanPhase::kSaveFiles, 80, 88},
                         {ScanPhase::kSaveGroups, 88, 94},
                         {ScanPhase::kSaveItems, 94, 99},
                         {ScanPhase::kCompleted, 99, 100}});
    }
    if (IsSimilarMode(mode)) {
        if (!withFolders)
            return LocalSimilarPlan();
        // Folder hashing takes 85-90 by shrinking the group band to 65-85. All other bands match
        // LocalSimilarPlan.
        return MakePlan(kLocalSource, kSimilarMode,
                        {{ScanPhase::kScan, 0, 5},
                         {ScanPhase::kHash, 5, 15},
                         {ScanPhase::kInfer, 15, 65},
                         {ScanPhase::kGroup, 65, 85},
                         {ScanPhase::kFolderHash, 85, 90},
                         {ScanPhase::kSaveFiles, 90, 94},
                         {ScanPhase::kSaveGroups, 94, 97},
                         {ScanPhase::kSaveItems, 97, 99},
                         {ScanPhase::kCompleted, 99, 100}});
    }
    if (!withFolders)
        return LocalDuplicatePlan();
    // Folder hashing takes 65-70 by shrinking the hash band to 15-65. All other bands match
    // LocalDuplicatePlan.
    return MakePlan(kLocalSource, kDuplicateMode,
                    {{ScanPhase::kScan, 0, 15},
                     {ScanPhase::kHash, 15, 65},
                     {ScanPhase::kFolderHash, 65, 70},
                     {ScanPhase::kSaveFiles, 70, 80},
                     {ScanPhase::kSaveGroups, 80, 89},
                     {ScanPhase::kSaveItems, 89, 98},
                     {ScanPhase::kCompleted, 98, 100}});
}

std::vector<ScanPhaseRule> BuildRuntimeScanPhasePlan(const std::string& source, const std::string& mode,
                                                     bool withFolders) {
    // Same as the four-argument form with folderOnly false.
    return BuildRuntimeScanPhasePlan(source, mode, withFolders, false);
}

std::int32_t PhaseStartPercent(const std::vector<ScanPhaseRule>& plan, const std::string& phase) {
    const ScanPhaseRule* band = FindBand(plan, phase);
    return band ? band->startPercent : -1;
}

std::int32_t PhaseEndPercent(const std::vector<ScanPhaseRule>& plan, const std::string& phase) {
    const ScanPhaseRule* band = FindBand(plan, phase);
    return band ? band->endPercent : -1;
}

// The checks run in order, and the first match wins. For example, a cloud similar "thumbnail"
// becomes infer. Cache becomes infer in any mode except exactly "duplicate", where it passes
// through unchanged and finds no band. Local SaveSession and SaveScanFiles become save-files, but
// cloud ones pass through because cloud plans have no such band. SaveResults becomes save-groups
// for every source.
std::string ResolveProgressPlanPhase(const std::string& source, const std::string& mode,
                                     const std::string& phase) {
    const bool cloud = IsCloudSource(source);
    const bool similar = IsSimilarMode(mode);
    if (cloud && similar &&
        (phase == ScanPhase::kFetchThumbnailUrl || phase == ScanPhase::kThumbnail ||
         phase == "thumbnail_pipeline" || phase == "thumbnail_phase5" || phase == "thumbnail_phase7" ||
         phase == RunPhaseName(RunPhase::Cache)))
        return ScanPhase::kInfer;
    if (mode != kDuplicateMode && phase == RunPhaseName(RunPhase::Cache))
        return ScanPhase::kInfer;
    if (!cloud &&
        (phase == RunPhaseName(RunPhase::SaveSession) || phase == RunPhaseName(RunPhase::SaveScanFiles)))
        return ScanPhase::kSaveFiles;
    if (phase == RunPhaseName(RunPhase::SaveResults))
        return ScanPhase::kSaveGroups;
    return phase;
}

// Interpolates linearly inside the band. For example, the local duplicate hash band 15-70 at 50%
// gives 15 + 55 × 50 / 100 = 42.5. A percentage above 100 is clamped, so 150 gives 70.
double ComputeOverallPercentExact(const std::vector<ScanPhaseRule>& plan, const std::string& phase,
                                  double phasePercent) {
    if (phasePercent < 0.0)
        return -1.0;
    const std::int32_t start = PhaseStartPercent(plan, phase);
    const std::int32_t end = PhaseEndPercent(plan, phase);
    // A missing band makes start -1, and a band whose end lies before its start is refused as
    // well.
    if (start < 0 || end < start)
        return -1.0;
    if (phasePercent > 100.0)
        phasePercent = 100.0;
    return start + (end - start) * phasePercent / 100.0;
}

std::int32_t ComputeOverallPercent(const std::vector<ScanPhaseRule>& plan, const std::string& phase,
                                   std::int32_t phasePercent) {
    const double exact = ComputeOverallPercentExact(plan, phase, static_cast<double>(phasePercent));
    if (exact < 0.0)
        return -1;
    // Truncates toward zero, so 42.5 becomes 42.
    return static_cast<std::int32_t>(exact);
}

}  // namespace DP
