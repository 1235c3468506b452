#pragma once

// The selection a result session opens with: in every group the copies the user will most likely
// remove are marked, by a keep rule or by smart selection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result_session_draft.h"
#include "core/smart_selection_rules.h"

namespace DP {

// Keep rules: the number names the file that is kept; every other candidate is selected.
enum DpuiSelectionRule : int32_t {
    kSelectionRuleNone = -1,
    kSelectionRuleBestFileName = 0,
    kSelectionRuleFolderPriority = 1,
    kSelectionRuleOldest = 2,
    kSelectionRuleNewest = 3,
    kSelectionRuleLargest = 4,
    kSelectionRuleSmallest = 5,
    kSelectionRuleLowestScore = 6,
    kSelectionRuleFewestPixels = 7,
    kSelectionRuleHighestScore = 8,
    kSelectionRuleMostPixels = 9,
    kSelectionRuleSmart = 10,
};

// A score at least this high marks an exact copy.
inline constexpr double kExactCopyScore = 0.999999;

struct InitialSelectionOptions {
    int32_t duplicate_rule = kSelectionRuleNone;  // groups of exact copies: 0..10, else none
    int32_t similar_rule = kSelectionRuleNone;    // groups of similar images: 0..10, else none
    std::string rule_text;                        // folder=priority items joined with commas
};

// Group kinds handed to smart selection.
inline constexpr uint32_t kSmartGroupExact = 0;
inline constexpr uint32_t kSmartGroupSimilar = 1;

struct SmartGroupOutcome {
    bool applied = false;
    size_t protectedCount = 0;
    bool stableFallback = false;
};

// Sets `isSelectedForDelete` of the items and `selectedCount`/`selectedBytes` of every group.
void ApplyInitialSelection(ResultSessionDraft& draft, const InitialSelectionOptions& options);

void ApplyKeepRule(ResultGroupDraft& group, const std::vector<size_t>& candidates, int32_t rule,
                   const std::vector<SmartSelectionRule>& folderPriorities);
bool IsBetterToKeep(const ResultItemDraft& a, const ResultItemDraft& b, int32_t rule,
                    const std::vector<SmartSelectionRule>& folderPriorities);
// Priority of the longest rule folder that is the item's folder or one of its ancestors (whole
// path segments, letter case significant); 2147483647 when none matches.
int32_t FolderPriorityOf(const ResultItemDraft& item,
                         const std::vector<SmartSelectionRule>& folderPriorities);
std::vector<size_t> EligibleItemIndexes(const ResultGroupDraft& group);
std::vector<size_t> EligibleExactItemIndexes(const ResultGroupDraft& group);
std::vector<size_t> SmartCandidateIndexes(const ResultGroupDraft& group, bool exactOnly);
SmartGroupOutcome ApplySmartSelectionToGroup(ResultGroupDraft& group, const std::vector<size_t>& candidates,
                                             uint32_t groupKind,
                                             const std::vector<SmartSelectionRule>& smartRules);

}  // namespace DP
