#pragma once

// One page of a session's groups: filtered, sorted (ties always by group id) and counted.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace DP {

inline constexpr uint64_t kDefaultGroupPageLimit = 50;
inline constexpr uint64_t kMaxGroupPageLimit = 500;

// The ORDER BY term (without "ORDER BY"); every term ends with the group id, so pages never overlap.
std::string BuildGroupOrderBy(const DpuiSortOption& sort);

// `db` may point to a null handle: the thread's query connection is used then.
bool QueryGroupPage(sqlite3* const* db, int64_t sessionId, int32_t groupType, const DpuiGroupFilter& filter,
                    const DpuiSortOption& sort, const DpuiPageOption& page,
                    std::vector<DpuiGroupListItem>* out, DpuiPageResult* pageResult, DpuiError* error);

// The column list the group lookups share with the page statement; `cloud` takes the cover from the
// cloud thumbnail cache (and needs "LEFT JOIN cloud_files cf ON cf.id = g.cover_file_id").
std::string GroupListColumns(bool cloud);
// One row of a statement whose columns are GroupListColumns.
DpuiGroupListItem ReadGroupListRow(sqlite3_stmt* stmt, int32_t groupType);

}  // namespace DP
