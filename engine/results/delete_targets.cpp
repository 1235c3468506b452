// The delete targets of a session and the marking of what a delete removed.
#include <sqlite3.h>

#include <set>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

#include "core/result_db_detail.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "platform/no_link_open.h"
#include "platform/unique_fd.h"
#include "results/folder_keys.h"
#include "results/folder_walk.h"
#include "results/group_aggregates.h"
#include "results/group_filter.h"
#include "results/item_selection.h"
#include "results/keep_order.h"
#include "results/kept_copy_rows.h"
#include "results/statistics_cache.h"

namespace DP {

using DeleteTarget = DpuiResultMutationService::DeleteTarget;

DeleteTarget::DeleteTarget() = default;
DeleteTarget::DeleteTarget(const DeleteTarget&) = default;
DeleteTarget::DeleteTarget(DeleteTarget&&) noexcept = default;
DeleteTarget& DeleteTarget::operator=(const DeleteTarget&) = default;
DeleteTarget& DeleteTarget::operator=(DeleteTarget&&) noexcept = default;
DeleteTarget::~DeleteTarget() = default;

namespace {

using ResultDbDetail::BindText;
using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

// Used when a caller's transaction is open: the rollback returns to the savepoint and then
// releases it, so the caller's transaction stays open with none of the marking.
constexpr TransactionKind kMarkSavepoint{"SAVEPOINT mark_items_deleted;", "RELEASE mark_items_deleted;",
                                         "ROLLBACK TO mark_items_deleted; RELEASE mark_items_deleted;"};

// Selected, not ignored file items with their path and cloud identity. The files join applies only
// to local items (source type null, empty or 'local') and the cloud_files join only to 'cloud'
// ones. The path falls back from the local path to the cloud display path to ''.
constexpr const char* kFileTargetsWithCloud =
    "SELECT i.group_id, i.item_index, i.entity_file_id, COALESCE(f.path, cf.display_path_utf8, '') AS path, "
    "i.total_size_bytes, i.source_type, cf.provider, cf.account_id, cf.file_id FROM result_group_items i "
    "LEFT JOIN "
    "files f ON f.id = i.entity_file_id   AND (i.source_type IS NULL OR i.source_type = '' OR i.source_type "
    "= "
    "'local') LEFT JOIN cloud_files cf ON cf.id = i.entity_file_id AND i.source_type = 'cloud' WHERE "
    "i.session_id "
    "= ? AND i.group_type = ?   AND i.item_kind = 'file' AND i.is_selected_for_delete = 1 AND i.is_ignored = "
    "0 ";
// For a database without cloud_files: the same nine columns, with the three cloud ones as empty
// text, so one reader serves both queries.
constexpr const char* kFileTargetsLocal =
    "SELECT i.group_id, i.item_index, i.entity_file_id, COALESCE(f.path, '') AS path, i.total_size_bytes, "
    "i.source_type, '' AS provider, '' AS account_id, '' AS file_id FROM result_group_items i LEFT JOIN "
    "files f ON "
    "f.id = i.entity_file_id   AND (i.source_type IS NULL OR i.source_type = '' OR i.source_type = 'local') "
    "WHERE "
    "i.session_id = ? AND i.group_type = ?   AND i.item_kind = 'file' AND i.is_selected_for_delete = 1 AND "
    "i.is_ignored = 0 ";
// Selected, not ignored folder items with a non-empty name; the columns are group, index, name,
// size and source type.
constexpr const char* kFolderTargets =
    "SELECT i.group_id, i.item_index, i.folder_name_utf8, i.total_size_bytes, i.source_type FROM "
    "result_group_items "
    "i WHERE i.session_id = ? AND i.group_type = ?   AND i.item_kind = 'folder' AND i.is_selected_for_delete "
    "= 1 "
    "AND i.is_ignored = 0   AND i.folder_name_utf8 <> '' ";

// Appends the group filter only for a group id above 0, then the order; the parameters are session
// 1, type 2, group 3. Example: groupId 0 gives head + "ORDER BY i.group_id, i.item_index;" with
// two bound values. A statement that fails to prepare is returned unbound, for the caller to test.
SqliteStatement PrepareTargetQuery(sqlite3* db, const char* head, std::int64_t sessionId, int type,
                                   std::int64_t groupId) {
    std::string sql = head;
    if (groupId > 0)
        sql += "AND i.group_id = ? ";
    sql += "ORDER BY i.group_id, i.item_index;";
    SqliteStatement stmt = PrepareStatement(db, sql.c_str());
    if (stmt) {
        sqlite3_bind_int64(stmt.get(), 1, sessionId);
        sqlite3_bind_int(stmt.get(), 2, type);
        if (groupId > 0)
            sqlite3_bind_int64(stmt.get(), 3, groupId);
    }
    return stmt;
}

// The key of a folder item row whose folder was removed from disk, marked later inside
// MarkItemsDeleted's transaction.
struct RemovedFolderRow {
    std::int64_t groupId = 0;
    std::int64_t itemIndex = 0;
};

// Removes the empty folder at the path, reached without a link below its scanned root: from its parent,
// opened again without following a link, so that a folder of the path swapped for a link meanwhile leads
// nowhere else. False when it is not there, not empty, or a link is on its way.
bool RemoveEmptyFolder(const SessionRoots& roots, const std::string& folder) {
    int error = 0;
    std::string resolved;
    // Anything but a Real walk refuses removal before any file-system change.
    if (roots.FolderWalk(folder, &error, &resolved) != SessionRoots::Walk::Real)
        return false;
    // Split at the last slash: "/a/b" gives parent "/a" and name "b", while "/b" gives parent "/".
    const std::size_t slash = resolved.rfind('/');
    // Also refuses a path with no slash or ending in one: "/" has slash 0 and size 1.
    if (slash == std::string::npos || slash + 1 >= resolved.size())
        return false;  // the root of the file system
    platform::UniqueFd parent;
    // unlinkat with AT_REMOVEDIR removes only an empty directory, named relative to the opened
    // parent, so a folder that has entries stays and the result is false.
    return platform::OpenFolderWithoutLinks(slash == 0 ? "/" : resolved.substr(0, slash), &parent) == 0 &&
           ::unlinkat(parent.get(), resolved.c_str() + slash + 1, AT_REMOVEDIR) == 0;
}

// Selected local folder items that this delete concerns (a folder target, or the folder directly holding
// a file target) and whose folder, a real directory, is now empty: each is removed (RemoveEmptyFolder),
// which refuses a folder that is not empty. Runs before the write transaction, so no file-system work
// happens while the write lock is held. Returns the removed ones.
std::vector<RemovedFolderRow> RemoveEmptyTargetFolders(sqlite3* db, std::int64_t sessionId, int type,
                                                       const std::vector<DeleteTarget>& targets) {
    std::vector<RemovedFolderRow> removed;
    struct Candidate {
        RemovedFolderRow row;
        std::string folder;
    };
    // Candidates are read in full first, so the statement ends with its scope before any removal.
    std::vector<Candidate> candidates;
    {
        SqliteStatement stmt = PrepareStatement(db,
                                                "SELECT group_id, item_index, folder_name_utf8 FROM "
                                                "result_group_items WHERE session_id=? AND group_type=? AND "
                                                "item_kind='folder'   AND source_type='local' AND "
                                                "is_selected_for_delete=1 AND is_ignored=0   AND "
                                                "folder_name_utf8<>'' ORDER BY group_id, item_index;");
        if (!stmt)
            return removed;
        sqlite3_bind_int64(stmt.get(), 1, sessionId);
        sqlite3_bind_int(stmt.get(), 2, type);
        // Every selected local folder of the session's group type, across all groups, is a
        // candidate; the targets decide which are concerned.
        while (sqlite3_step(stmt.get()) == SQLITE_ROW)
            candidates.push_back({{sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)},
                                  ColumnText(stmt.get(), 2)});
    }
    if (candidates.empty())
        return removed;
    // Folder keys this delete concerns: a folder target's own key, and a file target's
    // ParentFolderKey.
    std::unordered_set<std::string> concerned;
    for (const DeleteTarget& t : targets) {
        const std::string key = t.isFolder ? FolderKey(t.path) : ParentFolderKey(t.path);
        if (!key.empty())
            concerned.insert(key);
    }
    // Walks start from the session root recorded in the kept-copy rows.
    const SessionRoots roots(KeptCopyRows(db).SessionRootPath(sessionId));
    // A candidate is removed only when its key is concerned and the removal succeeds, so an empty
    // folder that no target concerns is never touched.
    for (const Candidate& c : candidates)
        if (!c.folder.empty() && concerned.count(FolderKey(c.folder)) && RemoveEmptyFolder(roots, c.folder))
            removed.push_back(c.row);
    return removed;
}

}  // namespace

bool DpuiResultMutationService::QuerySelectedForDelete(std::int64_t sessionId, DpuiGroupType groupType,
                                                       std::int64_t groupId,
                                                       std::vector<DeleteTarget>* targets,
                                                       DpuiError* error) const {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, "database is not open", "");
        return false;
    }
    if (!targets) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "targets output is null", "");
        return false;
    }
    targets->clear();
    // The group type's flag selects the group_type rows in every query below.
    const int type = GroupTypeFlag(groupType);
    // The cloud query is used only when the cloud_files table exists; both queries yield the same
    // columns.
    SqliteStatement files =
        PrepareTargetQuery(db_, TableExists(db_, "cloud_files") ? kFileTargetsWithCloud : kFileTargetsLocal,
                           sessionId, type, groupId);
    if (!files) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare delete query failed", ErrorText(db_));
        return false;
    }
    // A step that fails leaves no partial list behind: the caller must not offer part of the selection.
    const auto stepFailed = [&](const char* message) {
        SetDpuiError(error, DpuiErrorCode::DbError, message, ErrorText(db_));
        targets->clear();
        return false;
    };
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(files.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = files.get();
        DeleteTarget t;
        t.groupId = sqlite3_column_int64(s, 0);
        t.itemIndex = sqlite3_column_int64(s, 1);
        t.entityFileId = sqlite3_column_int64(s, 2);
        t.path = ColumnText(s, 3);
        t.sizeBytes = sqlite3_column_int64(s, 4);
        t.sourceType = ColumnText(s, 5);
        t.provider = ColumnText(s, 6);
        t.accountId = ColumnText(s, 7);
        t.providerFileId = ColumnText(s, 8);
        targets->push_back(std::move(t));
    }
    // The loop ends on any code other than SQLITE_ROW; only SQLITE_DONE means every row was read.
    if (rc != SQLITE_DONE)
        return stepFailed("delete query failed");
    SqliteStatement folders = PrepareTargetQuery(db_, kFolderTargets, sessionId, type, groupId);
    if (!folders) {
        SetDpuiError(error, DpuiErrorCode::DbError, "prepare folder delete query failed", ErrorText(db_));
        return false;
    }
    // The folders of the file targets, made only when a folder item is selected.
    std::unordered_set<std::string> fileFolders;
    // Counted before folder targets are appended, so only file targets feed the folder set.
    const size_t fileTargets = targets->size();
    bool fileFoldersMade = false;
    while ((rc = sqlite3_step(folders.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = folders.get();
        std::string folder = ColumnText(s, 2);
        // Built once, at the first folder row; with no selected folder, the file paths are never
        // keyed.
        if (!fileFoldersMade) {
            for (size_t i = 0; i < fileTargets; ++i)
                if (std::string key = ParentFolderKey((*targets)[i].path); !key.empty())
                    fileFolders.insert(std::move(key));
            fileFoldersMade = true;
        }
        if (fileFolders.count(FolderKey(folder)))
            continue;  // a selected file lies directly in it
        DeleteTarget t;
        t.groupId = sqlite3_column_int64(s, 0);
        t.itemIndex = sqlite3_column_int64(s, 1);
        t.path = std::move(folder);
        t.sizeBytes = sqlite3_column_int64(s, 3);
        t.isFolder = true;
        t.sourceType = ColumnText(s, 4);
        // An empty folder source type is taken as local; file targets keep theirs as read.
        if (t.sourceType.empty())
            t.sourceType = "local";
        targets->push_back(std::move(t));
    }
    if (rc != SQLITE_DONE)
        return stepFailed("folder delete query failed");
    return true;
}

bool DpuiResultMutationService::MarkItemsDeleted(std::int64_t sessionId, DpuiGroupType groupType,
                                                 const std::vector<DeleteTarget>& targets,
                                                 DpuiMutationRefreshHint* hint, DpuiError* error) {
    if (!db_) {
        SetDpuiError(error, DpuiErrorCode::DbError, "database is not open", "");
        return false;
    }
    // An empty list is an argument error, raised before any folder is removed or any transaction
    // begun.
    if (targets.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "no items to mark as deleted", "");
        return false;
    }
    const int type = GroupTypeFlag(groupType);
    // Folders are removed from disk before the transaction; when the marking below fails, they
    // stay removed and their rows stay unmarked.
    const std::vector<RemovedFolderRow> removedFolders =
        RemoveEmptyTargetFolders(db_, sessionId, type, targets);

    // A failed step rolls back when the transaction goes out of scope, reporting nothing: the step's
    // error stays. Inside a transaction of the caller (a delete run ends its journal in the same commit)
    // the marking is a savepoint of it.
    ScopedTransaction transaction(db_, sqlite3_get_autocommit(db_) ? kImmediateTransaction : kMarkSavepoint);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        SetDpuiError(error, DpuiErrorCode::DbError, "begin mark deleted transaction failed", begun.message);
        return false;
    }
    auto fail = [&](const char* message, const std::string& detail) {
        SetDpuiError(error, DpuiErrorCode::DbError, message, detail);
        return false;
    };
    // The touched groups, distinct and ascending, for the aggregate refresh and the hint.
    std::set<std::int64_t> groups;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    {
        // Only a row this call changes counts: a target given twice, or already marked, adds nothing.
        SqliteStatement item =
            PrepareStatement(db_,
                             "UPDATE result_group_items SET is_ignored = 1, is_selected_for_delete "
                             "= 0 WHERE session_id = ? AND group_type = ? AND group_id = ? AND "
                             "item_index = ? AND is_ignored = 0;");
        if (!item)
            return fail("prepare mark deleted failed", ErrorText(db_));
        // When this fails to prepare (for example without a cloud_files table), cloud is empty and
        // the cloud updates are skipped; only 'normal' rows become 'deleted'.
        SqliteStatement cloud =
            PrepareStatement(db_,
                             "UPDATE cloud_files SET file_state = 'deleted', updated_at = "
                             "CURRENT_TIMESTAMP WHERE id = ? AND file_state = 'normal';");
        for (const DeleteTarget& t : targets) {
            sqlite3_bind_int64(item.get(), 1, sessionId);
            sqlite3_bind_int(item.get(), 2, type);
            sqlite3_bind_int64(item.get(), 3, t.groupId);
            sqlite3_bind_int64(item.get(), 4, t.itemIndex);
            // A failed update returns at once; the scoped transaction then undoes the rows of
            // earlier targets.
            if (sqlite3_step(item.get()) != SQLITE_DONE)
                return fail("step mark deleted failed", ErrorText(db_));
            // sqlite3_changes counts this update's rows. A target listed twice, say group 3 index
            // 1, changes 1 row and then 0, so count rises by 1 and its size is added once.
            if (sqlite3_changes(db_) > 0) {
                ++count;
                bytes += t.sizeBytes;
            }
            // Reset so that the same statement can be bound and stepped for the next target.
            ResultDbDetail::ResetStatement(item.get());
            if (cloud && t.sourceType == "cloud" && t.entityFileId > 0) {
                sqlite3_bind_int64(cloud.get(), 1, t.entityFileId);
                // The cloud step's result is not checked; a row not in 'normal' state is left as
                // it is.
                sqlite3_step(cloud.get());
                ResultDbDetail::ResetStatement(cloud.get());
            }
            // Every target's group is refreshed, even when its row was already marked.
            groups.insert(t.groupId);
        }
        if (!removedFolders.empty()) {
            // Removed folder rows are marked without the is_ignored test and add nothing to count
            // or bytes.
            SqliteStatement folder =
                PrepareStatement(db_,
                                 "UPDATE result_group_items SET is_ignored = 1, "
                                 "is_selected_for_delete = 0 WHERE session_id = ? AND group_type "
                                 "= ? AND group_id = ? AND item_index = ? AND item_kind = "
                                 "'folder';");
            if (!folder)
                return fail("prepare mark folder deleted failed", ErrorText(db_));
            for (const RemovedFolderRow& row : removedFolders) {
                sqlite3_bind_int64(folder.get(), 1, sessionId);
                sqlite3_bind_int(folder.get(), 2, type);
                sqlite3_bind_int64(folder.get(), 3, row.groupId);
                sqlite3_bind_int64(folder.get(), 4, row.itemIndex);
                if (sqlite3_step(folder.get()) != SQLITE_DONE)
                    return fail("mark folder deleted failed", ErrorText(db_));
                ResultDbDetail::ResetStatement(folder.get());
                groups.insert(row.groupId);
            }
        }
    }
    // Recomputes each touched group's aggregates inside the transaction; one failure rolls the
    // whole marking back.
    GroupAggregateRefresher refresher(db_, sessionId, type, GroupAggregateMode::Full);
    for (const std::int64_t group : groups) {
        std::string detail;
        if (!refresher.Refresh(group, &detail))
            return fail("refresh group summary failed", detail);
    }
    {
        // Adds only the newly marked rows: two rows of 100 and 50 bytes add 2 files and 150 bytes.
        SqliteStatement stats =
            PrepareStatement(db_,
                             "UPDATE scan_sessions SET deleted_files_count = deleted_files_count + "
                             "?, deleted_files_bytes = deleted_files_bytes + ?, updated_at = "
                             "CURRENT_TIMESTAMP WHERE session_id = ?;");
        if (!stats)
            return fail("prepare update session stats failed", ErrorText(db_));
        sqlite3_bind_int64(stats.get(), 1, count);
        sqlite3_bind_int64(stats.get(), 2, bytes);
        sqlite3_bind_int64(stats.get(), 3, sessionId);
        if (sqlite3_step(stats.get()) != SQLITE_DONE)
            return fail("update session stats failed", ErrorText(db_));
    }
    // These are handed error to report into; a false return leaves the transaction to roll back.
    if (!RefreshSessionSelectionStats(db_, sessionId, error) || !DropStatisticsCaches(db_, sessionId, error))
        return false;
    if (const TransactionStep committed = transaction.Commit(); !committed)
        return fail("commit mark deleted transaction failed", committed.message);
    // The hint is filled only after the commit, with the touched groups in ascending order.
    if (hint)
        hint->MarkAll(sessionId, groupType, std::vector<std::int64_t>(groups.begin(), groups.end()));
    // Success also sets error to Ok, so a caller can read it whatever it held before.
    SetDpuiError(error, DpuiErrorCode::Ok, "", "");
    return true;
}

}  // namespace DP
