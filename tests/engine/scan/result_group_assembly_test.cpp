#include "scan/result_group_assembly.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <atomic>
#include <map>

#include "scan/image_services.h"

namespace {

FileEntry Entry(const std::string& path, std::uint64_t size, const std::string& hash,
                std::uint64_t mtime = 7) {
    FileEntry entry;
    entry.path = path;
    entry.size = size;
    entry.mtime = mtime;
    entry.hashText = hash;
    return entry;
}

std::vector<std::string> Paths(const SimilarImageGroup& group) {
    std::vector<std::string> paths;
    for (const DPFileRecord& record : group.files)
        paths.push_back(record.path.string());
    return paths;
}

// Installs a header probe that answers from a table and counts its calls.
class ProbeHook {
public:
    explicit ProbeHook(std::map<std::string, std::pair<int, int>> sizes) : sizes_(std::move(sizes)) {
        DP::ImagePipelineHooks hooks;
        hooks.probeImageSize = [this](const std::filesystem::path& path, std::int32_t& w, std::int32_t& h) {
            ++calls;
            auto it = sizes_.find(path.string());
            if (it == sizes_.end())
                return false;
            w = it->second.first;
            h = it->second.second;
            return true;
        };
        DP::SetImagePipelineHooks(std::move(hooks));
    }
    ~ProbeHook() { DP::SetImagePipelineHooks({}); }

    std::atomic<int> calls{0};

private:
    std::map<std::string, std::pair<int, int>> sizes_;
};

TEST(ExactHashBuckets, EmptyInputGivesEmptySetAndNoGroups) {
    const DP::ExactHashBuckets buckets = DP::BuildExactHashBuckets({});
    EXPECT_TRUE(buckets.canonical.empty());
    EXPECT_TRUE(buckets.members.empty());
    EXPECT_EQ(buckets.duplicate_count, 0u);
    EXPECT_EQ(buckets.hashed_canonical, 0u);
    EXPECT_TRUE(DP::BuildExactDuplicateGroups(buckets).empty());
}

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
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/a/1.bin", "/a/3.bin", "/a/4.bin"}));
    EXPECT_FLOAT_EQ(groups[0].score, 1.0f);
    for (const DPFileRecord& record : groups[0].files) {
        EXPECT_FLOAT_EQ(record.score, 1.0f);
        EXPECT_EQ(record.size, 10u);
        EXPECT_EQ(record.mtime, 7);
    }
}

TEST(ExactHashBuckets, EqualHashTextOfDifferentSizesNeverShareAGroup) {
    const auto buckets = DP::BuildExactHashBuckets(
        {Entry("/a", 10, "same"), Entry("/b", 11, "same"), Entry("/c", 10, "same")});
    EXPECT_EQ(buckets.hashed_canonical, 2u);
    EXPECT_EQ(buckets.duplicate_count, 1u);
    const auto groups = DP::BuildExactDuplicateGroups(buckets);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/a", "/c"}));
}

TEST(ExactHashBuckets, GroupsFollowTheirFirstMemberInTheInput) {
    std::vector<FileEntry> entries;
    // 40 contents, interleaved so that hash-map order would differ from input order.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 40; ++i)
            entries.push_back(
                Entry(fmt::format("/f/{}_{}", round, 100 + i), 5, fmt::format("h{}", (i * 7) % 40)));
    const auto groups = DP::BuildExactDuplicateGroups(DP::BuildExactHashBuckets(entries));
    ASSERT_EQ(groups.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(groups[i].files[0].path, fmt::format("/f/0_{}", 100 + i));
}

TEST(ExactHashBuckets, UnhashedEntriesWithOnePathNeverFormAGroup) {
    const auto buckets = DP::BuildExactHashBuckets({Entry("/x", 1, ""), Entry("/x", 1, "")});
    EXPECT_EQ(buckets.members.at("/x").size(), 2u);
    EXPECT_TRUE(DP::BuildExactDuplicateGroups(buckets).empty());
}

TEST(ExactHashBuckets, RemainingGroupsSkipListedCanonicalPaths) {
    const auto buckets = DP::BuildExactHashBuckets(
        {Entry("/a.jpg", 1, "x"), Entry("/b.jpg", 1, "x"), Entry("/c.jpg", 2, "y"), Entry("/d.jpg", 2, "y")});
    const auto groups = DP::BuildRemainingExactDuplicateGroups(buckets, {"/a.jpg"});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/c.jpg", "/d.jpg"}));
}

TEST(ExactDuplicateGroupsOfScan, SameGroupsAsTheBucketsOfTheScan) {
    // Interleaved contents, unhashed files, equal hash texts of other sizes and images sharing dimensions.
    std::vector<DP::ScannedFile> files;
    auto add = [&files](const std::string& path, std::uint64_t size, const std::string& hash) {
        DP::ScannedFile file;
        file.path = path;
        file.size = size;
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
    ProbeHook probe({{"/s/b.jpg", {64, 48}}});

    std::vector<FileEntry> entries;
    for (const DP::ScannedFile& file : files)
        entries.push_back(Entry(file.path, file.size, file.hash, static_cast<std::uint64_t>(file.mtime)));
    const auto expected = DP::BuildExactDuplicateGroups(DP::BuildExactHashBuckets(entries));
    const auto groups = DP::BuildExactDuplicateGroups(files);
    ASSERT_EQ(groups.size(), expected.size());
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
    EXPECT_EQ(groups.back().files[0].width, 64);
}

TEST(ExactDuplicateDimensions, SharedFromProbeOrFromAKnownPair) {
    ProbeHook probe({{"/p/b.jpg", {640, 480}}, {"/p/a.jpg", {0, 0}}});
    {
        // The first probe that answers ends the walk; a 0 x 0 answer shares nothing.
        const auto groups = DP::BuildExactDuplicateGroups(
            DP::BuildExactHashBuckets({Entry("/p/a.jpg", 3, "h"), Entry("/p/b.jpg", 3, "h")}));
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(probe.calls.load(), 1);
        EXPECT_EQ(groups[0].files[0].width, 0);
    }
    probe.calls = 0;
    {
        const auto groups = DP::BuildExactDuplicateGroups(
            DP::BuildExactHashBuckets({Entry("/p/none.jpg", 3, "h"), Entry("/p/b.jpg", 3, "h")}));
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
            DP::BuildExactHashBuckets({Entry("/p/a.txt", 3, "h"), Entry("/p/b.txt", 3, "h")}));
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(probe.calls.load(), 0);
        EXPECT_EQ(groups[0].files[1].width, 0);
    }
}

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
    DP::CollectEmbeddingRecords({a, c}, &values, buckets, &records, &outValues);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].path, "/b");
    EXPECT_EQ(records[1].mtime, 2u);
    EXPECT_EQ(records[1].width, 5);
    EXPECT_EQ(records[1].embedding, a.embedding);
    EXPECT_EQ(outValues, (std::vector<std::uint64_t>{11, 11, 12}));

    const std::vector<std::uint64_t> none;
    DP::CollectEmbeddingRecords({a, c}, &none, buckets, &records, &outValues);
    EXPECT_EQ(records.size(), 3u);
    EXPECT_TRUE(outValues.empty());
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
    EXPECT_EQ(DP::BackfillEmbeddingDimensions(&records), 1u);
    EXPECT_EQ(records[0].width, 30);
    EXPECT_EQ(records[1].width, 0);
    EXPECT_EQ(records[3].width, 7);
    EXPECT_EQ(DP::BackfillEmbeddingDimensions(nullptr), 0u);
}

}  // namespace
