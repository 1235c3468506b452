/*
 * Keeps the aggregate columns of result_groups in step with result_group_items and the files or
 * cloud_files rows behind them. The per-group path builds one UPDATE whose columns are correlated
 * sub-selects. Each sub-select takes the same session, type and group id triple.
 * GroupAggregateRefresher prepares that UPDATE once per group kind and rebinds it for each group;
 * in Full mode it then unselects the items of a group left resolved.
 * RefreshGroupSelectionsTogether stages ids and old/new sums in two temp tables, reports the
 * difference per category, writes only changed rows and may rebuild the selection order indexes
 * around a large update. RefreshSessionSelectionStats totals the groups into scan_sessions.
 */
#include "results/group_aggregates.h"

#include <sqlite3.h>

#include "core/database_schema.h"
#include "core/result_db_detail.h"

namespace DP {
namespace {

using ResultDbDetail::ErrorText;

// "(SELECT <what><from><extra>)" as one sub-select of the UPDATE.
std::string SubSelect(const std::string& what, const std::string& from, const std::string& extra = "") {
    // Nothing is put between the parts, so `from` and `extra` must begin with a space, as every
    // text passed here does.
    return "(SELECT " + what + from + extra + ")";
}

// The UPDATE text of one group kind and the number of sub-selects in it.
std::pair<std::string, int> BuildSql(bool folderGroup, bool cloud, bool cloudHasFileState,
                                     GroupAggregateMode mode) {
    // Shared tail of every UPDATE: its three placeholders are the last ones, bound after those of
    // the sub-selects.
    const std::string where =
        ",updated_at=CURRENT_TIMESTAMP WHERE session_id=? AND group_type=? AND group_id=?;";
    // An ignored group needs no reading of its items, so its text has no sub-select and only the
    // WHERE's three placeholders are bound.
    if (mode == GroupAggregateMode::IgnoredGroup)
        return {
            "UPDATE result_groups SET item_count=0,total_size_bytes=0,selected_count=0,selected_bytes=0,"
            "cover_file_id=0,cover_path_utf8='',cover_title='',group_state='ignored',is_ignored=1,"
            "updated_at=CURRENT_TIMESTAMP WHERE session_id=? AND group_type=? AND group_id=?;",
            0};
    const bool full = mode == GroupAggregateMode::Full;
    // Appended to a sub-select to count only selected items; l takes the first item by item_index
    // for the cover.
    const std::string s = " AND i.is_selected_for_delete=1";
    const std::string l = " ORDER BY i.item_index LIMIT 1";
    if (folderGroup) {
        const std::string f =
            " FROM result_group_items i WHERE i.session_id=? AND i.group_type=? AND i.group_id=? AND "
            "i.item_kind='folder' AND i.is_ignored=0";
        // Each SubSelect carries its own three unnumbered placeholders, so the order of columns
        // fixes the binding order; the count returned must equal the sub-selects written: 2 here,
        // 7 with the full columns (two selection, two totals, two cover names, one state).
        std::string sql = "UPDATE result_groups SET selected_count=" + SubSelect("COUNT(*)", f, s) +
                          ",selected_bytes=" + SubSelect("COALESCE(SUM(i.total_size_bytes),0)", f, s);
        if (!full)
            return {sql + where, 2};
        // A folder group has no file id, so cover_file_id is 0 and both cover path and title are
        // the first folder's name; a group with fewer than two items becomes 'resolved', e.g. one
        // item left gives COUNT(*)=1.
        sql += ",item_count=" + SubSelect("COUNT(*)", f) +
               ",total_size_bytes=" + SubSelect("COALESCE(SUM(i.total_size_bytes),0)", f) +
               ",cover_file_id=0,cover_path_utf8=COALESCE(" + SubSelect("i.folder_name_utf8", f, l) +
               ",''),cover_title=COALESCE(" + SubSelect("i.folder_name_utf8", f, l) +
               ",''),group_state=CASE WHEN " + SubSelect("COUNT(*)", f) +
               "<2 THEN 'resolved' ELSE 'normal' END";
        return {sql + where, 7};
    }
    const std::string table = cloud ? "cloud_files" : "files";
    const std::string size = cloud ? "m.size_bytes" : "m.size";
    // Where cloud_files has file_state, a cloud item counts only while its file is 'normal';
    // without the column every joined row counts.
    const std::string extra = cloud && cloudHasFileState ? " AND m.file_state='normal'" : "";
    // A cloud display path ("/Photos/a.jpg") is also a valid local path here: a cloud cover is its cached
    // thumbnail or nothing, never a path that could show a local file's picture.
    const std::string coverPath = cloud ? "m.thumbnail_cache_path_utf8" : "m.path";
    // The inner JOIN drops items whose file row is gone, so they count toward neither count nor
    // size.
    const std::string g =
        " FROM result_group_items i JOIN " + table +
        " m ON m.id=i.entity_file_id WHERE i.session_id=? AND i.group_type=? AND i.group_id=? AND "
        "i.item_kind='file' AND i.is_ignored=0" +
        extra;
    const std::string bytes = "COALESCE(SUM(" + size + "),0)";
    std::string sql = "UPDATE result_groups SET selected_count=" + SubSelect("COUNT(*)", g, s) +
                      ",selected_bytes=" + SubSelect(bytes, g, s);
    if (!full)
        return {sql + where, 2};
    // Eight sub-selects: two selection, two totals, cover id, cover path, cover title and the
    // state's count; COALESCE turns an empty group's NULL into 0 or ''.
    sql += ",item_count=" + SubSelect("COUNT(*)", g) + ",total_size_bytes=" + SubSelect(bytes, g) +
           ",cover_file_id=COALESCE(" + SubSelect("i.entity_file_id", g, l) +
           ",0),cover_path_utf8=COALESCE(" + SubSelect(coverPath, g, l) + ",''),cover_title=COALESCE(" +
           SubSelect("m.file_name", g, l) + ",''),group_state=CASE WHEN " + SubSelect("COUNT(*)", g) +
           "<2 THEN 'resolved' ELSE 'normal' END";
    return {sql + where, 8};
}

// Fewer moving rows than this always move their index entries.
constexpr std::int64_t kRebuildFloor = 10000;
// From one moving row in this many of the table, the selection order indexes are built again.
constexpr std::int64_t kRebuildShare = 8;

// Looked up in sqlite_master by name; a failed prepare reads as absent, so that index is then
// neither dropped nor rebuilt.
bool IndexExists(sqlite3* db, const char* name) {
    SqliteStatement test = PrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?;");
    if (!test)
        return false;
    sqlite3_bind_text(test.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(test.get()) == SQLITE_ROW;
}

// False when the statement cannot be prepared or the session has no row; only source_type 'cloud'
// gives true.
bool IsCloudSession(sqlite3* db, std::int64_t sessionId) {
    SqliteStatement test =
        PrepareStatement(db, "SELECT source_type='cloud' FROM scan_sessions WHERE session_id=?;");
    if (!test)
        return false;
    sqlite3_bind_int64(test.get(), 1, sessionId);
    return sqlite3_step(test.get()) == SQLITE_ROW && sqlite3_column_int(test.get(), 0) != 0;
}

// False only when the session surely has no folder group (of any type: the category index serves it).
bool MayHaveFolderGroups(sqlite3* db, std::int64_t sessionId) {
    SqliteStatement test =
        PrepareStatement(db, "SELECT 1 FROM result_groups WHERE session_id=? AND category='folder' LIMIT 1;");
    if (!test)
        return true;
    sqlite3_bind_int64(test.get(), 1, sessionId);
    // An error from the step is not SQLITE_DONE either, so any doubt keeps the folder pass.
    return sqlite3_step(test.get()) != SQLITE_DONE;
}

// Copies SQLite's current error text into *detail when given and always answers false, so callers
// can return it directly.
bool Fail(sqlite3* db, std::string* detail) {
    if (detail)
        *detail = ErrorText(db);
    return false;
}

// No callback and no error string: the message is read from the connection by Fail.
bool Exec(sqlite3* db, const char* sql, std::string* detail) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail(db, detail);
}

// Prepares `sql`, binds session (?1) and group type (?2) and steps it to the end.
bool RunForSession(sqlite3* db, const std::string& sql, std::int64_t sessionId, int type,
                   std::string* detail) {
    // Rows an INSERT ... SELECT or UPDATE might return are stepped past; only the final code
    // decides success.
    SqliteStatement stmt = PrepareStatement(db, sql.c_str());
    if (!stmt)
        return Fail(db, detail);
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int(stmt.get(), 2, type);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE || Fail(db, detail);
}

// The new sums of the listed groups of one kind beside their stored ones; the same counts as the
// per-group UPDATE of BuildSql. With `noFileSelected` a file group's sums are zero without reading its items.
std::string SelectionSumsSql(bool folderGroups, bool cloud, bool cloudHasFileState, bool noFileSelected) {
    std::string items;
    std::string count;
    std::string bytes;
    // After a clear no file item is selected, so constants replace the join; folder groups still
    // read their items, since the flag speaks only of files.
    if (!folderGroups && noFileSelected) {
        count = "0";
        bytes = "0";
    } else if (folderGroups) {
        // LEFT JOIN keeps a group with no selected item as one row of NULLs; COUNT over an item
        // column then gives 0, where COUNT(*) would give 1.
        items =
            "LEFT JOIN result_group_items i ON i.session_id=?1 AND i.group_type=?2 AND i.group_id=c.group_id "
            "AND i.item_kind='folder' AND i.is_ignored=0 AND i.is_selected_for_delete=1 ";
        count = "COUNT(i.item_index)";
        bytes = "COALESCE(SUM(i.total_size_bytes),0)";
    } else {
        // The file-state test sits in the join of m, not in a WHERE, so an item whose file is not
        // normal leaves m.id NULL and drops out of count and bytes while its group row stays.
        items =
            "LEFT JOIN result_group_items i ON i.session_id=?1 AND i.group_type=?2 AND "
            "i.group_id=c.group_id AND i.item_kind='file' AND i.is_ignored=0 AND i.is_selected_for_delete=1 "
            "LEFT JOIN " +
            std::string(cloud ? "cloud_files" : "files") + " m ON m.id=i.entity_file_id" +
            (cloud && cloudHasFileState ? " AND m.file_state='normal' " : " ");
        count = "COUNT(m.id)";
        bytes = std::string("COALESCE(SUM(") + (cloud ? "m.size_bytes" : "m.size") + "),0)";
    }
    // CROSS JOIN keeps the staged ids as SQLite's outer loop; the category test lets each id be
    // summed by at most one of the two passes, and an id without a group row yields no sums row.
    return "INSERT INTO temp.dp_selection_sums(group_id,category,old_count,old_bytes,new_count,new_bytes) "
           "SELECT c.group_id,g.category,g.selected_count,g.selected_bytes," +
           count + "," + bytes +
           " FROM temp.dp_selection_groups c CROSS JOIN result_groups g ON g.session_id=?1 AND "
           "g.group_type=?2 AND g.group_id=c.group_id AND g.category" +
           (folderGroups ? "=" : "<>") + "'folder' " + items + "GROUP BY c.group_id;";
}

}  // namespace

bool RefreshGroupSelectionsTogether(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                                    const std::vector<std::int64_t>& groupIds, bool noFileSelected,
                                    CategorySelection* change, std::string* detail) {
    // With no ids nothing is created, written or added to *change.
    if (groupIds.empty())
        return true;
    // The temp tables live on the connection and are emptied first, so rows left by an earlier
    // call that failed midway cannot mix in.
    if (!Exec(
            db,
            "CREATE TEMP TABLE IF NOT EXISTS dp_selection_groups(group_id INTEGER PRIMARY KEY);"
            "CREATE TEMP TABLE IF NOT EXISTS dp_selection_sums(group_id INTEGER PRIMARY KEY,category TEXT "
            "NOT "
            "NULL,old_count INTEGER NOT NULL,old_bytes INTEGER NOT NULL,new_count INTEGER NOT NULL,new_bytes "
            "INTEGER NOT NULL);"
            "DELETE FROM temp.dp_selection_groups;DELETE FROM temp.dp_selection_sums;",
            detail))
        return false;
    {
        // OR IGNORE with the primary key folds duplicate ids into one, so each group is summed and
        // written once.
        SqliteStatement insert =
            PrepareStatement(db, "INSERT OR IGNORE INTO temp.dp_selection_groups(group_id) VALUES(?);");
        if (!insert)
            return Fail(db, detail);
        for (const std::int64_t id : groupIds) {
            // Reset before binding so the same statement can be stepped again for the next id.
            sqlite3_reset(insert.get());
            sqlite3_bind_int64(insert.get(), 1, id);
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                return Fail(db, detail);
        }
    }
    const bool cloud = IsCloudSession(db, sessionId);
    const bool fileState = cloud && CloudFilesHasFileState(db);
    // File groups are summed first; the folder pass is skipped only when the session surely has
    // none. Both passes bind ?1 to the session and ?2 to the group type.
    if (!RunForSession(db, SelectionSumsSql(false, cloud, fileState, noFileSelected), sessionId,
                       boundGroupType, detail) ||
        (MayHaveFolderGroups(db, sessionId) &&
         !RunForSession(db, SelectionSumsSql(true, cloud, fileState, noFileSelected), sessionId,
                        boundGroupType, detail)))
        return false;
    {
        SqliteStatement sums = PrepareStatement(
            db,
            "SELECT category,SUM(new_count-old_count),SUM(new_bytes-old_bytes) FROM temp.dp_selection_sums "
            "GROUP BY category;");
        if (!sums)
            return Fail(db, detail);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(sums.get())) == SQLITE_ROW) {
            // `change` must not be null; operator[] starts a new category at (0,0), and the deltas
            // are added to what the caller already holds, e.g. old 3 files/300 bytes and new 1/100
            // add (-2,-200).
            auto& sum = (*change)[ResultDbDetail::ColumnText(sums.get(), 0)];
            sum.first += sqlite3_column_int64(sums.get(), 1);
            sum.second += sqlite3_column_int64(sums.get(), 2);
        }
        if (rc != SQLITE_DONE)
            return Fail(db, detail);
    }
    // Rows whose sums stay (another item of the same size kept) are not written: their order entries stay.
    std::int64_t moving = 0;
    std::int64_t rows = 0;
    {
        // MAX(rowid) is read instead of COUNT(*) as a cheap measure of the table's size.
        SqliteStatement count = PrepareStatement(
            db,
            "SELECT (SELECT COUNT(*) FROM temp.dp_selection_sums WHERE new_count<>old_count OR "
            "new_bytes<>old_bytes),(SELECT COALESCE(MAX(rowid),0) FROM result_groups);");
        if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
            return Fail(db, detail);
        moving = sqlite3_column_int64(count.get(), 0);
        rows = sqlite3_column_int64(count.get(), 1);
    }
    // Moving the entries of the two selection order indexes one by one costs more than building them
    // again from the table once an eighth of its rows move.
    std::vector<const char*> rebuild;
    // Both limits must hold: e.g. 20000 moving rows in a table whose largest rowid is 150000 gives
    // 160000 >= 150000 and a rebuild, while 9000 moving rows never rebuild.
    if (moving >= kRebuildFloor && moving * kRebuildShare >= rows) {
        // Each entry pairs an index name with the SQL run later to create it again; an index not
        // present is neither dropped nor created.
        for (const auto& index : kGroupSelectionOrderIndexes) {
            if (!IndexExists(db, index[0]))
                continue;
            if (!Exec(db, ("DROP INDEX " + std::string(index[0]) + ";").c_str(), detail))
                return false;
            rebuild.push_back(index[1]);
        }
    }
    // Only groups whose count or bytes moved are written, each reading its new sums from its
    // staged row.
    if (!RunForSession(
            db,
            "UPDATE result_groups SET selected_count=(SELECT s.new_count FROM temp.dp_selection_sums s WHERE "
            "s.group_id=result_groups.group_id),selected_bytes=(SELECT s.new_bytes FROM "
            "temp.dp_selection_sums s WHERE s.group_id=result_groups.group_id),updated_at=CURRENT_TIMESTAMP "
            "WHERE session_id=?1 AND group_type=?2 AND group_id IN (SELECT group_id FROM "
            "temp.dp_selection_sums WHERE new_count<>old_count OR new_bytes<>old_bytes);",
            sessionId, boundGroupType, detail))
        return false;
    // Run after the UPDATE, so the new selection values are indexed in one pass.
    for (const char* sql : rebuild) {
        if (!Exec(db, sql, detail))
            return false;
    }
    // Emptied on success too, leaving no staged rows on the connection.
    return Exec(db, "DELETE FROM temp.dp_selection_groups;DELETE FROM temp.dp_selection_sums;", detail);
}

bool CloudFilesHasFileState(sqlite3* db) {
    return ColumnExists(db, "cloud_files", "file_state");
}

GroupAggregateRefresher::GroupAggregateRefresher(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                                                 GroupAggregateMode mode)
    : db_(db), sessionId_(sessionId), type_(boundGroupType), mode_(mode) {}

GroupAggregateRefresher::~GroupAggregateRefresher() = default;

// False also when the statement cannot be prepared or the group has no row, so such a group is
// handled as a file group.
bool GroupAggregateRefresher::IsFolderGroup(std::int64_t groupId) {
    if (!folderTest_)
        folderTest_ = PrepareStatement(db_,
                                       "SELECT category='folder' FROM result_groups WHERE session_id=? AND "
                                       "group_type=? AND group_id=? LIMIT 1;");
    if (!folderTest_)
        return false;
    sqlite3_reset(folderTest_.get());
    sqlite3_bind_int64(folderTest_.get(), 1, sessionId_);
    sqlite3_bind_int(folderTest_.get(), 2, type_);
    sqlite3_bind_int64(folderTest_.get(), 3, groupId);
    const bool folder =
        sqlite3_step(folderTest_.get()) == SQLITE_ROW && sqlite3_column_int(folderTest_.get(), 0) != 0;
    // Reset after reading so the cached statement keeps no read open between calls.
    sqlite3_reset(folderTest_.get());
    return folder;
}

bool GroupAggregateRefresher::Refresh(std::int64_t groupId, std::string* detail) {
    // An ignored group's UPDATE does not depend on its kind, so it skips the lookup and always
    // uses slot 0.
    const bool folder = mode_ != GroupAggregateMode::IgnoredGroup && IsFolderGroup(groupId);
    Prepared& prepared = statements_[folder ? 1 : 0];
    if (!prepared.stmt) {
        // The cloud test is made once, when the first file-group statement is prepared; the folder
        // text does not use it.
        if (!cloudKnown_ && !folder && mode_ != GroupAggregateMode::IgnoredGroup) {
            cloud_ = IsCloudSession(db_, sessionId_);
            cloudKnown_ = true;
        }
        // Prepared once per kind and reused for every later group of this refresher.
        const auto [sql, subSelects] = BuildSql(folder, cloud_, cloud_ && CloudFilesHasFileState(db_), mode_);
        prepared.stmt = PrepareStatement(db_, sql.c_str());
        prepared.subSelects = subSelects;
        if (!prepared.stmt) {
            if (detail)
                *detail = ErrorText(db_);
            return false;
        }
    }
    sqlite3_stmt* stmt = prepared.stmt.get();
    sqlite3_reset(stmt);
    // Example: SelectionOnly has 2 sub-selects, so ?1..?9 are bound, the last three for the WHERE;
    // a Full file group binds 27 and an ignored group 3.
    for (int i = 0; i <= prepared.subSelects; ++i) {  // each sub-select, then the final WHERE
        sqlite3_bind_int64(stmt, 3 * i + 1, sessionId_);
        sqlite3_bind_int(stmt, 3 * i + 2, type_);
        sqlite3_bind_int64(stmt, 3 * i + 3, groupId);
    }
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    if (!done && detail)
        *detail = ErrorText(db_);
    sqlite3_reset(stmt);
    // Only Full mode writes group_state, so only then can a group just turned 'resolved' need its
    // selection cleared.
    return done && (mode_ != GroupAggregateMode::Full || ClearResolvedSelection(groupId, detail));
}

bool GroupAggregateRefresher::ClearResolvedSelection(std::int64_t groupId, std::string* detail) {
    // Unselects items only while the group row reads 'resolved', as the Full UPDATE just wrote it;
    // ignored items of the group are unselected too.
    if (!clearResolved_)
        clearResolved_ = PrepareStatement(
            db_,
            "UPDATE result_group_items SET is_selected_for_delete=0 WHERE session_id=?1 AND group_type=?2 "
            "AND group_id=?3 AND is_selected_for_delete=1 AND EXISTS(SELECT 1 FROM result_groups g WHERE "
            "g.session_id=?1 AND g.group_type=?2 AND g.group_id=?3 AND g.group_state='resolved');");
    // The sums are zeroed directly: every selected item of the group has just been unselected, so
    // the sums Refresh wrote from them no longer hold.
    if (!clearResolvedSums_)
        clearResolvedSums_ =
            PrepareStatement(db_,
                             "UPDATE result_groups SET selected_count=0,selected_bytes=0 WHERE "
                             "session_id=?1 AND group_type=?2 AND group_id=?3;");
    if (!clearResolved_ || !clearResolvedSums_)
        return Fail(db_, detail);
    // Both statements are kept across calls, so each run resets before binding and again after
    // stepping.
    const auto run = [&](sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, sessionId_);
        sqlite3_bind_int(stmt, 2, type_);
        sqlite3_bind_int64(stmt, 3, groupId);
        const bool done = sqlite3_step(stmt) == SQLITE_DONE;
        if (!done && detail)
            *detail = ErrorText(db_);
        sqlite3_reset(stmt);
        return done;
    };
    if (!run(clearResolved_.get()))
        return false;
    // sqlite3_changes gives the rows of the first UPDATE; when nothing was unselected the sums
    // stay as Refresh wrote them.
    return sqlite3_changes(db_) == 0 || run(clearResolvedSums_.get());
}

bool RefreshGroupAggregates(sqlite3* db, std::int64_t sessionId, int boundGroupType, std::int64_t groupId,
                            GroupAggregateMode mode, std::string* detail) {
    // A fresh refresher per call, so its statements are prepared anew each time; loops over many
    // groups keep one GroupAggregateRefresher.
    return GroupAggregateRefresher(db, sessionId, boundGroupType, mode).Refresh(groupId, detail);
}

// Totals every group of the session, across all group types and states, into the session's cached
// selection counters.
bool RefreshSessionSelectionStats(sqlite3* db, std::int64_t sessionId, DpuiError* error) {
    SqliteStatement stmt =
        PrepareStatement(db,
                         "UPDATE scan_sessions SET current_selected_files = (  SELECT "
                         "COALESCE(SUM(selected_count), 0) FROM result_groups WHERE session_id=?), "
                         "current_selected_bytes = (  SELECT COALESCE(SUM(selected_bytes), 0) FROM "
                         "result_groups WHERE session_id=?), updated_at=CURRENT_TIMESTAMP WHERE "
                         "session_id=?;");
    if (!stmt) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare session stats refresh failed", ErrorText(db));
        return false;
    }
    // The same session id fills all three unnumbered placeholders: the two sub-selects and the
    // WHERE.
    for (int i = 1; i <= 3; ++i)
        sqlite3_bind_int64(stmt.get(), i, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "refresh session selection stats failed", ErrorText(db));
        return false;
    }
    return true;
}

}  // namespace DP
