#pragma once

// Plain records the result services hand to the program: group filters, sorting and paging, group and
// item rows, statistics and the selection summary.

#include <cstdint>
#include <map>
#include <string>

#include "deruravad/dpui_error.h"
#include "deruravad/export.h"

namespace DP {

// The kind of a session's groups: 0 identical content, 1 similar images.
enum DpuiGroupType : int32_t {
    kGroupTypeDuplicate = 0,
    kGroupTypeSimilar = 1,
};

struct DpuiGroupFilter {
    int32_t category = kCategoryAll;  // 0: no category condition
    bool onlySelected = false;
    bool onlyIgnored = false;
    bool onlyActive = false;    // state exactly "normal"; otherwise all but "resolved" and "invalid"
    uint64_t minItemCount = 0;  // 0: no bound
    uint64_t maxItemCount = 0;  // 0: no bound
    std::string titleQuery;     // substring of the cover title, matched literally
};

struct DpuiSortOption {
    int32_t field = 0;
    int32_t order = 0;  // 0 ascending, any other value descending
};

struct DpuiPageOption {
    uint64_t offset = 0;
    uint64_t limit = 0;
};

struct DpuiPageResult {
    uint64_t offset = 0;
    uint64_t limit = 0;
    uint64_t returnedCount = 0;
    int64_t totalCount = 0;
    bool hasMore = false;
    uint64_t nextOffset = 0;
};

struct DpuiGroupListItem {
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    int32_t category = kCategoryAll;
    std::string coverTitle;
    std::string coverPath;
    int64_t coverFileId = 0;
    int64_t itemCount = 0;
    int64_t selectedCount = 0;
    int64_t selectedBytes = 0;
    int64_t totalSizeBytes = 0;
    double bestScore = 0.0;
    int32_t groupState = kGroupStateNormal;
    bool isIgnored = false;
};

struct DpuiItemFilter {
    bool onlySelected = false;
    bool onlyIgnored = false;  // true: only ignored items; false: only items that are not ignored
    bool useMinScore = false;
    double minScore = 0.0;
};

// File states of an item.
enum DpuiFileState : int32_t {
    kFileStateNormal = 0,
    kFileStateMissing = 1,
    kFileStateDeleted = 2,
    kFileStateIgnored = 3,
    kFileStateFailedDelete = 4,
};

struct DpuiGroupItemView {
    int64_t fileId = 0;  // folder items: -(group id * 1000000 + item index + 1)
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    int64_t itemIndex = 0;
    std::string itemKind;  // "file" or "folder"
    std::string path;
    std::string fileName;
    int64_t size = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int64_t mtime = 0;
    double score = 0.0;
    int32_t fileState = kFileStateNormal;
    bool isSelectedForDelete = false;
    bool isKeep = false;
    std::string selectionSource;
    std::string selectionRule;
    bool isRepresentative = false;
    std::string thumbnailCachePath;
    std::string thumbnailSource;
    std::string webUrl;
};

struct DpuiOverviewStats {
    uint64_t groupCount = 0;
    uint64_t itemCount = 0;
    uint64_t selectedFiles = 0;
    uint64_t selectedBytes = 0;
};

struct DpuiCategoryStat {
    int32_t category = kCategoryAll;
    int64_t groupCount = 0;
    int64_t itemCount = 0;
    int64_t totalSizeBytes = 0;
};

struct DpuiSelectionSummary {
    int64_t selectedFiles = 0;
    int64_t selectedBytes = 0;
    int64_t extraCount = 0;
};

// A process-wide folder priority map for hosts that hand one over; no engine operation reads it.
DP_API void DpuiSetFolderPriorityMap(const std::map<std::string, int>& priorities);
DP_API void DpuiClearFolderPriorityMap();

}  // namespace DP
