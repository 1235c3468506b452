// Cached image features read from the feature stores their rows point at.

#include <cerrno>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/database_manager.h"
#include "similar/feature_store.h"

namespace DP {
namespace {

// The stores of one load, opened read-only at most once while they open.
struct OpenedStore {
    std::unique_ptr<FeatureStore> store;
    bool missing = false;  // the file does not exist
};

constexpr double kUnitTolerance = 1e-3;

bool IsMissingFileError(const FeatureStore& store) {
    return store.lastError == static_cast<std::int32_t>(FeatureStoreError::FileIoFailed) &&
           (store.win32Error == ENOENT || store.win32Error == ENOTDIR);
}

// Finite and of unit length, as the embedder writes them.
bool IsUsableEmbedding(const float* vector, std::uint64_t dim) {
    double norm = 0.0;
    for (std::uint64_t i = 0; i < dim; ++i) {
        if (!std::isfinite(vector[i]))
            return false;
        norm += static_cast<double>(vector[i]) * vector[i];
    }
    return std::fabs(norm - 1.0) < kUnitTolerance;
}

}  // namespace

bool LoadCachedImageFeatures(DPDatabaseManager& database, const std::vector<PathStampRecord>& candidates,
                             std::vector<ImageEmbeddingRecord>* hits, std::vector<PathStampRecord>* misses,
                             const std::string& storePathFilter, ScansProgress* progress) {
    std::unordered_map<std::string, OpenedStore> stores;
    const FeatureVectorReader read = [&stores](const std::string& storePath, std::uint32_t identity,
                                               std::uint64_t offset, std::uint64_t dim,
                                               std::vector<float>& vector, bool& storeMissing) {
        OpenedStore& opened = stores[storePath];
        if (!opened.store && !opened.missing) {
            // Existing stores only: creating one here would let stale rows read other vectors.
            auto store = std::make_unique<FeatureStore>();
            if (store->OpenExisting(storePath, dim))
                opened.store = std::move(store);
            else
                opened.missing = IsMissingFileError(*store);
        }
        storeMissing = opened.missing;
        // A row of an earlier store at this path points at another image's vector now.
        if (!opened.store || opened.store->Header()->dim != dim || opened.store->Identity() != identity)
            return false;
        const float* record = opened.store->RecordAt(offset);
        return record && IsUsableEmbedding(record, dim) && (vector.assign(record, record + dim), true);
    };
    const bool ok =
        database.loadCachedImageFeatures(candidates, hits, misses, storePathFilter, read, progress);
    for (auto& [path, opened] : stores)
        if (opened.store)
            opened.store->Close();
    return ok;
}

bool LoadCachedImageFeatures(DPDatabaseManager& database, const std::vector<FileEntry>& candidates,
                             std::vector<ImageEmbeddingRecord>* hits, std::vector<FileEntry>* misses,
                             const std::string& storePathFilter, ScansProgress* progress) {
    std::vector<PathStampRecord> stamps;
    stamps.reserve(candidates.size());
    for (const FileEntry& entry : candidates)
        stamps.push_back({entry.path, entry.size, static_cast<std::int64_t>(entry.mtime), entry.hashText});
    std::vector<PathStampRecord> missStamps;
    if (!LoadCachedImageFeatures(database, stamps, hits, misses ? &missStamps : nullptr, storePathFilter, progress))
        return false;
    if (misses) {
        misses->clear();
        misses->reserve(missStamps.size());
        for (const PathStampRecord& stamp : missStamps)
            misses->push_back({stamp.path, stamp.size, static_cast<std::uint64_t>(stamp.mtime), stamp.hash});
    }
    return true;
}

}  // namespace DP
