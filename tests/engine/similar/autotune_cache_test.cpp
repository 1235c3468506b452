/*
 * Tests the autotune cache helpers. They build cache and sample keys, pick an evenly spread
 * sample, and save that sample in cache_dir, reusing it while the key matches and any of its files
 * remain. They also read and write per-pass records, refusing a record whose key differs or whose
 * values do not parse.
 */
#include "similar/autotune_cache.h"

#include <cmath>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace DP;

// Only path is set, to numbered .jpg names; the other fields keep their defaults.
std::vector<FileEntry> Items(std::size_t n, const std::string& prefix = "/img/") {
    std::vector<FileEntry> items(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i].path = prefix + std::to_string(i) + ".jpg";
    return items;
}

TEST(AutotuneCache, Keys) {
    EXPECT_EQ(BuildAutotuneCacheKey("/m/model1.onnx", 8, "vips", "fast", "ssd"),
              "v3|model=/m/model1.onnx|hw=8|decoder=vips|decode_mode=fast|storage=ssd");
    EXPECT_EQ(BuildAutotuneSampleKey("/photos", 1001), "v1|root=/photos|files=1001");
}

TEST(AutotuneCache, PickSpreadsEvenly) {
    const auto items = Items(1001);
    const auto picked = PickAutotuneSample(items, 96);
    ASSERT_EQ(picked.size(), 96u);
    for (std::size_t i = 0; i < 96; ++i)
        EXPECT_EQ(picked[i].path, items[static_cast<std::size_t>(std::floor(i * (1001.0 / 96)))].path);
    // Asking for more items than exist, or for zero, returns every item.
    EXPECT_EQ(PickAutotuneSample(Items(5), 96).size(), 5u);
    EXPECT_EQ(PickAutotuneSample(Items(5), 0).size(), 5u);
}

TEST(AutotuneCache, SampleIsSavedReusedAndReplaced) {
    dptest::TempDir dir;
    CliOptions options;
    options.root = "/photos";
    options.cache_dir = (dir / "cache").string();
    // 1000 items give no sample, while 1001 do.
    EXPECT_TRUE(PrepareAutotuneSample(options, Items(1000)).empty());

    auto items = Items(1001);
    const auto first = PrepareAutotuneSample(options, items);
    ASSERT_EQ(first.size(), 96u);
    const auto file = dir / "cache" / kAutotuneSampleFileName;
    const std::string saved = dptest::ReadFile(file);
    // rfind from position 0 tests whether the file starts with the key line followed by the first
    // picked path.
    EXPECT_EQ(saved.rfind("key=v1|root=/photos|files=1001\npath=/img/0.jpg\n", 0), 0u);

    // Partly gone: only the remaining items, file unchanged.
    items.erase(items.begin(), items.begin() + 1);
    items.push_back(FileEntry{"/img/extra.jpg"});
    const auto partial = PrepareAutotuneSample(options, items);
    EXPECT_EQ(partial.size(), 95u);
    EXPECT_EQ(dptest::ReadFile(file), saved);

    // One item more: another key, a fresh pick.
    items.push_back(FileEntry{"/img/extra2.jpg"});
    EXPECT_EQ(PrepareAutotuneSample(options, items).size(), 96u);
    EXPECT_NE(dptest::ReadFile(file), saved);

    // All gone: replaced by a fresh pick.
    const auto other = Items(1002, "/elsewhere/");
    const auto fresh = PrepareAutotuneSample(options, other);
    ASSERT_EQ(fresh.size(), 96u);
    EXPECT_EQ(fresh[0].path, "/elsewhere/0.jpg");
}

TEST(AutotuneCache, CacheFilesRoundTripAndRejectForeignOrMalformed) {
    dptest::TempDir dir;
    const auto cpuFile = dir / kCpuExecCacheFileName;
    ASSERT_TRUE(WriteCpuExecCache(cpuFile, CpuExecCacheRecord{"K", 24, 6, 2, 1, 321.5}));
    CpuExecCacheRecord cpu;
    ASSERT_TRUE(ReadCpuExecCache(cpuFile, "K", &cpu));
    EXPECT_EQ(cpu.batch_size, 24);
    EXPECT_EQ(cpu.intra_threads, 2);
    EXPECT_DOUBLE_EQ(cpu.throughput, 321.5);
    EXPECT_FALSE(ReadCpuExecCache(cpuFile, "K2", &cpu));

    // Absent fields fall back: an intra_threads of 0 reads as 1 and the missing batch_size as 16.
    dptest::WriteFile(cpuFile, "key=K\nintra_threads=0\n");
    ASSERT_TRUE(ReadCpuExecCache(cpuFile, "K", &cpu));
    EXPECT_EQ(cpu.intra_threads, 1);
    EXPECT_EQ(cpu.batch_size, 16);

    const auto gpuFile = dir / kGpuBatchCacheFileName;
    // A non-numeric count, a count too large for int32 and a non-numeric throughput are each
    // rejected.
    const std::vector<std::string> malformed = {"key=K\nbatch_size=abc\n", "key=K\nbatch_size=99999999999\n",
                                                "key=K\nthroughput=fast\n"};
    for (const auto& body : malformed) {
        dptest::WriteFile(gpuFile, body);
        GpuBatchCacheRecord gpu;
        EXPECT_FALSE(ReadGpuBatchCache(gpuFile, "K", &gpu)) << body;
    }
    ASSERT_TRUE(
        WriteDecodeThreadsCache(dir / kDecodeThreadsCacheFileName, DecodeThreadsCacheRecord{"D", 10, 5}));
    DecodeThreadsCacheRecord decode;
    ASSERT_TRUE(ReadDecodeThreadsCache(dir / kDecodeThreadsCacheFileName, "D", &decode));
    EXPECT_EQ(decode.decode_threads, 10);
    // A missing file reads as a miss, not an error.
    EXPECT_FALSE(ReadDecodeThreadsCache(dir / "missing.txt", "D", &decode));
}

}  // namespace
