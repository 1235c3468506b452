// The model file and the feature cache of a similar run: features stored by earlier runs are reused, the
// canonical images without one are left for the pipeline.
#include <filesystem>
#include <system_error>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow_stages.h"
#include "similar/feature_store.h"
#include "similar/similar_groups.h"

namespace DP {

namespace fs = std::filesystem;

// Takes the store file name the feature store derives for the model. When that name is empty it
// falls back to features_<stem>.dpfs, so a model at /m/clip.onnx gives
// cacheDir/features_clip.dpfs.
fs::path SimilarFeatureStorePath(const fs::path& cacheDir, const fs::path& modelPath) {
    std::string name = FeatureStoreFileNameForModel(modelPath);
    if (name.empty())
        name = "features_" + modelPath.stem().string() + ".dpfs";
    return cacheDir / name;
}

// Keeps the model path in the run, where the store path and the pipeline engine read it later. The
// error_code overload of is_regular_file does not throw, and both a folder and a missing path fail
// the check.
std::int32_t CheckSimilarModelFile(SimilarRun& run) {
    const CliOptions& options = run.ctx.options;
    run.modelPath = fs::path(options.model_path);
    std::error_code modelError;
    if (!fs::is_regular_file(run.modelPath, modelError)) {
        LogLine(spdlog::level::err, "[infer] model file not found: path={}", LogSafe(options.model_path));
        SetRunResultStatus(run.ctx.result, RunStatus::ModelFileNotFound,
                           "model file not found: " + options.model_path);
        // The exact groups of all files become the output, so the stopped run still reports its
        // exact duplicates. run.exactGroupsOfAll is moved-from after this.
        run.output.groups = std::move(run.exactGroupsOfAll);
        return RunStatus::ModelFileNotFound;
    }
    return RunStatus::Ok;
}

// Needs SplitExactCopies (canonical images and their count) and CheckSimilarModelFile (modelPath)
// to have run first. Splits the canonical images into cachedRecords and missingEntries, which the
// embedding stage reads.
std::int32_t LoadCachedFeatures(SimilarRun& run) {
    RunTaskContext& ctx = run.ctx;
    const CliOptions& options = ctx.options;
    DPDatabaseManager& database = *ctx.database;
    const std::int32_t tick = ctx.scanTick;
    const std::vector<FileEntry>& canonicalImages = run.imageBuckets.canonical;
    const std::uint64_t canonicalCount = run.canonicalCount;

    const fs::path cacheDir = fs::path(options.cache_dir);
    std::error_code cacheError;
    // An existing folder is no error. Only a failed create sets cacheError, which turns the cache
    // off below.
    fs::create_directories(cacheDir, cacheError);
    // The store path is set even with the cache off, since the report hands it on as
    // featureStorePath.
    run.storePath = SimilarFeatureStorePath(cacheDir, run.modelPath);
    run.storeText = CommonUnit::PathToUtf8(run.storePath);
    // Without its cache folder the run keeps its features in memory.
    if (cacheError)
        LogLine(spdlog::level::warn,
                "[FeatureStore] cache folder cannot be created path={} error={}: features stay in memory",
                LogSafe(options.cache_dir), cacheError.message());

    std::vector<ImageEmbeddingRecord>& cachedRecords = run.cachedRecords;
    run.useCache = options.use_feature_cache && !cacheError;
    if (!run.useCache) {
        SimilarCheckpoint(run, "feature_cache_disabled", 0, canonicalCount);
        // Every canonical image goes to the pipeline.
        run.missingEntries = canonicalImages;
    } else {
        SimilarCheckpoint(run, "before_cache_stage", 0, 0);
        run.bridge->BeginPhase(RunPhase::Cache, "Stage start: loading persistent feature cache");
        SimilarCheckpoint(run, "after_cache_stage_start", 0, 0);
        SimilarCheckpoint(run, "before_load_feature_cache", 0, canonicalCount);
        std::vector<FileEntry> missing;
        if (LoadCachedImageFeatures(database, canonicalImages, &cachedRecords, &missing, run.storeText,
                                    run.bridge)) {
            run.missingEntries = std::move(missing);
        } else {
            // A cancelled load stops the run with the exact groups of all files as its output.
            if (FlowCancelled(*run.bridge))
                return StopSimilarRun(run, std::move(run.exactGroupsOfAll), "Stopping feature cache...");
            const FeatureCacheLoadFailure failure =
                MakeFeatureCacheLoadFailure(tick, cachedRecords.size(), canonicalCount, run.storeText);
            LogLine(spdlog::level::warn, "[Perf][feature_cache] fallback_to_full_inference {}",
                    LogSafe(failure.detail));
            // Records loaded before the failure are dropped so that no image is both cached and
            // embedded. With 40 of 100 loaded, cachedRecords is emptied and all 100 are embedded.
            cachedRecords.clear();
            run.missingEntries = canonicalImages;
        }
        SimilarCheckpoint(run, "after_load_feature_cache", cachedRecords.size(), run.missingEntries.size());
    }
    // Hits count canonical records, not the copies they stand for.
    run.output.report.cacheHits = cachedRecords.size();
    {
        std::uint64_t heifCached = 0;
        for (const ImageEmbeddingRecord& record : cachedRecords)
            heifCached += IsHeifEntry(FileEntry{record.path, 0, 0, {}}) ? 1 : 0;
        LogLine(
            spdlog::level::info,
            "[HEIF][cache] scan_tick={} cached_records={} heif_cached={} missing_images={} heif_missing={}",
            tick, cachedRecords.size(), heifCached, run.missingEntries.size(),
            CountHeifEntries(run.missingEntries));
    }
    const std::uint64_t backfilled = BackfillEmbeddingDimensions(&cachedRecords);
    if (backfilled > 0) {
        LogLine(spdlog::level::info, "[image_dimensions][cache] scan_tick={} backfilled_cached_records={}",
                tick, backfilled);
        // Records are written back only when some of them got their dimensions filled. A failed
        // write is logged and the run goes on.
        if (!database.updateImageDimensions(cachedRecords, run.bridge))
            LogLine(spdlog::level::warn, "Update cached image dimensions failed for {} records",
                    cachedRecords.size());
    }
    // Grouping runs on one record per content; copies rejoin the groups afterwards.
    run.allRecords = cachedRecords;
    return RunStatus::Ok;
}

}  // namespace DP
