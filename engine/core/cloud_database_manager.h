#pragma once

// The one access class of the cloud tables of the result database. It borrows a connection (never opens
// or closes it) and holds its mutex for the whole of every public method.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/cloud_store_records.h"
#include "deruravad/result_db_path.h"

struct sqlite3;
struct SimilarImageGroup;

namespace DP {

inline constexpr const char* kCloudScanSchemaVersion = "5";

class DpCloudDatabaseManager {
public:
    explicit DpCloudDatabaseManager(sqlite3* db) : db_(db) {}
    DpCloudDatabaseManager(const DpCloudDatabaseManager&) = delete;
    DpCloudDatabaseManager& operator=(const DpCloudDatabaseManager&) = delete;

    sqlite3* RawHandle() const { return db_; }

    // Creates or upgrades the cloud tables and stores the cloud schema version. False when there is no
    // connection or a table could not be created.
    bool InitializeSchema();

    // Accounts (cloud_accounts).
    bool UpsertAccount(const CloudAccountRecord& account);
    // A database without the cloud tables lists no account; a failed read gives an empty list and, when
    // `error` is given, "Database cannot be read: <path> (<SQLite's reason>)".
    std::vector<CloudAccountRecord> ListAccounts(std::string* error = nullptr);
    bool GetAccount(const std::string& provider, const std::string& accountId, CloudAccountRecord* out);
    bool DeleteAccount(const std::string& provider, const std::string& accountId);
    bool UpdateAccountStatus(const std::string& provider, const std::string& accountId, const std::string& status);
    // Replaces only the protected refresh token of a stored account (a rotated token); false when no row
    // matched.
    bool UpdateAccountSecret(const std::string& provider, const std::string& accountId,
                             const std::vector<std::uint8_t>& secretBlob, std::int32_t secretVersion);

    // Scan sessions (cloud_scan_sessions) and scanned folders (cloud_scan_scopes).
    std::int64_t CreateScanSession(const CloudScanSessionRecord& session);
    bool UpdateScanSession(const CloudScanSessionRecord& session);
    bool UpdateScanSessionProgress(const CloudScanSessionRecord& session);
    std::string GetLastScanPageCursor(const std::string& provider, const std::string& accountId,
                                      const std::string& rootId);
    CloudScanScopeRecord GetOrCreateScanScope(const std::string& provider, const std::string& accountId,
                                              const std::string& rootId, const std::string& rootPathUtf8);
    bool UpdateScanScopeDeltaToken(const std::string& provider, const std::string& accountId,
                                   const std::string& rootId, const std::string& deltaToken,
                                   std::int64_t lastResultSessionId, std::int64_t lastCloudScanSessionId);
    bool MarkScanScopeStatus(const std::string& provider, const std::string& accountId, const std::string& rootId,
                             const std::string& status, const std::string& lastError);

    // Listed files (cloud_files). A batch is written whole or not at all. The scanned form stamps the
    // session and revives missing rows; the plain form writes session 0 and the snapshot's state.
    bool UpsertScannedFileBatch(const std::vector<CloudFileSnapshot>& batch, std::int64_t scanSessionId);
    bool UpsertFileBatch(const std::vector<CloudFileSnapshot>& batch);
    // Marks 'missing' the normal rows of a scope that the given session did not see; the mask form only
    // rows whose type the mask selects (bit value 1: all).
    bool ReconcileMissingFilesInScope(const std::string& provider, const std::string& accountId,
                                      const std::string& rootId, std::int64_t scanSessionId);
    bool ReconcileMissingFilesInScopeByTypeMask(const std::string& provider, const std::string& accountId,
                                                const std::string& rootId, std::int64_t scanSessionId,
                                                std::uint32_t typeMask);
    // True when the scope has no normal image row and at least one missing one.
    bool CloudScopeNeedsImageCandidateRefresh(const std::string& provider, const std::string& accountId,
                                              const std::string& rootId);
    // *held: the scope has files the session listed and every one of them (by provider file id) the
    // session also listed in the other scope. False when the rows cannot be read.
    bool ScopeFilesHeldByScope(const std::string& provider, const std::string& accountId,
                               const std::string& rootId, const std::string& otherRootId,
                               std::int64_t scanSessionId, bool* held);
    bool UpdateCloudThumbnailStateBatch(const std::vector<CloudFileSnapshot>& batch);
    bool UpdateCloudThumbnailUrlBatch(const std::vector<CloudFileSnapshot>& batch);
    bool UpdateCloudImageDimensionsBatch(const std::vector<CloudFileSnapshot>& batch);

    // Duplicate groups by provider hash, hash kind and size of the normal rows, enabled exact-path ignore
    // rules and the type mask applied; largest groups first. A failed read gives an empty list and, when
    // `error` is given, its text (an empty text means the answer is complete).
    std::vector<DPSimilarGroup> GetDuplicateGroupsInScope(const std::string& provider, const std::string& accountId,
                                                          const std::string& rootId, std::uint32_t typeMask,
                                                          std::string* error = nullptr);
    std::vector<DPSimilarGroup> GetDuplicateGroupsInScopes(const std::string& provider,
                                                           const std::string& accountId,
                                                           const std::vector<std::string>& rootIds,
                                                           std::uint32_t typeMask, std::string* error = nullptr);
    std::vector<DPSimilarGroup> GetDuplicateGroups(std::int64_t scanSessionId, std::uint32_t typeMask,
                                                   std::string* error = nullptr);
    // Normal, not ignored rows ordered by display path (callers pick the images).
    std::vector<CloudFileSnapshot> GetImageCandidatesInScope(const std::string& provider, const std::string& accountId,
                                                             const std::string& rootId, std::string* error = nullptr);
    std::vector<CloudFileSnapshot> GetImageCandidatesInScopes(const std::string& provider,
                                                              const std::string& accountId,
                                                              const std::vector<std::string>& rootIds,
                                                              std::string* error = nullptr);
    std::vector<CloudFileSnapshot> GetImageCandidates(std::int64_t scanSessionId, std::string* error = nullptr);
    std::vector<CloudFileSnapshot> GetDuplicateImageCandidates(std::int64_t scanSessionId, std::uint32_t typeMask,
                                                               std::string* error = nullptr);

    // Replaces the session's groups of the type ("similar" = 1, else 0; folder groups kept) with the
    // given cloud groups, each member resolved to its cloud_files row. False leaves the tables unchanged.
    bool ReplaceResultGroups(std::int64_t resultSessionId, const std::string& groupType, float threshold,
                             const std::vector<SimilarImageGroup>& groups, std::int64_t cloudScanSessionId);

private:
    bool UpsertBatchLocked(const std::vector<CloudFileSnapshot>& batch, std::int64_t sessionIdValue,
                           bool markNormal);
    bool ReconcileScopeLocked(const std::string& provider, const std::string& accountId, const std::string& rootId,
                              std::int64_t scanSessionId);

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

// Whether a run's file-type mask selects a file of this extension: bit value 1 selects every file;
// otherwise the bit of the extension's category (image 2, document 4, video 8, music 16).
bool CloudTypeMaskAdmits(std::uint32_t typeMask, std::string_view extension);
// A short-lived connection for the cloud tables (WAL, 5000 ms busy timeout, role "cloud").
bool OpenCloudConnection(const std::string& pathUtf8, sqlite3** handle, std::string* error);
void CloseCloudConnection(sqlite3** handle);
bool InitializeCloudSchema(sqlite3* db, std::string* error);

}  // namespace DP
