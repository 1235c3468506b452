// Cached image features read from the feature stores their rows point at.

#include <cerrno>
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

bool IsMissingFileError(const FeatureStore& store) {
    return store.lastError == static_cast<std::int32_t>(FeatureStoreError::FileIoFailed) &&
           (store.win32Error == ENOENT || store.win32Error == ENOTDIR);
}

}  // namespace

bool LoadCachedImageFeatures(DPDatabaseManager& database, const std::vector<PathStampRecord>& candidates,
                             std::vector<ImageEmbeddingRecord>* hits, std::vector<PathStampRecord>* misses,
                             const std::string& storePathFilter, ScansProgress* progress) {
    std::unordered_map<std::string, OpenedStore> stores;
    const FeatureVectorReader read = [&stores](const std::string& storePath, std::uint64_t offset,
                                               std::uint64_t dim, std::vector<float>& vector,
                                               bool& storeMissing) {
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
        if (!opened.store || opened.store->Header()->dim != dim)
            return false;
        const float* record = opened.store->RecordAt(offset);
        if (!record)
            return false;
        vector.assign(record, record + dim);
        return true;
    };
    const bool ok =
        database.loadCachedImageFeatures(candidates, hits, misses, storePathFilter, read, progress);
    for (auto& [path, opened] : stores)
        if (opened.store)
            opened.store->Close();
    return ok;
}

}  // namespace DP
