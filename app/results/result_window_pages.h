#pragma once

// The pages of the result window's stack: the workspace (group list beside the detail panel, bound to the
// two controllers of the open result), the category overview and the empty page.
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "deruravad/dpui_result_records.h"
#include "views/detail_records.h"

class GroupListController;
class OverviewDonutWidget;
class OverviewSummaryListWidget;
class QLabel;
class QSplitter;
class ResultDetailController;
class ResultDetailPanel;
class ResultGroupListPanel;
namespace ResultGroupDetail {
struct GroupRows;
}

class ResultWorkspacePage : public QWidget {
    Q_OBJECT
public:
    explicit ResultWorkspacePage(QWidget* parent = nullptr);

    void setControllers(GroupListController* groupList, ResultDetailController* detail);

    ResultGroupListPanel* groupListPanel() const { return groupListPanel_; }
    ResultDetailPanel* detailPanel() const { return detailPanel_; }
    QSplitter* splitter() const { return splitter_; }
    GroupListController* groupListController() const { return groupListController_; }
    ResultDetailController* detailController() const { return detailController_; }

    int rowToRestore() const { return rowToRestore_; }
    void setRowToRestore(int row) { rowToRestore_ = row; }
    bool keepSelectionOnReload() const { return keepSelectionOnReload_; }
    void setKeepSelectionOnReload(bool keep) { keepSelectionOnReload_ = keep; }

signals:
    void categoryEmpty();

private slots:
    void onFirstPageLoaded(QList<DP::DpuiGroupListItem> groups, int totalGroups,
                           QList<DP::DpuiGroupItemView> focusedItems, qint64 focusedGroupId = 0);
    void onGroupsAppended(int offset, QList<DP::DpuiGroupListItem> groups);
    void onLoadedRowsRefreshed(QList<ResultGroupDetail::GroupRows> runs);
    void onGroupItemsLoaded(GroupItems group);
    void onMultipleGroupItemsLoaded(QList<GroupItems> groups);

private:
    // The row a new list starts from: the row to restore when one is set, else the current row.
    struct ListPosition {
        int row = -1;
        bool restoring = false;
    };
    ListPosition takeListPosition();
    // The group a new list makes current, from every loaded row: the focused group, else the detail
    // view's group when no row is restored, else the group at the row or the nearest loaded one.
    qint64 groupToFocus(ListPosition at, qint64 focusedGroupId) const;
    // Makes that group current (unless the list keeps its selection) and shows focused items.
    void focusListedGroup(ListPosition at, bool keepSelection,
                          const QList<DP::DpuiGroupItemView>& focusedItems, qint64 focusedGroupId);
    void showChosenGroups(const QList<qlonglong>& selectedGroupIds);
    void onGroupRemoved(int64_t groupId);
    void onDetailScrollNearEnd();
    void onSortChanged(int sortMode);
    void onSearchTextChanged(const QString& text);

    ResultGroupListPanel* groupListPanel_ = nullptr;
    ResultDetailPanel* detailPanel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QPointer<GroupListController> groupListController_;
    QPointer<ResultDetailController> detailController_;
    QList<QMetaObject::Connection> connections_;
    int lastSortMode_ = -1;
    int lastSortDescending_ = 1;
    int rowToRestore_ = -1;
    bool keepSelectionOnReload_ = false;
    bool searchPending_ = false;
};

class OverviewPage : public QWidget {
    Q_OBJECT
public:
    explicit OverviewPage(QWidget* parent = nullptr);
    OverviewDonutWidget* donut() const { return donut_; }
    OverviewSummaryListWidget* summaryList() const { return summaryList_; }

private:
    OverviewDonutWidget* donut_ = nullptr;
    OverviewSummaryListWidget* summaryList_ = nullptr;
};

class EmptyResultPage : public QWidget {
    Q_OBJECT
public:
    explicit EmptyResultPage(QWidget* parent = nullptr);
    QLabel* imageLabel() const { return imageLabel_; }

private:
    void loadPicture();
    QLabel* imageLabel_ = nullptr;
};
