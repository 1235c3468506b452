/*
 * Checks the runtime tuning profile used in similar mode. It covers how a key is built from the
 * CLI options, the pipeline that ran and the image count, and how that key names a file in the
 * cache directory. It also covers the key=value text format, which is read leniently and written
 * back, and the save/load cycle that proposes the next batch, decode and queue sizes until the
 * profile locks. The fixture roots every path in a temporary directory and sends the log there.
 * Stored rebuilds the same key to read back each save, so the used pipeline and image count must
 * match the save. Storage clamping and whole-file replacement with an injected rename are tested
 * separately.
 */
#include "similar/runtime_tuning_profile.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/dp_log_manager.h"
#include "similar/tuning_files.h"
#include "test_support.h"

namespace {

using namespace DP;

class TuningProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode matters: GatesWarmCacheAndRotatingStorage shows that a save under any other
        // mode writes nothing.
        options_.mode = "similar";
        options_.model_path = (dir_ / "model.onnx").string();
        options_.root = (dir_ / "photos").string();
        // The cache directory starts absent in every test, so its existence shows whether a save
        // wrote a profile.
        options_.cache_dir = (dir_ / "cache").string();
        options_.decoder = "vips";
        DPLogManager::init(DPLogManager::InitOptions{dir_ / "run.log", {}, false});
    }
    void TearDown() override { DPLogManager::shutdown(); }

    // Shuts the manager down around the read and re-initialises it with the same options, so later
    // logging and TearDown's shutdown still find it running.
    std::string Log() {
        DPLogManager::shutdown();
        const std::string text = dptest::ReadFile(dir_ / "run.log");
        DPLogManager::init(DPLogManager::InitOptions{dir_ / "run.log", {}, false});
        return text;
    }

    // Intra and inter thread counts are fixed, so only storage class, batch, decode threads and
    // queue size vary between cases.
    PipelineOptions Cpu(std::int32_t storageClass, std::int32_t batch, std::int32_t decode,
                        std::int32_t queue) {
        PipelineOptions p;
        p.useGpu = false;
        p.storageClass = storageClass;
        p.batchSize = batch;
        p.decodeThreads = decode;
        p.maxQueueSize = queue;
        p.intraOpThreads = 3;
        p.interOpThreads = 1;
        return p;
    }

    // A cold run: `processed` images in `seconds` of summed busy time, reads well under the warm-cache rate.
    static RuntimeTuningRunSummary Summary(std::uint64_t processed, double seconds) {
        RuntimeTuningRunSummary s;
        s.processed = processed;
        // 10 seconds becomes 10,000,000 µs, so 1000 images give 100 images per second of inference
        // time.
        s.infer_us = static_cast<std::uint64_t>(seconds * 1e6);
        // 10 MiB read in one second is the cold reader rate; the warm-cache case raises it to 400
        // MiB in the same second.
        s.reader_us = 1'000'000;
        s.reader_bytes = 10ull << 20;
        return s;
    }

    // The default of 800 images matches every save in these tests, and the rebuilt key selects the
    // file. A different pipeline backend or storage class, or a count in another bucket, reads a
    // different profile.
    RuntimeTuningProfile Stored(const PipelineOptions& used, std::uint64_t images = 800) {
        const std::string key = BuildRuntimeTuningKey(options_, used, images);
        RuntimeTuningProfile p;
        // EXPECT rather than ASSERT because the helper returns a value; on failure the default
        // profile comes back.
        EXPECT_TRUE(ReadRuntimeTuningProfile(RuntimeTuningProfilePath(options_, key), key, &p));
        return p;
    }

    dptest::TempDir dir_;
    CliOptions options_;
};

TEST_F(TuningProfileTest, KeyAndFileName) {
    PipelineOptions p = Cpu(2, 16, 2, 32);
    // 4999 falls into the 2000 bucket, and hardware concurrency enters the key as at least 1.
    const std::string key = BuildRuntimeTuningKey(options_, p, 4999);
    EXPECT_EQ(key, "v1|model=" + (dir_ / "model.onnx").string() + "|root=" + (dir_ / "photos").string() +
                       "|hw=" + std::to_string(std::max(1u, std::thread::hardware_concurrency())) +
                       "|backend=cpu|storage=ssd|files=2000|decoder=vips");
    // Each count maps to the floor of its bucket: 199 to 0, 200 to 200, 999 to 500, 1000 to 1000
    // and 5000 to 5000. The trailing bar keeps files=200 from matching inside files=2000.
    const std::vector<std::pair<std::uint64_t, std::string>> buckets = {{199, "files=0|"},
                                                                        {200, "files=200|"},
                                                                        {999, "files=500|"},
                                                                        {1000, "files=1000|"},
                                                                        {5000, "files=5000|"}};
    for (const auto& [count, text] : buckets)
        EXPECT_NE(BuildRuntimeTuningKey(options_, p, count).find(text), std::string::npos) << count;
    // Storage class 2 prints as ssd; a class outside the known set prints as unknown instead of
    // failing.
    p.storageClass = 9;
    EXPECT_NE(BuildRuntimeTuningKey(options_, p, 1).find("|storage=unknown|"), std::string::npos);

    // FNV-1a of "a" is af63dc4c8601ec8c.
    const auto path = RuntimeTuningProfilePath(options_, "a");
    // The file name carries the key's hash as sixteen hex digits rather than the key text itself.
    EXPECT_EQ(path, std::filesystem::path(options_.cache_dir) / "runtime_tuning_af63dc4c8601ec8c.txt");
}

TEST_F(TuningProfileTest, ParseRules) {
    const auto path = dir_ / "p.txt";
    struct Case {
        std::string body;
        bool ok;
        std::int32_t batch;
    };
    // Lenient number parsing: leading digits are used (12abc gives 12), a leading space and plus
    // sign are accepted, and 0 is raised to 1. A value with no digits or one that overflows fails
    // the whole read, even when later lines are valid. The key line must match exactly, so a
    // trailing space fails. Lines without an equals sign and unknown names are skipped, and the
    // later of two duplicates wins.
    const std::vector<Case> cases = {
        {"key=K\nbatch_size=12abc\n", true, 12},
        {"key=K\nbatch_size=0\n", true, 1},
        {"key=K\nbatch_size= +20\n", true, 20},
        {"key=K\nbatch_size=abc\ndecode_threads=4\n", false, 0},
        {"key=K\nbatch_size=99999999999\n", false, 0},
        {"key=K \nbatch_size=20\n", false, 0},
        {"key=K\nno equals sign\n\nbogus=1\nbatch_size=7\nbatch_size=9\n", true, 9},
        {"key=K\nthroughput=x\n", false, 0},
        {"key=K\nquick_probe_rejected=-1\n", false, 0},
    };
    for (const auto& c : cases) {
        dptest::WriteFile(path, c.body);
        RuntimeTuningProfile p;
        // The sentinel -5 proves that a failed read leaves the output profile untouched.
        p.batch_size = -5;
        EXPECT_EQ(ReadRuntimeTuningProfile(path, "K", &p), c.ok) << c.body;
        EXPECT_EQ(p.batch_size, c.ok ? c.batch : -5) << c.body;
    }
    // A negative trial_count is clamped to 0 rather than rejected, unlike quick_probe_rejected=-1.
    // Any nonzero locked value reads as true, and throughput accepts exponent notation.
    dptest::WriteFile(path, "key=K\ntrial_count=-3\nlocked=2\nthroughput=1.5e2\n");
    RuntimeTuningProfile p;
    ASSERT_TRUE(ReadRuntimeTuningProfile(path, "K", &p));
    EXPECT_EQ(p.trial_count, 0);
    EXPECT_TRUE(p.locked);
    EXPECT_DOUBLE_EQ(p.throughput, 150.0);

    // Round trip through the writer keeps every field.
    RuntimeTuningProfile w;
    w.key = "K";
    w.batch_size = 20, w.throughput = 123.456789, w.locked = true, w.next_batch_size = 24;
    ASSERT_TRUE(WriteRuntimeTuningProfile(path, w));
    // Throughput is written with six significant digits, so 123.456789 becomes 123.457; the
    // read-back checks cover the integer and boolean fields.
    EXPECT_NE(dptest::ReadFile(path).find("throughput=123.457\n"), std::string::npos);
    RuntimeTuningProfile r;
    ASSERT_TRUE(ReadRuntimeTuningProfile(path, "K", &r));
    EXPECT_EQ(r.batch_size, 20);
    EXPECT_TRUE(r.locked);
    EXPECT_EQ(r.next_batch_size, 24);
}

TEST_F(TuningProfileTest, SsdCpuProposalChainAndLoad) {
    // Each run is 20 % faster than the one before: faster than the smoothed throughput by more than 5 %
    // (so each proposal is taken) and by less than 1.8x (so it never looks warm-cached).
    PipelineOptions used = Cpu(2, 16, 2, 16);
    // Throughputs run 100, 120, 144 and 172.8 images per second. Batch rises 16 to 20 to 24, then
    // decode threads rise 2 to 4 to 6, and the queue follows the batch.
    double seconds = 10.0;
    const std::vector<std::tuple<int, int, int>> expected = {
        {20, 2, 20}, {24, 2, 24}, {24, 4, 24}, {24, 6, 24}};
    for (const auto& [batch, decode, queue] : expected) {
        SaveRuntimeTuningProfile(options_, used, Summary(1000, seconds), 800);
        const RuntimeTuningProfile p = Stored(used);
        EXPECT_EQ(p.next_batch_size, batch);
        EXPECT_EQ(p.next_decode_threads, decode);
        EXPECT_EQ(p.next_max_queue_size, queue);
        EXPECT_FALSE(p.locked);

        RunPerformanceConfig config;
        config.pipeline = Cpu(2, 16, 2, 16);
        // An unlocked profile replaces batch and decode threads with the proposal and intra
        // threads with the stored value.
        LoadRuntimeTuningProfile(options_, 800, &config);
        EXPECT_EQ(config.pipeline.batchSize, batch);
        EXPECT_EQ(config.pipeline.decodeThreads, decode);
        EXPECT_EQ(config.pipeline.intraOpThreads, p.intra_threads);
        // The key holds backend and storage but no sizes, so feeding the loaded pipeline back as
        // used still reaches the same file.
        used = config.pipeline;
        seconds /= 1.2;
    }
    // The fifth save locks the profile; a locked profile loads its stored values.
    SaveRuntimeTuningProfile(options_, used, Summary(1000, seconds), 800);
    const RuntimeTuningProfile p = Stored(used);
    EXPECT_EQ(p.trial_count, 5);
    EXPECT_TRUE(p.locked);
    RunPerformanceConfig config;
    config.pipeline = Cpu(2, 16, 2, 16);
    options_.batch_size = 64;  // a manual batch size is never replaced
    LoadRuntimeTuningProfile(options_, 800, &config);
    // Batch stays at the pipeline's 16 because a manual batch size is set, while decode threads
    // still take the stored value.
    EXPECT_EQ(config.pipeline.batchSize, 16);
    EXPECT_EQ(config.pipeline.decodeThreads, p.decode_threads);
}

TEST_F(TuningProfileTest, TwoStableSavesLockAndGpuProposals) {
    const PipelineOptions used = Cpu(2, 16, 2, 16);
    // Three saves at 100 images per second: after two the profile is still open; the third brings
    // stable_count to 2 and locks it.
    SaveRuntimeTuningProfile(options_, used, Summary(1000, 10), 800);
    SaveRuntimeTuningProfile(options_, used, Summary(1000, 10), 800);
    EXPECT_FALSE(Stored(used).locked);
    SaveRuntimeTuningProfile(options_, used, Summary(1000, 10), 800);
    EXPECT_EQ(Stored(used).stable_count, 2);
    EXPECT_TRUE(Stored(used).locked);

    PipelineOptions gpu = used;
    gpu.useGpu = true;
    const std::vector<std::tuple<int, int, int, int>> steps = {
        {16, 2, 108, 2}, {108, 2, 128, 2}, {128, 2, 128, 4}};
    for (const auto& [batch, decode, nextBatch, nextDecode] : steps) {
        // Removing the cache makes every GPU save start a fresh profile. Batch 16 proposes 108,
        // and 108 proposes 128. At 128 the batch holds and decode threads double to 4.
        std::filesystem::remove_all(options_.cache_dir);
        gpu.batchSize = batch, gpu.decodeThreads = decode, gpu.maxQueueSize = 16;
        SaveRuntimeTuningProfile(options_, gpu, Summary(1000, 10), 800);
        const RuntimeTuningProfile p = Stored(gpu);
        EXPECT_EQ(p.next_batch_size, nextBatch);
        EXPECT_EQ(p.next_decode_threads, nextDecode);
        if (nextBatch != batch) {
            // Whenever the batch grows, the proposed queue is at least as large as the new batch.
            EXPECT_GE(p.next_max_queue_size, nextBatch);
        }
    }
}

TEST_F(TuningProfileTest, GatesWarmCacheAndRotatingStorage) {
    const PipelineOptions used = Cpu(2, 16, 2, 16);
    // 499 images are too few to save, while 500 (the later save) are enough.
    SaveRuntimeTuningProfile(options_, used, Summary(499, 10), 800);
    EXPECT_FALSE(std::filesystem::exists(options_.cache_dir));
    RuntimeTuningRunSummary warm = Summary(1000, 10);
    warm.reader_bytes = 400ull << 20;  // 400 MiB in one second
    SaveRuntimeTuningProfile(options_, used, warm, 800);
    EXPECT_FALSE(std::filesystem::exists(options_.cache_dir));
    CliOptions other = options_;
    other.mode = "similar_image";
    // A different mode string writes nothing, even with an otherwise valid cold run.
    SaveRuntimeTuningProfile(other, used, Summary(1000, 10), 800);
    EXPECT_FALSE(std::filesystem::exists(options_.cache_dir));
    SaveRuntimeTuningProfile(options_, used, Summary(500, 10), 800);
    EXPECT_TRUE(std::filesystem::exists(options_.cache_dir));
    // A jump of more than 1.8x over the stored throughput looks warm-cached too.
    SaveRuntimeTuningProfile(options_, used, Summary(1000, 1), 800);
    EXPECT_EQ(Stored(used).trial_count, 1);

    // Rotating storage never raises the stored sizes and proposes nothing.
    PipelineOptions hdd = Cpu(1, 32, 6, 64);
    SaveRuntimeTuningProfile(options_, hdd, Summary(1000, 10), 800);
    hdd.batchSize = 8, hdd.decodeThreads = 2;
    SaveRuntimeTuningProfile(options_, hdd, Summary(1000, 10), 800);
    hdd.batchSize = 64, hdd.decodeThreads = 8, hdd.maxQueueSize = 128;
    SaveRuntimeTuningProfile(options_, hdd, Summary(1000, 10), 800);
    const RuntimeTuningProfile p = Stored(hdd);
    EXPECT_EQ(p.batch_size, 8);
    EXPECT_EQ(p.decode_threads, 2);
    EXPECT_EQ(p.max_queue_size, 64);
    EXPECT_EQ(p.next_batch_size, 64);

    RunPerformanceConfig config;
    config.pipeline = Cpu(2, 16, 2, 16);
    // 199 files is under the 200 minimum, so loading is skipped and logged; Log reopens the file
    // to find the message.
    LoadRuntimeTuningProfile(options_, 199, &config);
    EXPECT_NE(Log().find("[Perf][runtime_tune] skip loading profile because files=199 < 200"),
              std::string::npos);
}

TEST_F(TuningProfileTest, StorageClamp) {
    struct Case {
        std::int32_t storage, decode, batch, queue, wantDecode, wantBatch, wantQueue;
    };
    // Caps by class: 1 gives decode 6, batch 32, queue 64; 0 gives 4, 24, 32; 3 gives 2, 16, 24; 4
    // gives 1, 16, 16. Class 2 is left unchanged. Floors are decode 1, batch 8 and queue 8, and
    // they apply to unknown class 7 too.
    const std::vector<Case> cases = {
        {1, 20, 200, 500, 6, 32, 64}, {0, 20, 200, 500, 4, 24, 32}, {3, 20, 200, 500, 2, 16, 24},
        {4, 20, 200, 500, 1, 16, 16}, {4, 0, 1, 1, 1, 8, 8},        {2, 20, 200, 500, 20, 200, 500},
        {7, 0, 0, 0, 1, 8, 8},
    };
    for (const auto& c : cases) {
        PipelineOptions p = Cpu(c.storage, c.batch, c.decode, c.queue);
        ClampTuningByStorage(&p);
        EXPECT_EQ(p.decodeThreads, c.wantDecode) << c.storage;
        EXPECT_EQ(p.batchSize, c.wantBatch) << c.storage;
        EXPECT_EQ(p.maxQueueSize, c.wantQueue) << c.storage;
    }
    // A null pipeline must be accepted without effect.
    ClampTuningByStorage(nullptr);
}

TEST_F(TuningProfileTest, FailedRenameKeepsTheOldFileAndLeavesNoTemporary) {
    const auto path = dir_ / "cache" / "runtime_tuning_x.txt";
    ASSERT_TRUE(tuning::ReplaceFileWhole(path, "old\n"));
    // The counter is captured by reference so the lambda can tell the renames of one call apart
    // and fail only the second.
    int calls = 0;
    const auto failSecond = [&calls](const std::filesystem::path& from, const std::filesystem::path& to,
                                     std::error_code& ec) {
        if (++calls == 2)
            ec = std::make_error_code(std::errc::permission_denied);
        else
            std::filesystem::rename(from, to, ec);
    };
    // With the second rename failing, the call reports false, the old contents remain and neither
    // sibling file is left behind. A following call with the default rename still replaces the
    // file.
    EXPECT_FALSE(tuning::ReplaceFileWhole(path, "new\n", failSecond));
    EXPECT_EQ(dptest::ReadFile(path), "old\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cache" / "runtime_tuning_x.txt.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cache" / "runtime_tuning_x.txt.bak"));
    EXPECT_TRUE(tuning::ReplaceFileWhole(path, "new\n"));
    EXPECT_EQ(dptest::ReadFile(path), "new\n");
}

}  // namespace
