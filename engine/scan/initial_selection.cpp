/*
 * Marks, in each result group, which files start out selected for deletion. ApplyInitialSelection
 * sorts every group by its non-ignored items into exact, similar or mixed. It then either runs
 * smart selection over the group's candidate indexes, or clears the group and applies a keep rule
 * that spares one best file and selects the rest. Smart decisions are checked against the group
 * before any flag changes, and a rejected decision leaves the flags untouched. Afterwards each
 * group's selected count and bytes are rebuilt from the flags, and one log line sums the run.
 */
#include "scan/initial_selection.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string_view>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "core/engine_log.h"
#include "scan/folder_rule_covers.h"
#include "scan/smart_selection.h"

namespace DP {
namespace {

constexpr const char* kFolderCategory = "folder";
// Returned when no folder rule covers an item. As the largest int32 it puts such items last under
// the folder priority rule, where the lower number is kept.
constexpr int32_t kNoFolderPriority = std::numeric_limits<int32_t>::max();
constexpr int64_t kNanosPerMilli = 1'000'000;

// The unsigned cast turns negative rules into huge values, so only 0..10 pass: kSelectionRuleNone
// (-1) becomes 4294967295 and fails.
bool IsKeepOrSmartRule(int32_t rule) {
    return static_cast<uint32_t>(rule) <= static_cast<uint32_t>(kSelectionRuleSmart);
}

bool IsExact(const ResultItemDraft& item) {
    return item.score >= kExactCopyScore;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each side is widened to 64 bits before multiplying, so large dimensions cannot overflow the
// product.
int64_t Pixels(const ResultItemDraft& item) {
    return static_cast<int64_t>(item.width) * static_cast<int64_t>(item.height);
}

// Last comparison of every keep rule: the smaller file name wins, then the smaller path.
bool TieBreakBetter(const ResultItemDraft& a, const ResultItemDraft& b) {
    if (a.fileName != b.fileName)
        return a.fileName < b.fileName;
    return a.pathUtf8 < b.pathUtf8;
}

void ClearSelection(ResultGroupDraft& group) {
    group.selectedCount = 0;
    group.selectedBytes = 0;
    for (ResultItemDraft& item : group.items)
        item.isSelectedForDelete = false;
}

enum class GroupKind { None, Exact, Similar, Mixed };

// Ignored items do not count. For example, two exact and one similar give Mixed, one exact and
// three similar give Similar, only exact items give Exact, and no counted item gives None.
GroupKind KindOf(const ResultGroupDraft& group) {
    size_t exact = 0;
    size_t similar = 0;
    for (const ResultItemDraft& item : group.items) {
        if (item.isIgnored)
            continue;
        if (IsExact(item))
            ++exact;
        else
            ++similar;
    }
    if (exact == 0 && similar == 0)
        return GroupKind::None;
    if (similar == 0)
        return GroupKind::Exact;
    if (exact <= 1)
        return GroupKind::Similar;
    return GroupKind::Mixed;
}

struct SelectionTotals {
    uint64_t items = 0;
    uint64_t selectedFiles = 0;
    uint64_t selectedBytes = 0;
    uint64_t smartGroups = 0;
    uint64_t protectedFiles = 0;
    uint64_t stableFallbackGroups = 0;
    int64_t smartNs = 0;
};

// Time spent in smart selection is added whether or not it applies. When it does not apply, the
// group's flags stay as they were and no counter moves.
void RunSmartPath(ResultGroupDraft& group, const std::vector<size_t>& candidates, uint32_t kind,
                  const std::vector<SmartSelectionRule>& smartRules, SelectionTotals& totals) {
    const int64_t start = NowNs();
    const SmartGroupOutcome outcome = ApplySmartSelectionToGroup(group, candidates, kind, smartRules);
    totals.smartNs += NowNs() - start;
    if (!outcome.applied)
        return;
    ++totals.smartGroups;
    totals.protectedFiles += outcome.protectedCount;
    if (outcome.stableFallback)
        ++totals.stableFallbackGroups;
}

// Clears the group first, so a rule of none, out of range or smart ends with nothing selected in
// it.
void RunRulePath(ResultGroupDraft& group, const std::vector<size_t>& candidates, int32_t rule,
                 const std::vector<SmartSelectionRule>& folderPriorities) {
    ClearSelection(group);
    if (!IsKeepOrSmartRule(rule) || rule == kSelectionRuleSmart)
        return;
    ApplyKeepRule(group, candidates, rule, folderPriorities);
}

}  // namespace

std::vector<size_t> EligibleItemIndexes(const ResultGroupDraft& group) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < group.items.size(); ++i) {
        if (!group.items[i].isIgnored)
            positions.push_back(i);
    }
    return positions;
}

std::vector<size_t> EligibleExactItemIndexes(const ResultGroupDraft& group) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < group.items.size(); ++i) {
        if (!group.items[i].isIgnored && IsExact(group.items[i]))
            positions.push_back(i);
    }
    return positions;
}

std::vector<size_t> SmartCandidateIndexes(const ResultGroupDraft& group, bool exactOnly) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < group.items.size(); ++i) {
        if (!exactOnly || IsExact(group.items[i]))
            positions.push_back(i);
    }
    return positions;
}

// Items with no folder are tested by their full path. The longest covering rule wins, and of two
// equally long covering rules the earlier one stays. Example: rules /a=5 and /a/b=1 with folder
// /a/b/c give 1.
int32_t FolderPriorityOf(const ResultItemDraft& item,
                         const std::vector<SmartSelectionRule>& folderPriorities) {
    const std::string& tested = item.folder.empty() ? item.pathUtf8 : item.folder;
    const SmartSelectionRule* best = nullptr;
    for (const SmartSelectionRule& rule : folderPriorities) {
        if (rule.folderPath.empty() || !FolderRuleCovers(rule.folderPath, tested))
            continue;
        if (!best || rule.folderPath.size() > best->folderPath.size())
            best = &rule;
    }
    return best ? best->priority : kNoFolderPriority;
}

// A strict ordering: true only when a should be kept over b. Each rule falls through to the name
// and path tie-break when its values are equal. The score rules first break ties on size, and an
// unknown rule uses the tie-break alone.
bool IsBetterToKeep(const ResultItemDraft& a, const ResultItemDraft& b, int32_t rule,
                    const std::vector<SmartSelectionRule>& folderPriorities) {
    switch (rule) {
        case kSelectionRuleBestFileName: {
            const int32_t scoreA = ScoreCopyLikeName(a.fileName, a.pathUtf8);
            const int32_t scoreB = ScoreCopyLikeName(b.fileName, b.pathUtf8);
            if (scoreA != scoreB)
                return scoreA > scoreB;
            break;
        }
        case kSelectionRuleFolderPriority: {
            const int32_t priorityA = FolderPriorityOf(a, folderPriorities);
            const int32_t priorityB = FolderPriorityOf(b, folderPriorities);
            if (priorityA != priorityB)
                return priorityA < priorityB;
            break;
        }
        case kSelectionRuleOldest:
            if (a.mtime != b.mtime)
                return a.mtime < b.mtime;
            break;
        case kSelectionRuleNewest:
            if (a.mtime != b.mtime)
                return a.mtime > b.mtime;
            break;
        case kSelectionRuleLargest:
            if (a.sizeBytes != b.sizeBytes)
                return a.sizeBytes > b.sizeBytes;
            break;
        case kSelectionRuleSmallest:
            if (a.sizeBytes != b.sizeBytes)
                return a.sizeBytes < b.sizeBytes;
            break;
        case kSelectionRuleLowestScore:
            if (a.score != b.score)
                return a.score < b.score;
            if (a.sizeBytes != b.sizeBytes)
                return a.sizeBytes < b.sizeBytes;
            break;
        case kSelectionRuleFewestPixels:
            if (Pixels(a) != Pixels(b))
                return Pixels(a) < Pixels(b);
            break;
        case kSelectionRuleHighestScore:
            if (a.score != b.score)
                return a.score > b.score;
            if (a.sizeBytes != b.sizeBytes)
                return a.sizeBytes > b.sizeBytes;
            break;
        case kSelectionRuleMostPixels:
            if (Pixels(a) != Pixels(b))
                return Pixels(a) > Pixels(b);
            break;
        default:
            break;
    }
    return TieBreakBetter(a, b);
}

void ApplyKeepRule(ResultGroupDraft& group, const std::vector<size_t>& candidates, int32_t rule,
                   const std::vector<SmartSelectionRule>& folderPriorities) {
    // With fewer than two candidates nothing is selected or cleared; items outside `candidates`
    // are never touched.
    if (candidates.size() < 2)
        return;
    // Starting from the first candidate, each challenger that beats the current keeper replaces
    // it. Comparing the first with itself is false, so it stays until beaten.
    size_t keeper = candidates.front();
    for (size_t position : candidates) {
        if (IsBetterToKeep(group.items[position], group.items[keeper], rule, folderPriorities))
            keeper = position;
    }
    // Every other candidate is selected. Under the folder priority rule an item with a negative
    // priority is spared as well, so a folder ruled -1 never loses a file here.
    for (size_t position : candidates) {
        ResultItemDraft& item = group.items[position];
        if (position == keeper)
            item.isSelectedForDelete = false;
        else if (rule == kSelectionRuleFolderPriority && FolderPriorityOf(item, folderPriorities) < 0)
            item.isSelectedForDelete = false;
        else
            item.isSelectedForDelete = true;
    }
}

SmartGroupOutcome ApplySmartSelectionToGroup(ResultGroupDraft& group, const std::vector<size_t>& candidates,
                                             uint32_t groupKind,
                                             const std::vector<SmartSelectionRule>& smartRules) {
    // Each candidate's id is its index in group.items, so the decision's ids map straight back. An
    // index past the end rejects the whole group.
    std::vector<SmartSelectionCandidate> offered;
    offered.reserve(candidates.size());
    size_t eligible = 0;
    for (size_t position : candidates) {
        if (position >= group.items.size())
            return {};
        const ResultItemDraft& item = group.items[position];
        SmartSelectionCandidate candidate;
        candidate.id = static_cast<int64_t>(position);
        candidate.fileName = item.fileName;
        candidate.path = item.pathUtf8;
        candidate.folder = item.folder;
        candidate.mtime = item.mtime;
        candidate.size = item.sizeBytes;
        candidate.width = item.width;
        candidate.height = item.height;
        candidate.exactMatch = IsExact(item);
        // Ignored items are offered marked excluded, but they do not count toward the two eligible
        // items needed.
        candidate.excluded = item.isIgnored;
        if (!candidate.excluded)
            ++eligible;
        offered.push_back(std::move(candidate));
    }
    if (eligible < 2)
        return {};

    SmartSelectionDecision decision;
    DecideSmartSelection(decision, offered, groupKind, smartRules);
    // Without a keeper, the decision is only usable when it protects as many ids as there are
    // eligible items.
    const bool allProtected = !decision.protectedIds.empty() && decision.protectedIds.size() == eligible;
    if (!decision.hasKeep && !allProtected)
        return {};

    // The decision must fit the group before anything changes.
    std::unordered_set<size_t> candidateSet;
    // A repeated candidate index rejects the group.
    for (size_t position : candidates) {
        if (!candidateSet.insert(position).second)
            return {};
    }
    // An id is usable only when it indexes a non-ignored item that was among the candidates.
    auto usable = [&](int64_t id) {
        if (id < 0 || static_cast<uint64_t>(id) >= group.items.size())
            return false;
        const auto position = static_cast<size_t>(id);
        return candidateSet.count(position) != 0 && !group.items[position].isIgnored;
    };
    std::unordered_set<int64_t> protectedSet;
    for (int64_t id : decision.protectedIds) {
        if (!usable(id) || !protectedSet.insert(id).second)
            return {};
    }
    if (decision.hasKeep && !usable(decision.keepId))
        return {};
    std::unordered_set<int64_t> deleteSet;
    // Delete ids must be usable and distinct, and neither protected nor the keeper. Any breach
    // returns the default outcome with no flag changed.
    for (int64_t id : decision.deleteIds) {
        if (!usable(id) || protectedSet.count(id) != 0 || (decision.hasKeep && id == decision.keepId) ||
            !deleteSet.insert(id).second)
            return {};
    }

    // Only now are flags written: candidates in the delete set are selected, all other non-ignored
    // candidates are cleared, and ignored ones keep their flag.
    for (size_t position : candidates) {
        ResultItemDraft& item = group.items[position];
        if (!item.isIgnored)
            item.isSelectedForDelete = deleteSet.count(static_cast<int64_t>(position)) != 0;
    }
    return {true, decision.protectedIds.size(), decision.stableFallback};
}

void ApplyInitialSelection(ResultSessionDraft& draft, const InitialSelectionOptions& options) {
    const int64_t start = NowNs();
    const int32_t duplicateRule = options.duplicate_rule;
    const int32_t similarRule = options.similar_rule;
    const bool anySmart = duplicateRule == kSelectionRuleSmart || similarRule == kSelectionRuleSmart;
    const bool anyFolderPriority =
        duplicateRule == kSelectionRuleFolderPriority || similarRule == kSelectionRuleFolderPriority;

    SelectionTotals totals;
    SmartSelectionRuleSet rules;
    // Rules are parsed only when some rule needs them. Lenient rules serve only folder priority
    // and are dropped otherwise, and the parse time counts as smart time only when smart selection
    // is in use.
    if (anySmart || anyFolderPriority) {
        const int64_t parseStart = NowNs();
        rules = ParseSmartSelectionRules(options.rule_text);
        if (!anyFolderPriority)
            rules.lenientRules.clear();
        if (anySmart)
            totals.smartNs = NowNs() - parseStart;
    }

    for (ResultGroupDraft& group : draft.groups) {
        totals.items += group.items.size();
        // Folder groups never start with a selection.
        if (group.category == kFolderCategory) {
            ClearSelection(group);
            continue;
        }

        switch (KindOf(group)) {
            // A group with no counted item keeps its flags when smart selection is in use. Its
            // counts come out zero either way, since they skip ignored items.
            case GroupKind::None:
                if (!anySmart)
                    ClearSelection(group);
                break;
            case GroupKind::Exact:
                if (duplicateRule == kSelectionRuleSmart)
                    RunSmartPath(group, SmartCandidateIndexes(group, false), kSmartGroupExact,
                                 rules.strictRules, totals);
                else
                    RunRulePath(group, EligibleItemIndexes(group), duplicateRule, rules.lenientRules);
                break;
            case GroupKind::Similar:
                if (similarRule == kSelectionRuleSmart)
                    RunSmartPath(group, SmartCandidateIndexes(group, false), kSmartGroupSimilar,
                                 rules.strictRules, totals);
                else
                    RunRulePath(group, EligibleItemIndexes(group), similarRule, rules.lenientRules);
                break;
            // A smart similar rule takes the whole group. Otherwise a smart duplicate rule takes
            // only the exact items, but only when the similar rule is none or out of range. A keep
            // similar rule covers all eligible items. In the last case the duplicate rule runs
            // over the exact items after the group is cleared, so similar items stay unselected.
            case GroupKind::Mixed:
                if (similarRule == kSelectionRuleSmart)
                    RunSmartPath(group, SmartCandidateIndexes(group, false), kSmartGroupSimilar,
                                 rules.strictRules, totals);
                else if (!IsKeepOrSmartRule(similarRule) && duplicateRule == kSelectionRuleSmart)
                    RunSmartPath(group, SmartCandidateIndexes(group, true), kSmartGroupExact,
                                 rules.strictRules, totals);
                else if (IsKeepOrSmartRule(similarRule))
                    RunRulePath(group, EligibleItemIndexes(group), similarRule, rules.lenientRules);
                else
                    RunRulePath(group, EligibleExactItemIndexes(group), duplicateRule, rules.lenientRules);
                break;
        }

        // Counts are rebuilt from the flags of non-ignored items, so they match the flags
        // whichever path ran.
        group.selectedCount = 0;
        group.selectedBytes = 0;
        for (const ResultItemDraft& item : group.items) {
            if (!item.isIgnored && item.isSelectedForDelete) {
                ++group.selectedCount;
                group.selectedBytes += item.sizeBytes;
            }
        }
        totals.selectedFiles += group.selectedCount;
        totals.selectedBytes += group.selectedBytes;
    }

    // Times are whole milliseconds; smart_ms reads 0 when no smart rule was chosen.
    LogLine(spdlog::level::info,
            "[InitialSelection] groups={} items={} duplicate_rule={} similar_rule={} selected_files={} "
            "selected_bytes={} ms={} smart_groups={} protected_files={} stable_fallback_groups={} "
            "smart_ms={}",
            draft.groups.size(), totals.items, duplicateRule, similarRule, totals.selectedFiles,
            totals.selectedBytes, (NowNs() - start) / kNanosPerMilli, totals.smartGroups,
            totals.protectedFiles, totals.stableFallbackGroups,
            anySmart ? totals.smartNs / kNanosPerMilli : 0);
}

}  // namespace DP
