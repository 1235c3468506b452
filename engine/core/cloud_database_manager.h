#pragma once

// The one access class of the cloud tables of the result database. It borrows a connection (never opens
// or closes it) and holds its mutex for the whole of every public method.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/cloud_store_records.h"
#include "deruravad/result_db_path.h"

struct sqlite3;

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
    std::vector<CloudAccountRecord> ListAccounts();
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

private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

// A short-lived connection for the cloud tables (WAL, 5000 ms busy timeout, role "cloud").
bool OpenCloudConnection(const std::string& pathUtf8, sqlite3** handle, std::string* error);
void CloseCloudConnection(sqlite3** handle);
bool InitializeCloudSchema(sqlite3* db, std::string* error);

}  // namespace DP
