/*
 * Checks the rule-picking and progress dialogs used for result selection through the child widgets
 * they expose, without running an event loop. SelectionRuleDialog is built for a parent window and
 * a category. The tests read its combo entries, scope radios and choice(), and check that the rule
 * and scope are stored as properties on that window, so a later dialog on the same window starts
 * from them. SelectionProgressDialog receives counts through setProgress, its label and bar are
 * compared, and closing is tried before and after setClosable.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardItemModel>

#include "qt_app_environment.h"
#include "results/selection_dialogs.h"

namespace {

// Turns a combo's texts into one list so whole menus compare in a single check; an empty text,
// such as the separator's, becomes "-" so its position shows in the expected list.
QStringList Entries(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << (combo->itemText(i).isEmpty() ? QStringLiteral("-") : combo->itemText(i));
    return out;
}

// Finds an entry by the rule number in its kRuleRole data rather than by position, because
// positions shift with the category's menu; entries without that data are skipped, and -1 means no
// entry has the rule.
int IndexOfRule(QComboBox* combo, int rule) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i, SelectionRuleDialog::kRuleRole).isValid() &&
            combo->itemData(i, SelectionRuleDialog::kRuleRole).toInt() == rule)
            return i;
    return -1;
}

TEST(SelectionRuleDialog, RulesAndSimilarOptionFollowTheCategory) {
    const QStringList general = {"Smart Selection", "Select by filename", "Select by folder priority",
                                 "Select newest", "Select oldest"};
    const QStringList tail = {"-", "Select All", "Clear Selection"};
    const QStringList imageOnly = {"Select largest",        "Select smallest",         "Select higher-quality",
                                   "Select lower-quality",  "Select higher-resolution", "Select lower-resolution"};
    QWidget window;
    // Only categories 0 and 2 are expected to add the six image-only rules and to show the
    // similar-images checkbox.
    for (int category : {0, 1, 2, 3, 4, 6}) {
        SelectionRuleDialog dialog(&window, category);
        const bool image = category == 0 || category == 2;
        EXPECT_EQ(Entries(dialog.ruleCombo()), general + (image ? imageOnly : QStringList()) + tail) << category;
        EXPECT_EQ(dialog.includeSimilarCheck()->isVisibleTo(&dialog), image) << category;
        // The popup must be tall enough to list every entry without scrolling.
        EXPECT_EQ(dialog.ruleCombo()->maxVisibleItems(), dialog.ruleCombo()->count());
        // For image categories this makes includeSimilarImages false; for the others the hidden
        // box has no effect on choice().
        dialog.includeSimilarCheck()->setChecked(false);
        // Not offered: similar images are always included.
        EXPECT_EQ(dialog.choice().includeSimilarImages, !image) << category;
    }
}

TEST(SelectionRuleDialog, ChoiceReportsRuleActionAndScope) {
    QWidget window;
    SelectionRuleDialog dialog(&window, 2);
    QComboBox* combo = dialog.ruleCombo();
    // With nothing remembered on the window, the dialog starts on the first entry, Smart
    // Selection, which choice() reports as rule 10 with a non-empty hint.
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(dialog.choice().rule, 10);
    EXPECT_FALSE(dialog.ruleHintLabel()->text().isEmpty());
    combo->setCurrentIndex(IndexOfRule(combo, 7));
    EXPECT_EQ(dialog.ruleHintLabel()->text(), "Uses pixel dimensions and favors higher-resolution images.");
    dialog.selectedGroupsRadio()->setChecked(true);
    SelectionRuleDialogChoice choice = dialog.choice();
    EXPECT_TRUE(choice.selectedGroupsOnly);
    EXPECT_EQ(choice.rule, 7);
    EXPECT_EQ(choice.action, kApplyRule);
    // Clear Selection is a plain operation: choice() reports kClearSelection with rule 0, and the
    // hint label is emptied.
    combo->setCurrentIndex(combo->findText("Clear Selection"));
    choice = dialog.choice();
    EXPECT_EQ(choice.rule, 0);
    EXPECT_EQ(choice.action, kClearSelection);
    EXPECT_TRUE(dialog.ruleHintLabel()->text().isEmpty());
}

TEST(SelectionRuleDialog, RemembersScopeAndRuleOnTheWindowEvenWhenCancelled) {
    QWidget window;
    {
        SelectionRuleDialog dialog(&window, 0);
        dialog.ruleCombo()->setCurrentIndex(dialog.ruleCombo()->findText("Select oldest"));
        dialog.selectedGroupsRadio()->setChecked(true);
        // reject() still stores the current rule and scope on the window, so Cancel does not lose
        // them; Select oldest is stored as rule 3 and the selected-groups scope as 1.
        dialog.reject();
    }
    EXPECT_EQ(window.property(SelectionRuleDialog::kRuleProperty).toInt(), 3);
    EXPECT_EQ(window.property(SelectionRuleDialog::kScopeProperty).toInt(), 1);
    {
        SelectionRuleDialog dialog(&window, 0);
        EXPECT_EQ(dialog.ruleCombo()->currentText(), "Select oldest");
        EXPECT_TRUE(dialog.selectedGroupsRadio()->isChecked());
        // Plain operations leave the remembered rule alone.
        dialog.ruleCombo()->setCurrentIndex(dialog.ruleCombo()->findText("Select All"));
        EXPECT_EQ(window.property(SelectionRuleDialog::kRuleProperty).toInt(), 3);
        // Rule 4 is chosen while it is offered, so it is the value remembered on the window when
        // the music dialog below is built.
        dialog.ruleCombo()->setCurrentIndex(IndexOfRule(dialog.ruleCombo(), 4));
    }
    // Rule 4 is not offered for music: Smart Selection stays current.
    SelectionRuleDialog music(&window, 3);
    EXPECT_EQ(music.ruleCombo()->currentText(), "Smart Selection");
    // An unusable remembered value falls back to the defaults.
    QWidget other;
    // Values of the wrong kind, a text scope and a non-numeric rule, are ignored, and the dialog
    // falls back to the current-category radio and the first entry.
    other.setProperty(SelectionRuleDialog::kScopeProperty, "selected");
    other.setProperty(SelectionRuleDialog::kRuleProperty, "x");
    SelectionRuleDialog fallback(&other, 0);
    EXPECT_TRUE(fallback.currentCategoryRadio()->isChecked());
    EXPECT_EQ(fallback.ruleCombo()->currentIndex(), 0);
}

TEST(SelectionProgressDialog, ShowsGroupedCountsAndPermilleBar) {
    SelectionProgressDialog dialog;
    struct Case {
        uint64_t completed, total;
        const char* text;
        int bar;
    };
    // Counts get thousands separators, and completed is capped at total, so 5 of 3 shows "3 / 3"
    // with a full bar of 1000. The bar is in permille: 1234 of 5678 gives 217. A total of 0 gives
    // 0 whatever the completed count.
    const Case cases[] = {{0, 0, "0 / 0", 0},
                          {1234, 5678, "1,234 / 5,678", 217},
                          {5, 3, "3 / 3", 1000},
                          {7, 0, "7 / 0", 0},
                          {1000000, 2000000, "1,000,000 / 2,000,000", 500}};
    for (const Case& c : cases) {
        dialog.setProgress(c.completed, c.total);
        EXPECT_EQ(dialog.progressLabel()->text(), c.text);
        EXPECT_EQ(dialog.progressBar()->value(), c.bar) << c.text;
    }
}

TEST(SelectionProgressDialog, EscapeAndCloseAreRefusedUntilClosable) {
    SelectionProgressDialog dialog;
    dialog.show();
    // While the dialog is not closable, Escape leaves it shown and close() returns false. After
    // setClosable(true), close() succeeds and the result is Rejected.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    dialog.setClosable(true);
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
