#pragma once

// Rows of the result database's `files` table (and of the cloud scan's `cloud_files`): the bulk
// writers that hand back row ids, and the hash-cache view of the `files` table.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>


struct sqlite3;
struct ScansProgress;
struct ImageEmbeddingRecord;

namespace DP {

struct ScannedFile;

// One saved file and the row it was written to.
struct SavedFileMapping {
    std::string path;      // UTF-8 local path, or the display path of a cloud row
    int64_t fileId = 0;    // row id in `files` or `cloud_files`; 0 = none
    int64_t entityId = 0;  // 0 as written by the file-row writers; filled by the result saving
};

// One `files` row as the hash cache reads and writes it.
struct FileInfo {
    std::string path;
    int64_t size = 0;
    int64_t mtime = 0;
    std::string folder;
    int32_t flagtype = 0;
    std::string hash;    // empty when none
    int32_t status = 0;  // 0 = hash still to compute, 1 = `hash` holds a computed hash
};

// One cloud file for `upsertCloudFilesAndReturnIds`.
struct CloudScannedFile {
    std::string provider;
    std::string accountId;
    std::string rootId;  // "legacy_unknown" is stored when empty
    std::string fileId;  // the provider's file id
    std::string displayPathUtf8;
    std::string fileName;
    std::string extension;
    std::string mimeType;
    int64_t sizeBytes = 0;
    int64_t mtime = 0;
    std::string providerHash;
    std::string revision;
    std::string thumbnailCachePathUtf8;
};

// Image width and height, keyed by path in `upsertLocalPaths`.
using ImageDimensions = std::pair<int32_t, int32_t>;

// One path for `upsertLocalPathRows` and the values a new row takes (the size, and a positive mtime or
// dimension, also update an existing row). The path is viewed, not copied.
struct LocalPathRow {
    std::string_view path;
    int64_t size = 0;
    int64_t mtime = 0;
    ImageDimensions dimensions{0, 0};
    // The size is not known: an existing row keeps its own, a new row takes `size`.
    bool keepStoredSize = false;
};

namespace ResultDbOps {

// Writes changed or new files in batches of 1000 rows; unchanged rows are not touched.
// `out` receives one mapping per file in input order. False (nothing kept) on any failure or cancel.
bool upsertLocalFilesAndReturnIds(sqlite3* db, const std::vector<ScannedFile>& files, int32_t tick,
                                  std::vector<SavedFileMapping>* out, ScansProgress* progress);

bool upsertCloudFilesAndReturnIds(sqlite3* db, const std::vector<CloudScannedFile>& files, int32_t tick,
                                  std::vector<SavedFileMapping>* out, ScansProgress* progress);

// Makes sure every row's path has a `files` row; ids[i] receives the row id of rows[i].path.
// Existing rows take the row's size; new rows are inserted in path order.
bool upsertLocalPathRows(sqlite3* db, const std::vector<LocalPathRow>& rows, std::vector<int64_t>* ids,
                         ScansProgress* progress);
// As upsertLocalPathRows, inside the write transaction the caller holds (nothing is committed or rolled
// back here).
bool writeLocalPathRows(sqlite3* db, const std::vector<LocalPathRow>& rows, std::vector<int64_t>* ids,
                        ScansProgress* progress);

// Makes sure every path has a `files` row and fills `idByPath` with the row id of every path. An existing
// row whose path has no size in `sizeByPath` keeps its stored size.
bool upsertLocalPaths(sqlite3* db, const std::vector<std::string>& paths,
                      const std::unordered_map<std::string, int64_t>& sizeByPath,
                      const std::unordered_map<std::string, int64_t>& mtimeByPath,
                      const std::unordered_map<std::string, ImageDimensions>& dimensionsByPath,
                      std::unordered_map<std::string, int64_t>* idByPath, ScansProgress* progress);

// Stores width and height of the records that have both (records without them are skipped).
bool updateImageDimensions(sqlite3* db, const std::vector<ImageEmbeddingRecord>& records,
                           ScansProgress* progress);

}  // namespace ResultDbOps

// The `files` table seen as a content-hash cache, through a borrowed connection.
class DPFileCacheDatabase {
public:
    explicit DPFileCacheDatabase(sqlite3* db) : db_(db) {}

    std::vector<FileInfo> getFileCache();
    std::vector<FileInfo> getFileCacheForRoots(const std::vector<std::string>& roots);
    bool upsertFileBatch(const std::vector<FileInfo>& files, int32_t tick);
    std::vector<FileInfo> getPendingFiles(int32_t tick);
    bool updateHashes(const std::vector<FileInfo>& files);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace DP
