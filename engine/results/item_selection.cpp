/*
 * Updates the selection flag of items in result_group_items, plus the checks and follow-up steps
 * around those writes, all on a connection the caller supplies. LoadItemIdentity reads an item's
 * kind. SetFileItemSelection writes a file item. A folder item is written by
 * SetFolderSelfSelection, and SetFolderDirectFilesSelection writes the local files directly inside
 * that folder across the session's groups and gathers their group ids in an AffectedGroups set.
 * RefreshGroupSelectionStats recomputes one group's selection sums, and FillRefreshHint reports
 * that group. No function here begins or ends a transaction; failures fill the DpuiError and
 * return false or -1.
 */
#include "results/item_selection.h"

#include <sqlite3.h>

#include <vector>

#include "core/result_db_detail.h"
#include "results/folder_keys.h"
#include "results/group_aggregates.h"
#include "results/group_filter.h"
#include "results/query_support.h"

namespace DP {
namespace {

using ResultDbDetail::BindText;
using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

// Shared by LoadItemIdentity and SetFileItemSelection, so a missing, ignored or wrong-kind item
// reports the same NotFound message.
constexpr const char* kNotSelectable = "selectable item not found";

// One file item found by the folder scan, held until the scan statement is finished so the updates
// run after it.
struct FolderMatchRow {
    int64_t groupId = 0;
    int64_t itemIndex = 0;
    std::string text;
};

// Binds four consecutive parameters starting at `first`: session id, group type flag, group id,
// item index. Every statement that uses it must list its placeholders in that order.
void BindItem(sqlite3_stmt* stmt, int first, const DpuiSetItemSelectionRequest& request) {
    sqlite3_bind_int64(stmt, first, request.sessionId);
    sqlite3_bind_int(stmt, first + 1, GroupTypeFlag(request.groupType));
    sqlite3_bind_int64(stmt, first + 2, request.groupId);
    sqlite3_bind_int64(stmt, first + 3, request.itemIndex);
}

// One UPDATE of the item's flag; -1 on failure (error filled), else the number of changed rows.
int SetItemFlag(sqlite3* db, const char* sql, const DpuiSetItemSelectionRequest& request,
                const char* prepareMessage, const char* stepMessage, DpuiError* error) {
    // Parameter 1 of every `sql` passed here is the new flag; BindItem fills parameters 2 to 5.
    auto stmt = PrepareOrFail(db, sql, prepareMessage, error);
    if (!stmt)
        return -1;
    sqlite3_bind_int(stmt.get(), 1, request.selected ? 1 : 0);
    BindItem(stmt.get(), 2, request);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, stepMessage, ErrorText(db));
        return -1;
    }
    // 0 means no row matched the item, its kind or the non-ignored filter; callers decide whether
    // that is an error.
    return sqlite3_changes(db);
}

// The first path that sorts after every path below `folder` ("a/" → "a0").
std::string PathRangeEnd(std::string prefix) {
    // The prefix always ends in '/' when it gets here, and '0' is the character right after '/'.
    // So ["a/", "a0") holds every path beginning with "a/" and nothing else.
    prefix.back() = static_cast<char>('/' + 1);
    return prefix;
}

}  // namespace

bool ValidateGroupSelectionRequest(const DpuiGroupSelectionRequest& request, DpuiError* error) {
    // Ids start at 1, so zero or negative ids are rejected before any SQL runs.
    if (request.sessionId < 1 || request.groupId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid group selection request", "");
        return false;
    }
    // The smart rule is refused here and must go through the scoped mutation path instead.
    if (request.rule == kSmartSelectionRule) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "smart selection requires scoped mutation", "");
        return false;
    }
    return true;
}

bool ExecOrFail(sqlite3* db, const char* sql, DpuiError* error, const char* message) {
    char* raw = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &raw) == SQLITE_OK)
        return true;
    // SQLite's own message is preferred. The connection's last error text is used only when
    // sqlite3_exec gave none.
    SetDpuiError(error, DpuiErrorCode::DbError, message ? message : "",
                 raw ? std::string(raw) : ErrorText(db));
    // The message from sqlite3_exec is allocated by SQLite and must be freed with sqlite3_free;
    // freeing a null pointer does nothing.
    sqlite3_free(raw);
    return false;
}

bool LoadItemIdentity(sqlite3* db, const DpuiSetItemSelectionRequest& request, ItemIdentity* out,
                      DpuiError* error) {
    if (!out) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "item identity output is null", "");
        return false;
    }
    auto stmt =
        PrepareOrFail(db,
                      "SELECT item_kind, folder_name_utf8 FROM result_group_items WHERE session_id=? AND "
                      "group_type=? AND group_id=? AND item_index=? AND is_ignored=0 LIMIT 1;",
                      "prepare load item identity failed", error);
    if (!stmt)
        return false;
    BindItem(stmt.get(), 1, request);
    // A step error is reported the same way as a missing row, as NotFound rather than DbError.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, kNotSelectable, "");
        return false;
    }
    out->itemKind = ColumnText(stmt.get(), 0);
    out->folderName = ColumnText(stmt.get(), 1);
    return true;
}

bool SetFileItemSelection(sqlite3* db, const DpuiSetItemSelectionRequest& request, DpuiError* error) {
    const int changed =
        SetItemFlag(db,
                    "UPDATE result_group_items SET is_selected_for_delete=? WHERE session_id=? AND "
                    "group_type=? AND group_id=? AND item_index=?   AND item_kind = 'file' AND "
                    "is_ignored=0;",
                    request, "prepare set item selection failed", "set item selection failed", error);
    // A failure (-1) has already filled the error. Only the no-match case needs the NotFound error
    // here.
    if (changed == 0)
        SetDpuiError(error, DpuiErrorCode::NotFound, kNotSelectable, "");
    return changed > 0;
}

bool SetFolderSelfSelection(sqlite3* db, const DpuiSetItemSelectionRequest& request, DpuiError* error) {
    // Unlike the file case, zero changed rows returns false without setting an error.
    return SetItemFlag(
               db,
               "UPDATE result_group_items SET is_selected_for_delete=? WHERE session_id=? AND group_type=? "
               "AND group_id=? AND item_index=?   AND item_kind='folder' AND is_ignored=0;",
               request, "prepare set folder self selection failed", "set folder self selection failed",
               error) > 0;
}

bool SetFolderDirectFilesSelection(sqlite3* db, const DpuiSetItemSelectionRequest& request,
                                   const std::string& folderPath, AffectedGroups* affected,
                                   DpuiError* error) {
    if (!affected) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "affected group output is null", "");
        return false;
    }
    const std::string key = FolderKey(folderPath);
    if (key.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "folder item path is empty", "");
        return false;
    }
    // Worked example: key "a" gives prefix "a/" and range end "a0".
    const std::string prefix = key.back() == '/' ? key : key + "/";
    std::vector<FolderMatchRow> matches;
    {
        // Files first (CROSS JOIN keeps that order): the path range, then each file's items in the session,
        // except those of groups that left the list with one copy.
        auto scan = PrepareOrFail(
            db,
            "SELECT i.group_id, i.item_index, f.path FROM files f CROSS JOIN result_group_items i ON "
            "i.session_id=? AND i.entity_file_id = f.id WHERE f.path >= ? AND f.path < ? AND "
            "i.group_type=? AND i.item_kind='file' AND i.source_type='local' AND "
            "i.is_ignored=0 AND NOT EXISTS(SELECT 1 FROM result_groups g WHERE g.session_id=i.session_id AND "
            "g.group_type=i.group_type AND g.group_id=i.group_id AND g.group_state='resolved');",
            "prepare folder direct file query failed", error);
        if (!scan)
            return false;
        // The session id is bound first because the JOIN's ON clause comes before the WHERE clause
        // in the statement text.
        sqlite3_bind_int64(scan.get(), 1, request.sessionId);
        BindText(scan.get(), 2, prefix);
        BindText(scan.get(), 3, PathRangeEnd(prefix));
        sqlite3_bind_int(scan.get(), 4, GroupTypeFlag(request.groupType));
        while (sqlite3_step(scan.get()) == SQLITE_ROW) {
            std::string path = ColumnText(scan.get(), 2);
            // The path range also takes in files in subfolders, such as "a/b/c" for key "a". Only
            // files whose parent folder key equals the key are kept.
            if (ParentFolderKey(path) == key)
                matches.push_back({sqlite3_column_int64(scan.get(), 0), sqlite3_column_int64(scan.get(), 1),
                                   std::move(path)});
        }
    }
    // With no direct files, the update is never prepared and the call succeeds.
    if (matches.empty())
        return true;
    auto update =
        PrepareOrFail(db,
                      "UPDATE result_group_items SET is_selected_for_delete=? WHERE session_id=? AND "
                      "group_type=? AND group_id=? AND item_index=?   AND item_kind='file' AND "
                      "is_ignored=0;",
                      "prepare folder direct file update failed", error);
    if (!update)
        return false;
    for (const FolderMatchRow& match : matches) {
        // Reset so the same prepared UPDATE can run once per match; each match is fully rebound
        // below.
        sqlite3_reset(update.get());
        // A copy of the request with the matched group and item, so BindItem writes this match's
        // coordinates while keeping the session, type and selected state.
        DpuiSetItemSelectionRequest item = request;
        item.groupId = match.groupId;
        item.itemIndex = match.itemIndex;
        sqlite3_bind_int(update.get(), 1, request.selected ? 1 : 0);
        BindItem(update.get(), 2, item);
        if (sqlite3_step(update.get()) != SQLITE_DONE) {
            SetDpuiError(error, DpuiErrorCode::DbError, "folder direct file update failed", ErrorText(db));
            return false;
        }
        // The group is recorded once the step succeeds, even when the UPDATE changed no row; the
        // set ignores repeats.
        affected->insert(match.groupId);
    }
    return true;
}

bool RefreshGroupSelectionStats(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                                DpuiError* error) {
    std::string detail;
    // SelectionOnly is the aggregate mode passed for selection sums. The detail text filled on
    // failure goes into the error.
    if (RefreshGroupAggregates(db, sessionId, GroupTypeFlag(groupType), groupId,
                               GroupAggregateMode::SelectionOnly, &detail))
        return true;
    SetDpuiError(error, DpuiErrorCode::DbError, "refresh group selection stats failed", detail);
    return false;
}

void FillRefreshHint(DpuiMutationRefreshHint* hint, int64_t sessionId, int32_t groupType, int64_t groupId) {
    // A null hint is allowed and skipped. The hint lists only this one group.
    if (hint)
        hint->MarkAll(sessionId, static_cast<DpuiGroupType>(groupType), {groupId});
}

}  // namespace DP
