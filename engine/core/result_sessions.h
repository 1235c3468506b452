#pragma once

// Result session rows of `scan_sessions` and their folder-rule snapshots.

#include <cstdint>
#include <string>

struct sqlite3;

namespace DP::ResultDbOps {

// Creates a 'running' session with the snapshot of the strict rules of `ruleText`;
// returns the new id, 0 on any failure (nothing is left behind then; `error`, when given, gets SQLite's
// reason).
int64_t createResultSession(sqlite3* db, int64_t scanTick, const std::string& mode,
                            const std::string& rootPath, const std::string& ruleText,
                            std::string* error = nullptr);

// `elapsedMs` 0 lets the database compute the milliseconds since the session's creation.
bool updateResultSessionStatus(sqlite3* db, int64_t sessionId, const std::string& status, int64_t elapsedMs);

bool updateResultSessionMatched(sqlite3* db, int64_t sessionId, int64_t matchedFileCount,
                                int64_t matchedTotalBytes);

// Records how many entries below its roots the session's run could not read.
bool updateResultSessionUnreadable(sqlite3* db, int64_t sessionId, int64_t unreadableEntries);

// Names what the session's run scanned once the run knows it better than when the session was created.
bool updateResultSessionRootPath(sqlite3* db, int64_t sessionId, const std::string& rootPath);

// Removes the older sessions of the same source type, mode and root. A session that is still running
// (perhaps in another process), one newer than the keeper and one that still has an unfinished delete
// operation are kept. A keeper with unreadable entries removes only older sessions that are not complete
// either: a complete one (completed, every entry read) stays until a complete run replaces it.
bool cleanupPreviousResults(sqlite3* db, int64_t keepSessionId, const std::string& sourceType,
                            const std::string& rootPath, const std::string& mode);

// Replaces the session's rule snapshot: the marker row (rule_order 0) and one row per strict rule.
// Runs inside the caller's transaction; rows written before a failure stay for the caller to roll back.
bool persistSessionRuleSnapshot(sqlite3* db, int64_t sessionId, const std::string& ruleText);

}  // namespace DP::ResultDbOps
