#pragma once

// Folder rules of smart selection: one text of folder=priority items joined with commas.
// A negative priority protects a folder; otherwise a smaller value prefers keeping.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>


namespace DP {

struct SmartSelectionRule {
    std::string folderPath;  // as written in the rule text (spaces kept)
    int32_t priority = 0;
};

struct SmartSelectionRuleSet {
    // Items whose value after the last "=" is a complete signed 32-bit decimal number.
    std::vector<SmartSelectionRule> strictRules;
    // Items up to the first empty item, item without "=" or item starting with "="; the value is
    // the number at the start of the text after the first "=", or `kUnreadableRulePriority`.
    std::vector<SmartSelectionRule> lenientRules;
};

// Priority of a lenient rule whose value cannot be read (no number, or out of range).
inline constexpr int32_t kUnreadableRulePriority = std::numeric_limits<int32_t>::max();

// Never throws on user text.
SmartSelectionRuleSet ParseSmartSelectionRules(const std::string& text);

}  // namespace DP
