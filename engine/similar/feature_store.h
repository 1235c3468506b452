#pragma once

// Feature store files (".dpfs"): a 32-byte header followed by float32 records of one dimension, kept in
// a shared read-write memory mapping. A writer holds an exclusive advisory lock on the file for as long
// as the store is open; readers hold a shared one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/pipeline_records.h"
#include "core/scans_progress.h"

// The first 32 bytes of a store file, little-endian.
struct FeatureStoreFileHeader {
    // The bytes "SFPD", then the store's identity: 32 random bits (never 0) written when the store is
    // created, so that cache rows of an earlier store at the same path are told apart. 0 in stores made
    // before identities existed.
    std::uint64_t magic = 0;
    std::uint64_t dim = 0;    // floats per record, never 0
    std::uint64_t count = 0;  // records written, never above capacity
    std::uint64_t capacity = 0;
};
static_assert(sizeof(FeatureStoreFileHeader) == 32);

inline constexpr std::uint64_t kFeatureStoreMagic = 0x44504653ULL;
inline constexpr std::uint64_t kFeatureStoreMagicMask = 0xffffffffULL;
inline constexpr std::uint64_t kFeatureStoreInitialCapacity = 1024;

enum class FeatureStoreError : std::int32_t {
    None = 0,
    BadMagic = 1,
    BadHeader = 2,
    DimMismatch = 3,
    FileTooSmall = 4,
    SizeOverflow = 5,
    FileIoFailed = 6,   // win32Error holds errno (EWOULDBLOCK when another writer holds the store)
    MappingFailed = 7,  // win32Error holds errno
    OutOfRange = 8,
    FlushFailed = 9,  // win32Error holds errno
};

class FeatureStore {
public:
    FeatureStore() = default;
    ~FeatureStore();
    FeatureStore(const FeatureStore&) = delete;
    FeatureStore& operator=(const FeatureStore&) = delete;

    // Opens the store for writing, creating it when it does not exist; an empty file becomes a new
    // store of capacity 1024. Takes the exclusive lock without waiting: a store that another writer or
    // reader holds fails with FileIoFailed.
    bool Open(const std::string& utf8Path, std::uint64_t dimension);

    // Opens an existing store for reading only (shared lock, read-only mapping). A missing file fails
    // with FileIoFailed and is never created.
    bool OpenExisting(const std::string& utf8Path, std::uint64_t dimension);

    // Appends n vectors of `dim` floats and adds their record numbers to `indices`. The records reach
    // the file before the header that counts them.
    bool Append(const float* vectors, std::uint64_t n, std::vector<std::uint64_t>* indices);
    bool Flush();
    bool Grow(std::uint64_t newCapacity);
    void Close();

    bool IsOpen() const { return view != nullptr; }
    const FeatureStoreFileHeader* Header() const { return static_cast<const FeatureStoreFileHeader*>(view); }
    // The store's identity (0 when closed or made before identities existed).
    std::uint32_t Identity() const { return view ? static_cast<std::uint32_t>(Header()->magic >> 32) : 0; }

    // The `dim` floats of a record, or null when the store is closed, the index is not below `count`
    // or the stored vector is all zeros (never written).
    const float* RecordAt(std::uint64_t index) const;

    std::string path;
    void* view = nullptr;   // the header
    float* data = nullptr;  // record 0
    std::uint64_t mappedSize = 0;
    std::int32_t lastError = 0;  // a FeatureStoreError
    std::uint32_t win32Error = 0;

private:
    bool OpenImpl(const std::string& utf8Path, std::uint64_t dimension, bool writable);
    bool Fail(FeatureStoreError error, int sysError = 0);
    bool MapWhole(std::uint64_t size);
    void ReleaseMapping();

    int fd_ = -1;
    bool writable_ = false;
};

namespace DP {

// Outcome of checking a run's store file before the pipeline writes to it.
struct FeatureStorePreparation {
    std::string storePath;  // empty when the run keeps its features in memory
    bool quarantined = false;
    bool fallbackToMemory = false;
    std::int32_t errorCode = 0;  // the FeatureStoreError that decided, 6 when the status was unavailable
};

struct FeatureCacheLoadFailure {
    std::string code;    // "feature_cache_load_failed"
    std::string detail;  // "reason=... scan_tick=... cached_records=... missing_images=... feature_path=..."
};

FeatureStorePreparation PrepareFeatureStoreForRun(const std::filesystem::path& storePath, std::uint64_t dim,
                                                  int scanTick);
bool FeatureStorePathStartsNewGeneration(const std::filesystem::path& storePath);
bool CanPersistFeatureCache(bool cacheEnabled, bool storeUsable, std::uint64_t recordCount,
                            std::uint64_t indexCount);
FeatureCacheLoadFailure MakeFeatureCacheLoadFailure(int scanTick, std::uint64_t cachedRecords,
                                                    std::uint64_t missingImages,
                                                    const std::string& storePath);

class DPDatabaseManager;

// The cached features of the candidates, each vector read from the store its row points at (every store
// opened read-only once); see DPDatabaseManager::loadCachedImageFeatures.
bool LoadCachedImageFeatures(DPDatabaseManager& database, const std::vector<PathStampRecord>& candidates,
                             std::vector<ImageEmbeddingRecord>* hits, std::vector<PathStampRecord>* misses,
                             const std::string& storePathFilter, ScansProgress* progress);
// The same for the entries of a flow; a miss comes back as an entry without its content key.
bool LoadCachedImageFeatures(DPDatabaseManager& database, const std::vector<FileEntry>& candidates,
                             std::vector<ImageEmbeddingRecord>* hits, std::vector<FileEntry>* misses,
                             const std::string& storePathFilter, ScansProgress* progress);

// The identity in the header of the store file; none when it cannot be read or is not a store.
std::optional<std::uint32_t> ReadFeatureStoreIdentity(const std::filesystem::path& storePath);

// A free path beside the store: name + ".corrupt-" + local time, then "-1", "-2", ...
std::filesystem::path BuildCorruptQuarantinePath(const std::filesystem::path& storePath);

// The store file name for a model: "features_" + the model file's stem + "-" + 16 hex digits of a hash
// of the model file's content + ".dpfs", so that a changed model never reads another model's vectors.
// Empty when the model file cannot be read.
std::string FeatureStoreFileNameForModel(const std::filesystem::path& modelPath);

}  // namespace DP
