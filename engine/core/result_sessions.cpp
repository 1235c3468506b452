/*
 * Keeps the rows of `scan_sessions` and what hangs off them: creating a session together with its
 * folder-rule snapshot, updating its status, counts and root, reading its counts back, and
 * removing older sessions of the same source type, mode and root. `createResultSession` opens a
 * savepoint inside whatever transaction is already open, inserts a 'running' row and writes the
 * snapshot through `WriteRuleSnapshot`, so both stay or neither does. `cleanupPreviousResults`
 * first collects candidate sessions, drops those tied to an unfinished delete operation, and then
 * runs `ClearOldSession` for each one inside a single transaction. The `DPDatabaseManager` methods
 * pass their `connection_` to these functions.
 */
#include "core/result_sessions.h"

#include <vector>

#include "core/database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "core/smart_selection_rules.h"
#include "core/sqlite_access.h"

namespace DP {

using ResultDbDetail::BindText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::ResetStatement;

namespace {

// A new session's rows, kept or undone together inside whatever transaction the caller has open.
constexpr TransactionKind kCreateSessionSavepoint{
    "SAVEPOINT create_result_session;", "RELEASE create_result_session;",
    "ROLLBACK TO create_result_session; RELEASE create_result_session;"};

// The statements that remove one old session, in order; each takes the session id.
constexpr const char* kSessionDeletes[] = {
    "DELETE FROM result_group_items WHERE session_id = ?;",
    "DELETE FROM result_groups WHERE session_id = ?;",
    "DELETE FROM ui_category_cache WHERE session_id = ?;",
    "DELETE FROM ui_overview_cache WHERE session_id = ?;",
    "DELETE FROM result_session_folder_priority_rules WHERE session_id = ?;",
    "DELETE FROM scan_sessions WHERE session_id = ?;",
};

// Replaces the whole snapshot in three steps: delete the session's rows, insert a disabled marker
// row with rule_order 0, then insert one enabled row per rule in the vector's order. With two
// rules the rows are orders 0, 1 and 2; with no rules only the marker exists. On any failure it
// returns false and leaves earlier writes in place for the caller's transaction or savepoint to
// undo.
bool WriteRuleSnapshot(sqlite3* db, int64_t sessionId, const std::vector<SmartSelectionRule>& rules) {
    {
        // The block scope finalizes the cleanup statement before the marker insert is prepared.
        SqliteStatement cleanup =
            PrepareStatement(db, "DELETE FROM result_session_folder_priority_rules WHERE session_id=?;");
        if (!cleanup) {
            LogError("[SessionRuleSnapshot] cleanup prepare failed: {}", ErrorText(db));
            return false;
        }
        sqlite3_bind_int64(cleanup.get(), 1, sessionId);
        if (StepWithBusyRetry(db, cleanup.get(), "cleanupSessionRuleSnapshot") != SQLITE_DONE) {
            LogError("[SessionRuleSnapshot] cleanup failed: {}", ErrorText(db));
            return false;
        }
    }
    {
        SqliteStatement marker =
            PrepareStatement(db,
                             "INSERT INTO result_session_folder_priority_rules(session_id, rule_order, "
                             "folder_path_utf8, priority, "
                             "is_enabled) VALUES(?, 0, '', 0, 0);");
        if (!marker) {
            LogError("[SessionRuleSnapshot] marker prepare failed: {}", ErrorText(db));
            return false;
        }
        sqlite3_bind_int64(marker.get(), 1, sessionId);
        if (StepWithBusyRetry(db, marker.get(), "persistSessionRuleSnapshotMarker") != SQLITE_DONE) {
            LogError("[SessionRuleSnapshot] marker insert failed: {}", ErrorText(db));
            return false;
        }
    }
    SqliteStatement insert = PrepareStatement(db,
                                              "INSERT INTO result_session_folder_priority_rules(session_id, "
                                              "rule_order, folder_path_utf8, priority, "
                                              "is_enabled) VALUES(?, ?, ?, ?, 1);");
    if (!insert) {
        LogError("[SessionRuleSnapshot] rules prepare failed: {}", ErrorText(db));
        return false;
    }
    // Real rules start at 1 because order 0 belongs to the marker row.
    int64_t order = 1;
    for (const SmartSelectionRule& rule : rules) {
        // Resetting lets the one prepared insert be stepped again for each rule; on the first pass
        // it has no effect.
        ResetStatement(insert.get());
        sqlite3_bind_int64(insert.get(), 1, sessionId);
        sqlite3_bind_int64(insert.get(), 2, order++);
        BindText(insert.get(), 3, rule.folderPath);
        sqlite3_bind_int(insert.get(), 4, rule.priority);
        if (StepWithBusyRetry(db, insert.get(), "persistSessionRuleSnapshotRules") != SQLITE_DONE) {
            LogError("[SessionRuleSnapshot] rules insert failed: {}", ErrorText(db));
            return false;
        }
    }
    return true;
}

// One candidate of the cleanup query: its id and the query's EXISTS column, which flags a delete
// operation still needing repair.
struct OldSession {
    int64_t id = 0;
    bool hasUnfinishedDelete = false;
};

// Runs the `kSessionDeletes` statements in their listed order, so item rows go before group rows
// and the `scan_sessions` row goes last. Each statement is prepared anew for every session. It
// stops at the first failed prepare or step, and the enclosing transaction then undoes the earlier
// deletes.
bool ClearOldSession(sqlite3* db, int64_t sessionId) {
    for (const char* sql : kSessionDeletes) {
        SqliteStatement stmt = PrepareStatement(db, sql);
        if (stmt)
            sqlite3_bind_int64(stmt.get(), 1, sessionId);
        // A failed prepare and a failed step take the same path: log, then return false.
        if (!stmt || sqlite3_step(stmt.get()) != SQLITE_DONE) {
            LogWarn("[cleanupPreviousResults] failed clearing old session_id={} error={}", sessionId,
                    ErrorText(db));
            return false;
        }
    }
    LogInfo("[cleanupPreviousResults] cleared old session_id={}", sessionId);
    return true;
}

}  // namespace

namespace ResultDbOps {

// Returns 0 for a null connection without touching `error`. Every later failure returns through
// `failed`, and the savepoint, left unreleased, rolls back the insert and any snapshot rows when
// it leaves scope.
int64_t createResultSession(sqlite3* db, int64_t scanTick, const std::string& mode,
                            const std::string& rootPath, const std::string& ruleText, std::string* error) {
    if (!db)
        return 0;
    // SQLite's reason, taken before the rollback (when the savepoint goes out of scope) replaces it.
    const auto failed = [error](const std::string& text) -> int64_t {
        if (error)
            *error = text;
        return 0;
    };
    // Parsed before anything is opened; the parser does not throw.
    const SmartSelectionRuleSet rules = ParseSmartSelectionRules(ruleText);

    // A savepoint is used instead of BEGIN, so this works both inside and outside a caller's
    // transaction.
    ScopedTransaction savepoint(db, kCreateSessionSavepoint);
    if (const TransactionStep opened = savepoint.Begin(); !opened) {
        LogError("createResultSession savepoint failed: {}", opened.message);
        return failed(opened.message);
    }
    SqliteStatement insert = PrepareStatement(
        db, "INSERT INTO scan_sessions(scan_tick, mode, root_path, status) VALUES(?, ?, ?, 'running');");
    if (!insert) {
        LogError("createResultSession prepare failed: {}", ErrorText(db));
        return failed(ErrorText(db));
    }
    sqlite3_bind_int64(insert.get(), 1, scanTick);
    BindText(insert.get(), 2, mode);
    BindText(insert.get(), 3, rootPath);
    if (StepWithBusyRetry(db, insert.get(), "createResultSession") != SQLITE_DONE) {
        // The message is read before the statement is released, so what gets logged and returned
        // is the step's own error.
        const std::string stepError = ErrorText(db);
        insert.reset();
        LogError("createResultSession step failed: {}", stepError);
        return failed(stepError);
    }
    insert.reset();

    // The connection's last inserted rowid is used as the new session's id.
    const int64_t sessionId = sqlite3_last_insert_rowid(db);
    // A failed snapshot also rolls back the `scan_sessions` row just inserted, which is why the
    // header promises that nothing is left behind.
    if (!WriteRuleSnapshot(db, sessionId, rules.strictRules))
        return failed(ErrorText(db));
    if (const TransactionStep released = savepoint.Commit(); !released) {
        LogError("createResultSession release failed: {}", released.message);
        return failed(released.message);
    }
    LogInfo("[Phase1][session] created session_id={} scan_tick={} mode={} root={}", sessionId, scanTick,
            LogSafe(mode), LogSafe(rootPath));
    return sessionId;
}

// Opens no savepoint of its own and parses the rule text the same way `createResultSession` does.
bool persistSessionRuleSnapshot(sqlite3* db, int64_t sessionId, const std::string& ruleText) {
    if (!db)
        return false;
    return WriteRuleSnapshot(db, sessionId, ParseSmartSelectionRules(ruleText).strictRules);
}

// Chooses between two statements. With a nonzero `elapsedMs` the value is stored as given. With 0
// the database computes the time since `created_at`: a gap of 0.25 days gives 0.25 × 86400000 =
// 21600000 ms. An unknown session id still returns true, because an UPDATE that matches no row
// ends with SQLITE_DONE.
bool updateResultSessionStatus(sqlite3* db, int64_t sessionId, const std::string& status, int64_t elapsedMs) {
    if (!db)
        return false;
    const char* sql =
        elapsedMs != 0
            ? "UPDATE scan_sessions SET status = ?, elapsed_ms = ?, updated_at = CURRENT_TIMESTAMP "
              "WHERE session_id = ?;"
            : "UPDATE scan_sessions SET status = ?, elapsed_ms = CAST((julianday('now') - "
              "julianday(created_at)) * 86400000 AS INTEGER), updated_at = CURRENT_TIMESTAMP WHERE "
              "session_id = ?;";
    SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt) {
        LogError("updateResultSessionStatus prepare failed: {}", ErrorText(db));
        return false;
    }
    BindText(stmt.get(), 1, status);
    // The parameter positions differ between the two statements: the session id is the 3rd
    // parameter in the first and the 2nd in the second.
    if (elapsedMs != 0) {
        sqlite3_bind_int64(stmt.get(), 2, elapsedMs);
        sqlite3_bind_int64(stmt.get(), 3, sessionId);
    } else {
        sqlite3_bind_int64(stmt.get(), 2, sessionId);
    }
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("updateResultSessionStatus step failed: {}", ErrorText(db));
        return false;
    }
    LogInfo("[Phase1][session] updated session_id={} status={} elapsed_ms={}", sessionId, LogSafe(status),
            elapsedMs);
    return true;
}

// Writes both totals as given. As with the other updates, success only means the statement ran,
// not that a row was changed.
bool updateResultSessionMatched(sqlite3* db, int64_t sessionId, int64_t matchedFileCount,
                                int64_t matchedTotalBytes) {
    if (!db)
        return false;
    SqliteStatement stmt = PrepareStatement(
        db, "UPDATE scan_sessions SET matched_file_count = ?, matched_total_bytes = ? WHERE session_id = ?;");
    if (!stmt) {
        LogError("updateResultSessionMatched prepare failed: {}", ErrorText(db));
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, matchedFileCount);
    sqlite3_bind_int64(stmt.get(), 2, matchedTotalBytes);
    sqlite3_bind_int64(stmt.get(), 3, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("updateResultSessionMatched step failed: {}", ErrorText(db));
        return false;
    }
    LogInfo("[Phase1][session] updated session_id={} matched_file_count={} matched_total_bytes={}", sessionId,
            matchedFileCount, matchedTotalBytes);
    return true;
}

// Stores the count that `cleanupPreviousResults` later reads for a keeper: a value above 0 narrows
// which older sessions it may remove.
bool updateResultSessionUnreadable(sqlite3* db, int64_t sessionId, int64_t unreadableEntries) {
    if (!db)
        return false;
    SqliteStatement stmt =
        PrepareStatement(db, "UPDATE scan_sessions SET unreadable_entries = ? WHERE session_id = ?;");
    if (!stmt) {
        LogError("updateResultSessionUnreadable prepare failed: {}", ErrorText(db));
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, unreadableEntries);
    sqlite3_bind_int64(stmt.get(), 2, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("updateResultSessionUnreadable step failed: {}", ErrorText(db));
        return false;
    }
    LogInfo("[Phase1][session] updated session_id={} unreadable_entries={}", sessionId, unreadableEntries);
    return true;
}

bool updateResultSessionRootPath(sqlite3* db, int64_t sessionId, const std::string& rootPath) {
    if (!db)
        return false;
    SqliteStatement stmt =
        PrepareStatement(db, "UPDATE scan_sessions SET root_path = ? WHERE session_id = ?;");
    if (!stmt) {
        LogError("updateResultSessionRootPath prepare failed: {}", ErrorText(db));
        return false;
    }
    BindText(stmt.get(), 1, rootPath);
    sqlite3_bind_int64(stmt.get(), 2, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("updateResultSessionRootPath step failed: {}", ErrorText(db));
        return false;
    }
    LogInfo("[Phase1][session] updated session_id={} root={}", sessionId, LogSafe(rootPath));
    return true;
}

// Needs a keeper id of at least 1 and three non-empty texts; otherwise it returns false before any
// query runs.
bool cleanupPreviousResults(sqlite3* db, int64_t keepSessionId, const std::string& sourceType,
                            const std::string& rootPath, const std::string& mode) {
    if (!db || keepSessionId < 1 || sourceType.empty() || rootPath.empty() || mode.empty())
        return false;

    std::vector<OldSession> sessions;
    {
        // A session whose delete journal still has an unfinished operation stays: the repair of that
        // operation needs it. A keeper that could not read everything below its roots replaces only
        // sessions that are not complete either (not completed, or with unreadable entries of their own).
        SqliteStatement select = PrepareStatement(
            db,
            "SELECT s.session_id, EXISTS(SELECT 1 FROM delete_operations d WHERE d.session_id = s.session_id "
            "AND "
            "(d.status = 'running' OR d.status = 'db_update_failed' OR (d.status = 'partially_completed' AND "
            "d.last_error_category = 'db_update_failed'))) FROM scan_sessions s WHERE s.source_type=?1 AND "
            "s.mode=?2 AND s.root_path=?3 AND s.session_id < ?4 AND s.status != 'running' AND "
            "(NOT EXISTS(SELECT 1 FROM scan_sessions k WHERE k.session_id = ?4 AND k.unreadable_entries > 0) "
            "OR s.status != 'completed' OR s.unreadable_entries > 0) ORDER BY s.session_id;");
        if (!select) {
            LogWarn("[cleanupPreviousResults] prepare failed: {}", ErrorText(db));
            return false;
        }
        BindText(select.get(), 1, sourceType);
        BindText(select.get(), 2, mode);
        BindText(select.get(), 3, rootPath);
        // ?4 is used twice: it limits candidates to ids below the keeper, and it finds the
        // keeper's own unreadable count. For example, if the keeper has 3 unreadable entries, an
        // older 'completed' session with 0 is kept, while an older session in any other
        // non-running status is listed.
        sqlite3_bind_int64(select.get(), 4, keepSessionId);
        // All candidates are collected, and the select is finalized at the end of this block,
        // before any delete runs.
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
            sessions.push_back(
                {sqlite3_column_int64(select.get(), 0), sqlite3_column_int(select.get(), 1) != 0});
        // Any step code other than SQLITE_ROW ends the loop; only SQLITE_DONE counts as a full
        // read.
        if (rc != SQLITE_DONE) {
            LogWarn("[cleanupPreviousResults] prepare failed: {}", ErrorText(db));
            return false;
        }
    }

    std::vector<int64_t> removable;
    for (const OldSession& session : sessions) {
        if (session.hasUnfinishedDelete)
            LogInfo("[cleanupPreviousResults] keeping session_id={} with an unfinished delete operation",
                    session.id);
        else
            removable.push_back(session.id);
    }
    // When every candidate is kept, or there were none, it reports success without opening a
    // transaction.
    if (removable.empty())
        return true;

    LogInfo("[cleanupPreviousResults] keeper={} source_type={} mode={} root={} removing {} old sessions",
            keepSessionId, LogSafe(sourceType), LogSafe(mode), LogSafe(rootPath), removable.size());
    // The removals are all-or-nothing. A failed `ClearOldSession` returns with the transaction
    // uncommitted, so none of the sessions already cleared in this call stays deleted.
    ScopedTransaction transaction(db);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogWarn("[cleanupPreviousResults] BEGIN failed: {}", begun.message);
        return false;
    }
    for (int64_t id : removable) {
        if (!ClearOldSession(db, id))
            return false;
    }
    // When the commit fails, the rollback is issued explicitly before logging.
    if (!transaction.Commit()) {
        transaction.Rollback();
        LogWarn("[cleanupPreviousResults] COMMIT failed: {}", ErrorText(db));
        return false;
    }
    return true;
}

}  // namespace ResultDbOps

// ---- forwarders of the engine database manager

int64_t DPDatabaseManager::createResultSession(int64_t scanTick, const std::string& mode,
                                               const std::string& rootPath, const std::string& ruleText,
                                               std::string* error) {
    // Each forwarder passes `connection_` through, so a null connection gives the null result of
    // the `ResultDbOps` function it calls.
    return ResultDbOps::createResultSession(connection_, scanTick, mode, rootPath, ruleText, error);
}

bool DPDatabaseManager::updateResultSessionMatched(int64_t sessionId, int64_t matchedFileCount,
                                                   int64_t matchedTotalBytes) {
    return ResultDbOps::updateResultSessionMatched(connection_, sessionId, matchedFileCount,
                                                   matchedTotalBytes);
}

bool DPDatabaseManager::updateResultSessionUnreadable(int64_t sessionId, int64_t unreadableEntries) {
    return ResultDbOps::updateResultSessionUnreadable(connection_, sessionId, unreadableEntries);
}

bool DPDatabaseManager::updateResultSessionRootPath(int64_t sessionId, const std::string& rootPath) {
    return ResultDbOps::updateResultSessionRootPath(connection_, sessionId, rootPath);
}

bool DPDatabaseManager::updateResultSessionStatus(int64_t sessionId, const std::string& status,
                                                  int64_t elapsedMs) {
    return ResultDbOps::updateResultSessionStatus(connection_, sessionId, status, elapsedMs);
}

// Returns false when `counts` is null, the prepare or bind fails, or no row has the id; `counts`
// is written only once a row has been read.
bool DPDatabaseManager::readResultSessionCounts(int64_t sessionId, ResultSessionCounts* counts) {
    if (!connection_ || !counts)
        return false;
    SqliteStatement stmt =
        PrepareStatement(connection_,
                         "SELECT scanned_file_count, result_group_count, matched_file_count, "
                         "matched_total_bytes FROM scan_sessions WHERE session_id=?;");
    if (!stmt || sqlite3_bind_int64(stmt.get(), 1, sessionId) != SQLITE_OK ||
        sqlite3_step(stmt.get()) != SQLITE_ROW)
        return false;
    counts->scannedFiles = sqlite3_column_int64(stmt.get(), 0);
    counts->resultGroups = sqlite3_column_int64(stmt.get(), 1);
    counts->matchedFiles = sqlite3_column_int64(stmt.get(), 2);
    counts->matchedBytes = sqlite3_column_int64(stmt.get(), 3);
    return true;
}

bool DPDatabaseManager::cleanupPreviousResults(int64_t keepSessionId, const std::string& sourceType,
                                               const std::string& rootPath, const std::string& mode) {
    return ResultDbOps::cleanupPreviousResults(connection_, keepSessionId, sourceType, rootPath, mode);
}

}  // namespace DP
