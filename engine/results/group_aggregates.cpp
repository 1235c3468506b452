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

// The UPDATE text of one group kind and the number of sub-selects in it.
std::pair<std::string, int> BuildSql(bool folderGroup, bool cloud, bool cloudHasFileState,
                                     GroupAggregateMode mode) {
    const std::string where =
        ",updated_at=CURRENT_TIMESTAMP WHERE session_id=? AND group_type=? AND group_id=?;";
    if (mode == GroupAggregateMode::IgnoredGroup)
        return {
            "UPDATE result_groups SET item_count=0,total_size_bytes=0,selected_count=0,selected_bytes=0,"
            "cover_file_id=0,cover_path_utf8='',cover_title='',group_state='ignored',is_ignored=1,"
            "updated_at=CURRENT_TIMESTAMP WHERE session_id=? AND group_type=? AND group_id=?;",
            0};
    const bool full = mode == GroupAggregateMode::Full;
    const std::string s = " AND i.is_selected_for_delete=1";
    const std::string l = " ORDER BY i.item_index LIMIT 1";
    if (folderGroup) {
        const std::string f =
            " FROM result_group_items i WHERE i.session_id=? AND i.group_type=? AND i.group_id=? AND "
            "i.item_kind='folder' AND i.is_ignored=0";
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
    const std::string table = cloud ? "cloud_files" : "files";
    const std::string size = cloud ? "m.size_bytes" : "m.size";
    const std::string extra = cloud && cloudHasFileState ? " AND m.file_state='normal'" : "";
    // A cloud display path ("/Photos/a.jpg") is also a valid local path here: a cloud cover is its cached
    // thumbnail or nothing, never a path that could show a local file's picture.
    const std::string coverPath = cloud ? "m.thumbnail_cache_path_utf8" : "m.path";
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

GroupAggregateRefresher::GroupAggregateRefresher(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                                                 GroupAggregateMode mode)
    : db_(db), sessionId_(sessionId), type_(boundGroupType), mode_(mode) {}

GroupAggregateRefresher::~GroupAggregateRefresher() = default;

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
    sqlite3_reset(folderTest_.get());
    return folder;
}

bool GroupAggregateRefresher::Refresh(std::int64_t groupId, std::string* detail) {
    const bool folder = mode_ != GroupAggregateMode::IgnoredGroup && IsFolderGroup(groupId);
    Prepared& prepared = statements_[folder ? 1 : 0];
    if (!prepared.stmt) {
        if (!cloudKnown_ && !folder && mode_ != GroupAggregateMode::IgnoredGroup) {
            SqliteStatement test =
                PrepareStatement(db_, "SELECT source_type='cloud' FROM scan_sessions WHERE session_id=?;");
            if (test) {
                sqlite3_bind_int64(test.get(), 1, sessionId_);
                cloud_ = sqlite3_step(test.get()) == SQLITE_ROW && sqlite3_column_int(test.get(), 0) != 0;
            }
            cloudKnown_ = true;
        }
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
    for (int i = 0; i <= prepared.subSelects; ++i) {  // each sub-select, then the final WHERE
        sqlite3_bind_int64(stmt, 3 * i + 1, sessionId_);
        sqlite3_bind_int(stmt, 3 * i + 2, type_);
        sqlite3_bind_int64(stmt, 3 * i + 3, groupId);
    }
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    if (!done && detail)
        *detail = ErrorText(db_);
    sqlite3_reset(stmt);
    return done;
}

bool RefreshGroupAggregates(sqlite3* db, std::int64_t sessionId, int boundGroupType, std::int64_t groupId,
                            GroupAggregateMode mode, std::string* detail) {
    return GroupAggregateRefresher(db, sessionId, boundGroupType, mode).Refresh(groupId, detail);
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
