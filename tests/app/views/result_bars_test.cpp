// The result window's bars: the segmented icon bar, the top bar's tabs and cluster placement, the bottom
// bar's summary and the delete split button with its removal methods.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include "app_settings.h"
#include "qt_app_environment.h"
#include "setting_keys.h"
#include "test_support.h"
#include "views/result_bottom_bar.h"
#include "views/result_top_bar.h"
#include "views/segmented_icon_button_bar.h"

namespace {

QList<SegmentedIconItem> threeItems() {
    // Each item holds a tooltip text, an icon and the object name given to its button.
    return {{"One", QIcon(), "a"}, {"Two", QIcon(), "b"}, {"Three", QIcon(), "c"}};
}

}  // namespace

TEST(SegmentedBar, ItemsDividersAndChecks) {
    SegmentedIconButtonBar bar;
    bar.setItems({}, true);
    EXPECT_TRUE(bar.buttons().isEmpty());
    bar.setCheckedIndex(0);
    // With no buttons, an index of 0 is out of range and nothing gets checked.
    EXPECT_EQ(bar.checkedIndex(), -1);

    // With transparent, borderless buttons the grabbed pixels below come from the bar's own
    // painting.
    bar.setStyleSheet("QPushButton { background: transparent; border: none; }");
    bar.setItems(threeItems(), true);
    // Three buttons with two dividers between them: buttons at even layout positions named a, b
    // and c, and dividers at odd positions that let mouse events pass through.
    ASSERT_EQ(bar.barLayout()->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QWidget* w = bar.barLayout()->itemAt(i)->widget();
        EXPECT_EQ(w->objectName(), i % 2 == 0 ? QString("abc").mid(i / 2, 1) : "SegmentedIconButtonDivider") << i;
        if (i % 2 == 1) {
            EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
    }
    EXPECT_EQ(bar.buttons().at(2)->property("lastSegment").toBool(), true);
    EXPECT_EQ(bar.buttons().at(1)->toolTip(), "Two");

    // A click on a divider reaches no button.
    for (QPushButton* button : bar.buttons())
        button->setFixedWidth(90);  // room beside the centred texts
    bar.resize(bar.sizeHint());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy clicked(&bar, &SegmentedIconButtonBar::itemClicked);
    QWidget* divider = bar.barLayout()->itemAt(1)->widget();
    // Only the click on the button emits itemClicked, with its index, and it also checks that
    // button.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, divider->geometry().center());
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(bar.buttons().at(2), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 2);
    EXPECT_EQ(bar.checkedIndex(), 2);

    // The painted pill goes with clearChecked.
    bar.setFramePainted(true);
    bar.setCheckedIndex(1);
    const QRect pillButton = bar.buttons().at(1)->geometry();
    // A point 3 px inside the checked button's left edge lies in the painted pill.
    const QPoint inPill(pillButton.left() + 3, pillButton.center().y());
    EXPECT_EQ(bar.grab().toImage().pixelColor(inPill), QColor(0x1677F2));
    bar.clearChecked();
    EXPECT_EQ(bar.checkedIndex(), -1);
    EXPECT_EQ(bar.grab().toImage().pixelColor(inPill), QColor(0xFFFFFF));
}

TEST(TopBar, TabsEmitOnEveryClick) {
    ResultTopBar bar;
    bar.resize(1280, 76);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy category(&bar, &ResultTopBar::categoryChanged);
    QSignalSpy overview(&bar, &ResultTopBar::overviewRequested);
    ASSERT_EQ(bar.categorySegments()->buttons().size(), 7);
    EXPECT_EQ(bar.categorySegments()->checkedIndex(), 0);

    // Clicking the already checked first tab still emits, and the signal's value is the index plus
    // one: 0 → 1, 2 → 3.
    QTest::mouseClick(bar.categorySegments()->buttons().at(0), Qt::LeftButton);
    QTest::mouseClick(bar.categorySegments()->buttons().at(2), Qt::LeftButton);
    ASSERT_EQ(category.count(), 2);
    EXPECT_EQ(category.at(0).at(0).toInt(), 1);
    EXPECT_EQ(category.at(1).at(0).toInt(), 3);

    QTest::mouseClick(bar.overviewButton(), Qt::LeftButton);
    // Each overview click emits, the button stays checked, and no category segment remains
    // checked.
    QTest::mouseClick(bar.overviewButton(), Qt::LeftButton);
    EXPECT_EQ(overview.count(), 2);
    EXPECT_TRUE(bar.overviewButton()->isChecked());
    EXPECT_EQ(bar.categorySegments()->checkedIndex(), -1);

    bar.resetToAllCategory();
    EXPECT_FALSE(bar.overviewButton()->isChecked());
    EXPECT_EQ(bar.categorySegments()->checkedIndex(), 0);
    // resetToAllCategory checks the first tab and the overview button but emits neither signal.
    EXPECT_EQ(category.count() + overview.count(), 4);
}

TEST(TopBar, ClusterPlacement) {
    // The right() of a 96-wide button at x 12, which is 107.
    const int backRight = 12 + 96 - 1;
    struct Case {
        int barWidth, clusterWidth, expected;
    };
    // When the bar (900) is narrower than the cluster (930), the cluster starts 10 px right of the
    // back button, at 117.
    for (const Case& c : {Case{1200, 930, 258}, Case{1600, 930, 465}, Case{900, 930, backRight + 10}})
        EXPECT_EQ(ResultTopBar::clusterX(c.barWidth, c.clusterWidth, backRight), c.expected) << c.barWidth;

    ResultTopBar bar;
    bar.resize(1280, 76);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QRect cluster = bar.categoryCluster()->geometry();
    EXPECT_EQ(cluster.x(), ResultTopBar::clusterX(1280, cluster.width(), bar.backButton()->geometry().right()));
    // The 48-high cluster is centred vertically: (76 - 48) / 2 = 14.
    EXPECT_EQ(cluster.y(), (76 - 48) / 2);
    EXPECT_EQ(bar.categorySegments()->width(), 788);
}

namespace {

class BackTranslator : public QTranslator {
public:
    // Only "Back" in the UiText context is translated, into padded text with angle marks; every
    // other string gets an empty result.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) == "UiText" && QByteArray(source) == "Back")
            return QStringLiteral("  << Zurück <  ");
        return {};
    }
    // Reports a non-empty catalog, since no file is ever loaded into it.
    bool isEmpty() const override { return false; }
};

}  // namespace

TEST(TopBar, RetranslationStripsBackAndKeepsTheCheckedSegment) {
    ResultTopBar bar;
    // Segment 4 is checked before retranslating, so the test can see the check survive the rebuilt
    // labels.
    QTest::mouseClick(bar.categorySegments()->buttons().at(4), Qt::LeftButton);
    BackTranslator translator;
    QCoreApplication::installTranslator(&translator);
    bar.retranslateUi();
    QCoreApplication::removeTranslator(&translator);
    // The spaces and angle marks around the translated word are stripped from the back button.
    EXPECT_EQ(bar.backButton()->text(), "Zurück");
    EXPECT_EQ(bar.categorySegments()->checkedIndex(), 4);
    EXPECT_EQ(bar.categorySegments()->buttons().size(), 7);
}

// Every language's segment labels fit their segments. The table widths suit narrower fonts: labels that
// need more widen their segment, and the test lists them.
TEST(TopBar, SegmentLabelsFitInEveryLanguage) {
    QStringList widened;
    // Each language loads its compiled catalog from the resources; English uses the source texts,
    // and the removal at the end of the loop has nothing to remove for it.
    for (const char* code : {"en", "fr", "pt", "it", "de", "es", "ja", "zh"}) {
        QTranslator translator;
        if (QByteArray(code) != "en") {
            ASSERT_TRUE(translator.load(QString(":/translations/app_%1.qm").arg(code))) << code;
            QCoreApplication::installTranslator(&translator);
        }
        ResultTopBar bar;
        bar.resize(1280, 76);
        bar.show();
        const QList<QPushButton*> buttons = bar.categorySegments()->buttons();
        ASSERT_EQ(buttons.size(), 7) << code;
        for (int i = 0; i < buttons.size(); ++i) {
            QFont font = buttons.at(i)->font();
            font.setWeight(QFont::DemiBold);  // the checked look
            // The room a label needs is its width in the DemiBold face plus 24 + 4 + 16 px, and
            // each button must be at least that wide.
            const int needed = QFontMetrics(font).horizontalAdvance(buttons.at(i)->text()) + 24 + 4 + 16;
            EXPECT_GE(buttons.at(i)->width(), needed) << code << " " << buttons.at(i)->text().toStdString();
            // Labels wider than their table entry are listed and printed, not failed.
            if (needed > ResultTopBar::kSegmentWidths[i])
                widened << QString("%1 \"%2\" %3 > %4").arg(code, buttons.at(i)->text()).arg(needed).arg(
                               ResultTopBar::kSegmentWidths[i]);
        }
        QCoreApplication::removeTranslator(&translator);
    }
    std::printf("segments widened beyond the table: %s\n", qPrintable(widened.join("; ")));
}

namespace {

// The settings of a test: a settings file in a temporary folder holding general/removeMethod.
void loadRemoveMethod(const dptest::TempDir& dir, const char* value) {
    const QString path = QString::fromStdString((dir / "settings.json").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The value goes into the JSON unquoted, so "2" and "-1" are stored as numbers.
    file.write(QByteArray("{\"general\": {\"removeMethod\": ") + value + "}}");
    file.close();
    // The settings are loaded into the shared instance, which each ResultBottomBar built
    // afterwards reads.
    ASSERT_TRUE(AppSettings::instance()->load(path));
}

int checkedMethod(ResultBottomBar& bar) {
    QAction* checked = bar.deleteSplitButton()->methodGroup()->checkedAction();
    // -1 means no removal method is checked.
    return checked ? checked->data().toInt() : -1;
}

}  // namespace

TEST(BottomBar, RemovalMethodFromTheSettingAndTheMenu) {
    dptest::TempDir dir;
    struct Case {
        const char* stored;
        int method;
    };
    // A stored 2 is kept, while the out-of-range 7 and -1 both fall back to method 0, and the main
    // button emits the checked method.
    for (const Case& c : {Case{"2", 2}, Case{"7", 0}, Case{"-1", 0}}) {
        loadRemoveMethod(dir, c.stored);
        ResultBottomBar bar;
        QSignalSpy requested(&bar, &ResultBottomBar::deleteRequested);
        EXPECT_EQ(checkedMethod(bar), c.method) << c.stored;
        bar.deleteSplitButton()->mainButton()->click();
        ASSERT_EQ(requested.count(), 1);
        EXPECT_EQ(requested.at(0).at(0).toInt(), c.method) << c.stored;
    }

    loadRemoveMethod(dir, "0");
    ResultBottomBar bar;
    QSignalSpy requested(&bar, &ResultBottomBar::deleteRequested);
    // Choosing the second action emits deleteRequested(1) at once and becomes the main button's
    // method.
    bar.deleteSplitButton()->methodGroup()->actions().at(1)->trigger();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toInt(), 1);
    bar.deleteSplitButton()->mainButton()->click();
    EXPECT_EQ(requested.at(1).at(0).toInt(), 1);
    // Choosing from the menu does not write the setting, which stays 0.
    EXPECT_EQ(AppSettings::instance()->getInt(SettingKeys::GeneralRemoveMethod), 0);

    // Cloud mode: one button, always permanent; leaving it restores the split look and the method.
    bar.show();
    bar.setCloudMode(true);
    EXPECT_TRUE(bar.deleteSplitButton()->isSingleButtonMode());
    EXPECT_FALSE(bar.deleteSplitButton()->arrowButton()->isVisible());
    EXPECT_EQ(bar.deleteSplitButton()->mainButton()->width(), 104);
    bar.deleteSplitButton()->methodGroup()->actions().at(2)->setChecked(true);
    bar.deleteSplitButton()->mainButton()->click();
    // In cloud mode the main button emits 1 even though action 2 is checked.
    EXPECT_EQ(requested.last().at(0).toInt(), 1);
    bar.setCloudMode(false);
    EXPECT_TRUE(bar.deleteSplitButton()->arrowButton()->isVisible());
    EXPECT_EQ(bar.deleteSplitButton()->mainButton()->width(), 96);
    // The action 2 checked during cloud mode is not kept, and the method chosen before, 1, comes
    // back.
    EXPECT_EQ(bar.deleteSplitButton()->removalMethod(), 1);
}

TEST(BottomBar, MenuPlacement) {
    const QRect screen(0, 0, 1280, 800);
    const QSize menu(200, 120);
    struct Case {
        const char* name;
        QRect button;
        QPoint expected;
    };
    // With room below, the menu's top-left is the button's bottom-left (136 = 100 + 36); with
    // none, it goes above (750 - 120 = 630) and is clamped to the screen's right edge (1280 - 200
    // = 1080); x is clamped to 0 on the left; and at y 700, 736 + 120 passes 800, so the menu
    // opens at 580.
    const Case cases[] = {
        {"room below", QRect(100, 100, 132, 36), QPoint(100, 136)},
        {"bottom-right corner: above, right-aligned", QRect(1200, 750, 132, 36), QPoint(1080, 630)},
        {"left of the screen", QRect(-50, 100, 132, 36), QPoint(0, 136)},
        {"top, no room above or below", QRect(10, 700, 132, 36), QPoint(10, 580)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeleteSplitButton::menuPosition(c.button, menu, screen), c.expected) << c.name;
    // A menu taller than the screen (900 > 800) is placed at the top edge.
    EXPECT_EQ(DeleteSplitButton::menuPosition(QRect(0, 10, 50, 20), QSize(100, 900), screen).y(), 0);
}

TEST(BottomBar, SummaryAndRetranslation) {
    ResultBottomBar bar;
    // Before any summary is set the bar shows "0" and "0 B"; afterwards both strings are shown as
    // given.
    EXPECT_EQ(bar.countLabel()->text(), "0");
    EXPECT_EQ(bar.sizeLabel()->text(), "0 B");
    bar.setSelectionSummary(12345, "1.5 GB");
    EXPECT_EQ(bar.countLabel()->text(), "12345");
    EXPECT_EQ(bar.sizeLabel()->text(), "1.5 GB");
    // isVisibleTo is used because the bar itself is never shown.
    EXPECT_FALSE(bar.selectAllStatusLabel()->isVisibleTo(&bar));
    bar.setSelectAllStatusVisible(true);
    EXPECT_TRUE(bar.selectAllStatusLabel()->isVisibleTo(&bar));

    QTranslator german;
    ASSERT_TRUE(german.load(":/translations/app_de.qm"));
    QCoreApplication::installTranslator(&german);
    bar.retranslateUi();
    QCoreApplication::removeTranslator(&german);
    const QStringList english = {"items selected.", "of storage space will be freed up.", "Delete", "Move to Trash",
                                 "Remove permanently", "Move to folder"};
    const QStringList shown = {bar.selectedTextLabel()->text(), bar.freedTextLabel()->text(),
                               bar.deleteSplitButton()->mainButton()->text(),
                               bar.deleteSplitButton()->methodGroup()->actions().at(0)->text(),
                               bar.deleteSplitButton()->methodGroup()->actions().at(1)->text(),
                               bar.deleteSplitButton()->methodGroup()->actions().at(2)->text()};
    // Each of the six texts must change under the German catalog.
    for (int i = 0; i < english.size(); ++i)
        EXPECT_NE(shown.at(i), english.at(i)) << english.at(i).toStdString();
    // The status label is expected to keep its English text after retranslating.
    EXPECT_EQ(bar.selectAllStatusLabel()->text(), "Current Status: Selected all");
}
