// The table page: columns, check boxes through the model, the current row and its preview, the menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "qt_app_environment.h"
#include "test_support.h"
#include "views/file_preview_widget.h"
#include "views/group_table_view.h"

namespace {

// itemIndex is -id for a negative id and id × 10 otherwise: 1 gives 10, -2 gives 2 and 0 gives 0;
// the /nowhere paths never exist on disk.
DP::DpuiGroupItemView tableFile(qint64 id, const char* kind = "file", int state = 0) {
    DP::DpuiGroupItemView v;
    v.fileId = id;
    v.itemIndex = id < 0 ? -id : id * 10;
    v.itemKind = kind;
    v.path = "/nowhere/f" + std::to_string(id) + ".txt";
    v.fileName = "f" + std::to_string(id) + ".txt";
    v.fileState = state;
    v.score = 0.9;
    return v;
}

GroupItems tableGroup(qint64 id, QList<DP::DpuiGroupItemView> items, int category) {
    GroupItems g;
    g.groupId = id;
    g.category = category;
    g.items = std::move(items);
    return g;
}

struct TableFixture {
    TableFixture() {
        view.resize(900, 700);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Five rows in all: rows 0–2 belong to group 7 (category 1) and rows 3–4 to group 8
        // (category 2), with row 3 holding file 4 in state 1.
        view.setGroups({tableGroup(7, {tableFile(1), tableFile(-2, "folder"), tableFile(0)}, 1),
                        tableGroup(8, {tableFile(4, "file", 1), tableFile(5)}, 2)});
    }
    QModelIndex cell(int row, int column) const { return view.model()->index(row, column); }
    static QString text(const QModelIndex& cell) { return cell.data().toString(); }
    static bool checkable(const QModelIndex& cell) { return cell.flags() & Qt::ItemIsUserCheckable; }
    static int checkState(const QModelIndex& cell) { return cell.data(Qt::CheckStateRole).toInt(); }
    GroupTableView view;
};

}  // namespace

TEST(GroupTable, ColumnsAndCheckBoxes) {
    TableFixture f;
    // One row per item with no extra group rows; column 0 holds the box, 1 the name, 2 the parent
    // folder, 3 the size, 5 the resolution and 6 the score.
    EXPECT_EQ(f.view.model()->columnCount(), 7);
    EXPECT_EQ(f.view.model()->rowCount(), 5);
    // The id-0 row offers no box at all, not even an unchecked state, while the folder row (id -2)
    // does.
    EXPECT_FALSE(f.checkable(f.cell(2, 0)));  // id 0
    EXPECT_FALSE(f.cell(2, 0).data(Qt::CheckStateRole).isValid());
    EXPECT_TRUE(f.checkable(f.cell(1, 0)));  // a folder
    EXPECT_EQ(f.text(f.cell(0, 6)), "-");    // not an image group
    // In the category-2 group the 0.9 score is shown as a percentage with two decimals.
    EXPECT_EQ(f.text(f.cell(3, 6)), "90.00%");
    EXPECT_EQ(f.text(f.cell(0, 1)), "f1.txt");
    EXPECT_EQ(f.text(f.cell(0, 2)), "/nowhere");
    EXPECT_EQ(f.cell(3, 0).data(GroupTableItemRole::GroupIdRole).toLongLong(), 8);
    EXPECT_FALSE(f.cell(0, 1).flags() & Qt::ItemIsEditable);

    // One list records both signals so the order in which they arrive can be checked.
    QStringList order;
    QObject::connect(
        &f.view, &GroupTableView::itemIdentityToggled,
        [&](std::int64_t g, std::int64_t index, QString kind, std::int64_t id, bool on) {
            order << QString("identity %1 %2 %3 %4 %5").arg(g).arg(index).arg(kind).arg(id).arg(on);
        });
    QObject::connect(&f.view, &GroupTableView::itemToggled, [&](std::int64_t g, std::int64_t id, bool on) {
        order << QString("file %1 %2 %3").arg(g).arg(id).arg(on);
    });
    // The folder's box through the model, the file's by a click on its square.
    f.view.model()->setData(f.cell(1, 0), Qt::Checked, Qt::CheckStateRole);
    QTableView* table = f.view.table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(f.cell(0, 0)).center());
    EXPECT_EQ(order, (QStringList{"identity 7 2 folder -2 1", "identity 7 10 file 1 1", "file 7 1 1"}));
    EXPECT_EQ(f.checkState(f.cell(0, 0)), Qt::Checked);
    order.clear();
    // Changing a box from code updates the check state but emits neither signal.
    f.view.setItemChecked(7, 1, false);
    EXPECT_EQ(f.checkState(f.cell(0, 0)), Qt::Unchecked);
    EXPECT_TRUE(order.isEmpty());

    // A new list brings its own marks.
    QList<DP::DpuiGroupItemView> marked{tableFile(1), tableFile(5)};
    // isSelectedForDelete sets the initial box state, and replacing the groups emits nothing.
    marked[1].isSelectedForDelete = true;
    f.view.setGroups({tableGroup(9, marked, 1)});
    EXPECT_EQ(f.checkState(f.cell(0, 0)), Qt::Unchecked);
    EXPECT_EQ(f.checkState(f.cell(1, 0)), Qt::Checked);
    EXPECT_TRUE(order.isEmpty());
}

TEST(GroupTable, CurrentRowAndPreview) {
    TableFixture f;
    QTableView* table = f.view.table();
    // After setGroups the current cell starts on the name column of the first row.
    EXPECT_EQ(table->currentIndex(), f.cell(0, 1));
    const QRect sizeCell = table->visualRect(f.cell(3, 3));
    // A click in the size column moves the current cell to the name column of that row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, sizeCell.center());
    EXPECT_EQ(table->currentIndex(), f.cell(3, 1));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 4);
    // The missing file of row 4 cannot be read: the preview ends on its icon.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view.preview()->currentPage() == 2; }, 10000));

    // Clearing the groups also resets the preview to page 0.
    f.view.setGroups({});
    EXPECT_EQ(f.view.model()->rowCount(), 0);
    EXPECT_EQ(f.view.preview()->currentPage(), 0);
}

TEST(GroupTable, MenuDeleteFollowsTheItem) {
    TableFixture f;
    QSignalSpy ignore(&f.view, &GroupTableView::itemIgnoreRequested);
    // The 50 ms timer fires while onContextMenu is still showing its popup; it records each
    // action's text, with "-" for a separator and " (off)" for a disabled one, then triggers the
    // first action and closes the menu.
    auto menuAt = [&](int row) {
        QStringList texts;
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    texts << (action->isSeparator() ? "-"
                                                    : action->text() + (action->isEnabled() ? "" : " (off)"));
                menu->actions().first()->trigger();
                menu->close();
            }
        });
        f.view.onContextMenu(f.view.table()->visualRect(f.cell(row, 1)).center());
        return texts;
    };
    EXPECT_EQ(menuAt(0), (QStringList{"Ignore this item", "-", "Show in file manager", "-", "Delete"}));
    // Row 3 holds file 4 in state 1, and its Delete entry is disabled.
    EXPECT_EQ(menuAt(3).value(4), "Delete (off)");  // a missing item
    // Both menus triggered "Ignore this item", and the second signal carries group 8 and file 4.
    ASSERT_EQ(ignore.count(), 2);
    EXPECT_EQ(ignore.at(1), (QList<QVariant>{qint64(8), qint64(4)}));
}

// Stored sizes are shown at once; a local image without one is read off the GUI thread and its cell
// (and the column's width) follow; cloud items never touch the disk.
TEST(GroupTable, ResolutionsWithoutStoredSizesArriveLater) {
    dptest::TempDir dir;
    // A picture header only: its size text is wider than the column's label.
    const std::string wide = (dir / "wide.ppm").string();
    {
        // Only a PPM header declaring 32000 × 32000 is written, with no pixels, so the size must
        // come from the header alone.
        QFile header(QString::fromStdString(wide));
        ASSERT_TRUE(header.open(QIODevice::WriteOnly));
        header.write("P6\n32000 32000\n255\n");
    }
    auto image = [&](qint64 id, const std::string& path, int width, int height) {
        DP::DpuiGroupItemView v = tableFile(id);
        v.path = path;
        v.imageWidth = width;
        v.imageHeight = height;
        return v;
    };
    TableFixture f;
    // Category 2 makes this an image group: row 1 has a stored 40 × 30 (its file is missing),
    // while rows 0 and 2 have no stored size.
    f.view.setGroups({tableGroup(3,
                            {image(1, wide, 0, 0), image(2, (dir / "absent.jpg").string(), 40, 30),
                             image(3, (dir / "absent.png").string(), 0, 0)},
                            2)});
    EXPECT_EQ(f.text(f.cell(1, 5)), "40 x 30");
    EXPECT_EQ(f.text(f.cell(0, 5)), "");  // not read on this thread
    QHeaderView* header = f.view.table()->horizontalHeader();
    const int before = header->sectionSize(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.view.model()->resolutionReadsPending(); }, 5000));
    EXPECT_EQ(f.text(f.cell(0, 5)), "32000 x 32000");
    // The missing PNG with no stored size is shown as "-" once its read ends.
    EXPECT_EQ(f.text(f.cell(2, 5)), "-");
    // The wider text "32000 x 32000" makes the resolution column grow after the read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(5) > before; }, 10000));

    f.view.setCloudMode(true);
    // In cloud mode the size read from disk is no longer shown, while the stored size stays and no
    // reads remain pending.
    EXPECT_EQ(f.text(f.cell(0, 5)), "-");
    EXPECT_EQ(f.text(f.cell(1, 5)), "40 x 30");
    EXPECT_FALSE(f.view.model()->resolutionReadsPending());
}
