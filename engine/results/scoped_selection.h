#pragma once

// Steps of a selection over many groups (listed, filtered or all active ones), inside the caller's
// transactions on the mutation connection. No statement carries more than 500 group ids.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_error.h"
#include "deruravad/dpui_selection_records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace DP {

inline constexpr size_t kSelectionChunkGroups = 500;

// The scoped form of a batch request (never limited to exact duplicates).
DpuiScopedSelectionRequest ScopedFromBatch(const DpuiBatchSelectionRequest& request);

bool ValidateScopedSelectionRequest(const DpuiScopedSelectionRequest& request, DpuiError* error);
// Binds session id, group type and ids[begin, end) from parameter `first`; returns the next index.
int BindRun(sqlite3_stmt* stmt, int first, const DpuiScopedSelectionRequest& request,
            const std::vector<int64_t>& ids, size_t begin, size_t end);
// "?,?,?" for 3; empty for 0.
std::string BuildPlaceholders(size_t count);
// The scope's group ids of the session and type, ascending and unique.
bool ResolveScopedGroupIds(sqlite3* db, const DpuiScopedSelectionRequest& request, std::vector<int64_t>* out,
                           DpuiError* error);
// The groups holding at least two non-ignored file items of score 1.0, ascending.
bool FilterExactDuplicateGroups(sqlite3* db, const DpuiScopedSelectionRequest& request,
                                const std::vector<int64_t>& ids, std::vector<int64_t>* out, DpuiError* error);
// Applies the request's operation to the groups ids[begin, end) and appends each group whose selection
// changed, once, in ascending order.
bool ApplyBatchSelectionUpdate(sqlite3* db, const DpuiScopedSelectionRequest& request,
                               const std::vector<int64_t>& ids, size_t begin, size_t end,
                               std::vector<int64_t>* changed, DpuiError* error);

}  // namespace DP
