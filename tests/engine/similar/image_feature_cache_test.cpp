// The image feature cache on a real result database and real feature store files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../core/db_test_support.h"
#include "core/database_manager.h"
#include "similar/feature_store.h"
#include "test_support.h"

namespace {

// Dimension both stores are opened with. It matches the four components that Embedded writes; the
// wide record later adds a fifth to break that match.
constexpr std::uint64_t kDim = 4;

// Size and mtime grow with the seed, so different seeds give different stamps. For seed 1 the
// vector {1,2,3,4} has norm sqrt(30) ≈ 5.477, so its first component becomes about 0.1826. Size is
// 1001 and mtime is 5001.
ImageEmbeddingRecord Embedded(const std::string& path, float seed) {
    ImageEmbeddingRecord record;
    record.path = path;
    record.size = 1000 + static_cast<std::uint64_t>(seed);
    record.mtime = 5000 + static_cast<std::uint64_t>(seed);
    record.avgR = 0.1f * seed;
    record.avgG = 0.2f;
    record.avgB = 0.3f;
    record.detailScore = 0.25f;
    // Unit length, as the embedder writes them.
    record.embedding = {seed, seed + 1, seed + 2, seed + 3};
    const float norm =
        std::sqrt(seed * seed + (seed + 1) * (seed + 1) + (seed + 2) * (seed + 2) + (seed + 3) * (seed + 3));
    for (float& value : record.embedding)
        value /= norm;
    return record;
}

// Copies only the path, size and mtime that the cache lookup compares. The fixed hash lets a test
// check that a miss hands back the candidate's own fields.
PathStampRecord Stamp(const ImageEmbeddingRecord& record) {
    PathStampRecord stamp;
    stamp.path = record.path;
    stamp.size = record.size;
    stamp.mtime = static_cast<std::int64_t>(record.mtime);
    stamp.hash = "carried";
    return stamp;
}

class ImageFeatureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh database in its own temporary folder, so row counts start at
        // zero.
        ASSERT_TRUE(db.open((dir / "results.db").string()));
        // The cache folder must exist before any Persist opens a store inside it.
        storePath = (dir / "cache" / "features_model1.dpfs").string();
        std::filesystem::create_directories(dir / "cache");
    }

    // Writes the records' embeddings to the store and their rows to the database.
    void Persist(const std::vector<ImageEmbeddingRecord>& records, const std::string& path) {
        Persist(db, records, path);
    }
    // The static form lets a second database write into the same store path. All embeddings go
    // into one flat buffer in record order and are appended in a single call. The indices that
    // come back become each row's offset. The store's identity is read before Close and passed
    // with the rows, tying them to this instance of the file.
    static void Persist(DP::DPDatabaseManager& into, const std::vector<ImageEmbeddingRecord>& records,
                        const std::string& path) {
        FeatureStore store;
        ASSERT_TRUE(store.Open(path, kDim));
        std::vector<std::uint64_t> indices;
        std::vector<float> flat;
        for (const auto& r : records)
            flat.insert(flat.end(), r.embedding.begin(), r.embedding.end());
        // flat holds records.size() * kDim floats, so with three records Append receives 12
        // values.
        ASSERT_TRUE(store.Append(flat.data(), records.size(), &indices));
        const std::uint32_t identity = store.Identity();
        store.Close();
        ASSERT_TRUE(into.upsertImageFeatures(
            records, path, std::vector<int64_t>(indices.begin(), indices.end()), nullptr, identity));
    }

    // Opens a separate connection and returns count(*) as text, which is why the tests compare
    // against strings like "10".
    std::string Count(const std::string& table) {
        dbtest::Connection check(dir / "results.db");
        return check.Scalar("SELECT count(*) FROM " + table + ";");
    }

    dptest::TempDir dir;
    DP::DPDatabaseManager db;
    std::string storePath;
};

TEST_F(ImageFeatureCacheTest, LoadSplitsHitsAndMissesAndCountsEachKind) {
    dbtest::LogCapture log(dir.path());
    const std::vector<ImageEmbeddingRecord> stored = {Embedded("/img/a.jpg", 1), Embedded("/img/b.jpg", 2),
                                                      Embedded("/img/c.jpg", 3)};
    Persist(stored, storePath);

    // The changed mtime makes this row a size/mtime miss. The new path has no row at all, so it
    // becomes a no-row miss.
    PathStampRecord changed = Stamp(stored[1]);
    changed.mtime += 1;
    PathStampRecord unknown = Stamp(Embedded("/img/new.jpg", 9));
    const std::vector<PathStampRecord> candidates = {Stamp(stored[0]), changed, unknown, Stamp(stored[2])};

    std::vector<ImageEmbeddingRecord> hits;
    std::vector<PathStampRecord> misses;
    // Hits and misses both keep the candidates' order, so the two hits are a and c and the two
    // misses are changed and unknown.
    ASSERT_TRUE(DP::LoadCachedImageFeatures(db, candidates, &hits, &misses, storePath, nullptr));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].path, stored[0].path);
    EXPECT_EQ(hits[0].embedding, stored[0].embedding);
    EXPECT_FLOAT_EQ(hits[0].avgR, stored[0].avgR);
    EXPECT_FLOAT_EQ(hits[0].detailScore, 0.25f);
    EXPECT_EQ(hits[1].path, stored[2].path);
    EXPECT_EQ(hits[1].embedding, stored[2].embedding);
    ASSERT_EQ(misses.size(), 2u);
    EXPECT_EQ(misses[0].path, changed.path);
    EXPECT_EQ(misses[0].hash, "carried");
    EXPECT_EQ(misses[1].path, unknown.path);

    // A filter naming another store leaves every row out.
    ASSERT_TRUE(DP::LoadCachedImageFeatures(db, candidates, &hits, &misses, storePath + ".other", nullptr));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(misses.size(), 4u);

    // Each load writes one perf line, so two calls give two lines. They are read in call order.
    const auto lines = log.LinesContaining("[Perf][db_feature_cache]");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        dbtest::Contains(lines[0], "total=4 hits=2 misses=2 miss_no_row=1 miss_size_mtime=1 miss_dpfs=0"));
    EXPECT_TRUE(dbtest::Contains(lines[1], "total=4 hits=0 misses=4 miss_no_row=4"));
}

// Two databases share one cache folder; the store is rebuilt in between. The first database's rows
// point at positions that now hold the second's vectors: they are misses, never another image's vector.
TEST_F(ImageFeatureCacheTest, RowsOfAnEarlierStoreAtThePathAreMisses) {
    const std::vector<ImageEmbeddingRecord> first = {Embedded("/one/a.jpg", 1), Embedded("/one/b.jpg", 2)};
    // The first database's rows point at offsets 0 and 1 of a store that is then deleted.
    Persist(first, storePath);
    std::filesystem::remove(storePath);
    DP::DPDatabaseManager other;
    ASSERT_TRUE(other.open((dir / "other.db").string()));
    const std::vector<ImageEmbeddingRecord> second = {Embedded("/two/x.jpg", 7), Embedded("/two/y.jpg", 8)};
    // The other database writes a new file at the same path. Its vectors now sit at offsets 0 and
    // 1 under a different identity.
    Persist(other, second, storePath);

    std::vector<ImageEmbeddingRecord> hits;
    std::vector<PathStampRecord> misses;
    // An empty filter still lets rows through, as the second call's two hits show. The first
    // database's rows miss only because of the store behind them.
    ASSERT_TRUE(
        DP::LoadCachedImageFeatures(db, {Stamp(first[0]), Stamp(first[1])}, &hits, &misses, "", nullptr));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(misses.size(), 2u);
    ASSERT_TRUE(DP::LoadCachedImageFeatures(other, {Stamp(second[0]), Stamp(second[1])}, &hits, &misses, "",
                                            nullptr));
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(ImageFeatureCacheTest, VectorsThatAreNotFiniteOrNotOfUnitLengthAreMisses) {
    const std::vector<ImageEmbeddingRecord> stored = {Embedded("/img/a.jpg", 1), Embedded("/img/b.jpg", 2),
                                                      Embedded("/img/c.jpg", 3)};
    Persist(stored, storePath);
    {
        FeatureStore store;
        ASSERT_TRUE(store.Open(storePath, kDim));
        // data is the store's flat float array. Index 0 is record 0's first component, and index
        // kDim is record 1's first component. Scaling that component by 3 pushes record 1's length
        // above one.
        store.data[0] = std::numeric_limits<float>::quiet_NaN();  // record 0
        store.data[kDim] *= 3.0f;                                 // record 1: no longer unit length
        store.Close();
    }
    std::vector<ImageEmbeddingRecord> hits;
    std::vector<PathStampRecord> misses;
    ASSERT_TRUE(DP::LoadCachedImageFeatures(db, {Stamp(stored[0]), Stamp(stored[1]), Stamp(stored[2])}, &hits,
                                            &misses, "", nullptr));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, stored[2].path);
}

TEST_F(ImageFeatureCacheTest, RowsTheStoreCannotServeAreMisses) {
    dbtest::LogCapture log(dir.path());
    const std::vector<ImageEmbeddingRecord> stored = {Embedded("/img/a.jpg", 1)};
    Persist(stored, storePath);
    // Past the store's count, and a record written without an offset.
    ImageEmbeddingRecord beyond = Embedded("/img/beyond.jpg", 2);
    // This call passes no identity. Offset 7 lies past the single vector the store holds.
    ASSERT_TRUE(db.upsertImageFeatures({beyond}, storePath, {7}, nullptr));
    ImageEmbeddingRecord noOffset = Embedded("/img/none.jpg", 3);
    // An empty offsets list gives this record no position in the store.
    ASSERT_TRUE(db.upsertImageFeatures({noOffset}, storePath, {}, nullptr));
    // Another dimension than the store's.
    ImageEmbeddingRecord wide = Embedded("/img/wide.jpg", 4);
    wide.embedding.push_back(1.0f);
    // The row names offset 0, but its five-float embedding does not match the store's dimension of
    // four.
    ASSERT_TRUE(db.upsertImageFeatures({wide}, storePath, {0}, nullptr));

    std::vector<ImageEmbeddingRecord> hits;
    std::vector<PathStampRecord> misses;
    ASSERT_TRUE(DP::LoadCachedImageFeatures(
        db, {Stamp(stored[0]), Stamp(beyond), Stamp(noOffset), Stamp(wide)}, &hits, &misses, "", nullptr));
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(misses.size(), 3u);
    // No candidate lacks a row or has a changed stamp. The log counts two of the three failures as
    // store misses.
    EXPECT_TRUE(dbtest::Contains(log.LinesContaining("[Perf][db_feature_cache]").at(0),
                                 "total=4 hits=1 misses=3 miss_no_row=0 miss_size_mtime=0 miss_dpfs=2"));
}

TEST_F(ImageFeatureCacheTest, MissingStoreIsNeverCreatedAndItsRowsAreDropped) {
    const std::string gone = (dir / "cache" / "features_gone.dpfs").string();
    const std::vector<ImageEmbeddingRecord> stored = {Embedded("/img/a.jpg", 1), Embedded("/img/b.jpg", 2)};
    Persist(stored, gone);
    Persist({Embedded("/img/kept.jpg", 5)}, storePath);
    // Both rows of the deleted store still exist when the load runs.
    std::filesystem::remove(gone);

    std::vector<ImageEmbeddingRecord> hits;
    std::vector<PathStampRecord> misses;
    ASSERT_TRUE(
        DP::LoadCachedImageFeatures(db, {Stamp(stored[0]), Stamp(stored[1])}, &hits, &misses, "", nullptr));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(misses.size(), 2u);
    // The load only reads. It never recreates the missing file.
    EXPECT_FALSE(std::filesystem::exists(gone));
    // A new store of the same name must never serve the old rows' offsets.
    Persist({Embedded("/img/other.jpg", 7)}, gone);
    // Reusing the name does not bring a back as a hit. The count below shows the rows for a and b
    // were removed by the earlier load.
    ASSERT_TRUE(DP::LoadCachedImageFeatures(db, {Stamp(stored[0])}, &hits, &misses, "", nullptr));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(Count("image_features"), "2");  // kept.jpg and other.jpg
}

TEST_F(ImageFeatureCacheTest, CancelledLoadReturnsNothing) {
    Persist({Embedded("/img/a.jpg", 1)}, storePath);
    ScansProgress progress;
    progress.isCancelled = [] { return true; };
    // hits starts non-empty so the test can see that cancellation clears it.
    std::vector<ImageEmbeddingRecord> hits = {Embedded("/stale", 1)};
    std::vector<PathStampRecord> misses;
    EXPECT_FALSE(
        DP::LoadCachedImageFeatures(db, {Stamp(Embedded("/img/a.jpg", 1))}, &hits, &misses, "", &progress));
    EXPECT_TRUE(hits.empty());
    EXPECT_TRUE(misses.empty());
    // A null hits pointer also makes the load fail, even with no candidates.
    EXPECT_FALSE(DP::LoadCachedImageFeatures(db, {}, nullptr, &misses, "", nullptr));
}

TEST_F(ImageFeatureCacheTest, UpsertRulesForOffsetsAndRepeatedRecords) {
    std::vector<ImageEmbeddingRecord> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(Embedded("/img/" + std::to_string(i) + ".jpg", static_cast<float>(i + 1)));
    // Nine offsets for ten records are rejected, and neither table gets a row.
    EXPECT_FALSE(db.upsertImageFeatures(ten, storePath, std::vector<int64_t>(9, 0), nullptr));
    EXPECT_EQ(Count("image_features"), "0");
    EXPECT_EQ(Count("image_feature_entries"), "0");

    // With no offsets, ten feature rows are written but only one entry row.
    EXPECT_TRUE(db.upsertImageFeatures(ten, storePath, {}, nullptr));
    EXPECT_EQ(Count("image_features"), "10");
    EXPECT_EQ(Count("image_feature_entries"), "1");

    ImageEmbeddingRecord again = ten[0];
    again.size = 42;
    again.avgG = 0.9f;
    // The same record is upserted twice with offset 3. The feature count stays at ten because rows
    // are keyed by path, and the size is overwritten to 42. The entry count rises by one, not two.
    EXPECT_TRUE(db.upsertImageFeatures({again}, storePath, {3}, nullptr));
    EXPECT_TRUE(db.upsertImageFeatures({again}, storePath, {3}, nullptr));
    EXPECT_EQ(Count("image_features"), "10");
    EXPECT_EQ(Count("image_feature_entries"), "2");
    dbtest::Connection check(dir / "results.db");
    EXPECT_EQ(check.Scalar("SELECT size FROM image_features WHERE path='/img/0.jpg';"), "42");

    ScansProgress cancelled;
    // Setting cancelled directly fails a non-empty batch, while an empty batch still succeeds.
    cancelled.cancelled = true;
    EXPECT_FALSE(db.upsertImageFeatures({Embedded("/img/late.jpg", 1)}, storePath, {}, &cancelled));
    EXPECT_TRUE(db.upsertImageFeatures({}, storePath, {}, &cancelled));
}

TEST_F(ImageFeatureCacheTest, InvalidateRemovesOneStoresRows) {
    dbtest::LogCapture log(dir.path());
    std::vector<ImageEmbeddingRecord> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(Embedded("/img/" + std::to_string(i) + ".jpg", static_cast<float>(i + 1)));
    Persist(five, storePath);
    // A second store's single row must survive invalidating the first.
    Persist({Embedded("/img/other.jpg", 9)}, storePath + ".b");

    EXPECT_TRUE(db.invalidateImageFeatureCacheMappings(storePath));
    // An unknown path succeeds and logs zero mappings. An empty path fails without logging, so
    // only two lines appear.
    EXPECT_TRUE(db.invalidateImageFeatureCacheMappings((dir / "none.dpfs").string()));
    EXPECT_FALSE(db.invalidateImageFeatureCacheMappings(""));
    EXPECT_EQ(Count("image_features"), "1");
    EXPECT_EQ(Count("image_feature_entries"), "1");
    const auto lines = log.LinesContaining("[FeatureStore] invalidated cache mappings");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(dbtest::Contains(lines[0], "mappings=5 entries=5"));
    EXPECT_TRUE(dbtest::Contains(lines[1], "mappings=0 entries=0"));
}

}  // namespace
