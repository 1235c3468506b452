#pragma once

// One selection or ignore write of an open result and its outcome, as they cross to the mutation worker
// and back; and the outcome of opening a result page.
#include <QList>
#include <QMetaType>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_result_records.h"
#include "deruravad/dpui_selection_records.h"

struct ResultPageLoad {
    bool ok = false;
    std::string errorText;  // also set when only the repair step failed
    DP::DpuiResultPageState state;
};

struct ResultIgnoreItemBlock {
    int64_t sessionId = 0;
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    int64_t groupId = 0;
    int64_t fileId = 0;
};

// The group list's loaded rows to read again after a write: the list's order and filter, and each run of
// loaded rows as [start, end).
struct ResultListRead {
    int32_t listGeneration = 0;
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    DP::DpuiGroupFilter filter;
    DP::DpuiSortOption sort;
    std::vector<std::pair<int64_t, int64_t>> runs;  // empty: nothing to read
};

struct ResultListRun {
    int64_t start = 0;
    int64_t end = 0;  // as asked for
    std::vector<DP::DpuiGroupListItem> rows;
};

// The rows of a ResultListRead; a run may hold fewer rows than asked for at the end of the list.
struct ResultListRows {
    bool ok = false;  // every run was read
    int32_t listGeneration = 0;
    int64_t totalCount = 0;
    std::vector<ResultListRun> runs;
};

// Kinds of a write.
enum ResultMutationKind : int32_t {
    kMutationBatch = 0,        // files of one group (batch)
    kMutationSetItem = 1,      // one file or folder item (setItem)
    kMutationGroup = 2,        // a whole-group action (group)
    kMutationScoped = 5,       // a rule over many groups, with progress (scoped)
    kMutationIgnoreItem = 6,   // ignore one item (ignoreItem; setItem for a folder)
    kMutationIgnoreGroup = 7,  // ignore a whole group (ignoreGroup)
};

// A header and one parameter block per kind; only the block of `kind` is read.
struct ResultMutationRequest {
    uint64_t requestId = 0;  // 0: let submitMutation reserve one
    int32_t viewGeneration = 0;
    int32_t selectionScope = 0;  // 0 one group, 1 the chosen groups, 2 every group of the current filter
    int32_t kind = kMutationBatch;
    DP::DpuiBatchUpdateSelectionRequest batch = withSimilarType<DP::DpuiBatchUpdateSelectionRequest>();
    DP::DpuiSetItemSelectionRequest setItem;
    DP::DpuiUpdateGroupSelectionRequest group = defaultGroupBlock();
    DP::DpuiScopedSelectionRequest scoped = defaultScopedBlock();
    ResultIgnoreItemBlock ignoreItem;
    DP::DpuiGroupIgnoreMutationRequest ignoreGroup;
    ResultListRead listRead;  // kind 5: read after the write

private:
    template <typename T>
    static T withSimilarType() {
        T block;
        block.groupType = DP::kGroupTypeSimilar;
        return block;
    }
    static DP::DpuiUpdateGroupSelectionRequest defaultGroupBlock() {
        auto block = withSimilarType<DP::DpuiUpdateGroupSelectionRequest>();
        block.action = DP::kActionClear;
        return block;
    }
    static DP::DpuiScopedSelectionRequest defaultScopedBlock() {
        DP::DpuiScopedSelectionRequest block;
        block.op = DP::kClearAll;
        block.filter.onlyActive = true;
        return block;
    }
};

struct ResultMutationResponse {
    uint64_t requestId = 0;
    int32_t viewGeneration = 0;
    int32_t selectionScope = 0;
    int32_t kind = 0;
    bool ok = false;
    bool summaryOk = false;  // kind 5: the summary was read after the write
    std::string errorText;
    int64_t groupId = 0;
    int64_t fileId = 0;
    int64_t itemIndex = 0;
    std::string itemKind;
    bool selected = false;
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    std::vector<int64_t> changedGroupIds;
    std::vector<std::string> ignoredPaths;  // kinds 6 and 7: local paths and cloud display paths; empty on failure
    DP::DpuiGroupSelectionState groupState = similarGroupState();  // summary: the refreshed session totals
    DP::DpuiMutationRefreshHint hint;
    ResultListRows listRows;  // kind 5: the list's rows read after the write

private:
    static DP::DpuiGroupSelectionState similarGroupState() {
        DP::DpuiGroupSelectionState state;
        state.group.groupType = DP::kGroupTypeSimilar;
        return state;
    }
};

Q_DECLARE_METATYPE(ResultMutationRequest)
Q_DECLARE_METATYPE(ResultMutationResponse)
