// The table page: columns, check boxes through the model, the current row and its preview, the menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "qt_app_environment.h"
#include "views/file_preview_widget.h"
#include "views/group_table_view.h"

namespace {

DP::DpuiGroupItemView file(qint64 id, const char* kind = "file", int state = 0) {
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

GroupItems group(qint64 id, QList<DP::DpuiGroupItemView> items, int category) {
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
        view.setGroups({group(7, {file(1), file(-2, "folder"), file(0)}, 1),
                        group(8, {file(4, "file", 1), file(5)}, 2)});
    }
    QStandardItem* cell(int row, int column) const { return view.model()->item(row, column); }
    GroupTableView view;
};

}  // namespace

TEST(GroupTable, ColumnsAndCheckBoxes) {
    TableFixture f;
    EXPECT_EQ(f.view.model()->columnCount(), 7);
    EXPECT_EQ(f.view.model()->rowCount(), 5);
    EXPECT_FALSE(f.cell(2, 0)->isCheckable());  // id 0
    EXPECT_TRUE(f.cell(1, 0)->isCheckable());   // a folder
    EXPECT_EQ(f.cell(0, 6)->text(), "-");        // not an image group
    EXPECT_EQ(f.cell(3, 6)->text(), "90.00%");
    EXPECT_EQ(f.cell(0, 1)->text(), "f1.txt");

    QStringList order;
    QObject::connect(&f.view, &GroupTableView::itemIdentityToggled,
                     [&](std::int64_t g, std::int64_t index, QString kind, std::int64_t id, bool on) {
                         order << QString("identity %1 %2 %3 %4 %5").arg(g).arg(index).arg(kind).arg(id).arg(on);
                     });
    QObject::connect(&f.view, &GroupTableView::itemToggled, [&](std::int64_t g, std::int64_t id, bool on) {
        order << QString("file %1 %2 %3").arg(g).arg(id).arg(on);
    });
    f.cell(1, 0)->setCheckState(Qt::Checked);
    f.cell(0, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(order, (QStringList{"identity 7 2 folder -2 1", "identity 7 10 file 1 1", "file 7 1 1"}));
    order.clear();
    f.view.setItemChecked(7, 1, false);
    EXPECT_EQ(f.cell(0, 0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(order.isEmpty());
}

TEST(GroupTable, CurrentRowAndPreview) {
    TableFixture f;
    QTableView* table = f.view.table();
    EXPECT_EQ(table->currentIndex(), f.view.model()->index(0, 1));
    const QRect sizeCell = table->visualRect(f.view.model()->index(3, 3));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, sizeCell.center());
    EXPECT_EQ(table->currentIndex(), f.view.model()->index(3, 1));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 4);
    QTest::qWait(80);
    // The missing file of row 4 cannot be read: the preview ends on its icon.
    EXPECT_EQ(f.view.preview()->currentPage(), 2);

    f.view.setGroups({});
    EXPECT_EQ(f.view.model()->rowCount(), 0);
    EXPECT_EQ(f.view.preview()->currentPage(), 0);
}

TEST(GroupTable, MenuDeleteFollowsTheItem) {
    TableFixture f;
    QSignalSpy ignore(&f.view, &GroupTableView::itemIgnoreRequested);
    auto menuAt = [&](int row) {
        QStringList texts;
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    texts << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (off)"));
                menu->actions().first()->trigger();
                menu->close();
            }
        });
        f.view.onContextMenu(f.view.table()->visualRect(f.view.model()->index(row, 1)).center());
        return texts;
    };
    EXPECT_EQ(menuAt(0), (QStringList{"Ignore this item", "-", "Show in file manager", "-", "Delete"}));
    EXPECT_EQ(menuAt(3).value(4), "Delete (off)");  // a missing item
    ASSERT_EQ(ignore.count(), 2);
    EXPECT_EQ(ignore.at(1), (QList<QVariant>{qint64(8), qint64(4)}));
}
