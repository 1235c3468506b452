#pragma once

// The feature cache of cloud similar runs: one feature store file per account and model, whose vectors
// the result database's image feature tables map to thumbnail paths. Embeddings of unchanged cloud files
// are loaded before any download; new ones are written back after inference. Files sharing a provider
// content hash are embedded once.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline_records.h"

namespace DP {

class DPDatabaseManager;
struct CloudInferenceState;
class ProgressChannel;

// cacheDir / (account key + "_features_" + model stem + "-" + hash of the model's content + ".dpfs"); the
// stem alone when the model file cannot be read. All inputs UTF-8.
std::filesystem::path BuildCloudFeatureStorePath(const std::string& cacheDir, const std::string& provider,
                                                 const std::string& accountId, const std::string& modelPath);

// True when the store may be written this run: writing enabled and the file exists (appended to), or it
// does not and the cache rows of its path were removed (a new generation).
bool PrepareCloudFeatureStoreForWrite(DPDatabaseManager& database, const std::filesystem::path& storePath,
                                      bool writeEnabled);

struct CloudFeatureCacheContext {
    DPDatabaseManager* database = nullptr;
    bool useCache = false;
    std::int32_t scanTick = 0;
    std::int64_t sessionId = 0;
    ProgressChannel* progress = nullptr;
};

// The cache stage (before any thumbnail download): canonical records, cached embeddings copied to every
// copy, the records to infer and the thumbnail paths still needed; wakes the worker at its end.
void RunCloudFeatureCacheStage(CloudInferenceState& state, const std::vector<FileEntry>& records,
                               const CloudFeatureCacheContext& context);

// Writes the inferred embeddings' cache rows (after the worker ended).
void PersistCloudFeatures(CloudInferenceState& state, const CloudFeatureCacheContext& context);

}  // namespace DP
