#pragma once

// Whether a result session is local or cloud, from its `scan_sessions` row, and the group that holds a
// file.

#include <cstdint>
#include <string>

#include "deruravad/dpui_error.h"

struct sqlite3;

namespace DP {

struct SessionSource {
    bool isCloud = false;
    std::string provider;
    std::string accountId;
    std::string path;
};

// "cloud://<provider>/<account>[/path]" fills a cloud source (false when provider or account is empty);
// any other root is a local path.
bool ParseSessionRoot(const std::string& root, SessionSource* out);
// Reads the session's row through the thread's query connection.
bool ResolveSessionSource(int64_t sessionId, SessionSource* out, DpuiError* error);
// The first group holding the file as a file item that is not ignored.
bool ResolveFileToGroup(sqlite3* db, int64_t sessionId, int64_t fileId, int32_t* groupType, int64_t* groupId,
                        int64_t* itemIndex, DpuiError* error);

}  // namespace DP
