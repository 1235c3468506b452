#pragma once

// One page of a group's items (local files, cloud files or folders), served from the result cache when
// the same page was read before and no write has invalidated it.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3;

namespace DP {

// Items per group page that the open and refresh operations read.
inline constexpr uint64_t kFirstItemPageLimit = 200;

std::string BuildItemOrderBy(const DpuiSortOption& sort, bool cloud);
std::string BuildFolderItemOrderBy(const DpuiSortOption& sort);
bool CloudFilesHasColumn(sqlite3* db, const char* column);
// The text after the last "/" of a folder path; empty when the path ends in "/".
std::string FolderItemName(const std::string& folderPath);
int32_t ParseFileState(const std::string& text);

// `db` may point to a null handle: the thread's query connection is used then. The limit is used as
// given. A page that ended in an error answers DbError and is not cached.
bool QueryGroupItemsPage(sqlite3* const* db, int64_t sessionId, int32_t groupType, int64_t groupId,
                         const DpuiItemFilter& filter, const DpuiSortOption& sort, const DpuiPageOption& page,
                         std::vector<DpuiGroupItemView>* out, DpuiPageResult* pageResult, DpuiError* error);

}  // namespace DP
