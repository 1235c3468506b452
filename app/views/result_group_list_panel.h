#pragma once

// The left half of the result window: the group list with placeholder paging, its search field and
// sort choice, the Select All key and the selection-rule menu. It only reports what the user does.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "deruravad/dpui_result_records.h"

class QComboBox;
class QLineEdit;
class QListView;
class QShortcut;
class QTimer;
class QItemSelection;
class ResultGroupFilterProxyModel;
class ResultGroupThumbnailCache;
namespace ResultGroupDetail {
struct GroupRows;
class ResultGroupListModel;
class ResultGroupItemDelegate;
}  // namespace ResultGroupDetail

// 0 apply the rule, 1 select all, 2 clear the selection.
enum SelectionRuleAction : int { ApplySelectionRule = 0, SelectAllGroups = 1, ClearGroupSelection = 2 };

class ResultGroupListPanel : public QWidget {
    Q_OBJECT

public:
    explicit ResultGroupListPanel(QWidget* parent = nullptr);
    ~ResultGroupListPanel() override;

    void setGroups(const QList<DP::DpuiGroupListItem>& firstPage, int totalGroups, bool keepControlsEnabled,
                   bool keepSelection);
    void appendGroups(int startRow, const QList<DP::DpuiGroupListItem>& page);
    // The refreshed rows of a list whose row count stays: written in place, without a model reset; the
    // list's selection and current row go as after setGroups.
    void replaceLoadedGroups(const QList<ResultGroupDetail::GroupRows>& runs, bool keepSelection);

    ResultGroupDetail::ResultGroupListModel* groupModel() const;
    ResultGroupThumbnailCache* thumbnailCache() const;
    QListView* listView() const;
    QLineEdit* searchEdit() const;
    QComboBox* sortCombo() const;

    int currentSourceRow() const;
    QList<qlonglong> selectedGroupIds() const;
    void updateGroupRow(const DP::DpuiGroupListItem& group);
    void repaintGroupRow(qint64 groupId, quint64 selectedCount, quint64 selectedBytes);
    void setSelectionRuleContext(int category, bool rulesEnabled);

    // Empties the search field without a searchTextChanged.
    void clearSearchSilently();
    // Runs the paging check soon (unless the slider is held).
    void kickThumbnailTimer();
    // Makes the row of a loaded group current and alone selected; false when it is not loaded.
    bool selectGroupRow(qint64 groupId);
    bool isSelectAllMode() const;
    // The single-shot timers behind the paging check (after scrolling stops) and the search signal.
    QTimer* pagingTimer() const { return pagingTimer_; }
    QTimer* searchTimer() const { return searchTimer_; }

signals:
    void groupSelected(std::int64_t groupId);
    void groupSelectionChanged(QList<qlonglong> selectedGroupIds);
    void explicitGroupSelectionChanged(QList<qlonglong> selectedGroupIds);
    // Every chosen row is still loading: no group is chosen yet.
    void chosenRowsLoading();
    void currentFilterScopeSelectionRequested();
    void scrollNearEnd(int sourceRow);
    void sortChanged(int sortMode);
    void selectAllModeChanged(bool active);
    void searchTextChanged(QString text);
    void selectionOperationRequested(int action, int rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runPagingCheck();
    void onSelectionChanged();
    void onCurrentChanged(const QModelIndex& current);
    void onRowsWritten();
    void onSelectAllKey();
    void showContextMenu(const QPoint& pos);
    // What a new list brings back of the chosen groups and the current one (with keepSelection; those
    // of a restore still queued when nothing is chosen), and the new list's sequence.
    struct KeptSelection {
        QList<qlonglong> ids;
        qint64 currentId = 0;
        int sequence = 0;
    };
    // Starts new rows: cancels a queued restore and the paging check.
    KeptSelection startNewRows(bool keepSelection);
    void restoreSelection(const QList<qlonglong>& ids, qint64 currentId, int sequence);
    bool isPlaceholder(const QModelIndex& proxyIndex) const;
    bool sliderHeld() const;
    void repaintSourceRow(int row);

    QListView* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* sort_ = nullptr;
    QShortcut* selectAllShortcut_ = nullptr;
    QTimer* pagingTimer_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    ResultGroupDetail::ResultGroupListModel* model_ = nullptr;
    ResultGroupFilterProxyModel* proxy_ = nullptr;
    ResultGroupThumbnailCache* cache_ = nullptr;
    ResultGroupDetail::ResultGroupItemDelegate* delegate_ = nullptr;
    int resetSequence_ = 0;
    // The selection a queued restore will bring back, until it runs.
    QList<qlonglong> restoreIds_;
    qint64 restoreCurrentId_ = 0;
    bool selectAllMode_ = false;
    // Chosen rows were still loading when the choice was announced, with the groups announced then.
    bool awaitingChosenRows_ = false;
    QList<qlonglong> announcedIds_;
    bool suppressSelectionSignals_ = false;
    bool silentSearch_ = false;
    int ruleCategory_ = 0;
    bool rulesEnabled_ = true;
};
