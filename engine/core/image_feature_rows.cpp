// The result database's image feature cache: which feature store record holds the embedding of which
// image file. The vectors themselves are read through the caller's reader.

#include "core/image_feature_rows.h"

#include <sqlite3.h>

#include <memory>
#include <unordered_set>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"

namespace DP {
namespace {

using ResultDbDetail::BindText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::ResetStatement;

// One row per path, since the feature upsert is keyed on path; the store filter clause and the
// closing semicolon are added when the statement is built.
constexpr const char* kLoadSql =
    "SELECT f.size, f.mtime, e.dim, e.cache_path, e.feature_offset, f.detail_score, f.avg_r, f.avg_g, "
    "f.avg_b, f.store_id FROM image_features f INNER JOIN image_feature_entries e ON f.feature_id = "
    "e.feature_id "
    "WHERE f.path = ?";
// DO NOTHING keeps an existing (cache_path, feature_offset, dim) entry, so records pointing at the
// same stored vector share one feature_id; the select after the insert fetches the id in both
// cases.
constexpr const char* kInsertEntrySql =
    "INSERT INTO image_feature_entries(cache_path, feature_offset, dim, created_at) VALUES(?, ?, ?, "
    "strftime('%s','now')) ON CONFLICT(cache_path, feature_offset, dim) DO NOTHING;";
constexpr const char* kSelectEntrySql =
    "SELECT feature_id FROM image_feature_entries WHERE cache_path = ? AND feature_offset = ? AND dim = ?;";
// Keyed on path: a later write for the same path replaces every column, including which entry it
// points to.
constexpr const char* kUpsertFeatureSql =
    "INSERT INTO image_features(path, size, mtime, feature_id, updated_at, detail_score, avg_r, avg_g, "
    "avg_b, store_id) VALUES(?, ?, ?, ?, strftime('%s','now'), ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE "
    "SET size=excluded.size, mtime=excluded.mtime, feature_id=excluded.feature_id, "
    "updated_at=excluded.updated_at,detail_score=excluded.detail_score, avg_r=excluded.avg_r, "
    "avg_g=excluded.avg_g, avg_b=excluded.avg_b, store_id=excluded.store_id;";
// Mappings are deleted first because they find their entries through this subquery; once the
// entries were gone, the subquery would match nothing and the mappings would stay.
constexpr const char* kDeleteMappingsSql =
    "DELETE FROM image_features WHERE feature_id IN (SELECT feature_id FROM image_feature_entries WHERE "
    "cache_path = ?);";
constexpr const char* kDeleteEntriesSql = "DELETE FROM image_feature_entries WHERE cache_path = ?;";

}  // namespace

// Sorts each candidate into exactly one of `hits` or `misses`, each keeping input order. A hit
// needs a mapping row whose size and mtime equal the candidate's, a positive dim, a non-empty
// store path, an offset of at least 0, and a read that yields exactly dim floats. Stores that
// `read` reports missing are invalidated after the loop. A cancel empties both lists and returns
// false.
bool DPDatabaseManager::loadCachedImageFeatures(const std::vector<PathStampRecord>& candidates,
                                                std::vector<ImageEmbeddingRecord>* hits,
                                                std::vector<PathStampRecord>* misses,
                                                const std::string& storePathFilter,
                                                const FeatureVectorReader& read, ScansProgress* progress) {
    if (!hits || !misses || !read)
        return false;
    hits->clear();
    misses->clear();
    // With a filter, only rows whose entry lies in that store count; its value is bound as the
    // second parameter for every candidate.
    const std::string sql =
        std::string(kLoadSql) + (storePathFilter.empty() ? ";" : " AND e.cache_path = ?;");
    SqliteStatement statement = connection_ ? PrepareStatement(connection_, sql.c_str()) : nullptr;
    if (!statement) {
        LogError("Prepare loadCachedImageFeatures failed: {}", ErrorText(connection_));
        return false;
    }
    sqlite3_stmt* stmt = statement.get();

    std::unordered_set<std::string> missingStores;
    std::vector<float> vector;
    std::uint64_t missNoRow = 0;
    std::uint64_t missSizeMtime = 0;
    std::uint64_t missStore = 0;
    // Only the first step's row is read, which is the single row for this path.
    for (const PathStampRecord& candidate : candidates) {
        if (IsProgressCancelled(progress)) {
            hits->clear();
            misses->clear();
            return false;
        }
        BindText(stmt, 1, CommonUnit::PathToUtf8(candidate.path));
        if (!storePathFilter.empty())
            BindText(stmt, 2, storePathFilter);
        bool hit = false;
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            ++missNoRow;
        } else {
            const std::int64_t size = sqlite3_column_int64(stmt, 0);
            const std::int64_t mtime = sqlite3_column_int64(stmt, 1);
            const std::int64_t dim = sqlite3_column_int64(stmt, 2);
            // The stored size is compared as unsigned, so a negative stored size never matches. A
            // stored size of 1024 against a candidate size of 2048 is a miss counted in
            // missSizeMtime.
            if (static_cast<std::uint64_t>(size) != candidate.size || mtime != candidate.mtime || dim < 1) {
                ++missSizeMtime;
            } else {
                const std::string storePath = ResultDbDetail::ColumnText(stmt, 3);
                const std::int64_t offset = sqlite3_column_int64(stmt, 4);
                // An empty store path or a negative offset, such as the -1 that
                // upsertImageFeatures writes when it is given no offsets, is a miss that no miss
                // counter records.
                if (!storePath.empty() && offset >= 0) {
                    bool storeMissing = false;
                    // store_id is read back as 32 bits, the width upsertImageFeatures binds it
                    // with.
                    const auto identity = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 9));
                    const bool readable = read(storePath, identity, static_cast<std::uint64_t>(offset),
                                               static_cast<std::uint64_t>(dim), vector, storeMissing);
                    // A store can be reported missing whatever the read returned; it is only
                    // recorded here and invalidated once the loop is over.
                    if (storeMissing)
                        missingStores.insert(storePath);
                    // A read that fails or gives a length other than dim is counted in missStore,
                    // which the log names miss_dpfs.
                    if (readable && vector.size() == static_cast<std::size_t>(dim)) {
                        ImageEmbeddingRecord record;
                        record.path = candidate.path;
                        record.size = candidate.size;
                        record.mtime = static_cast<std::uint64_t>(candidate.mtime);
                        record.detailScore = static_cast<float>(sqlite3_column_double(stmt, 5));
                        record.avgR = static_cast<float>(sqlite3_column_double(stmt, 6));
                        record.avgG = static_cast<float>(sqlite3_column_double(stmt, 7));
                        record.avgB = static_cast<float>(sqlite3_column_double(stmt, 8));
                        record.embedding = vector;
                        hits->push_back(std::move(record));
                        hit = true;
                    } else {
                        ++missStore;
                    }
                }
            }
        }
        // Reset for the next candidate; every parameter is bound again before the next step.
        ResetStatement(stmt);
        if (!hit)
            misses->push_back(candidate);
    }
    // The statement is released before invalidation, which opens its own transaction on the same
    // connection.
    statement.reset();
    LogInfo(
        "[Perf][db_feature_cache] total={} hits={} misses={} miss_no_row={} miss_size_mtime={} "
        "miss_dpfs={}",
        candidates.size(), hits->size(), misses->size(), missNoRow, missSizeMtime, missStore);
    // The rows of a store that is gone describe vectors nobody has any more.
    for (const std::string& path : missingStores)
        invalidateImageFeatureCacheMappings(path);
    return true;
}

// For each record, makes sure an entry exists for (storePath, offset, embedding length), looks up
// its feature_id, then upserts the path's mapping to it. All records go through one transaction:
// any failure or cancel rolls back all of them, and an empty `records` returns true without
// touching the database.
bool DPDatabaseManager::upsertImageFeatures(const std::vector<ImageEmbeddingRecord>& records,
                                            const std::string& storePath, const std::vector<int64_t>& offsets,
                                            ScansProgress* progress, std::uint32_t storeIdentity) {
    if (records.empty())
        return true;
    if (IsProgressCancelled(progress))
        return false;
    // `offsets` is either empty, which stores -1 for every record, or holds exactly one offset per
    // record.
    if (!offsets.empty() && offsets.size() != records.size()) {
        LogError("upsertImageFeatures offsets mismatch: records={} offsets={}", records.size(),
                 offsets.size());
        return false;
    }
    // The statements are prepared in a chain, so one failed prepare leaves upsertFeature null and
    // is reported once.
    SqliteStatement insertEntry = connection_ ? PrepareStatement(connection_, kInsertEntrySql) : nullptr;
    SqliteStatement selectEntry = insertEntry ? PrepareStatement(connection_, kSelectEntrySql) : nullptr;
    SqliteStatement upsertFeature = selectEntry ? PrepareStatement(connection_, kUpsertFeatureSql) : nullptr;
    if (!upsertFeature) {
        LogError("Prepare upsertImageFeatures failed: {}", ErrorText(connection_));
        return false;
    }

    beginTransaction();
    bool ok = true;
    for (std::size_t i = 0; i < records.size() && ok; ++i) {
        if (IsProgressCancelled(progress)) {
            ok = false;
            break;
        }
        const ImageEmbeddingRecord& record = records[i];
        const std::int64_t offset = offsets.empty() ? -1 : offsets[i];
        // The dim is the embedding's length, so records share an entry only when store, offset and
        // length all match.
        const auto dim = static_cast<std::int64_t>(record.embedding.size());
        const std::string pathUtf8 = CommonUnit::PathToUtf8(record.path);

        sqlite3_stmt* stmt = insertEntry.get();
        BindText(stmt, 1, storePath);
        sqlite3_bind_int64(stmt, 2, offset);
        sqlite3_bind_int64(stmt, 3, dim);
        if (StepWithBusyRetry(connection_, stmt, "Insert feature entry") != SQLITE_DONE) {
            LogError("Insert feature entry failed [{}]: {}", LogSafe(pathUtf8), ErrorText(connection_));
            ok = false;
        }
        ResetStatement(stmt);
        if (!ok)
            break;

        stmt = selectEntry.get();
        BindText(stmt, 1, storePath);
        sqlite3_bind_int64(stmt, 2, offset);
        sqlite3_bind_int64(stmt, 3, dim);
        std::int64_t featureId = 0;
        // The entry was inserted or already present inside this transaction, so a missing row
        // means the lookup itself failed.
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            featureId = sqlite3_column_int64(stmt, 0);
        } else {
            LogError("Select feature entry failed [{}]", LogSafe(pathUtf8));
            ok = false;
        }
        ResetStatement(stmt);
        if (!ok)
            break;

        stmt = upsertFeature.get();
        BindText(stmt, 1, pathUtf8);
        sqlite3_bind_int64(stmt, 2, static_cast<std::int64_t>(record.size));
        sqlite3_bind_int64(stmt, 3, static_cast<std::int64_t>(record.mtime));
        sqlite3_bind_int64(stmt, 4, featureId);
        sqlite3_bind_double(stmt, 5, static_cast<double>(record.detailScore));
        sqlite3_bind_double(stmt, 6, static_cast<double>(record.avgR));
        sqlite3_bind_double(stmt, 7, static_cast<double>(record.avgG));
        sqlite3_bind_double(stmt, 8, static_cast<double>(record.avgB));
        sqlite3_bind_int64(stmt, 9, static_cast<std::int64_t>(storeIdentity));
        if (StepWithBusyRetry(connection_, stmt, "Upsert image feature mapping") != SQLITE_DONE) {
            LogError("Upsert image feature mapping failed [{}]: {}", LogSafe(pathUtf8),
                     ErrorText(connection_));
            ok = false;
        }
        ResetStatement(stmt);
    }
    // The statements are finalized before the commit or rollback ends the transaction.
    insertEntry.reset();
    selectEntry.reset();
    upsertFeature.reset();
    if (ok)
        commitTransaction();
    else
        rollbackTransaction();
    return ok;
}

// Removes every mapping that points into `storePath`, then the store's entries, in one
// transaction, and logs how many rows of each went. Without a connection or with an empty path it
// returns false and does nothing.
bool DPDatabaseManager::invalidateImageFeatureCacheMappings(const std::string& storePath) {
    if (!connection_ || storePath.empty())
        return false;
    SqliteStatement deleteMappings = PrepareStatement(connection_, kDeleteMappingsSql);
    SqliteStatement deleteEntries =
        deleteMappings ? PrepareStatement(connection_, kDeleteEntriesSql) : nullptr;
    if (!deleteEntries) {
        LogError("Prepare invalidateImageFeatureCacheMappings failed: {}", ErrorText(connection_));
        return false;
    }
    const std::string pathText = LogSafe(storePath);
    ScopedTransaction transaction(connection_);
    if (!transaction.Begin("Begin stale feature mapping invalidation")) {
        LogError("Begin image feature cache mapping invalidation failed path={} error={}", pathText,
                 ErrorText(connection_));
        return false;
    }
    BindText(deleteMappings.get(), 1, storePath);
    BindText(deleteEntries.get(), 1, storePath);
    int mappings = 0;
    int entries = 0;
    // sqlite3_changes reports only the most recent statement, so each count is read right after
    // its own step.
    bool ok = StepWithBusyRetry(connection_, deleteMappings.get(), "Delete stale image feature mappings") ==
              SQLITE_DONE;
    if (ok) {
        mappings = sqlite3_changes(connection_);
        ok = StepWithBusyRetry(connection_, deleteEntries.get(), "Delete stale image feature entries") ==
             SQLITE_DONE;
        if (ok)
            entries = sqlite3_changes(connection_);
    }
    if (!ok) {
        // The error text is taken before the reset and the rollback, which can replace the
        // connection's message.
        const std::string error = ErrorText(connection_);
        deleteMappings.reset();
        deleteEntries.reset();
        transaction.Rollback("Rollback stale feature mapping invalidation");
        LogError("Invalidate image feature cache mappings failed path={} error={}", pathText, error);
        return false;
    }
    deleteMappings.reset();
    deleteEntries.reset();
    if (const TransactionStep committed = transaction.Commit("Commit stale feature mapping invalidation");
        !committed) {
        const std::string& error = committed.message;
        // A failed commit is followed by an explicit rollback, and the commit's own message is the
        // one logged.
        transaction.Rollback("Rollback stale feature mapping invalidation after commit failure");
        LogError("Commit image feature cache mapping invalidation failed path={} error={}", pathText, error);
        return false;
    }
    LogInfo("[FeatureStore] invalidated cache mappings path={} mappings={} entries={}", pathText, mappings,
            entries);
    return true;
}

namespace ResultDbOps {

// Deletes the feature mappings of the given paths in one transaction; their entries in
// image_feature_entries stay. With no paths nothing is begun.
void dropImageFeaturesOfPaths(sqlite3* db, const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    ScopedTransaction transaction(db);
    if (!transaction.Begin())
        return;
    SqliteStatement dropFeatures = PrepareStatement(db, "DELETE FROM image_features WHERE path = ?;");
    for (const std::string& path : paths) {
        // When the prepare failed, the loop ends at once and an empty transaction is committed.
        if (!dropFeatures)
            break;
        // The reset comes before each bind so that one prepared statement serves every path.
        sqlite3_reset(dropFeatures.get());
        BindText(dropFeatures.get(), 1, path);
        sqlite3_step(dropFeatures.get());
    }
    dropFeatures.reset();
    transaction.Commit();
}

}  // namespace ResultDbOps

}  // namespace DP
