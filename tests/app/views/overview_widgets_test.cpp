// The overview's ring chart and summary list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "qt_app_environment.h"
#include "views/overview_widgets.h"

namespace {

// counts.value(i) gives 0 past the end of the list, so categories({}) makes all six counts zero; a
// non-zero count gets "1.0 MB", otherwise "0 B".
QList<OverviewCategoryEntry> categories(QList<int> counts) {
    const char* names[] = {"Document", "Image", "Music", "Video", "Folder", "Other"};
    const QColor colours[] = {QColor(0xF1A155), QColor(0x5B8FE6), QColor(0xEC564C),
                              QColor(0x71DBCE), QColor(0xFADF62), QColor(0x9B9B9B)};
    QList<OverviewCategoryEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.append({names[i], counts.value(i), counts.value(i) ? "1.0 MB" : "0 B", colours[i]});
    return entries;
}

}  // namespace

TEST(OverviewDonut, SliceSpans) {
    // Spans are in Qt's 1/16-degree units summing to 5760 (360°); {2, 1, 4, 0} gives 5760 × 2/7 =
    // 1645.7 → 1645, 822.9 → 822 and 3291.4 → 3291, truncated, and all-zero counts give zero
    // spans.
    EXPECT_EQ(OverviewDonutWidget::sliceSpans({1, 1, 1}), (QList<int>{1920, 1920, 1920}));
    EXPECT_EQ(OverviewDonutWidget::sliceSpans({1, 2}), (QList<int>{1920, 3840}));
    EXPECT_EQ(OverviewDonutWidget::sliceSpans({2, 1, 4, 0}), (QList<int>{1645, 822, 3291, 0}));
    EXPECT_EQ(OverviewDonutWidget::sliceSpans({0, 0}), (QList<int>{0, 0}));
}

TEST(OverviewDonut, RingColoursAndTotalLabel) {
    OverviewDonutWidget donut;
    donut.resize(240, 300);
    // Only Image has a count, so its colour should fill the whole ring.
    donut.setEntries(categories({0, 40}), "40.0 MB");
    donut.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&donut));
    // Centre (120, 150), R = 110, r = 63.8: the ring at radius ~90, the hole at the centre.
    QImage image = donut.grab().toImage();
    EXPECT_EQ(image.pixelColor(120, 150 - 90), QColor(0x5B8FE6));
    EXPECT_EQ(image.pixelColor(120 + 90, 150), QColor(0x5B8FE6));
    EXPECT_EQ(image.pixelColor(120, 150 - 40), QColor(0xF5F7FB));
    // The 120 × 36 label is centred on (120, 150): x = 120 - 60 and y = 150 - 18.
    EXPECT_EQ(donut.totalLabel()->geometry(), QRect(60, 132, 120, 36));
    EXPECT_EQ(donut.totalLabel()->text(), "40.0 MB");

    donut.setEntries(categories({}), "0 B");
    image = donut.grab().toImage();
    // With every count zero the ring is drawn in the empty grey and the hole keeps its colour.
    EXPECT_EQ(image.pixelColor(120, 150 - 90), QColor(0xE0E4EA));
    EXPECT_EQ(image.pixelColor(120, 150 - 40), QColor(0xF5F7FB));
}

TEST(OverviewSummary, RowsAndCounts) {
    // Below 100000 the count is shown in plain digits; from 100000 it is divided by 10000 with one
    // decimal and the suffix W, so 123456 gives 12.3W.
    EXPECT_EQ(OverviewSummaryListWidget::countText(99999), "99999");
    EXPECT_EQ(OverviewSummaryListWidget::countText(100000), "10.0W");
    EXPECT_EQ(OverviewSummaryListWidget::countText(123456), "12.3W");
    EXPECT_EQ(OverviewSummaryListWidget::countText(0), "0");

    OverviewSummaryListWidget list;
    list.setEntries(categories({3, 4, 0, 0, 0, 5}), "12 MB");
    // Old rows are removed with deleteLater, so the deferred deletes must run before rows or child
    // labels are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Seven rows: one "All" row plus one per entry, zero counts included.
    EXPECT_EQ(list.rowCount(), 7);
    list.setEntries(categories({1, 0, 0, 0, 0, 0}).mid(0, 2), "1 MB");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.rowCount(), 3);
    const QList<QLabel*> counts = list.findChildren<QLabel*>("OverviewSummaryCount");
    ASSERT_EQ(counts.size(), 3);  // only the rows of the second call
    EXPECT_EQ(counts.at(0)->text(), "1");  // "All" sums the counts

    // The "All" row sums 40000 + 70000 = 110000, shown as 11.0W.
    list.setEntries(categories({40000, 70000}), "x");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.findChildren<QLabel*>("OverviewSummaryCount").at(0)->text(), "11.0W");
    list.setEntries({}, "");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // An empty list leaves no rows and no "All" row either.
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_TRUE(list.findChildren<QLabel*>().isEmpty());
}
