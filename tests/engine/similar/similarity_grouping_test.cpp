// Similarity grouping on synthetic embeddings: both search paths, both group modes, the colour guard,
// long chains and cancellation.
#include "similar/similarity_grouping.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Neighbours 20 degrees apart (cos 0.940) pass this threshold; 40 degrees apart (cos 0.766) fail.
constexpr float kThreshold = 0.9f;

ImageEmbeddingRecord Record(const std::string& path, std::vector<float> embedding) {
    ImageEmbeddingRecord record;
    record.path = path;
    record.size = 100;
    // 0.3 is well above the low-detail line tested in ColourGuardLimits, so the colour guard stays
    // in its ordinary rule for these records.
    record.detailScore = 0.3f;
    record.embedding = std::move(embedding);
    return record;
}

// A unit vector in the x-y plane at the given angle in degrees.
std::vector<float> AtAngle(double degrees) {
    const double r = degrees * std::numbers::pi / 180.0;
    // The last two components are zero, so the cosine of two such vectors equals the cosine of
    // their angle difference.
    return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0.0f, 0.0f};
}

RuntimeConfig Config(std::int32_t groupMode) {
    RuntimeConfig config;
    config.group_mode = groupMode;
    return config;
}

using GroupSet = std::set<std::set<std::string>>;

// Sets ignore the order of groups and members, so cases compare membership only; order is checked
// separately.
GroupSet AsSet(const std::vector<SimilarImageGroup>& groups) {
    GroupSet result;
    for (const SimilarImageGroup& group : groups) {
        std::set<std::string> paths;
        for (const DPFileRecord& file : group.files)
            paths.insert(file.path);
        result.insert(paths);
    }
    return result;
}

TEST(SimilarityGroupingTest, ChainsAndStarsSplitByGroupMode) {
    // Neighbours 20 degrees apart score cos 20 = 0.94; 40 degrees apart cos 40 = 0.77.
    const std::vector<ImageEmbeddingRecord> chain = {Record("/p/A", AtAngle(0)), Record("/p/B", AtAngle(20)),
                                                     Record("/p/C", AtAngle(40))};
    const std::vector<ImageEmbeddingRecord> star = {Record("/p/A", AtAngle(0)), Record("/p/B", AtAngle(20)),
                                                    Record("/p/C", AtAngle(-20))};
    struct Case {
        const char* name;
        const std::vector<ImageEmbeddingRecord>* records;
        std::int32_t groupMode;
        GroupSet expected;
    };
    // In the chain, B to C passes, yet C never joins because it is 40 degrees from A. In the star,
    // mode 0 takes C since it is 20 degrees from A. Modes 1, 2 and the unrecognised 7 drop C
    // because it is 40 degrees from B.
    const std::vector<Case> cases = {
        {"chain medium", &chain, 0, {{"/p/A", "/p/B"}}},
        {"chain tight", &chain, 1, {{"/p/A", "/p/B"}}},
        {"chain loose", &chain, 2, {{"/p/A", "/p/B"}}},
        {"star medium", &star, 0, {{"/p/A", "/p/B", "/p/C"}}},
        {"star tight", &star, 1, {{"/p/A", "/p/B"}}},
        {"star loose", &star, 2, {{"/p/A", "/p/B"}}},
        {"star other mode", &star, 7, {{"/p/A", "/p/B"}}},
    };
    // The same expectations must hold for algorithm values 0, 1 and the unlisted 5.
    for (std::int32_t algorithm : {0, 1, 5}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " algorithm " + std::to_string(algorithm));
            const auto groups =
                SimilarImageGrouping(algorithm).BuildGroups(*c.records, Config(c.groupMode), kThreshold, {});
            EXPECT_EQ(AsSet(groups), c.expected);
            ASSERT_FALSE(groups.empty());
            // The path-first member founds the group with score 1.0 and comes first.
            EXPECT_EQ(groups[0].files[0].path, "/p/A");
            EXPECT_FLOAT_EQ(groups[0].files[0].score, 1.0f);
            // The second member's score is its similarity to the founder, cos 20 degrees.
            EXPECT_NEAR(groups[0].files[1].score, std::cos(20.0 * std::numbers::pi / 180.0), 1e-5);
        }
    }
}

TEST(SimilarityGroupingTest, ColourGuardLimits) {
    struct Case {
        const char* name;
        float detailA;
        float detailB;
        float score;
        float colourDistance;  // along the red channel
        bool accepted;
    };
    const float t = 0.8f;
    const float margin = t + 0.03f;
    // Rules traced by the table, with t = 0.8 and margin 0.83. A pair with neither side low-detail
    // passes at score t, whatever its colour gap. A detail score of 0 counts as not measured, so
    // that pair is ordinary too. With one low-detail side the pair needs the margin and a colour
    // gap of at most 0.08; with both sides low the gap may reach 0.12. The low-detail line lies
    // between 0.035 and 0.036, and a NaN score passes.
    const std::vector<Case> cases = {
        {"ordinary pair at the threshold", 0.3f, 0.3f, t, 0.5f, true},
        {"ordinary pair just below", 0.3f, 0.3f, std::nextafter(t, 0.0f), 0.0f, false},
        {"no detail measured", 0.0f, 0.0f, t, 0.9f, true},
        {"one low, margin and colour at limit", 0.02f, 0.3f, margin, 0.08f, true},
        {"one low, score under margin", 0.02f, 0.3f, std::nextafter(margin, 0.0f), 0.0f, false},
        {"one low, colour beyond 0.08", 0.02f, 0.3f, 0.99f, 0.09f, false},
        {"both low, colour at 0.12", 0.02f, 0.01f, margin, 0.12f, true},
        {"both low, colour beyond 0.12", 0.02f, 0.01f, 0.99f, 0.13f, false},
        {"0.035 is low detail", 0.035f, 0.3f, t, 0.0f, false},
        {"0.036 is not low detail", 0.036f, 0.3f, t, 0.5f, true},
        {"score that is not a number", 0.3f, 0.3f, std::nanf(""), 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One-element embeddings with only the red average differing make the colour gap exactly
        // c.colourDistance.
        ImageEmbeddingRecord a = Record("/a", {1.0f});
        ImageEmbeddingRecord b = Record("/b", {1.0f});
        a.detailScore = c.detailA;
        b.detailScore = c.detailB;
        a.avgR = 0.0f;
        b.avgR = c.colourDistance;
        EXPECT_EQ(SimilarImageGrouping::PassesColourGuard(a, b, c.score, t), c.accepted);
        // Each case is checked in both argument orders, so the guard must be symmetric.
        EXPECT_EQ(SimilarImageGrouping::PassesColourGuard(b, a, c.score, t), c.accepted);
    }
}

TEST(SimilarityGroupingTest, EmptySingleAndCancelledInputsGiveNoGroups) {
    int reports = 0;
    const GroupingProgressCallback counting = [&](const DPProgressInfo&) {
        ++reports;
        return true;
    };
    for (std::int32_t algorithm : {0, 1}) {
        reports = 0;
        EXPECT_TRUE(SimilarImageGrouping(algorithm).BuildGroups({}, Config(1), kThreshold, counting).empty());
        // Empty input sends no progress reports at all.
        EXPECT_EQ(reports, 0);
        EXPECT_TRUE(SimilarImageGrouping(algorithm)
                        .BuildGroups({Record("/a", AtAngle(0))}, Config(1), kThreshold, counting)
                        .empty());

        const std::vector<ImageEmbeddingRecord> twins = {Record("/a", AtAngle(0)), Record("/b", AtAngle(0))};
        EXPECT_EQ(SimilarImageGrouping(algorithm).BuildGroups(twins, Config(1), kThreshold, {}).size(), 1u);
        reports = 0;
        // Returning false at the first report cancels the run. Exactly one report must arrive, and
        // it must carry the grouping stage.
        const GroupingProgressCallback cancelAtFirst = [&](const DPProgressInfo& info) {
            EXPECT_EQ(info.stage, kGroupingProgressStage);
            ++reports;
            return false;
        };
        EXPECT_TRUE(
            SimilarImageGrouping(algorithm).BuildGroups(twins, Config(1), kThreshold, cancelAtFirst).empty());
        EXPECT_EQ(reports, 1);
    }
}

TEST(SimilarityGroupingTest, CancelWhilePlacingDropsEarlierComponents) {
    // Two components; cancel at the placing report of the second one.
    std::vector<ImageEmbeddingRecord> records = {Record("/a1", AtAngle(0)), Record("/a2", AtAngle(0)),
                                                 Record("/b1", AtAngle(90)), Record("/b2", AtAngle(90))};
    // The callback cancels only at the report naming /b1. Algorithm 1 with mode 0 has already
    // placed the /a component by then, yet the result must be empty, not partial.
    const GroupingProgressCallback cancelAtB = [](const DPProgressInfo& info) {
        return info.currentPath != std::filesystem::path("/b1");
    };
    EXPECT_EQ(SimilarImageGrouping(1).BuildGroups(records, Config(0), kThreshold, {}).size(), 2u);
    EXPECT_TRUE(SimilarImageGrouping(1).BuildGroups(records, Config(0), kThreshold, cancelAtB).empty());
}

TEST(SimilarityGroupingTest, HundredThousandLongChainNeedsNoDeepStack) {
    constexpr std::int32_t n = 100000;
    // Worst forest for root finding: every record hangs under the next one.
    std::vector<std::int32_t> chain(n);
    for (std::int32_t i = 0; i < n; ++i)
        chain[static_cast<std::size_t>(i)] = i + 1 < n ? i + 1 : i;
    std::vector<std::int32_t> compressed = chain;
    // FindRoot walks 99,999 links from record 0. It must compress every entry to point straight at
    // the root without recursion that deep.
    EXPECT_EQ(SimilarImageGrouping::FindRoot(compressed, 0), n - 1);
    for (std::int32_t i = 0; i < n; ++i)
        ASSERT_EQ(compressed[static_cast<std::size_t>(i)], n - 1);

    // The whole chain is one component; identical embeddings make it one group, found in linear time
    // because each group keeps its representative's index.
    std::vector<ImageEmbeddingRecord> records;
    records.reserve(n);
    for (std::int32_t i = 0; i < n; ++i) {
        char name[32];
        // Zero-padded names keep path order equal to index order.
        std::snprintf(name, sizeof name, "/chain/%06d.jpg", i);
        records.push_back(Record(name, AtAngle(0)));
    }
    const auto groups = SimilarImageGrouping::GroupMediumRepresentative(records, chain, kThreshold, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].files.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(chain[0], 1) << "the caller's forest stays untouched";
}

TEST(SimilarityGroupingTest, ExactAndHnswAgreeOnPlantedClusters) {
    // One OpenMP thread and a fixed seed keep the approximate search repeatable.
    omp_set_num_threads(1);
    constexpr int kClusters = 300;
    constexpr int kMembers = 4;
    constexpr int kDim = 64;
    std::mt19937 rng(1234);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const auto normalise = [](std::vector<float>& v) {
        float norm = 0.0f;
        for (float x : v)
            norm += x * x;
        norm = std::sqrt(norm);
        for (float& x : v)
            x /= norm;
    };
    std::vector<ImageEmbeddingRecord> records;
    GroupSet planted;
    for (int c = 0; c < kClusters; ++c) {
        std::vector<float> centre(kDim);
        for (float& x : centre)
            x = normal(rng);
        normalise(centre);
        std::set<std::string> cluster;
        for (int m = 0; m < kMembers; ++m) {
            std::vector<float> v = centre;
            for (float& x : v)
                x += 0.02f * normal(rng);
            normalise(v);
            const std::string path = "/planted/c" + std::to_string(c) + "_m" + std::to_string(m) + ".jpg";
            cluster.insert(path);
            records.push_back(Record(path, std::move(v)));
        }
        planted.insert(cluster);
    }
    // Sorting by the native path bytes gives a path-ordered input.
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a.path.native() < b.path.native(); });
    for (std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Both algorithm values must recover exactly the 300 planted clusters in both group modes.
        const auto exact = SimilarImageGrouping(1).BuildGroups(records, Config(mode), 0.8f, {});
        const auto hnsw = SimilarImageGrouping(0).BuildGroups(records, Config(mode), 0.8f, {});
        EXPECT_EQ(AsSet(exact), planted);
        EXPECT_EQ(AsSet(hnsw), planted);
    }
}

TEST(SimilarityGroupingTest, DisplayOrderOfGroupsAndMembers) {
    // A group of four (scores 1, ~0.99, ~0.97, ~0.91 to the founder) and one of three.
    std::vector<ImageEmbeddingRecord> records = {
        Record("/g4/a", AtAngle(0)),
        Record("/g4/b", AtAngle(-14.1)),
        Record("/g4/c", AtAngle(8.1)),
        Record("/g4/d", AtAngle(24.5)),
        Record("/g3/a", {0, 0, 1, 0}),
        Record("/g3/b", {0, 0, 1, 0}),
        Record("/g3/c", {0, 0, 0.999f, 0.0447f}),
    };
    // The larger group comes first although /g3 sorts before /g4. Its members follow their score
    // to the founder: c at 8.1 degrees, b at -14.1, d at 24.5, not path order.
    const auto groups = SimilarImageGrouping(1).BuildGroups(records, Config(0), kThreshold, {});
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].files.size(), 4u);
    EXPECT_EQ(groups[1].files.size(), 3u);
    EXPECT_EQ(groups[0].files[0].path, "/g4/a");
    EXPECT_EQ(groups[0].files[1].path, "/g4/c");
    EXPECT_EQ(groups[0].files[2].path, "/g4/b");
    EXPECT_EQ(groups[0].files[3].path, "/g4/d");
    for (std::size_t i = 1; i < groups[0].files.size(); ++i)
        EXPECT_GE(groups[0].files[i - 1].score, groups[0].files[i].score);
}

TEST(SimilarityGroupingTest, PathsAreNeverConvertedStrictly) {
    // A name that is not valid UTF-8 still groups and keeps its bytes.
    const std::string odd = std::string("/odd/\xff\xfe") + ".jpg";
    const std::vector<ImageEmbeddingRecord> records = {Record("/odd/a.jpg", AtAngle(0)),
                                                       Record(odd, AtAngle(1))};
    for (std::int32_t mode : {0, 1}) {
        // Both group modes must return the pair with the raw bytes of the odd name intact; records
        // 1 degree apart score far above the threshold.
        const auto groups = SimilarImageGrouping(0).BuildGroups(records, Config(mode), kThreshold, {});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(AsSet(groups), (GroupSet{{"/odd/a.jpg", odd}}));
    }
}

TEST(SimilarityGroupingTest, EqualPathsTakeTheFirstRecordAsRepresentative) {
    // Two records carry the path "/same"; the first in input order (at 0 degrees) represents the group
    // that the second one founds, so C (35 degrees from the second, 10 from the first) joins it.
    const std::vector<ImageEmbeddingRecord> records = {Record("/same", AtAngle(0)), Record("/x", AtAngle(90)),
                                                       Record("/same", AtAngle(45)),
                                                       Record("/z", AtAngle(10))};
    // Forest: the first "/same" stands alone; the second "/same" and "/z" form one component.
    const std::vector<std::int32_t> forest = {0, 1, 3, 3};
    const auto groups = SimilarImageGrouping::GroupMediumRepresentative(records, forest, kThreshold, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(AsSet(groups), (GroupSet{{"/same", "/z"}}));
    // /z scores cos 10 degrees against the first /same. Against the second, 35 degrees away, it
    // would score about 0.82 and fall below the threshold.
    EXPECT_NEAR(groups[0].files[1].score, std::cos(10.0 * std::numbers::pi / 180.0), 1e-5);
}

}  // namespace
