#include "results/group_aggregates.h"

#include <sqlite3.h>

#include "core/database_schema.h"
#include "core/result_db_detail.h"

namespace DP {
namespace {

using ResultDbDetail::ErrorText;

// "(SELECT <what><from><extra>)" as one sub-select of the UPDATE.
std::string SubSelect(const std::string& what, const std::string& from, const std::string& extra = "") {
    return "(SELECT " + what + from + extra + ")";
}

bool ScalarIsTrue(sqlite3* db, const char* sql, std::int64_t sessionId, int type, std::int64_t groupId,
                  bool withGroup) {
    SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    if (withGroup) {
        sqlite3_bind_int(stmt.get(), 2, type);
        sqlite3_bind_int64(stmt.get(), 3, groupId);
    }
    return sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_int(stmt.get(), 0) != 0;
}

// The statement and the number of sub-selects in it.
std::pair<std::string, int> BuildStatement(sqlite3* db, std::int64_t sessionId, int type,
                                           std::int64_t groupId, GroupAggregateMode mode) {
    const std::string where =
        ",updated_at=CURRENT_TIMESTAMP WHERE session_id=? AND group_type=? AND group_id=?;";
    if (mode == GroupAggregateMode::IgnoredGroup)
        return {
            "UPDATE result_groups SET item_count=0,total_size_bytes=0,selected_count=0,selected_bytes=0,"
            "cover_file_id=0,cover_path_utf8='',cover_title='',group_state='ignored',is_ignored=1,"
            "updated_at=CURRENT_TIMESTAMP WHERE session_id=? AND group_type=? AND group_id=?;",
            0};
    const bool full = mode == GroupAggregateMode::Full;
    const bool folderGroup = ScalarIsTrue(db,
                                          "SELECT category='folder' FROM result_groups WHERE session_id=? "
                                          "AND group_type=? AND group_id=? LIMIT 1;",
                                          sessionId, type, groupId, true);
    if (folderGroup) {
        const std::string f =
            " FROM result_group_items i WHERE i.session_id=? AND i.group_type=? AND i.group_id=? AND "
            "i.item_kind='folder' AND i.is_ignored=0";
        const std::string s = " AND i.is_selected_for_delete=1";
        const std::string l = " ORDER BY i.item_index LIMIT 1";
        std::string sql = "UPDATE result_groups SET selected_count=" + SubSelect("COUNT(*)", f, s) +
                          ",selected_bytes=" + SubSelect("COALESCE(SUM(i.total_size_bytes),0)", f, s);
        if (!full)
            return {sql + where, 2};
        sql += ",item_count=" + SubSelect("COUNT(*)", f) +
               ",total_size_bytes=" + SubSelect("COALESCE(SUM(i.total_size_bytes),0)", f) +
               ",cover_file_id=0,cover_path_utf8=COALESCE(" + SubSelect("i.folder_name_utf8", f, l) +
               ",''),cover_title=COALESCE(" + SubSelect("i.folder_name_utf8", f, l) +
               ",''),group_state=CASE WHEN " + SubSelect("COUNT(*)", f) +
               "<2 THEN 'resolved' ELSE 'normal' END";
        return {sql + where, 7};
    }
    const bool cloud = ScalarIsTrue(db, "SELECT source_type='cloud' FROM scan_sessions WHERE session_id=?;",
                                    sessionId, type, groupId, false);
    const std::string table = cloud ? "cloud_files" : "files";
    const std::string size = cloud ? "m.size_bytes" : "m.size";
    const std::string extra = cloud && CloudFilesHasFileState(db) ? " AND m.file_state='normal'" : "";
    const std::string coverPath =
        cloud ? "COALESCE(NULLIF(m.thumbnail_cache_path_utf8,''),m.display_path_utf8)" : "m.path";
    const std::string g =
        " FROM result_group_items i JOIN " + table +
        " m ON m.id=i.entity_file_id WHERE i.session_id=? AND i.group_type=? AND i.group_id=? AND "
        "i.item_kind='file' AND i.is_ignored=0" +
        extra;
    const std::string bytes = "COALESCE(SUM(" + size + "),0)";
    const std::string s = " AND i.is_selected_for_delete=1";
    const std::string l = " ORDER BY i.item_index LIMIT 1";
    std::string sql = "UPDATE result_groups SET selected_count=" + SubSelect("COUNT(*)", g, s) +
                      ",selected_bytes=" + SubSelect(bytes, g, s);
    if (!full)
        return {sql + where, 2};
    sql += ",item_count=" + SubSelect("COUNT(*)", g) + ",total_size_bytes=" + SubSelect(bytes, g) +
           ",cover_file_id=COALESCE(" + SubSelect("i.entity_file_id", g, l) +
           ",0),cover_path_utf8=COALESCE(" + SubSelect(coverPath, g, l) + ",''),cover_title=COALESCE(" +
           SubSelect("m.file_name", g, l) + ",''),group_state=CASE WHEN " + SubSelect("COUNT(*)", g) +
           "<2 THEN 'resolved' ELSE 'normal' END";
    return {sql + where, 8};
}

}  // namespace

bool CloudFilesHasFileState(sqlite3* db) {
    return ColumnExists(db, "cloud_files", "file_state");
}

bool RefreshGroupAggregates(sqlite3* db, std::int64_t sessionId, int boundGroupType, std::int64_t groupId,
                            GroupAggregateMode mode, std::string* detail) {
    const auto [sql, subSelects] = BuildStatement(db, sessionId, boundGroupType, groupId, mode);
    SqliteStatement stmt = PrepareStatement(db, sql.c_str());
    if (!stmt) {
        if (detail)
            *detail = ErrorText(db);
        return false;
    }
    for (int i = 0; i <= subSelects; ++i) {  // each sub-select, then the final WHERE
        sqlite3_bind_int64(stmt.get(), 3 * i + 1, sessionId);
        sqlite3_bind_int(stmt.get(), 3 * i + 2, boundGroupType);
        sqlite3_bind_int64(stmt.get(), 3 * i + 3, groupId);
    }
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        if (detail)
            *detail = ErrorText(db);
        return false;
    }
    return true;
}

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
    for (int i = 1; i <= 3; ++i)
        sqlite3_bind_int64(stmt.get(), i, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "refresh session selection stats failed", ErrorText(db));
        return false;
    }
    return true;
}

}  // namespace DP
