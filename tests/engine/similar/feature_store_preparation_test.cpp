/*
 * Checks the step that prepares the feature store file for a run. Depending on the file's state,
 * the store is reused, started fresh, moved aside as damaged, or abandoned for memory-only work.
 * Each test builds a file state in a temporary folder, calls PrepareFeatureStoreForRun with a
 * dimension and a scan tick, and then inspects the result fields, the files left on disk and the
 * captured engine log. The remaining tests cover the persist rule, the load-failure detail text,
 * the store name derived from a model file and the quarantine file name.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "embedding_test_support.h"
#include "similar/feature_store.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class FeatureStorePreparationTest : public ::testing::Test {
protected:
    // A store of dimension `dim` at `p` holding one record.
    static void MakeStore(const fs::path& p, std::uint64_t dim) {
        // Creates or opens the store and appends one record of dim values of 0.5. The store object
        // ends with the function, before the test uses the file.
        FeatureStore store;
        ASSERT_TRUE(store.Open(p.string(), dim));
        std::vector<float> v(dim, 0.5f);
        std::vector<std::uint64_t> indices;
        ASSERT_TRUE(store.Append(v.data(), 1, &indices));
    }

    // Files in the folder whose names start with `prefix`.
    std::vector<std::string> Named(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp_.path())) {
            const std::string name = e.path().filename().string();
            // rfind from position 0 can only match at the start, so this keeps names that begin
            // with prefix.
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    dptest::TempDir tmp_;
};

TEST_F(FeatureStorePreparationTest, MissingStoreIsUsedAsNewGeneration) {
    // Neither the cache folder nor the store file exists yet.
    const fs::path p = tmp_ / "cache" / "features_model1.dpfs";
    const auto prep = DP::PrepareFeatureStoreForRun(p, 384, 7);
    EXPECT_EQ(prep.storePath, p.string());
    EXPECT_FALSE(prep.quarantined);
    EXPECT_FALSE(prep.fallbackToMemory);
    EXPECT_EQ(prep.errorCode, 0);
    EXPECT_TRUE(DP::FeatureStorePathStartsNewGeneration(p));
    EXPECT_TRUE(fs::is_directory(tmp_ / "cache"));  // the folder is ready for the pipeline
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(FeatureStorePreparationTest, SoundStoreStaysInUse) {
    const fs::path p = tmp_ / "features.dpfs";
    // The store is written with dimension 16 and prepared with 16, so nothing about the file
    // conflicts.
    MakeStore(p, 16);
    const auto prep = DP::PrepareFeatureStoreForRun(p, 16, 1);
    EXPECT_EQ(prep.storePath, p.string());
    EXPECT_FALSE(prep.quarantined);
    EXPECT_FALSE(prep.fallbackToMemory);
    EXPECT_EQ(prep.errorCode, 0);
    EXPECT_FALSE(DP::FeatureStorePathStartsNewGeneration(p));
    FeatureStore again;  // the preparation let go of its lock
    EXPECT_TRUE(again.Open(p.string(), 16));
}

TEST_F(FeatureStorePreparationTest, DamagedOrForeignStoreIsQuarantined) {
    struct Case {
        const char* name;
        std::int32_t code;
        bool invalidFileLogged;
    };
    // A 384-wide store prepared for 768 gives code 3. The 64 bytes of 'z' fail the magic check,
    // give code 1, and are the only case that logs the invalid-file line.
    const std::vector<Case> cases = {{"dim_mismatch.dpfs", 3, false}, {"bad_magic.dpfs", 1, true}};
    for (const auto& c : cases) {
        const fs::path p = tmp_ / c.name;
        if (c.code == 3) {
            MakeStore(p, 384);
        } else {
            dptest::WriteFile(p, std::string(64, 'z'));
        }
        // Kept to prove the quarantine moves the bytes without changing them.
        const std::string before = dptest::ReadFile(p);
        // Each case logs into its own folder, so the log checks see only that case's lines.
        dptest::TempDir logDir;
        embedtest::LogCapture log(logDir.path());
        const auto prep = DP::PrepareFeatureStoreForRun(p, 768, 5);
        EXPECT_TRUE(prep.quarantined) << c.name;
        EXPECT_FALSE(prep.fallbackToMemory) << c.name;
        EXPECT_EQ(prep.errorCode, c.code) << c.name;
        EXPECT_EQ(prep.storePath, p.string()) << c.name;
        EXPECT_FALSE(fs::exists(p)) << c.name;
        EXPECT_TRUE(DP::FeatureStorePathStartsNewGeneration(p)) << c.name;

        const auto moved = Named(std::string(c.name) + ".corrupt-");
        ASSERT_EQ(moved.size(), 1u) << c.name;
        // The suffix must be eight digits, a dash and six digits, the same timestamp shape as in
        // the quarantine path test below.
        EXPECT_TRUE(std::regex_match(moved[0], std::regex(std::string(c.name) + R"(\.corrupt-\d{8}-\d{6})")))
            << moved[0];
        EXPECT_EQ(dptest::ReadFile(tmp_ / moved[0]), before) << "the quarantined file is kept as it was";
        const std::string text = embedtest::LogText(log);
        EXPECT_NE(text.find("[FeatureStore] quarantined source=" + p.string() +
                            " target=" + (tmp_ / moved[0]).string() + " reason=" + std::to_string(c.code)),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Invalid feature file") != std::string::npos, c.invalidFileLogged) << text;
    }
}

TEST_F(FeatureStorePreparationTest, FailedQuarantineFallsBackToMemoryAndKeepsTheFile) {
    // The quarantine name of a 240-byte file name is longer than any name the file system allows.
    const fs::path p = tmp_ / (std::string(235, 'f') + ".dpfs");
    // 235 characters plus ".dpfs" make a 240-byte name. Adding ".corrupt-" (9) and the
    // 15-character stamp gives 264 bytes, so the rename fails with ENAMETOOLONG.
    dptest::WriteFile(p, std::string(64, 'z'));
    embedtest::LogCapture log(tmp_.path());
    const auto prep = DP::PrepareFeatureStoreForRun(p, 8, 4);
    EXPECT_TRUE(prep.fallbackToMemory);
    EXPECT_FALSE(prep.quarantined);
    EXPECT_TRUE(prep.storePath.empty());
    // The reason stays the bad magic (1). Only the move failed, so storePath is emptied and the
    // file stays where it was.
    EXPECT_EQ(prep.errorCode, 1);
    EXPECT_TRUE(fs::exists(p));
    EXPECT_NE(embedtest::LogText(log).find("[FeatureStore] quarantine_failed source=" + p.string() +
                                           " reason=1 error=" + std::to_string(ENAMETOOLONG)),
              std::string::npos);
}

TEST_F(FeatureStorePreparationTest, StoreLockedByAnotherRunFallsBackToMemory) {
    const fs::path p = tmp_ / "busy.dpfs";
    // Keeping this store open holds its lock, so the preparation's own open is refused.
    FeatureStore other;
    ASSERT_TRUE(other.Open(p.string(), 8));
    embedtest::LogCapture log(tmp_.path());
    const auto prep = DP::PrepareFeatureStoreForRun(p, 8, 3);
    EXPECT_TRUE(prep.fallbackToMemory);
    EXPECT_FALSE(prep.quarantined);
    EXPECT_TRUE(prep.storePath.empty());
    EXPECT_EQ(prep.errorCode, 6);
    const std::string text = embedtest::LogText(log);
    // The open stage logs numeric reason 6 and puts the errno EWOULDBLOCK under the win32_error
    // key.
    EXPECT_NE(text.find("[FeatureStore] fallback_to_memory scan_tick=3 stage=open reason=6 win32_error=" +
                        std::to_string(EWOULDBLOCK)),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(p));  // left in place for a later run
}

TEST_F(FeatureStorePreparationTest, FolderThatCannotBeMadeFallsBackToMemory) {
    // A regular file where the cache folder should be.
    dptest::WriteFile(tmp_ / "cache", "not a folder");
    // Creating the folder chain fails because cache is a file. The preparation therefore stops
    // before any open: stage preflight, the reason logged as text, code 6.
    const fs::path p = tmp_ / "cache" / "sub" / "features.dpfs";
    embedtest::LogCapture log(tmp_.path());
    const auto prep = DP::PrepareFeatureStoreForRun(p, 8, 9);
    EXPECT_TRUE(prep.fallbackToMemory);
    EXPECT_TRUE(prep.storePath.empty());
    EXPECT_EQ(prep.errorCode, 6);
    EXPECT_NE(embedtest::LogText(log).find(
                  "[FeatureStore] fallback_to_memory scan_tick=9 stage=preflight reason=file_io_failed "
                  "error="),
              std::string::npos);
}

TEST(FeatureCacheRulesTest, PersistOnlyCompleteNonEmptyResults) {
    struct Case {
        bool enabled, usable;
        std::uint64_t records, indices;
        bool expected;
    };
    // Persisting needs all four conditions: enabled, usable, at least one record, and as many
    // indices as records. Each later row breaks exactly one of them starting from the passing
    // first row.
    const std::vector<Case> cases = {
        {true, true, 10, 10, true},   {true, true, 10, 9, false},   {true, true, 0, 0, false},
        {false, true, 10, 10, false}, {true, false, 10, 10, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DP::CanPersistFeatureCache(c.enabled, c.usable, c.records, c.indices), c.expected)
            << c.enabled << c.usable << " " << c.records << "/" << c.indices;
    }
}

TEST(FeatureCacheRulesTest, LoadFailureDetailText) {
    // The detail lists tick, record count, missing images and path in a fixed key order. A
    // negative tick and an empty path are written as they are.
    const auto failure = DP::MakeFeatureCacheLoadFailure(7, 120, 30, R"(C:\cache\features_a.dpfs)");
    EXPECT_EQ(failure.code, "feature_cache_load_failed");
    EXPECT_EQ(failure.detail,
              R"(reason=feature_cache_load_failed scan_tick=7 cached_records=120 missing_images=30 )"
              R"(feature_path=C:\cache\features_a.dpfs)");
    EXPECT_EQ(
        DP::MakeFeatureCacheLoadFailure(-2, 0, 0, "").detail,
        "reason=feature_cache_load_failed scan_tick=-2 cached_records=0 missing_images=0 feature_path=");
}

TEST(FeatureStoreNameTest, NameFollowsTheModelContent) {
    dptest::TempDir tmp;
    const fs::path model = tmp / "my model.onnx";
    dptest::WriteFile(model, "weights v1");
    // The expected name is "features_", the model file's stem with its space made an underscore, a
    // dash, 16 lowercase hex digits and ".dpfs".
    const std::string first = DP::FeatureStoreFileNameForModel(model);
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(features_my_model-[0-9a-f]{16}\.dpfs)"))) << first;
    EXPECT_EQ(DP::FeatureStoreFileNameForModel(model), first);
    dptest::WriteFile(model, "weights v2");
    // New file bytes give a new name, and a model that does not exist gives an empty string.
    EXPECT_NE(DP::FeatureStoreFileNameForModel(model), first);
    EXPECT_EQ(DP::FeatureStoreFileNameForModel(tmp / "missing.onnx"), "");
}

TEST(QuarantinePath, TakesTheFirstFreeSuffix) {
    dptest::TempDir dir_;
    const fs::path store = dir_ / "features_model1.dpfs";
    const fs::path first = DP::BuildCorruptQuarantinePath(store);
    const std::string prefix = (dir_ / "features_model1.dpfs.corrupt-").string();
    ASSERT_EQ(first.string().rfind(prefix, 0), 0u) << first;
    EXPECT_EQ(first.string().size(), prefix.size() + 15);  // "%Y%m%d-%H%M%S"

    // Occupy the base name and its first numbered variant (a broken link counts as taken).
    for (int attempt = 0; attempt < 3; ++attempt) {
        const fs::path base = DP::BuildCorruptQuarantinePath(store);
        // The base name is taken by a file and base-1 by a symlink to a path that does not exist,
        // so the next free name must be base-2.
        dptest::WriteFile(base, "x");
        fs::create_symlink(dir_ / "nowhere", base.string() + "-1");
        const fs::path next = DP::BuildCorruptQuarantinePath(store);
        if (next.string().rfind(base.string(), 0) != 0)
            continue;  // the clock moved to the next second
        EXPECT_EQ(next.string(), base.string() + "-2");
        return;
    }
    FAIL() << "the clock kept moving";
}

}  // namespace
