/*
 * Tests how exact-duplicate groups are built from file entries. BuildExactHashBuckets keeps one
 * canonical entry per size and hash in input order and files every entry under its canonical's
 * path in members. It also counts the extra copies in duplicate_count and the hashed canonicals in
 * hashed_canonical. BuildExactDuplicateGroups turns those buckets into groups scored 1.0 and, when
 * given a probe, shares one image size across a group. Other tests check the overload over scanned
 * files against the bucket route, and the variant that leaves out groups whose canonical path is
 * listed.
 */
#include "scan/result_group_assembly.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <atomic>
#include <map>

#include "exact_group_fixtures.h"

namespace {

using dptest::Entry;
using dptest::Paths;
using dptest::ProbeHook;

// With nothing to bucket, every container and counter stays empty or zero, and no groups come out.
TEST(ExactHashBuckets, EmptyInputGivesEmptySetAndNoGroups) {
    const DP::ExactHashBuckets buckets = DP::BuildExactHashBuckets({});
    EXPECT_TRUE(buckets.canonical.empty());
    EXPECT_TRUE(buckets.members.empty());
    EXPECT_EQ(buckets.duplicate_count, 0u);
    EXPECT_EQ(buckets.hashed_canonical, 0u);
    EXPECT_TRUE(DP::BuildExactDuplicateGroups(buckets).empty());
}

// The unhashed file is a canonical of its own and never joins the "h" copies, so there are two
// canonicals, two extra copies of 1.bin, and one hashed canonical.
TEST(ExactHashBuckets, ThreeCopiesAndOneUnhashedFile) {
    const DP::ExactHashBuckets buckets =
        DP::BuildExactHashBuckets({Entry("/a/1.bin", 10, "h"), Entry("/a/2.bin", 10, ""),
                                   Entry("/a/3.bin", 10, "h"), Entry("/a/4.bin", 10, "h")});
    ASSERT_EQ(buckets.canonical.size(), 2u);
    EXPECT_EQ(buckets.canonical[0].path, "/a/1.bin");
    EXPECT_EQ(buckets.canonical[1].path, "/a/2.bin");
    EXPECT_EQ(buckets.duplicate_count, 2u);
    EXPECT_EQ(buckets.hashed_canonical, 1u);

    const auto groups = DP::BuildExactDuplicateGroups(buckets);
    ASSERT_EQ(groups.size(), 1u);
    // The canonical comes first and the other copies follow in input order; the Entry default
    // mtime of 7 is expected to carry through unchanged.
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/a/1.bin", "/a/3.bin", "/a/4.bin"}));
    EXPECT_FLOAT_EQ(groups[0].score, 1.0f);
    for (const DPFileRecord& record : groups[0].files) {
        EXPECT_FLOAT_EQ(record.score, 1.0f);
        EXPECT_EQ(record.size, 10u);
        EXPECT_EQ(record.mtime, 7);
    }
}

// The key holds the size as well as the hash text, so /b (11 bytes) is a hashed canonical alone
// with no copies and forms no group; only /a and /c pair up.
TEST(ExactHashBuckets, EqualHashTextOfDifferentSizesNeverShareAGroup) {
    const auto buckets = DP::BuildExactHashBuckets(
        {Entry("/a", 10, "same"), Entry("/b", 11, "same"), Entry("/c", 10, "same")});
    EXPECT_EQ(buckets.hashed_canonical, 2u);
    EXPECT_EQ(buckets.duplicate_count, 1u);
    const auto groups = DP::BuildExactDuplicateGroups(buckets);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/a", "/c"}));
}

// Because 7 and 40 share no factor, (i * 7) % 40 gives each of the 40 hashes exactly once per
// round, so every hash has two members, e.g. i = 1 gives "h7" for /f/0_101 and /f/1_101.
TEST(ExactHashBuckets, GroupsFollowTheirFirstMemberInTheInput) {
    std::vector<FileEntry> entries;
    // 40 contents, interleaved so that hash-map order would differ from input order.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 40; ++i)
            entries.push_back(
                Entry(fmt::format("/f/{}_{}", round, 100 + i), 5, fmt::format("h{}", (i * 7) % 40)));
    const auto groups = DP::BuildExactDuplicateGroups(DP::BuildExactHashBuckets(entries));
    // Group i must start with round 0's entry for index i, so groups are ordered by the input
    // position of their first member.
    ASSERT_EQ(groups.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(groups[i].files[0].path, fmt::format("/f/0_{}", 100 + i));
}

// Both unhashed entries land under the same path in members, yet no group forms from them.
TEST(ExactHashBuckets, UnhashedEntriesWithOnePathNeverFormAGroup) {
    const auto buckets = DP::BuildExactHashBuckets({Entry("/x", 1, ""), Entry("/x", 1, "")});
    EXPECT_EQ(buckets.members.at("/x").size(), 2u);
    EXPECT_TRUE(DP::BuildExactDuplicateGroups(buckets).empty());
}

TEST(ExactHashBuckets, RemainingGroupsSkipListedCanonicalPaths) {
    const auto buckets = DP::BuildExactHashBuckets(
        {Entry("/a.jpg", 1, "x"), Entry("/b.jpg", 1, "x"), Entry("/c.jpg", 2, "y"), Entry("/d.jpg", 2, "y")});
    // "/a.jpg" is the canonical of the "x" group, so only the "y" group is left.
    const auto groups = DP::BuildRemainingExactDuplicateGroups(buckets, {"/a.jpg"});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/c.jpg", "/d.jpg"}));
}

// The overload over scanned files must give the same groups, in the same order and with the same
// records, as building buckets from equivalent entries.
TEST(ExactDuplicateGroupsOfScan, SameGroupsAsTheBucketsOfTheScan) {
    // Interleaved contents, unhashed files, equal hash texts of other sizes and images sharing dimensions.
    std::vector<DP::ScannedFile> files;
    auto add = [&files](const std::string& path, std::uint64_t size, const std::string& hash) {
        DP::ScannedFile file;
        file.path = path;
        file.size = size;
        // Each file gets a different mtime, so a record taken from the wrong file would show in
        // the comparison below.
        file.mtime = static_cast<std::int64_t>(files.size()) - 3;
        file.hash = hash;
        files.push_back(file);
    };
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 30; ++i)
            add(fmt::format("/s/{}_{}.bin", round, i), 5 + (i % 2), fmt::format("h{}", (i * 7) % 15));
    add("/s/unhashed1.bin", 5, "");
    add("/s/unhashed2.bin", 5, "");
    add("/s/a.jpg", 9, "img");
    add("/s/b.jpg", 9, "img");
    // Only b.jpg answers the probe, so a.jpg can get a size only by sharing it.
    ProbeHook probe({{"/s/b.jpg", {64, 48}}});

    std::vector<FileEntry> entries;
    for (const DP::ScannedFile& file : files)
        entries.push_back(
            Entry(file.path, file.size, std::string(file.hash), static_cast<std::uint64_t>(file.mtime)));
    const auto expected = DP::BuildExactDuplicateGroups(DP::BuildExactHashBuckets(entries), probe.probe());
    const auto groups = DP::BuildExactDuplicateGroups(files, probe.probe());
    ASSERT_EQ(groups.size(), expected.size());
    // Thirty groups come from the rounds and one from the jpg pair; the two unhashed files have
    // different paths and form none.
    ASSERT_EQ(groups.size(), 31u);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(Paths(groups[g]), Paths(expected[g]));
        EXPECT_FLOAT_EQ(groups[g].score, 1.0f);
        for (std::size_t k = 0; k < groups[g].files.size(); ++k) {
            const DPFileRecord& record = groups[g].files[k];
            const DPFileRecord& want = expected[g].files[k];
            EXPECT_EQ(record.size, want.size);
            EXPECT_EQ(record.mtime, want.mtime);
            EXPECT_FLOAT_EQ(record.score, want.score);
            EXPECT_EQ(record.width, want.width);
            EXPECT_EQ(record.height, want.height);
        }
    }
    // The jpg pair comes last, and a.jpg, its first member, carries the 64-pixel width probed for
    // b.jpg.
    EXPECT_EQ(groups.back().files[0].width, 64);
}

TEST(ExactDuplicateDimensions, SharedFromProbeOrFromAKnownPair) {
    ProbeHook probe({{"/p/b.jpg", {640, 480}}, {"/p/a.jpg", {0, 0}}});
    {
        // The first probe that answers ends the walk; a 0 x 0 answer shares nothing.
        const auto groups = DP::BuildExactDuplicateGroups(
            DP::BuildExactHashBuckets({Entry("/p/a.jpg", 3, "h"), Entry("/p/b.jpg", 3, "h")}), probe.probe());
        ASSERT_EQ(groups.size(), 1u);
        // One call means the walk stopped at a.jpg's 0 x 0 answer and never asked about b.jpg.
        EXPECT_EQ(probe.calls.load(), 1);
        EXPECT_EQ(groups[0].files[0].width, 0);
    }
    // Reset so each block counts only its own probe calls.
    probe.calls = 0;
    {
        // none.jpg is unknown to the probe, so b.jpg's 640 x 480 is used and shared by both files.
        const auto groups = DP::BuildExactDuplicateGroups(
            DP::BuildExactHashBuckets({Entry("/p/none.jpg", 3, "h"), Entry("/p/b.jpg", 3, "h")}),
            probe.probe());
        ASSERT_EQ(groups.size(), 1u);
        for (const DPFileRecord& record : groups[0].files) {
            EXPECT_EQ(record.width, 640);
            EXPECT_EQ(record.height, 480);
        }
    }
    probe.calls = 0;
    {
        // Not images: never probed.
        const auto groups = DP::BuildExactDuplicateGroups(
            DP::BuildExactHashBuckets({Entry("/p/a.txt", 3, "h"), Entry("/p/b.txt", 3, "h")}), probe.probe());
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(probe.calls.load(), 0);
        EXPECT_EQ(groups[0].files[1].width, 0);
    }
}

}  // namespace
