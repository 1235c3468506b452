#pragma once

// Plain records the result services hand to the program: group filters, sorting and paging, group and
// item rows, statistics and the selection summary.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// One group after a selection change: its row, its first 200 items that are not ignored, and the
// session's selected totals.
struct DpuiGroupSelectionState {
    DpuiGroupListItem group;
    std::vector<DpuiGroupItemView> items;
    DpuiSelectionSummary summary;
};

struct DpuiSessionInfo {
    int64_t sessionId = 0;
    int64_t scanTick = 0;
    std::string mode;
    std::string rootPath;
    std::string status;
    std::string sourceType;
    std::string cloudProvider;
    std::string cloudAccountId;
    std::string cloudRootsJson;
    std::string cloudAccountEmail;  // cloud sessions whose account is known
    std::string createdAt;
    std::string updatedAt;
    int64_t currentSelectedFiles = 0;
    int64_t currentSelectedBytes = 0;
    int64_t scannedFileCount = 0;
    int64_t resultGroupCount = 0;
    int64_t matchedFileCount = 0;
    int64_t matchedTotalBytes = 0;
    int64_t elapsedMs = 0;
    int64_t deletedFilesCount = 0;
    int64_t deletedFilesBytes = 0;
};

struct DpuiThumbnailResult {
    std::string path;  // a PNG in the thumbnail cache, or the cloud thumbnail file
    std::string
        source;  // "image_thumbnail", "shell_thumbnail", "shell_icon", "fallback_tile", "cloud_thumbnail"
    int32_t width = 0;  // as requested
    int32_t height = 0;
    bool cacheHit = false;
    bool isFallback = false;
};

struct DpuiOpenResultPageRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int32_t category = kCategoryAll;  // used when useFilter is false (active groups of this category)
    bool useFilter = false;
    DpuiGroupFilter filter;
    DpuiSortOption sort;
    DpuiPageOption page;  // limit 0: 50
    bool loadFirstGroupItems = false;
};

struct DpuiResultPageState {
    DpuiSessionInfo session;
    DpuiOverviewStats overview;
    std::vector<DpuiCategoryStat> categories;
    std::vector<DpuiGroupListItem> groups;
    DpuiPageResult groupPage;
    int64_t firstGroupId = 0;  // 0 when the page is empty
    std::vector<DpuiGroupItemView> firstGroupItems;
    DpuiSelectionSummary selection;
};

struct DpuiFocusGroupRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
};

// A process-wide folder priority map for hosts that hand one over; no engine operation reads it.
DP_API void DpuiSetFolderPriorityMap(const std::map<std::string, int>& priorities);
DP_API void DpuiClearFolderPriorityMap();

}  // namespace DP
