// The detail panel: focus, view modes, sizes, the near-end signal, patches, removals, group deletes and
// the scroll position kept across a new state.
#include <gtest/gtest.h>

#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

#include "qt_app_environment.h"
#include "test_support.h"
#include "views/file_preview_widget.h"
#include "views/group_detail_flow_view.h"
#include "views/group_table_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/result_detail_panel.h"
#include "views/result_detail_tool_bar.h"

namespace {

// Builds one item whose fileId and itemIndex both equal id; a negative id makes a folder, so the
// folder case can use -1 and -2. The path and name come from the id, so every item in a test is
// distinct.
DP::DpuiGroupItemView detailFile(qint64 id, bool marked = false, qint64 size = 10) {
    DP::DpuiGroupItemView v;
    v.fileId = id;
    v.itemIndex = id;
    v.itemKind = id < 0 ? "folder" : "file";
    v.path = "/nowhere/f" + std::to_string(id) + ".txt";
    v.fileName = "f" + std::to_string(id) + ".txt";
    v.isSelectedForDelete = marked;
    v.size = size;
    return v;
}

// itemCount is taken from the list, so it always matches the items handed over.
GroupItems detailGroup(qint64 id, QList<DP::DpuiGroupItemView> items) {
    GroupItems g;
    g.groupId = id;
    g.category = 1;
    g.title = QString("g%1").arg(id);
    g.itemCount = static_cast<int>(items.size());
    g.items = std::move(items);
    return g;
}

// Gives n unmarked items with consecutive ids from first, each of size 10: many(1, 3) gives ids 1,
// 2 and 3.
QList<DP::DpuiGroupItemView> many(qint64 first, int n) {
    QList<DP::DpuiGroupItemView> items;
    for (int i = 0; i < n; ++i)
        items.append(detailFile(first + i));
    return items;
}

// The panel is shown and exposed before any step, so its views have real geometry; the scroll
// checks below depend on the scroll bars having a real range.
struct DetailPanelFixture {
    DetailPanelFixture() {
        panel.resize(900, 700);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    ResultDetailPanel panel;
};

}  // namespace

TEST(DetailPanel, FocusInAllViews) {
    DetailPanelFixture f;
    struct Case {
        const char* name;
        QList<DP::DpuiGroupItemView> items;
        qint64 focus;
    };
    // Each case names the focus it expects: the first unmarked file (3), the first item when every
    // item is marked (1), and -1 for folders.
    const Case cases[] = {
        {"first two marked", {detailFile(1, true), detailFile(2, true), detailFile(3)}, 3},
        {"all marked", {detailFile(1, true), detailFile(2, true), detailFile(3, true)}, 1},
        {"folders", {detailFile(-1), detailFile(-2)}, -1},
    };
    for (const Case& c : cases) {
        f.panel.setMultipleGroupItems({detailGroup(9, c.items)});
        // A negative expected focus stands for folders; the panel then reports -1, not the
        // folder's own id.
        EXPECT_EQ(f.panel.displayState().focusedItemId, c.focus > 0 ? c.focus : -1) << c.name;
        // Each view shows the focus once it is filled (flow and table when they are shown).
        for (int mode : {1, 2, 0}) {
            // Visits flow, table, then grid. The branches below show which view belongs to which
            // mode: 0 is the grid, 1 the flow and 2 the table.
            f.panel.setViewMode(mode);
            const qint64 expected = c.focus > 0 ? c.focus : -1;
            if (mode == 0) {
                EXPECT_EQ(f.panel.gridView()->currentId(), expected) << c.name;
            }
            if (mode == 1) {
                EXPECT_EQ(f.panel.flowView()->currentId(), expected) << c.name;
            }
            // The table is checked only for a file focus, since it is read back through the
            // focused row's fileId.
            if (mode == 2 && c.focus > 0) {
                const int row = f.panel.tableView()->table()->currentIndex().row();
                EXPECT_EQ(f.panel.tableView()->itemIndex().row(row).item->fileId, c.focus) << c.name;
            }
        }
    }
    // An empty list resets the focus to 0, not to -1, and clears the panel's groups.
    f.panel.setMultipleGroupItems({});
    EXPECT_EQ(f.panel.displayState().focusedItemId, 0);
    EXPECT_TRUE(f.panel.groupItems().isEmpty());
}

TEST(DetailPanel, ViewModesAndSizes) {
    DetailPanelFixture f;
    f.panel.setMultipleGroupItems({detailGroup(9, many(1, 3))});
    // Both 3 and -1 are out of range; after the two calls the mode reads 0.
    f.panel.setViewMode(3);
    f.panel.setViewMode(-1);
    EXPECT_EQ(f.panel.viewMode(), 0);
    f.panel.setViewMode(2);
    // The mode number doubles as the index of the stacked page.
    EXPECT_EQ(f.panel.viewStack()->currentIndex(), 2);
    // The thumbnail slider is hidden for the table and shown again for the grid.
    EXPECT_FALSE(f.panel.toolBar()->thumbnailSlider()->isVisible());
    EXPECT_EQ(f.panel.tableView()->model()->rowCount(), 3);
    f.panel.setViewMode(0);
    EXPECT_TRUE(f.panel.toolBar()->thumbnailSlider()->isVisible());

    // Pairs of slider value and expected cell size. The mapping is not a straight line: 160 and
    // 161 both give 130. The grid and the flow must get the same size.
    const std::pair<int, int> sizes[] = {{100, 100}, {160, 130}, {161, 130}, {200, 150}, {500, 300}};
    for (const auto& [value, size] : sizes) {
        f.panel.toolBar()->thumbnailSlider()->setValue(value);
        EXPECT_EQ(f.panel.gridView()->cellSize(), size) << value;
        EXPECT_EQ(f.panel.flowView()->thumbnailSize(), size) << value;
    }
}

TEST(DetailPanel, NearEndOnceForEachApproach) {
    DetailPanelFixture f;
    f.panel.setMultipleGroupItems({detailGroup(9, many(1, 200))});
    QSignalSpy nearEnd(&f.panel, &ResultDetailPanel::detailScrollNearEnd);
    QScrollBar* bar = f.panel.gridView()->listView()->verticalScrollBar();
    // Forces the layout now, so the scroll bar's maximum reflects all 200 items.
    f.panel.gridView()->listView()->doItemsLayout();
    ASSERT_GT(bar->maximum(), 1000);
    // Moving to 200 and then to 100 from the end emits only once: a second step inside the same
    // approach stays silent.
    bar->setValue(bar->maximum() - 200);
    bar->setValue(bar->maximum() - 100);
    EXPECT_EQ(nearEnd.count(), 1);
    // Backing off to 500 from the end arms the signal again, so coming back to 200 emits a second
    // time.
    bar->setValue(bar->maximum() - 500);
    bar->setValue(bar->maximum() - 200);
    EXPECT_EQ(nearEnd.count(), 2);
    // A larger range (more items) allows it again.
    bar->setValue(bar->maximum() - 100);
    // The bar is left near the end, so a fresh approach cannot be what arms the signal again; only
    // the larger range from 260 items can.
    f.panel.setMultipleGroupItems({detailGroup(9, many(1, 260))});
    f.panel.gridView()->listView()->doItemsLayout();
    int before = static_cast<int>(nearEnd.count());
    bar->setValue(bar->maximum() - 150);
    EXPECT_EQ(nearEnd.count(), before + 1);

    // The preview's text page counts too.
    dptest::TempDir dir;
    const std::string textPath = (dir / "long.txt").string();
    {
        QFile out(QString::fromStdString(textPath));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 2000 short lines give the text view a scroll range well above 300.
        out.write(QByteArray("line\n").repeated(2000));
    }
    DP::DpuiGroupItemView textItem = detailFile(500);
    textItem.path = textPath;
    f.panel.setMultipleGroupItems({detailGroup(5, {textItem})});
    f.panel.setViewMode(2);
    // Loads the preview now instead of waiting for it, so the text page exists at once.
    f.panel.tableView()->preview()->loadPending();
    QTextEdit* text = f.panel.tableView()->preview()->textView();
    ASSERT_EQ(f.panel.tableView()->preview()->currentPage(), 1);
    before = static_cast<int>(nearEnd.count());
    QScrollBar* textBar = text->verticalScrollBar();
    ASSERT_GT(textBar->maximum(), 300);
    // Reaching the end of the preview's text emits the same signal as the grid does.
    textBar->setValue(textBar->maximum());
    EXPECT_EQ(nearEnd.count(), before + 1);
}

TEST(DetailPanel, PatchesRemovalsAndGroupDeletes) {
    DetailPanelFixture f;
    f.panel.setViewMode(2);
    // Group 1 holds sizes 10, 20 and 30, with files 1 and 3 marked; group 2 holds files 10 and 11.
    f.panel.setMultipleGroupItems({detailGroup(1, {detailFile(1, true, 10), detailFile(2, false, 20), detailFile(3, true, 30)}),
                                   detailGroup(2, many(10, 2))});
    QSignalSpy toggled(&f.panel, &ResultDetailPanel::itemToggled);
    QSignalSpy identity(&f.panel, &ResultDetailPanel::itemIdentityToggled);
    // Marks file 2 in group 1. The table row, the stored groups and the display state must all
    // agree afterwards.
    f.panel.patchItemSelection(1, 2, true);
    EXPECT_EQ(f.panel.tableView()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(f.panel.groupItems().at(0).items.at(1).isSelectedForDelete);
    EXPECT_TRUE(f.panel.displayState().blocks.at(0).items.at(1).isSelectedForDelete);
    // A patch is silent: it emits neither toggle signal.
    EXPECT_EQ(toggled.count() + identity.count(), 0);

    // Group delete: the marked items' count and bytes, asked by the grid.
    f.panel.patchItemSelection(1, 2, false);
    QSignalSpy groupDelete(&f.panel, &ResultDetailPanel::groupDeleteRequested);
    emit f.panel.gridView()->groupDeleteRequested(1);
    // An unknown group still gets a request, with a count of 0.
    emit f.panel.gridView()->groupDeleteRequested(77);
    ASSERT_EQ(groupDelete.count(), 2);
    EXPECT_EQ(groupDelete.at(0).at(1).toInt(), 2);
    EXPECT_EQ(groupDelete.at(0).at(2).toULongLong(), 40u);
    EXPECT_EQ(groupDelete.at(1).at(1).toInt(), 0);

    // Removal refills the shown table at once; the flow only when it is shown.
    f.panel.removeGroup(1);
    EXPECT_EQ(f.panel.tableView()->model()->rowCount(), 2);
    EXPECT_EQ(f.panel.displayState().groupIds, (QList<qlonglong>{2}));
    EXPECT_EQ(f.panel.displayState().currentGroupId, 2);
    // The flow is not shown, so it stays empty until it is switched to.
    EXPECT_EQ(f.panel.flowView()->itemIndex().rowCount(), 0);
    f.panel.setViewMode(1);
    EXPECT_EQ(f.panel.flowView()->itemIndex().rowCount(), 2);
    // Removing the last group empties the shown flow; the hidden table keeps its two rows.
    f.panel.removeGroup(2);
    EXPECT_EQ(f.panel.flowView()->itemIndex().rowCount(), 0);
    EXPECT_EQ(f.panel.tableView()->model()->rowCount(), 2);  // not shown: left as it was
}

TEST(DetailPanel, NewStateKeepsTheScrollPosition) {
    DetailPanelFixture f;
    f.panel.setMultipleGroupItems({detailGroup(9, many(1, 200))});
    QListView* list = f.panel.gridView()->listView();
    list->doItemsLayout();
    // Scrolls the grid to 900 before a new state arrives.
    list->verticalScrollBar()->setValue(900);
    DetailDisplayState state = f.panel.displayState();
    // Clears the focus and replaces the items with 210, the first of them unmarked.
    state.focusedItemId = 0;
    state.blocks[0].items = many(1, 210);
    state.blocks[0].items[0].isSelectedForDelete = false;
    // Focus the first item (positive id): the grid scrolls to it, the panel then restores 900.
    f.panel.setDetailState(state);
    EXPECT_EQ(list->verticalScrollBar()->value(), 900);
    // With only five items the range is far smaller, so the kept 900 is clamped to the new
    // maximum.
    state.blocks[0].items = many(1, 5);
    f.panel.setDetailState(state);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    // The stored groups follow the new state.
    EXPECT_EQ(f.panel.groupItems().at(0).items.size(), 5);
}
