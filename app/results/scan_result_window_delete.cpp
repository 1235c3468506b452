// Deletes from the window: the selection, one item or one group, and the refresh of what is shown after.
#include "results/scan_result_window.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include "results/delete_action_handler.h"
#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "results/result_window_pages.h"
#include "services/ui_log.h"
#include "views/group_detail_flow_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/result_bottom_bar.h"
#include "views/result_detail_panel.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"

// Emits deleteRequested first, even when the checks below then stop the delete. It asks the
// service for the selection summary and shows a note instead of deleting when no file is selected;
// for the selection itself it passes an empty target list.
void ScanResultWindow::deleteSelection(int deleteMode) {
    emit deleteRequested(deleteMode);
    if (!service_ || !groupListController_) return;
    const DP::DpuiSelectionSummary summary = service_->getSelectionSummary();
    if (summary.selectedFiles <= 0) {
        QMessageBox::information(this, QCoreApplication::translate("UiText", "Note"), QStringLiteral("No items selected for deletion."), QMessageBox::Ok);
        return;
    }
    performDeleteTargets({}, deleteMode);
}

// Deletes one file of one group, as target kind 0 carrying both ids. In single-button mode the
// method is always RemovePermanently; otherwise it is the split button's chosen removal method.
void ScanResultWindow::deleteItem(int64_t groupId, int64_t fileId) {
    DeleteSplitButton* split = bottomBar_->deleteSplitButton();
    if (!service_ || !groupListController_ || !split) return;
    const int method = split->isSingleButtonMode() ? int(RemovePermanently) : split->removalMethod();
    performDeleteTargets({DP::DpuiDeleteTarget{0, groupId, fileId}}, method);
}

// Works like deleteItem, for a whole group: target kind 1 with file id 0. Group ids below 1 are
// ignored.
void ScanResultWindow::deleteGroup(int64_t groupId) {
    DeleteSplitButton* split = bottomBar_->deleteSplitButton();
    if (!service_ || !groupListController_ || !split || groupId < 1) return;
    const int method = split->isSingleButtonMode() ? int(RemovePermanently) : split->removalMethod();
    performDeleteTargets({DP::DpuiDeleteTarget{1, groupId, 0}}, method);
}

// Runs the delete through a DeleteActionHandler and waits for its boolean result on this thread,
// then adds freed bytes and refreshes. The detail panel's display state is taken before the delete
// so that refreshAfterDelete can bring back the same mode and group.
void ScanResultWindow::performDeleteTargets(const QList<DP::DpuiDeleteTarget>& targets, int removalMethod) {
    if (!service_ || !groupListController_) return;
    DeleteRequest request;
    request.sessionId = service_->sessionId();
    request.groupType = groupListController_->groupType();
    request.targets = targets;
    const DetailDisplayState saved =
        workspacePage_->detailPanel() ? workspacePage_->detailPanel()->displayState() : DetailDisplayState{};

    DeleteActionHandler handler;
    handler.setDbPath(service_->dbPath());
    // These QPointer guards let the callback, and the code after executeDelete, see that the
    // window or a cache was destroyed meanwhile, instead of using a dangling pointer.
    QPointer<ScanResultWindow> self(this);
    // Runs on the delete engine's thread before any file is touched; the caches take their own locks.
    QPointer<ResultGroupThumbnailCache> listCache = workspacePage_->groupListPanel()->thumbnailCache();
    GroupThumbnailGridView* grid = workspacePage_->detailPanel()->gridView();
    GroupDetailFlowView* flow = workspacePage_->detailPanel()->flowView();
    QPointer<ResultGroupThumbnailCache> gridCache = grid ? grid->thumbnailCache() : nullptr;
    QPointer<ResultGroupThumbnailCache> flowCache = flow ? flow->thumbnailCache() : nullptr;
    // Empties the thumbnail caches of the group list, grid and flow; the file list passed in is
    // not used. A panel without a grid or flow view gives a null cache, which is skipped.
    handler.setPreDeleteCallback([self, listCache, gridCache, flowCache](const std::vector<std::string>&) {
        if (!self) return;
        for (ResultGroupThumbnailCache* cache : {listCache.data(), gridCache.data(), flowCache.data()})
            if (cache) cache->clear();
    });
    // generation_ is read before the delete so that a window that moved on to other results while
    // it ran is detected below.
    const int startGeneration = generation_;
    DP::DpuiMutationRefreshHint hint;
    const bool ok = handler.executeDelete(request, &hint, removalMethod);
    // Once self is null, nothing here may touch the window.
    if (!self) return;
    // A warning appears only when the handler supplied text; a failure with empty text returns
    // silently.
    if (!ok) {
        if (!handler.errorText().isEmpty())
            QMessageBox::warning(this, QCoreApplication::translate("UiText", "Note"), handler.errorText(), QMessageBox::Ok);
        return;
    }
    // Freed bytes count whatever the window shows now; only the refresh belongs to the same open.
    if (handler.freedBytes() > 0)
        addTotalCleanedBytes(handler.freedBytes());
    if (generation_ != startGeneration) return;
    refreshAfterDelete(hint, saved);
    emit deleteCompleted();
}

// Restores the list row and updates the overview and selection summary. It reloads the group list
// only as far as the hint needs, then shows either an empty page or the detail panel reloaded in
// its saved mode. Mode 1 reopens the saved group ids, mode 2 the filtered groups, and any other
// mode the saved current group.
void ScanResultWindow::refreshAfterDelete(const DP::DpuiMutationRefreshHint& hint, const DetailDisplayState& saved) {
    if (!service_ || !workspacePage_) return;
    ResultGroupListPanel* panel = workspacePage_->groupListPanel();
    // If the saved group is still listed, its new row is restored. If it is gone, the panel's
    // current row is kept, and a negative current row restores nothing.
    if (saved.currentGroupId > 0 && panel) {
        const int row = panel->groupModel()->rowForGroupId(saved.currentGroupId);
        if (row >= 0) workspacePage_->setRowToRestore(row);
        else if (panel->currentSourceRow() >= 0) workspacePage_->setRowToRestore(panel->currentSourceRow());
    }
    updateOverview(service_->getCategoryStats());
    showSelectionSummary(service_->getSelectionSummary());
    const bool listedView = saved.mode == 1 && !saved.groupIds.isEmpty();
    const bool singleView = saved.mode == 0 && saved.currentGroupId > 0;
    bool refresh = false;
    // Example: one group is affected while one group is shown. If refreshSingleGroupRow rewrites
    // that row in place, the list is not reloaded; if it returns false, the whole list is. With
    // any other count, a summary flag or any affected group forces the reload.
    if (hint.affectedGroupIds.size() == 1 && (listedView || singleView))
        refresh = !refreshSingleGroupRow(hint.affectedGroupIds);
    else
        refresh = hint.refreshSummary || !hint.affectedGroupIds.empty();
    if (groupListController_ && refresh) {
        // In the listed-groups mode the reload keeps the list's current selection.
        if (listedView) workspacePage_->setKeepSelectionOnReload(true);
        groupListController_->refresh();
    }
    // Nothing left to list (and no search that hides it): the empty page, not blank or loading panes.
    if (groupListController_ && groupListController_->totalGroups() == 0 &&
        groupListController_->filter().titleQuery.empty()) {
        // Filter 0 gets the empty-type page and any other filter the empty-category page. The
        // detail panel is not reloaded in this case.
        showPage(currentFilter() == 0 ? kEmptyTypePageKind : kEmptyCategoryPageKind);
        return;
    }
    if (detailController_ && workspacePage_->detailPanel()) {
        if (saved.mode == 1) {
            if (!saved.groupIds.isEmpty()) detailController_->showGroups(saved.groupIds);
        } else if (saved.mode == 2) {
            if (groupListController_)
                detailController_->showFilteredGroups(groupListController_->filter(), groupListController_->sort(),
                                                      groupListController_->pageSize());
        } else if (saved.currentGroupId > 0) {
            detailController_->reloadGroupBlock(saved.currentGroupId);
        }
    }
    showPage(kWorkspacePageKind);
}

// Rewrites one list row from fresh data and returns true, or returns false so that the caller
// reloads the whole list. It returns false when the group is not in the model or the query returns
// a row for another id. It also does so when the group is not in the normal state, is ignored, or
// has fewer than 2 items in its first page of up to 500, e.g. a group left with one file.
bool ScanResultWindow::refreshSingleGroupRow(const std::vector<int64_t>& affected) {
    if (!service_ || !groupListController_ || !workspacePage_ || !workspacePage_->groupListPanel()) return false;
    if (affected.size() != 1 || affected.front() <= 0) return false;
    ResultGroupListPanel* panel = workspacePage_->groupListPanel();
    const int64_t groupId = affected.front();
    if (panel->groupModel()->rowForGroupId(groupId) < 0) return false;
    DP::DpuiGroupListItem row;
    const std::vector<DP::DpuiGroupItemView> items =
        service_->queryGroupItems(groupListController_->groupType(), groupId, DP::DpuiItemFilter{},
                                  DP::DpuiSortOption{}, DP::DpuiPageOption{0, 500}, nullptr, &row);
    if (row.groupId != groupId || row.groupState != DP::kGroupStateNormal || row.isIgnored || items.size() < 2)
        return false;
    panel->updateGroupRow(row);
    return true;
}
