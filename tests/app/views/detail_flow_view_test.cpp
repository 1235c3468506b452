// The flow view of a group's copies: row geometry as pure functions, check boxes, action buttons,
// tool tips and the current row, driven through events on its viewport.
#include <gtest/gtest.h>

#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "qt_app_environment.h"
#include "views/group_detail_flow_view.h"

using namespace DetailFlowGeometry;

namespace {

// Negative ids give itemIndex −id and others id × 10, so file 1 gets 10 and folder −2 gets 2, as
// the identity signals expect.
DP::DpuiGroupItemView flowFile(qint64 id, const char* kind = "file", int state = 0) {
    DP::DpuiGroupItemView v;
    v.fileId = id;
    v.itemIndex = id < 0 ? -id : id * 10;
    v.itemKind = kind;
    v.path = "/nowhere/f" + std::to_string(id) + ".txt";
    v.fileName = "f" + std::to_string(id) + ".txt";
    v.fileState = state;
    v.size = 2048;
    v.mtime = 1700000000;
    return v;
}

GroupItems flowGroup(qint64 id, QList<DP::DpuiGroupItemView> items) {
    GroupItems g;
    g.groupId = id;
    g.category = 1;
    g.items = std::move(items);
    return g;
}

// The view is shown and exposed so visual rectangles are real. doItemsLayout lays rows out before
// any click. The rows are: 0 = file 1, 1 = folder −2, 2 = id 0, 3 = file 4 in state 1.
struct FlowFixture {
    FlowFixture() {
        view.resize(900, 900);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setGroups({flowGroup(7, {flowFile(1), flowFile(-2, "folder"), flowFile(0), flowFile(4, "file", 1)})});
        view.listView()->doItemsLayout();
    }
    QWidget* viewport() const { return view.listView()->viewport(); }
    // Computes a row's parts from its visual rectangle with the same pure function the geometry
    // test checks, so clicks land on those parts.
    DetailFlowLayout layoutOf(int row) const {
        return layoutRow(view.listView()->visualRect(view.listView()->model()->index(row, 0)), view.thumbnailSize());
    }
    GroupDetailFlowView view;
};

}  // namespace

// rowHeight(x) is the larger of x and the text block plus 16. The card is inset 10 px sideways and
// 8 px down, and its height is h − 16 from rowHeight, not from the given rectangle's height of 10.
// The thumbnail area's width is h + 20 clamped to 120..390, and its height is at least 60.
TEST(FlowGeometry, RowHeightAndLayout) {
    const int t = textBlockHeight();
    EXPECT_EQ(rowHeight(100), std::max(100, t + 16));
    EXPECT_EQ(rowHeight(t + 16 + 40), t + 16 + 40);

    const DetailFlowLayout l = layoutRow(QRect(0, 100, 800, 10), 160);
    const int h = rowHeight(160);
    EXPECT_EQ(l.card, QRect(10, 108, 780, h - 16));
    EXPECT_EQ(l.thumbnailArea, QRect(20, 118, std::min(std::max(h + 20, 120), 390), std::max(h - 36, 60)));
    EXPECT_EQ(l.text.left(), l.thumbnailArea.right() + 16);
    EXPECT_EQ(l.text.right(), l.card.right() - 13);
    EXPECT_EQ(l.checkBox.size(), QSize(18, 18));
    EXPECT_EQ(l.name.left(), l.checkBox.right() + 5);
    EXPECT_EQ(l.values[0].left(), l.labels[0].right() + 7);
    EXPECT_EQ(l.labels[1].top(), l.labels[0].bottom() + 5);
    EXPECT_EQ(l.buttons[0].left(), l.values[0].left());
    EXPECT_EQ(l.buttons[0].top(), l.labels[3].bottom() + 5);
    EXPECT_EQ(l.buttons[1].left(), l.buttons[0].right() + 9);
    EXPECT_EQ(l.buttons[2].size(), QSize(28, 26));

    // A picture size centres the image in the thumbnail area.
    const DetailFlowLayout wide = layoutRow(QRect(0, 0, 800, 10), 160, QSize(400, 100));
    EXPECT_EQ(wide.image.width(), wide.thumbnailArea.width());
    EXPECT_EQ(wide.image.center().y(), wide.thumbnailArea.center().y());
}

TEST(FlowView, CheckBoxesAndActionButtons) {
    FlowFixture f;
    QStringList order;
    QObject::connect(&f.view, &GroupDetailFlowView::itemIdentityToggled,
                     [&](std::int64_t g, std::int64_t index, QString kind, std::int64_t id, bool on) {
                         order << QString("identity %1 %2 %3 %4 %5").arg(g).arg(index).arg(kind).arg(id).arg(on);
                     });
    QObject::connect(&f.view, &GroupDetailFlowView::itemToggled, [&](std::int64_t g, std::int64_t id, bool on) {
        order << QString("file %1 %2 %3").arg(g).arg(id).arg(on);
    });
    QSignalSpy ignore(&f.view, &GroupDetailFlowView::itemIgnoreRequested);
    QSignalSpy remove(&f.view, &GroupDetailFlowView::itemDeleteRequested);

    // For a file, the identity signal comes before the file signal. The folder emits only the
    // identity signal, and row 2 with id 0 has no box and emits nothing.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.layoutOf(0).checkBox.center());
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.layoutOf(1).checkBox.center());
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.layoutOf(2).checkBox.center());  // id 0: no box
    EXPECT_EQ(order, (QStringList{"identity 7 10 file 1 1", "file 7 1 1", "identity 7 2 folder -2 1"}));
    EXPECT_TRUE(f.view.isChecked(1));
    EXPECT_FALSE(f.view.isChecked(0));

    // A missing item's delete button does nothing; an enabled button released elsewhere still emits.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.layoutOf(3).buttons[FlowDeleteAction].center());
    EXPECT_EQ(remove.count(), 0);
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, f.layoutOf(0).buttons[FlowIgnoreAction].center());
    QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(ignore.count(), 1);
    EXPECT_EQ(ignore.at(0), (QList<QVariant>{qint64(7), qint64(1)}));
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.layoutOf(0).buttons[FlowDeleteAction].center());
    EXPECT_EQ(remove.count(), 1);

    // Outcomes from elsewhere emit nothing.
    order.clear();
    // Setting the check state from code updates the view without emitting either toggle signal.
    f.view.setItemChecked(7, 1, false);
    EXPECT_FALSE(f.view.isChecked(1));
    EXPECT_TRUE(order.isEmpty());
}

TEST(FlowView, ToolTipsAndTheCurrentRow) {
    FlowFixture f;
    const DetailFlowLayout l = f.layoutOf(0);
    EXPECT_EQ(f.view.toolTipAt(l.buttons[FlowIgnoreAction].center()), "Ignore this item");
    EXPECT_EQ(f.view.toolTipAt(l.buttons[FlowShowAction].center()), "Show in file manager");
    EXPECT_EQ(f.view.toolTipAt(l.buttons[FlowDeleteAction].center()), "Delete this item");
    EXPECT_TRUE(f.view.toolTipAt(l.name.center()).isEmpty());
    f.view.setCloudMode(true);
    // Cloud mode changes only the show button's text.
    EXPECT_EQ(f.view.toolTipAt(l.buttons[FlowShowAction].center()), "Show in cloud");

    // A click on the thumbnail makes the row current without checking it. An unknown id such as 99
    // leaves the current row as it was.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.layoutOf(1).thumbnailArea.center());
    EXPECT_EQ(f.view.currentId(), -2);
    EXPECT_FALSE(f.view.isChecked(-2));
    f.view.setCurrentItem(99);
    EXPECT_EQ(f.view.currentId(), -2);
    // The current row survives new groups that still hold it, not others.
    f.view.setGroups({flowGroup(7, {flowFile(-2, "folder")})});
    EXPECT_EQ(f.view.currentId(), -2);
    f.view.setGroups({flowGroup(8, {flowFile(5)})});
    EXPECT_EQ(f.view.currentId(), -1);
}
