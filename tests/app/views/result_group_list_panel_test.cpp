// The group list panel: placeholder paging, search and sort signals, the Select All key, right clicks,
// the rule menu and the deferred selection restore.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "qt_app_environment.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"

namespace {

// Every group has two items and the given category, which is 2 unless told otherwise; the rule
// menu test matches its context to that category.
QList<DP::DpuiGroupListItem> page(qint64 firstId, int n, int category = 2) {
    QList<DP::DpuiGroupListItem> groups;
    for (int i = 0; i < n; ++i) {
        DP::DpuiGroupListItem g;
        g.groupId = firstId + i;
        g.coverTitle = "group " + std::to_string(firstId + i);
        g.coverPath = "/nowhere/cover" + std::to_string(firstId + i) + ".jpg";
        g.itemCount = 2;
        g.category = category;
        groups.append(g);
    }
    return groups;
}

// Runs the event loop until the condition holds (generous limit: only a fault waits it out).
bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

// The window is activated and the list focused so that the key clicks below reach the list.
struct PanelFixture {
    PanelFixture() {
        panel.resize(320, 640);
        panel.show();
        panel.activateWindow();
        QApplication::setActiveWindow(&panel);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.listView()->setFocus();
    }
    // Positions come from the view's own model, so they follow the rows as the view shows them.
    QPoint rowCentre(int row) const {
        QListView* list = panel.listView();
        return list->visualRect(list->model()->index(row, 0)).center();
    }
    ResultGroupListPanel panel;
};

// Runs `check` on the popup menu once it shows, then closes it; `answered` turns true once the look has
// been taken.
void answerMenu(const std::function<void(QMenu*)>& check, bool* shown, bool* answered = nullptr) {
    if (answered)
        *answered = false;
    // The look is queued before the caller asks for the menu. The lambda copies the pointers, so
    // the flags must outlive the 50 ms wait.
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

}  // namespace

TEST(GroupListPanel, PagingAsksForTheFirstPlaceholderInViewOnceScrollingStops) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    QTimer* paging = panel.pagingTimer();
    QSignalSpy nearEnd(&panel, &ResultGroupListPanel::scrollNearEnd);
    EXPECT_FALSE(panel.searchEdit()->isEnabled());
    // 50 groups in a list of 1200 rows; loaded rows enable the search box and the sort box.
    panel.setGroups(page(1, 50), 1200, false, false);
    EXPECT_EQ(panel.groupModel()->rowCount(), 1200);
    EXPECT_TRUE(panel.searchEdit()->isEnabled());
    EXPECT_TRUE(panel.sortCombo()->isEnabled());
    // Once the first timer run ends with nothing asked for, the loaded page covers the view.
    ASSERT_TRUE(waitFor([&] { return !paging->isActive(); }));
    EXPECT_EQ(nearEnd.count(), 0);  // the first page fills the view

    // Each movement restarts the 60 ms timer; the check runs once it fires.
    QScrollBar* bar = panel.listView()->verticalScrollBar();
    // Each step restarts the 60 ms timer, so six quick moves lead to a single check.
    for (int v = 100; v <= 600; v += 100) {
        bar->setValue(v);
        EXPECT_TRUE(paging->isActive());
        EXPECT_EQ(paging->interval(), 60);
    }
    EXPECT_EQ(nearEnd.count(), 0);
    ASSERT_TRUE(waitFor([&] { return nearEnd.count() == 1; }));
    // The check asks for 600, the first placeholder row in view after the scroll.
    EXPECT_EQ(nearEnd.at(0).at(0).toInt(), 600);

    // While the slider is held: no paging, no cover loads; the release checks once.
    panel.appendGroups(600, page(601, 50));
    ASSERT_TRUE(waitFor([&] { return !paging->isActive(); }));
    nearEnd.clear();
    const int loadsBefore = panel.thumbnailCache()->loadsStarted();
    // With the slider held, moves start no timer, and a repaint starts no cover loads.
    bar->setSliderDown(true);
    bar->setValue(620);
    bar->setValue(900);
    EXPECT_FALSE(paging->isActive());
    panel.listView()->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(nearEnd.count(), 0);
    EXPECT_EQ(panel.thumbnailCache()->loadsStarted(), loadsBefore);
    // The release starts one check, which asks for 900, the first placeholder in view.
    bar->setSliderDown(false);
    ASSERT_TRUE(waitFor([&] { return nearEnd.count() >= 1; }));
    EXPECT_FALSE(paging->isActive());
    ASSERT_EQ(nearEnd.count(), 1);
    EXPECT_EQ(nearEnd.at(0).at(0).toInt(), 900);
}

TEST(GroupListPanel, SearchAndSortSignals) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    // With no groups, the search box follows the third argument.
    panel.setGroups({}, 0, true, false);
    EXPECT_TRUE(panel.searchEdit()->isEnabled());
    panel.setGroups({}, 0, false, false);
    EXPECT_FALSE(panel.searchEdit()->isEnabled());
    panel.setGroups(page(1, 5), 5, false, false);

    // Typing restarts the 300 ms search timer; one signal with the whole text follows.
    QSignalSpy search(&panel, &ResultGroupListPanel::searchTextChanged);
    // Three keys restart the 300 ms timer three times; one signal follows, carrying the whole
    // text.
    QTest::keyClicks(panel.searchEdit(), "abc");
    EXPECT_TRUE(panel.searchTimer()->isActive());
    EXPECT_EQ(panel.searchTimer()->interval(), 300);
    EXPECT_EQ(search.count(), 0);
    ASSERT_TRUE(waitFor([&] { return search.count() >= 1; }));
    ASSERT_EQ(search.count(), 1);
    EXPECT_EQ(search.at(0).at(0).toString(), "abc");

    // A silent clear while a search is pending leaves no timer behind.
    QTest::keyClicks(panel.searchEdit(), "d");
    EXPECT_TRUE(panel.searchTimer()->isActive());
    panel.clearSearchSilently();
    EXPECT_FALSE(panel.searchTimer()->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(search.count(), 1);
    EXPECT_TRUE(panel.searchEdit()->text().isEmpty());

    QSignalSpy sort(&panel, &ResultGroupListPanel::sortChanged);
    // The sort box starts at index 4. Activating the same index twice still gives two signals.
    EXPECT_EQ(panel.sortCombo()->currentIndex(), 4);
    emit panel.sortCombo()->activated(2);
    emit panel.sortCombo()->activated(2);
    ASSERT_EQ(sort.count(), 2);
    EXPECT_EQ(sort.at(1).at(0).toInt(), 2);
    EXPECT_EQ(panel.sortCombo()->currentIndex(), 2);
}

TEST(GroupListPanel, SelectAllKeyThenAClickGiveTheirSignalsInOrder) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    // Five loaded groups in eight rows, so rows 5..7 are placeholders.
    panel.setGroups(page(1, 5), 8, false, false);
    QStringList order;
    QObject::connect(&panel, &ResultGroupListPanel::selectAllModeChanged,
                     [&](bool on) { order << QString("mode %1").arg(on); });
    QObject::connect(&panel, &ResultGroupListPanel::groupSelectionChanged,
                     [&](QList<qlonglong> ids) { order << QString("selection %1").arg(ids.size()); });
    QObject::connect(&panel, &ResultGroupListPanel::explicitGroupSelectionChanged,
                     [&](QList<qlonglong> ids) { order << QString("explicit %1").arg(ids.size()); });
    QObject::connect(&panel, &ResultGroupListPanel::currentFilterScopeSelectionRequested, [&] { order << "scope"; });
    QObject::connect(&panel, &ResultGroupListPanel::groupSelected,
                     [&](std::int64_t id) { order << QString("group %1").arg(id); });

    // Ctrl+A selects all eight rows, but only the five loaded rows give ids.
    QTest::keyClick(panel.listView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(panel.isSelectAllMode());
    EXPECT_EQ(panel.listView()->selectionModel()->selectedRows().size(), 8);  // placeholders included
    EXPECT_EQ(panel.selectedGroupIds().size(), 5);
    // A second Ctrl+A does not repeat the mode signal; it sends only the scope request again.
    QTest::keyClick(panel.listView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(order, (QStringList{"mode 1", "scope", "scope"}));

    order.clear();
    // Row 2 holds group 3.
    QTest::mouseClick(panel.listView()->viewport(), Qt::LeftButton, {}, f.rowCentre(2));
    EXPECT_FALSE(panel.isSelectAllMode());
    // The new current row reports itself first; the selection change then ends select-all mode.
    EXPECT_EQ(order, (QStringList{"group 3", "mode 0", "selection 1", "explicit 1", "group 3"}));
}

TEST(GroupListPanel, RightClicksOnEmptySpaceOrPlaceholdersDoNothing) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    panel.setGroups(page(1, 3), 5, false, false);
    // A known selection first, so the right clicks below can be shown to leave it alone.
    ASSERT_TRUE(panel.selectGroupRow(1));
    QSignalSpy menus(panel.listView(), &QWidget::customContextMenuRequested);
    QSignalSpy selection(&panel, &ResultGroupListPanel::groupSelectionChanged);
    // Row 4 is a placeholder, and (100, 600) lies below the five rows, on empty space.
    for (QPoint at : {f.rowCentre(4), QPoint(100, 600)}) {
        QTest::mousePress(panel.listView()->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(panel.listView()->viewport(), Qt::RightButton, {}, at);
    }
    EXPECT_EQ(panel.selectedGroupIds(), (QList<qlonglong>{1}));
    EXPECT_EQ(selection.count(), 0);

    bool shown = true;
    bool answered = false;
    // Asking for a menu over a placeholder row must show no popup.
    answerMenu([](QMenu*) {}, &shown, &answered);
    emit panel.listView()->customContextMenuRequested(f.rowCentre(4));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(shown);
}

TEST(GroupListPanel, RuleMenuPerCategoryAndState) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    panel.setGroups(page(1, 4), 4, false, false);
    QSignalSpy operations(&panel, &ResultGroupListPanel::selectionOperationRequested);

    // Image rules, enabled: a right click on an unselected row selects it and the chosen rule is sent.
    panel.setSelectionRuleContext(2, true);
    bool shown = false;
    int entries = 0;
    answerMenu(
        [&](QMenu* menu) {
            entries = menu->actions().size();
            EXPECT_EQ(menu->objectName(), "ResultGroupSelectionContextMenu");
            // Triggers a rule entry, then the clear entry, while the menu is open.
            menu->findChild<QAction*>("ResultGroupSelectionRuleAction3")->trigger();
            menu->findChild<QAction*>("ResultGroupSelectionClearSelectionAction")->trigger();
        },
        &shown);
    emit panel.listView()->customContextMenuRequested(f.rowCentre(2));
    EXPECT_TRUE(shown);
    EXPECT_EQ(entries, 11 + 1 + 2);
    // The right click on row 2 has selected group 3 on its own.
    EXPECT_EQ(panel.selectedGroupIds(), (QList<qlonglong>{3}));
    ASSERT_EQ(operations.count(), 2);
    EXPECT_EQ(operations.at(0), (QList<QVariant>{0, 2}));  // entry 3: "Select newest", rule 2
    EXPECT_EQ(operations.at(1), (QList<QVariant>{2, 0}));

    // Rules off: every entry disabled and silent.
    panel.setSelectionRuleContext(1, false);
    bool allDisabled = false;
    answerMenu(
        [&](QMenu* menu) {
            allDisabled = true;
            for (QAction* action : menu->actions())
                allDisabled = allDisabled && (action->isSeparator() || !action->isEnabled());
            menu->actions().first()->trigger();
        },
        &shown);
    emit panel.listView()->customContextMenuRequested(f.rowCentre(2));
    EXPECT_TRUE(allDisabled);
    EXPECT_EQ(operations.count(), 2);

    // Folders have no rules: no menu.
    panel.setSelectionRuleContext(5, true);
    bool answered = false;
    answerMenu([](QMenu*) {}, &shown, &answered);
    emit panel.listView()->customContextMenuRequested(f.rowCentre(2));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(shown);
}

TEST(GroupListPanel, KeepSelectionRestoresSilentlyAndOnlyTheLatestRun) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    QListView* list = panel.listView();
    const auto rowsSelect = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    const auto sortedIds = [&] {
        QList<qlonglong> ids = panel.selectedGroupIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    panel.setGroups(page(1, 10), 10, false, false);
    // Row 1 (group 2) is selected and row 2 (group 3) is made current, giving ids 2 and 3.
    list->selectionModel()->select(list->model()->index(1, 0), rowsSelect);
    list->selectionModel()->setCurrentIndex(list->model()->index(2, 0), rowsSelect);
    ASSERT_EQ(sortedIds(), (QList<qlonglong>{2, 3}));

    // Group 2 is gone; group 3 moves to row 4 and stays current.
    QList<DP::DpuiGroupListItem> next = page(20, 6);
    // The new list drops group 2 and puts group 3 at row 4.
    next[4] = page(3, 1).first();
    // The last argument keeps the selection. The restore is deferred, so the test waits for it.
    panel.setGroups(next, 6, false, true);
    ASSERT_TRUE(waitFor([&] { return sortedIds() == QList<qlonglong>{3}; }));
    EXPECT_EQ(panel.currentSourceRow(), 4);
    // Also selects row 0, which holds group 20.
    list->selectionModel()->select(list->model()->index(0, 0), rowsSelect);  // and group 20
    ASSERT_EQ(sortedIds(), (QList<qlonglong>{3, 20}));

    QSignalSpy selected(&panel, &ResultGroupListPanel::groupSelected);
    QSignalSpy changed(&panel, &ResultGroupListPanel::groupSelectionChanged);
    // The viewport region painted while a selection exists.
    QRegion painted;
    // Records viewport paints only while a selection exists. It returns false so that painting
    // goes ahead.
    struct PaintRecorder : QObject {
        QRegion* region;
        ResultGroupListPanel* panel;
        PaintRecorder(QRegion* r, ResultGroupListPanel* p) : region(r), panel(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && !panel->selectedGroupIds().isEmpty())
                *region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } recorder(&painted, &panel);
    list->viewport()->installEventFilter(&recorder);

    // A second list before the first restore ran: only its restore counts (group 3 now at row 1, group 20
    // at row 3).
    QList<DP::DpuiGroupListItem> last = page(40, 6);
    last[1] = page(3, 1).first();
    last[3] = page(20, 1).first();
    panel.thumbnailCache()->setSuspended(true);  // no cover arrives to repaint the rows
    // Two lists in a row: only the restore for the second one may take effect.
    panel.setGroups(next, 6, false, true);
    panel.setGroups(last, 6, false, true);
    // The view's own repaints after the new list happen before the restore runs.
    list->doItemsLayout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    ASSERT_TRUE(panel.selectedGroupIds().isEmpty()) << "the restore is queued";
    // Only paints from the restore onward count.
    painted = QRegion();
    ASSERT_TRUE(waitFor([&] { return !panel.selectedGroupIds().isEmpty(); }));
    EXPECT_EQ(sortedIds(), (QList<qlonglong>{3, 20}));
    // Row 1 holds group 3, which is current again.
    EXPECT_EQ(panel.currentSourceRow(), 1);
    // The restore emits no selection signals.
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // The view repaints its current row by itself; the other restored row only by the restore's repaint.
    const QRect otherRow = list->visualRect(list->model()->index(3, 0));
    EXPECT_TRUE(waitFor([&] { return painted.contains(otherRow); })) << "the restored selection is painted";
}

TEST(GroupListPanel, RowsRefreshedInPlaceFollowTheirGroupsWithoutAReset) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    QListView* list = panel.listView();
    ResultGroupDetail::ResultGroupListModel* model = panel.groupModel();
    const auto sortedIds = [&] {
        QList<qlonglong> ids = panel.selectedGroupIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Ten loaded groups in 30 rows, then groups 21..25 in rows 20..24.
    panel.setGroups(page(1, 10), 30, false, false);
    panel.appendGroups(20, page(21, 5));
    // Group 2 is selected and group 3 is current.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    list->selectionModel()->setCurrentIndex(list->model()->index(2, 0), QItemSelectionModel::Select);
    ASSERT_EQ(sortedIds(), (QList<qlonglong>{2, 3}));

    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy selected(&panel, &ResultGroupListPanel::groupSelected);
    QSignalSpy changed(&panel, &ResultGroupListPanel::groupSelectionChanged);
    // Read again: rows 0-9 in reverse order (group n at row 10 - n); rows 20-24 back to placeholders.
    QList<DP::DpuiGroupListItem> reversed = page(1, 10);
    std::reverse(reversed.begin(), reversed.end());
    // Each pair gives a start row and its groups. Five default records turn rows 20..24 back into
    // placeholders, as a record with id 0 and no items stays one. true keeps the selection.
    panel.replaceLoadedGroups({{0, reversed}, {20, QList<DP::DpuiGroupListItem>(5)}}, true);
    // The selection follows at once, with no deferral: group 3 now sits at row 7 and group 2 at
    // row 8.
    EXPECT_EQ(sortedIds(), (QList<qlonglong>{2, 3}));
    EXPECT_EQ(panel.currentSourceRow(), 7);
    EXPECT_EQ(model->rowForGroupId(2), 8);
    EXPECT_EQ(model->rowForGroupId(10), 0);
    for (int row = 20; row < 25; ++row)
        EXPECT_TRUE(model->data(model->index(row, 0), ResultGroupListRole::PlaceholderRole).toBool()) << row;
    EXPECT_EQ(model->rowForGroupId(21), -1);
    EXPECT_EQ(list->model()->rowCount(), 30);
    // The rows change in place, with no reset, removal or insertion.
    EXPECT_EQ(resets.count() + removed.count() + inserted.count(), 0);
    EXPECT_EQ(selected.count() + changed.count(), 0);

    // Without keeping the selection the list has none and no current row, as after a new list.
    panel.replaceLoadedGroups({{0, page(1, 10)}}, false);
    EXPECT_TRUE(panel.selectedGroupIds().isEmpty());
    EXPECT_EQ(panel.currentSourceRow(), -1);
    EXPECT_EQ(selected.count() + changed.count(), 0);
}

TEST(GroupListPanel, AddedOperations) {
    PanelFixture f;
    ResultGroupListPanel& panel = f.panel;
    // 50 groups loaded in 300 rows.
    panel.setGroups(page(1, 50), 300, false, false);
    QSignalSpy selected(&panel, &ResultGroupListPanel::groupSelected);
    // An unknown 999 selects nothing and returns false.
    EXPECT_FALSE(panel.selectGroupRow(999));
    EXPECT_TRUE(panel.selectGroupRow(7));
    EXPECT_EQ(panel.selectedGroupIds(), (QList<qlonglong>{7}));
    EXPECT_EQ(panel.currentSourceRow(), 6);
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(selected.last().at(0).toLongLong(), 7);

    // The kick runs the paging check without a scroll.
    QSignalSpy nearEnd(&panel, &ResultGroupListPanel::scrollNearEnd);
    // With the bar's signals blocked, the scroll starts no timer, so only the kick can cause the
    // check.
    panel.listView()->verticalScrollBar()->blockSignals(true);
    panel.listView()->verticalScrollBar()->setValue(100);
    panel.listView()->verticalScrollBar()->blockSignals(false);
    panel.kickThumbnailTimer();
    ASSERT_TRUE(waitFor([&] { return nearEnd.count() >= 1; }));
    ASSERT_EQ(nearEnd.count(), 1);
    // The check asks for 100, the first row in view.
    EXPECT_EQ(nearEnd.at(0).at(0).toInt(), 100);

    // Row updates: unknown ids change nothing; known ones reach the model.
    panel.repaintGroupRow(999, 1, 1);
    panel.repaintGroupRow(7, 4, 4096);
    EXPECT_EQ(panel.groupModel()->data(panel.groupModel()->index(6, 0), 260).toULongLong(), 4u);
    DP::DpuiGroupListItem renamed = page(7, 1).first();
    renamed.coverTitle = "renamed";
    // The row is found by group id and its title role 258 is rewritten.
    panel.updateGroupRow(renamed);
    EXPECT_EQ(panel.groupModel()->data(panel.groupModel()->index(6, 0), 258).toString(), "renamed");
}
