/*
 * Looks up `cloud_files` row ids for provider, account, root and file id identities, and reads one
 * text column of a row by its id. resolveCloudFileIds prepares one lookup and rebinds it for each
 * identity, keeping only identities whose row is 'normal'; CloudFileIdentityHash lets the identity
 * key the returned map. cloudFileName and cloudThumbnailCachePath share one helper that returns an
 * empty string whenever the row cannot be read.
 */
#include "core/engine_log.h"
#include "core/result_saving.h"

#include <functional>

#include "core/result_db_detail.h"
#include "core/sqlite_access.h"

// Row ids and texts of `cloud_files` rows for the result saving.

namespace DP {

using ResultDbDetail::BindText;
using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::ResetStatement;

// Folds the four strings into one seed in a fixed order, mixing each part's hash with shifted
// copies of the running seed, so equal strings in different fields give different hashes.
size_t CloudFileIdentityHash::operator()(const CloudFileIdentity& identity) const noexcept {
    size_t seed = 0;
    for (const std::string* part :
         {&identity.provider, &identity.accountId, &identity.rootId, &identity.fileId})
        seed ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

namespace ResultDbOps {

CloudFileIdMap resolveCloudFileIds(sqlite3* db, const std::vector<CloudFileIdentity>& identities) {
    CloudFileIdMap resolved;
    if (!db || identities.empty())
        return resolved;
    LogWarn("[resolveCloudFileIds] resolving {} identities", identities.size());
    SqliteStatement stmt = PrepareStatement(db,
                                            "SELECT id FROM cloud_files WHERE provider = ? AND account_id = "
                                            "? AND root_id = ? AND file_id = ? AND "
                                            "file_state = 'normal';");
    if (!stmt) {
        LogWarn("[resolveCloudFileIds] prepare failed: {}", ErrorText(db));
        return resolved;
    }
    for (const CloudFileIdentity& identity : identities) {
        ResetStatement(stmt.get());
        BindText(stmt.get(), 1, identity.provider);
        BindText(stmt.get(), 2, identity.accountId);
        BindText(stmt.get(), 3, identity.rootId);
        BindText(stmt.get(), 4, identity.fileId);
        // Only the first matching row is read; an identity whose step returns no row is left out
        // of the map, so callers test for presence rather than a sentinel id.
        if (sqlite3_step(stmt.get()) == SQLITE_ROW)
            resolved.emplace(identity, sqlite3_column_int64(stmt.get(), 0));
    }
    LogWarn("[resolveCloudFileIds] resolved {} / {} identities", resolved.size(), identities.size());
    return resolved;
}

namespace {

// `sql` must take the row id as its only parameter. A null database, a failed prepare and no row
// all return an empty string, the same as a stored empty text.
std::string CloudFileText(sqlite3* db, int64_t cloudFileId, const char* sql) {
    if (!db)
        return {};
    SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt)
        return {};
    sqlite3_bind_int64(stmt.get(), 1, cloudFileId);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return {};
    return ColumnText(stmt.get(), 0);
}

}  // namespace

std::string cloudFileName(sqlite3* db, int64_t cloudFileId) {
    return CloudFileText(db, cloudFileId, "SELECT file_name FROM cloud_files WHERE id=?;");
}

std::string cloudThumbnailCachePath(sqlite3* db, int64_t cloudFileId) {
    return CloudFileText(db, cloudFileId, "SELECT thumbnail_cache_path_utf8 FROM cloud_files WHERE id=?;");
}

}  // namespace ResultDbOps
}  // namespace DP
