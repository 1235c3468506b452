#pragma once

// The window of one open result: top bar, page stack (workspace, overview, empty page), bottom bar; the
// controllers of each open, category and similarity filters, rule selections (one scoped selection at a
// time with a delayed progress dialog), deletes followed by a refresh, and the item actions.
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_result_records.h"
#include "results/delete_action_handler.h"
#include "results/group_list_controller.h"
#include "results/result_detail_controller.h"
#include "results/result_mutation_records.h"
#include "results/selection_dialogs.h"
#include "views/detail_records.h"

class EmptyResultPage;
class GroupListController;
class OverviewPage;
class QMenu;
class QSlider;
class QStackedWidget;
class ResultBottomBar;
class ResultDataService;
class ResultDetailController;
class ResultTopBar;
class ResultWorkspacePage;
class SelectionProgressDialog;
class QTimer;

// Top bar code (1 all .. 7 other) to the result category filter (0 all, 1 document .. 6 other).
int categoryFilterFromSegmentCode(int code);
// "0B", "1023B", "1.5KB", "1.0MB", "1.0GB": one decimal, no space.
QString formatCompactSize(uint64_t bytes);

// The window's first rectangle on an available screen area (none: 1100 x 800 at 0, 0).
QRect resultWindowDefaultRect(const std::optional<QRect>& available);
// A restored rectangle brought back within the bounds of the area.
QRect resultWindowRestoredRect(const QRect& restored, const QRect& available);

enum ResultWindowPageKind : int { kOverviewPageKind = 0, kWorkspacePageKind = 1, kEmptyTypePageKind = 2,
                                  kEmptyCategoryPageKind = 3 };

class ScanResultWindow : public QMainWindow {
    Q_OBJECT
public:
    // Shows a local file in the desktop's file manager; false when nothing could be started.
    using FileRevealer = std::function<bool(const QString& path)>;

    ScanResultWindow(ResultDataService* service, QWidget* parent = nullptr);
    ~ScanResultWindow() override;

    bool openResultPage(int groupType);

    // Seams: where the geometry is kept (default: the registry file of the application data folder) and
    // how a local file is shown (default: the file manager over D-Bus, else its folder opened).
    static void setGeometryStorePath(const QString& path);
    static QString geometryStorePath();
    static FileRevealer setFileRevealer(FileRevealer revealer);
    // The file manager's ShowItems over D-Bus, else the parent folder through the URL opener.
    static bool revealFileDefault(const QString& path);

    // Accessors for the holder and for checks.
    ResultTopBar* topBar() const { return topBar_; }
    ResultBottomBar* bottomBar() const { return bottomBar_; }
    QStackedWidget* pageStack() const { return pageStack_; }
    ResultWorkspacePage* workspacePage() const { return workspacePage_; }
    OverviewPage* overviewPage() const { return overviewPage_; }
    EmptyResultPage* emptyPage() const { return emptyPage_; }
    GroupListController* groupListController() const { return groupListController_; }
    ResultDetailController* detailController() const { return detailController_; }
    QMenu* similarityMenu() const { return filterMenu_; }
    QSlider* similaritySlider() const { return slider_; }
    int currentPage() const { return currentPage_; }
    int categoryCode() const { return categoryCode_; }
    int generation() const { return generation_; }
    uint64_t pendingScopedRequestId() const { return pendingScopedRequestId_; }
    SelectionProgressDialog* progressDialog() const { return progressDialog_; }
    // The single-shot timer that shows the progress dialog of a selection still running after 300 ms.
    QTimer* progressTimer() const;
    bool isClosePending() const { return closePending_; }

    // Selection and deletes (also reached from the views' signals).
    void showSelectionRuleDialog();
    void onSelectionOperationRequested(int action, int rule);
    bool applyGroupSelection(int64_t groupId, int action, int rule);
    bool requestScopedSelection(bool listedGroups, int exactOnly, int action, int rule);
    bool enqueueScopedSelection(ResultMutationRequest request);
    void onSelectionProgress(qulonglong requestId, int viewGeneration, qulonglong completedGroups,
                             qulonglong totalGroups);
    void endScopedSelectionTracking();
    void onMutationCompleted(const ResultMutationResponse& response);
    void deleteSelection(int deleteMode);
    void deleteItem(int64_t groupId, int64_t fileId);
    void deleteGroup(int64_t groupId);
    void ignoreItem(int64_t groupId, int64_t fileId);
    void showItemInExplorer(int64_t groupId, int64_t fileId);

signals:
    void backRequested();
    void deleteRequested(int deleteMode);
    void deleteCompleted();
    void categoryChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreWindowGeometry();
    void saveWindowGeometry();
    void showPage(int kind);
    void updateSelectionControls(int filter);
    void applyCategoryFilter(int code);
    void updateOverview(const std::vector<DP::DpuiCategoryStat>& stats);
    void buildSimilarityMenu();
    void refreshGroupRow(int64_t groupId);
    void showSelectionSummary(const DP::DpuiSelectionSummary& summary);
    void performDeleteTargets(const QList<DP::DpuiDeleteTarget>& targets, int removalMethod);
    void refreshAfterDelete(const DP::DpuiMutationRefreshHint& hint, const DetailDisplayState& saved);
    bool refreshSingleGroupRow(const std::vector<int64_t>& affected);
    int currentFilter() const { return categoryFilterFromSegmentCode(categoryCode_); }
    void disconnectPageWiring();

    ResultDataService* service_ = nullptr;
    QPointer<GroupListController> groupListController_;
    QPointer<ResultDetailController> detailController_;
    ResultTopBar* topBar_ = nullptr;
    ResultBottomBar* bottomBar_ = nullptr;
    QStackedWidget* pageStack_ = nullptr;
    OverviewPage* overviewPage_ = nullptr;
    ResultWorkspacePage* workspacePage_ = nullptr;
    EmptyResultPage* emptyPage_ = nullptr;
    int currentPage_ = kWorkspacePageKind;
    int categoryCode_ = 1;
    int generation_ = 0;
    uint64_t pendingScopedRequestId_ = 0;
    int pendingScopedGeneration_ = 0;
    uint64_t scopedCompleted_ = 0;
    uint64_t scopedTotal_ = 0;
    QPointer<QTimer> progressTimer_;
    QPointer<SelectionProgressDialog> progressDialog_;
    bool closePending_ = false;
    QPointer<QMenu> filterMenu_;
    QPointer<QSlider> slider_;
    QList<QMetaObject::Connection> pageWiring_;
};
