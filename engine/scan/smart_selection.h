#pragma once

// Smart selection: which file of a group of copies to keep and which to mark for deletion, by folder
// rules, resolution and size (similar images), copy-like names, age and a stable tie-break.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/smart_selection_rules.h"

namespace DP {

struct SmartSelectionCandidate {
    int64_t id = 0;  // chosen by the caller; distinct within one call
    std::string fileName;
    std::string path;
    std::string folder;  // may be empty: the path is matched against the rules then
    int64_t mtime = 0;
    uint64_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool exactMatch = false;  // carried for the callers; not read by the decision
    bool excluded = false;    // takes no part in the decision
};

struct SmartSelectionDecision {
    int64_t keepId = 0;  // valid only when hasKeep
    bool hasKeep = false;
    std::vector<int64_t> protectedIds;  // ascending
    std::vector<int64_t> deleteIds;     // ascending
    // Another eligible candidate compared equal to the kept one on every criterion.
    bool stableFallback = false;
};

// Decision modes.
inline constexpr uint32_t kSmartSelectionDuplicate = 0;
inline constexpr uint32_t kSmartSelectionSimilar = 1;

// Keep score of a file name and its path: 100 for an ordinary name, lower for names and paths that
// look like copies, backups or temporary files (can be negative).
int32_t ScoreCopyLikeName(std::string_view fileName, std::string_view path);

// Folder rules match whole path segments, letter case and separators as the file system has them.
void DecideSmartSelection(SmartSelectionDecision& out,
                                 const std::vector<SmartSelectionCandidate>& candidates, uint32_t mode,
                                 const std::vector<SmartSelectionRule>& rules);

}  // namespace DP
