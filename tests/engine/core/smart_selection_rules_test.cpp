/*
 * Table test of ParseSmartSelectionRules, which turns a comma-separated "folder=priority" text
 * into two lists. The strict list takes the folder up to the last "=", needs the rest to be a
 * complete signed 32-bit number and skips bad or folder-less entries. The lenient list reads up to
 * the first "=", accepts a leading space, a plus sign or trailing text after digits, stores
 * kUnreadable for a value it cannot read, and stops at the first entry with no "=" or no folder.
 * No input throws.
 */
#include "core/smart_selection_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Rules = std::vector<std::pair<std::string, int32_t>>;

// Turns the parsed rules into folder and priority pairs so a whole list compares with one
// EXPECT_EQ.
Rules Flatten(const std::vector<DP::SmartSelectionRule>& rules) {
    Rules flat;
    for (const auto& rule : rules)
        flat.emplace_back(rule.folderPath, rule.priority);
    return flat;
}

constexpr int32_t kUnreadable = DP::kUnreadableRulePriority;

TEST(SmartSelectionRulesTest, ParsesStrictAndLenientListsWithoutThrowing) {
    struct Case {
        std::string text;
        Rules strict;
        Rules lenient;
    };
    // "a=2147483648" is one past the int32_t maximum: strict drops it, lenient marks it
    // unreadable. ",," ends the lenient list, so "/keep" appears only in the strict one.
    const std::vector<Case> cases = {
        {"", {}, {}},
        {"a=1,b", {{"a", 1}}, {{"a", 1}}},
        {"b,a=1", {{"a", 1}}, {}},
        {"a= 5", {}, {{"a", 5}}},
        {"a=+5", {}, {{"a", 5}}},
        {"a=-3", {{"a", -3}}, {{"a", -3}}},
        // The lenient list reads up to the first "=", the strict one after the last.
        {"a=b=3", {{"a=b", 3}}, {{"a", kUnreadable}}},
        {"a=b", {}, {{"a", kUnreadable}}},
        {"a=99999999999", {}, {{"a", kUnreadable}}},
        {"a=2147483647,b=-2147483648",
         {{"a", 2147483647}, {"b", -2147483648}},
         {{"a", 2147483647}, {"b", -2147483648}}},
        {"a=2147483648", {}, {{"a", kUnreadable}}},
        {"a=", {}, {{"a", kUnreadable}}},
        {"a=12abc", {}, {{"a", 12}}},
        {"a=+-5", {}, {{"a", kUnreadable}}},
        {"=4,a=1", {{"a", 1}}, {}},
        {"/photos=1,,/keep=-1", {{"/photos", 1}, {"/keep", -1}}, {{"/photos", 1}}},
        {"/my photos=2,", {{"/my photos", 2}}, {{"/my photos", 2}}},
        {" /x=1", {{" /x", 1}}, {{" /x", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        DP::SmartSelectionRuleSet set;
        ASSERT_NO_THROW(set = DP::ParseSmartSelectionRules(c.text));
        EXPECT_EQ(Flatten(set.strictRules), c.strict);
        EXPECT_EQ(Flatten(set.lenientRules), c.lenient);
    }
}

}  // namespace
