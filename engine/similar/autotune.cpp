/*
 * Picks pipeline settings by timing trial runs of the image pipeline engine on a sample of the
 * files: a GPU batch size, a decode thread count, or a CPU grid of batch size and decode threads.
 * Each tuner first checks file-count and storage gates. It then looks for a cache record keyed by
 * model path, hardware thread count, decoder, decode mode and storage word. On a miss it runs
 * every candidate through RunTrial, keeps the highest throughput, and writes the winner to the
 * cache. A skipped tuner returns a default result, or, for the CPU pass, the unchanged pipeline
 * with false.
 */
#include "similar/autotune.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/storage_class.h"
#include "similar/autotune_cache.h"
#include "similar/image_pipeline_engine.h"

namespace {

using DP::CliOptions;

// With force_tune the decode and CPU passes need 1000 files, otherwise 10000. The GPU pass needs
// 1000 either way.
constexpr std::uint64_t kMinForcedItems = 1000;
constexpr std::uint64_t kMinUnforcedItems = 10000;
// From this many files, or when forced, the GPU pass tries its long batch list.
constexpr std::uint64_t kGpuFullCandidateItems = 5000;
// The GPU pass compares the pipeline's integer storage class with this. The decode and CPU passes
// compare the storage word instead.
constexpr std::int32_t kSsdClass = static_cast<std::int32_t>(DP::StorageClass::Ssd);
// Keeps CPU-execution records under a key distinct from the plain key built from the same options.
constexpr const char* kCpuExecKeySuffix = "|cpu_exec=v1";

// hardware_concurrency may report 0 when unknown. The clamp keeps the cache key and the intra-op
// thread arithmetic at 1 or more.
std::uint32_t HardwareThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// A record is reused only for the same model, thread count, decoder, decode mode and storage kind
// of the root; a change in any of them retunes.
std::string CacheKey(const CliOptions& options) {
    return DP::BuildAutotuneCacheKey(options.model_path, HardwareThreads(), options.decoder,
                                     options.decode_mode, DP::StorageWordForPath(options.root));
}

std::filesystem::path CacheFile(const CliOptions& options, const char* name) {
    return std::filesystem::path(options.cache_dir) / name;
}

// Messages are built on demand, so a text is formatted only when its line is logged. Empty initOk
// and runDone skip those lines.
struct TrialTexts {
    std::function<std::string()> initFailed;
    std::function<std::string()> initOk;                      // may be empty
    std::function<std::string(std::size_t records)> runDone;  // may be empty
    std::function<std::string()> runFailed;
    std::function<std::string(std::size_t records, std::int64_t ms, double throughput)> result;
};

// Runs one candidate on the sample; the throughput in images per second, or none when it does not count.
std::optional<double> RunTrial(const CliOptions& options, const PipelineOptions& candidate,
                               const std::vector<FileEntry>& sample, const TrialTexts& texts) {
    // Each trial gets a fresh engine, so no state from an earlier candidate carries over.
    DPImagePipelineEngine engine;
    if (!engine.Init(std::filesystem::path(options.model_path), candidate)) {
        DP::LogLine(spdlog::level::warn, "{}", texts.initFailed());
        // A failed Init drops only this candidate; the caller goes on with the next one.
        return std::nullopt;
    }
    if (texts.initOk)
        DP::LogLine(spdlog::level::info, "{}", texts.initOk());
    // The timing covers Run alone, not Init.
    const auto start = std::chrono::steady_clock::now();
    const auto records = engine.Run(sample, std::string());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (texts.runDone)
        DP::LogLine(spdlog::level::info, "{}", texts.runDone(records.size()));
    // A trial counts only with records, at least 1 ms elapsed (which also keeps the division
    // finite) and an engine not in the Failed state.
    if (records.empty() || ms < 1 || engine.state.load() == PipelineState::Failed) {
        DP::LogLine(spdlog::level::warn, "{}", texts.runFailed());
        return std::nullopt;
    }
    // Images per second: 500 records in 2000 ms give 500 / 2.0 = 250.
    const double throughput = static_cast<double>(records.size()) / (static_cast<double>(ms) / 1000.0);
    DP::LogLine(spdlog::level::info, "{}", texts.result(records.size(), ms, throughput));
    return throughput;
}

// The common file-count and storage gates of the decode and CPU passes; true when the pass may go on.
bool PassesCountGate(const CliOptions& options, std::uint64_t items, const char* tag) {
    // Forcing lowers the minimum, so 5000 files pass with force_tune but are skipped without it.
    if (options.force_tune && items < kMinForcedItems) {
        DP::LogLine(spdlog::level::info, "[Perf][{}] skip force-tune because files={} < {}", tag, items,
                    kMinForcedItems);
        return false;
    }
    if (!options.force_tune && items < kMinUnforcedItems) {
        DP::LogLine(spdlog::level::info, "[Perf][{}] skip autotune because files={} < {}", tag, items,
                    kMinUnforcedItems);
        return false;
    }
    return true;
}

void LogEmptySample(const char* tag, std::uint64_t items, const CliOptions& options) {
    DP::LogLine(spdlog::level::info, "[Perf][{}] skip autotune reason=empty_sample files={} cache_dir={}",
                tag, items, DP::LogSafe(options.cache_dir));
}

}  // namespace

namespace DP {

// Probes the storage behind the path and maps its class to a word; the decode and CPU tuners go on
// only for "ssd".
std::string StorageWordForPath(const std::string& pathUtf8) {
    return StorageClassWord(StorageClassOfProfile(CommonUnit::ProbeStorageProfile(pathUtf8)));
}

GpuBatchCandidates BuildGpuBatchCandidates(const CliOptions& options, const PipelineOptions& pipeline,
                                           std::uint64_t itemCount) {
    GpuBatchCandidates out;
    // No candidates when a batch size was given, the GPU is off, the storage is not SSD or there
    // are fewer than 1000 files.
    if (options.batch_size >= 1 || !pipeline.useGpu || pipeline.storageClass != kSsdClass ||
        itemCount < kMinForcedItems)
        return out;
    const bool full = options.force_tune || itemCount >= kGpuFullCandidateItems;
    // Both lists ascend, so the strict comparison in AutoTuneGpuBatch makes ties keep the smaller
    // batch.
    const std::vector<std::int32_t> all = full ? std::vector<std::int32_t>{16, 24, 32, 48, 64, 96, 108, 128}
                                               : std::vector<std::int32_t>{16, 24, 32, 48, 64};
    // Only sizes at or above the base batch are tried. Base 32 with the short list leaves 32, 48
    // and 64; a base above 64 with the short list leaves none, and ok stays false.
    for (std::int32_t b : all)
        if (b >= pipeline.batchSize)
            out.batchSizes.push_back(b);
    out.ok = !out.batchSizes.empty();
    return out;
}

GpuBatchSkipReason ExplainGpuBatchSkip(const CliOptions& options, const PipelineOptions& pipeline,
                                       std::uint64_t itemCount) {
    std::string reason;
    // Tests the same conditions in the same order as BuildGpuBatchCandidates, so the first failing
    // one is named. An empty reason returns a default result.
    if (options.batch_size >= 1)
        reason = "manual_batch_size";
    else if (!pipeline.useGpu)
        reason = "gpu_disabled";
    else if (pipeline.storageClass != kSsdClass)
        reason = "non_ssd_storage";
    else if (itemCount >= kMinForcedItems)
        reason = BuildGpuBatchCandidates(options, pipeline, itemCount).ok
                     ? ""
                     : "no_candidate_at_or_above_base_batch";
    else
        reason = options.force_tune ? "below_force_min_files" : "below_min_files";
    if (reason.empty())
        return {};
    return {reason, fmt::format("reason={} files={} batch_size={} base_batch={} use_gpu={} forceTune={}",
                                reason, itemCount, options.batch_size, pipeline.batchSize,
                                pipeline.useGpu ? 1 : 0, options.force_tune ? 1 : 0)};
}

}  // namespace DP

AutotuneValueResult AutoTuneGpuBatch(const CliOptions& options, const PipelineOptions& pipeline,
                                     const std::vector<FileEntry>& items) {
    DP::LogLine(spdlog::level::info, "[Perf][gpu_tune] ENTER forceTune={} files.size={}", options.force_tune,
                items.size());
    const auto candidates = DP::BuildGpuBatchCandidates(options, pipeline, items.size());
    if (!candidates.ok) {
        DP::LogLine(spdlog::level::info, "[Perf][gpu_tune] skip autotune {}",
                    DP::ExplainGpuBatchSkip(options, pipeline, items.size()).detail);
        return {};
    }
    const auto file = CacheFile(options, DP::kGpuBatchCacheFileName);
    const std::string key = CacheKey(options);
    DP::GpuBatchCacheRecord cached;
    // A cached record for the same key is returned without running any trial.
    if (DP::ReadGpuBatchCache(file, key, &cached)) {
        DP::LogLine(spdlog::level::info, "[Perf][gpu_tune] use cached batch_size={} throughput={:.2f}",
                    cached.batch_size, cached.throughput);
        return {cached.batch_size, true};
    }
    const auto sample = DP::PrepareAutotuneSample(options, items);
    // An empty sample skips tuning and writes no cache record.
    if (sample.empty()) {
        LogEmptySample("gpu_tune", items.size(), options);
        return {};
    }
    // If every trial fails, the base batch is kept and is still cached, with throughput 0.
    std::int32_t best = pipeline.batchSize;
    double bestThroughput = 0.0;
    for (std::int32_t b : candidates.batchSizes) {
        DP::LogLine(spdlog::level::info, "[Perf][gpu_tune] candidate_begin batch_size={}", b);
        PipelineOptions c = pipeline;
        c.batchSize = b;
        const auto t = RunTrial(
            options, c, sample,
            {[b] { return fmt::format("[Perf][gpu_tune] init failed for batch_size={}", b); },
             [b] { return fmt::format("[Perf][gpu_tune] candidate_init_ok batch_size={}", b); },
             [b](std::size_t n) {
                 return fmt::format("[Perf][gpu_tune] candidate_run_done batch_size={} records={}", b, n);
             },
             [b] { return fmt::format("[Perf][gpu_tune] run failed or empty for batch_size={}", b); },
             [b](std::size_t n, std::int64_t ms, double tp) {
                 return fmt::format("[Perf][gpu_tune] batch_size={} sample={} ms={} throughput={:.2f}", b, n,
                                    ms, tp);
             }});
        if (t && *t > bestThroughput)
            best = b, bestThroughput = *t;
    }
    DP::WriteGpuBatchCache(file, {key, best, bestThroughput});
    DP::LogLine(spdlog::level::info, "[Perf][gpu_tune] selected batch_size={} throughput={:.2f}", best,
                bestThroughput);
    return {best, true};
}

AutotuneValueResult AutoTuneDecodeThreads(const CliOptions& options, const PipelineOptions& pipeline,
                                          const std::vector<FileEntry>& items) {
    DP::LogLine(spdlog::level::info, "[Perf][decode_tune] ENTER forceTune={} files.size={}",
                options.force_tune, items.size());
    if (!PassesCountGate(options, items.size(), "decode_tune"))
        return {};
    const std::string word = DP::StorageWordForPath(options.root);
    // Any word other than ssd skips; the chain below only picks the log text.
    if (word != "ssd") {
        const char* what = word == "hdd"         ? "HDD"
                           : word == "removable" ? "removable storage"
                           : word == "network"   ? "network storage"
                                                 : "unknown storage";
        DP::LogLine(spdlog::level::info, "[Perf][decode_tune] skip autotune for {}, keep decode_threads={}",
                    what, pipeline.decodeThreads);
        return {};
    }
    const auto file = CacheFile(options, DP::kDecodeThreadsCacheFileName);
    const std::string key = CacheKey(options);
    DP::DecodeThreadsCacheRecord cached;
    if (DP::ReadDecodeThreadsCache(file, key, &cached)) {
        DP::LogLine(spdlog::level::info, "[Perf][decode_tune] use cached decode_threads={} throughput={:.2f}",
                    cached.decode_threads, cached.throughput);
        return {cached.decode_threads, true};
    }
    const auto sample = DP::PrepareAutotuneSample(options, items);
    if (sample.empty()) {
        LogEmptySample("decode_tune", items.size(), options);
        return {};
    }
    std::int32_t best = pipeline.decodeThreads;
    double bestThroughput = 0.0;
    // Fixed counts tried in ascending order; the strict comparison below keeps the smaller count
    // on a tie.
    for (std::int32_t d : {4, 6, 8, 10, 12}) {
        PipelineOptions c = pipeline;
        c.decodeThreads = d;
        const auto t = RunTrial(
            options, c, sample,
            {[d] { return fmt::format("[Perf][decode_tune] init failed for decode_threads={}", d); },
             {},
             {},
             [d] { return fmt::format("[Perf][decode_tune] run failed or empty for decode_threads={}", d); },
             [d](std::size_t n, std::int64_t ms, double tp) {
                 return fmt::format("[Perf][decode_tune] decode_threads={} sample={} ms={} throughput={:.2f}",
                                    d, n, ms, tp);
             }});
        if (t && *t > bestThroughput)
            best = d, bestThroughput = *t;
    }
    DP::WriteDecodeThreadsCache(file, {key, best, bestThroughput});
    DP::LogLine(spdlog::level::info, "[Perf][decode_tune] selected decode_threads={} throughput={:.2f}", best,
                bestThroughput);
    return {best, true};
}

CpuExecTuneResult AutoTuneCpuExecution(const CliOptions& options, const PipelineOptions& pipeline,
                                       const std::vector<FileEntry>& items, std::size_t imagesPerTrial) {
    DP::LogLine(spdlog::level::info, "[Perf][cpu_tune] ENTER forceTune={} files.size={}", options.force_tune,
                items.size());
    if (!PassesCountGate(options, items.size(), "cpu_tune"))
        return {pipeline, false};
    const std::string word = DP::StorageWordForPath(options.root);
    if (word != "ssd") {
        DP::LogLine(spdlog::level::info,
                    "[Perf][cpu_tune] skip autotune for storage={}, keep batch_size={} decode_threads={} "
                    "intra_threads={} "
                    "inter_threads={}",
                    word, pipeline.batchSize, pipeline.decodeThreads, pipeline.intraOpThreads,
                    pipeline.interOpThreads);
        return {pipeline, false};
    }
    const auto file = CacheFile(options, DP::kCpuExecCacheFileName);
    const std::string key = CacheKey(options) + kCpuExecKeySuffix;
    DP::CpuExecCacheRecord cached;
    if (DP::ReadCpuExecCache(file, key, &cached)) {
        PipelineOptions o = pipeline;
        o.batchSize = cached.batch_size;
        o.decodeThreads = cached.decode_threads;
        o.intraOpThreads = cached.intra_threads;
        o.interOpThreads = cached.inter_threads;
        DP::LogLine(spdlog::level::info,
                    "[Perf][cpu_tune] use cached batch_size={} decode_threads={} intra_threads={} "
                    "inter_threads={} "
                    "throughput={:.2f}",
                    o.batchSize, o.decodeThreads, o.intraOpThreads, o.interOpThreads, cached.throughput);
        return {o, true};
    }
    auto sample = DP::PrepareAutotuneSample(options, items);
    if (sample.empty()) {
        LogEmptySample("cpu_tune", items.size(), options);
        return {pipeline, false};
    }
    // An imagesPerTrial of 0 means no limit; otherwise the sample keeps its first entries, e.g.
    // 1000 samples with a limit of 200 keep 200.
    if (imagesPerTrial > 0 && sample.size() > imagesPerTrial)
        sample.resize(imagesPerTrial);
    const std::int32_t hw = static_cast<std::int32_t>(HardwareThreads());
    // If no trial yields throughput, the unchanged pipeline is cached with throughput 0 and
    // returned as tuned.
    PipelineOptions best = pipeline;
    double bestThroughput = 0.0;
    // There are twelve combinations, four batch sizes by three decode counts, tried in ascending
    // order. With 8 hardware threads and 6 decoders, intra-op gets 2; with 4 hardware threads and
    // 8 decoders, the clamp gives 1.
    for (std::int32_t b : {8, 16, 24, 32}) {
        for (std::int32_t d : {4, 6, 8}) {
            PipelineOptions c = pipeline;
            c.batchSize = b;
            c.decodeThreads = d;
            c.intraOpThreads = std::max(1, hw - d);
            c.interOpThreads = 1;
            // The text is built once per candidate and captured by reference; the lambdas run only
            // inside RunTrial while it is alive.
            const std::string what =
                fmt::format("batch_size={} decode_threads={} intra_threads={} inter_threads={}", b, d,
                            c.intraOpThreads, c.interOpThreads);
            const auto t =
                RunTrial(options, c, sample,
                         {[&what] { return "[Perf][cpu_tune] init failed for " + what; },
                          {},
                          {},
                          [&what] { return "[Perf][cpu_tune] run failed or empty for " + what; },
                          [&what](std::size_t n, std::int64_t ms, double tp) {
                              return fmt::format("[Perf][cpu_tune] {} sample={} ms={} throughput={:.2f}",
                                                 what, n, ms, tp);
                          }});
            if (t && *t > bestThroughput)
                best = c, bestThroughput = *t;
        }
    }
    // The whole winning combination is stored, so a cache hit restores all four values together.
    DP::WriteCpuExecCache(file, {key, best.batchSize, best.decodeThreads, best.intraOpThreads,
                                 best.interOpThreads, bestThroughput});
    DP::LogLine(spdlog::level::info,
                "[Perf][cpu_tune] selected batch_size={} decode_threads={} intra_threads={} inter_threads={} "
                "throughput={:.2f}",
                best.batchSize, best.decodeThreads, best.intraOpThreads, best.interOpThreads, bestThroughput);
    return {best, true};
}
