// The thumbnail grid: its row model (layout, check states, navigation, hit tests) and the view driven
// through events on its viewport.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>

#include "qt_app_environment.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/thumbnail_grid_model.h"

namespace {

// itemIndex is -id for negative ids and id * 10 otherwise. File 2 gets 20 and folder -3 gets 3,
// which the identity signals below expect. Path and name are built from the id.
DP::DpuiGroupItemView gridFile(qint64 id, bool checked = false, const char* kind = "file") {
    DP::DpuiGroupItemView v;
    v.fileId = id;
    v.itemIndex = id < 0 ? -id : id * 10;
    v.itemKind = kind;
    v.path = "/nowhere/f" + std::to_string(id) + ".txt";
    v.fileName = "f" + std::to_string(id) + ".txt";
    v.isSelectedForDelete = checked;
    return v;
}

// itemCount is taken from the list size, so an empty list gives a group with only a header row.
GroupItems gridGroup(qint64 id, QList<DP::DpuiGroupItemView> items, int category = 1) {
    GroupItems g;
    g.groupId = id;
    g.category = category;
    g.title = QString("group %1").arg(id);
    g.itemCount = static_cast<int>(items.size());
    g.items = std::move(items);
    return g;
}

// Gives files with consecutive ids from first to first + n - 1.
QList<DP::DpuiGroupItemView> files(qint64 first, int n) {
    QList<DP::DpuiGroupItemView> list;
    for (int i = 0; i < n; ++i)
        list.append(gridFile(first + i));
    return list;
}

}  // namespace

TEST(GridModel, RowsOfSevenItemsAtThreeColumns) {
    ResultThumbnailGridModel model;
    // Seven items at three columns give a header and rows of 3, 3 and 1. The empty group adds only
    // its header, so there are 5 rows.
    model.resetGroups({gridGroup(1, files(1, 7)), gridGroup(2, {})}, 3);
    ASSERT_EQ(model.rowCount(), 5);
    // Per the table, role 257 is 0 on a header row and 1 on an item row. 258 holds the group
    // index, 259 the offset of the row's first item within the group, and 260 the number of items
    // in the row.
    const int expected[][4] = {{0, 0, 0, 0}, {1, 0, 0, 3}, {1, 0, 3, 3}, {1, 0, 6, 1}, {0, 1, 0, 0}};
    for (int r = 0; r < 5; ++r) {
        for (int role = 0; role < 4; ++role)
            EXPECT_EQ(model.data(model.index(r, 0), 257 + role).toInt(), expected[r][role]) << r << " " << role;
    }
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::DisplayRole).isValid());
    // At five columns group 1 needs a header plus rows of 5 and 2, and group 2 its header: 4 rows.
    model.relayout(5);
    EXPECT_EQ(model.rowCount(), 4);
}

TEST(GridModel, Navigation) {
    ResultThumbnailGridModel model;
    // Group A: 1..7 (rows of 3, 3, 1); group B: 8..9.
    model.resetGroups({gridGroup(1, files(1, 7)), gridGroup(2, files(8, 2))}, 3);
    // Each question is kept as a function, so it is asked only when its expectation runs and the
    // failure names the case.
    struct Case {
        const char* name;
        std::function<qint64()> ask;
        qint64 expected;
    };
    const Case cases[] = {
        {"left of the first stays", [&] { return model.horizontalNeighbour(1, -1); }, 1},
        {"right of the last stays", [&] { return model.horizontalNeighbour(9, 1); }, 9},
        {"right crosses groups", [&] { return model.horizontalNeighbour(7, 1); }, 8},
        {"unknown id, step back: last", [&] { return model.horizontalNeighbour(99, -1); }, 9},
        {"unknown id, step on: first", [&] { return model.horizontalNeighbour(99, 1); }, 1},
        {"down from the last column into a short row", [&] { return model.verticalNeighbour(6, 1); }, 7},
        {"down crosses the header", [&] { return model.verticalNeighbour(7, 1); }, 8},
        {"down clamps the column", [&] { return model.verticalNeighbour(3, 1); }, 6},
        {"down from the last row stays", [&] { return model.verticalNeighbour(9, 1); }, 9},
        {"up from group B", [&] { return model.verticalNeighbour(9, -1); }, 7},
        {"up from the first row stays", [&] { return model.verticalNeighbour(2, -1); }, 2},
        {"vertical of an unknown id", [&] { return model.verticalNeighbour(99, 1); }, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ask(), c.expected) << c.name;
    // The ids come back in grid order, both ends included, whichever end is given first. An
    // unknown end gives an empty list.
    EXPECT_EQ(model.idsBetween(8, 3), (QList<qint64>{3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(model.idsBetween(3, 99).isEmpty());
}

TEST(GridModel, GroupTogglesAndCheckStates) {
    ResultThumbnailGridModel model;
    // Group 1 has files 1 and 2 checked plus a folder. Group 2 has 4 checked, 5 unchecked and id
    // 0. Group 3 holds only folders, -6 checked, in category 5.
    model.resetGroups({gridGroup(1, {gridFile(1, true), gridFile(2, true), gridFile(-3, false, "folder")}),
                       gridGroup(2, {gridFile(4, true), gridFile(5, false), gridFile(0)}),
                       gridGroup(3, {gridFile(-6, true, "folder"), gridFile(-7, false, "folder")}, 5)},
                      4);
    qint64 groupId = 0;
    bool checked = true;
    // All files checked (the folder does not count): the toggle unchecks them all.
    EXPECT_TRUE(model.isGroupFullyChecked(0));
    // The toggle reports the group id and the new state through the pointers. Here the new state
    // is false, because every file was checked.
    ASSERT_TRUE(model.toggleGroupChecked(0, &groupId, &checked));
    EXPECT_EQ(groupId, 1);
    EXPECT_FALSE(checked);
    EXPECT_FALSE(model.isChecked(1));
    EXPECT_FALSE(model.groupHasCheckedFile(0));
    // Some checked: the toggle checks every file.
    ASSERT_TRUE(model.toggleGroupChecked(1, &groupId, &checked));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(model.isChecked(5));
    EXPECT_FALSE(model.isChecked(0));  // id 0 is never checked
    // Folders only: never fully checked, never toggled.
    EXPECT_FALSE(model.isGroupFullyChecked(2));
    // A folder-only group is not toggled and is left as it was: -6 keeps its check.
    EXPECT_FALSE(model.toggleGroupChecked(2, &groupId, &checked));
    EXPECT_TRUE(model.isChecked(-6));
    // Id 0 cannot be toggled, but a single folder can, and it reports its group.
    EXPECT_FALSE(model.toggleItemChecked(0, &groupId, &checked));
    ASSERT_TRUE(model.toggleItemChecked(-7, &groupId, &checked));
    EXPECT_TRUE(checked);
    EXPECT_EQ(groupId, 3);
    // A relayout keeps the states.
    model.relayout(1);
    EXPECT_TRUE(model.isChecked(-7));
    EXPECT_FALSE(model.isChecked(2));
}

TEST(GridModel, HitTestsAndRectangles) {
    ResultThumbnailGridModel model;
    model.resetGroups({gridGroup(1, files(1, 5))}, 3);
    // Cell size 112; item rows are 112 + 68 tall and start under the 36-pixel header. Per these
    // points, columns lie 140 apart, so x 145 falls in column 1, file 2.
    const int c = 112;
    const QRect rowRect(0, 36, 1000, c + 68);
    EXPECT_FALSE(model.hitTestCell(QRect(0, 0, 1000, 36), 0, {10, 10}, c).found);  // a header row
    const GridCellHit hit = model.hitTestCell(rowRect, 1, {140 + 5, 40}, c);
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.column, 1);
    EXPECT_EQ(hit.fileId, 2);
    // Five items at three columns leave three cells in the first item row, so column 3 at x 425
    // finds nothing.
    EXPECT_FALSE(model.hitTestCell(rowRect, 1, {3 * 140 + 5, 40}, c).found);  // beyond the row's cells

    // Rows as tall as the grid paints them.
    struct Heights : QStyledItemDelegate {
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
            return {100, index.data(257).toInt() == 0 ? 36 : 112 + 68};
        }
    } heights;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&heights);
    view.resize(600, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect row1 = view.visualRect(model.index(1, 0));
    const QRect row2 = view.visualRect(model.index(2, 0));
    // x 100-200 crosses cells 0 and 1, x 150-200 only cell 1; both rows, in cell order.
    const QRect band = QRect(QPoint(row1.left() + 200, row1.top() + 50), QPoint(row2.left() + 100, row2.top() + 20)).normalized();
    // The second item row holds files 4 and 5, so the band takes 1 and 2 from the first row and 4
    // and 5 from the second, row by row.
    EXPECT_EQ(model.idsInRect(&view, band, c), (QList<qint64>{1, 2, 4, 5}));
    EXPECT_EQ(model.idsInRect(&view, band.adjusted(50, 0, 0, 0), c), (QList<qint64>{2, 5}));
    // A band inside the header's top 10 pixels touches no cell.
    EXPECT_TRUE(model.idsInRect(&view, QRect(0, 0, 600, 10), c).isEmpty());
}

namespace {

struct GridFixture {
    // Relayouts at once after showing, so the columns match the width without waiting for the
    // view's relayout timer.
    explicit GridFixture(int width = 700) {
        view.resize(width, 700);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.relayout();
    }
    QWidget* viewport() const { return view.listView()->viewport(); }
    // Scans the file's row for the column whose cell centre hits that file, and returns that
    // cell's card rect. It gives an empty rect when no column within 50 holds the file.
    QRect cardOf(qint64 fileId) const {
        ResultThumbnailGridModel* model = view.gridModel();
        const int row = model->rowOfFile(fileId);
        const QRect rowRect = view.listView()->visualRect(model->index(row, 0));
        for (int column = 0; column < 50; ++column) {
            const QRect cell = GridGeometry::cellRect(rowRect, column, view.cellSize());
            if (model->hitTestCell(rowRect, row, cell.center(), view.cellSize()).fileId == fileId)
                return GridGeometry::cardRect(cell);
        }
        return {};
    }
    QPoint checkBoxOf(qint64 fileId) const { return GridGeometry::checkBoxRect(cardOf(fileId)).center(); }
    QPoint imageOf(qint64 fileId) const { return GridGeometry::imageRect(cardOf(fileId)).center(); }
    QRect headerOf(int groupIndex) const {
        return view.listView()->visualRect(view.gridModel()->index(view.gridModel()->headerRowOfGroup(groupIndex), 0));
    }
    GroupThumbnailGridView view;
};

// Runs `check` on the popup menu once it shows, then closes it; false when none showed. `answered` turns
// true once the look has been taken.
void answerGridMenu(const std::function<void(QMenu*)>& check, bool* shown, bool* answered = nullptr) {
    *shown = false;
    if (answered)
        *answered = false;
    // The menu runs its own loop and blocks the event that opens it, so the look is scheduled on a
    // timer before that event is sent. It closes whatever popup is active after 50 ms.
    QTimer::singleShot(50, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        *shown = menu != nullptr;
        if (menu) {
            check(menu);
            menu->close();
        }
        if (answered)
            *answered = true;
    });
}

// Lists a menu as texts: a separator as "-" and a disabled action with " (off)" after its text.
QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (off)"));
    return texts;
}

}  // namespace

TEST(GridView, ColumnsFollowTheWidthAfterTheRelayout) {
    GridFixture f(700);
    f.view.setGroups({gridGroup(1, files(1, 12))});
    // 700 / 140 gives 5 columns, so row 1, the first item row, holds 5 of the 12 files.
    EXPECT_EQ(f.view.columns(), 700 / 140);
    EXPECT_EQ(f.view.gridModel()->rows().at(1).itemCount, 5);
    // A resize only starts the 100 ms relayout timer; the columns change when it fires.
    f.view.resize(840, 700);
    ASSERT_TRUE(f.view.relayoutTimer()->isActive());
    EXPECT_EQ(f.view.relayoutTimer()->interval(), 100);
    EXPECT_TRUE(f.view.relayoutTimer()->isSingleShot());
    EXPECT_EQ(f.view.gridModel()->rows().at(1).itemCount, 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view.gridModel()->rows().at(1).itemCount == 6; }, 10000));
    // Changing the cell size relayouts without the timer: the first item row drops to 2 items at
    // once.
    f.view.setCellSize(300);
    EXPECT_EQ(f.view.gridModel()->rows().at(1).itemCount, 2);
}

TEST(GridView, CheckBoxClicksEmitIdentityThenFileAndHighlight) {
    GridFixture f;
    f.view.setGroups({gridGroup(1, {gridFile(1), gridFile(2), gridFile(-3, false, "folder")})});
    QStringList order;
    QObject::connect(&f.view, &GroupThumbnailGridView::itemIdentityToggled,
                     [&](std::int64_t g, std::int64_t index, QString kind, std::int64_t id, bool on) {
                         order << QString("identity %1 %2 %3 %4 %5").arg(g).arg(index).arg(kind).arg(id).arg(on);
                     });
    QObject::connect(&f.view, &GroupThumbnailGridView::itemToggled, [&](std::int64_t g, std::int64_t id, bool on) {
        order << QString("file %1 %2 %3").arg(g).arg(id).arg(on);
    });
    // A check box click emits the identity signal first (group 1, index 20, kind, id 2, on) and
    // then the file signal. It also makes file 2 current and the only highlighted item.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.checkBoxOf(2));
    EXPECT_EQ(order, (QStringList{"identity 1 20 file 2 1", "file 1 2 1"}));
    EXPECT_EQ(f.view.currentId(), 2);
    EXPECT_EQ(f.view.highlightedIds(), (QSet<qint64>{2}));
    EXPECT_TRUE(f.view.gridModel()->isChecked(2));

    order.clear();
    // A folder's check box emits only the identity signal, with index 3 from its negative id.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.checkBoxOf(-3));
    EXPECT_EQ(order, (QStringList{"identity 1 3 folder -3 1"}));
    order.clear();
    QTest::keyClick(f.view.listView(), Qt::Key_Space);  // the folder is current: nothing
    EXPECT_TRUE(order.isEmpty());

    // A click on the card makes it current without checking it.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.imageOf(1));
    EXPECT_EQ(f.view.currentId(), 1);
    EXPECT_FALSE(f.view.gridModel()->isChecked(1));
    // Space checks the current file and emits both signals, as a click on its check box does.
    QTest::keyClick(f.view.listView(), Qt::Key_Space);
    EXPECT_EQ(order, (QStringList{"identity 1 10 file 1 1", "file 1 1 1"}));

    // Decisions from elsewhere emit nothing.
    order.clear();
    // A state set from outside changes the model without emitting either signal.
    f.view.setItemChecked(1, 2, false);
    EXPECT_FALSE(f.view.gridModel()->isChecked(2));
    EXPECT_TRUE(order.isEmpty());

    // New groups clear the highlight.
    f.view.setGroups({gridGroup(1, {gridFile(1), gridFile(2)})});
    EXPECT_TRUE(f.view.highlightedIds().isEmpty());
    EXPECT_EQ(f.view.currentId(), -1);
}

TEST(GridView, ShiftClickAndControlDrag) {
    GridFixture f;
    f.view.setGroups({gridGroup(1, files(1, 4)), gridGroup(2, files(5, 4))});
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.imageOf(3));
    // Shift extends from the current item 3 to 6 across the group border, taking 3 to 6 in grid
    // order.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, Qt::ShiftModifier, f.imageOf(6));
    EXPECT_EQ(f.view.highlightedIds(), (QSet<qint64>{3, 4, 5, 6}));

    // A drag over cell 1 alone replaces the highlight; with Control it adds to it.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.imageOf(8));
    const QPoint start = f.imageOf(1) + QPoint(-20, -20);
    // The move is built by hand so it carries the held left button and the modifiers between press
    // and release. The band starts 20 pixels up and left of file 1's image.
    auto drag = [&](Qt::KeyboardModifiers modifiers) {
        QTest::mousePress(f.viewport(), Qt::LeftButton, modifiers, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(f.imageOf(1)), f.viewport()->mapToGlobal(QPointF(f.imageOf(1))),
                         Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(f.viewport(), &move);
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, modifiers, f.imageOf(1));
    };
    drag(Qt::ControlModifier);
    EXPECT_EQ(f.view.highlightedIds(), (QSet<qint64>{8, 1}));
    drag(Qt::NoModifier);
    EXPECT_EQ(f.view.highlightedIds(), (QSet<qint64>{1}));

    // Keys move the current item; Control+A highlights all; Escape clears.
    QTest::keyClick(f.view.listView(), Qt::Key_Right);
    EXPECT_EQ(f.view.currentId(), 2);
    QTest::keyClick(f.view.listView(), Qt::Key_A, Qt::ControlModifier);
    // Control+A highlights all 8 files of both groups.
    EXPECT_EQ(f.view.highlightedIds().size(), 8);
    QTest::keyClick(f.view.listView(), Qt::Key_Escape);
    EXPECT_TRUE(f.view.highlightedIds().isEmpty());
}

TEST(GridView, HeaderButtonsAndMenus) {
    GridFixture f;
    f.view.setGroups({gridGroup(1, {gridFile(1, true), gridFile(2)}), gridGroup(2, {gridFile(3), gridFile(4)}),
                      gridGroup(3, {gridFile(-5, false, "folder")}, 5)});
    QSignalSpy groupToggled(&f.view, &GroupThumbnailGridView::groupToggled);
    QSignalSpy groupDelete(&f.view, &GroupThumbnailGridView::groupDeleteRequested);

    // The header check box toggles the whole group.
    const QRect header = f.headerOf(0);
    // Group 1 has only file 1 checked, so its header check box toggles the group to checked: (1,
    // true).
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, GridGeometry::headerCheckBox(header).center());
    ASSERT_EQ(groupToggled.count(), 1);
    EXPECT_EQ(groupToggled.at(0), (QList<QVariant>{qint64(1), true}));

    // Pressed on the menu button, released elsewhere: no menu.
    bool shown = true;
    bool answered = false;
    answerGridMenu([](QMenu*) {}, &shown, &answered);
    const QPoint button = GridGeometry::headerMenuButton(header).center();
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, button);
    QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, button + QPoint(200, 60));
    // With no menu open nothing blocks the release, so the test waits for the timer to have
    // looked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    EXPECT_FALSE(shown);

    // Released over it: the group menu, "Delete Group" enabled with checked files.
    QStringList texts;
    answerGridMenu(
        [&](QMenu* menu) {
            texts = actionTexts(menu);
            // Triggering the first action, "Delete Group", emits groupDeleteRequested once.
            menu->actions().first()->trigger();
        },
        &shown);
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, button);
    QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, button);
    // The release returns only after the menu closed, so shown is already set without a wait.
    EXPECT_TRUE(shown);
    EXPECT_EQ(texts.mid(0, 5), (QStringList{"Delete Group", "Ignore this group", "-", "Select All", "Clear Selection"}));
    EXPECT_GT(texts.size(), 6);  // rules follow
    EXPECT_EQ(groupDelete.count(), 1);

    // Group 2 has no checked file: "Delete Group" is off.
    answerGridMenu([&](QMenu* menu) { texts = actionTexts(menu); }, &shown);
    const QPoint button2 = GridGeometry::headerMenuButton(f.headerOf(1)).center();
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, button2);
    QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, button2);
    // Group 2 has no checked file, so its first entry is disabled.
    EXPECT_EQ(texts.value(0), "Delete Group (off)");

    // A folder group: no rules.
    answerGridMenu([&](QMenu* menu) { texts = actionTexts(menu); }, &shown);
    const QPoint button3 = GridGeometry::headerMenuButton(f.headerOf(2)).center();
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, button3);
    QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, button3);
    // The folder group's menu is exactly these five entries, with no rule entries after them.
    EXPECT_EQ(texts, (QStringList{"Delete Group (off)", "Ignore this group", "-", "Select All", "Clear Selection"}));
}

TEST(GridView, ItemMenuFollowsTheModeAndTheItem) {
    GridFixture f;
    DP::DpuiGroupItemView ignored = gridFile(2);
    // Item 2 has fileState 3, and its menu has "Delete this item" disabled.
    ignored.fileState = 3;
    f.view.setGroups({gridGroup(1, {gridFile(1), ignored})});
    QSignalSpy show(&f.view, &GroupThumbnailGridView::itemShowInExplorerRequested);
    auto menuAt = [&](qint64 id) {
        QStringList texts;
        bool shown = false;
        answerGridMenu(
            [&](QMenu* menu) {
                texts = actionTexts(menu);
                // Each look triggers the third entry, the show request, so three menus give three
                // show signals.
                menu->actions().at(2)->trigger();
            },
            &shown);
        // The context menu event is sent directly, and the menu runs inside it, so texts is filled
        // when sendEvent returns.
        QContextMenuEvent event(QContextMenuEvent::Mouse, f.imageOf(id), f.viewport()->mapToGlobal(f.imageOf(id)));
        QApplication::sendEvent(f.viewport(), &event);
        return texts;
    };
    EXPECT_EQ(menuAt(1), (QStringList{"Ignore this item", "-", "Show in file manager", "-", "Delete this item"}));
    EXPECT_EQ(menuAt(2).value(4), "Delete this item (off)");
    // Cloud mode renames the third entry of the same item menu.
    f.view.setCloudMode(true);
    EXPECT_EQ(menuAt(1).value(2), "Show in cloud");
    ASSERT_EQ(show.count(), 3);
    // The last request, from file 1's menu in cloud mode, carries 1 and 1.
    EXPECT_EQ(show.at(2), (QList<QVariant>{qint64(1), qint64(1)}));
}
