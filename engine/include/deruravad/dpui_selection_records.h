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

}  // namespace DP
