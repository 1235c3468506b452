/*
 * Maintains per-session statistics caches: category rows in `ui_category_cache` and one overview
 * row in `ui_overview_cache`. A refresh rebuilds the category rows from `result_groups` and then
 * sums them into the overview, through the write coordinator on the mutation connection. Loads
 * read on the query connection and, on a miss, refresh once and read again. The selection summary
 * is summed from the groups, mirrored into `scan_sessions` and memoised per session. Other writers
 * drop the caches or adjust selection counts on the connection they pass in.
 */
#include "results/statistics_cache.h"

#include <sqlite3.h>

#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "results/db_slots.h"
#include "results/db_write_coordinator.h"
#include "results/query_support.h"
#include "results/read_memo.h"
#include "results/session_source.h"

namespace DP {
namespace {

using ResultDbDetail::ErrorText;

// Prepares, binds the session id to every parameter, steps once (it must finish) and finalizes.
bool RunSessionStatement(sqlite3* db, const char* sql, int64_t sessionId, const char* prepareMessage,
                         const char* stepMessage, DpuiError* error) {
    auto stmt = PrepareOrFail(db, sql, prepareMessage, error);
    if (!stmt)
        return false;
    // Every parameter gets the session id, which covers statements that use it twice, such as the
    // INSERT … SELECT ?, … WHERE … = ? below.
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt.get()); ++i)
        sqlite3_bind_int64(stmt.get(), i, sessionId);
    // The statement must finish in one step; one that returns a row counts as a failure.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, stepMessage, ErrorText(db));
        return false;
    }
    return true;
}

// The category rows first, read from the groups; the overview row is their sum, so the session's groups
// are read once (a second pass over 200,000 groups cost as much again as the first).
bool RefreshAction(sqlite3* db, int64_t sessionId, DpuiError* error) {
    // The order matters: the category rows are cleared and rebuilt first, and only then is the
    // overview summed from them. A plain INSERT needs that clear first, while the overview row is
    // upserted. Example: categories a (2 groups, 5 items) and b (1 group, 3 items) give an
    // overview of 3 groups and 8 items. With no groups, no category rows are written, but the
    // overview still gets a row of zeros.
    return RunSessionStatement(db, "DELETE FROM ui_category_cache WHERE session_id = ?;", sessionId,
                               "prepare category cache clear failed", "clear category cache failed", error) &&
           RunSessionStatement(
               db,
               "INSERT INTO ui_category_cache(session_id, category, group_count, item_count, "
               "total_size_bytes, selected_count, selected_bytes, deleted_count, missing_count, updated_at) "
               "SELECT ?, g.category, COUNT(*), COALESCE(SUM(g.item_count), 0), "
               "COALESCE(SUM(g.total_size_bytes), 0), COALESCE(SUM(g.selected_count), 0), "
               "COALESCE(SUM(g.selected_bytes), 0), 0, 0, CURRENT_TIMESTAMP FROM result_groups g WHERE "
               "g.session_id = ? GROUP BY g.category;",
               sessionId, "prepare category cache refresh failed", "refresh category cache failed", error) &&
           RunSessionStatement(
               db,
               "INSERT INTO ui_overview_cache(session_id, group_count, item_count, total_size_bytes, "
               "selected_files, selected_bytes, deleted_count, missing_count, updated_at) SELECT ?, "
               "COALESCE(SUM(c.group_count), 0), COALESCE(SUM(c.item_count), 0), "
               "COALESCE(SUM(c.total_size_bytes), 0), COALESCE(SUM(c.selected_count), 0), "
               "COALESCE(SUM(c.selected_bytes), 0), 0, 0, CURRENT_TIMESTAMP FROM ui_category_cache c "
               "WHERE c.session_id = ? ON CONFLICT(session_id) DO "
               "UPDATE SET group_count = excluded.group_count, item_count = excluded.item_count, "
               "total_size_bytes = excluded.total_size_bytes, selected_files = excluded.selected_files, "
               "selected_bytes = excluded.selected_bytes, deleted_count = excluded.deleted_count, "
               "missing_count = excluded.missing_count, updated_at = CURRENT_TIMESTAMP;",
               sessionId, "prepare overview cache refresh failed", "refresh overview cache failed", error);
}

// Fails with NotFound for a missing session, or with a database error for an unparsable cloud
// root.
bool SessionExists(int64_t sessionId, DpuiError* error) {
    SessionSource source;
    return ResolveSessionSource(sessionId, &source, error);
}

}  // namespace

bool DpuiRefreshStatisticsCaches(int64_t sessionId, DpuiError* error) {
    // The mutation connection is required before anything else, and the session must exist before
    // any write.
    sqlite3* db = RequireCurrentMutationDb(error);
    if (!db)
        return false;
    if (!SessionExists(sessionId, error))
        return false;
    DpuiDbWriteCoordinator coordinator(db);
    const bool ok = coordinator.ExecuteWrite(
        "RefreshStatisticsCaches",
        [sessionId](sqlite3* conn, DpuiError* actionError) {
            return RefreshAction(conn, sessionId, actionError);
        },
        error);
    // Logged only after the coordinated write succeeds.
    if (ok)
        LogInfo("[Phase7][stats_cache] refresh session_id={}", sessionId);
    return ok;
}

bool ReadOverviewCache(int64_t sessionId, DpuiOverviewStats* out, DpuiError* error, bool* hit) {
    sqlite3* db = RequireCurrentQueryDb(error);
    if (!db)
        return false;
    auto stmt = PrepareOrFail(db,
                              "SELECT group_count, item_count, selected_files, selected_bytes FROM "
                              "ui_overview_cache WHERE session_id = ?;",
                              "prepare overview cache read failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    // Any step result other than a row is treated as a miss rather than an error. On a miss, `out`
    // is left unchanged.
    const bool found = sqlite3_step(stmt.get()) == SQLITE_ROW;
    if (found && out) {
        out->groupCount = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 0));
        out->itemCount = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 1));
        out->selectedFiles = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 2));
        out->selectedBytes = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 3));
    }
    if (hit)
        *hit = found;
    return true;
}

bool ReadCategoryCache(int64_t sessionId, std::vector<DpuiCategoryStat>* out, DpuiError* error, bool* hit) {
    sqlite3* db = RequireCurrentQueryDb(error);
    if (!db)
        return false;
    auto stmt = PrepareOrFail(db,
                              "SELECT category, group_count, item_count, total_size_bytes FROM "
                              "ui_category_cache WHERE session_id = ? ORDER BY category;",
                              "prepare category cache read failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    std::vector<DpuiCategoryStat> rows;
    // Only rows read before the loop ends are kept; a step error ends the read like the end of the
    // rows.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        DpuiCategoryStat stat;
        stat.category = ParseResultCategory(ResultDbDetail::ColumnText(stmt.get(), 0));
        stat.groupCount = sqlite3_column_int64(stmt.get(), 1);
        stat.itemCount = sqlite3_column_int64(stmt.get(), 2);
        stat.totalSizeBytes = sqlite3_column_int64(stmt.get(), 3);
        rows.push_back(stat);
    }
    // A session with no category rows, such as one without groups, always counts as a miss, so
    // every category load for it refreshes again.
    if (hit)
        *hit = !rows.empty();
    if (out)
        *out = std::move(rows);
    return true;
}

namespace {

// Cache read, and on a miss one refresh and a second read. `hit` tells whether data came back.
template <typename Output, typename Reader>
bool LoadWithRefresh(int64_t sessionId, Output* out, DpuiError* error, Reader read, bool* hit) {
    // A null output is rejected before any read.
    if (!out) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "stats output is null", "");
        return false;
    }
    // The query connection is checked first, so a missing one fails before a refresh is attempted
    // on the mutation connection.
    if (!RequireCurrentQueryDb(error))
        return false;
    *hit = false;
    if (!read(sessionId, out, error, hit))
        return false;
    // After one refresh and one second read, `hit` reflects the second read. A second miss still
    // returns true with whatever the reader left in `out`.
    if (!*hit && (!DpuiRefreshStatisticsCaches(sessionId, error) || !read(sessionId, out, error, hit)))
        return false;
    return true;
}

}  // namespace

bool LoadOverviewStats(int64_t sessionId, DpuiOverviewStats* out, DpuiError* error) {
    bool hit = false;
    if (!LoadWithRefresh(sessionId, out, error, ReadOverviewCache, &hit))
        return false;
    // `out` is known to be non-null here because LoadWithRefresh rejected null.
    LogInfo(
        "[Phase7][stats_cache] read kind=overview session_id={} cache_hit={} groups={} items={} "
        "selected_files={} selected_bytes={}",
        sessionId, hit ? 1 : 0, out->groupCount, out->itemCount, out->selectedFiles, out->selectedBytes);
    return true;
}

bool LoadCategoryStats(int64_t sessionId, std::vector<DpuiCategoryStat>* out, DpuiError* error) {
    bool hit = false;
    if (!LoadWithRefresh(sessionId, out, error, ReadCategoryCache, &hit))
        return false;
    LogInfo("[Phase7][stats_cache] read kind=category session_id={} cache_hit={} category_rows={}", sessionId,
            hit ? 1 : 0, out->size());
    return true;
}

bool RefreshSelectionSummary(int64_t sessionId, DpuiSelectionSummary* out, DpuiError* error) {
    sqlite3* db = RequireCurrentMutationDb(error);
    if (!db)
        return false;
    if (!SessionExists(sessionId, error))
        return false;
    // The memo is looked up per connection and keyed by session id.
    const std::string memoKey = "selection summary|" + std::to_string(sessionId);
    // A memo hit answers without any query. numbers[0] and numbers[1] are the files and bytes
    // stored by StoreReadMemo below.
    if (const auto memo = LookupReadMemo(db, memoKey)) {
        if (out)
            *out = DpuiSelectionSummary{memo->numbers[0], memo->numbers[1], 0};
        return true;
    }
    // The middle column is a constant 0, so `extra` is always 0 too.
    auto sum = PrepareOrFail(db,
                             "SELECT COALESCE(SUM(g.selected_count), 0), 0, COALESCE(SUM(g.selected_bytes), "
                             "0) FROM result_groups g WHERE g.session_id = ?;",
                             "prepare selection summary failed", error);
    if (!sum)
        return false;
    sqlite3_bind_int64(sum.get(), 1, sessionId);
    if (sqlite3_step(sum.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::DbError, "read selection summary failed", ErrorText(db));
        return false;
    }
    const int64_t files = sqlite3_column_int64(sum.get(), 0);
    const int64_t extra = sqlite3_column_int64(sum.get(), 1);
    const int64_t bytes = sqlite3_column_int64(sum.get(), 2);
    // The sum statement is released before the next statement is prepared on the same connection.
    sum.reset();
    if (out)
        *out = DpuiSelectionSummary{files, bytes, extra};

    // A read of unchanged totals writes nothing, so it never waits for another writer's lock.
    auto stored = PrepareStatement(
        db, "SELECT current_selected_files, current_selected_bytes FROM scan_sessions WHERE session_id = ?;");
    // If this statement cannot be prepared, the code goes straight to the UPDATE instead of
    // failing.
    if (stored) {
        sqlite3_bind_int64(stored.get(), 1, sessionId);
        if (sqlite3_step(stored.get()) == SQLITE_ROW && sqlite3_column_int64(stored.get(), 0) == files &&
            sqlite3_column_int64(stored.get(), 1) == bytes) {
            stored.reset();
            StoreReadMemo(db, memoKey, {{files, bytes}, {}});
            return true;
        }
    }
    // Also reached when the stored totals differ or no row came back.
    stored.reset();
    auto update = PrepareOrFail(db,
                                "UPDATE scan_sessions SET current_selected_files = ?, current_selected_bytes "
                                "= ?, updated_at = CURRENT_TIMESTAMP WHERE session_id = ?;",
                                "prepare selection session update failed", error);
    if (!update)
        return false;
    sqlite3_bind_int64(update.get(), 1, files);
    sqlite3_bind_int64(update.get(), 2, bytes);
    sqlite3_bind_int64(update.get(), 3, sessionId);
    if (sqlite3_step(update.get()) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "update scan_sessions selection summary failed",
                     ErrorText(db));
        return false;
    }
    update.reset();
    // The memo is stored only after the UPDATE has succeeded.
    StoreReadMemo(db, memoKey, {{files, bytes}, {}});
    return true;
}

bool DropStatisticsCaches(sqlite3* db, int64_t sessionId, DpuiError* error) {
    // Overview first, then category; a failure stops before the second delete.
    return RunSessionStatement(db, "DELETE FROM ui_overview_cache WHERE session_id = ?;", sessionId,
                               "prepare statistics cache drop failed", "drop statistics cache failed",
                               error) &&
           RunSessionStatement(db, "DELETE FROM ui_category_cache WHERE session_id = ?;", sessionId,
                               "prepare statistics cache drop failed", "drop statistics cache failed", error);
}

bool AddSelectionToStatisticsCaches(sqlite3* db, int64_t sessionId, const std::string& category, int64_t files,
                                    int64_t bytes, DpuiError* error) {
    // Deltas are signed, so a deselection passes negatives. Example: files -2 and bytes -4096
    // subtract from both caches. Zero deltas write nothing.
    if (files == 0 && bytes == 0)
        return true;
    // Only the category statement takes a fourth parameter, the category text.
    struct Row {
        const char* sql;
        bool withCategory;
    };
    const Row rows[] = {
        {"UPDATE ui_category_cache SET selected_count = selected_count + ?, selected_bytes = selected_bytes + ?, "
         "updated_at = CURRENT_TIMESTAMP WHERE session_id = ? AND category = ?;",
         true},
        {"UPDATE ui_overview_cache SET selected_files = selected_files + ?, selected_bytes = selected_bytes + ?, "
         "updated_at = CURRENT_TIMESTAMP WHERE session_id = ?;",
         false},
    };
    for (const Row& row : rows) {
        auto stmt = PrepareOrFail(db, row.sql, "prepare statistics cache update failed", error);
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt.get(), 1, files);
        sqlite3_bind_int64(stmt.get(), 2, bytes);
        sqlite3_bind_int64(stmt.get(), 3, sessionId);
        if (row.withCategory)
            ResultDbDetail::BindText(stmt.get(), 4, category);
        // A cache row that does not exist matches no row, and that is not treated as an error.
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            SetDpuiError(error, DpuiErrorCode::DbError, "update statistics cache failed", ErrorText(db));
            return false;
        }
    }
    return true;
}

}  // namespace DP
