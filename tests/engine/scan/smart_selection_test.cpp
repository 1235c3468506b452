/*
 * Tests two parts of smart selection. ScoreCopyLikeName starts at 100 and takes points off for
 * copy words and numbered marks in the name and for words in the path. DecideSmartSelection picks
 * one candidate to keep from a group and lists the others to delete. The cases show the order of
 * its tie-breaks: protected folders, rule ranks, then pixels and size in similar mode, then
 * copy-like names, age, path order and finally the smaller id, which sets stableFallback. Each
 * case changes one thing so that exactly one tie-break decides it.
 */
#include "scan/smart_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DP::SmartSelectionCandidate;
using DP::SmartSelectionDecision;
using DP::SmartSelectionRule;

// Builds a candidate whose path is folder + "/" + name, with defaults of mtime 100, size 1000 and
// no image dimensions.
SmartSelectionCandidate File(int64_t id, const std::string& folder, const std::string& name,
                             int64_t mtime = 100, uint64_t size = 1000, int32_t width = 0,
                             int32_t height = 0) {
    SmartSelectionCandidate c;
    c.id = id;
    c.folder = folder;
    c.fileName = name;
    c.path = folder + "/" + name;
    c.mtime = mtime;
    c.size = size;
    c.width = width;
    c.height = height;
    return c;
}

TEST(ScoreCopyLikeNameTest, PenalisesCopyWordsNumberedCopiesAndPathWords) {
    struct Case {
        std::string name;
        std::string path;
        int32_t score;
    };
    // Worked example for "copy (2).txt": 100 - 50 (name) - 30 (path) - 50 for "(2)" = -30.
    const std::vector<Case> cases = {
        {"", "", 100},
        {"holiday.jpg", "/photos/holiday.jpg", 100},
        // "copy" in name (50) and path (30), "(2)" (50).
        {"copy (2).txt", "/docs/copy (2).txt", -30},
        // "copy" and "copy of" each cost 50 in the name and 30 in the path.
        {"copy of report.doc", "/d/copy of report.doc", -60},
        {"IMG_1234.jpg", "/photos/IMG_1234.jpg", 50},
        {"renewal.txt", "/docs/renewal.txt", 60},
        {"a.txt", "/home/me/Desktop/a.txt", 70},
        {"report-1.pdf", "/docs/report-1.pdf", 50},
        // Numbered marks: one to three digits, left to right without overlap.
        {"x(1234).jpg", "", 100},
        {"x(12.jpg", "", 100},
        {"a_12345.jpg", "", 50},
        {"a-1-2.jpg", "", 0},
        {"((7)).jpg", "", 50},
        {"_(1)_.jpg", "", 50},
        {"-(12)_3", "", 0},
        {"Report Copy.PDF", "/docs/Report Copy.PDF", 20},
        // Non-ASCII capitals are not lower-cased.
        {"КОПИЯ.txt", "/d/КОПИЯ.txt", 100},
        {"копия.txt", "/d/копия.txt", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " | " + c.path);
        // SCOPED_TRACE names the failing name and path, since all cases share one loop.
        EXPECT_EQ(DP::ScoreCopyLikeName(c.name, c.path), c.score);
    }
}

// Mode 0 is duplicate mode and mode 1 similar mode, going by the case names; protectedIds and
// deleteIds are the expected outputs in order.
struct DecisionCase {
    std::string what;
    std::vector<SmartSelectionCandidate> candidates;
    uint32_t mode;
    std::vector<SmartSelectionRule> rules;
    bool hasKeep;
    int64_t keepId;
    std::vector<int64_t> protectedIds;
    std::vector<int64_t> deleteIds;
    bool stableFallback;
};

TEST(DecideSmartSelectionTest, DecidesByRulesResolutionNamesAgeAndStableOrder) {
    // Takes the candidate by value and returns a copy with excluded set, leaving the original
    // untouched.
    auto excluded = [](SmartSelectionCandidate c) {
        c.excluded = true;
        return c;
    };
    // A rule value of -1 protects its folder, and a lower rank beats a higher one, as "deeper rule
    // wins" keeps the rank-0 file. A group with fewer than two usable candidates, or with a
    // repeated id, gets no keep.
    const std::vector<DecisionCase> cases = {
        {"one candidate", {File(1, "/a", "x.jpg")}, 0, {}, false, 0, {}, {}, false},
        {"all but one excluded",
         {File(1, "/a", "x.jpg"), excluded(File(2, "/b", "x.jpg"))},
         0,
         {},
         false,
         0,
         {},
         {},
         false},
        {"repeated id", {File(1, "/a", "x.jpg"), File(1, "/b", "x.jpg")}, 0, {}, false, 0, {}, {}, false},
        {"all protected",
         {File(1, "/keep/a", "x.jpg"), File(2, "/keep/b", "x.jpg")},
         0,
         {{"/keep", -1}},
         false,
         0,
         {1, 2},
         {},
         false},
        {"protected candidate kept, never marked",
         {File(3, "/other", "x.jpg", 1), File(1, "/keep", "x.jpg", 50), File(2, "/keep/sub", "x.jpg", 40)},
         0,
         {{"/keep", -1}},
         true,
         2,
         {1, 2},
         {3},
         false},
        {"protected folder matches whole segments only",
         {File(1, "/keep-old", "x.jpg", 1), File(2, "/keep", "x.jpg", 50)},
         0,
         {{"/keep", -1}},
         true,
         2,
         {2},
         {1},
         false},
        {"deeper rule wins",
         {File(1, "/Keep/Old", "x.jpg", 1), File(2, "/Keep", "x.jpg", 50)},
         0,
         {{"/Keep", 0}, {"/Keep/Old", 5}},
         true,
         2,
         {},
         {1},
         false},
        {"ranked before unranked, trailing separator ignored",
         {File(1, "/Keeper", "x.jpg", 1), File(2, "/Keep", "x.jpg", 50)},
         0,
         {{"/Keep/", 3}},
         true,
         2,
         {},
         {1},
         false},
        {"rule letter case matters",
         {File(1, "/photos", "x.jpg", 1), File(2, "/Photos", "x.jpg", 50)},
         0,
         {{"/Photos", 0}},
         true,
         2,
         {},
         {1},
         false},
        {"similar mode: most pixels",
         {File(1, "/a", "x.jpg", 1, 5000, 100, 100), File(2, "/b", "x.jpg", 50, 10, 200, 100)},
         1,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"similar mode: larger size when pixels tie",
         {File(1, "/a", "x.jpg", 1, 10, 100, 100), File(2, "/b", "x.jpg", 50, 20, 100, 100)},
         1,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"similar mode ignores resolution when one lacks it",
         {File(1, "/a", "x.jpg", 1, 20, 0, 0), File(2, "/b", "x.jpg", 50, 20, 100, 100)},
         1,
         {},
         true,
         1,
         {},
         {2},
         false},
        {"similar mode ignores size when one is 0",
         {File(1, "/a", "x.jpg", 1, 0, 100, 100), File(2, "/b", "x.jpg", 50, 20, 100, 100)},
         1,
         {},
         true,
         1,
         {},
         {2},
         false},
        {"duplicate mode ignores resolution and size",
         {File(1, "/a", "x.jpg", 1, 10, 10, 10), File(2, "/b", "x.jpg", 50, 20, 100, 100)},
         0,
         {},
         true,
         1,
         {},
         {2},
         false},
        {"copy-like name loses",
         {File(1, "/a", "copy of x.jpg", 1), File(2, "/a", "x.jpg", 50)},
         0,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"numbered copy loses",
         {File(1, "/a", "x (2).jpg", 1), File(2, "/a", "x.jpg", 50)},
         0,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"older file kept",
         {File(1, "/a", "x.jpg", 200), File(2, "/b", "x.jpg", 100)},
         0,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"mtime 0 on one disables age",
         {File(1, "/b", "x.jpg", 0), File(2, "/a", "x.jpg", 100)},
         0,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"path order decides next",
         {File(1, "/b", "x.jpg", 100), File(2, "/a", "x.jpg", 100)},
         0,
         {},
         true,
         2,
         {},
         {1},
         false},
        {"equal on everything: smaller id, stable fallback",
         {File(7, "/a", "x.jpg"), File(3, "/a", "x.jpg")},
         0,
         {},
         true,
         3,
         {},
         {7},
         true},
        {"excluded candidate takes no part",
         {File(1, "/a", "x.jpg", 200), excluded(File(2, "/b", "x.jpg", 100)), File(3, "/c", "x.jpg", 300)},
         0,
         {},
         true,
         1,
         {},
         {3},
         false},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        SmartSelectionDecision out;
        // Pre-filled outputs check that the function resets hasKeep and deleteIds rather than
        // appending to stale values.
        out.hasKeep = true;
        out.deleteIds = {99};
        DP::DecideSmartSelection(out, c.candidates, c.mode, c.rules);
        EXPECT_EQ(out.hasKeep, c.hasKeep);
        if (c.hasKeep) {
            EXPECT_EQ(out.keepId, c.keepId);
        }
        EXPECT_EQ(out.protectedIds, c.protectedIds);
        EXPECT_EQ(out.deleteIds, c.deleteIds);
        EXPECT_EQ(out.stableFallback, c.stableFallback);
    }
}

// An empty folder makes protection match against the folder part of the path, and "/data/./keep"
// matches the rule "/data/keep/" once both are normalised.
TEST(DecideSmartSelectionTest, FolderFallsBackToPathAndNormalFormsMatch) {
    SmartSelectionCandidate inKeep = File(1, "", "x.jpg", 100);
    inKeep.path = "/data/./keep/x.jpg";
    SmartSelectionCandidate other = File(2, "", "x.jpg", 1);
    other.path = "/data/other/x.jpg";
    SmartSelectionDecision out;
    DP::DecideSmartSelection(out, {inKeep, other}, 0, {{"/data/keep/", -1}});
    EXPECT_EQ(out.protectedIds, std::vector<int64_t>{1});
    EXPECT_TRUE(out.hasKeep);
    // Protection wins over age: file 1 is kept although its mtime of 100 is newer than file 2's
    // mtime of 1.
    EXPECT_EQ(out.keepId, 1);
    EXPECT_EQ(out.deleteIds, std::vector<int64_t>{2});
}

}  // namespace
