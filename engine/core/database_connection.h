#pragma once

// Opening and closing the engine's connections to a result database: the refusal of another program's
// or a newer version's file, the open, the busy timeout, the connection's pragmas and its diagnostics
// records, in one place for every connection role.

#include <cstdint>
#include <string>

struct sqlite3;

namespace DP {

struct DatabaseOpenRequest {
    std::string pathUtf8;
    int flags = 0;  // sqlite3_open_v2 flags
    int busyTimeoutMs = 0;
    // Role of the connection in the diagnostics records; null leaves the connection unregistered.
    const char* role = nullptr;
    // Another program's database, or one a newer version made, is refused before it is opened.
    bool refuseForeign = true;
    // Statements run right after the busy timeout is set, in order; their failure is not fatal.
    const char* const* pragmas = nullptr;
    int pragmaCount = 0;
};

enum class DatabaseOpenStatus { Opened, Refused, OpenFailed };

struct DatabaseOpenResult {
    sqlite3* db = nullptr;  // owned by the caller when opened
    DatabaseOpenStatus status = DatabaseOpenStatus::OpenFailed;
    // The refusal's one line, or SQLite's message when the open failed.
    std::string reason;
    int rc = 0;
    int extendedRc = 0;
};

DatabaseOpenResult OpenDatabaseConnection(const DatabaseOpenRequest& request);

// Closes a connection opened with OpenDatabaseConnection (sqlite3_close_v2), writing its close record
// when it was registered. Returns the close's result code.
int CloseDatabaseConnection(sqlite3* db, const char* role);

}  // namespace DP
