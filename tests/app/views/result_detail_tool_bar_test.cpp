// The detail toolbar: view-mode values, the slider's range and the filter state.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "qt_app_environment.h"
#include "views/result_detail_tool_bar.h"

TEST(DetailToolBar, ViewModesSliderAndFilter) {
    ResultDetailToolBar bar;
    bar.resize(900, 50);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy modes(&bar, &ResultDetailToolBar::viewModeChanged);
    const QList<QPushButton*> buttons = bar.viewModeButtons();
    // Three buttons, and the one at index 1 carries the Flow tooltip.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.at(1)->toolTip(), "Flow");
    // Clicks buttons 1, 2, 0 and 0. The values expected below show that the emitted mode is not
    // the button's position: buttons 1 and 2 give 2 and 1. A repeated click on the same button
    // still emits.
    for (int i : {1, 2, 0, 0})
        QTest::mouseClick(buttons.at(i), Qt::LeftButton);
    ASSERT_EQ(modes.count(), 4);
    EXPECT_EQ((QList<int>{modes.at(0).at(0).toInt(), modes.at(1).at(0).toInt(), modes.at(2).at(0).toInt(),
                          modes.at(3).at(0).toInt()}),
              (QList<int>{2, 1, 0, 0}));

    QSignalSpy slider(&bar, &ResultDetailToolBar::sliderValueChanged);
    // The slider starts at 160 and clamps to 100..500. Each of the two changes emits once.
    EXPECT_EQ(bar.thumbnailSlider()->value(), 160);
    bar.thumbnailSlider()->setValue(50);
    EXPECT_EQ(bar.thumbnailSlider()->value(), 100);
    bar.thumbnailSlider()->setValue(900);
    EXPECT_EQ(bar.thumbnailSlider()->value(), 500);
    EXPECT_EQ(slider.count(), 2);

    QSignalSpy rules(&bar, &ResultDetailToolBar::selectionRulesRequested);
    QTest::mouseClick(bar.selectionRulesButton(), Qt::LeftButton);
    EXPECT_EQ(rules.count(), 1);
    // The button keeps the object name "btnMenu", which a style sheet can target.
    EXPECT_EQ(bar.selectionRulesButton()->objectName(), "btnMenu");

    // The plain icon is kept as an image so the active state can be shown to change the icon and
    // switching it off to restore it.
    const QImage plain = bar.filterButton()->icon().pixmap(24, 24).toImage();
    bar.setFilterActive(true);
    EXPECT_TRUE(bar.filterButton()->property("filterActive").toBool());
    EXPECT_NE(bar.filterButton()->icon().pixmap(24, 24).toImage(), plain);
    bar.setFilterActive(false);
    EXPECT_FALSE(bar.filterButton()->property("filterActive").toBool());
    EXPECT_EQ(bar.filterButton()->icon().pixmap(24, 24).toImage(), plain);
}
