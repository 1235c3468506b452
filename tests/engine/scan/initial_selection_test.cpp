/*
 * Tests the choice of which items in a result group start out marked for deletion, and how an
 * item's folder priority is read from rule text. ItemSpec values become items through MakeItem,
 * then one group through MakeGroup, then a ResultSessionDraft. DP::ApplyInitialSelection runs over
 * that draft, and Selected reads the per-item isSelectedForDelete flags back in item order. The
 * table test also checks the group's selectedCount and selectedBytes. It builds those totals from
 * the expected flags and the spec sizes, so flags and totals must agree.
 */
#include "scan/initial_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DP::ResultGroupDraft;
using DP::ResultItemDraft;
using DP::ResultSessionDraft;

// The defaults give every item score 1.0. In the cases below, items all at 1.0 are treated as
// exact copies and go to the duplicate rule, while kSimilar (0.9) brings in the similar rule.
struct ItemSpec {
    std::string path;
    uint64_t size = 100;
    int64_t mtime = 100;
    double score = 1.0;
    int32_t width = 0;
    int32_t height = 0;
    bool ignored = false;
};

// Splits the path at its last '/'. For "/a/x.jpg" this gives fileName "x.jpg" and folder "/a". For
// "/f1" the slash is at index 0, so folder becomes "/" instead of an empty string.
ResultItemDraft MakeItem(const ItemSpec& spec) {
    ResultItemDraft item;
    item.pathUtf8 = spec.path;
    const size_t slash = spec.path.rfind('/');
    item.fileName = spec.path.substr(slash + 1);
    item.folder = slash == 0 ? "/" : spec.path.substr(0, slash);
    item.sizeBytes = spec.size;
    item.mtime = spec.mtime;
    item.score = spec.score;
    item.width = spec.width;
    item.height = spec.height;
    item.isIgnored = spec.ignored;
    return item;
}

// groupType is always "duplicate". Only the category changes, and the folder test relies on that.
// itemCount is kept equal to the number of items.
ResultGroupDraft MakeGroup(const std::vector<ItemSpec>& specs, const std::string& category = "image") {
    ResultGroupDraft group;
    group.groupType = "duplicate";
    group.category = category;
    for (const ItemSpec& spec : specs)
        group.items.push_back(MakeItem(spec));
    group.itemCount = group.items.size();
    return group;
}

std::vector<bool> Selected(const ResultGroupDraft& group) {
    std::vector<bool> selected;
    for (const ResultItemDraft& item : group.items)
        selected.push_back(item.isSelectedForDelete);
    return selected;
}

// duplicateRule and similarRule are rule numbers, and -1 means no rule. ruleText holds
// comma-separated "folder=priority" pairs. expected has one flag per item, in the order of items.
struct SelectionCase {
    std::string what;
    std::vector<ItemSpec> items;
    int32_t duplicateRule;
    int32_t similarRule;
    std::string ruleText;
    std::vector<bool> expected;
};

TEST(InitialSelectionTest, KeepRulesSelectEveryOtherCandidate) {
    const double kSimilar = 0.9;
    // Each rule keeps one candidate and selects the others. Take "4 largest": the sizes are 10, 30
    // and 20, so 30 is kept and the result is {true, false, true}. Ignored items are neither
    // selected nor compared. Rule numbers outside the known range select nothing. In a mixed
    // group, items with score 1.0 only compete among themselves under the duplicate rule; once the
    // similar rule applies, it covers every item.
    const std::vector<SelectionCase> cases = {
        {"no rules", {{"/a/x.jpg"}, {"/b/x.jpg"}}, -1, -1, "", {false, false}},
        {"rule out of range", {{"/a/x.jpg"}, {"/b/x.jpg"}}, 11, 42, "", {false, false}},
        {"0 best file name",
         {{"/a/copy of x.jpg"}, {"/a/x.jpg"}, {"/a/x (2).jpg"}},
         0,
         -1,
         "",
         {true, false, true}},
        {"1 lowest folder priority, negative never selected",
         {{"/five/x.jpg"}, {"/neg/x.jpg"}, {"/none/x.jpg"}, {"/neg2/x.jpg"}},
         1,
         -1,
         "/five=5,/neg=-3,/neg2=-1",
         {true, false, true, false}},
        {"1 deeper folder rule wins",
         {{"/p/old/x.jpg"}, {"/p/x.jpg"}},
         1,
         -1,
         "/p=1,/p/old=7",
         {true, false}},
        {"2 oldest",
         {{"/a/x.jpg", 100, 300}, {"/b/x.jpg", 100, 100}, {"/c/x.jpg", 100, 200}},
         2,
         -1,
         "",
         {true, false, true}},
        {"2 tie: smaller file name", {{"/a/b.jpg", 100, 5}, {"/b/a.jpg", 100, 5}}, 2, -1, "", {true, false}},
        {"2 tie: equal names, smaller path",
         {{"/b/a.jpg", 100, 5}, {"/a/a.jpg", 100, 5}},
         2,
         -1,
         "",
         {true, false}},
        {"3 newest", {{"/a/x.jpg", 100, 300}, {"/b/x.jpg", 100, 100}}, 3, -1, "", {false, true}},
        {"4 largest", {{"/a/x.jpg", 10}, {"/b/x.jpg", 30}, {"/c/x.jpg", 20}}, 4, -1, "", {true, false, true}},
        {"5 smallest",
         {{"/a/x.jpg", 10}, {"/b/x.jpg", 30}, {"/c/x.jpg", 20}},
         5,
         -1,
         "",
         {false, true, true}},
        {"6 lowest score, then smaller size",
         {{"/a/x.jpg", 10, 1, 0.8}, {"/b/x.jpg", 30, 1, 0.7}, {"/c/x.jpg", 20, 1, 0.7}},
         -1,
         6,
         "",
         {true, true, false}},
        {"7 fewest pixels",
         {{"/a/x.jpg", 10, 1, kSimilar, 100, 100}, {"/b/x.jpg", 10, 1, kSimilar, 10, 10}},
         -1,
         7,
         "",
         {true, false}},
        {"8 highest score, then larger size",
         {{"/a/x.jpg", 10, 1, 0.8}, {"/b/x.jpg", 30, 1, 0.9}, {"/c/x.jpg", 20, 1, 0.9}},
         -1,
         8,
         "",
         {true, false, true}},
        {"9 most pixels",
         {{"/a/x.jpg", 10, 1, kSimilar, 100, 100}, {"/b/x.jpg", 10, 1, kSimilar, 10, 10}},
         -1,
         9,
         "",
         {false, true}},
        {"10 smart keeps the protected copy",
         {{"/keep/x.jpg", 100, 500}, {"/other/x.jpg", 100, 1}},
         10,
         -1,
         "/keep=-1",
         {false, true}},
        {"10 smart with every candidate protected selects nothing",
         {{"/keep/a/x.jpg"}, {"/keep/b/x.jpg"}},
         10,
         -1,
         "/keep=-1",
         {false, false}},
        {"10 smart tolerates unreadable rule text",
         {{"/a/x.jpg", 100, 5}, {"/b/x.jpg", 100, 9}},
         10,
         1,
         "/a=b,/c=-1",
         {false, true}},
        {"ignored item never selected, one candidate left",
         {{"/a/x.jpg", 100, 1}, {"/b/x.jpg", 100, 2, 1.0, 0, 0, true}},
         2,
         -1,
         "",
         {false, false}},
        {"ignored item does not compete",
         {{"/a/x.jpg", 100, 1, 1.0, 0, 0, true}, {"/b/x.jpg", 100, 2}, {"/c/x.jpg", 100, 3}},
         2,
         -1,
         "",
         {false, false, true}},
        {"exact group uses the duplicate rule",
         {{"/a/x.jpg", 10}, {"/b/x.jpg", 30}},
         4,
         5,
         "",
         {true, false}},
        {"one exact and two similar items use the similar rule",
         {{"/a/x.jpg", 10, 1, 1.0}, {"/b/x.jpg", 30, 1, kSimilar}, {"/c/x.jpg", 20, 1, kSimilar}},
         4,
         5,
         "",
         {false, true, true}},
        {"mixed group: similar rule over all items",
         {{"/a/x.jpg", 10, 1, 1.0}, {"/b/x.jpg", 10, 1, 1.0}, {"/c/x.jpg", 30, 1, kSimilar}},
         5,
         4,
         "",
         {true, true, false}},
        {"mixed group: only exact copies compete under the duplicate rule",
         {{"/b/x.jpg", 10, 1, 1.0}, {"/a/x.jpg", 10, 1, 1.0}, {"/c/x.jpg", 5, 1, kSimilar}},
         5,
         -1,
         "",
         {true, false, false}},
        {"mixed group: smart over exact copies when only the duplicate rule is smart",
         {{"/b/x.jpg", 10, 1, 1.0}, {"/a/x.jpg", 10, 2, 1.0}, {"/c/x.jpg", 5, 0, kSimilar}},
         10,
         -1,
         "",
         {false, true, false}},
    };
    // Each case gets a fresh draft holding one group, so no selection carries over between cases.
    // SCOPED_TRACE names the failing case.
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResultSessionDraft draft;
        draft.groups.push_back(MakeGroup(c.items));
        // The braced options list is duplicate rule, similar rule, then folder rule text, matching
        // the fields of SelectionCase.
        DP::ApplyInitialSelection(draft, {c.duplicateRule, c.similarRule, c.ruleText});
        const ResultGroupDraft& group = draft.groups.front();
        EXPECT_EQ(Selected(group), c.expected);
        uint64_t count = 0;
        uint64_t bytes = 0;
        // Derives the expected totals from the expected flags. For "4 largest", the selected sizes
        // 10 and 20 give count 2 and bytes 30.
        for (size_t i = 0; i < c.items.size(); ++i) {
            if (c.expected[i]) {
                ++count;
                bytes += c.items[i].size;
            }
        }
        EXPECT_EQ(group.selectedCount, count);
        EXPECT_EQ(group.selectedBytes, bytes);
    }
}

// Both groups start with every item marked and selectedCount 2. The image group is recomputed
// under rule 4 (largest kept), giving {true, false} and count 1. The "folder" group ends fully
// cleared with zero totals, even though rules were given.
TEST(InitialSelectionTest, FolderGroupsAreNeverSelectedAndRuleGroupsAreReset) {
    ResultSessionDraft draft;
    draft.groups.push_back(MakeGroup({{"/a/x.jpg", 10}, {"/b/x.jpg", 30}}));
    draft.groups.push_back(MakeGroup({{"/f1", 10}, {"/f2", 30}}, "folder"));
    for (ResultGroupDraft& group : draft.groups) {
        for (ResultItemDraft& item : group.items)
            item.isSelectedForDelete = true;
        group.selectedCount = 2;
    }
    DP::ApplyInitialSelection(draft, {4, 4, ""});
    EXPECT_EQ(Selected(draft.groups[0]), (std::vector<bool>{true, false}));
    EXPECT_EQ(draft.groups[0].selectedCount, 1u);
    EXPECT_EQ(Selected(draft.groups[1]), (std::vector<bool>{false, false}));
    EXPECT_EQ(draft.groups[1].selectedCount, 0u);
    EXPECT_EQ(draft.groups[1].selectedBytes, 0u);
}

// Rules match whole path segments and are case sensitive. "/photos" covers "/photos/trip" but not
// "/photos-old" or "/photos2020", and "/Archive" does not match "/archive". When two rules match,
// the deeper one wins ("/photos/2020" gives 4). The empty rule with -5 matches nothing. The
// trailing slash in "/data/" still matches "/data/x.jpg" but not "/database". Paths with no
// matching rule get DP::kUnreadableRulePriority.
TEST(InitialSelectionTest, FolderPriorityMatchesWholeSegmentsWithLetterCase) {
    const std::vector<DP::SmartSelectionRule> rules = {
        {"/photos", 1}, {"/photos/2020", 4}, {"/Archive", 9}, {"", -5}, {"/data/", 2}};
    struct Case {
        std::string path;
        int32_t priority;
    };
    const std::vector<Case> cases = {
        {"/photos/x.jpg", 1},
        {"/photos/trip/x.jpg", 1},
        {"/photos/2020/x.jpg", 4},
        {"/photos-old/x.jpg", DP::kUnreadableRulePriority},
        {"/photos2020/x.jpg", DP::kUnreadableRulePriority},
        {"/archive/x.jpg", DP::kUnreadableRulePriority},
        {"/Archive/x.jpg", 9},
        {"/data/x.jpg", 2},
        {"/database/x.jpg", DP::kUnreadableRulePriority},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DP::FolderPriorityOf(MakeItem({c.path}), rules), c.priority);
        // The same priority is expected with folder cleared, so the lookup must also work from
        // pathUtf8 alone.
        ResultItemDraft noFolder = MakeItem({c.path});
        noFolder.folder.clear();
        EXPECT_EQ(DP::FolderPriorityOf(noFolder, rules), c.priority);
    }
}

}  // namespace
