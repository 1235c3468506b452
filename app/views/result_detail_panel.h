#pragma once

// The right half of the result window: the detail toolbar over the grid, flow and table pages. Keeps
// the display state the result window hands it, feeds the views, keeps their marks in step, asks for
// more items near the end and relays every request as its own signal.
#include <QList>
#include <QWidget>

#include <cstdint>

#include "views/detail_records.h"

class GroupDetailFlowView;
class GroupTableView;
class GroupThumbnailGridView;
class QStackedWidget;
class ResultDetailToolBar;

class ResultDetailPanel : public QWidget {
    Q_OBJECT

public:
    explicit ResultDetailPanel(QWidget* parent = nullptr);
    ~ResultDetailPanel() override;

    void setMultipleGroupItems(const QList<GroupItems>& groups);
    void setDetailState(const DetailDisplayState& state);
    void patchItemSelection(qint64 groupId, qint64 fileId, bool selected);
    void removeGroup(qint64 groupId);
    void setViewMode(int mode);
    void setCloudMode(bool cloud);

    ResultDetailToolBar* toolBar() const { return toolBar_; }
    GroupThumbnailGridView* gridView() const { return grid_; }
    GroupDetailFlowView* flowView() const { return flow_; }
    GroupTableView* tableView() const { return table_; }
    QStackedWidget* viewStack() const { return stack_; }
    const DetailDisplayState& displayState() const { return state_; }
    const QList<GroupItems>& groupItems() const { return groupItems_; }
    int viewMode() const { return viewMode_; }

    // The item a state focuses: its positive focusedItemId, else the first item not marked for
    // deletion, else the first item; 0 when none.
    static qint64 focusIdOf(const DetailDisplayState& state);
    // The grid and flow size for a slider value 100-500: 100-300.
    static int thumbnailSizeFor(int sliderValue);

signals:
    void selectionRulesRequested();
    void detailScrollNearEnd();
    void itemToggled(std::int64_t groupId, std::int64_t fileId, bool selected);
    void itemIdentityToggled(std::int64_t groupId, std::int64_t itemIndex, QString itemKind, std::int64_t fileId,
                             bool selected);
    void groupToggled(std::int64_t groupId, bool selected);
    void itemDeleteRequested(std::int64_t groupId, std::int64_t fileId);
    void itemIgnoreRequested(std::int64_t groupId, std::int64_t fileId);
    void itemShowInExplorerRequested(std::int64_t groupId, std::int64_t fileId);
    void groupDeleteRequested(std::int64_t groupId, int selectedCount, std::uint64_t selectedBytes);

private:
    void install(const DetailDisplayState& state, const QList<GroupItems>& items);
    void refreshCurrentView();
    void focusItem(qint64 fileId);
    void onScrollValue(int value);
    int currentScrollValue() const;
    void restoreScrollValue(int value);

    ResultDetailToolBar* toolBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    GroupThumbnailGridView* grid_ = nullptr;
    GroupDetailFlowView* flow_ = nullptr;
    GroupTableView* table_ = nullptr;
    int viewMode_ = 0;
    DetailDisplayState state_;
    QList<GroupItems> groupItems_;
    bool flowFresh_ = false;
    bool tableFresh_ = false;
    bool nearEndLatch_ = false;
};
