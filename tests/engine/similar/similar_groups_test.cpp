/*
 * Tests how buckets of byte-identical files (entries sharing a hash string) are folded into
 * similarity results. Grouped members gain their copies, one embedding record fans out to every
 * copy with a parallel value list kept in step, and missing image sizes are back-filled through a
 * probe hook.
 */
#include "similar/similar_groups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "exact_group_fixtures.h"

namespace {

using dptest::Entry;
using dptest::Paths;
using dptest::ProbeHook;

// Fixed 10x20 dimensions let tests check that inserted copies inherit the member's size.
DPFileRecord Member(const std::string& path, float score) {
    DPFileRecord record;
    record.path = path;
    record.score = score;
    record.width = 10;
    record.height = 20;
    return record;
}

TEST(ExpandSimilarGroups, CopiesComeFirstAndTheFirstMemberTakesTheirScore) {
    const auto buckets = DP::BuildExactHashBuckets(
        {Entry("/single.jpg", 1, "s"), Entry("/copy1.jpg", 2, "c"), Entry("/copy2.jpg", 2, "c")});
    SimilarImageGroup group;
    group.score = 0.8f;
    group.files = {Member("/single.jpg", 1.0f), Member("/copy1.jpg", 0.93f)};
    const auto expanded = DP::ExpandSimilarGroupsWithDuplicates({group}, buckets);
    ASSERT_EQ(expanded.size(), 1u);
    // The copy pair moves ahead of /single. Both copies take the founder's 1.0, /single takes the
    // 0.93 the copy had, and the group score and dimensions are kept.
    EXPECT_EQ(Paths(expanded[0]), (std::vector<std::string>{"/copy1.jpg", "/copy2.jpg", "/single.jpg"}));
    EXPECT_FLOAT_EQ(expanded[0].files[0].score, 1.0f);
    EXPECT_FLOAT_EQ(expanded[0].files[1].score, 1.0f);
    EXPECT_FLOAT_EQ(expanded[0].files[2].score, 0.93f);
    EXPECT_FLOAT_EQ(expanded[0].score, 0.8f);
    EXPECT_EQ(expanded[0].files[1].width, 10);
}

TEST(ExpandSimilarGroups, EqualScoresKeepMemberOrderAndShrunkGroupsAreDropped) {
    const auto buckets =
        DP::BuildExactHashBuckets({Entry("/a1", 1, "a"), Entry("/a2", 1, "a"), Entry("/b1", 2, "b"),
                                   Entry("/b2", 2, "b"), Entry("/lone", 3, "l")});
    SimilarImageGroup two;
    two.files = {Member("/b1", 0.9f), Member("/a1", 0.9f)};
    SimilarImageGroup repeated;
    repeated.files = {Member("/lone", 1.0f), Member("/lone", 0.9f)};
    const auto expanded = DP::ExpandSimilarGroupsWithDuplicates({two, repeated}, buckets);
    ASSERT_EQ(expanded.size(), 1u);
    // Equal scores keep input order, each member followed by its copy. The group naming /lone
    // twice shrinks to one distinct file and is dropped.
    EXPECT_EQ(Paths(expanded[0]), (std::vector<std::string>{"/b1", "/b2", "/a1", "/a2"}));
}

TEST(CollectEmbeddingRecords, FansOutToEveryCopyWithValues) {
    const auto buckets =
        DP::BuildExactHashBuckets({Entry("/a", 1, "x", 1), Entry("/b", 1, "x", 2), Entry("/c", 2, "y", 3)});
    ImageEmbeddingRecord a;
    a.path = "/a";
    a.width = 5;
    a.embedding = {1.0f, 0.0f};
    ImageEmbeddingRecord c;
    c.path = "/c";
    std::vector<std::uint64_t> values = {11, 12};
    std::vector<ImageEmbeddingRecord> records;
    std::vector<std::uint64_t> outValues;
    // /a and /b share a bucket, so /a's record is repeated for /b with /b's own mtime (2) but /a's
    // width and embedding. Each output value repeats the input value of its source record: 11, 11,
    // 12.
    DP::CollectEmbeddingRecords({a, c}, &values, buckets, &records, &outValues);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].path, "/b");
    EXPECT_EQ(records[1].mtime, 2u);
    EXPECT_EQ(records[1].width, 5);
    EXPECT_EQ(records[1].embedding, a.embedding);
    EXPECT_EQ(outValues, (std::vector<std::uint64_t>{11, 11, 12}));

    const std::vector<std::uint64_t> none;
    // The output is rebuilt to the same three records rather than appended to, and an empty value
    // list yields no output values.
    DP::CollectEmbeddingRecords({a, c}, &none, buckets, &records, &outValues);
    EXPECT_EQ(records.size(), 3u);
    EXPECT_TRUE(outValues.empty());
    // The cloud variant fans /a out to both copies too, giving two records.
    EXPECT_EQ(DP::CollectEmbeddingRecordsForCloud({a}, buckets).size(), 2u);
}

TEST(BackfillEmbeddingDimensions, FillsOnlyDecodableImagesThatProbe) {
    ProbeHook probe({{"/i/a.png", {30, 40}}, {"/i/b.txt", {1, 1}}});
    std::vector<ImageEmbeddingRecord> records(4);
    records[0].path = "/i/a.png";
    records[1].path = "/i/b.txt";
    records[2].path = "/i/missing.png";
    records[3].path = "/i/a.png";
    records[3].width = 7;
    records[3].height = 8;
    // Only records[0] is filled. The .txt path is not filled even though the probe knows it, the
    // missing file has no probe entry, and records[3] keeps its existing size.
    EXPECT_EQ(DP::BackfillEmbeddingDimensions(&records, probe.probe()), 1u);
    EXPECT_EQ(records[0].width, 30);
    EXPECT_EQ(records[1].width, 0);
    EXPECT_EQ(records[3].width, 7);
    // Null records give a count of zero.
    EXPECT_EQ(DP::BackfillEmbeddingDimensions(nullptr), 0u);
}

}  // namespace
