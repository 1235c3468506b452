/*
 * Replaces the stored result groups of one group type in one session, each call inside its own
 * transaction. For file groups, replaceResultGroups first deletes that type's item rows and its
 * non-folder group rows. It then builds every group row and item row in memory, numbering groups
 * from 1, and writes them in multi-row INSERT chunks, groups before items.
 * replaceFolderResultGroups deletes and rewrites only the 'folder' category group rows, one INSERT
 * per group, with ids counted from a caller-given first id and with no item rows. Writing one kind
 * therefore leaves the other kind's group rows in place. The DPDatabaseManager methods forward to
 * these with the manager's connection.
 */
#include "core/engine_log.h"
#include "core/result_saving.h"

#include <functional>
#include <string_view>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/file_category_service.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "core/result_group_records.h"
#include "core/scans_progress.h"
#include "core/sqlite_access.h"

// Replacing the groups of one group type of a session with the groups of a flow.

namespace DP {

using ResultDbDetail::BindText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::FileNamePart;
using ResultDbDetail::InsertRowsChunked;
using ResultDbDetail::ResetStatement;

namespace {

constexpr RunPhase kStageSaveResults = RunPhase::SaveResults;
// Progress is reported every 50 groups and once more at the last group.
constexpr size_t kReplaceGroupsProgressEvery = 50;
// Rows per INSERT statement. A full group chunk binds 500 × 9 = 4500 parameters, and a full item
// chunk binds 500 × 8 = 4000.
constexpr size_t kReplaceChunkRows = 500;
// A member whose score is at least this value is marked representative, so exact copies (score
// 1.0) always are.
constexpr float kRepresentativeScore = 0.999f;

// One result_groups row, built before any writing. coverFileId stays 0 when the cover path has no
// id in the map.
struct GroupRow {
    int64_t groupId = 0;
    std::string category;
    int64_t itemCount = 0;
    int64_t totalSize = 0;
    int64_t coverFileId = 0;
    std::string coverPath;
    std::string coverTitle;
};

struct ItemRow {
    int64_t groupId = 0;
    int64_t itemIndex = 0;
    int64_t fileId = 0;
    int64_t size = 0;
    double score = 0.0;
    int representative = 0;
};

// Deletes every item row of the session and type, but only the group rows whose category is not
// 'folder'. A NULL category is matched explicitly, because `<> 'folder'` alone is NULL for it.
// Folder groups written by replaceFolderResultGroups therefore survive. The steps use a plain
// sqlite3_step, with no busy retry.
bool DeleteGroupsOfType(sqlite3* db, int64_t sessionId, const std::string& groupType) {
    SqliteStatement items =
        PrepareStatement(db, "DELETE FROM result_group_items WHERE session_id = ? AND group_type = ?;");
    SqliteStatement groups = PrepareStatement(db,
                                              "DELETE FROM result_groups WHERE session_id = ? AND group_type "
                                              "= ? AND (category <> 'folder' OR category IS "
                                              "NULL);");
    if (!items || !groups) {
        LogError("replaceResultGroups(v2) delete prepare failed: {}", ErrorText(db));
        return false;
    }
    // Item rows are deleted before group rows. Both statements take the same two parameters.
    for (sqlite3_stmt* stmt : {items.get(), groups.get()}) {
        sqlite3_bind_int64(stmt, 1, sessionId);
        BindText(stmt, 2, groupType);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            LogError("replaceResultGroups(v2) delete failed: {}", ErrorText(db));
            return false;
        }
    }
    return true;
}

// Inserts `rows` in chunks of multi-row statements; `bindRow` binds one row from a parameter index.
template <typename Row>
bool InsertChunked(sqlite3* db, const std::string& head, const char* rowText, const std::vector<Row>& rows,
                   const std::function<void(sqlite3_stmt*, int, const Row&)>& bindRow, int paramsPerRow) {
    // The after-statement callback always returns true, so only a failed prepare or step stops the
    // writing.
    return InsertRowsChunked(
        db, head, rowText, paramsPerRow, rows.size(), kReplaceChunkRows,
        [&](sqlite3_stmt* stmt, int p, size_t row) { bindRow(stmt, p, rows[row]); },
        [](size_t) { return true; });
}

}  // namespace

namespace ResultDbOps {

// Returns the category word shared by all members, judged by each path's lower-case extension. An
// empty group, or any member whose word differs from the first member's, gives "other".
std::string categoryOfGroup(const SimilarImageGroup& group) {
    if (group.files.empty())
        return "other";
    std::string first;
    for (const DPFileRecord& record : group.files) {
        const std::string word =
            FileCategoryService::GetCategoryString(CommonUnit::LowerExtensionWithoutDotOfText(record.path));
        // The first element is recognised by its address, so its word becomes the one the others
        // must match.
        if (&record == &group.files.front())
            first = word;
        else if (word != first)
            return "other";
    }
    return first;
}

bool replaceResultGroups(sqlite3* db, int64_t sessionId, const std::string& groupType, float threshold,
                         const std::vector<SimilarImageGroup>& groups,
                         const std::unordered_map<std::string, int64_t>& fileIdByPath,
                         ScansProgress* progress) {
    if (!db)
        return false;
    // The deletes and both inserts run in this one transaction. Every failure or cancel below
    // returns before Commit.
    ScopedTransaction transaction(db);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogError("replaceResultGroups(v2) BEGIN failed: {}", begun.message);
        return false;
    }
    if (!DeleteGroupsOfType(db, sessionId, groupType)) {
        return false;
    }

    std::vector<GroupRow> groupRows;
    std::vector<ItemRow> itemRows;
    groupRows.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        if (IsProgressCancelled(progress)) {
            return false;
        }
        const SimilarImageGroup& group = groups[i];
        GroupRow row;
        // Group ids follow the input order, starting at 1: groups[0] gets 1 and groups[4] gets 5.
        row.groupId = static_cast<int64_t>(i + 1);
        row.category = categoryOfGroup(group);
        row.itemCount = static_cast<int64_t>(group.files.size());
        for (const DPFileRecord& record : group.files)
            row.totalSize += static_cast<int64_t>(record.size);
        row.coverPath = group.files.empty() ? std::string() : group.files.front().path;
        if (!row.coverPath.empty()) {
            const auto found = fileIdByPath.find(row.coverPath);
            // A cover without an id is still written, with file id 0. Members, by contrast, must
            // all have one.
            row.coverFileId = found == fileIdByPath.end() ? 0 : found->second;
        }
        row.coverTitle = FileNamePart(row.coverPath);
        // With 120 groups, progress is reported at 50, 100 and 120.
        if ((i + 1) % kReplaceGroupsProgressEvery == 0 || i + 1 == groups.size())
            ReportStageProgress(progress, kStageSaveResults, i + 1, groups.size());
        for (size_t j = 0; j < group.files.size(); ++j) {
            const DPFileRecord& record = group.files[j];
            const auto found = fileIdByPath.find(record.path);
            // A single member with no file id, or an id below 1, ends the whole replacement with
            // false.
            if (found == fileIdByPath.end() || found->second < 1) {
                return false;
            }
            // itemIndex is the member's 0-based position, so the cover member always has index 0.
            itemRows.push_back({row.groupId, static_cast<int64_t>(j), found->second,
                                static_cast<int64_t>(record.size), static_cast<double>(record.score),
                                record.score >= kRepresentativeScore ? 1 : 0});
        }
        groupRows.push_back(std::move(row));
    }

    // Item rows are written only after every group row has been written.
    const bool groupsWritten = InsertChunked<GroupRow>(
        db,
        "INSERT INTO result_groups(session_id, group_type, group_id, category, item_count, total_size_bytes, "
        "cover_file_id, cover_path_utf8, cover_title, group_state, created_at, updated_at) VALUES ",
        "(?,?,?,?,?,?,?,?,?,'active',CURRENT_TIMESTAMP,CURRENT_TIMESTAMP)", groupRows,
        [&](sqlite3_stmt* stmt, int p, const GroupRow& row) {
            // p is this row's first parameter. In a chunk, row k starts at k × 9 + 1, so the third
            // row starts at 19.
            sqlite3_bind_int64(stmt, p, sessionId);
            BindText(stmt, p + 1, groupType);
            sqlite3_bind_int64(stmt, p + 2, row.groupId);
            BindText(stmt, p + 3, row.category);
            sqlite3_bind_int64(stmt, p + 4, row.itemCount);
            sqlite3_bind_int64(stmt, p + 5, row.totalSize);
            sqlite3_bind_int64(stmt, p + 6, row.coverFileId);
            BindText(stmt, p + 7, row.coverPath);
            BindText(stmt, p + 8, row.coverTitle);
        },
        9);
    const bool itemsWritten =
        groupsWritten &&
        InsertChunked<ItemRow>(
            db,
            "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, entity_file_id, "
            "total_size_bytes, score, is_representative, is_ignored, is_selected_for_delete) VALUES ",
            "(?,?,?,?,?,?,?,?,0,0)", itemRows,
            [&](sqlite3_stmt* stmt, int p, const ItemRow& row) {
                // The same layout with 8 parameters per row: row k starts at k × 8 + 1. is_ignored
                // and is_selected_for_delete are fixed at 0 in the SQL text.
                sqlite3_bind_int64(stmt, p, sessionId);
                BindText(stmt, p + 1, groupType);
                sqlite3_bind_int64(stmt, p + 2, row.groupId);
                sqlite3_bind_int64(stmt, p + 3, row.itemIndex);
                sqlite3_bind_int64(stmt, p + 4, row.fileId);
                sqlite3_bind_int64(stmt, p + 5, row.size);
                sqlite3_bind_double(stmt, p + 6, row.score);
                sqlite3_bind_int(stmt, p + 7, row.representative);
            },
            8);
    if (!itemsWritten) {
        return false;
    }
    // A failed COMMIT is followed by an explicit rollback before false is returned.
    if (!transaction.Commit()) {
        transaction.Rollback();
        LogError("replaceResultGroups(v2) COMMIT failed: {}", ErrorText(db));
        return false;
    }
    // The group type comes from outside, so it goes through LogSafe before it enters the log line.
    LogInfo("[Phase1][groups] session_id={} group_type={} groups={} items={} threshold={}", sessionId,
            LogSafe(groupType), groupRows.size(), itemRows.size(), threshold);
    return true;
}

// Rewrites only the 'folder' category groups of the session and type. Group ids run from
// firstGroupId in input order: firstGroupId 121 with 3 groups gives 121, 122 and 123.
// cover_file_id is always 0, and no item rows are written.
bool replaceFolderResultGroups(sqlite3* db, int64_t sessionId, const std::string& groupType,
                               int32_t firstGroupId, const std::vector<FolderDuplicateGroupInfo>& groups) {
    if (!db)
        return false;
    ScopedTransaction transaction(db);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogError("replaceFolderResultGroups BEGIN failed: {}", begun.message);
        return false;
    }
    {
        SqliteStatement remove = PrepareStatement(
            db, "DELETE FROM result_groups WHERE session_id = ? AND group_type = ? AND category = 'folder';");
        // Binding is skipped when the prepare failed. The one check below then logs both a prepare
        // failure and a step failure.
        if (remove) {
            sqlite3_bind_int64(remove.get(), 1, sessionId);
            BindText(remove.get(), 2, groupType);
        }
        if (!remove || sqlite3_step(remove.get()) != SQLITE_DONE) {
            LogError("replaceFolderResultGroups delete failed: {}", ErrorText(db));
            return false;
        }
    }
    SqliteStatement insert = PrepareStatement(
        db,
        "INSERT INTO result_groups(session_id, group_type, group_id, category, item_count, total_size_bytes, "
        "cover_file_id, cover_path_utf8, cover_title, group_state, created_at, updated_at) VALUES(?, ?, ?, "
        "'folder', "
        "?, ?, 0, ?, ?, 'active', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);");
    if (!insert) {
        LogError("replaceFolderResultGroups prepare failed: {}", ErrorText(db));
        return false;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const FolderDuplicateGroupInfo& group = groups[i];
        const std::string coverPath = group.folders.empty() ? std::string() : group.folders.front().path;
        // The single prepared insert is reset and its bindings cleared before each group is bound
        // again.
        ResetStatement(insert.get());
        sqlite3_bind_int64(insert.get(), 1, sessionId);
        BindText(insert.get(), 2, groupType);
        // The id is widened to 64 bits before the index is added.
        sqlite3_bind_int64(insert.get(), 3, static_cast<int64_t>(firstGroupId) + static_cast<int64_t>(i));
        sqlite3_bind_int64(insert.get(), 4, static_cast<int64_t>(group.folders.size()));
        sqlite3_bind_int64(insert.get(), 5, static_cast<int64_t>(group.totalBytes));
        BindText(insert.get(), 6, coverPath);
        // The cover title is the last path part of the first folder. For a group with no folders,
        // both the cover path and the title are empty text.
        BindText(insert.get(), 7, FileNamePart(coverPath));
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            LogError("replaceFolderResultGroups group insert failed: {}", ErrorText(db));
            return false;
        }
    }
    insert.reset();
    if (!transaction.Commit()) {
        transaction.Rollback();
        LogError("replaceFolderResultGroups COMMIT failed: {}", ErrorText(db));
        return false;
    }
    return true;
}

}  // namespace ResultDbOps

bool DPDatabaseManager::replaceResultGroups(int64_t sessionId, const std::string& groupType, float threshold,
                                            const std::vector<SimilarImageGroup>& groups,
                                            const std::unordered_map<std::string, int64_t>& fileIdByPath,
                                            ScansProgress* progress) {
    // Forwards with the manager's own connection. A null connection makes the call return false.
    return ResultDbOps::replaceResultGroups(connection_, sessionId, groupType, threshold, groups,
                                            fileIdByPath, progress);
}

bool DPDatabaseManager::replaceFolderResultGroups(int64_t sessionId, const std::string& groupType,
                                                  int32_t firstGroupId,
                                                  const std::vector<FolderDuplicateGroupInfo>& groups) {
    return ResultDbOps::replaceFolderResultGroups(connection_, sessionId, groupType, firstGroupId, groups);
}

}  // namespace DP
