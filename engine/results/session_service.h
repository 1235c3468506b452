#pragma once

// Reading and deleting result sessions for the scan history and the result window. The service holds
// only borrowed connections; a null one means the thread's connection of that role.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3;

namespace DP {

inline constexpr uint32_t kDefaultRecentSessionLimit = 16;

class DpuiSessionService {
public:
    DpuiSessionService(sqlite3* queryDb, sqlite3* mutationDb) : queryDb_(queryDb), mutationDb_(mutationDb) {}

    // Newest first by id; limit 0 lists 16.
    bool ListRecentSessions(uint32_t limit, std::vector<DpuiSessionInfo>* out, DpuiError* error) const;
    bool GetSession(int64_t sessionId, DpuiSessionInfo* out, DpuiError* error) const;
    // Deletes the session's result rows, cached statistics, rule snapshot, delete journal and session row in
    // one write, then its cached thumbnails.
    bool DeleteSession(int64_t sessionId, DpuiError* error) const;

private:
    sqlite3* queryDb_;
    sqlite3* mutationDb_;
};

// "<folder of the database's main file>/cache/dpui_thumbs"; empty for an in-memory database.
std::filesystem::path ThumbnailCacheRoot(sqlite3* db);

}  // namespace DP
