#include "core/database_manager.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/common_unit.h"
#include "core/database_connection.h"
#include "core/database_schema.h"
#include "core/db_diagnostics.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE.
constexpr int kEngineOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// A path already in `files` (its path is UNIQUE) keeps its row untouched, and a new row starts at
// status 0. Parameters in order: path, size, mtime, folder, last_seen_tick, flagtype.
constexpr const char* kInsertFileSql =
    "INSERT OR IGNORE INTO files (path,size,mtime,folder,last_seen_tick,status,flagtype) VALUES "
    "(?,?,?,?,?,0,?);";
// In SET, `size` and `mtime` inside the CASE are the row's old values, so the new size and mtime
// are bound twice (1–2 and again 6–7). Example: stored size 100, bound size 120 resets status to
// 0; an unchanged size and mtime keep the status.
constexpr const char* kUpdateFileSql =
    "UPDATE files SET size=?, mtime=?, last_seen_tick=?, folder=?, flagtype=?, status=(CASE WHEN size!=? OR "
    "mtime!=? THEN 0 ELSE status END) WHERE path=?;";
// Hash and status are bound twice (1–2 and 4–5). A row that already holds both values is not
// rewritten; a NULL hash always is.
constexpr const char* kUpdateHashSql =
    "UPDATE files SET hash = ?, status = ? WHERE path = ? AND (hash IS NULL OR hash != ? OR status != ?);";

// Configuration of the connection. NORMAL keeps the delete journal durable under WAL at little cost.
constexpr const char* kConfigPragmas[] = {
    "PRAGMA synchronous = NORMAL;",
    "PRAGMA temp_store = MEMORY;",
    "PRAGMA cache_size = -200000;",
};

// Page size of a database this connection creates; an existing file keeps its own. A large result save
// then takes a quarter of the page writes and fewer b-tree steps than with 4 KiB pages.
constexpr const char* kNewDatabasePageSize = "PRAGMA page_size = 16384;";

// Gives fixed text when there is no handle, so error messages built from it always have something
// to show.
const char* ConnectionErrorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "no connection";
}

// The mode the journal_mode pragma reports is the one in force; asking for WAL can leave another.
bool SetWalJournalMode(sqlite3* db, bool existed, const std::string& pathUtf8) {
    std::string mode;
    const bool ran = ExecLoggedWaiting(db, existed ? "journal_mode_open" : "journal_mode_init",
                                       "PRAGMA journal_mode = WAL;", kEngineBusyTimeoutMs, &mode);
    if (ran && CommonUnit::ToLowerAscii(mode) == "wal")
        return true;
    if (existed)
        LogLine(spdlog::level::warn,
                "DB Warning: WAL journal mode failed, falling back to DELETE for path={}", LogSafe(pathUtf8));
    else
        LogLine(spdlog::level::warn,
                "DB Warning: WAL journal mode failed for new db, falling back to DELETE for path={}",
                LogSafe(pathUtf8));
    return ExecLoggedWaiting(db, existed ? "journal_mode_open_fallback" : "journal_mode_init_fallback",
                             "PRAGMA journal_mode = DELETE;", kEngineBusyTimeoutMs);
}

}  // namespace

// close() finalizes the statements even when the connection is already gone.
DPDatabaseManager::~DPDatabaseManager() {
    close();
    // A transaction step on a closed manager leaves an empty record behind; it must not outlive the manager.
    EraseTransactionAssociation(this);
}

// Returns false without touching the current connection for an empty path, because that check
// comes before the close below.
bool DPDatabaseManager::open(const std::string& dbPathUtf8) {
    if (dbPathUtf8.empty()) {
        LogLine(spdlog::level::err, "DB Error: empty db path");
        return false;
    }
    // A reopen first finalizes the old statements, checkpoints and erases the old association.
    if (connection_)
        close();

    // Paths are UTF-8 bytes on this platform and go to the file system unchanged.
    const std::filesystem::path path(dbPathUtf8);
    // A folder that cannot be created is only logged. SQLite's own open then fails and reports
    // why.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            LogWarn("DB Warning: failed to create db parent directory [{}]: {}",
                    LogSafe(CommonUnit::PathToUtf8(path.parent_path())), ec.message());
    }
    std::error_code existsError;
    // An error while checking for the file counts as "not there", so the new-file page size and
    // log tags are used.
    const bool existed = std::filesystem::exists(path, existsError) && !existsError;

    // An unconvertible path is refused before any open attempt, with no connection made.
    if (CommonUnit::Utf8ToWideNullTerminated(dbPathUtf8).empty()) {
        LogLine(spdlog::level::err, "DB Error: failed to convert db path to UTF-16");
        return false;
    }

    // Another program's database, or one a newer version made, is left exactly as it is: this is decided
    // before the file is opened for writing, so nothing is switched, created or added.
    openError_.clear();
    DatabaseOpenRequest request;
    request.pathUtf8 = dbPathUtf8;
    request.flags = kEngineOpenFlags;
    request.busyTimeoutMs = kEngineBusyTimeoutMs;
    request.role = kEngineRole;
    DatabaseOpenResult opened = OpenDatabaseConnection(request);
    // Refused: the file check's one-line reason becomes openError_ as is.
    if (opened.status == DatabaseOpenStatus::Refused) {
        openError_ = std::move(opened.reason);
        LogLine(spdlog::level::err, "DB Error: {}", LogSafe(openError_));
        return false;
    }
    // Any other non-Opened status is a plain SQLite open failure and carries its rc and extended
    // rc.
    if (opened.status != DatabaseOpenStatus::Opened) {
        LogLine(spdlog::level::err, "DB Error: sqlite3_open16 failed rc={} err={} ext={}", opened.rc,
                opened.reason, opened.extendedRc);
        openError_ = "Failed to open db: " + dbPathUtf8 + " (" + opened.reason + ")";
        connection_ = nullptr;
        return false;
    }
    // From here on every failure must leave through failOpen, so that the handle and any statement
    // already prepared are released.
    connection_ = opened.db;
    // A failure after the connection exists says SQLite's reason (a full disk, a read-only folder).
    const auto failOpen = [this, &dbPathUtf8] {
        openError_ = "Failed to open db: " + dbPathUtf8 + " (" + ConnectionErrorText(connection_) + ")";
        closeFailedOpen();
        return false;
    };

    for (const char* pragma : kConfigPragmas) {
        if (!ExecLogged(connection_, "config", pragma))
            return failOpen();
    }
    // Takes effect only while the file is still empty: a database another connection created meanwhile
    // keeps the size it was made with. A refusal only costs speed.
    if (!existed)
        ExecLogged(connection_, "config", kNewDatabasePageSize);
    // Neither WAL nor DELETE could be set: the connection is unusable.
    if (!SetWalJournalMode(connection_, existed, dbPathUtf8))
        return failOpen();
    // Creates or upgrades the tables on this connection. The schema may already have been partly
    // written when this fails.
    if (!DPDatabaseSchema::initialize(connection_)) {
        LogLine(spdlog::level::err, "Database schema initialization failed");
        return failOpen();
    }

    // One table drives the prepare loop, and finalizeStatements lists the same three slots.
    const std::pair<const char*, sqlite3_stmt**> statements[] = {
        {kInsertFileSql, &insertFileStatement_},
        {kUpdateFileSql, &updateFileStatement_},
        {kUpdateHashSql, &updateHashStatement_},
    };
    for (const auto& [sql, slot] : statements) {
        // sqlite3_prepare_v2 leaves a failed slot null, so failOpen only finalizes the statements
        // prepared before it.
        if (sqlite3_prepare_v2(connection_, sql, -1, slot, nullptr) != SQLITE_OK) {
            LogLine(spdlog::level::err, "Prepare statements failed: {}", sqlite3_errmsg(connection_));
            return failOpen();
        }
    }

    // The result is ignored; a refusal leaves the connection as it is.
    sqlite3_exec(connection_, "PRAGMA locking_mode = NORMAL;", nullptr, nullptr, nullptr);

    // The association is stored only after every step succeeded, so closeFailedOpen has none to
    // erase.
    const uint64_t connectionId = DbDiagnostics::ConnectionIdForHandle(connection_);
    StoreTransactionAssociation(this, TransactionAssociation{connectionId, 0, 0, 0});
    LogLine(spdlog::level::info, "Database connected and optimized.");
    return true;
}

// Each slot is nulled after its finalize, so a second call finalizes nothing.
void DPDatabaseManager::finalizeStatements() {
    for (sqlite3_stmt** slot : {&insertFileStatement_, &updateFileStatement_, &updateHashStatement_}) {
        if (*slot) {
            sqlite3_finalize(*slot);
            *slot = nullptr;
        }
    }
}

// Unlike close(), it does not checkpoint a connection that was never fully set up.
void DPDatabaseManager::closeFailedOpen() {
    finalizeStatements();
    CloseDatabaseConnection(connection_, kEngineRole);
    connection_ = nullptr;
}

// Statements are finalized before the null check, so they are released even without a connection.
void DPDatabaseManager::close() {
    finalizeStatements();
    if (!connection_)
        return;

    // The result is ignored: a checkpoint blocked by a reader does not stop the close.
    sqlite3_exec(connection_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    CloseDatabaseConnection(connection_, kEngineRole);
    // Dropped here and again in the destructor, so a later transaction step on the closed manager
    // finds no stale ids.
    EraseTransactionAssociation(this);
    connection_ = nullptr;
}

// SQLITE_TRANSIENT makes SQLite copy each string. A session id with no row still steps to
// SQLITE_DONE, so true is returned though no row changed.
bool DPDatabaseManager::updateResultSessionSourceType(int64_t sessionId, const std::string& sourceType,
                                                      const std::string& cloudProvider,
                                                      const std::string& cloudAccountId) {
    const SqliteStatement stmt = PrepareStatement(connection_,
                                                  "UPDATE scan_sessions SET source_type = ?, cloud_provider "
                                                  "= ?, cloud_account_id = ? WHERE session_id = ?;");
    if (!stmt) {
        LogLine(spdlog::level::err, "updateResultSessionSourceType prepare failed: {}",
                ConnectionErrorText(connection_));
        return false;
    }
    sqlite3_bind_text(stmt.get(), 1, sourceType.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt.get(), 2, cloudProvider.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt.get(), 3, cloudAccountId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt.get(), 4, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE)
        return false;
    LogLine(spdlog::level::info, "[Phase1][session] updated session_id={} source_type={}", sessionId,
            LogSafe(sourceType));
    return true;
}

// The parameters are unnamed because none of them is read.
bool DPDatabaseManager::initializeResultGroupStats(int64_t /*sessionId*/, const std::string& /*groupType*/,
                                                   ScansProgress* /*progress*/) {
    return true;
}

// The group_type column has INTEGER affinity, so the bound text "0" or "1" compares as a number.
// COALESCE makes a session with no groups of that type yield 0.
int DPDatabaseManager::maxResultGroupId(int64_t sessionId, const std::string& groupType) {
    if (!connection_)
        return 0;
    const SqliteStatement stmt = PrepareStatement(
        connection_,
        "SELECT COALESCE(MAX(group_id), 0) FROM result_groups WHERE session_id=? AND group_type=?;");
    if (!stmt)
        return 0;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_text(stmt.get(), 2, groupType.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int(stmt.get(), 0);
}

// Each value is copied with its byte count from sqlite3_column_bytes, and empty values are
// skipped. A step error ends the loop and returns the rows read so far.
std::vector<std::string> DPDatabaseManager::getEnabledIgnoreFilePaths() {
    std::vector<std::string> paths;
    if (!connection_)
        return paths;
    const SqliteStatement stmt = PrepareStatement(
        connection_,
        "SELECT match_value FROM ignore_rules WHERE rule_type = 'file_path' AND is_enabled = 1;");
    if (!stmt) {
        LogLine(spdlog::level::err, "getEnabledIgnoreFilePaths prepare failed: {}",
                ConnectionErrorText(connection_));
        return paths;
    }
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
        const int bytes = sqlite3_column_bytes(stmt.get(), 0);
        if (text && bytes > 0)
            paths.emplace_back(text, static_cast<std::size_t>(bytes));
    }
    return paths;
}

// The shared transaction helpers take the manager's address as the key of its association record.
bool DPDatabaseManager::beginTransaction() {
    return BeginEngineTransaction(this, connection_);
}

bool DPDatabaseManager::commitTransaction() {
    return CommitEngineTransaction(this, connection_);
}

bool DPDatabaseManager::rollbackTransaction() {
    return RollbackEngineTransaction(this, connection_);
}

}  // namespace DP
