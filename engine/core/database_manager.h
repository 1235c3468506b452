#pragma once

// The engine's own connection to the result database. One manager per run: `open` sets the connection up
// (busy timeout, pragmas, journal mode, schema, prepared statements, diagnostics) and `close` tears it
// down (checkpoint, close, diagnostics). Used by one thread at a time.
//
// Most writers are thin forwarders: each passes the manager's connection to the DP::ResultDbOps function
// of the same name and returns its result. Their bodies live beside those functions (file_rows,
// result_sessions, result_saving and the image feature cache); this header only declares them.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/file_rows.h"
#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/result_saving.h"
#include "core/result_session_draft.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"

struct sqlite3;
struct sqlite3_stmt;

namespace DP {

inline constexpr int kEngineBusyTimeoutMs = 5000;

struct ResultSessionCounts {
    int64_t scannedFiles = 0;
    int64_t resultGroups = 0;
    int64_t matchedFiles = 0;
    int64_t matchedBytes = 0;
};

// Reads the `dim` floats at a feature store position into `vector`; false when they cannot be read, or
// the store's identity is not `storeIdentity` (the one the row recorded). `storeMissing` is set when
// the store file does not exist.
using FeatureVectorReader =
    std::function<bool(const std::string& storePath, std::uint32_t storeIdentity, std::uint64_t offset,
                       std::uint64_t dim, std::vector<float>& vector, bool& storeMissing)>;

class DPDatabaseManager {
public:
    DPDatabaseManager() = default;
    ~DPDatabaseManager();
    DPDatabaseManager(const DPDatabaseManager&) = delete;
    DPDatabaseManager& operator=(const DPDatabaseManager&) = delete;

    // Opens (or reopens) the database at the UTF-8 path; true when the connection is ready. An empty path
    // is refused and leaves an open connection as it was.
    bool open(const std::string& dbPathUtf8);
    // Why the last open failed, when it can say ("Not a database of this program: <path>", "Failed to open
    // db: <path> (<SQLite's reason>)"); else empty.
    const std::string& openError() const { return openError_; }
    // Finalizes the statements, checkpoints the log (TRUNCATE) and closes; nothing when closed.
    void close();

    // The open connection, null when closed. The manager keeps owning it.
    sqlite3* connectionHandle() const { return connection_; }

    // --- this manager's own bodies (database_manager.cpp)
    // The session's source type and, for a cloud run, its provider and account (so that a run that
    // fails before its save still names them).
    bool updateResultSessionSourceType(int64_t sessionId, const std::string& sourceType,
                                       const std::string& cloudProvider = {},
                                       const std::string& cloudAccountId = {});
    // Always true: the statistics caches belong to the result services.
    bool initializeResultGroupStats(int64_t sessionId, const std::string& groupType, ScansProgress* progress);
    // Largest group id of the session's groups of that type ("0" or "1"); 0 when none or on failure.
    int maxResultGroupId(int64_t sessionId, const std::string& groupType);
    // match_value of the enabled 'file_path' ignore rules, in query order, empty values skipped.
    std::vector<std::string> getEnabledIgnoreFilePaths();

    // Transaction steps of the connection (role "engine"): each writes its diagnostic records and returns
    // true when its statement succeeded.
    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    // --- forwarders to DP::ResultDbOps, defined beside the functions they call
    bool upsertLocalFilesAndReturnIds(const std::vector<ScannedFile>& files, int32_t tick,
                                      std::vector<SavedFileMapping>* out, ScansProgress* progress);
    bool upsertCloudFilesAndReturnIds(const std::vector<CloudScannedFile>& files, int32_t tick,
                                      std::vector<SavedFileMapping>* out, ScansProgress* progress);
    bool updateImageDimensions(const std::vector<ImageEmbeddingRecord>& records, ScansProgress* progress);
    bool insertScanFileMappings(int64_t sessionId, const std::vector<SavedFileMapping>& mappings,
                                const std::string& sourceType, const std::string& storageKind,
                                SaveScanFilesResult* out, ScansProgress* progress);
    int64_t createResultSession(int64_t scanTick, const std::string& mode, const std::string& rootPath,
                                const std::string& ruleText, std::string* error = nullptr);
    bool updateResultSessionMatched(int64_t sessionId, int64_t matchedFileCount, int64_t matchedTotalBytes);
    bool updateResultSessionUnreadable(int64_t sessionId, int64_t unreadableEntries);
    bool updateResultSessionStatus(int64_t sessionId, const std::string& status, int64_t elapsedMs);
    bool updateResultSessionRootPath(int64_t sessionId, const std::string& rootPath);
    // The stored counts of a session; false when it cannot be read.
    bool readResultSessionCounts(int64_t sessionId, ResultSessionCounts* counts);
    bool cleanupPreviousResults(int64_t keepSessionId, const std::string& sourceType,
                                const std::string& rootPath, const std::string& mode);
    bool SaveResultSessionToDb(const ResultSessionDraft& draft, SaveResultSessionResult* result,
                               ScansProgress* progress, int64_t sessionId, FileRowsAhead* ahead = nullptr,
                               std::string* failure = nullptr);
    bool replaceResultGroups(int64_t sessionId, const std::string& groupType, float threshold,
                             const std::vector<SimilarImageGroup>& groups,
                             const std::unordered_map<std::string, int64_t>& fileIdByPath,
                             ScansProgress* progress);
    bool replaceFolderResultGroups(int64_t sessionId, const std::string& groupType, int32_t firstGroupId,
                                   const std::vector<FolderDuplicateGroupInfo>& groups);

    // --- image feature cache
    // Rows whose size and time stamp match and whose vector `read` gives are hits; the rows of a store
    // that `read` reports missing are dropped afterwards.
    bool loadCachedImageFeatures(const std::vector<PathStampRecord>& candidates,
                                 std::vector<ImageEmbeddingRecord>* hits,
                                 std::vector<PathStampRecord>* misses, const std::string& storePathFilter,
                                 const FeatureVectorReader& read, ScansProgress* progress);
    // `storeIdentity`: the identity of the store the offsets point into (see FeatureStoreFileHeader).
    bool upsertImageFeatures(const std::vector<ImageEmbeddingRecord>& records, const std::string& storePath,
                             const std::vector<int64_t>& offsets, ScansProgress* progress,
                             std::uint32_t storeIdentity = 0);
    bool invalidateImageFeatureCacheMappings(const std::string& storePath);

private:
    void closeFailedOpen();
    void finalizeStatements();

    sqlite3* connection_ = nullptr;
    std::string openError_;
    sqlite3_stmt* insertFileStatement_ = nullptr;
    sqlite3_stmt* updateFileStatement_ = nullptr;
    sqlite3_stmt* updateHashStatement_ = nullptr;
};

}  // namespace DP
