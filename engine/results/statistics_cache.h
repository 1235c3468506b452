#pragma once

// A session's overview and category statistics, cached in `ui_overview_cache` and `ui_category_cache`,
// and its live selection summary. Connections come from the thread's slots: reads from the query
// connection, writes from the mutation connection.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3;

namespace DP {

bool DpuiRefreshStatisticsCaches(int64_t sessionId, DpuiError* error);
bool ReadOverviewCache(int64_t sessionId, DpuiOverviewStats* out, DpuiError* error, bool* hit);
bool ReadCategoryCache(int64_t sessionId, std::vector<DpuiCategoryStat>* out, DpuiError* error, bool* hit);
// Cache reads that refresh both caches on a miss.
bool LoadOverviewStats(int64_t sessionId, DpuiOverviewStats* out, DpuiError* error);
bool LoadCategoryStats(int64_t sessionId, std::vector<DpuiCategoryStat>* out, DpuiError* error);
// Sums the session's selected totals and stores them in its `scan_sessions` row when they changed.
bool RefreshSelectionSummary(int64_t sessionId, DpuiSelectionSummary* out, DpuiError* error);

// Drops the session's two cached statistics rows, so the next load recomputes them. Every write that
// changes a session's counts runs it inside its own transaction.
bool DropStatisticsCaches(sqlite3* db, int64_t sessionId, DpuiError* error);

// Adds a change of the selected files and bytes of one category's groups to the session's cached
// statistics (its category row and the overview row), inside the caller's transaction; a session whose
// statistics are not cached has nothing to change.
bool AddSelectionToStatisticsCaches(sqlite3* db, int64_t sessionId, const std::string& category, int64_t files,
                                    int64_t bytes, DpuiError* error);

}  // namespace DP
