/*
 * Tests the similar-mode autotune passes. It covers GPU batch candidate lists and the reasons for
 * skipping the GPU pass, log lines for passes skipped on too few files or rotational storage, and
 * a forced CPU pass that measures, writes its cache and sample, then reuses the cache. The fixture
 * starts libvips and logging into a temp run.log and points the model at DP_SOURCE_DIR or the
 * current folder. Storage overrides are cleared in TearDown, and logging is shut down before each
 * log read, so it must be started again before a later pass.
 */
#include "similar/autotune.h"

#include <vips/vips.h>

#include <gtest/gtest.h>

#include "core/dp_log_manager.h"
#include "platform/storage_probe.h"
#include "similar/autotune_cache.h"
#include "test_support.h"

namespace {

using namespace DP;

// Shuts logging down before reading, so the caller must call init again before any later pass that
// logs.
std::string ReadLog(const std::filesystem::path& path) {
    DPLogManager::shutdown();
    return dptest::ReadFile(path);
}

// Small distinct JPEGs: a colour gradient whose direction and tint depend on the index.
void WriteJpeg(const std::filesystem::path& path, int index) {
    constexpr int kSide = 48;
    std::vector<unsigned char> pixels(kSide * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The offsets by index make every image's colours differ, so no two sample images are
            // identical.
            unsigned char* p = &pixels[(y * kSide + x) * 3];
            p[0] = static_cast<unsigned char>((x * 5 + index * 7) & 0xFF);
            p[1] = static_cast<unsigned char>((y * 5 + index * 13) & 0xFF);
            p[2] = static_cast<unsigned char>(((x + y) * 3 + index) & 0xFF);
        }
    // libvips copies the pixel buffer, so the vector may be freed before the image; the image
    // reference is dropped after saving.
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), kSide, kSide, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(vips_jpegsave(image, path.c_str(), "Q", 90, nullptr), 0);
    g_object_unref(image);
}

class AutotuneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VIPS_INIT("autotune_test"), 0);
        DPLogManager::init(DPLogManager::InitOptions{dir_ / "run.log", {}, false});
        options_.mode = "similar";
        options_.root = (dir_ / "photos").string();
        options_.cache_dir = (dir_ / "cache").string();
        options_.model_path = std::string(std::getenv("DP_SOURCE_DIR") ? std::getenv("DP_SOURCE_DIR") : ".") +
                              "/models/model1.onnx";
        options_.force_tune = true;
        pipeline_.useGpu = false;
        // Storage class 2 counts as SSD here; the case with class 1 gets non_ssd_storage.
        pipeline_.storageClass = 2;
        std::filesystem::create_directories(options_.root);
    }
    void TearDown() override {
        DPLogManager::shutdown();
        // Clears storage overrides so the medium forced in one test does not leak into the next.
        platform::ClearStorageMediumCache();
    }

    std::vector<FileEntry> Images(std::size_t n, bool writeFiles) {
        std::vector<FileEntry> items(n);
        for (std::size_t i = 0; i < n; ++i) {
            items[i].path =
                std::filesystem::path(options_.root) / ("img" + std::to_string(1000 + i) + ".jpg");
            if (writeFiles)
                WriteJpeg(items[i].path, static_cast<int>(i));
            items[i].size = writeFiles ? std::filesystem::file_size(items[i].path) : 1000;
        }
        return items;
    }

    dptest::TempDir dir_;
    CliOptions options_;
    PipelineOptions pipeline_;
};

TEST_F(AutotuneTest, GpuBatchCandidatesAndSkipReasons) {
    CliOptions o = options_;
    PipelineOptions p = pipeline_;
    p.useGpu = true;
    p.batchSize = 100;
    // Only candidates at or above the base batch of 100 remain; the number of candidates grows
    // with the file count, from 5 at 4999 files to 8 at 5000.
    EXPECT_EQ(BuildGpuBatchCandidates(o, p, 1000).batchSizes, (std::vector<std::int32_t>{108, 128}));
    o.force_tune = false;
    p.batchSize = 16;
    EXPECT_EQ(BuildGpuBatchCandidates(o, p, 4999).batchSizes,
              (std::vector<std::int32_t>{16, 24, 32, 48, 64}));
    EXPECT_EQ(BuildGpuBatchCandidates(o, p, 5000).batchSizes.size(), 8u);
    o.force_tune = true;

    struct Case {
        std::int32_t manualBatch;
        bool gpu;
        std::int32_t storage;
        std::int32_t base;
        std::uint64_t items;
        bool force;
        std::string reason;
    };
    // Each case differs from the passing one by one field, so each checks that a single condition
    // yields its reason.
    const std::vector<Case> cases = {
        {32, true, 2, 16, 5000, true, "manual_batch_size"},
        {0, false, 2, 16, 5000, true, "gpu_disabled"},
        {0, true, 1, 16, 5000, true, "non_ssd_storage"},
        {0, true, 2, 200, 5000, true, "no_candidate_at_or_above_base_batch"},
        {0, true, 2, 16, 5000, true, ""},
        {0, true, 2, 16, 999, true, "below_force_min_files"},
        {0, true, 2, 16, 999, false, "below_min_files"},
    };
    for (const auto& c : cases) {
        o.batch_size = c.manualBatch;
        o.force_tune = c.force;
        p.useGpu = c.gpu;
        p.storageClass = c.storage;
        p.batchSize = c.base;
        const auto skip = ExplainGpuBatchSkip(o, p, c.items);
        EXPECT_EQ(skip.reason, c.reason);
        if (!c.reason.empty()) {
            EXPECT_EQ(skip.detail, "reason=" + c.reason + " files=" + std::to_string(c.items) +
                                       " batch_size=" + std::to_string(c.manualBatch) + " base_batch=" +
                                       std::to_string(c.base) + " use_gpu=" + (c.gpu ? "1" : "0") +
                                       " forceTune=" + (c.force ? "1" : "0"));
        }
        // The candidate build succeeds exactly when there is no skip reason.
        EXPECT_EQ(BuildGpuBatchCandidates(o, p, c.items).ok, c.reason.empty());
    }
}

TEST_F(AutotuneTest, PassesSkipOnFewFilesAndNonSsdStorage) {
    ASSERT_TRUE(platform::OverrideStorageMedium(options_.root, platform::StorageMedium::Rotational));
    // 999 files fall below the forced minimum of 1000; at 1000 the HDD override makes the pass
    // keep decode_threads at 2.
    EXPECT_FALSE(AutoTuneDecodeThreads(options_, pipeline_, Images(999, false)).ok);
    EXPECT_FALSE(AutoTuneDecodeThreads(options_, pipeline_, Images(1000, false)).ok);
    EXPECT_FALSE(AutoTuneCpuExecution(options_, pipeline_, Images(1000, false)).ok);
    const std::string log = ReadLog(dir_ / "run.log");
    EXPECT_NE(log.find("[Perf][decode_tune] skip force-tune because files=999 < 1000"), std::string::npos);
    EXPECT_NE(log.find("[Perf][decode_tune] skip autotune for HDD, keep decode_threads=2"),
              std::string::npos);
    EXPECT_NE(log.find("[Perf][cpu_tune] skip autotune for storage=hdd, keep batch_size=16"),
              std::string::npos);
}

TEST_F(AutotuneTest, ForcedCpuPassMeasuresOnceThenUsesItsCache) {
    ASSERT_TRUE(platform::OverrideStorageMedium(options_.root, platform::StorageMedium::SolidState));
    const auto items = Images(1001, true);
    // A small budget: each trial runs a few of the sample's images; the sample itself is whole.
    constexpr std::size_t kImagesPerTrial = 4;
    // Each trial runs only kImagesPerTrial images, while the saved sample still holds all 96
    // paths.
    const auto first = AutoTuneCpuExecution(options_, pipeline_, items, kImagesPerTrial);
    ASSERT_TRUE(first.ok);
    const auto cacheFile = dir_ / "cache" / kCpuExecCacheFileName;
    const auto sampleFile = dir_ / "cache" / kAutotuneSampleFileName;
    ASSERT_TRUE(std::filesystem::exists(cacheFile));
    const std::string sample = dptest::ReadFile(sampleFile);
    // The sample file has one key line and one line per path, 97 newlines in all.
    EXPECT_EQ(std::count(sample.begin(), sample.end(), '\n'), 97);  // key line and 96 paths
    const std::string firstLog = ReadLog(dir_ / "run.log");
    EXPECT_NE(firstLog.find("[Perf][cpu_tune] selected batch_size="), std::string::npos);
    EXPECT_NE(firstLog.find("[Perf][cpu_tune] batch_size=32 decode_threads=8 "), std::string::npos);
    EXPECT_NE(firstLog.find(" sample=4 ms="), std::string::npos) << "the trials keep to the budget";

    // Logging was shut down by ReadLog and must be started again so the second pass logs to a
    // fresh file.
    DPLogManager::init(DPLogManager::InitOptions{dir_ / "run2.log", {}, false});
    const auto second = AutoTuneCpuExecution(options_, pipeline_, items, kImagesPerTrial);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.options.batchSize, first.options.batchSize);
    EXPECT_EQ(second.options.decodeThreads, first.options.decodeThreads);
    const std::string secondLog = ReadLog(dir_ / "run2.log");
    EXPECT_NE(secondLog.find("[Perf][cpu_tune] use cached batch_size="), std::string::npos);
    EXPECT_EQ(secondLog.find("[Perf][cpu_tune] selected"), std::string::npos);

    // A malformed cache is a miss: the pass measures again instead of failing the run.
    dptest::WriteFile(cacheFile, "key=x\nbatch_size=abc\n");
    DPLogManager::init(DPLogManager::InitOptions{dir_ / "run3.log", {}, false});
    EXPECT_TRUE(AutoTuneCpuExecution(options_, pipeline_, items, kImagesPerTrial).ok);
    EXPECT_NE(ReadLog(dir_ / "run3.log").find("[Perf][cpu_tune] selected"), std::string::npos);
}

}  // namespace
