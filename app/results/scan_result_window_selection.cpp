// Selections by rule: over one group at once, or over listed or chosen groups as a request to the
// mutation worker, with its progress dialog and the refresh when it completes.
#include "results/scan_result_window.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <map>

#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "results/result_window_pages.h"
#include "results/selection_dialogs.h"
#include "services/ui_log.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"

// Opens only when no tracked request is pending, the filter is not 5, and the service, controllers
// and list panel exist. Including similar images maps to exactOnly 0, and excluding them to 1.
void ScanResultWindow::showSelectionRuleDialog() {
    const int filter = currentFilter();
    if (pendingScopedRequestId_ != 0 || filter == 5 || !service_ || !groupListController_ || !detailController_ ||
        !workspacePage_->groupListPanel())
        return;
    SelectionRuleDialog dialog(this, filter);
    if (dialog.exec() != QDialog::Accepted) return;
    const SelectionRuleDialogChoice choice = dialog.choice();
    requestScopedSelection(choice.selectedGroupsOnly, choice.includeSimilarImages ? 0 : 1, choice.action, choice.rule);
}

// Outside select-all mode, exactly one chosen group with a valid id is handled by
// applyGroupSelection alone. Every other case becomes a scoped request, with listedGroups false in
// select-all mode and true otherwise.
void ScanResultWindow::onSelectionOperationRequested(int action, int rule) {
    ResultGroupListPanel* panel = workspacePage_->groupListPanel();
    if (!panel) return;
    if (!panel->isSelectAllMode()) {
        const QList<qlonglong> chosen = panel->selectedGroupIds();
        if (chosen.size() == 1 && chosen.first() > 0) {
            applyGroupSelection(chosen.first(), action, rule);
            return;
        }
    }
    requestScopedSelection(!panel->isSelectAllMode(), 0, action, rule);
}

// Select All and Clear Selection toggle the group at once through the detail controller. Rule 10
// goes to the mutation worker as a smart-selection request for this group, and any other rule is
// applied by the detail controller directly. Returns false when blocked, or when the request
// cannot be built or queued.
bool ScanResultWindow::applyGroupSelection(int64_t groupId, int action, int rule) {
    if (groupId < 1 || pendingScopedRequestId_ != 0 || currentFilter() == 5 || !service_ || !groupListController_ ||
        !detailController_)
        return false;
    if (action == kSelectAll || action == kClearSelection) {
        detailController_->toggleGroupSelected(groupId, action == kSelectAll);
        return true;
    }
    if (rule == 10) {
        std::optional<ResultMutationRequest> request = makeGroupSmartSelectionRequest(
            generation_, service_->sessionId(), groupListController_->groupType(), groupId, 10);
        if (!request || !enqueueScopedSelection(*request)) {
            UiLog::error("[ScanResultWindow] failed to enqueue single-group smart selection");
            return false;
        }
        return true;
    }
    detailController_->applyGroupSelectionRule(groupId, rule);
    return true;
}

// Gathers the view generation, session, group type, list filter, the list's chosen group ids and
// the detail's current group into a context. When makeScopedSelectionRequest returns nothing, no
// group qualifies and a note is shown.
bool ScanResultWindow::requestScopedSelection(bool listedGroups, int exactOnly, int action, int rule) {
    ResultGroupListPanel* panel = workspacePage_->groupListPanel();
    if (pendingScopedRequestId_ != 0 || currentFilter() == 5 || !service_ || !groupListController_ ||
        !detailController_ || !panel)
        return false;
    ScopedSelectionContext context;
    context.viewGeneration = generation_;
    context.sessionId = service_->sessionId();
    context.groupType = groupListController_->groupType();
    context.filter = groupListController_->filter();
    for (qlonglong id : panel->selectedGroupIds())
        context.chosenGroupIds.push_back(id);
    context.currentGroupId = detailController_->currentGroupId();
    std::optional<ResultMutationRequest> request =
        makeScopedSelectionRequest(context, listedGroups, exactOnly, action, rule);
    if (!request) {
        QMessageBox::information(this, QCoreApplication::translate("UiText", "Note"), QCoreApplication::translate("UiText", "No eligible groups are selected."), QMessageBox::Ok);
        return false;
    }
    if (!enqueueScopedSelection(*request)) {
        UiLog::error("[ScanResultWindow] failed to enqueue scoped selection request");
        return false;
    }
    return true;
}

// Only one tracked request may be pending, and an id of 0 from the service means none could be
// reserved. The pending id and generation are set only after submitMutation succeeds, so a refused
// submit leaves no tracking state.
bool ScanResultWindow::enqueueScopedSelection(ResultMutationRequest request) {
    if (!service_ || pendingScopedRequestId_ != 0) return false;
    const uint64_t id = service_->reserveRequestId();
    if (id == 0) {
        UiLog::error("[ScanResultWindow] failed to reserve scoped selection request ID");
        return false;
    }
    request.requestId = id;
    request.viewGeneration = generation_;
    // A rule over several groups reads the list's loaded rows again on the worker, after its write.
    if (request.selectionScope != 0 && groupListController_)
        request.listRead = groupListController_->listRead();
    if (!service_->submitMutation(request)) return false;
    pendingScopedRequestId_ = id;
    pendingScopedGeneration_ = generation_;
    scopedCompleted_ = scopedTotal_ = 0;
    updateSelectionControls(currentFilter());
    // The progress dialog appears only if the request is still pending in the same generation
    // after 300 ms, so short requests show none. The timer is a child of the window and is freed
    // in endScopedSelectionTracking.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    const int generation = generation_;
    connect(timer, &QTimer::timeout, this, [this, id, generation] {
        if (pendingScopedRequestId_ != id || pendingScopedGeneration_ != generation || generation_ != generation)
            return;
        auto* dialog = new SelectionProgressDialog(this);
        // The dialog is not deleted on close, because endScopedSelectionTracking closes and frees
        // it through progressDialog_.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // Starts from the counts already received while the timer was running.
        dialog->setProgress(scopedCompleted_, scopedTotal_);
        progressDialog_ = dialog;
        dialog->show();
    });
    progressTimer_ = timer;
    timer->start(300);
    return true;
}

// Drops progress for an older request or generation. Counts are stored even before the dialog
// exists, so a dialog shown later starts from them.
void ScanResultWindow::onSelectionProgress(qulonglong requestId, int viewGeneration, qulonglong completedGroups,
                                           qulonglong totalGroups) {
    if (requestId != pendingScopedRequestId_ || viewGeneration != pendingScopedGeneration_ ||
        viewGeneration != generation_)
        return;
    scopedCompleted_ = completedGroups;
    scopedTotal_ = totalGroups;
    if (progressDialog_) progressDialog_->setProgress(completedGroups, totalGroups);
}

// Stops and frees the timer, closes and frees the dialog, clears the pending id and counts, and
// updates the selection controls. The dialog is made closable first because it ignores close
// requests otherwise.
void ScanResultWindow::endScopedSelectionTracking() {
    if (progressTimer_) {
        progressTimer_->stop();
        progressTimer_->deleteLater();
        progressTimer_ = nullptr;
    }
    if (progressDialog_) {
        SelectionProgressDialog* dialog = progressDialog_;
        progressDialog_ = nullptr;
        dialog->setClosable(true);
        dialog->close();
        dialog->deleteLater();
    }
    pendingScopedRequestId_ = 0;
    pendingScopedGeneration_ = 0;
    scopedCompleted_ = scopedTotal_ = 0;
    updateSelectionControls(currentFilter());
}

// A response with requestId 0 is untracked. A tracked response with another id or generation than
// the pending one is stale and ignored, and one whose generation is no longer current only ends
// tracking. An untracked failure is only logged.
void ScanResultWindow::onMutationCompleted(const ResultMutationResponse& r) {
    if (r.kind != kMutationScoped) return;
    const bool scoped = r.requestId != 0;
    if (scoped) {
        if (r.requestId != pendingScopedRequestId_ || r.viewGeneration != pendingScopedGeneration_) return;
        if (r.viewGeneration != generation_) {
            endScopedSelectionTracking();
            return;
        }
    }
    const QString errorText = QString::fromStdString(r.errorText);
    if (!r.ok && !scoped) {
        UiLog::error("[ScanResultWindow] scope selection mutation failed: {}", r.errorText);
        return;
    }
    const bool hasRefresh = !r.hint.affectedGroupIds.empty() || r.hint.refreshGroups || r.hint.refreshItems ||
                            r.hint.refreshSummary || r.hint.refreshStatistics;
    bool summaryFailed = false;
    // The summary in the response is used first. A tracked request with changes reads it again
    // from the service, and a read error sets summaryFailed so that the list is reloaded in full
    // below.
    if (r.summaryOk) {
        showSelectionSummary(r.groupState.summary);
    } else if (scoped && hasRefresh && service_) {
        const DP::DpuiSelectionSummary summary = service_->getSelectionSummary();
        if (service_->hasError()) summaryFailed = true;
        else showSelectionSummary(summary);
    }
    // A failure that changed nothing ends tracking and shows the error. A failure with changes
    // still refreshes, then reports at the end.
    if (!r.ok && !hasRefresh) {
        UiLog::error("[ScanResultWindow] scope selection mutation failed: {}", r.errorText);
        if (scoped) {
            endScopedSelectionTracking();
            QMessageBox::critical(this, QCoreApplication::translate("UiText", "Note"), errorText, QMessageBox::Ok);
        }
        return;
    }
    if (r.viewGeneration != generation_) {
        if (scoped) endScopedSelectionTracking();
        return;
    }
    if (!groupListController_ || !detailController_ || !workspacePage_) {
        if (scoped) {
            endScopedSelectionTracking();
            if (!r.ok) QMessageBox::critical(this, QCoreApplication::translate("UiText", "Note"), errorText, QMessageBox::Ok);
        }
        return;
    }
    const std::vector<int64_t>& affected = r.hint.affectedGroupIds;
    // Scope 2 always reloads the list; scope 1 does when sorting by field 7 or when more than one
    // group changed. Example: scope 0 with one affected group that is in the model repaints only
    // that row's counts.
    bool fullRefresh = r.selectionScope == 2 ||
                       (r.selectionScope == 1 && (groupListController_->sort().field == 7 || affected.size() > 1));
    ResultGroupListPanel* panel = workspacePage_->groupListPanel();
    if (!fullRefresh && affected.size() == 1 && panel->groupModel()->rowForGroupId(affected.front()) >= 0) {
        std::map<int64_t, GroupSelectionCount> counts;
        service_->refreshGroupSelectionCounts(r.groupType, affected, &counts);
        for (const auto& [groupId, count] : counts)
            panel->repaintGroupRow(groupId, count.selectedCount, count.selectedBytes);
        fullRefresh = summaryFailed;
    } else if (!fullRefresh) {
        fullRefresh = true;
    }
    if (fullRefresh) {
        workspacePage_->setKeepSelectionOnReload(true);
        // The worker's re-read rows are used when applyListRows accepts them; otherwise the list
        // is refreshed.
        if (!groupListController_->applyListRows(r.listRows)) groupListController_->refresh();
    }
    // The detail panel reloads for every response that gets this far.
    detailController_->reload();
    if (scoped) {
        endScopedSelectionTracking();
        if (!r.ok) {
            UiLog::error("[ScanResultWindow] scope selection mutation partially failed: {}", r.errorText);
            QMessageBox::critical(this, QCoreApplication::translate("UiText", "Note"), errorText, QMessageBox::Ok);
        }
    }
}

// Non-null from a successful enqueue until endScopedSelectionTracking runs.
QTimer* ScanResultWindow::progressTimer() const {
    return progressTimer_;
}
