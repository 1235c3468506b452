#pragma once

// Smart selection (rule 10) over a run of groups inside the caller's transaction: each group's candidate
// file items go to the scan engine's decision with the folder rules snapshotted when the session was saved,
// the answer is checked for completeness and the candidates' flags that change are written.

#include <cstdint>
#include <string>
#include <vector>

#include "core/smart_selection_rules.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_selection_records.h"
#include "scan/smart_selection.h"

struct sqlite3;

namespace DP {

using SmartDecisionFunction = void (*)(SmartSelectionDecision& out,
                                       const std::vector<SmartSelectionCandidate>& candidates, uint32_t mode,
                                       const std::vector<SmartSelectionRule>& rules);
// Replaces the decision function (tests show how invalid answers are handled); returns the previous one.
SmartDecisionFunction SetSmartDecisionFunction(SmartDecisionFunction function);

// Unsupported "smart selection snapshot is unavailable" without the session's marker row.
bool CheckSmartSelectionSnapshot(sqlite3* db, int64_t sessionId, DpuiError* error);
bool LoadSmartFolderPriorityRules(sqlite3* db, int64_t sessionId, std::vector<SmartSelectionRule>* out,
                                  DpuiError* error);
// Decides the groups ids[begin, end); appends every decided group to `refresh` and those whose selection
// changed to `changed`. Folder groups and groups of fewer than two candidates are left alone.
bool ApplySmartSelectionRange(sqlite3* db, const DpuiScopedSelectionRequest& request,
                              const std::vector<int64_t>& ids, size_t begin, size_t end,
                              std::vector<int64_t>* refresh, std::vector<int64_t>* changed, DpuiError* error);

}  // namespace DP
