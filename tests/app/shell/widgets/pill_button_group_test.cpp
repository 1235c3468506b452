/*
 * Tests PillButtonGroup, a row of checkable buttons named PillButton that setItems builds. In
 * single-select mode a click emits selectionChanged with the index and text. In multi-select mode,
 * clicks and setItems emit maskChanged with a bitmask where bit i is pill i. The mask obeys
 * exclusion rules: bit 0 is all files, bit 5 is folders when six pills exist, and the other bits
 * are file types. setSelectedMask and setCurrentIndex apply the same rules without emitting either
 * signal.
 */
#include "shell/widgets/pill_button_group.h"

#include <gtest/gtest.h>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include "qt_app_environment.h"

namespace {

const QStringList kSixLabels = {"All", "Images", "Documents", "Videos", "Music", "Folders"};

// Matches pills by text and skips any whose stale property is true; replaced pills remain children
// until deferred deletion runs. With duplicate texts the first live match is returned.
QPushButton* pill(PillButtonGroup& group, int index) {
    const QString text = group.itemText(index);
    for (QPushButton* b : group.findChildren<QPushButton*>(QStringLiteral("PillButton"))) {
        if (b->text() == text && !b->property("stale").toBool()) {
            return b;
        }
    }
    return nullptr;
}

struct MultiGroup {
    MultiGroup(const QStringList& labels = kSixLabels) {
        group.setMultiSelect(true);
        // Only all files is checked at first, so the mask is 1.
        group.setItems(labels, 0);
    }
    PillButtonGroup group;
};

TEST(PillButtonGroup, MultiSelectClicksFollowTheExclusionRules) {
    MultiGroup g;
    ASSERT_EQ(g.group.selectedMask(), 1);
    QSignalSpy masks(&g.group, &PillButtonGroup::maskChanged);
    QSignalSpy selections(&g.group, &PillButtonGroup::selectionChanged);

    struct Step {
        int click;
        int mask;
    };
    // A file type drops all-files, folders drops the file types, all-files and folders go together.
    for (const Step& s : {Step{1, 2}, Step{5, 32}, Step{0, 33}}) {
        pill(g.group, s.click)->click();
        ASSERT_EQ(masks.count(), 1) << s.click;
        EXPECT_EQ(masks.takeFirst().at(0).toInt(), s.mask) << s.click;
        EXPECT_EQ(g.group.selectedMask(), s.mask);
        // currentIndex follows the last clicked pill in multi-select mode too.
        EXPECT_EQ(g.group.currentIndex(), s.click);
    }
    // Multi-select clicks emit only maskChanged.
    EXPECT_EQ(selections.count(), 0);
}

TEST(PillButtonGroup, UncheckingTheOnlyCheckedPillChecksAllFiles) {
    MultiGroup g;
    g.group.setSelectedMask(1 << 3);
    QSignalSpy masks(&g.group, &PillButtonGroup::maskChanged);
    // Unchecking pill 3, the only checked pill, would leave mask 0, so all files is checked
    // instead and the signal carries 1.
    pill(g.group, 3)->click();
    ASSERT_EQ(masks.count(), 1);
    EXPECT_EQ(masks.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(pill(g.group, 0)->isChecked());

    // Unchecking one of two keeps the other without forcing all-files on.
    g.group.setSelectedMask(0b110);
    pill(g.group, 1)->click();
    EXPECT_EQ(g.group.selectedMask(), 0b100);
}

TEST(PillButtonGroup, SetSelectedMaskAppliesTheRulesSilently) {
    struct Case {
        int pills;
        int mask;
        int expected;
    };
    const Case cases[] = {
        {6, 38, 6},      // file types drop folders
        {6, 3, 1},       // all files drops file types
        {6, 33, 33},     // all files and folders stay together
        {3, 5, 1},       // bit 2 is a file type on three pills
        {6, 64 | 2, 2},  // bits of missing pills are dropped
        {6, 0, 0},       // applied unchanged
    };
    for (const Case& c : cases) {
        MultiGroup g(kSixLabels.mid(0, c.pills));
        QSignalSpy masks(&g.group, &PillButtonGroup::maskChanged);
        QSignalSpy selections(&g.group, &PillButtonGroup::selectionChanged);
        g.group.setSelectedMask(c.mask);
        EXPECT_EQ(g.group.selectedMask(), c.expected) << c.mask;
        EXPECT_EQ(masks.count() + selections.count(), 0) << c.mask;
    }
}

TEST(PillButtonGroup, SetCurrentIndexEmitsNothingInEitherMode) {
    for (bool multi : {false, true}) {
        PillButtonGroup group;
        group.setMultiSelect(multi);
        group.setItems(kSixLabels, 0);
        QSignalSpy masks(&group, &PillButtonGroup::maskChanged);
        QSignalSpy selections(&group, &PillButtonGroup::selectionChanged);
        group.setCurrentIndex(2);
        // 6 equals the pill count, so it lies outside; -1 does too; pill 2 stays checked.
        group.setCurrentIndex(6);  // out of range: ignored
        group.setCurrentIndex(-1);
        EXPECT_TRUE(pill(group, 2)->isChecked()) << multi;
        EXPECT_EQ(masks.count() + selections.count(), 0) << multi;
    }
}

TEST(PillButtonGroup, SetItemsReplacesPillsAndClampsTheIndex) {
    PillButtonGroup group;
    group.setItems({"a", "b", "c"}, 2);
    EXPECT_EQ(group.currentIndex(), 2);
    QPointer<QPushButton> old = pill(group, 0);

    group.setItems({}, 0);
    EXPECT_EQ(group.count(), 0);
    // An empty list keeps the previous index of 2 rather than clamping it to 0.
    EXPECT_EQ(group.currentIndex(), 2);  // the last index survives an empty list
    EXPECT_FALSE(old.isNull());          // deleted later, by the event loop
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(group.findChildren<QPushButton*>().isEmpty());

    // Index 7 is past the end and falls back to 0.
    group.setItems({"x", "y", "z"}, 7);
    EXPECT_TRUE(pill(group, 0)->isChecked());
    EXPECT_EQ(group.currentIndex(), 0);
    EXPECT_EQ(group.itemText(1), "y");
    EXPECT_EQ(pill(group, 0)->height(), 32);
}

TEST(PillButtonGroup, SetItemsInMultiSelectReportsTheMask) {
    PillButtonGroup group;
    group.setMultiSelect(true);
    QSignalSpy masks(&group, &PillButtonGroup::maskChanged);
    // setItems in multi-select mode emits the mask of the starting index: index 3 gives 1 << 3 =
    // 8.
    group.setItems(kSixLabels, 3);
    ASSERT_EQ(masks.count(), 1);
    EXPECT_EQ(masks.at(0).at(0).toInt(), 8);
}

TEST(PillButtonGroup, SingleSelectReportsEveryClickWithItsText) {
    PillButtonGroup group;
    group.setItems({"a", "b", "c"}, 0);
    QSignalSpy selections(&group, &PillButtonGroup::selectionChanged);
    QSignalSpy masks(&group, &PillButtonGroup::maskChanged);
    pill(group, 1)->click();
    pill(group, 1)->click();  // already checked: reported again
    ASSERT_EQ(selections.count(), 2);
    for (const QList<QVariant>& args : selections) {
        EXPECT_EQ(args.at(0).toInt(), 1);
        EXPECT_EQ(args.at(1).toString(), "b");
    }
    // In single-select mode the mask is the bit of the checked pill: index 1 gives 2.
    EXPECT_EQ(group.selectedMask(), 2);
    EXPECT_EQ(masks.count(), 0);

    // Single-select keeps one pill: a mask of 0 leaves the checked one, the highest bit wins.
    group.setSelectedMask(0);
    EXPECT_EQ(group.selectedMask(), 2);
    group.setSelectedMask(0b110);
    // 0b110 holds bits 1 and 2; bit 2 wins, giving 1 << 2 = 4.
    EXPECT_EQ(group.selectedMask(), 4);
}

}  // namespace
