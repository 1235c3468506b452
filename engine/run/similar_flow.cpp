#include "run/similar_flow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/dp_log_manager.h"
#include "core/log_text.h"
#include "run/duplicate_flow.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/scan_source.h"
#include "scan/file_hasher.h"
#include "scan/folder_hasher.h"
#include "scan/result_group_assembly.h"
#include "similar/autotune.h"
#include "similar/feature_store.h"
#include "similar/image_decoder.h"
#include "similar/image_pipeline_engine.h"
#include "similar/runtime_tuning_profile.h"
#include "similar/similar_groups.h"
#include "similar/similarity_grouping.h"

namespace DP {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCanceledText = "canceled";
constexpr const char* kModelRequiredText = "--model is required for similar mode";
constexpr const char* kNoDatabaseText = "scan database is not initialized";
constexpr const char* kPipelineFailedText = "image inference pipeline failed";
constexpr std::int32_t kSummaryPercent = 100;
constexpr double kSummaryExactPercent = -1.0;
constexpr std::int32_t kStorageKindSsd = 2;

template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
    if (auto* log = DPLogManager::logger())
        log->info(format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogWarn(fmt::format_string<Args...> format, Args&&... args) {
    if (auto* log = DPLogManager::logger())
        log->warn(format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args&&... args) {
    if (auto* log = DPLogManager::logger())
        log->error(format, std::forward<Args>(args)...);
}

bool RunCancelFlag(const RunTaskContext& ctx) {
    return ctx.context && ctx.context->cancel.load(std::memory_order_relaxed) != 0;
}

bool IsCancelled(const RunTaskContext& ctx, const ProgressBridge& bridge) {
    return RunCancelFlag(ctx) || bridge.cancelled.load(std::memory_order_relaxed);
}

void Notify(const RunTaskContext& ctx, const char* phase, const std::string& message, std::uint64_t c0,
            std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4, std::uint64_t c5,
            std::uint64_t c6) {
    NotifyRunObserver(&ctx.observer, phase, 0, 0, kSummaryPercent, message, c0, c1, c2, c3, c4, c5, c6,
                      kSummaryExactPercent);
}

void NotifyHashSummary(const RunTaskContext& ctx, const std::vector<SimilarImageGroup>& groups) {
    const std::uint64_t bytes = SumGroupedFileBytes(groups);
    Notify(ctx, "hash_summary", "Exact duplicates found after hash", groups.size(), bytes,
           CountGroupedFiles(groups), bytes, 0, 0, 0);
}

// Ends the run as cancelled, handing over the exact groups it has.
std::int32_t StopCanceled(RunTaskContext& ctx, ProgressBridge* bridge, RunFlowOutput* output,
                          std::vector<SimilarImageGroup> groups, const char* stoppingText) {
    ProgressBridgeReportMessage(bridge, stoppingText);
    SetRunResultStatus(ctx.result, kSimilarFlowCanceled, kCanceledText);
    output->groups = std::move(groups);
    return kSimilarFlowCanceled;
}

std::vector<PathStampRecord> ToStamps(const std::vector<FileEntry>& entries) {
    std::vector<PathStampRecord> stamps;
    stamps.reserve(entries.size());
    for (const FileEntry& entry : entries)
        stamps.push_back({entry.path, entry.size, static_cast<std::int64_t>(entry.mtime), entry.hashText});
    return stamps;
}

std::vector<FileEntry> ToEntries(const std::vector<PathStampRecord>& stamps) {
    std::vector<FileEntry> entries;
    entries.reserve(stamps.size());
    for (const PathStampRecord& stamp : stamps)
        entries.push_back({stamp.path, stamp.size, static_cast<std::uint64_t>(stamp.mtime), stamp.hash});
    return entries;
}

void SortForReader(std::vector<FileEntry>& entries, std::int32_t storageKind) {
    if (storageKind != kStorageKindSsd)
        std::stable_sort(entries.begin(), entries.end(), FolderThenPathLess);
}

// Image files whose content the records cover: each canonical record stands for all its copies.
std::uint64_t CountCoveredImages(const std::vector<ImageEmbeddingRecord>& records,
                                 const ExactHashBuckets& imageBuckets) {
    std::uint64_t covered = 0;
    for (const ImageEmbeddingRecord& record : records) {
        auto it = imageBuckets.members.find(CommonUnit::PathToUtf8(record.path));
        covered += it == imageBuckets.members.end() || it->second.empty() ? 1 : it->second.size();
    }
    return covered;
}

void Checkpoint(const RunTaskContext& ctx, const char* name, std::uint64_t images, std::uint64_t canonical,
                std::uint64_t cached, std::uint64_t missing) {
    DPLogManager::logSimilarRunCheckpoint(name, ctx.scanTick, images, canonical, cached, missing);
}

void LogPipelineStats(const PipelineRunStats& s, const PipelineOptions& used, const std::string& decoder,
                      const std::string& decodeMode) {
    LogInfo("[Perf][pipeline] {}",
            FormatPipelineCounters(s, used.batchSize, used.decodeThreads, used.intraOpThreads,
                                   used.interOpThreads, LogSafe(decoder), decodeMode));
    const auto ms = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
    LogInfo("[Perf][pipeline_wall] {}",
            FormatPipelineWallTimes(ms(s.pipeline_wall_ms), ms(s.reader_wall_ms), ms(s.decode_wall_ms),
                                    ms(s.infer_wall_ms), ms(s.writer_wall_ms), ms(s.decode_wait_input_ms),
                                    ms(s.decode_wait_output_ms), ms(s.infer_wait_input_ms),
                                    ms(s.infer_wait_output_ms), ms(s.writer_wait_input_ms)));
    LogInfo("[Perf][pipeline_infer] {}",
            FormatPipelineInferTimes(ms(s.batch_build_us), ms(s.input_copy_us), ms(s.ort_run_us),
                                     ms(s.output_copy_us), ms(s.normalize_us)));
}

// Applies the stored profile, the measuring passes of a forced run and the storage clamp.
PipelineOptions TunePipeline(const RunTaskContext& ctx, std::uint64_t canonicalCount,
                             const std::vector<FileEntry>& missing) {
    RunPerformanceConfig tuned = ctx.performance;
    LoadRuntimeTuningProfile(ctx.options, canonicalCount, &tuned);
    PipelineOptions options = tuned.pipeline;
    if (!ctx.options.force_tune) {
        LogInfo("[tune] skip sample autotune because forceTune=0");
    } else if (options.useGpu) {
        const AutotuneValueResult threads = AutoTuneDecodeThreads(ctx.options, options, missing);
        if (threads.ok)
            options.decodeThreads = threads.value;
        else
            LogWarn("[tune] AutoTuneDecodeThreads failed, keep default decode_threads={}",
                    options.decodeThreads);
        const AutotuneValueResult batch = AutoTuneGpuBatch(ctx.options, options, missing);
        if (batch.ok)
            options.batchSize = batch.value;
        else
            LogWarn("[tune] AutoTuneGpuBatch failed, keep default batch_size={}", options.batchSize);
    } else {
        const CpuExecTuneResult cpu = AutoTuneCpuExecution(ctx.options, options, missing);
        if (cpu.ok)
            options = cpu.options;
        else
            LogWarn("[tune] AutoTuneCpuExecution failed, keep default CPU config");
    }
    ClampTuningByStorage(&options);
    return options;
}

fs::path FeatureStorePathFor(const fs::path& cacheDir, const fs::path& modelPath) {
    std::string name = FeatureStoreFileNameForModel(modelPath);
    if (name.empty())
        name = "features_" + modelPath.stem().string() + ".dpfs";
    return cacheDir / name;
}

}  // namespace

bool IsDecodableEntry(const FileEntry& entry) {
    return IsDecodableImagePath(entry.path);
}

std::vector<FileEntry> SelectDecodableEntries(const std::vector<FileEntry>& entries) {
    std::vector<FileEntry> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out), IsDecodableEntry);
    return out;
}

std::vector<FileEntry> SelectNonDecodableEntries(const std::vector<FileEntry>& entries) {
    std::vector<FileEntry> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
                 [](const FileEntry& e) { return !IsDecodableEntry(e); });
    return out;
}

bool IsHeifEntry(const FileEntry& entry) {
    const std::string ext = CommonUnit::LowerExtensionWithoutDot(entry.path);
    return ext == "heic" || ext == "heif";
}

std::uint64_t CountHeifEntries(const std::vector<FileEntry>& entries) {
    return static_cast<std::uint64_t>(std::count_if(entries.begin(), entries.end(), IsHeifEntry));
}

bool FolderThenPathLess(const FileEntry& a, const FileEntry& b) {
    const std::string& folderA = a.path.parent_path().native();
    const std::string& folderB = b.path.parent_path().native();
    if (folderA != folderB)
        return folderA < folderB;
    return a.path.native() < b.path.native();
}

std::string FormatPipelineWallTimes(std::int64_t pipelineWall, std::int64_t readerWall,
                                    std::int64_t decodeWall, std::int64_t inferWall, std::int64_t writerWall,
                                    std::int64_t decodeWaitInput, std::int64_t decodeWaitOutput,
                                    std::int64_t inferWaitInput, std::int64_t inferWaitOutput,
                                    std::int64_t writerWaitInput) {
    return fmt::format(
        "pipeline_wall_ms={} reader_wall_ms={} decode_wall_ms={} infer_wall_ms={} writer_wall_ms={} "
        "decode_wait_input_ms={} decode_wait_output_ms={} infer_wait_input_ms={} infer_wait_output_ms={} "
        "writer_wait_input_ms={}",
        pipelineWall, readerWall, decodeWall, inferWall, writerWall, decodeWaitInput, decodeWaitOutput,
        inferWaitInput, inferWaitOutput, writerWaitInput);
}

std::string FormatPipelineInferTimes(std::int64_t batchBuild, std::int64_t inputCopy, std::int64_t ortRun,
                                     std::int64_t outputCopy, std::int64_t normalize) {
    return fmt::format("batch_build_us={} input_copy_us={} ort_run_us={} output_copy_us={} normalize_us={}",
                       batchBuild, inputCopy, ortRun, outputCopy, normalize);
}

std::int32_t RunSimilarFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return kSimilarFlowFailed;
    RunTaskContext& ctx = *context;
    const CliOptions& options = ctx.options;
    if (options.model_path.empty()) {
        if (options.console_output)
            std::printf("\n%s\n", kModelRequiredText);
        SetRunResultStatus(ctx.result, kSimilarFlowModelMissing, kModelRequiredText);
        return kSimilarFlowModelMissing;
    }
    if (!ctx.database) {
        SetRunResultStatus(ctx.result, kSimilarFlowFailed, kNoDatabaseText);
        return kSimilarFlowFailed;
    }
    DPDatabaseManager& database = *ctx.database;
    const std::int32_t tick = ctx.scanTick;

    // Exact hashing, so that identical images are embedded once.
    ProgressBridgeBeginStage(bridge, RunPhase::Hash, "Stage start: exact hashing for similar mode");
    ReportProgressMessage(bridge, "Preparing hash data...");
    auto start = Clock::now();
    std::uint64_t hashedImages = 0;
    {
        FileHashState state;
        const std::vector<std::size_t> candidates = SelectHashCandidates(ctx.files, bridge);
        if (!HashCandidateFiles(state, ctx.performance.hash_threads,
                                static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile),
                                bridge, ctx.files, candidates)) {
            SetRunResultStatus(ctx.result, kSimilarFlowFailed, kHashThreadsFailedText);
            return kSimilarFlowFailed;
        }
        for (std::size_t index : candidates)
            if (ctx.files[index].flagtype == kFlagTypeImage)
                ++hashedImages;
    }
    const std::int64_t hashMs = ElapsedMilliseconds(start);
    ctx.stageTimings.push_back({"hash", hashMs});
    if (IsCancelled(ctx, *bridge)) {
        std::vector<SimilarImageGroup> partial = BuildPartialExactGroups(
            ctx.files, ConfirmPartialGroupsOnDisk(ctx.files, static_cast<CommonUnit::StorageProfile>(
                                                                 ctx.performance.storage_profile)));
        NotifyHashSummary(ctx, partial);
        return StopCanceled(ctx, bridge, output, std::move(partial), "Stopping exact hash...");
    }

    const std::vector<FileEntry> allEntries = BuildFileEntries(ctx.files);
    const std::vector<FileEntry> imageEntries = SelectDecodableEntries(allEntries);
    const std::vector<FileEntry> otherEntries = SelectNonDecodableEntries(allEntries);
    const ExactHashBuckets allBuckets = BuildExactHashBuckets(allEntries);
    const ExactHashBuckets otherBuckets = BuildExactHashBuckets(otherEntries);
    const ExactHashBuckets imageBuckets = BuildExactHashBuckets(imageEntries);
    std::vector<SimilarImageGroup> exactGroupsOfAll =
        BuildExactDuplicateGroups(allBuckets, ProbeImageSizeWithDecoder);
    if (IsCancelled(ctx, *bridge)) {
        NotifyHashSummary(ctx, exactGroupsOfAll);
        return StopCanceled(ctx, bridge, output, std::move(exactGroupsOfAll), "Stopping exact hash...");
    }

    const std::vector<FileEntry>& canonicalImages = imageBuckets.canonical;
    const std::uint64_t imageCount = imageEntries.size();
    const std::uint64_t canonicalCount = canonicalImages.size();
    LogInfo("[Perf][similar_hash] scan_tick={} ms={} hash_threads={} storage={}", tick, hashMs,
            ctx.performance.hash_threads, StorageProfileDisplayName(ctx.grouping.storageKind));
    LogInfo("[Perf][exact_hash_dedupe] scan_tick={} total={} canonical={} duplicate_members={}", tick,
            imageCount, canonicalCount, imageBuckets.duplicate_count);
    LogInfo(
        "[Perf][similar_hash_strategy] scan_tick={} strategy=same_size_buckets_only images={} "
        "hashed_images={} "
        "skipped_unique_size_images={}",
        tick, imageCount, hashedImages, hashedImages > imageCount ? 0 : imageCount - hashedImages);
    LogInfo(
        "[Perf][candidate_split] scan_tick={} all={} images={} non_images={} exact_dup_all={} "
        "exact_dup_images={} exact_dup_non_images={}",
        tick, allEntries.size(), imageCount, otherEntries.size(), allBuckets.duplicate_count,
        imageBuckets.duplicate_count, otherBuckets.duplicate_count);
    LogInfo("[HEIF][candidates] scan_tick={} total={} heif_total={} canonical={} heif_canonical={}", tick,
            imageCount, CountHeifEntries(imageEntries), canonicalCount, CountHeifEntries(canonicalImages));
    Checkpoint(ctx, "after_heif_candidates", imageCount, canonicalCount, 0, 0);

    NotifyHashSummary(ctx, exactGroupsOfAll);
    std::vector<SimilarImageGroup> otherExactGroups =
        BuildExactDuplicateGroups(otherBuckets, ProbeImageSizeWithDecoder);

    const fs::path modelPath = fs::path(options.model_path);
    std::error_code modelError;
    if (!fs::is_regular_file(modelPath, modelError)) {
        LogError("[infer] model file not found: path={}", LogSafe(options.model_path));
        SetRunResultStatus(ctx.result, kSimilarFlowModelFileNotFound,
                           "model file not found: " + options.model_path);
        output->groups = std::move(exactGroupsOfAll);
        return kSimilarFlowModelFileNotFound;
    }

    const fs::path cacheDir = fs::path(options.cache_dir);
    std::error_code cacheError;
    fs::create_directories(cacheDir, cacheError);
    const fs::path storePath = FeatureStorePathFor(cacheDir, modelPath);
    const std::string storeText = CommonUnit::PathToUtf8(storePath);
    // Without its cache folder the run keeps its features in memory.
    if (cacheError)
        LogWarn("[FeatureStore] cache folder cannot be created path={} error={}: features stay in memory",
                LogSafe(options.cache_dir), cacheError.message());

    // Features of earlier runs.
    std::vector<ImageEmbeddingRecord> cachedRecords;
    std::vector<FileEntry> missingEntries;
    const bool useCache = options.use_feature_cache && !cacheError;
    if (!useCache) {
        Checkpoint(ctx, "feature_cache_disabled", imageCount, canonicalCount, 0, canonicalCount);
        missingEntries = canonicalImages;
    } else {
        Checkpoint(ctx, "before_cache_stage", imageCount, canonicalCount, 0, 0);
        ProgressBridgeBeginStage(bridge, RunPhase::Cache, "Stage start: loading persistent feature cache");
        Checkpoint(ctx, "after_cache_stage_start", imageCount, canonicalCount, 0, 0);
        Checkpoint(ctx, "before_load_feature_cache", imageCount, canonicalCount, 0, canonicalCount);
        std::vector<PathStampRecord> missingStamps;
        if (LoadCachedImageFeatures(database, ToStamps(canonicalImages), &cachedRecords, &missingStamps,
                                    storeText, bridge)) {
            missingEntries = ToEntries(missingStamps);
        } else {
            if (IsCancelled(ctx, *bridge))
                return StopCanceled(ctx, bridge, output, std::move(exactGroupsOfAll),
                                    "Stopping feature cache...");
            const FeatureCacheLoadFailure failure =
                MakeFeatureCacheLoadFailure(tick, cachedRecords.size(), canonicalCount, storeText);
            LogWarn("[Perf][feature_cache] fallback_to_full_inference {}", LogSafe(failure.detail));
            cachedRecords.clear();
            missingEntries = canonicalImages;
        }
        Checkpoint(ctx, "after_load_feature_cache", imageCount, canonicalCount, cachedRecords.size(),
                   missingEntries.size());
    }
    output->report.cacheHits = cachedRecords.size();
    {
        std::uint64_t heifCached = 0;
        for (const ImageEmbeddingRecord& record : cachedRecords)
            heifCached += IsHeifEntry(FileEntry{record.path, 0, 0, {}}) ? 1 : 0;
        LogInfo(
            "[HEIF][cache] scan_tick={} cached_records={} heif_cached={} missing_images={} heif_missing={}",
            tick, cachedRecords.size(), heifCached, missingEntries.size(), CountHeifEntries(missingEntries));
    }
    const std::uint64_t backfilled = BackfillEmbeddingDimensions(&cachedRecords);
    if (backfilled > 0) {
        LogInfo("[image_dimensions][cache] scan_tick={} backfilled_cached_records={}", tick, backfilled);
        if (!database.updateImageDimensions(cachedRecords, bridge))
            LogWarn("Update cached image dimensions failed for {} records", cachedRecords.size());
    }
    // Grouping runs on one record per content; copies rejoin the groups afterwards.
    std::vector<ImageEmbeddingRecord> allRecords = cachedRecords;
    const auto inferStart = Clock::now();

    if (!missingEntries.empty()) {
        Checkpoint(ctx, "before_infer_stage", imageCount, canonicalCount, cachedRecords.size(),
                   missingEntries.size());
        ProgressBridgeBeginStage(bridge, RunPhase::Infer, "Stage start: similar image inference");
        Checkpoint(ctx, "after_infer_stage_start", imageCount, canonicalCount, cachedRecords.size(),
                   missingEntries.size());

        const PipelineOptions pipelineOptions = TunePipeline(ctx, canonicalCount, missingEntries);
        SortForReader(missingEntries, pipelineOptions.storageClass);

        std::vector<ImageEmbeddingRecord> results;
        std::vector<std::uint64_t> offsets;
        PipelineRunStats stats;
        bool storeUsable = false;
        bool usedGpu = false;
        {
            DPImagePipelineEngine engine;
            engine.SetProgressCallback([bridge](std::uint64_t done, std::uint64_t total) {
                ReportStageProgress(bridge, RunPhase::Infer, done, total);
            });
            engine.SetCancelCallback([&ctx] { return RunCancelFlag(ctx); });
            if (!engine.Init(modelPath, pipelineOptions)) {
                LogError("[infer] DPImagePipelineEngine init failed: model={} gpu={} batch={} threads={}",
                         LogSafe(options.model_path), pipelineOptions.useGpu ? 1 : 0,
                         pipelineOptions.batchSize, pipelineOptions.decodeThreads);
                SetRunResultStatus(ctx.result, kSimilarFlowPipelineInitFailed,
                                   "DPImagePipelineEngine init failed: model=" + options.model_path);
                return kSimilarFlowPipelineInitFailed;
            }

            std::string runStore;
            if (useCache) {
                const FeatureStorePreparation prepared =
                    PrepareFeatureStoreForRun(storePath, engine.EmbeddingDim(), tick);
                runStore = prepared.storePath;
                if (prepared.fallbackToMemory) {
                    LogWarn("[FeatureStore] fallback_to_memory scan_tick={} stage=prepare reason={}", tick,
                            prepared.errorCode);
                    runStore.clear();
                } else if (prepared.quarantined || FeatureStorePathStartsNewGeneration(runStore)) {
                    if (!database.invalidateImageFeatureCacheMappings(runStore)) {
                        LogWarn(
                            "[FeatureStore] fallback_to_memory scan_tick={} stage=invalidate_mappings "
                            "path={}",
                            tick, LogSafe(runStore));
                        runStore.clear();
                    }
                }
                if (prepared.quarantined) {
                    // The cached vectors lived in the store that was set aside.
                    cachedRecords.clear();
                    allRecords.clear();
                    missingEntries = canonicalImages;
                    output->report.cacheHits = 0;
                    SortForReader(missingEntries, pipelineOptions.storageClass);
                }
            }

            ProgressBridgeReportMessage(bridge, "Stage start: inference and feature persistence");
            results = engine.Run(missingEntries, runStore);
            if (IsCancelled(ctx, *bridge))
                return StopCanceled(ctx, bridge, output, std::move(exactGroupsOfAll),
                                    "Stopping inference...");
            if (engine.state.load() == PipelineState::Failed) {
                LogError("[infer] {}", kPipelineFailedText);
                SetRunResultStatus(ctx.result, kSimilarFlowFailed, kPipelineFailedText);
                output->groups = std::move(exactGroupsOfAll);
                return kSimilarFlowFailed;
            }
            offsets = engine.featureOffsets;
            storeUsable = !runStore.empty() && engine.featureStoreActive;
            usedGpu = engine.UsesGpu();
            stats = engine.GetStats();
        }

        ctx.pipelineRan = true;
        ctx.pipelineStats.counters = stats;
        ctx.pipelineStats.batch_size = pipelineOptions.batchSize;
        ctx.pipelineStats.decode_threads = pipelineOptions.decodeThreads;
        ctx.pipelineStats.intra_threads = pipelineOptions.intraOpThreads;
        ctx.pipelineStats.inter_threads = pipelineOptions.interOpThreads;
        ctx.usedGpu = usedGpu;
        ctx.decodeMode = pipelineOptions.decodeMode == 1 ? "fast" : "quality";

        RuntimeTuningRunSummary summary;
        summary.processed = results.size();
        summary.reader_us = stats.reader_us;
        summary.decode_us = stats.decode_us;
        summary.preprocess_us = stats.preprocess_us;
        summary.infer_us = stats.infer_us;
        summary.feature_write_us = stats.feature_write_us;
        summary.quick_probe_rejected = stats.quick_probe_rejected;
        summary.decode_failures = stats.decode_failures;
        summary.reader_bytes = stats.reader_bytes;
        SaveRuntimeTuningProfile(options, pipelineOptions, summary, canonicalCount);
        LogPipelineStats(stats, pipelineOptions, options.decoder, ctx.decodeMode);

        // Every copy of an embedded image gets its row in the cache; grouping keeps the canonical ones.
        std::vector<ImageEmbeddingRecord> copies;
        std::vector<std::uint64_t> copyOffsets;
        CollectEmbeddingRecords(results, storeUsable ? &offsets : nullptr, imageBuckets, &copies,
                                &copyOffsets);
        if (CanPersistFeatureCache(useCache, storeUsable, copies.size(), copyOffsets.size())) {
            const std::vector<int64_t> rowOffsets(copyOffsets.begin(), copyOffsets.end());
            const std::uint32_t identity = ReadFeatureStoreIdentity(storeText).value_or(0);
            if (!database.upsertImageFeatures(copies, storeText, rowOffsets, bridge, identity)) {
                if (IsCancelled(ctx, *bridge))
                    return StopCanceled(ctx, bridge, output, std::move(exactGroupsOfAll),
                                        "Stopping feature persistence...");
                LogWarn("Persist image features failed for {} records", copies.size());
            }
        } else if (!copies.empty()) {
            LogWarn(
                "[FeatureStore] cache_persistence_skipped scan_tick={} records={} reason=store_unavailable",
                tick, copies.size());
        }
        if (!database.updateImageDimensions(copies, bridge))
            LogWarn("Update local image dimensions failed for {} records", copies.size());
        allRecords.insert(allRecords.end(), std::make_move_iterator(results.begin()),
                          std::make_move_iterator(results.end()));
    }
    const std::int64_t inferMs = ElapsedMilliseconds(inferStart);
    ctx.stageTimings.push_back({"infer_wall", inferMs});

    std::vector<SimilarImageGroup> similarGroups;
    std::int64_t groupMs = 0;
    if (!allRecords.empty()) {
        ProgressBridgeBeginStage(bridge, RunPhase::Group, "Stage start: similarity grouping");
        start = Clock::now();
        LogInfo("[Perf][group_config] threshold={} group_mode={} records={}", options.threshold,
                ctx.grouping.group_mode, allRecords.size());
        std::sort(
            allRecords.begin(), allRecords.end(),
            [](const ImageEmbeddingRecord& a, const ImageEmbeddingRecord& b) { return a.path < b.path; });
        const GroupingProgressCallback progress = [&ctx, bridge](const DPProgressInfo& info) {
            const bool cancel = RunCancelFlag(ctx);
            bridge->cancelled.exchange(cancel);
            ReportStageProgress(bridge, RunPhase::Group, info.current, info.total);
            return !cancel;
        };
        similarGroups = SimilarImageGrouping(ctx.grouping.algorithm)
                            .BuildGroups(allRecords, ctx.grouping, options.threshold, progress);
        if (IsCancelled(ctx, *bridge))
            return StopCanceled(ctx, bridge, output, std::move(exactGroupsOfAll), "Stopping grouping...");
        groupMs = ElapsedMilliseconds(start);
        ctx.stageTimings.push_back({"group", groupMs});
        LogInfo("[Perf][group] scan_tick={} canonical_records={} canonical_groups={} ms={}", tick,
                allRecords.size(), similarGroups.size(), groupMs);
    }

    // Copies rejoin their similar groups; an image content in no similar group stays an exact group, so
    // every file appears in at most one group.
    std::unordered_set<std::string> grouped;
    for (const SimilarImageGroup& group : similarGroups)
        for (const DPFileRecord& file : group.files)
            grouped.insert(CommonUnit::PathToUtf8(file.path));
    std::vector<SimilarImageGroup> expanded = ExpandSimilarGroupsWithDuplicates(similarGroups, imageBuckets);
    std::vector<SimilarImageGroup> imageExactGroups =
        BuildRemainingExactDuplicateGroups(imageBuckets, grouped, ProbeImageSizeWithDecoder);
    std::vector<SimilarImageGroup> finalGroups = std::move(otherExactGroups);
    finalGroups.insert(finalGroups.end(), std::make_move_iterator(imageExactGroups.begin()),
                       std::make_move_iterator(imageExactGroups.end()));
    finalGroups.insert(finalGroups.end(), std::make_move_iterator(expanded.begin()),
                       std::make_move_iterator(expanded.end()));

    std::vector<FolderDuplicateGroupInfo> folderGroups;
    std::int64_t folderMs = 0;
    if (ctx.performance.fileFilter.folder_duplicate) {
        ProgressBridgeBeginStage(bridge, RunPhase::FolderHash, "Stage start: duplicate folder grouping");
        start = Clock::now();
        DFFolderHasher hasher;
        hasher.computeFolderHashes(ctx.performance.hash_threads,
                                   static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile),
                                   ctx.files, bridge, ctx.roots.Paths(), &ctx.folderNotes);
        folderMs = ElapsedMilliseconds(start);
        ctx.stageTimings.push_back({"folder_hash", folderMs});
        if (IsCancelled(ctx, *bridge)) {
            output->completeForPartial = true;
            return StopCanceled(ctx, bridge, output, std::move(finalGroups), "Stopping folder grouping...");
        }
        folderGroups = std::move(hasher.groups);
        Notify(ctx, "folder_summary", "Duplicate folder grouping complete", 0, 0, 0, 0, 0, 0,
               folderGroups.size());
    }
    if (ctx.performance.fileFilter.folder_only)
        finalGroups.clear();

    const std::uint64_t groupedFiles = CountGroupedFiles(finalGroups);
    const std::uint64_t groupedBytes = SumGroupedFileBytes(finalGroups);
    const std::uint64_t processed = CountCoveredImages(allRecords, imageBuckets);
    RunReportData& report = output->report;
    output->groups = std::move(finalGroups);
    output->completeForPartial = true;
    output->folderGroups = std::move(folderGroups);
    output->resultGroupCount = output->groups.size() + output->folderGroups.size();
    report.groups = output->groups;
    report.scannedFiles = ctx.scannedFileCount;
    report.imageFiles = imageCount;
    report.processedFiles = processed;
    report.scanMs = ctx.scanMs;
    report.inferenceMs = inferMs;
    report.groupingMs = groupMs + folderMs;
    report.totalMs = ElapsedMilliseconds(ctx.startTime);
    report.settings.featureStorePath = storePath;
    report.failedCacheHits = 0;
    report.failedFiles = imageCount > processed ? imageCount - processed : 0;
    Notify(ctx, "result_summary", "Similarity grouping complete", output->resultGroupCount, groupedBytes, 0,
           0, groupedFiles, groupedBytes, output->folderGroups.size());
    return kSimilarFlowDone;
}

}  // namespace DP
