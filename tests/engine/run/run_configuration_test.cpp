/*
 * Checks how CLI options and DP_BASELINE_* environment variables become run settings through
 * BuildRunPerformanceConfig, the baseline parsing helpers, CapThreadCount, BuildFileFilterOptions
 * and BuildRuntimeConfig. Each test sets variables with ScopedEnv for one block or loop pass,
 * builds a config from an explicit core count and a CliOptions, and compares fields against
 * expected numbers. The storage-related overrides are read only while DP_BASELINE_ENABLE is on, so
 * most tests turn it on first. The multi-root test turns it off so that real paths are probed.
 */
#include "run/run_configuration.h"

#include <gtest/gtest.h>

#include "core/dp_log_manager.h"
#include "run/run_records.h"
#include "tests/support/test_support.h"

namespace {

using dptest::ScopedEnv;

// Minimal duplicate-mode run on /tmp. Each test then changes only the fields it is about.
DP::CliOptions LocalOptions(const std::string& backend = "cpu") {
    DP::CliOptions options;
    options.mode = "duplicate";
    options.root = "/tmp";
    options.backend = backend;
    return options;
}

// One expected row. The storage word and core count are inputs, and the rest are expected outputs.
// storageKind is checked against both similarity.storageKind and pipeline.storageClass, which must
// agree.
struct ProfileCase {
    const char* storage;
    std::uint64_t cores;
    std::int32_t profile;
    std::int32_t storageKind;
    std::int32_t scan;
    std::int32_t hash;
    std::int32_t batch;
    std::int32_t decode;
    std::int32_t queue;
    std::int32_t intra;
};

TEST(BuildRunPerformanceConfig, StorageProfileAndCoreTable) {
    // Read the first row as: ssd on 16 cores gives profile 1, kind 2, 8 scan and 8 hash threads,
    // batch 8, 5 decode threads, queue 96 and 11 intra-op threads. At 2 cores the scan, hash,
    // decode and intra-op counts drop to 4, 4, 2 and 1, while batch and queue stay the same. So
    // only some columns follow the core count.
    const ProfileCase cases[] = {
        {"ssd", 16, 1, 2, 8, 8, 8, 5, 96, 11},    {"ssd", 2, 1, 2, 4, 4, 8, 2, 96, 1},
        {"ssd", 64, 1, 2, 8, 16, 24, 12, 96, 52}, {"hdd", 16, 2, 1, 2, 4, 12, 4, 48, 12},
        {"hdd", 4, 2, 1, 2, 1, 12, 2, 48, 2},     {"removable", 8, 3, 3, 2, 1, 8, 2, 32, 6},
        {"network", 8, 4, 4, 1, 1, 8, 1, 16, 7},  {"unknown", 16, 0, 0, 2, 2, 8, 2, 32, 14},
        {"unknown", 4, 0, 0, 2, 1, 8, 2, 32, 2},  {"unknown", 1, 0, 0, 2, 1, 8, 2, 32, 1},
    };
    // Without this, DP_BASELINE_STORAGE would be ignored and the profile would come from probing
    // /tmp.
    ScopedEnv enable("DP_BASELINE_ENABLE", "1");
    for (const ProfileCase& c : cases) {
        // Every backend is a CPU request on this system.
        for (const char* backend : {"cpu", "auto", "dml", "gpu", "AUTO"}) {
            SCOPED_TRACE(std::string(c.storage) + " cores=" + std::to_string(c.cores) +
                         " backend=" + backend);
            ScopedEnv storage("DP_BASELINE_STORAGE", c.storage);
            // The core count is passed in rather than read from the machine, so the table holds on
            // any host.
            const RunPerformanceConfig config = DP::BuildRunPerformanceConfig(c.cores, LocalOptions(backend));
            EXPECT_EQ(config.storage_profile, c.profile);
            EXPECT_EQ(config.similarity.storageKind, c.storageKind);
            EXPECT_EQ(config.pipeline.storageClass, c.storageKind);
            EXPECT_EQ(config.scan_threads, c.scan);
            EXPECT_EQ(config.hash_threads, c.hash);
            EXPECT_EQ(config.pipeline.batchSize, c.batch);
            EXPECT_EQ(config.pipeline.decodeThreads, c.decode);
            EXPECT_EQ(config.pipeline.maxQueueSize, c.queue);
            EXPECT_EQ(config.pipeline.intraOpThreads, c.intra);
            // These last four checks do not depend on the row or the backend word.
            EXPECT_EQ(config.pipeline.interOpThreads, 1);
            EXPECT_FALSE(config.pipeline.useGpu);
            EXPECT_EQ(config.similarity.gpuRequested, 0);
            EXPECT_EQ(config.pipeline.keepVipsConcurrency, 0);
        }
    }
}

TEST(BuildRunPerformanceConfig, BaselineOverrides) {
    DP::CliOptions cloud = LocalOptions();
    // A cloud source maps to the network profile (4), whose table row has 1 decode thread and
    // queue 16.
    cloud.source_type = "cloud";
    {
        // Without DP_BASELINE_ENABLE the other variables do nothing.
        ScopedEnv enable("DP_BASELINE_ENABLE", nullptr);
        ScopedEnv decode("DP_BASELINE_DECODE_THREADS", "9");
        const auto config = DP::BuildRunPerformanceConfig(8, cloud);
        // The override of 9 is ignored, and 1 is the network row's default.
        EXPECT_EQ(config.pipeline.decodeThreads, 1);
    }
    struct EnableCase {
        const char* value;
        bool on;
    };
    // Only these spellings count as on, in any letter case. "2" is off, so the gate is not simply
    // a nonzero number.
    for (const EnableCase& c : {EnableCase{"1", true},
                                {"true", true},
                                {"YES", true},
                                {"On", true},
                                {"0", false},
                                EnableCase{"no", false},
                                {"", false},
                                {"2", false}}) {
        ScopedEnv enable("DP_BASELINE_ENABLE", c.value);
        EXPECT_EQ(DP::IsBaselineOverrideEnabled(), c.on) << c.value;
    }

    // On for the rest of the test.
    ScopedEnv enable("DP_BASELINE_ENABLE", "1");
    {
        // A cloud source keeps the network profile even with a storage override.
        ScopedEnv storage("DP_BASELINE_STORAGE", "ssd");
        ScopedEnv queue("DP_BASELINE_QUEUE_SIZE", "4");
        // Even with ssd forced, the result keeps profile 4 and 1 scan and 1 hash thread from the
        // network row.
        const auto config = DP::BuildRunPerformanceConfig(8, cloud);
        EXPECT_EQ(config.storage_profile, 4);
        EXPECT_EQ(config.scan_threads, 1);
        EXPECT_EQ(config.hash_threads, 1);
        // A queue override of 4 is expected to come out as 8, the same as the batch size.
        EXPECT_EQ(config.pipeline.maxQueueSize, 8);
        EXPECT_EQ(config.pipeline.batchSize, 8);
    }
    struct NumberCase {
        const char* value;
        std::int32_t decode;
    };
    // Only plain unsigned digits above zero are accepted. A trailing letter, a zero, a sign or a
    // leading space falls back to the network default of 1. The rejected "12x" queue leaves the
    // network queue of 16.
    for (const NumberCase& c : {NumberCase{"12x", 1}, {"0", 1}, {"-3", 1}, {"+3", 1}, {" 3", 1}, {"3", 3}}) {
        ScopedEnv decode("DP_BASELINE_DECODE_THREADS", c.value);
        ScopedEnv queue("DP_BASELINE_QUEUE_SIZE", "12x");
        const auto config = DP::BuildRunPerformanceConfig(8, cloud);
        EXPECT_EQ(config.pipeline.decodeThreads, c.decode) << c.value;
        EXPECT_EQ(config.pipeline.maxQueueSize, 16) << c.value;
    }
    // Storage words are matched exactly, so upper case, unknown words and the empty string give no
    // profile.
    for (const char* word : {"SSD", "fast", ""}) {
        ScopedEnv storage("DP_BASELINE_STORAGE", word);
        EXPECT_FALSE(DP::ReadBaselineStorageProfile().has_value()) << word;
    }
    {
        ScopedEnv queue("DP_BASELINE_QUEUE_SIZE", "5");
        ScopedEnv storage("DP_BASELINE_STORAGE", "ssd");
        DP::CliOptions options = LocalOptions();
        options.batch_size = 20;
        // Local ssd on 16 cores. A queue override of 5 and a batch option of 20 are both expected
        // to end at 8.
        const auto config = DP::BuildRunPerformanceConfig(16, options);
        EXPECT_EQ(config.pipeline.maxQueueSize, 8);
        EXPECT_EQ(config.pipeline.batchSize, 8);
    }
}

TEST(BuildRunPerformanceConfig, OptionsThatOverrideTheTable) {
    ScopedEnv enable("DP_BASELINE_ENABLE", "1");
    ScopedEnv storage("DP_BASELINE_STORAGE", "hdd");
    DP::CliOptions options = LocalOptions();
    // Replaces the hdd row's 4 hash threads.
    options.hash_threads = 3;
    // 500 is expected to be cut to 48, the hdd queue size.
    options.batch_size = 500;
    auto config = DP::BuildRunPerformanceConfig(16, options);
    EXPECT_EQ(config.hash_threads, 3);
    EXPECT_EQ(config.pipeline.batchSize, 48);  // cut to the queue size
    EXPECT_EQ(config.pipeline.decodeMode, 0);  // no decode mode given: quality

    // decode_mode is read only when decode_mode_set is true. "fast" gives 1 and "quality" gives 0.
    options.decode_mode_set = true;
    options.decode_mode = "fast";
    EXPECT_EQ(DP::BuildRunPerformanceConfig(16, options).pipeline.decodeMode, 1);
    options.decode_mode = "quality";
    EXPECT_EQ(DP::BuildRunPerformanceConfig(16, options).pipeline.decodeMode, 0);

    struct NormalizeCase {
        const char* model;
        bool normalize;
    };
    // Of these names, only "model1.onnx" turns on imagenetNormalize. "model2.onnx" stays off in
    // either case.
    for (const NormalizeCase& c : {NormalizeCase{"model1.onnx", true},
                                   {"model2.onnx", false},
                                   {"MODEL2.ONNX", false},
                                   {"my-ResNet-18.onnx", false}}) {
        options.model_name = c.model;
        EXPECT_EQ(DP::BuildRunPerformanceConfig(16, options).pipeline.imagenetNormalize, c.normalize)
            << c.model;
    }
}

// Every ordered pair of roots is tried, including a root paired with itself. The roots are joined
// with ';' into one option.
TEST(BuildRunPerformanceConfig, SeveralRootsTakeTheMostConservativeProfile) {
    ScopedEnv enable("DP_BASELINE_ENABLE", nullptr);
    const std::vector<std::string> roots = {"/tmp", "/proc", "/dev/shm", "/"};
    for (const std::string& a : roots) {
        for (const std::string& b : roots) {
            DP::CliOptions one = LocalOptions();
            one.root = a;
            DP::CliOptions other = LocalOptions();
            other.root = b;
            DP::CliOptions both = LocalOptions();
            both.root = a + ";" + b;
            const auto ca = DP::BuildRunPerformanceConfig(32, one);
            const auto cb = DP::BuildRunPerformanceConfig(32, other);
            const auto cab = DP::BuildRunPerformanceConfig(32, both);
            SCOPED_TRACE(both.root);
            // The joined run takes one of the two single-root profiles. Its thread and queue
            // counts are never above the smaller of the two.
            EXPECT_TRUE(cab.storage_profile == ca.storage_profile ||
                        cab.storage_profile == cb.storage_profile);
            EXPECT_LE(cab.hash_threads, std::min(ca.hash_threads, cb.hash_threads));
            EXPECT_LE(cab.scan_threads, std::min(ca.scan_threads, cb.scan_threads));
            EXPECT_LE(cab.pipeline.maxQueueSize,
                      std::min(ca.pipeline.maxQueueSize, cb.pipeline.maxQueueSize));
            // Probing must not depend on the order of the roots.
            EXPECT_EQ(DP::ProbeRootsStorageProfile(a + ";" + b), DP::ProbeRootsStorageProfile(b + ";" + a));
        }
    }
}

// The request is kept between 1 and 4 per processor, with 256 as an overall ceiling. For example,
// 1000 on 8 processors gives 32. Zero processors behave like one, so (7, 0) gives 4.
TEST(CapThreadCount, FourPerProcessorAndAtMost256) {
    EXPECT_EQ(DP::CapThreadCount(3, 8), 3);
    EXPECT_EQ(DP::CapThreadCount(1000, 8), 32);
    EXPECT_EQ(DP::CapThreadCount(2000000000, 128), 256);
    EXPECT_EQ(DP::CapThreadCount(-5, 8), 1);
    EXPECT_EQ(DP::CapThreadCount(7, 0), 4);
    DP::CliOptions options = LocalOptions();
    options.hash_threads = 1000000;
    // The hash_threads option goes through the same cap: 2 cores allow 8.
    EXPECT_EQ(DP::BuildRunPerformanceConfig(2, options).hash_threads, 8);
}

TEST(BuildFileFilterOptions, TypeMaskAndBounds) {
    struct MaskCase {
        std::int32_t given;
        std::uint32_t mask;
        bool folderDuplicate;
        bool folderOnly;
    };
    // Expected mappings: 0 and 3 both give mask 1, and 2 stays 2. 32 gives 33 with both folder
    // flags set. 35 also gives 33 but not folder_only, and 34 stays 34 with only folder_duplicate
    // set.
    for (const MaskCase& c : {MaskCase{0, 1, false, false},
                              {32, 33, true, true},
                              {3, 1, false, false},
                              {35, 33, true, false},
                              {34, 34, true, false},
                              {2, 2, false, false}}) {
        DP::CliOptions options = LocalOptions();
        options.file_type_filter = c.given;
        const auto filter = DP::BuildFileFilterOptions(options);
        EXPECT_EQ(filter.type_mask, c.mask) << c.given;
        EXPECT_EQ(filter.folder_duplicate, c.folderDuplicate) << c.given;
        EXPECT_EQ(filter.folder_only, c.folderOnly) << c.given;
    }
    // A cloud run with the folder value still gives folder_only false.
    DP::CliOptions options = LocalOptions();
    options.source_type = "cloud";
    options.file_type_filter = 32;
    // The negative minimum is clamped to 0, while a zero maximum stays 0.
    options.min_file_size_kb = -4;
    options.max_file_size_mb = 0;
    // Format mode 2 comes out as 0 here, but the format text passes through unchanged.
    options.file_format_mode = 2;
    options.file_format_text = "jpg,png";
    options.ignore_hidden = false;
    const auto filter = DP::BuildFileFilterOptions(options);
    EXPECT_FALSE(filter.folder_only);
    EXPECT_EQ(filter.min_kb, 0);
    EXPECT_EQ(filter.max_mb, 0);
    EXPECT_EQ(filter.format_mode, 0);
    EXPECT_EQ(filter.format_text, "jpg,png");
    EXPECT_FALSE(filter.ignore_hidden);

    // A default-constructed config's own defaults, separate from anything
    // BuildRunPerformanceConfig sets.
    const RunPerformanceConfig fresh;
    EXPECT_EQ(fresh.fileFilter.max_mb, 100000);
    EXPECT_TRUE(fresh.fileFilter.ignore_hidden);
    EXPECT_EQ(fresh.scan_threads, 1);
    EXPECT_EQ(fresh.hash_threads, 1);
}

TEST(BuildRuntimeConfig, SimilaritySettingsAndFeatureStoreName) {
    DP::CliOptions options;
    options.cache_dir = "/c";
    for (std::int32_t topk : {0, 1, 2, 9}) {
        options.topk = topk;
        // topk is raised to at least 2, so both 0 and 1 give 2.
        EXPECT_EQ(DP::BuildRuntimeConfig(options).topk, std::max(topk, 2));
    }
    // The group mode is shifted down by one: 1 gives 0 and 2 gives 1.
    options.group_mode = 1;
    EXPECT_EQ(DP::BuildRuntimeConfig(options).group_mode, 0);
    options.group_mode = 2;
    EXPECT_EQ(DP::BuildRuntimeConfig(options).group_mode, 1);
    // The default mode is not "duplicate", so duplicateMode is 0.
    EXPECT_EQ(DP::BuildRuntimeConfig(options).duplicateMode, 0);
    options.mode = "duplicate";
    EXPECT_EQ(DP::BuildRuntimeConfig(options).duplicateMode, 1);

    struct KeyCase {
        const char* model;
        const char* file;
    };
    // The feature-store name drops a lower-case ".onnx" suffix, including a repeated one
    // ("a.onnx.onnx" gives "a"). Spaces, dots and '/' become '_', so "My Model.ONNX" keeps "ONNX".
    // The file lands in cache_dir.
    for (const KeyCase& c : {KeyCase{"model1.onnx", "features_model1.dpfs"},
                             {"My Model.ONNX", "features_My_Model_ONNX.dpfs"},
                             {"a.onnx.onnx", "features_a.dpfs"},
                             {"x/y.onnx", "features_x_y.dpfs"}}) {
        options.model_name = c.model;
        const RuntimeConfig config = DP::BuildRuntimeConfig(options);
        EXPECT_EQ(config.featureStorePath, std::filesystem::path("/c") / c.file) << c.model;
        EXPECT_EQ(config.cacheDir, std::filesystem::path("/c"));
    }
}

}  // namespace
