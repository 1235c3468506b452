#pragma once

// The one access class of the cloud tables of the result database. It borrows a connection (never opens
// or closes it) and holds its mutex for the whole of every public method.

#include <mutex>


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

private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace DP
