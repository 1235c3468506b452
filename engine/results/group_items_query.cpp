/*
 * Reads one page of a group's items from the session database, using one of three SELECTs: folder
 * rows of result_group_items, local files joined from `files`, or cloud files joined from
 * `cloud_files`. All three return the same nineteen columns in the same order, so ReadItemRow
 * decodes any of them by position. QueryGroupItemsPage first checks whether the group is a folder
 * group. It then returns a cached page when the result cache holds one for the same filter, sort
 * and page. Otherwise it appends the filter conditions, an ORDER BY and LIMIT/OFFSET, reads the
 * rows and caches them.
 */
#include "results/group_items_query.h"

#include <sqlite3.h>

#include "core/database_schema.h"
#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "results/db_slots.h"
#include "results/group_filter.h"
#include "results/query_support.h"
#include "results/result_cache.h"
#include "results/session_source.h"

namespace DP {
namespace {

using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

// Folder items have no file row, so the id is built from the group and item: group 3, item 0 gives
// -(3000000 + 0 + 1) = -3000001, which is negative whenever both are non-negative. The folder name
// fills both the path and name columns, and absent fields are constants so the positions match the
// file SELECTs.
constexpr const char* kFolderItemsSelect =
    "SELECT -(i.group_id * 1000000 + i.item_index + 1) AS id, i.folder_name_utf8, i.folder_name_utf8, "
    "i.total_size_bytes, 0 AS mtime, i.score, i.is_representative, 'normal' AS file_state, "
    "i.is_selected_for_delete, 0 AS is_keep, '' AS selection_source, '' AS selection_rule, '' AS "
    "thumbnail_cache_path_utf8, '' AS thumbnail_source, '' AS web_url, 0 AS image_width, 0 AS image_height, "
    "i.item_index, i.item_kind FROM result_group_items i WHERE i.session_id = ? AND i.group_type = ? AND "
    "i.group_id = ? AND i.item_kind = 'folder' ";

// An item whose file row is gone drops out of the inner join. Parameters 1 to 3 are session id,
// group type flag and group id, in that order in all three SELECTs.
constexpr const char* kLocalItemsSelect =
    "SELECT f.id, f.path, f.file_name, f.size, f.mtime, i.score, i.is_representative, 'normal' AS "
    "file_state, "
    "i.is_selected_for_delete, 0 AS is_keep, '' AS selection_source, '' AS selection_rule, '' AS "
    "thumbnail_cache_path_utf8, '' AS thumbnail_source, '' AS web_url, f.image_width, f.image_height, "
    "i.item_index, i.item_kind FROM result_group_items i JOIN files f ON f.id = i.entity_file_id WHERE "
    "i.session_id = ? AND i.group_type = ? AND i.group_id = ? ";

// Built per call because the cloud_files columns vary: a non-empty cloud path wins over the
// display path, and file_state falls back to 'normal' when that column is absent.
std::string CloudItemsSelect(sqlite3* db) {
    return std::string("SELECT cf.id, ") +
           (CloudFilesHasColumn(db, "cloud_path_utf8")
                ? "COALESCE(NULLIF(cf.cloud_path_utf8, ''), cf.display_path_utf8)"
                : "cf.display_path_utf8") +
           ", cf.file_name, cf.size_bytes, cf.mtime, i.score, i.is_representative, " +
           (CloudFilesHasColumn(db, "file_state") ? "cf.file_state" : "'normal'") +
           " AS file_state, i.is_selected_for_delete, 0 AS is_keep, '' AS selection_source, '' AS "
           "selection_rule, cf.thumbnail_cache_path_utf8, cf.thumbnail_source, cf.web_url, cf.image_width, "
           "cf.image_height, i.item_index, i.item_kind FROM result_group_items i JOIN cloud_files cf ON "
           "cf.id = "
           "i.entity_file_id WHERE i.session_id = ? AND i.group_type = ? AND i.group_id = ? ";
}

// False when the statement cannot be prepared or no group row matches, so an unknown group is read
// as a file group.
bool IsFolderGroup(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId) {
    auto stmt = PrepareStatement(
        db, "SELECT category FROM result_groups WHERE session_id = ? AND group_type = ? AND group_id = ?;");
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int(stmt.get(), 2, GroupTypeFlag(groupType));
    sqlite3_bind_int64(stmt.get(), 3, groupId);
    return sqlite3_step(stmt.get()) == SQLITE_ROW && ColumnText(stmt.get(), 0) == "folder";
}

// For folder groups the name is the last path segment of column 1 instead of column 2; a NULL
// item_kind reads as "file".
DpuiGroupItemView ReadItemRow(sqlite3_stmt* stmt, int32_t groupType, int64_t groupId, bool folderGroup) {
    DpuiGroupItemView item;
    item.fileId = sqlite3_column_int64(stmt, 0);
    item.groupType = groupType;
    item.groupId = groupId;
    item.path = ColumnText(stmt, 1);
    item.fileName = folderGroup ? FolderItemName(item.path) : ColumnText(stmt, 2);
    item.size = sqlite3_column_int64(stmt, 3);
    item.mtime = sqlite3_column_int64(stmt, 4);
    item.score = sqlite3_column_double(stmt, 5);
    item.isRepresentative = sqlite3_column_int(stmt, 6) != 0;
    item.fileState = ParseFileState(ColumnText(stmt, 7));
    item.isSelectedForDelete = sqlite3_column_int(stmt, 8) != 0;
    item.isKeep = sqlite3_column_int(stmt, 9) != 0;
    item.selectionSource = ColumnText(stmt, 10);
    item.selectionRule = ColumnText(stmt, 11);
    item.thumbnailCachePath = ColumnText(stmt, 12);
    item.thumbnailSource = ColumnText(stmt, 13);
    item.webUrl = ColumnText(stmt, 14);
    item.imageWidth = sqlite3_column_int(stmt, 15);
    item.imageHeight = sqlite3_column_int(stmt, 16);
    item.itemIndex = sqlite3_column_int64(stmt, 17);
    item.itemKind = sqlite3_column_type(stmt, 18) == SQLITE_NULL ? "file" : ColumnText(stmt, 18);
    return item;
}

// hasMore means the page came back full, so a page ending exactly on the last item still reports
// more and the next request returns zero rows. A null result is left untouched.
void FillItemPageResult(DpuiPageResult* result, const DpuiPageOption& page, size_t returned) {
    if (!result)
        return;
    result->offset = page.offset;
    result->limit = page.limit;
    result->returnedCount = returned;
    result->hasMore = returned >= page.limit;
    result->nextOffset = page.offset + returned;
}

}  // namespace

// Fields 2, 4 and 5 all sort by size and field 6 by score; any other field ignores the direction
// and uses item order. item_index is appended so equal keys keep a fixed order across pages, e.g.
// field 3 descending on a local group gives "f.mtime DESC, i.item_index ASC".
std::string BuildItemOrderBy(const DpuiSortOption& sort, bool cloud) {
    const std::string direction = sort.order == 0 ? "ASC" : "DESC";
    std::string key;
    switch (sort.field) {
        case 1:
            key = (cloud ? "cf.file_name " : "f.file_name ") + direction;
            break;
        case 2:
        case 4:
        case 5:
            key = (cloud ? "cf.size_bytes " : "f.size ") + direction;
            break;
        case 3:
            key = (cloud ? "cf.mtime " : "f.mtime ") + direction;
            break;
        case 6:
            key = "i.score " + direction;
            break;
        default:
            return "i.item_index ASC";
    }
    return key + ", i.item_index ASC";
}

// Folder rows have no mtime, so field 3 falls back to item order here.
std::string BuildFolderItemOrderBy(const DpuiSortOption& sort) {
    const std::string direction = sort.order == 0 ? "ASC" : "DESC";
    std::string key;
    switch (sort.field) {
        case 1:
            key = "i.folder_name_utf8 " + direction;
            break;
        case 2:
        case 4:
        case 5:
            key = "i.total_size_bytes " + direction;
            break;
        case 6:
            key = "i.score " + direction;
            break;
        default:
            return "i.item_index ASC";
    }
    return key + ", i.item_index ASC";
}

// False for a null handle or name without querying the database.
bool CloudFilesHasColumn(sqlite3* db, const char* column) {
    return db && column && ColumnExists(db, "cloud_files", column);
}

// A path without '/' is returned whole.
std::string FolderItemName(const std::string& folderPath) {
    const size_t slash = folderPath.rfind('/');
    return slash == std::string::npos ? folderPath : folderPath.substr(slash + 1);
}

// Any other text, including an empty string, maps to the normal state.
int32_t ParseFileState(const std::string& text) {
    if (text == "missing")
        return kFileStateMissing;
    if (text == "deleted")
        return kFileStateDeleted;
    if (text == "ignored")
        return kFileStateIgnored;
    if (text == "failed_delete")
        return kFileStateFailedDelete;
    return kFileStateNormal;
}

// The folder check runs before the cache lookup on every call. On a miss the generation is taken
// before the rows are read and is stored with the page.
bool QueryGroupItemsPage(sqlite3* const* dbArg, int64_t sessionId, int32_t groupType, int64_t groupId,
                         const DpuiItemFilter& filter, const DpuiSortOption& sort, const DpuiPageOption& page,
                         std::vector<DpuiGroupItemView>* out, DpuiPageResult* pageResult, DpuiError* error) {
    SessionSource source;
    sqlite3* db = StartPageQuery(dbArg, out != nullptr, sessionId, &source, error);
    if (!db)
        return false;
    const bool folderGroup = IsFolderGroup(db, sessionId, groupType, groupId);

    const ResultCachePageKey key{DatabaseIdentity(db), sessionId, groupType, groupId,
                                 BuildGroupItemsCacheKey(sessionId, groupType, groupId, filter, sort, page)};
    if (LookupResultCachePage(key, out)) {
        FillItemPageResult(pageResult, page, out->size());
        LogInfo(
            "[Phase5][cache] hit kind=group_items session_id={} group_type={} group_id={} offset={} limit={}",
            sessionId, GroupTypeWord(groupType), groupId, page.offset, page.limit);
        return true;
    }
    const uint64_t generation = ResultCacheGeneration(sessionId);

    // Each base SELECT ends in a space, so the conditions below append directly.
    std::string sql = folderGroup      ? kFolderItemsSelect
                      : source.isCloud ? CloudItemsSelect(db)
                                       : kLocalItemsSelect;
    if (filter.onlySelected)
        sql += "AND i.is_selected_for_delete = 1 ";
    // The ignored flag is always constrained: either only ignored items or only items that are not
    // ignored.
    sql += filter.onlyIgnored ? "AND i.is_ignored = 1 " : "AND i.is_ignored = 0 ";
    // Folder rows skip the score bound, so a folder group disregards useMinScore.
    const bool scoreCondition = filter.useMinScore && !folderGroup;
    if (scoreCondition)
        sql += "AND i.score >= ? ";
    // LIMIT and OFFSET are written into the SQL text, so the score is the only bound parameter
    // after the first three.
    sql += "ORDER BY " +
           (folderGroup ? BuildFolderItemOrderBy(sort) : BuildItemOrderBy(sort, source.isCloud)) + " LIMIT " +
           std::to_string(page.limit) + " OFFSET " + std::to_string(page.offset) + ";";
    auto stmt = PrepareOrFail(db, sql, "prepare group items failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int(stmt.get(), 2, GroupTypeFlag(groupType));
    sqlite3_bind_int64(stmt.get(), 3, groupId);
    // Parameter 4 exists only when the score condition was appended.
    if (scoreCondition)
        sqlite3_bind_double(stmt.get(), 4, filter.minScore);

    std::vector<DpuiGroupItemView> items;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        items.push_back(ReadItemRow(stmt.get(), groupType, groupId, folderGroup));
    // A step error discards the rows read so far: `out` stays unchanged and nothing is cached.
    if (rc != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, "read group items failed", ErrorText(db));
        return false;
    }
    *out = std::move(items);
    InsertResultCachePage(key, *out, generation);
    FillItemPageResult(pageResult, page, out->size());
    return true;
}

}  // namespace DP
