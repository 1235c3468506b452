// Account rows of the cloud tables (cloud_accounts).
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

using namespace ResultDbDetail;

// Inserts default_root_id as '' but leaves it out of the conflict update, so an existing default
// root survives an upsert. Both paths set both timestamps.
constexpr const char* kUpsertAccountSql =
    "INSERT INTO cloud_accounts(provider, account_id, display_name, email, status, scopes, default_root_id, "
    "secret_blob, secret_version, updated_at, last_refresh_at) VALUES(?, ?, ?, ?, ?, ?, '', ?, ?, CURRENT_TIMESTAMP, "
    "CURRENT_TIMESTAMP) ON CONFLICT(provider, account_id) DO UPDATE SET display_name=excluded.display_name, "
    "email=excluded.email, status=excluded.status, scopes=excluded.scopes, secret_blob=excluded.secret_blob, "
    "secret_version=excluded.secret_version, updated_at=CURRENT_TIMESTAMP, last_refresh_at=CURRENT_TIMESTAMP;";
constexpr const char* kListAccountsSql =
    "SELECT provider, account_id, display_name, email, status, scopes, secret_blob, secret_version FROM "
    "cloud_accounts ORDER BY provider, display_name, account_id;";
constexpr const char* kAccountTableExistsSql =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cloud_accounts';";
constexpr const char* kGetAccountSql =
    "SELECT provider, account_id, display_name, email, status, scopes, secret_blob, secret_version FROM "
    "cloud_accounts WHERE provider = ? AND account_id = ? LIMIT 1;";
constexpr const char* kDeleteAccountSql = "DELETE FROM cloud_accounts WHERE provider = ? AND account_id = ?;";
constexpr const char* kUpdateAccountStatusSql =
    "UPDATE cloud_accounts SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE provider = ? AND account_id = ?;";
constexpr const char* kUpdateAccountSecretSql =
    "UPDATE cloud_accounts SET secret_blob = ?, secret_version = ?, updated_at = CURRENT_TIMESTAMP, "
    "last_refresh_at = CURRENT_TIMESTAMP WHERE provider = ? AND account_id = ?;";

// Column order must match the SELECT lists of kListAccountsSql and kGetAccountSql. A NULL or empty
// blob leaves secret_blob empty.
CloudAccountRecord ReadAccount(sqlite3_stmt* stmt) {
    CloudAccountRecord a;
    a.provider = ColumnText(stmt, 0);
    a.account_id = ColumnText(stmt, 1);
    a.display_name = ColumnText(stmt, 2);
    a.email = ColumnText(stmt, 3);
    a.status = ColumnText(stmt, 4);
    a.scopes = ColumnText(stmt, 5);
    const void* blob = sqlite3_column_blob(stmt, 6);
    const int bytes = sqlite3_column_bytes(stmt, 6);
    if (blob && bytes > 0) {
        const auto* begin = static_cast<const std::uint8_t*>(blob);
        a.secret_blob.assign(begin, begin + bytes);
    }
    a.secret_version = sqlite3_column_int(stmt, 7);
    return a;
}

// Prepares, binds the texts in order, steps once; logs "<label> prepare/step failed".
bool RunTextStatement(sqlite3* db, const char* sql, const char* label, std::initializer_list<const std::string*> texts) {
    // Binds from index 1 in list order, so callers must pass texts in the order of the
    // placeholders. It steps once with no busy retry, unlike the upsert.
    const SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt) {
        LogError("{} prepare failed: {}", label, ErrorText(db));
        return false;
    }
    int index = 1;
    for (const std::string* text : texts)
        BindText(stmt.get(), index++, *text);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("{} step failed: {}", label, ErrorText(db));
        return false;
    }
    return true;
}

}  // namespace

bool DpCloudDatabaseManager::UpsertAccount(const CloudAccountRecord& account) {
    // mutex_ serialises every use of db_ by these methods.
    std::lock_guard lock(mutex_);
    const SqliteStatement stmt = PrepareStatement(db_, kUpsertAccountSql);
    if (!stmt) {
        LogError("UpsertCloudAccount prepare failed: {}", ErrorText(db_));
        return false;
    }
    sqlite3_stmt* s = stmt.get();
    BindText(s, 1, account.provider);
    BindText(s, 2, account.account_id);
    BindText(s, 3, account.display_name);
    BindText(s, 4, account.email);
    BindText(s, 5, account.status);
    BindText(s, 6, account.scopes);
    // An empty secret is stored as NULL, which ReadAccount reads back as empty.
    if (account.secret_blob.empty())
        sqlite3_bind_null(s, 7);
    else
        sqlite3_bind_blob(s, 7, account.secret_blob.data(), static_cast<int>(account.secret_blob.size()),
                          SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 8, account.secret_version);
    if (StepWithBusyRetry(db_, s, "UpsertCloudAccount") != SQLITE_DONE) {
        LogError("UpsertCloudAccount step failed: {}", ErrorText(db_));
        return false;
    }
    return true;
}

std::vector<CloudAccountRecord> DpCloudDatabaseManager::ListAccounts(std::string* error) {
    std::lock_guard lock(mutex_);
    std::vector<CloudAccountRecord> out;
    // Logs the failed step, puts the database file path and reason into error when given, and
    // returns an empty list.
    auto fail = [&](const char* step) {
        const std::string reason = ErrorText(db_);
        LogError("ListCloudAccounts {} failed: {}", step, reason);
        if (error) {
            const char* path = sqlite3_db_filename(db_, "main");
            *error = "Database cannot be read: " + std::string(path ? path : "") + " (" + reason + ")";
        }
        out.clear();
        return out;
    };
    if (error)
        error->clear();
    // A database without the cloud tables holds no account.
    const SqliteStatement table = PrepareStatement(db_, kAccountTableExistsSql);
    if (!table)
        return fail("prepare");
    const int found = sqlite3_step(table.get());
    // No row means the cloud_accounts table is absent: an empty list with error left cleared.
    if (found == SQLITE_DONE)
        return out;
    if (found != SQLITE_ROW)
        return fail("step");
    const SqliteStatement stmt = PrepareStatement(db_, kListAccountsSql);
    if (!stmt)
        return fail("prepare");
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        out.push_back(ReadAccount(stmt.get()));
    // An error partway through discards the rows already read.
    if (rc != SQLITE_DONE)
        return fail("step");
    return out;
}

bool DpCloudDatabaseManager::GetAccount(const std::string& provider, const std::string& accountId,
                                        CloudAccountRecord* out) {
    // A null out returns false before locking.
    if (!out)
        return false;
    std::lock_guard lock(mutex_);
    const SqliteStatement stmt = PrepareStatement(db_, kGetAccountSql);
    if (!stmt) {
        LogError("GetCloudAccount prepare failed: {}", ErrorText(db_));
        return false;
    }
    BindText(stmt.get(), 1, provider);
    BindText(stmt.get(), 2, accountId);
    // The secret is cleared before the step, so a miss leaves out's other fields as they were but
    // its secret empty.
    out->secret_blob.clear();
    // A missing row and a step error both return false, and neither is logged.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return false;
    *out = ReadAccount(stmt.get());
    return true;
}

bool DpCloudDatabaseManager::DeleteAccount(const std::string& provider, const std::string& accountId) {
    std::lock_guard lock(mutex_);
    // Deleting a row that does not exist still returns true.
    return RunTextStatement(db_, kDeleteAccountSql, "DeleteCloudAccount", {&provider, &accountId});
}

bool DpCloudDatabaseManager::UpdateAccountStatus(const std::string& provider, const std::string& accountId,
                                                 const std::string& status) {
    std::lock_guard lock(mutex_);
    // status comes first to match the SET placeholder, then the key columns.
    return RunTextStatement(db_, kUpdateAccountStatusSql, "UpdateCloudAccountStatus", {&status, &provider, &accountId});
}

bool DpCloudDatabaseManager::UpdateAccountSecret(const std::string& provider, const std::string& accountId,
                                                 const std::vector<std::uint8_t>& secretBlob,
                                                 std::int32_t secretVersion) {
    std::lock_guard lock(mutex_);
    const SqliteStatement stmt = PrepareStatement(db_, kUpdateAccountSecretSql);
    if (!stmt) {
        LogError("UpdateCloudAccountSecret prepare failed: {}", ErrorText(db_));
        return false;
    }
    sqlite3_stmt* s = stmt.get();
    sqlite3_bind_blob(s, 1, secretBlob.data(), static_cast<int>(secretBlob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, secretVersion);
    BindText(s, 3, provider);
    BindText(s, 4, accountId);
    if (StepWithBusyRetry(db_, s, "UpdateCloudAccountSecret") != SQLITE_DONE) {
        LogError("UpdateCloudAccountSecret step failed: {}", ErrorText(db_));
        return false;
    }
    // Returns false when no row matched; UpdateAccountStatus reports success in that case.
    return sqlite3_changes(db_) > 0;
}

}  // namespace DP
