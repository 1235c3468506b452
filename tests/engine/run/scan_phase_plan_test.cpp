/*
 * Checks the progress-band tables for scans, where each plan is a list of ScanPhaseRule bands that
 * split 0 to 100 percent among named phases and record the source and mode they belong to.
 * BuildScanPhasePlan hands back one stored plan per source and mode class.
 * BuildRuntimeScanPhasePlan derives plans with a folder_hash band from those. The percent helpers
 * map a phase's own progress into the overall bar, and ResolveProgressPlanPhase maps the phase
 * keys a run reports onto phases a plan holds.
 */
#include "run/scan_phase_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DP::ScanPhaseRule;

struct BandRow {
    const char* phase;
    int start;
    int end;
};

// Asserts the band count before looping, so an index past the plan's end is never read; every band
// must also carry the given source and mode, not only its own range.
void ExpectBands(const std::vector<ScanPhaseRule>& plan, const std::vector<BandRow>& expected,
                 const std::string& source, const std::string& mode) {
    ASSERT_EQ(plan.size(), expected.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(expected[i].phase);
        EXPECT_EQ(plan[i].phase, expected[i].phase);
        EXPECT_EQ(plan[i].startPercent, expected[i].start);
        EXPECT_EQ(plan[i].endPercent, expected[i].end);
        EXPECT_EQ(plan[i].source, source);
        EXPECT_EQ(plan[i].mode, mode);
    }
}

// In each built-in plan the bands are contiguous, each starting where the previous one ended, from
// 0 up to a final completed band that ends at 100.
TEST(ScanPhasePlan, BuiltInPlansHoldTheirBands) {
    ExpectBands(DP::BuildScanPhasePlan("local", "duplicate"),
                {{"scan", 0, 15},
                 {"hash", 15, 70},
                 {"save_files", 70, 80},
                 {"save_groups", 80, 89},
                 {"save_items", 89, 98},
                 {"completed", 98, 100}},
                "local", "duplicate");
    ExpectBands(DP::BuildScanPhasePlan("local", "similar"),
                {{"scan", 0, 5},
                 {"hash", 5, 15},
                 {"infer", 15, 65},
                 {"group", 65, 90},
                 {"save_files", 90, 94},
                 {"save_groups", 94, 97},
                 {"save_items", 97, 99},
                 {"completed", 99, 100}},
                "local", "similar");
    ExpectBands(DP::BuildScanPhasePlan("cloud", "duplicate"),
                {{"scan", 0, 40},
                 {"fetch_thumbnail_url", 40, 45},
                 {"thumbnail", 45, 65},
                 {"save_groups", 65, 80},
                 {"save_items", 80, 95},
                 {"completed", 95, 100}},
                "cloud", "duplicate");
    // Although this plan is built with mode similar_image, its bands still record mode similar.
    ExpectBands(DP::BuildScanPhasePlan("cloud", "similar_image"),
                {{"scan", 0, 15},
                 {"infer", 15, 80},
                 {"group", 80, 90},
                 {"save_groups", 90, 95},
                 {"save_items", 95, 98},
                 {"completed", 98, 100}},
                "cloud", "similar");
}

// Equal addresses show that both calls return the very same stored plan, not merely an equal copy.
TEST(ScanPhasePlan, ClassifiesSourceAndModeExactly) {
    // Another letter case is not the cloud source; unknown modes take the duplicate plan.
    EXPECT_EQ(&DP::BuildScanPhasePlan("Cloud", "similar"), &DP::BuildScanPhasePlan("local", "similar"));
    EXPECT_EQ(&DP::BuildScanPhasePlan("local", "folders"), &DP::BuildScanPhasePlan("local", "duplicate"));
    // An empty source counts as local, and the capitalised Similar is not taken as the similar
    // mode.
    EXPECT_EQ(&DP::BuildScanPhasePlan("", "Similar"), &DP::BuildScanPhasePlan("local", "duplicate"));
    EXPECT_EQ(&DP::BuildScanPhasePlan("cloud", "similar"), &DP::BuildScanPhasePlan("cloud", "similar_image"));
}

// With the third argument true, a local plan gains a folder_hash band cut from the end of the band
// before save_files: hash then ends at 65 instead of 70, or group ends at 85 instead of 90. The
// cloud duplicate plan comes back unchanged with both flags true, and the third argument false
// alone gives back the built-in plan.
TEST(ScanPhasePlan, RuntimePlansAddFolderBands) {
    EXPECT_EQ(DP::BuildRuntimeScanPhasePlan("cloud", "duplicate", true, true),
              DP::BuildScanPhasePlan("cloud", "duplicate"));
    ExpectBands(DP::BuildRuntimeScanPhasePlan("local", "xyz", false, true),
                {{"scan", 0, 25},
                 {"folder_hash", 25, 80},
                 {"save_files", 80, 88},
                 {"save_groups", 88, 94},
                 {"save_items", 94, 99},
                 {"completed", 99, 100}},
                "local", "xyz");
    ExpectBands(DP::BuildRuntimeScanPhasePlan("local", "similar", true, false),
                {{"scan", 0, 5},
                 {"hash", 5, 15},
                 {"infer", 15, 65},
                 {"group", 65, 85},
                 {"folder_hash", 85, 90},
                 {"save_files", 90, 94},
                 {"save_groups", 94, 97},
                 {"save_items", 97, 99},
                 {"completed", 99, 100}},
                "local", "similar");
    ExpectBands(DP::BuildRuntimeScanPhasePlan("local", "duplicate", true),
                {{"scan", 0, 15},
                 {"hash", 15, 65},
                 {"folder_hash", 65, 70},
                 {"save_files", 70, 80},
                 {"save_groups", 80, 89},
                 {"save_items", 89, 98},
                 {"completed", 98, 100}},
                "local", "duplicate");
    EXPECT_EQ(DP::BuildRuntimeScanPhasePlan("local", "similar", false),
              DP::BuildScanPhasePlan("local", "similar"));
    EXPECT_EQ(DP::BuildRuntimeScanPhasePlan("local", "duplicate", false),
              DP::BuildScanPhasePlan("local", "duplicate"));
}

// Overall percent is the band start plus the phase percent of the band width: hash at 50 gives 15
// + 0.5 × 55 = 42.5, and infer at 33 gives 15 + 0.33 × 50 = 31.5. The integer form drops the
// fraction to 42 and 31, and a value past 100 is held at the band end (completed at 150 gives
// 100). A negative percent or a phase not in the plan gives -1.
TEST(ScanPhasePlan, WorkedPercentages) {
    const auto& localDuplicate = DP::BuildScanPhasePlan("local", "duplicate");
    const auto& localSimilar = DP::BuildScanPhasePlan("local", "similar");
    const auto& cloudDuplicate = DP::BuildScanPhasePlan("cloud", "duplicate");
    struct Row {
        const std::vector<ScanPhaseRule>* plan;
        const char* phase;
        double percent;
        double exact;
        int whole;
    };
    const Row rows[] = {
        {&localDuplicate, "hash", 50, 42.5, 42},      {&localSimilar, "infer", 33, 31.5, 31},
        {&cloudDuplicate, "thumbnail", 50, 55.0, 55}, {&localDuplicate, "completed", 150, 100.0, 100},
        {&localDuplicate, "hash", 0, 15.0, 15},       {&localDuplicate, "hash", 100, 70.0, 70},
        {&localDuplicate, "hash", -1, -1.0, -1},      {&localDuplicate, "cache", 50, -1.0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.phase) + " at " + std::to_string(row.percent));
        EXPECT_DOUBLE_EQ(DP::ComputeOverallPercentExact(*row.plan, row.phase, row.percent), row.exact);
        EXPECT_EQ(DP::ComputeOverallPercent(*row.plan, row.phase, static_cast<int>(row.percent)), row.whole);
    }
    // The band lookups also give -1 for an unknown phase and for an empty plan.
    EXPECT_EQ(DP::PhaseStartPercent(localSimilar, "cache"), -1);
    EXPECT_EQ(DP::PhaseEndPercent({}, "scan"), -1);
    EXPECT_EQ(DP::PhaseEndPercent(localSimilar, "group"), 90);
}

// In similar plans, cache and the thumbnail keys count as infer; locally, save_session and
// save_scan_files count as save_files, and in cloud similar save_results counts as save_groups.
// Other keys come back as given, even cache in the local duplicate plan, which has no cache band.
TEST(ScanPhasePlan, ResolvesReportedKeys) {
    struct Row {
        const char* source;
        const char* mode;
        const char* phase;
        const char* expected;
    };
    const Row rows[] = {
        {"local", "similar", "cache", "infer"},
        {"local", "duplicate", "cache", "cache"},
        {"cloud", "similar", "thumbnail", "infer"},
        {"cloud", "similar_image", "thumbnail_phase7", "infer"},
        {"cloud", "similar", "fetch_thumbnail_url", "infer"},
        {"cloud", "duplicate", "thumbnail", "thumbnail"},
        {"cloud", "duplicate", "save_session", "save_session"},
        {"local", "duplicate", "save_session", "save_files"},
        {"local", "similar", "save_scan_files", "save_files"},
        {"cloud", "similar", "save_results", "save_groups"},
        {"local", "duplicate", "hash", "hash"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + "/" + row.mode + "/" + row.phase);
        EXPECT_EQ(DP::ResolveProgressPlanPhase(row.source, row.mode, row.phase), row.expected);
    }
}

}  // namespace
