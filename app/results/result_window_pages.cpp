/*
 * Builds the result window's pages: a workspace page that splits a group list panel from a detail
 * panel, an overview page and an empty-result page. The workspace wires the group list controller
 * and the detail controller to the two panels. List loads fill the list panel and then pick a
 * group to show. Row choices, scrolling and item toggles go to the detail controller, and detail
 * results come back as panel updates. The flags keepSelectionOnReload_ and searchPending_ and the
 * field rowToRestore_ are set by user actions and used up by the next list load, so the order of a
 * removal, a refresh and its load matters.
 */
#include "results/result_window_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "services/language_manager.h"
#include "services/ui_log.h"
#include "services/ui_text.h"
#include "views/overview_widgets.h"
#include "views/result_detail_panel.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"

ResultWorkspacePage::ResultWorkspacePage(QWidget* parent) : QWidget(parent) {
    setObjectName("ResultWorkspacePage");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("ResultWorkspaceSplitter");
    splitter_->setHandleWidth(1);
    groupListPanel_ = new ResultGroupListPanel(splitter_);
    groupListPanel_->setMinimumWidth(180);
    detailPanel_ = new ResultDetailPanel(splitter_);
    detailPanel_->setMinimumWidth(500);
    splitter_->addWidget(groupListPanel_);
    splitter_->addWidget(detailPanel_);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);
    // The list keeps its width on resize and the detail pane takes all extra width; neither pane
    // can be collapsed to zero.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({300, 760});
    layout->addWidget(splitter_);
}

// Drops every connection made by an earlier call before wiring the new pair, so repeated calls
// never stack duplicate handlers; with either controller null the page stays unwired.
void ResultWorkspacePage::setControllers(GroupListController* groupList, ResultDetailController* detail) {
    // A keep request left over from the previous controllers must not affect the first load of the
    // new ones.
    keepSelectionOnReload_ = false;
    for (const QMetaObject::Connection& c : connections_)
        disconnect(c);
    connections_.clear();
    groupListController_ = groupList;
    detailController_ = detail;
    if (detail && detail->service()) detailPanel_->setCloudMode(detail->service()->isCloudSession());
    if (!groupList || !detail) return;

    auto add = [this](QMetaObject::Connection c) { connections_.append(c); };
    add(connect(groupList, &GroupListController::firstPageLoaded, this, &ResultWorkspacePage::onFirstPageLoaded));
    add(connect(groupList, &GroupListController::groupsAppended, this, &ResultWorkspacePage::onGroupsAppended));
    add(connect(groupList, &GroupListController::loadedRowsRefreshed, this,
                &ResultWorkspacePage::onLoadedRowsRefreshed));
    // After a failed list load, the next successful load picks a fresh row instead of keeping the
    // old selection.
    add(connect(groupList, &GroupListController::errorOccurred, this, [this] { keepSelectionOnReload_ = false; }));
    add(connect(detail, &ResultDetailController::groupItemsLoaded, this, &ResultWorkspacePage::onGroupItemsLoaded));
    add(connect(detail, &ResultDetailController::multipleGroupItemsLoaded, this,
                &ResultWorkspacePage::onMultipleGroupItemsLoaded));
    add(connect(detail, &ResultDetailController::detailStateLoaded, detailPanel_, &ResultDetailPanel::setDetailState));
    add(connect(groupListPanel_, &ResultGroupListPanel::explicitGroupSelectionChanged, this,
                &ResultWorkspacePage::showChosenGroups));
    add(connect(groupListPanel_, &ResultGroupListPanel::chosenRowsLoading, this, [this] {
        if (detailController_)
            detailController_->clearDisplay();
    }));
    // The filter scope reuses the list's current filter and sort, with its page size as the limit.
    add(connect(groupListPanel_, &ResultGroupListPanel::currentFilterScopeSelectionRequested, this, [this] {
        if (!groupListController_ || !detailController_) return;
        detailController_->showFilteredGroups(groupListController_->filter(), groupListController_->sort(),
                                              groupListController_->pageSize());
    }));
    add(connect(detailPanel_, &ResultDetailPanel::itemToggled, this,
                [this](std::int64_t groupId, std::int64_t fileId, bool selected) {
                    UiLog::info("[Workspace] itemToggled groupId={} fileId={} selected={} hasCtrl={}", groupId,
                                fileId, selected, bool(detailController_));
                    if (detailController_) detailController_->toggleFileSelected(groupId, fileId, selected);
                }));
    add(connect(detailPanel_, &ResultDetailPanel::itemIdentityToggled, this,
                [this](std::int64_t groupId, std::int64_t itemIndex, const QString& itemKind, std::int64_t fileId,
                       bool selected) {
                    UiLog::info(
                        "[Workspace] itemIdentityToggled groupId={} itemIndex={} itemKind={} fileId={} selected={} "
                        "hasCtrl={}",
                        groupId, itemIndex, itemKind.toStdString(), fileId, selected, bool(detailController_));
                    if (detailController_)
                        detailController_->toggleItemSelected(groupId, itemIndex, itemKind.toStdString(), fileId,
                                                              selected);
                }));
    add(connect(detailPanel_, &ResultDetailPanel::groupToggled, this, [this](std::int64_t groupId, bool selected) {
        UiLog::info("[Workspace] groupToggled groupId={} selected={} hasCtrl={}", groupId, selected,
                    bool(detailController_));
        if (detailController_) detailController_->toggleGroupSelected(groupId, selected);
    }));
    add(connect(detail, &ResultDetailController::groupSelectionCountChanged, groupListPanel_,
                [this](int64_t groupId, uint64_t count, uint64_t bytes) {
                    groupListPanel_->repaintGroupRow(groupId, count, bytes);
                }));
    add(connect(detail, &ResultDetailController::itemSelectionPatched, detailPanel_,
                [this](int64_t groupId, int64_t fileId, bool selected) {
                    detailPanel_->patchItemSelection(groupId, fileId, selected);
                }));
    add(connect(detail, &ResultDetailController::groupRemoved, this, &ResultWorkspacePage::onGroupRemoved));
    add(connect(detailPanel_, &ResultDetailPanel::detailScrollNearEnd, this,
                &ResultWorkspacePage::onDetailScrollNearEnd));
    add(connect(groupListPanel_, &ResultGroupListPanel::groupSelected, this, [](std::int64_t) {}));
    add(connect(groupListPanel_, &ResultGroupListPanel::sortChanged, this, &ResultWorkspacePage::onSortChanged));
    add(connect(groupListPanel_, &ResultGroupListPanel::searchTextChanged, this,
                &ResultWorkspacePage::onSearchTextChanged));
    // Loads the list page holding this row, so scrolling fills rows on demand.
    add(connect(groupListPanel_, &ResultGroupListPanel::scrollNearEnd, this, [this](int row) {
        if (groupListController_) groupListController_->ensureRowLoaded(row);
    }));
}

void ResultWorkspacePage::onFirstPageLoaded(QList<DP::DpuiGroupListItem> groups, int totalGroups,
                                            QList<DP::DpuiGroupItemView> focusedItems, qint64 focusedGroupId) {
    // Both one-shot flags are used up here whether the page has rows or not.
    const bool keepSelection = keepSelectionOnReload_;
    keepSelectionOnReload_ = false;
    // An empty page counts as a search miss only if a non-empty search started this load; only an
    // empty page that is not a search miss raises categoryEmpty.
    const bool emptyBySearch = searchPending_ && groups.isEmpty();
    searchPending_ = false;
    // Taken before setGroups, so without a pending restore the row comes from the list as it was
    // before this page replaced it.
    const ListPosition at = takeListPosition();

    groupListPanel_->setGroups(groups, totalGroups, emptyBySearch, keepSelection);
    if (groups.isEmpty()) {
        groupListPanel_->setGroups({}, 0, emptyBySearch, false);
        detailPanel_->setMultipleGroupItems({});
        if (!emptyBySearch) emit categoryEmpty();
        return;
    }
    // Passes the first page's focused items so the detail pane can show them without another read.
    focusListedGroup(at, keepSelection, focusedItems, focusedGroupId);
}

// Same one-shot handling as a first page, but no focused items come with refreshed runs, so the
// queued step asks the detail controller to load the group.
void ResultWorkspacePage::onLoadedRowsRefreshed(QList<ResultGroupDetail::GroupRows> runs) {
    const bool keepSelection = keepSelectionOnReload_;
    keepSelectionOnReload_ = false;
    searchPending_ = false;
    const ListPosition at = takeListPosition();
    groupListPanel_->replaceLoadedGroups(runs, keepSelection);
    focusListedGroup(at, keepSelection, {}, 0);
}

ResultWorkspacePage::ListPosition ResultWorkspacePage::takeListPosition() {
    // A row saved by onGroupRemoved wins; otherwise the list's current row is used; the saved row
    // is cleared so it is used only once.
    ListPosition at{rowToRestore_, rowToRestore_ >= 0};
    if (!at.restoring) at.row = groupListPanel_ ? groupListPanel_->currentSourceRow() : -1;
    rowToRestore_ = -1;
    return at;
}

// Order of choice: the focused group if it is listed, then the detail's current group (skipped
// when restoring after a removal), then the group at the loaded row nearest to at.row. For
// example, if the group at row 5 was removed, at.row is 5 and the group now near row 5 is picked.
qint64 ResultWorkspacePage::groupToFocus(ListPosition at, qint64 focusedGroupId) const {
    const ResultGroupDetail::ResultGroupListModel* model = groupListPanel_->groupModel();
    const auto listed = [model](qint64 id) { return id > 0 && model->rowForGroupId(id) >= 0; };
    if (listed(focusedGroupId))
        return focusedGroupId;
    if (!at.restoring && detailController_ && listed(detailController_->currentGroupId()))
        return detailController_->currentGroupId();
    return model->groupAt(model->nearestLoadedRow(at.row)).groupId;
}

void ResultWorkspacePage::focusListedGroup(ListPosition at, bool keepSelection,
                                           const QList<DP::DpuiGroupItemView>& focusedItems,
                                           qint64 focusedGroupId) {
    // Fills the detail pane at once from the items that came with the first page and marks that
    // group current.
    if (!focusedItems.isEmpty()) {
        const qint64 target = groupToFocus(at, focusedGroupId);
        const ResultGroupDetail::ResultGroupListModel* model = groupListPanel_->groupModel();
        const DP::DpuiGroupListItem g = model->groupAt(model->rowForGroupId(target));
        GroupItems items;
        items.groupType = DP::DpuiGroupType(g.groupType);
        items.groupId = g.groupId;
        items.category = g.category;
        items.title = QString::fromStdString(g.coverTitle);
        items.itemCount = qint32(g.itemCount);
        items.items = focusedItems;
        if (detailController_) detailController_->setCurrentGroupId(target);
        detailPanel_->setMultipleGroupItems({items});
    }
    if (!keepSelection) {
        // Chosen when the queued call runs: a refresh hands its later runs of rows over after the first.
        const bool showItems = focusedItems.isEmpty();
        // The queued call may run after the page is gone; the QPointer turns it into a no-op then.
        QPointer<ResultWorkspacePage> self(this);
        QMetaObject::invokeMethod(
            groupListPanel_,
            [self, at, focusedGroupId, showItems] {
                if (!self)
                    return;
                const qint64 target = self->groupToFocus(at, focusedGroupId);
                // No listed group to focus, so nothing is selected or loaded.
                if (target <= 0)
                    return;
                self->groupListPanel_->selectGroupRow(target);
                // When items were already shown above, showGroup would only read the same group
                // again.
                if (showItems && self->detailController_)
                    self->detailController_->showGroup(target);
            },
            Qt::QueuedConnection);
    }
}

void ResultWorkspacePage::onGroupsAppended(int offset, QList<DP::DpuiGroupListItem> groups) {
    // Writes the appended rows at their list offset, so rows can arrive out of order.
    groupListPanel_->groupModel()->setGroupsAt(offset, groups);
    groupListPanel_->kickThumbnailTimer();  // does nothing while the slider is held
}

// The detail pane gets its content from detailStateLoaded instead, so these slots have nothing to
// do.
void ResultWorkspacePage::onGroupItemsLoaded(GroupItems) {}

void ResultWorkspacePage::onMultipleGroupItemsLoaded(QList<GroupItems>) {}

// Ids of zero or below are dropped; one id shows a single group, and more ids load them as a list.
void ResultWorkspacePage::showChosenGroups(const QList<qlonglong>& selectedGroupIds) {
    if (!detailController_ || selectedGroupIds.isEmpty()) return;
    QList<qlonglong> ids;
    for (qlonglong id : selectedGroupIds)
        if (id > 0) ids.append(id);
    if (ids.isEmpty()) return;
    if (ids.size() == 1) {
        // Skips the reload when the pane is already in mode 0 on the same group.
        if (detailPanel_->displayState().mode != 0 || ids.first() != detailController_->currentGroupId())
            detailController_->showGroup(ids.first());
        return;
    }
    // The item filter is cleared before a multi-group load so every chosen group shows all its
    // items.
    detailController_->resetItemFilter();
    detailController_->loadGroups(ids);
}

void ResultWorkspacePage::onGroupRemoved(int64_t groupId) {
    // Saves the removed group's row if the model still has it, otherwise the current row, for the
    // refresh's load to restore through takeListPosition.
    if (groupListPanel_ && groupId > 0) {
        const int row = groupListPanel_->groupModel()->rowForGroupId(groupId);
        if (row >= 0) {
            rowToRestore_ = row;
        } else {
            const int current = groupListPanel_->currentSourceRow();
            if (current >= 0) rowToRestore_ = current;
        }
    }
    detailPanel_->removeGroup(groupId);
    const DetailDisplayState& state = detailPanel_->displayState();
    // In mode 1 with groups still listed, the refresh keeps the chosen rows instead of jumping to
    // a single group.
    if (state.mode == 1 && !state.groupIds.isEmpty()) keepSelectionOnReload_ = true;
    if (groupListController_) groupListController_->refresh();
}

void ResultWorkspacePage::onDetailScrollNearEnd() {
    if (!groupListController_ || !detailController_) return;
    const DetailDisplayState& state = detailPanel_->displayState();
    // Scans from the last block, so the lowest block that still has items gets the next item page;
    // only one load starts per call.
    for (int i = state.blocks.size() - 1; i >= 0; --i) {
        const DetailGroupBlock& block = state.blocks[i];
        if (block.hasMoreItems && block.group.groupId > 0) {
            detailController_->loadMoreItems(block.group.groupId);
            return;
        }
    }
    // Once no block has more items, modes 1 and 2 fetch further groups, one list page at a time.
    if (state.mode == 1) detailController_->loadMoreListedGroups(groupListController_->pageSize());
    else if (state.mode == 2) detailController_->loadMoreFilteredGroups(groupListController_->pageSize());
}

// Sort box: 0 Name, 1 Size, 2 Count, 3 Type, 4 Selected.
int workspaceSortField(int sortMode) {
    switch (sortMode) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 8;
        case 3: return 1;
        case 4: return 7;
        default: return 0;
    }
}

void ResultWorkspacePage::onSortChanged(int sortMode) {
    if (!groupListController_) return;
    // A new mode starts ascending for Name and Type and descending otherwise; picking the same
    // mode again flips the direction. For example, Size gives descending, then Size again gives
    // ascending.
    bool descending = sortMode != 0 && sortMode != 3;
    if (sortMode == lastSortMode_) descending = !lastSortDescending_;
    lastSortMode_ = sortMode;
    lastSortDescending_ = descending ? 1 : 0;
    const int field = workspaceSortField(sortMode);
    UiLog::info("[Workspace] sortChanged mode={} field={} order={}", sortMode, field, descending ? 1 : 0);
    // The sort is written into the controller before reload so the reload reads it.
    groupListController_->sort() = DP::DpuiSortOption{field, descending ? 1 : 0};
    groupListController_->reload();
}

void ResultWorkspacePage::onSearchTextChanged(const QString& text) {
    if (!groupListController_) return;
    UiLog::info("[Workspace] searchTextChanged text={}", text.toStdString());
    // Only a non-empty query marks a search, so clearing the search lets an empty category raise
    // categoryEmpty again.
    if (!text.isEmpty()) searchPending_ = true;
    groupListController_->filter().titleQuery = text.toStdString();
    groupListController_->reload();
}

OverviewPage::OverviewPage(QWidget* parent) : QWidget(parent) {
    setObjectName("OverviewPage");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(0);
    donut_ = new OverviewDonutWidget(this);
    donut_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    summaryList_ = new OverviewSummaryListWidget(this);
    summaryList_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The stretches of 1 around the donut's stretch of 7 center it, and the summary list keeps its
    // fixed width at the right.
    layout->addStretch(1);
    layout->addWidget(donut_, 7);
    layout->addStretch(1);
    layout->addWidget(summaryList_, 0);
    layout->addStretch(1);
}

EmptyResultPage::EmptyResultPage(QWidget* parent) : QWidget(parent) {
    setObjectName("EmptyResultPage");
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    imageLabel_ = new QLabel(this);
    imageLabel_->setObjectName("EmptyResultImage");
    imageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_->setStyleSheet("background: transparent;");
    layout->addWidget(imageLabel_);
    loadPicture();
    // The picture path depends on the language, so the picture is loaded again whenever the
    // language changes.
    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { loadPicture(); });
}

void EmptyResultPage::loadPicture() {
    imageLabel_->setPixmap(QPixmap(UiText::localizedAssetPath(QStringLiteral(":/png/noSelection_LiteBG.png"))));
}
