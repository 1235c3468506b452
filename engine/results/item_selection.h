#pragma once

// Steps of the selection writes inside the caller's transaction on the mutation connection: request
// checks, one item's identity, setting one file or folder item (a folder item carries its direct files
// along, in every group of the session and type), the group and session selection sums, and the hint.

#include <cstdint>
#include <set>
#include <string>

#include "deruravad/dpui_error.h"
#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_selection_records.h"

struct sqlite3;

namespace DP {

struct ItemIdentity {
    std::string itemKind;    // "file" or "folder"
    std::string folderName;  // folder_name_utf8
};

using AffectedGroups = std::set<int64_t>;

bool ValidateGroupSelectionRequest(const DpuiGroupSelectionRequest& request, DpuiError* error);
// sqlite3_exec; on failure DbError `message` with SQLite's text (nothing written without a record).
bool ExecOrFail(sqlite3* db, const char* sql, DpuiError* error, const char* message);
// The kind and folder of a non-ignored item; NotFound "selectable item not found" otherwise.
bool LoadItemIdentity(sqlite3* db, const DpuiSetItemSelectionRequest& request, ItemIdentity* out,
                      DpuiError* error);
bool SetFileItemSelection(sqlite3* db, const DpuiSetItemSelectionRequest& request, DpuiError* error);
// True when the folder item itself changed.
bool SetFolderSelfSelection(sqlite3* db, const DpuiSetItemSelectionRequest& request, DpuiError* error);
// Gives the request's state to the local file items directly inside the folder (not its subfolders) in
// every group of the session and type, and adds their groups to `affected`. Reads only the files below
// the folder (a range of the unique path index), never the whole session.
bool SetFolderDirectFilesSelection(sqlite3* db, const DpuiSetItemSelectionRequest& request,
                                   const std::string& folderPath, AffectedGroups* affected, DpuiError* error);
bool RefreshGroupSelectionStats(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                                DpuiError* error);
// Session id, group type, the one group, all four flags.
void FillRefreshHint(DpuiMutationRefreshHint* hint, int64_t sessionId, int32_t groupType, int64_t groupId);

}  // namespace DP
