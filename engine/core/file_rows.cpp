/*
 * Saves scanned files into the SQLite `files` and `cloud_files` tables and reads back the
 * hash-cache view of `files`. For a local scan, stored rows are read first, files that have not
 * changed keep their stored ids, and the rest are written in multi-row upserts inside one
 * transaction; the result maps each path to its row id. Bare path rows go through
 * upsertLocalPaths, then upsertLocalPathRows, then writeLocalPathRows: existing ids are looked up,
 * their metadata is updated, and missing paths are inserted, with new ids taken from consecutive
 * rowids when that can be confirmed. The DPFileCacheDatabase methods record size and mtime per
 * tick, pick same-size candidates for hashing, and store the hashes. Progress is reported after
 * each chunk, and a cancelled progress makes the call return false.
 */
#include "core/file_rows.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/database_schema.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/pipeline_records.h"
#include "core/result_db_detail.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"
#include "core/sqlite_access.h"
#include "core/text_order.h"

namespace DP {

using ResultDbDetail::BindText;
using ResultDbDetail::BindTextNoCopy;
using ResultDbDetail::ChunkStatements;
using ResultDbDetail::ColumnText;
using ResultDbDetail::CurrentTimestampText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::RepeatJoined;
using ResultDbDetail::ResetStatement;

namespace {

// Stage ids used for progress: the save-files stage covers all the upserts, and the
// image-dimensions stage covers only updateImageDimensions.
constexpr RunPhase kSaveFilesStage = RunPhase::SaveFiles;
constexpr RunPhase kImageDimensionsStage = RunPhase::ImageDimensions;

// Rows per statement: 2000 placeholders in a lookup IN list, 1000 rows of 10 parameters (10000
// bound values) per file write, and 500 rows per path chunk, which at 9 parameters a row is 4500
// values.
constexpr size_t kLocalFileLookupChunk = 2000;
constexpr size_t kLocalFileWriteBatch = 1000;
constexpr size_t kLocalPathChunk = 500;
// With 2500 records updated, progress is reported at 1000 and 2000 only; the final count is not
// reported.
constexpr uint64_t kImageDimensionsReportEvery = 1000;

// Bound as root_id when a cloud file has an empty rootId, so every row's conflict key (provider,
// account_id, root_id, file_id) has a non-empty root.
constexpr const char* kLegacyUnknownRootId = "legacy_unknown";
// Written as provider_hash_kind only when providerHash is non-empty; an empty hash binds an empty
// view in its place.
constexpr const char* kProviderHashKindMd5 = "md5";

// The stored columns that SameAsStored compares with a scanned file; id becomes the mapping's
// fileId when nothing differs.
struct StoredFileRow {
    int64_t id = 0;
    int64_t size = 0;
    int64_t mtime = 0;
    std::string hash;
    int32_t status = 0;
    int32_t flagtype = 0;
};

// Reads the stored rows of the given paths. False when a chunk cannot be read.
bool ReadStoredRows(sqlite3* db, const std::vector<ScannedFile>& files,
                    std::unordered_map<std::string, StoredFileRow>& rows) {
    // 4500 files are read in chunks of 2000, 2000 and 500. Paths with no row add nothing to the
    // map, and a path listed twice ends up under a single key.
    for (size_t begin = 0; begin < files.size(); begin += kLocalFileLookupChunk) {
        const size_t count = std::min(kLocalFileLookupChunk, files.size() - begin);
        const std::string sql =
            "SELECT path, id, size, mtime, hash, status, flagtype FROM files WHERE path IN (" +
            RepeatJoined("?", count, ", ") + ");";
        // Prepared again for each chunk, because the placeholder count follows the chunk size and
        // the last chunk is usually shorter.
        SqliteStatement stmt = PrepareStatement(db, sql.c_str());
        if (!stmt)
            return false;
        for (size_t i = 0; i < count; ++i)
            BindTextNoCopy(stmt.get(), static_cast<int>(i + 1), files[begin + i].path);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            // The map is keyed by path, so a row whose path is NULL cannot be stored and is
            // skipped.
            if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL)
                continue;
            StoredFileRow row;
            row.id = sqlite3_column_int64(stmt.get(), 1);
            row.size = sqlite3_column_int64(stmt.get(), 2);
            row.mtime = sqlite3_column_int64(stmt.get(), 3);
            row.hash = ColumnText(stmt.get(), 4);
            row.status = sqlite3_column_int(stmt.get(), 5);
            row.flagtype = sqlite3_column_int(stmt.get(), 6);
            rows[ColumnText(stmt.get(), 0)] = std::move(row);
        }
        // A step error fails the whole read. Rows already collected stay in the map, but the
        // caller returns false without using them.
        if (rc != SQLITE_DONE)
            return false;
    }
    return true;
}

// True only when the query prepares and steps and EXISTS yields 0. A prepare or step failure
// counts as not empty, so callers go on to per-path lookups.
bool TableIsEmpty(sqlite3* db) {
    SqliteStatement stmt = PrepareStatement(db, "SELECT EXISTS(SELECT 1 FROM files);");
    return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_int64(stmt.get(), 0) == 0;
}

// Any difference in size, mtime, hash, status or flagtype counts as changed and sends the file to
// be written.
bool SameAsStored(const ScannedFile& file, const StoredFileRow& row) {
    return static_cast<int64_t>(file.size) == row.size && file.mtime == row.mtime && file.hash == row.hash &&
           file.status == row.status && file.flagtype == row.flagtype;
}

// Writes one batch of files in one statement; the returned ids are matched to the files by path
// (SQLite does not promise the RETURNING rows in insert order).
bool WriteLocalFileBatch(sqlite3* db, const std::vector<ScannedFile>& files, const std::vector<size_t>& batch,
                         int32_t tick, std::vector<SavedFileMapping>& out) {
    // One group of ten placeholders per file, bound in the order of the column list; SQLite fills
    // updated_at itself.
    static constexpr const char* kRow = "(?,?,?,?,?,?,?,?,?,?,CURRENT_TIMESTAMP)";
    // A new path is inserted. An existing path has every scanned column and last_seen_tick
    // overwritten with this run's values. RETURNING yields path and id for inserted and updated
    // rows alike.
    const std::string sql =
        "INSERT INTO files(path, folder, file_name, file_ext, size, mtime, hash, status, flagtype, "
        "last_seen_tick, updated_at) VALUES " +
        RepeatJoined(kRow, batch.size(), ", ") +
        " ON CONFLICT(path) DO UPDATE SET folder=excluded.folder, file_name=excluded.file_name, "
        "file_ext=excluded.file_ext, size=excluded.size, mtime=excluded.mtime, hash=excluded.hash, "
        "status=excluded.status, flagtype=excluded.flagtype, last_seen_tick=excluded.last_seen_tick, "
        "updated_at=CURRENT_TIMESTAMP RETURNING path, id;";
    SqliteStatement stmt = PrepareStatement(db, sql.c_str());
    if (!stmt)
        return false;
    // Parameters run from 1 to 10 × batch.size(), and each group must follow the column order
    // above.
    int index = 1;
    for (size_t position : batch) {
        const ScannedFile& file = files[position];
        BindTextNoCopy(stmt.get(), index++, file.path);
        BindTextNoCopy(stmt.get(), index++, file.folder());
        BindTextNoCopy(stmt.get(), index++, file.file_name());
        BindTextNoCopy(stmt.get(), index++, file.file_ext);
        sqlite3_bind_int64(stmt.get(), index++, static_cast<int64_t>(file.size));
        sqlite3_bind_int64(stmt.get(), index++, file.mtime);
        BindTextNoCopy(stmt.get(), index++, file.hash);
        sqlite3_bind_int(stmt.get(), index++, file.status);
        sqlite3_bind_int(stmt.get(), index++, file.flagtype);
        sqlite3_bind_int(stmt.get(), index++, tick);
    }
    // Ids are gathered by path from the RETURNING rows and then handed out to the batch positions
    // below.
    std::unordered_map<std::string, int64_t> idByPath;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        idByPath[ColumnText(stmt.get(), 0)] = sqlite3_column_int64(stmt.get(), 1);
    if (rc != SQLITE_DONE)
        return false;
    // Every position in the batch must find its path among the returned rows; one missing path
    // fails the save.
    for (size_t position : batch) {
        const auto found = idByPath.find(files[position].path);
        if (found == idByPath.end())
            return false;
        // out is indexed by position in files, so each entry stays aligned with its file whatever
        // order the batches arrive in.
        out[position] = {files[position].path, found->second, 0};
    }
    return true;
}

// Returns a copy of the mapped value, or fallback when the key is absent.
template <typename Map, typename Value>
Value LookupOr(const Map& map, const std::string& key, Value fallback) {
    const auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

// Fills ids[i] with the row id of rows[i].path, 0 when it has no row yet.
bool SelectPathRowIds(sqlite3* db, const std::vector<LocalPathRow>& rows, std::vector<int64_t>& ids,
                      ScansProgress* progress) {
    // A statement with an IN list of n placeholders is obtained for each chunk size through the
    // builder lambda.
    ChunkStatements statements(kLocalPathChunk);
    std::unordered_map<std::string, int64_t> idOfPath;
    for (size_t begin = 0; begin < rows.size(); begin += kLocalPathChunk) {
        const size_t count = std::min(kLocalPathChunk, rows.size() - begin);
        sqlite3_stmt* stmt = statements.For(db, count, [](size_t n) {
            return "SELECT path, id FROM files WHERE path IN (" + RepeatJoined("?", n, ", ") + ");";
        });
        if (!stmt) {
            LogError("[upsertLocalPaths] SELECT prepare failed: {}", ErrorText(db));
            return false;
        }
        for (size_t k = 0; k < count; ++k)
            BindTextNoCopy(stmt, static_cast<int>(k + 1), rows[begin + k].path);
        // Cleared for each chunk, so a chunk's paths are matched only against that chunk's result
        // rows.
        idOfPath.clear();
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            idOfPath[ColumnText(stmt, 0)] = sqlite3_column_int64(stmt, 1);
        if (rc != SQLITE_DONE) {
            LogError("[upsertLocalPaths] SELECT failed: {}", ErrorText(db));
            return false;
        }
        // Paths with no row leave their ids entry untouched; writeLocalPathRows has already set
        // every entry to 0.
        for (size_t k = 0; k < count; ++k) {
            const auto found = idOfPath.find(std::string(rows[begin + k].path));
            if (found != idOfPath.end())
                ids[begin + k] = found->second;
        }
        // Progress counts rows out of rows.size(): 1200 rows report 500, 1000 and 1200.
        ReportStageProgress(progress, kSaveFilesStage, begin + count, rows.size());
        if (IsProgressCancelled(progress))
            return false;
    }
    return true;
}

// Takes the size (unless it is not known) and a positive mtime or dimension of the rows that already had a
// `files` row: the row holds what the latest scan saw.
bool UpdatePathMetadata(sqlite3* db, const std::vector<LocalPathRow>& rows, const std::vector<int64_t>& ids,
                        ScansProgress* progress) {
    // Parameter ?6 (keepStoredSize) keeps the stored size. mtime and each dimension are replaced
    // only when positive, so 0 leaves the stored value. For example, mtime 0, dimensions (0,0) and
    // keepStoredSize true change only updated_at.
    SqliteStatement stmt = PrepareStatement(
        db,
        "UPDATE files SET size=CASE WHEN ?6 THEN size ELSE ?1 END, mtime=CASE WHEN ?2>0 THEN ?2 ELSE mtime "
        "END, image_width=CASE WHEN ?3>0 THEN ?3 ELSE image_width END, image_height=CASE WHEN ?4>0 THEN ?4 "
        "ELSE image_height END, updated_at=CURRENT_TIMESTAMP WHERE id=?5;");
    if (!stmt) {
        LogError("[upsertLocalPaths] metadata UPDATE prepare failed: {}", ErrorText(db));
        return false;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const LocalPathRow& row = rows[i];
        // Rows without an existing id are left to InsertMissingPaths.
        if (ids[i] <= 0)
            continue;
        ResetStatement(stmt.get());
        sqlite3_bind_int64(stmt.get(), 1, row.size);
        sqlite3_bind_int64(stmt.get(), 2, row.mtime);
        sqlite3_bind_int(stmt.get(), 3, row.dimensions.first);
        sqlite3_bind_int(stmt.get(), 4, row.dimensions.second);
        sqlite3_bind_int64(stmt.get(), 5, ids[i]);
        sqlite3_bind_int(stmt.get(), 6, row.keepStoredSize ? 1 : 0);
        // Any result other than SQLITE_DONE logs the path and stops the whole update.
        if (StepWithBusyRetry(db, stmt.get(), "upsertLocalPaths metadata UPDATE") != SQLITE_DONE) {
            LogError("[upsertLocalPaths] metadata UPDATE failed path={} err={}", LogSafe(row.path),
                     ErrorText(db));
            return false;
        }
        // Cancellation is checked after each row; this pass reports no progress of its own.
        if (IsProgressCancelled(progress))
            return false;
    }
    return true;
}

// The row id of one path, 0 when it has none.
int64_t PathRowId(sqlite3_stmt* lookup, std::string_view path) {
    // The shared lookup is reset before binding and again after reading, so no step is still
    // pending between calls.
    sqlite3_reset(lookup);
    BindTextNoCopy(lookup, 1, path);
    // A path with no row and a step error both give 0, and the caller treats 0 as "not confirmed".
    const int64_t id = sqlite3_step(lookup) == SQLITE_ROW ? sqlite3_column_int64(lookup, 0) : 0;
    sqlite3_reset(lookup);
    return id;
}

// Inserts the rows without an id in path order and takes the new ids, kLocalPathChunk rows per statement.
// A path that has a row by the time it is inserted (listed twice, or added meanwhile) is updated as an
// existing row would be.
bool InsertMissingPaths(sqlite3* db, const std::vector<LocalPathRow>& rows, std::vector<int64_t>& ids,
                        ScansProgress* progress) {
    // Positions in rows whose paths still need a row.
    std::vector<size_t> missing;
    for (size_t i = 0; i < rows.size(); ++i)
        if (ids[i] <= 0)
            missing.push_back(i);
    if (missing.empty())
        return true;
    // Rows that come in strictly rising path order (the result save gives them so) need no sort.
    bool rising = true;
    // The order must be strictly rising, so two equal adjacent paths make rising false and force
    // the sort below.
    for (size_t k = 1; k < missing.size() && rising; ++k)
        rising = rows[missing[k - 1]].path < rows[missing[k]].path;
    if (!rising)
        SortByTextBytes(missing, [&rows](size_t i) { return rows[i].path; });

    static constexpr std::string_view kHead =
        "INSERT INTO files(path, folder, file_name, file_ext, size, mtime, image_width, image_height, hash, "
        "status, flagtype, last_seen_tick, updated_at) VALUES ";
    // Nine placeholders per row. hash, status, flagtype and last_seen_tick are the literals '', 0,
    // 0 and 0. The ninth placeholder is updated_at, bound to one timestamp shared by the whole
    // call.
    static constexpr std::string_view kRow = "(?,?,?,?,?,?,?,?,'',0,0,0,?)";
    // On a conflict, size is always taken, mtime and dimensions only when positive, and
    // last_seen_tick is reset to 0. folder, file_name, file_ext, hash, status and flagtype keep
    // their stored values.
    static constexpr std::string_view kTail =
        " ON CONFLICT(path) DO UPDATE SET size=excluded.size, mtime=CASE WHEN excluded.mtime>0 THEN "
        "excluded.mtime ELSE files.mtime END, image_width=CASE WHEN excluded.image_width>0 THEN "
        "excluded.image_width ELSE files.image_width END, image_height=CASE WHEN excluded.image_height>0 "
        "THEN excluded.image_height ELSE files.image_height END, last_seen_tick=0;";
    // Builds the head, then count row groups joined by ", ", then the conflict tail; a count of 2
    // gives two groups.
    const auto prepareSql = [](size_t count) {
        std::string sql(kHead);
        sql += RepeatJoined(kRow, count, ", ");
        sql += kTail;
        return sql;
    };
    // Logs the position within the missing list at which the chunk or row failed.
    const auto fail = [db](size_t at) {
        LogError("[upsertLocalPaths] INSERT failed at={} err={}", at, ErrorText(db));
        return false;
    };
    // Inside the caller's transaction, with no path listed twice, every missing row is inserted as a new
    // row and the rows of a chunk take consecutive ids in insert order (a conflicting row would still use
    // up an id). Otherwise the ids are looked up by path after each chunk.
    const bool consecutive =
        sqlite3_get_autocommit(db) == 0 &&
        (rising || std::adjacent_find(missing.begin(), missing.end(), [&rows](size_t a, size_t b) {
                       // Once sorted, equal neighbouring paths are duplicates, and duplicates rule
                       // out consecutive ids.
                       return rows[a].path == rows[b].path;
                   }) == missing.end());
    // Used by PathRowId to check the first and last paths of each chunk against the computed ids.
    SqliteStatement lookup = PrepareStatement(db, "SELECT id FROM files WHERE path = ?;");
    if (!lookup)
        return fail(0);
    // Rows that already had ids count as done, so progress continues from the lookup phase. With
    // 1200 rows, 700 found and 500 missing, the first chunk reports 1200 of 1200.
    const size_t found = rows.size() - missing.size();
    // A single timestamp text for all inserted rows. It is kept alive in now because it is bound
    // without a copy.
    const std::string now = CurrentTimestampText();
    ChunkStatements statements(kLocalPathChunk);
    std::vector<LocalPathRow> chunkRows;
    std::vector<int64_t> chunkIds;
    for (size_t begin = 0; begin < missing.size(); begin += kLocalPathChunk) {
        const size_t count = std::min(kLocalPathChunk, missing.size() - begin);
        sqlite3_stmt* stmt = statements.For(db, count, prepareSql);
        if (!stmt)
            return fail(begin);
        for (size_t k = 0; k < count; ++k) {
            const LocalPathRow& row = rows[missing[begin + k]];
            // p is row k's first parameter: row 0 uses 1..9 and row 1 uses 10..18.
            const int p = static_cast<int>(k) * 9 + 1;
            BindTextNoCopy(stmt, p, row.path);
            // The folder and name of a plain path are parts of the row's path text: bound without a copy.
            CommonUnit::PathPartViews views;
            // When the path splits as a plain path, folder, name and extension are views into the
            // path text.
            if (CommonUnit::SplitPlainPath(row.path, views)) {
                BindTextNoCopy(stmt, p + 1, views.folder);
                BindTextNoCopy(stmt, p + 2, views.fileName);
                // The extension is lowercased only when it contains an ASCII capital. "JPG" is
                // bound as the copied string "jpg", while "jpg" is bound as a view.
                if (std::none_of(views.extension.begin(), views.extension.end(),
                                 [](char c) { return c >= 'A' && c <= 'Z'; }))
                    BindTextNoCopy(stmt, p + 3, views.extension);
                else
                    BindText(stmt, p + 3, CommonUnit::ToLowerAscii(std::string(views.extension)));
            } else {
                // Other paths are split into owned strings, which are bound with copies.
                const CommonUnit::PathParts parts = CommonUnit::SplitPath(row.path);
                BindText(stmt, p + 1, parts.folder);
                BindText(stmt, p + 2, parts.fileName);
                BindText(stmt, p + 3, parts.extension);
            }
            sqlite3_bind_int64(stmt, p + 4, row.size);
            sqlite3_bind_int64(stmt, p + 5, row.mtime);
            sqlite3_bind_int(stmt, p + 6, row.dimensions.first);
            sqlite3_bind_int(stmt, p + 7, row.dimensions.second);
            BindTextNoCopy(stmt, p + 8, now);
        }
        // One step runs the whole chunk's insert; there is no RETURNING, so ids are worked out
        // below.
        if (StepWithBusyRetry(db, stmt, "upsertLocalPaths INSERT") != SQLITE_DONE)
            return fail(begin);
        // The chunk's first and last rows confirm the span of ids.
        const std::string_view firstPath = rows[missing[begin]].path;
        const std::string_view lastPath = rows[missing[begin + count - 1]].path;
        // After a multi-row insert this is the id of the last row inserted. With count 500 and
        // lastId 1500, firstId is 1001. The span is used only if consecutive holds and the last
        // and first paths map to exactly 1500 and 1001.
        const int64_t lastId = sqlite3_last_insert_rowid(db);
        const int64_t firstId = lastId - static_cast<int64_t>(count - 1);
        if (consecutive && PathRowId(lookup.get(), lastPath) == lastId &&
            PathRowId(lookup.get(), firstPath) == firstId) {
            for (size_t k = 0; k < count; ++k)
                ids[missing[begin + k]] = firstId + static_cast<int64_t>(k);
        } else {
            // Otherwise the chunk's rows are copied and their ids selected by path. The nullptr
            // means this inner lookup neither reports progress nor checks cancellation. Any path
            // still without an id fails the call.
            chunkRows.clear();
            for (size_t k = 0; k < count; ++k)
                chunkRows.push_back(rows[missing[begin + k]]);
            chunkIds.assign(count, 0);
            if (!SelectPathRowIds(db, chunkRows, chunkIds, nullptr))
                return fail(begin);
            for (size_t k = 0; k < count; ++k) {
                if (chunkIds[k] <= 0)
                    return fail(begin + k);
                ids[missing[begin + k]] = chunkIds[k];
            }
        }
        // Progress includes the rows found earlier, out of rows.size().
        ReportStageProgress(progress, kSaveFilesStage, found + begin + count, rows.size());
        if (IsProgressCancelled(progress))
            return false;
    }
    return true;
}

}  // namespace

namespace ResultDbOps {

// On success, out holds one mapping per file with a positive id, in files order. Unchanged files
// reuse their stored ids and are not written; all other files are written in batches of 1000
// inside one transaction. A failure or cancellation returns false, and out may then hold partial
// entries.
bool upsertLocalFilesAndReturnIds(sqlite3* db, const std::vector<ScannedFile>& files, int32_t tick,
                                  std::vector<SavedFileMapping>* out, ScansProgress* progress) {
    if (!db || !out)
        return false;
    out->clear();
    if (files.empty())
        return true;
    // Sized to files so that batches can write by position. Entries never filled are dropped by
    // the final erase when their fileId is not positive.
    out->resize(files.size());

    std::unordered_map<std::string, StoredFileRow> stored;
    // When the table is empty, nothing is read and every file goes to writeList.
    if (!TableIsEmpty(db) && !ReadStoredRows(db, files, stored))
        return false;

    std::vector<size_t> writeList;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto found = stored.find(files[i].path);
        // An unchanged file is not rewritten, so its row keeps the last_seen_tick from the run
        // that last wrote it.
        if (found != stored.end() && SameAsStored(files[i], found->second))
            (*out)[i] = {files[i].path, found->second.id, 0};
        else
            writeList.push_back(i);
    }

    if (!writeList.empty()) {
        // A transaction is opened only when there is something to write.
        ScopedTransaction transaction(db);
        if (!transaction.Begin())
            return false;
        for (size_t begin = 0; begin < writeList.size(); begin += kLocalFileWriteBatch) {
            const size_t end = std::min(begin + kLocalFileWriteBatch, writeList.size());
            // 2500 writes become the batches [0,1000), [1000,2000) and [2000,2500) of writeList.
            const std::vector<size_t> batch(writeList.begin() + static_cast<std::ptrdiff_t>(begin),
                                            writeList.begin() + static_cast<std::ptrdiff_t>(end));
            if (!WriteLocalFileBatch(db, files, batch, tick, *out))
                return false;
            ReportStageProgress(progress, kSaveFilesStage, end, writeList.size());
            if (IsProgressCancelled(progress))
                return false;
        }
        if (!transaction.Commit())
            return false;
    }

    // Removes entries whose id is not positive; the remaining entries keep files order.
    std::erase_if(*out, [](const SavedFileMapping& mapping) { return mapping.fileId <= 0; });
    return true;
}

// Writes one row per statement inside one transaction; tick is not used. The path in each mapping
// is the returned display path, or the file's own displayPathUtf8 when the returned value is NULL.
bool upsertCloudFilesAndReturnIds(sqlite3* db, const std::vector<CloudScannedFile>& files, int32_t /*tick*/,
                                  std::vector<SavedFileMapping>* out, ScansProgress* progress) {
    if (!db || !out)
        return false;
    out->clear();
    if (files.empty())
        return true;
    SqliteStatement stmt = PrepareStatement(
        db,
        "INSERT INTO cloud_files(provider, account_id, root_id, file_id, display_path_utf8, file_name, "
        "extension, "
        "mime_type, size_bytes, mtime, provider_hash, provider_hash_kind, revision, "
        "thumbnail_cache_path_utf8, "
        "file_state, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,'normal',CURRENT_TIMESTAMP) "
        "ON CONFLICT(provider, account_id, root_id, file_id) DO UPDATE SET "
        "display_path_utf8=excluded.display_path_utf8,file_name=excluded.file_name,extension=excluded."
        "extension,"
        "mime_type=excluded.mime_type,size_bytes=excluded.size_bytes,mtime=excluded.mtime,"
        "provider_hash=excluded.provider_hash,provider_hash_kind=excluded.provider_hash_kind,"
        "revision=excluded.revision,thumbnail_cache_path_utf8=excluded.thumbnail_cache_path_utf8,"
        "file_state=excluded.file_state,updated_at=CURRENT_TIMESTAMP RETURNING display_path_utf8, id;");
    if (!stmt)
        return false;
    ScopedTransaction transaction(db);
    if (!transaction.Begin())
        return false;
    bool ok = true;
    for (const CloudScannedFile& file : files) {
        ResetStatement(stmt.get());
        BindTextNoCopy(stmt.get(), 1, file.provider);
        BindTextNoCopy(stmt.get(), 2, file.accountId);
        BindTextNoCopy(stmt.get(), 3,
                       file.rootId.empty() ? std::string_view(kLegacyUnknownRootId) : file.rootId);
        BindTextNoCopy(stmt.get(), 4, file.fileId);
        BindTextNoCopy(stmt.get(), 5, file.displayPathUtf8);
        BindTextNoCopy(stmt.get(), 6, file.fileName);
        BindTextNoCopy(stmt.get(), 7, file.extension);
        BindTextNoCopy(stmt.get(), 8, file.mimeType);
        sqlite3_bind_int64(stmt.get(), 9, file.sizeBytes);
        sqlite3_bind_int64(stmt.get(), 10, file.mtime);
        BindTextNoCopy(stmt.get(), 11, file.providerHash);
        BindTextNoCopy(stmt.get(), 12, file.providerHash.empty() ? std::string_view() : kProviderHashKindMd5);
        BindTextNoCopy(stmt.get(), 13, file.revision);
        BindTextNoCopy(stmt.get(), 14, file.thumbnailCachePathUtf8);
        // RETURNING makes a successful upsert yield SQLITE_ROW. Any other result stops the loop,
        // and the transaction is then not committed.
        if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
            ok = false;
            break;
        }
        std::string path = sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL ? file.displayPathUtf8
                                                                             : ColumnText(stmt.get(), 0);
        out->push_back({std::move(path), sqlite3_column_int64(stmt.get(), 1), 0});
        // Let the statement finish so that the row is complete before the next one.
        sqlite3_step(stmt.get());
        if (IsProgressCancelled(progress)) {
            ok = false;
            break;
        }
    }
    // The statement is released before Commit, since an unfinished statement on the connection can
    // make COMMIT fail.
    stmt.reset();
    return ok && transaction.Commit();
}

// ids is aligned with rows. On success, every entry is the row id of its path; after a failure or
// cancellation, entries may be partial.
bool writeLocalPathRows(sqlite3* db, const std::vector<LocalPathRow>& rows, std::vector<int64_t>* ids,
                        ScansProgress* progress) {
    if (!db || !ids)
        return false;
    ids->assign(rows.size(), 0);
    if (rows.empty())
        return true;
    // Into an empty table (a first run) every row is new: no look-ups, no metadata updates.
    const bool fresh = TableIsEmpty(db);
    // The && chain runs lookup, then metadata update, then insert, and stops at the first failure.
    // In a fresh table all ids stay 0, so every row goes to InsertMissingPaths.
    return (fresh ||
            (SelectPathRowIds(db, rows, *ids, progress) && UpdatePathMetadata(db, rows, *ids, progress))) &&
           InsertMissingPaths(db, rows, *ids, progress);
}

// A null db or ids, or empty rows, go straight to writeLocalPathRows without a transaction; it
// returns false for a null argument and true for empty rows.
bool upsertLocalPathRows(sqlite3* db, const std::vector<LocalPathRow>& rows, std::vector<int64_t>* ids,
                         ScansProgress* progress) {
    if (!db || !ids || rows.empty())
        return writeLocalPathRows(db, rows, ids, progress);
    // Immediate: the lookups and the writes that follow them see one state of the table.
    ScopedTransaction transaction(db);
    if (!transaction.Begin("upsertLocalPaths BEGIN"))
        return false;
    const bool ok = writeLocalPathRows(db, rows, ids, progress);
    // On failure the transaction is rolled back and ids is zeroed, so callers never receive ids of
    // rolled-back rows.
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        // Only a COMMIT failure is logged here; the inner steps log their own errors, but
        // cancellation is not logged.
        if (ok)
            LogError("[upsertLocalPaths] COMMIT failed: {}", ErrorText(db));
        ids->assign(rows.size(), 0);
        return false;
    }
    return true;
}

// A path absent from sizeByPath gets keepStoredSize, so an existing row keeps its size and a new
// row gets size 0. Missing mtime or dimensions become 0 and leave stored values in place. A path
// listed twice maps to a single key in idByPath.
bool upsertLocalPaths(sqlite3* db, const std::vector<std::string>& paths,
                      const std::unordered_map<std::string, int64_t>& sizeByPath,
                      const std::unordered_map<std::string, int64_t>& mtimeByPath,
                      const std::unordered_map<std::string, ImageDimensions>& dimensionsByPath,
                      std::unordered_map<std::string, int64_t>* idByPath, ScansProgress* progress) {
    if (!db || !idByPath)
        return false;
    idByPath->clear();
    std::vector<LocalPathRow> rows;
    rows.reserve(paths.size());
    for (const std::string& path : paths)
        rows.push_back({path, LookupOr(sizeByPath, path, int64_t{0}), LookupOr(mtimeByPath, path, int64_t{0}),
                        LookupOr(dimensionsByPath, path, ImageDimensions{0, 0}), !sizeByPath.contains(path)});
    std::vector<int64_t> ids;
    if (!upsertLocalPathRows(db, rows, &ids, progress))
        return false;
    for (size_t i = 0; i < rows.size(); ++i)
        (*idByPath)[paths[i]] = ids[i];
    return true;
}

// Records with a width or height below 1 are skipped, and the WHERE clause repeats that check. A
// path with no row changes nothing but is still counted as updated. Everything runs in one
// transaction, which a failure or cancellation leaves uncommitted.
bool updateImageDimensions(sqlite3* db, const std::vector<ImageEmbeddingRecord>& records,
                           ScansProgress* progress) {
    if (!db)
        return false;
    if (records.empty())
        return true;
    SqliteStatement stmt = PrepareStatement(db,
                                            "UPDATE files SET image_width=?, image_height=?, "
                                            "updated_at=CURRENT_TIMESTAMP WHERE path=? AND ? > 0 AND "
                                            "? > 0;");
    if (!stmt)
        return false;
    ScopedTransaction transaction(db);
    if (!transaction.Begin())
        return false;
    bool ok = true;
    uint64_t updated = 0;
    for (const ImageEmbeddingRecord& record : records) {
        if (record.width < 1 || record.height < 1)
            continue;
        ResetStatement(stmt.get());
        sqlite3_bind_int(stmt.get(), 1, record.width);
        sqlite3_bind_int(stmt.get(), 2, record.height);
        // The path is converted to UTF-8 text to compare with the stored path. It is bound with a
        // copy because the converted string is temporary.
        BindText(stmt.get(), 3, CommonUnit::PathToUtf8(record.path));
        sqlite3_bind_int(stmt.get(), 4, record.width);
        sqlite3_bind_int(stmt.get(), 5, record.height);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            ok = false;
            break;
        }
        ++updated;
        // Progress is reported on every 1000th update, against records.size(), which also counts
        // skipped records.
        if (updated % kImageDimensionsReportEvery == 0)
            ReportStageProgress(progress, kImageDimensionsStage, updated, records.size());
        if (IsProgressCancelled(progress)) {
            ok = false;
            break;
        }
    }
    stmt.reset();
    return ok && transaction.Commit();
}

}  // namespace ResultDbOps

// ---- the hash-cache view of `files`

std::vector<FileInfo> DPFileCacheDatabase::getFileCache() {
    // Returns every row with a non-empty hash. A row whose path or hash reads as NULL is skipped;
    // on a null db or a prepare failure the result is empty.
    std::vector<FileInfo> rows;
    if (!db_)
        return rows;
    SqliteStatement stmt = PrepareStatement(
        db_, "SELECT path, size, mtime, hash FROM files WHERE hash IS NOT NULL AND hash != '';");
    if (!stmt)
        return rows;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL ||
            sqlite3_column_type(stmt.get(), 3) == SQLITE_NULL)
            continue;
        FileInfo info;
        info.path = ColumnText(stmt.get(), 0);
        info.size = sqlite3_column_int64(stmt.get(), 1);
        info.mtime = sqlite3_column_int64(stmt.get(), 2);
        info.hash = ColumnText(stmt.get(), 3);
        rows.push_back(std::move(info));
    }
    return rows;
}

// Collects hashed rows under each root. A prefix variant ending in a byte below 0xFF uses a
// half-open range; one ending in 0xFF cannot have its last byte raised and uses an escaped LIKE
// pattern instead.
std::vector<FileInfo> DPFileCacheDatabase::getFileCacheForRoots(const std::vector<std::string>& roots) {
    std::vector<FileInfo> rows;
    if (!db_ || roots.empty())
        return rows;
    SqliteStatement range = PrepareStatement(db_,
                                             "SELECT path, size, mtime, hash FROM files WHERE hash IS NOT "
                                             "NULL AND hash != '' AND path >= ? AND path < "
                                             "?;");
    SqliteStatement like = PrepareStatement(db_,
                                            "SELECT path, size, mtime, hash FROM files WHERE hash IS NOT "
                                            "NULL AND hash != '' AND path LIKE ? ESCAPE "
                                            "'\\';");
    if (!range || !like)
        return rows;
    // Reads all rows of the bound statement into rows, then resets it so it can be bound again for
    // the next prefix.
    auto collect = [&rows](sqlite3_stmt* stmt) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) == SQLITE_NULL || sqlite3_column_type(stmt, 3) == SQLITE_NULL)
                continue;
            FileInfo info;
            info.path = ColumnText(stmt, 0);
            info.size = sqlite3_column_int64(stmt, 1);
            info.mtime = sqlite3_column_int64(stmt, 2);
            info.hash = ColumnText(stmt, 3);
            rows.push_back(std::move(info));
        }
        ResetStatement(stmt);
    };
    for (const std::string& root : roots) {
        for (const std::string& prefix : RootPrefixVariants(root)) {
            if (prefix.empty())
                continue;
            // For the prefix "C:/a" the bounds are ["C:/a", "C:/b"), which covers every text
            // starting with "C:/a" under a byte-wise comparison.
            if (static_cast<unsigned char>(prefix.back()) < 0xFF) {
                std::string upper = prefix;
                upper.back() = static_cast<char>(static_cast<unsigned char>(upper.back()) + 1);
                BindText(range.get(), 1, prefix);
                BindText(range.get(), 2, upper);
                collect(range.get());
            } else {
                BindText(like.get(), 1, EscapeLikePattern(prefix) + "%");
                collect(like.get());
            }
        }
    }
    return rows;
}

// For each file, INSERT OR IGNORE adds a new path with status 0, then the UPDATE writes size,
// mtime, tick, folder and flagtype. The CASE reads the old size and mtime, so stored size 100 with
// status 1 and new size 120 gives status 0, while an unchanged file keeps status 1. Failures are
// logged and the loop continues; the result is false if any step failed.
bool DPFileCacheDatabase::upsertFileBatch(const std::vector<FileInfo>& files, int32_t tick) {
    if (!db_)
        return false;
    if (files.empty())
        return true;
    SqliteStatement insert = PrepareStatement(
        db_,
        "INSERT OR IGNORE INTO files (path,size,mtime,folder,last_seen_tick,status,flagtype) VALUES "
        "(?,?,?,?,?,0,?);");
    if (!insert) {
        LogError("upsertFileBatch: prepare insert failed: {}", ErrorText(db_));
        return false;
    }
    SqliteStatement update = PrepareStatement(
        db_,
        "UPDATE files SET size=?, mtime=?, last_seen_tick=?, folder=?, flagtype=?, status=(CASE WHEN size!=? "
        "OR mtime!=? THEN 0 ELSE status END) WHERE path=?;");
    if (!update) {
        LogError("upsertFileBatch: prepare update failed: {}", ErrorText(db_));
        return false;
    }
    // The timer's label carries the batch size, for example "DB_Batch_500".
    ScopedPerfTimer timer("DB_Batch_" + std::to_string(files.size()));
    bool ok = true;
    for (const FileInfo& file : files) {
        ResetStatement(insert.get());
        BindTextNoCopy(insert.get(), 1, file.path);
        sqlite3_bind_int64(insert.get(), 2, file.size);
        sqlite3_bind_int64(insert.get(), 3, file.mtime);
        BindTextNoCopy(insert.get(), 4, file.folder);
        sqlite3_bind_int(insert.get(), 5, tick);
        sqlite3_bind_int(insert.get(), 6, file.flagtype);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            LogWarn("Insert file failed [{}]: {}", LogSafe(file.path), ErrorText(db_));
            ok = false;
        }
        ResetStatement(update.get());
        sqlite3_bind_int64(update.get(), 1, file.size);
        sqlite3_bind_int64(update.get(), 2, file.mtime);
        sqlite3_bind_int(update.get(), 3, tick);
        BindTextNoCopy(update.get(), 4, file.folder);
        sqlite3_bind_int(update.get(), 5, file.flagtype);
        sqlite3_bind_int64(update.get(), 6, file.size);
        sqlite3_bind_int64(update.get(), 7, file.mtime);
        BindTextNoCopy(update.get(), 8, file.path);
        if (sqlite3_step(update.get()) != SQLITE_DONE) {
            LogWarn("Update file failed [{}]: {}", LogSafe(file.path), ErrorText(db_));
            ok = false;
        }
    }
    return ok;
}

// Selects rows seen at this tick with status 0 whose size is shared by at least two rows anywhere
// in the table. With sizes 10, 10 and 20, only the rows of size 10 qualify. A prepare failure is
// logged and returns an empty list.
std::vector<FileInfo> DPFileCacheDatabase::getPendingFiles(int32_t tick) {
    std::vector<FileInfo> rows;
    if (!db_)
        return rows;
    SqliteStatement stmt = PrepareStatement(db_,
                                            "SELECT path, size, mtime FROM files WHERE last_seen_tick = ? "
                                            "AND status = 0 AND size IN (SELECT size FROM "
                                            "files GROUP BY size HAVING COUNT(*) > 1);");
    if (!stmt) {
        LogError("DB: Prepare getPendingFiles failed: {}", ErrorText(db_));
    } else {
        sqlite3_bind_int(stmt.get(), 1, tick);
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL)
                continue;
            FileInfo info;
            info.path = ColumnText(stmt.get(), 0);
            info.size = sqlite3_column_int64(stmt.get(), 1);
            info.mtime = sqlite3_column_int64(stmt.get(), 2);
            rows.push_back(std::move(info));
        }
    }
    LogInfo("DB: Filtered {} suspicious files (tick: {}) for hashing.", rows.size(), tick);
    return rows;
}

// Writes only files that have a non-empty hash and status 1. The WHERE clause skips rows that
// already hold the same hash and status. The first failure stops and returns false, and earlier
// updates stay in place.
bool DPFileCacheDatabase::updateHashes(const std::vector<FileInfo>& files) {
    if (!db_)
        return false;
    if (files.empty())
        return true;
    SqliteStatement stmt = PrepareStatement(db_,
                                            "UPDATE files SET hash = ?, status = ? WHERE path = ? AND (hash "
                                            "IS NULL OR hash != ? OR status != ?);");
    if (!stmt) {
        LogError("Prepare update hash failed: {}", ErrorText(db_));
        return false;
    }
    for (const FileInfo& file : files) {
        if (file.hash.empty() || file.status != 1)
            continue;
        ResetStatement(stmt.get());
        BindTextNoCopy(stmt.get(), 1, file.hash);
        sqlite3_bind_int(stmt.get(), 2, file.status);
        BindTextNoCopy(stmt.get(), 3, file.path);
        BindTextNoCopy(stmt.get(), 4, file.hash);
        sqlite3_bind_int(stmt.get(), 5, file.status);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            LogError("Update hash failed [{}]: {}", LogSafe(file.path), ErrorText(db_));
            return false;
        }
    }
    return true;
}

// ---- forwarders of the engine database manager

bool DPDatabaseManager::upsertLocalFilesAndReturnIds(const std::vector<ScannedFile>& files, int32_t tick,
                                                     std::vector<SavedFileMapping>* out,
                                                     ScansProgress* progress) {
    // These forwarders pass the manager's connection_. A null connection makes each callee return
    // false.
    return ResultDbOps::upsertLocalFilesAndReturnIds(connection_, files, tick, out, progress);
}

bool DPDatabaseManager::upsertCloudFilesAndReturnIds(const std::vector<CloudScannedFile>& files, int32_t tick,
                                                     std::vector<SavedFileMapping>* out,
                                                     ScansProgress* progress) {
    return ResultDbOps::upsertCloudFilesAndReturnIds(connection_, files, tick, out, progress);
}

bool DPDatabaseManager::updateImageDimensions(const std::vector<ImageEmbeddingRecord>& records,
                                              ScansProgress* progress) {
    return ResultDbOps::updateImageDimensions(connection_, records, progress);
}

}  // namespace DP
