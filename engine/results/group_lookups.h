#pragma once

// One group's row and first items, reloaded after a change or when the user focuses a group, and the
// choice of the group that keeps the focus after a page was reloaded.

#include <cstdint>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3;

namespace DP {

// The first page of a group in item order, items that are not ignored (`db` null: the thread's query
// connection).
bool ReadFirstItems(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                    std::vector<DpuiGroupItemView>* out, DpuiError* error);
// `db` null: the thread's query connection.
bool GetGroupListItem(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                      DpuiGroupListItem* out, DpuiError* error);
// Group and first items on the thread's query connection; the summary refreshed on its mutation
// connection.
bool LoadGroupSelectionState(int64_t sessionId, int32_t groupType, int64_t groupId,
                             DpuiGroupSelectionState* out, DpuiError* error);
// Everything read on the one connection (`db` null: the thread's query connection). True once the items
// are read; a failed summary read only leaves its error in the record.
bool LoadGroupSelectionStateOnConnection(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                                         DpuiGroupSelectionState* out, DpuiError* error);
bool LoadFocusedGroupItems(int64_t sessionId, int32_t groupType, int64_t groupId,
                           std::vector<DpuiGroupItemView>* out, DpuiError* error);
// The preferred group when it is showable, else the first showable group, else the first group; 0 for an
// empty page.
int64_t ChooseFocusGroupId(int64_t preferredGroupId, const std::vector<DpuiGroupListItem>& groups);

// The session's selected totals summed on the given connection, not stored.
bool ReadSessionSelectionTotals(sqlite3* db, int64_t sessionId, DpuiSelectionSummary* out, DpuiError* error);

}  // namespace DP
