// Feature store naming, its generation, the cache stage and the write-back of cloud similar runs.
#include "cloudscan/cloud_feature_cache.h"

#include <mutex>
#include <system_error>

#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_inference_state.h"
#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/progress_channel.h"
#include "similar/feature_store.h"

namespace DP {

namespace fs = std::filesystem;

// The name is the account cache key, an underscore, then the model part from
// FeatureStoreFileNameForModel. When that part comes back empty, the name falls back to the model
// stem alone, so model "clip.onnx" gives "<key>_features_clip.dpfs".
fs::path BuildCloudFeatureStorePath(const std::string& cacheDir, const std::string& provider,
                                    const std::string& accountId, const std::string& modelPath) {
    const fs::path model = fs::u8path(modelPath);
    std::string modelPart = FeatureStoreFileNameForModel(model);
    if (modelPart.empty())
        modelPart = "features_" + CommonUnit::PathToUtf8(model.stem()) + ".dpfs";
    const std::string name = MakeCloudAccountCacheKey(provider, accountId) + "_" + modelPart;
    return fs::u8path(cacheDir) / fs::u8path(name);
}

bool PrepareCloudFeatureStoreForWrite(DPDatabaseManager& database, const fs::path& storePath,
                                      bool writeEnabled) {
    // With writing disabled the store is never written, so no file check and no invalidation
    // happen.
    if (!writeEnabled)
        return false;
    const std::string text = CommonUnit::PathToUtf8(storePath);
    std::error_code ec;
    // The error_code overload does not throw. Any existing entry of any type counts as present and
    // is appended to; only not_found or none go on.
    const fs::file_status status = fs::status(storePath, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none)
        return true;
    // A status failure that is not "not found" leaves the state unknown, so the store is not
    // written this run. A not_found result counts as a missing file even when ec is set.
    if (ec && status.type() != fs::file_type::not_found) {
        LogWarn("[FeatureStore] cloud_generation_check_failed path={} error={}", LogSafe(text), ec.value());
        return false;
    }
    // A missing file starts a new generation. The database rows that map this path to old store
    // offsets are dropped first; if that fails, nothing is written, so old offsets never point
    // into a new file.
    if (!database.invalidateImageFeatureCacheMappings(text)) {
        LogWarn("[FeatureStore] cloud_generation_invalidation_failed path={}", LogSafe(text));
        return false;
    }
    LogInfo("[FeatureStore] cloud_new_generation_ready path={}", LogSafe(text));
    return true;
}

void RunCloudFeatureCacheStage(CloudInferenceState& state, const std::vector<FileEntry>& records,
                               const CloudFeatureCacheContext& context) {
    // A null progress pointer falls back to a silent channel, so the reporting below needs no null
    // checks.
    ProgressChannel& progress = context.progress ? *context.progress : SilentProgressChannel();
    // Buckets are built once here. Per the state's rules, later readers use them without the lock.
    state.buckets = BuildExactHashBuckets(records);
    const ExactHashBuckets& buckets = state.buckets;
    LogInfo(
        "[Phase2][cloud] session_id={} candidates={} canonical={} hashed_canonical={} duplicate_count={} "
        "members_keys={}",
        context.sessionId, records.size(), buckets.canonical.size(), buckets.hashed_canonical,
        buckets.duplicate_count, buckets.members.size());
    progress.BeginPhase(RunPhase::Cache, "Stage start: loading persistent feature cache");

    const std::string storeText = CommonUnit::PathToUtf8(state.storePath);
    std::vector<ImageEmbeddingRecord> hits;
    // Misses default to every canonical record. With the cache off, no database or a failed load,
    // every canonical record is inferred.
    std::vector<FileEntry> misses = buckets.canonical;
    if (context.useCache && context.database) {
        std::vector<FileEntry> missed;
        if (LoadCachedImageFeatures(*context.database, buckets.canonical, &hits, &missed, storeText, nullptr)) {
            misses = std::move(missed);
        } else {
            const FeatureCacheLoadFailure failure = MakeFeatureCacheLoadFailure(
                context.scanTick, hits.size(), buckets.canonical.size(), storeText);
            LogWarn("[CloudScan][feature_cache] fallback_to_full_inference {}", LogSafe(failure.detail));
            // Partial hits from a failed load are dropped so that no record is both cached and
            // inferred.
            hits.clear();
        }
    }

    std::uint64_t cached = 0, missing = 0;
    {
        std::lock_guard lock(state.mutex);
        state.allRecords.clear();
        // Each hit is copied to every member of its exact-hash bucket, taking the member's path,
        // size and mtime. A hit for A whose bucket holds A and B yields two records. Hits with no
        // bucket or an empty one are kept as they are.
        for (const ImageEmbeddingRecord& hit : hits) {
            const auto it = buckets.members.find(ExactBucketKey(hit.path));
            if (it == buckets.members.end() || it->second.empty()) {
                state.allRecords.push_back(hit);
                continue;
            }
            for (const FileEntry& member : it->second) {
                ImageEmbeddingRecord copy = hit;
                copy.path = member.path;
                copy.size = member.size;
                copy.mtime = member.mtime;
                state.allRecords.push_back(std::move(copy));
            }
        }
        // The hits are moved only after the loop above has copied from them.
        state.cachedRecords = std::move(hits);
        state.missingRecords = std::move(misses);
        state.totalToInfer = state.missingRecords.size();
        state.processed = 0;
        state.needInference.clear();
        state.needThumbnail.clear();
        // needInference gets only the canonical missing keys. needThumbnail also gets every bucket
        // member's key, so copies of a file to infer stay in the thumbnail set.
        for (const FileEntry& record : state.missingRecords) {
            const std::string key = ExactBucketKey(record.path);
            state.needInference.insert(key);
            state.needThumbnail.insert(key);
            const auto it = buckets.members.find(key);
            if (it != buckets.members.end())
                for (const FileEntry& member : it->second)
                    state.needThumbnail.insert(ExactBucketKey(member.path));
        }
        cached = state.cachedRecords.size();
        missing = state.missingRecords.size();
    }
    progress.ReportCache(cached, missing, buckets.canonical.size());
    // The Infer phase is opened only when at least one record needs inference.
    if (missing > 0) {
        progress.ReportCounts(RunPhase::Infer, 0, missing);
        progress.BeginPhase(RunPhase::Infer, "Stage start: cloud thumbnail inference");
    }
    // Wakes the threads waiting on state.wake once the fields above are set.
    state.wake.notify_all();
}

void PersistCloudFeatures(CloudInferenceState& state, const CloudFeatureCacheContext& context) {
    const std::uint64_t n = state.persistRecords.size();
    // Rows are written only when the cache is on, no batch went unstored, and records and store
    // indices match one to one. When the cache is off and persistOk is still true, nothing is
    // written or logged.
    if (context.useCache && state.persistOk && n > 0 && n == state.featureIndices.size() &&
        context.database) {
        const std::string storeText = CommonUnit::PathToUtf8(state.storePath);
        const std::vector<std::int64_t> offsets(state.featureIndices.begin(), state.featureIndices.end());
        // A store whose identity cannot be read is recorded with identity 0.
        const std::uint32_t identity = ReadFeatureStoreIdentity(state.storePath).value_or(0);
        if (!context.database->upsertImageFeatures(state.persistRecords, storeText, offsets, nullptr,
                                                   identity))
            LogWarn("Persist cloud image features failed for {} records", n);
    } else if (!state.persistOk) {
        LogWarn("[FeatureStore] cache_persistence_skipped records={} reason=store_unavailable source=cloud",
                n);
    }
}

}  // namespace DP
