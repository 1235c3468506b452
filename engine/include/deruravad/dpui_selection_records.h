#pragma once

// Requests of the selection and ignore writes of the result services.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

namespace DP {

// What a group selection does to the group's file items.
enum DpuiGroupSelectionOp : int32_t {
    kSelectAll = 0,
    kClearAll = 1,
    kInvert = 2,     // the representative and every selected item unselected, the others selected
    kApplyRule = 3,  // the item the rule keeps unselected, the others selected
};

// The rule numbers are the keep rules of the initial selection: 0 best file name, 1 folder priority,
// 2 oldest, 3 newest, 4 largest, 5 smallest, 6 lowest score, 7 fewest pixels, 8 highest score, 9 most
// pixels, 10 smart selection.
inline constexpr int32_t kSmartSelectionRule = 10;

struct DpuiSetItemSelectionRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    int64_t itemIndex = 0;
    bool selected = false;
    int64_t fileId = 0;    // the program's copy of the item's file id; not read by the writes
    std::string itemKind;  // the program's copy of the item's kind; not read by the writes
};

struct DpuiGroupSelectionRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    int32_t op = kSelectAll;
    int32_t rule = 0;
};

// Which groups a scoped selection covers.
enum DpuiSelectionScope : int32_t {
    kScopeListedGroups = 0,
    kScopeFilteredGroups = 1,
    kScopeActiveGroups = 2,  // state 'normal' and not ignored
};

struct DpuiScopedSelectionRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int32_t scope = kScopeListedGroups;
    std::vector<int64_t> groupIds;    // scope 0
    DpuiGroupFilter filter;           // scope 1
    int32_t exactDuplicatesOnly = 0;  // 1: groups with two exact copies, and only their exact items
    int32_t op = kSelectAll;
    int32_t rule = 0;
};

struct DpuiBatchSelectionRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int32_t scope = kScopeListedGroups;
    std::vector<int64_t> groupIds;
    DpuiGroupFilter filter;
    int32_t op = kSelectAll;
    int32_t rule = 0;
};

struct DpuiItemIgnoreMutationRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    int64_t itemIndex = 0;
};

struct DpuiGroupIgnoreMutationRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
};

// The action of the facade's update requests: 0 and 2 apply the rule, 1 selects all, any other value
// clears the selection.
enum DpuiFacadeSelectionAction : int32_t {
    kActionApplyRule = 0,
    kActionSelectAll = 1,
    kActionApplyRuleAgain = 2,
    kActionClear = 3,
};

struct DpuiUpdateGroupSelectionRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;  // 0: every normal, non-ignored group of the session
    int32_t action = kActionApplyRule;
    int32_t rule = 0;
};

struct DpuiBatchUpdateSelectionEntry {
    int64_t fileId = 0;
    bool selected = false;
};

struct DpuiBatchUpdateSelectionRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    std::vector<DpuiBatchUpdateSelectionEntry> entries;
};

// Ignore a group, then read the page to show.
struct DpuiIgnoreGroupRequest {
    int64_t sessionId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int64_t groupId = 0;
    int32_t category = kCategoryAll;
    bool useFilter = false;
    DpuiGroupFilter filter;
    DpuiSortOption sort;
    DpuiPageOption page;
    int64_t focusGroupId = 0;  // the group the window would like to keep in focus
    bool loadFocusedItems = false;
};

// Ignore a file (its first non-ignored item in the session), then read the page to show.
struct DpuiIgnoreFileRequest {
    int64_t sessionId = 0;
    int64_t fileId = 0;
    int32_t groupType = kGroupTypeDuplicate;
    int32_t category = kCategoryAll;
    bool useFilter = false;
    DpuiGroupFilter filter;
    DpuiSortOption sort;
    DpuiPageOption page;
    int64_t focusGroupId = 0;
    bool loadFocusedItems = false;
};

// The page after an ignore: `firstGroupId` is the group chosen for focus, `firstGroupItems` its items when
// asked for.
using DpuiIgnoreResponse = DpuiResultPageState;

}  // namespace DP
