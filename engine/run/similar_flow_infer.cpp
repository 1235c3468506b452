// The embedding stage of a similar run: the pipeline is tuned, embeds the canonical images without a
// cached feature, and its features are stored for every copy of each image.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <unordered_set>

#include "core/database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "core/storage_class.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow_stages.h"
#include "similar/autotune.h"
#include "similar/feature_store.h"
#include "similar/image_pipeline_engine.h"
#include "similar/runtime_tuning_profile.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPipelineFailedText = "image inference pipeline failed";

// Off an SSD the reader reads folder by folder.
void SortForReader(std::vector<FileEntry>& entries, std::int32_t storageClass) {
    // Any storage class other than SSD is sorted folder by folder. stable_sort keeps entries with
    // equal paths in their given order.
    if (storageClass != static_cast<std::int32_t>(StorageClass::Ssd))
        std::stable_sort(entries.begin(), entries.end(), FolderThenPathLess);
}

void LogPipelineStats(const PipelineRunStats& s, const PipelineOptions& used, const std::string& decoder,
                      const std::string& decodeMode) {
    LogLine(spdlog::level::info, "[Perf][pipeline] {}",
            FormatPipelineCounters(s, used.batchSize, used.decodeThreads, used.intraOpThreads,
                                   used.interOpThreads, LogSafe(decoder), decodeMode));
    // The counters are unsigned while the formatters take signed values, so each one is only cast.
    const auto ms = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
    LogLine(spdlog::level::info, "[Perf][pipeline_wall] {}",
            FormatPipelineWallTimes(ms(s.pipeline_wall_ms), ms(s.reader_wall_ms), ms(s.decode_wall_ms),
                                    ms(s.infer_wall_ms), ms(s.writer_wall_ms), ms(s.decode_wait_input_ms),
                                    ms(s.decode_wait_output_ms), ms(s.infer_wait_input_ms),
                                    ms(s.infer_wait_output_ms), ms(s.writer_wait_input_ms)));
    LogLine(spdlog::level::info, "[Perf][pipeline_infer] {}",
            FormatPipelineInferTimes(ms(s.batch_build_us), ms(s.input_copy_us), ms(s.ort_run_us),
                                     ms(s.output_copy_us), ms(s.normalize_us)));
}

// What one pipeline run gives back.
struct PipelineOutcome {
    // Records of the embedded images, in the order the engine returns them. EmbedMissingImages
    // appends them to allRecords.
    std::vector<ImageEmbeddingRecord> results;
    // Row offsets of the results in the feature store, copied from the engine only after a
    // successful run.
    std::vector<std::uint64_t> offsets;
    PipelineRunStats stats;
    // Input paths the engine could not read, later added to ctx.unreadableFiles.
    std::vector<std::filesystem::path> unreadable;
    // True only when a store path was given and the engine still had the store active after
    // running.
    bool storeUsable = false;
    // Whether the engine ran on the GPU, copied into ctx.usedGpu.
    bool usedGpu = false;
};

// The feature store the pipeline writes to; empty keeps the features in memory. A quarantined store
// took the cached vectors with it: every canonical image is embedded again.
std::string PrepareRunStore(SimilarRun& run, std::uint32_t embeddingDim, const PipelineOptions& options) {
    const std::int32_t tick = run.ctx.scanTick;
    const FeatureStorePreparation prepared = PrepareFeatureStoreForRun(run.storePath, embeddingDim, tick);
    std::string runStore = prepared.storePath;
    // A memory fallback empties the store path. That leaves storeUsable false, which then turns
    // off the feature rows in PersistEmbeddedFeatures.
    if (prepared.fallbackToMemory) {
        LogLine(spdlog::level::warn, "[FeatureStore] fallback_to_memory scan_tick={} stage=prepare reason={}",
                tick, prepared.errorCode);
        runStore.clear();
    } else if (prepared.quarantined || FeatureStorePathStartsNewGeneration(runStore)) {
        if (!run.ctx.database->invalidateImageFeatureCacheMappings(runStore)) {
            LogLine(spdlog::level::warn,
                    "[FeatureStore] fallback_to_memory scan_tick={} stage=invalidate_mappings path={}", tick,
                    LogSafe(runStore));
            runStore.clear();
        }
    }
    // This runs inside RunPipeline, after EmbedMissingImages has already sorted missingEntries, so
    // the replacement list is sorted again here. allRecords is cleared too, since
    // LoadCachedFeatures copied the cached records into it.
    if (prepared.quarantined) {
        run.cachedRecords.clear();
        run.allRecords.clear();
        run.missingEntries = run.imageBuckets.canonical;
        run.output.report.cacheHits = 0;
        SortForReader(run.missingEntries, options.storageClass);
    }
    return runStore;
}

// Inits the engine first because the store needs its EmbeddingDim. A disabled cache passes an
// empty store, so the features stay in memory.
std::int32_t RunPipeline(SimilarRun& run, const PipelineOptions& options, PipelineOutcome& outcome) {
    RunTaskContext& ctx = run.ctx;
    ProgressBridge* bridge = run.bridge;
    DPImagePipelineEngine engine;
    engine.SetProgressCallback([bridge](std::uint64_t done, std::uint64_t total) {
        bridge->ReportCounts(RunPhase::Infer, done, total);
    });
    engine.SetCancelCallback([bridge] { return FlowCancelled(*bridge); });
    if (!engine.Init(run.modelPath, options)) {
        LogLine(spdlog::level::err,
                "[infer] DPImagePipelineEngine init failed: model={} gpu={} batch={} threads={}",
                LogSafe(ctx.options.model_path), options.useGpu ? 1 : 0, options.batchSize,
                options.decodeThreads);
        SetRunResultStatus(ctx.result, RunStatus::PipelineInitFailed,
                           "DPImagePipelineEngine init failed: model=" + ctx.options.model_path);
        return RunStatus::PipelineInitFailed;
    }

    const std::string runStore =
        run.useCache ? PrepareRunStore(run, engine.EmbeddingDim(), options) : std::string();
    bridge->ReportMessage("Stage start: inference and feature persistence");
    // Runs over missingEntries as PrepareRunStore may have replaced them.
    outcome.results = engine.Run(run.missingEntries, runStore);
    // Cancel is checked before the failed state, so a cancelled run stops rather than fails.
    if (FlowCancelled(*run.bridge))
        return StopSimilarRun(run, std::move(run.exactGroupsOfAll), "Stopping inference...");
    // A failed pipeline still hands the exact groups of all files to the output.
    if (engine.state.load() == PipelineState::Failed) {
        LogLine(spdlog::level::err, "[infer] {}", kPipelineFailedText);
        SetRunResultStatus(ctx.result, RunStatus::Failed, kPipelineFailedText);
        run.output.groups = std::move(run.exactGroupsOfAll);
        return RunStatus::Failed;
    }
    // The outcome fields are filled only on success, and callers read them only when Ok is
    // returned.
    outcome.offsets = engine.featureOffsets;
    outcome.storeUsable = !runStore.empty() && engine.featureStoreActive;
    outcome.usedGpu = engine.UsesGpu();
    outcome.stats = engine.GetStats();
    outcome.unreadable = engine.UnreadableInputs();
    return RunStatus::Ok;
}

// Pictures the pipeline could not open or read join the files the hashing could not read (each file once),
// so that the run counts them as entries it could not read.
void NoteUnreadablePictures(RunTaskContext& ctx, const std::vector<std::filesystem::path>& pictures) {
    // Matches whole path strings against ctx.files. The sort and unique afterwards keep each index
    // once, so indices [5, 2, 5] from hashing and decoding both failing become [2, 5].
    if (pictures.empty())
        return;
    std::unordered_set<std::string> paths;
    for (const std::filesystem::path& picture : pictures)
        paths.insert(picture.string());
    std::vector<std::size_t>& unreadable = ctx.unreadableFiles;
    for (std::size_t index = 0; index < ctx.files.size(); ++index)
        if (paths.count(ctx.files[index].path) != 0)
            unreadable.push_back(index);
    std::sort(unreadable.begin(), unreadable.end());
    unreadable.erase(std::unique(unreadable.begin(), unreadable.end()), unreadable.end());
}

// The run's pipeline figures, the tuning profile of the next run and the pipeline log lines.
void RecordPipelineRun(RunTaskContext& ctx, const PipelineOptions& options, const PipelineOutcome& outcome,
                       std::uint64_t canonicalCount) {
    const PipelineRunStats& stats = outcome.stats;
    NoteUnreadablePictures(ctx, outcome.unreadable);
    ctx.pipelineRan = true;
    ctx.pipelineStats.counters = stats;
    ctx.pipelineStats.batch_size = options.batchSize;
    ctx.pipelineStats.decode_threads = options.decodeThreads;
    ctx.pipelineStats.intra_threads = options.intraOpThreads;
    ctx.pipelineStats.inter_threads = options.interOpThreads;
    ctx.usedGpu = outcome.usedGpu;
    // decodeMode 1 is named fast, and every other value is named quality.
    ctx.decodeMode = options.decodeMode == 1 ? "fast" : "quality";

    // Both this save and LoadRuntimeTuningProfile in TuneSimilarPipeline take the canonical count.
    // processed is the number of records the engine returned.
    RuntimeTuningRunSummary summary;
    summary.processed = outcome.results.size();
    summary.reader_us = stats.reader_us;
    summary.decode_us = stats.decode_us;
    summary.preprocess_us = stats.preprocess_us;
    summary.infer_us = stats.infer_us;
    summary.feature_write_us = stats.feature_write_us;
    summary.quick_probe_rejected = stats.quick_probe_rejected;
    summary.decode_failures = stats.decode_failures;
    summary.reader_bytes = stats.reader_bytes;
    SaveRuntimeTuningProfile(ctx.options, options, summary, canonicalCount);
    LogPipelineStats(stats, options, ctx.options.decoder, ctx.decodeMode);
}

// Every copy of an embedded image gets its row in the cache; grouping keeps the canonical ones.
std::int32_t PersistEmbeddedFeatures(SimilarRun& run, const PipelineOutcome& outcome) {
    // CollectEmbeddingRecords expands each embedded canonical image to all its copies. The offsets
    // are passed only when the store is usable.
    DPDatabaseManager& database = *run.ctx.database;
    std::vector<ImageEmbeddingRecord> copies;
    std::vector<std::uint64_t> copyOffsets;
    CollectEmbeddingRecords(outcome.results, outcome.storeUsable ? &outcome.offsets : nullptr,
                            run.imageBuckets, &copies, &copyOffsets);
    // CanPersistFeatureCache decides from the cache flag, the store state and the two list sizes
    // whether rows can be written.
    if (CanPersistFeatureCache(run.useCache, outcome.storeUsable, copies.size(), copyOffsets.size())) {
        // The database takes signed offsets, so the unsigned ones are copied over.
        const std::vector<int64_t> rowOffsets(copyOffsets.begin(), copyOffsets.end());
        // A store identity that cannot be read is written as 0.
        const std::uint32_t identity = ReadFeatureStoreIdentity(run.storeText).value_or(0);
        if (!database.upsertImageFeatures(copies, run.storeText, rowOffsets, run.bridge, identity)) {
            // Only a failure caused by cancellation stops the run. Any other failure is logged,
            // and the features still serve this run's grouping.
            if (FlowCancelled(*run.bridge))
                return StopSimilarRun(run, std::move(run.exactGroupsOfAll),
                                      "Stopping feature persistence...");
            LogLine(spdlog::level::warn, "Persist image features failed for {} records", copies.size());
        }
    } else if (!copies.empty()) {
        LogLine(spdlog::level::warn,
                "[FeatureStore] cache_persistence_skipped scan_tick={} records={} reason=store_unavailable",
                run.ctx.scanTick, copies.size());
    }
    // Dimensions are written for the copies whether or not the feature rows were, and a failure
    // here is only logged.
    if (!database.updateImageDimensions(copies, run.bridge))
        LogLine(spdlog::level::warn, "Update local image dimensions failed for {} records", copies.size());
    return RunStatus::Ok;
}

}  // namespace

// Starts from the run's performance config, overlays the saved tuning profile, and runs sample
// autotune only with force_tune. ClampTuningByStorage comes last, so the storage limits apply over
// whatever tuning chose.
PipelineOptions TuneSimilarPipeline(const RunTaskContext& ctx, std::uint64_t canonicalCount,
                                    const std::vector<FileEntry>& missing) {
    RunPerformanceConfig tuned = ctx.performance;
    LoadRuntimeTuningProfile(ctx.options, canonicalCount, &tuned);
    PipelineOptions options = tuned.pipeline;
    if (!ctx.options.force_tune) {
        LogLine(spdlog::level::info, "[tune] skip sample autotune because forceTune=0");
    } else if (options.useGpu) {
        // Decode threads are tuned first and written into options, so the batch tuning below runs
        // with the new thread count.
        const AutotuneValueResult threads = AutoTuneDecodeThreads(ctx.options, options, missing);
        if (threads.ok)
            options.decodeThreads = threads.value;
        else
            LogLine(spdlog::level::warn,
                    "[tune] AutoTuneDecodeThreads failed, keep default decode_threads={}",
                    options.decodeThreads);
        const AutotuneValueResult batch = AutoTuneGpuBatch(ctx.options, options, missing);
        if (batch.ok)
            options.batchSize = batch.value;
        else
            LogLine(spdlog::level::warn, "[tune] AutoTuneGpuBatch failed, keep default batch_size={}",
                    options.batchSize);
    } else {
        // On success the CPU tuning replaces every pipeline option, not just the thread counts.
        const CpuExecTuneResult cpu = AutoTuneCpuExecution(ctx.options, options, missing);
        if (cpu.ok)
            options = cpu.options;
        else
            LogLine(spdlog::level::warn, "[tune] AutoTuneCpuExecution failed, keep default CPU config");
    }
    ClampTuningByStorage(&options);
    return options;
}

std::string FormatPipelineWallTimes(std::int64_t pipelineWall, std::int64_t readerWall,
                                    std::int64_t decodeWall, std::int64_t inferWall, std::int64_t writerWall,
                                    std::int64_t decodeWaitInput, std::int64_t decodeWaitOutput,
                                    std::int64_t inferWaitInput, std::int64_t inferWaitOutput,
                                    std::int64_t writerWaitInput) {
    // The values are printed in the order of the parameters, with no units converted.
    return fmt::format(
        "pipeline_wall_ms={} reader_wall_ms={} decode_wall_ms={} infer_wall_ms={} writer_wall_ms={} "
        "decode_wait_input_ms={} decode_wait_output_ms={} infer_wait_input_ms={} infer_wait_output_ms={} "
        "writer_wait_input_ms={}",
        pipelineWall, readerWall, decodeWall, inferWall, writerWall, decodeWaitInput, decodeWaitOutput,
        inferWaitInput, inferWaitOutput, writerWaitInput);
}

std::string FormatPipelineInferTimes(std::int64_t batchBuild, std::int64_t inputCopy, std::int64_t ortRun,
                                     std::int64_t outputCopy, std::int64_t normalize) {
    // These five figures are in microseconds, unlike the wall times above.
    return fmt::format("batch_build_us={} input_copy_us={} ort_run_us={} output_copy_us={} normalize_us={}",
                       batchBuild, inputCopy, ortRun, outputCopy, normalize);
}

// Tunes, sorts, runs the pipeline, records its figures, persists the features and appends the new
// records, in that order. With nothing missing it skips all of these but still records inferMs and
// its stage timing.
std::int32_t EmbedMissingImages(SimilarRun& run) {
    const auto inferStart = Clock::now();
    if (!run.missingEntries.empty()) {
        SimilarCheckpoint(run, "before_infer_stage", run.cachedRecords.size(), run.missingEntries.size());
        run.bridge->BeginPhase(RunPhase::Infer, "Stage start: similar image inference");
        SimilarCheckpoint(run, "after_infer_stage_start", run.cachedRecords.size(),
                          run.missingEntries.size());

        const PipelineOptions options = TuneSimilarPipeline(run.ctx, run.canonicalCount, run.missingEntries);
        // Sorted after tuning, using the storage class of the tuned options.
        SortForReader(run.missingEntries, options.storageClass);
        PipelineOutcome outcome;
        if (const std::int32_t status = RunPipeline(run, options, outcome); status != RunStatus::Ok)
            return status;
        // RecordPipelineRun and PersistEmbeddedFeatures both read outcome.results before the
        // results are moved below.
        RecordPipelineRun(run.ctx, options, outcome, run.canonicalCount);
        if (const std::int32_t status = PersistEmbeddedFeatures(run, outcome); status != RunStatus::Ok)
            return status;
        run.allRecords.insert(run.allRecords.end(), std::make_move_iterator(outcome.results.begin()),
                              std::make_move_iterator(outcome.results.end()));
    }
    // The time covers tuning, pipeline and persistence. The timing entry is pushed even when no
    // image was missing.
    run.inferMs = ElapsedMilliseconds(inferStart);
    run.ctx.stageTimings.push_back({kInferWallTiming, run.inferMs});
    return RunStatus::Ok;
}

}  // namespace DP
