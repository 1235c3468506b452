/*
 * Tests FlowLayout using fixed-size spacer items that record the geometry they are given. Items go
 * left to right, a row wraps when the next item would not fit, and heightForWidth must match the
 * height the placement used. Further tests cover empty and combined size hints, index bounds in
 * itemAt and takeAt, ownership of items when the layout is deleted, and negative spacing falling
 * back to the parent's style.
 */
#include "shell/widgets/flow_layout.h"

#include <gtest/gtest.h>
#include <QPointer>
#include <QSpacerItem>
#include <QWidget>

#include "qt_app_environment.h"

namespace {

// A fixed-size item that reports its destruction.
class CountingItem : public QSpacerItem {
public:
    CountingItem(int w, int h, int* destroyed) : QSpacerItem(w, h), destroyed_(destroyed) {}
    ~CountingItem() override { ++*destroyed_; }
    // Keeps the rectangle the layout assigned so tests can compare it with the expected placement.
    void setGeometry(const QRect& r) override {
        placed = r;
        QSpacerItem::setGeometry(r);
    }
    QRect placed;

private:
    int* destroyed_;
};

struct Fixture {
    // Margin applies to every side; horizontal and vertical spacing are both 5.
    explicit Fixture(int margin = 0) : layout(nullptr, margin, 5, 5) {}
    // The layout takes ownership of the item, so destroyed counts deletions the layout performs.
    CountingItem* add(int w, int h = 20) {
        auto* item = new CountingItem(w, h, &destroyed);
        layout.addItem(item);
        return item;
    }
    int destroyed = 0;
    FlowLayout layout;
};

TEST(FlowLayout, WrapsWhenTheNextItemWouldReachTheLastColumn) {
    struct Case {
        int width;
        QPoint third;
        int height;
    };
    // 161 px hold three 50 px items with spacing 5 (the third covers columns 110..159); 160 px do not.
    const Case cases[] = {{161, {110, 0}, 20}, {160, {0, 25}, 45}, {400, {110, 0}, 20}};
    for (const Case& c : cases) {
        Fixture f;
        CountingItem* a = f.add(50);
        CountingItem* b = f.add(50);
        CountingItem* third = f.add(50);
        f.layout.setGeometry(QRect(0, 0, c.width, 100));
        EXPECT_EQ(a->placed, QRect(0, 0, 50, 20)) << c.width;
        EXPECT_EQ(b->placed, QRect(55, 0, 50, 20)) << c.width;
        EXPECT_EQ(third->placed.topLeft(), c.third) << c.width;
        EXPECT_EQ(third->placed.size(), QSize(50, 20)) << c.width;
        EXPECT_EQ(f.layout.heightForWidth(c.width), c.height) << c.width;
    }
}

TEST(FlowLayout, ItemWiderThanTheRowGetsItsOwnRowAndOverflows) {
    Fixture f;
    CountingItem* first = f.add(50);
    CountingItem* wide = f.add(200, 30);
    CountingItem* last = f.add(50);
    f.layout.setGeometry(QRect(0, 0, 120, 100));
    EXPECT_EQ(first->placed, QRect(0, 0, 50, 20));
    // The 200 px item cannot follow the first in 120 px, so it opens row two at y 25 and overflows
    // rather than shrinking; the last item wraps below it at 25 + 30 + 5 = 60.
    EXPECT_EQ(wide->placed, QRect(0, 25, 200, 30));
    EXPECT_EQ(last->placed, QRect(0, 60, 50, 20));

    // Alone in a narrow row, a wide item does not wrap at all.
    Fixture alone;
    CountingItem* only = alone.add(200);
    alone.layout.setGeometry(QRect(0, 0, 10, 10));
    EXPECT_EQ(only->placed, QRect(0, 0, 200, 20));
}

TEST(FlowLayout, HeightForWidthMatchesThePlacementWithMargins) {
    Fixture f(7);
    // Widths run from 40 to 118 in steps of 13 with uneven heights, so row count and row height
    // vary with width.
    const int heights[] = {12, 30, 18, 25, 40, 10, 22};
    for (int i = 0; i < 7; ++i) {
        f.add(40 + 13 * i, heights[i]);
    }
    for (int width : {60, 100, 150, 233, 500, 1000}) {
        // Height 1 shows placement ignores the given height; the origin (3, 9) checks that
        // positions are offset by both the rectangle and the 7 px margin.
        f.layout.setGeometry(QRect(3, 9, width, 1));
        int bottom = 0;
        for (int i = 0; i < f.layout.count(); ++i) {
            const QRect r = static_cast<CountingItem*>(f.layout.itemAt(i))->placed;
            EXPECT_GE(r.left(), 3 + 7);
            bottom = std::max(bottom, r.bottom() + 1);
        }
        // Expected height is the lowest bottom measured from the top at 9, plus the bottom margin
        // of 7; a lowest bottom of 60 gives 60 - 9 + 7 = 58.
        EXPECT_EQ(f.layout.heightForWidth(width), bottom - 9 + 7) << width;
    }
}

TEST(FlowLayout, EmptyLayoutSizes) {
    struct Case {
        int margin;
        QSize size;
        int height;
    };
    // With no rows, heightForWidth is only the top and bottom margins: 0, or 3 + 3 = 6.
    for (const Case& c : {Case{0, {-1, -1}, 0}, Case{3, {5, 5}, 6}}) {
        Fixture f(c.margin);
        EXPECT_EQ(f.layout.sizeHint(), c.size);
        EXPECT_EQ(f.layout.minimumSize(), c.size);
        EXPECT_EQ(f.layout.heightForWidth(100), c.height);
        EXPECT_TRUE(f.layout.hasHeightForWidth());
        EXPECT_EQ(f.layout.expandingDirections(), Qt::Orientations());
    }
}

TEST(FlowLayout, SizesAreTheLargestItemPlusMargins) {
    // Minimum sizes: the shrinkable direction of each spacer counts as 0.
    FlowLayout layout(nullptr, 2, 5, 5);
    layout.addItem(new QSpacerItem(30, 40, QSizePolicy::Minimum, QSizePolicy::Preferred));
    layout.addItem(new QSpacerItem(60, 10, QSizePolicy::Preferred, QSizePolicy::Minimum));
    // Width and height come from different items: the widest 60 and the tallest 40, plus margin 2
    // on both sides, give 64 by 44.
    EXPECT_EQ(layout.sizeHint(), QSize(64, 44));
    // Width is max(30, 0) + 4 = 34 and height is max(0, 10) + 4 = 14.
    EXPECT_EQ(layout.minimumSize(), QSize(34, 14));
}

TEST(FlowLayout, OutOfRangeIndexesChangeNothing) {
    Fixture f;
    CountingItem* a = f.add(10);
    f.add(10);
    // Both -1 and an index equal to count are outside the range; neither returns an item nor
    // removes one.
    for (int index : {-1, 2}) {
        EXPECT_EQ(f.layout.itemAt(index), nullptr);
        EXPECT_EQ(f.layout.takeAt(index), nullptr);
        EXPECT_EQ(f.layout.count(), 2);
    }
    QLayoutItem* taken = f.layout.takeAt(0);
    EXPECT_EQ(taken, a);
    EXPECT_EQ(f.layout.count(), 1);
    // takeAt hands ownership back, so the test deletes the item itself.
    delete taken;
    EXPECT_EQ(f.destroyed, 1);
}

TEST(FlowLayout, DeletingTheLayoutDeletesItemsButNotWidgets) {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 5, 5);
    int destroyed = 0;
    layout->addItem(new CountingItem(10, 10, &destroyed));
    layout->addItem(new CountingItem(10, 10, &destroyed));
    QPointer<QWidget> child = new QWidget(&host);
    // addWidget wraps the widget in a layout item, making three items.
    layout->addWidget(child);
    EXPECT_EQ(layout->count(), 3);
    delete layout;
    EXPECT_EQ(destroyed, 2);
    // The wrapper item goes with the layout, but the widget remains a child of host.
    EXPECT_FALSE(child.isNull());
}

TEST(FlowLayout, NegativeSpacingAsksTheParent) {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, -1, -1);
    // With a parent, -1 spacing resolves to the parent style's layout spacing metric; without one
    // it stays -1.
    EXPECT_EQ(layout->horizontalSpacing(),
              host.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &host));
    FlowLayout orphan(nullptr, 0, -1, -1);
    EXPECT_EQ(orphan.horizontalSpacing(), -1);
    EXPECT_EQ(orphan.verticalSpacing(), -1);
}

}  // namespace
