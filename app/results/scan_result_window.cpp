#include "results/scan_result_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QWindow>

#include <cmath>
#include <map>

#include "platform/registry.h"
#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "results/result_window_pages.h"
#include "results/selection_dialogs.h"
#include "services/app_settings.h"
#include "services/language_manager.h"
#include "services/telemetry_identity.h"
#include "services/ui_log.h"
#include "services/url_opener.h"
#include "views/group_detail_flow_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/overview_widgets.h"
#include "views/result_bottom_bar.h"
#include "views/result_detail_panel.h"
#include "views/result_detail_tool_bar.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/result_top_bar.h"

namespace {

constexpr int kMaxWidth = 1100;
constexpr int kMaxHeight = 800;
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 500;
const char* kGeometryKey = "ScanResultWindow";
const char* kGeometryValue = "geometry";

QString& geometryStoreOverride() {
    static QString path;
    return path;
}

ScanResultWindow::FileRevealer& fileRevealer() {
    static ScanResultWindow::FileRevealer revealer;
    return revealer;
}

QSize boundedSize(const QRect& available) {
    const int w = std::max(kMinWidth, std::min(kMaxWidth, int(std::lround(available.width() * 0.9))));
    const int h = std::max(kMinHeight, std::min(kMaxHeight, int(std::lround(available.height() * 0.9))));
    return {w, h};
}

QRect centred(const QRect& available, const QSize& size) {
    const QPoint c = available.center();
    return QRect(c.x() - (size.width() - 1) / 2, c.y() - (size.height() - 1) / 2, size.width(), size.height());
}

// Left, then top; then right, then bottom (so a rectangle larger than the area ends on its bottom edge).
QRect movedInside(QRect r, const QRect& a) {
    if (r.left() < a.left()) r.moveLeft(a.left());
    if (r.top() < a.top()) r.moveTop(a.top());
    if (r.right() > a.right()) r.moveRight(a.right());
    if (r.bottom() > a.bottom()) r.moveBottom(a.bottom());
    return r;
}

bool usable(const QRect& r) { return r.left() <= r.right() && r.top() <= r.bottom(); }

}  // namespace

int categoryFilterFromSegmentCode(int code) { return (code >= 2 && code <= 7) ? code - 1 : 0; }

QString formatCompactSize(uint64_t bytes) {
    constexpr uint64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    if (bytes >= kGB) return QString::number(double(bytes) / double(kGB), 'f', 1) + "GB";
    if (bytes >= kMB) return QString::number(double(bytes) / double(kMB), 'f', 1) + "MB";
    if (bytes < kKB) return QString::number(bytes) + "B";
    return QString::number(double(bytes) / double(kKB), 'f', 1) + "KB";
}

QRect resultWindowDefaultRect(const std::optional<QRect>& available) {
    if (!available || !usable(*available)) return QRect(0, 0, kMaxWidth, kMaxHeight);
    return movedInside(centred(*available, boundedSize(*available)), *available);
}

QRect resultWindowRestoredRect(const QRect& restored, const QRect& available) {
    const QSize bound = boundedSize(available);
    const QSize size(std::min(restored.width(), bound.width()), std::min(restored.height(), bound.height()));
    QRect r = (restored.width() > available.width() || restored.height() > available.height())
                  ? centred(available, size)
                  : QRect(restored.topLeft(), size);
    return movedInside(r, available);
}

void ScanResultWindow::setGeometryStorePath(const QString& path) { geometryStoreOverride() = path; }

QString ScanResultWindow::geometryStorePath() {
    if (!geometryStoreOverride().isEmpty()) return geometryStoreOverride();
    return QString::fromStdString(RegistryFilePath().string());
}

ScanResultWindow::FileRevealer ScanResultWindow::setFileRevealer(FileRevealer revealer) {
    FileRevealer previous = std::move(fileRevealer());
    fileRevealer() = std::move(revealer);
    return previous;
}

bool ScanResultWindow::revealFileDefault(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{url.toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    return OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

ScanResultWindow::ScanResultWindow(ResultDataService* service, QWidget* parent)
    : QMainWindow(parent), service_(service) {
    setWindowTitle(QCoreApplication::translate("UiText", "Scan Results"));
    setWindowIcon(QIcon(":/logo.ico"));
    setWindowFlags(windowFlags() | Qt::Window);
    setMinimumSize(400, 500);
    {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        setGeometry(resultWindowDefaultRect(screen ? std::optional<QRect>(screen->availableGeometry())
                                                   : std::nullopt));
    }

    auto* central = new QWidget(this);
    central->setObjectName("ScanResultCentral");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    topBar_ = new ResultTopBar(central);
    layout->addWidget(topBar_);
    auto* topSeparator = new QWidget(central);
    topSeparator->setObjectName("ResultTopSeparator");
    topSeparator->setFixedHeight(1);
    topSeparator->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(topSeparator);
    pageStack_ = new QStackedWidget(central);
    pageStack_->setObjectName("ScanResultPageStack");
    workspacePage_ = new ResultWorkspacePage(pageStack_);
    overviewPage_ = new OverviewPage(pageStack_);
    emptyPage_ = new EmptyResultPage(pageStack_);
    pageStack_->addWidget(workspacePage_);
    pageStack_->addWidget(overviewPage_);
    pageStack_->addWidget(emptyPage_);
    pageStack_->setCurrentIndex(0);
    layout->addWidget(pageStack_, 1);
    auto* bottomSeparator = new QWidget(central);
    bottomSeparator->setObjectName("ResultBottomSeparator");
    bottomSeparator->setFixedHeight(1);
    bottomSeparator->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(bottomSeparator);
    bottomBar_ = new ResultBottomBar(central);
    layout->addWidget(bottomBar_);
    setCentralWidget(central);

    connect(workspacePage_->detailPanel(), &ResultDetailPanel::selectionRulesRequested, this,
            &ScanResultWindow::showSelectionRuleDialog);
    connect(workspacePage_->groupListPanel(), &ResultGroupListPanel::selectAllModeChanged, bottomBar_,
            &ResultBottomBar::setSelectAllStatusVisible);
    connect(workspacePage_->groupListPanel(), &ResultGroupListPanel::selectionOperationRequested, this,
            &ScanResultWindow::onSelectionOperationRequested);
    connect(topBar_, &ResultTopBar::backRequested, this, &ScanResultWindow::backRequested);
    connect(topBar_, &ResultTopBar::overviewRequested, this, [this] { showPage(kOverviewPageKind); });
    connect(topBar_, &ResultTopBar::categoryChanged, this, [this](int code) {
        categoryCode_ = code;
        updateSelectionControls(categoryFilterFromSegmentCode(code));
        currentPage_ = kWorkspacePageKind;
        pageStack_->setCurrentWidget(workspacePage_);
        emit categoryChanged(code);
    });
    connect(bottomBar_, &ResultBottomBar::deleteRequested, this, &ScanResultWindow::deleteSelection);

    restoreWindowGeometry();

    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        setWindowTitle(QCoreApplication::translate("UiText", "Scan Results"));
        topBar_->retranslateUi();
        bottomBar_->retranslateUi();
    });

    if (service_) {
        connect(service_, &ResultDataService::mutationCompleted, this, &ScanResultWindow::onMutationCompleted);
        connect(service_, &ResultDataService::selectionProgress, this, &ScanResultWindow::onSelectionProgress);
        connect(service_, &ResultDataService::mutationShutdownCompleted, this, [this] {
            if (!closePending_) return;
            closePending_ = false;
            close();
        });
    }
}

ScanResultWindow::~ScanResultWindow() {
    UiLog::info("[ScanResultWindow] dtor begin");
    if (GroupListController* list = workspacePage_->groupListController()) list->cancel();
    if (ResultDetailController* detail = workspacePage_->detailController()) detail->cancelAll();
    // The dialogs and timer are children; the service goes with the other children.
}

void ScanResultWindow::disconnectPageWiring() {
    for (const QMetaObject::Connection& c : pageWiring_)
        disconnect(c);
    pageWiring_.clear();
}

bool ScanResultWindow::openResultPage(int groupType) {
    endScopedSelectionTracking();
    generation_ += 1;
    if (!service_ || !service_->isOpen()) {
        UiLog::info("[ScanResultWindow] openResultPage: service not valid");
        return false;
    }
    categoryCode_ = 1;
    topBar_->resetToAllCategory();
    updateSelectionControls(0);
    UiLog::info("[ScanResultWindow] openResultPage sessionId={} gen={}", service_->sessionId(), generation_);
    DeleteSplitButton* split = bottomBar_->deleteSplitButton();
    split->setSingleButtonMode(service_->isCloudSession());

    disconnectPageWiring();
    if (groupListController_) {
        groupListController_->cancel();
        groupListController_->deleteLater();
    }
    if (detailController_) {
        detailController_->cancelAll();
        detailController_->deleteLater();
    }
    groupListController_ = nullptr;
    detailController_ = nullptr;

    auto* list = new GroupListController(service_, this);
    auto* detail = new ResultDetailController(service_, this);
    detail->setGroupType(DP::DpuiGroupType(groupType));
    connect(service_, &ResultDataService::mutationCompleted, detail, &ResultDetailController::onMutationCompleted);
    groupListController_ = list;
    detailController_ = detail;

    ResultDetailPanel* panel = workspacePage_->detailPanel();
    panel->setCloudMode(service_->isCloudSession());
    workspacePage_->setControllers(list, detail);

    auto openError = std::make_shared<QString>();
    auto wire = [this](QMetaObject::Connection c) { pageWiring_.append(c); };
    wire(connect(workspacePage_, &ResultWorkspacePage::categoryEmpty, this,
                 [this] { showPage(kEmptyCategoryPageKind); }));
    wire(connect(detail, &ResultDetailController::selectionChanged, this, [this](int count, uint64_t bytes) {
        bottomBar_->setSelectionSummary(count, formatCompactSize(bytes));
    }));
    wire(connect(detail, &ResultDetailController::groupRowChanged, this, &ScanResultWindow::refreshGroupRow));
    wire(connect(list, &GroupListController::errorOccurred, this, [openError](const QString& message) {
        if (openError->isEmpty()) *openError = message.isEmpty() ? QStringLiteral("error") : message;
        UiLog::info("[ScanResultWindow] list error: {}", message);
    }));
    wire(connect(detail, &ResultDetailController::errorOccurred, this,
                 [](const QString& message) { UiLog::info("[ScanResultWindow] detail error: {}", message); }));
    wire(connect(panel, &ResultDetailPanel::itemDeleteRequested, this, &ScanResultWindow::deleteItem));
    wire(connect(panel, &ResultDetailPanel::itemIgnoreRequested, this, &ScanResultWindow::ignoreItem));
    wire(connect(panel, &ResultDetailPanel::itemShowInExplorerRequested, this, &ScanResultWindow::showItemInExplorer));
    if (GroupThumbnailGridView* grid = panel->gridView()) {
        wire(connect(grid, &GroupThumbnailGridView::groupIgnoreRequested, detail,
                     [detail](std::int64_t groupId) { detail->ignoreGroup(groupId); }));
        wire(connect(grid, &GroupThumbnailGridView::groupSelectionRuleRequested, this,
                     [this](std::int64_t groupId, int rule) { applyGroupSelection(groupId, 0, rule); }));
    }
    wire(connect(panel, &ResultDetailPanel::groupDeleteRequested, this,
                 [this](std::int64_t groupId, int, std::uint64_t) { deleteGroup(groupId); }));
    wire(connect(this, &ScanResultWindow::categoryChanged, this, &ScanResultWindow::applyCategoryFilter));

    list->openFirstPage(DP::DpuiGroupType(groupType));
    split->setSingleButtonMode(service_->isCloudSession());
    panel->setCloudMode(service_->isCloudSession());
    if (!openError->isEmpty()) {
        UiLog::error("[ScanResultWindow] openResultPage failed: {}", *openError);
        return false;
    }
    buildSimilarityMenu();
    const DP::DpuiSelectionSummary summary = service_->getSelectionSummary();
    UiLog::info("[ScanResultWindow] initial selection files={} bytes={}", summary.selectedFiles,
                summary.selectedBytes);
    showSelectionSummary(summary);
    if (service_->isOpen()) updateOverview(service_->getCategoryStats());
    showPage(list->totalGroups() < 1 ? kEmptyTypePageKind : kWorkspacePageKind);
    return true;
}

void ScanResultWindow::showSelectionSummary(const DP::DpuiSelectionSummary& summary) {
    bottomBar_->setSelectionSummary(int(summary.selectedFiles), formatCompactSize(uint64_t(std::max<int64_t>(0, summary.selectedBytes))));
}

void ScanResultWindow::buildSimilarityMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("filterMenu");
    menu->setStyleSheet(
        "QMenu{background:#fff;border:1px solid #e2e8f0;border-radius:6px;padding:4px}QMenu::item{padding:6px "
        "24px;margin:2px 4px;border-radius:4px}QMenu::item:selected{background:#eff6ff;color:#1e40af}QMenu::"
        "separator{height:1px;background:#e2e8f0;margin:4px 8px}");
    auto* box = new QWidget(menu);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 5, 10, 5);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Similarity"), box));
    row->addStretch();
    auto* value = new QLabel(QStringLiteral("60"), box);
    value->setObjectName("ResultSimilarityFilterValue");
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(30);
    row->addWidget(value);
    v->addLayout(row);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName("ResultSimilarityFilterSlider");
    slider->setRange(60, 100);
    slider->setValue(60);
    v->addWidget(slider);
    box->setStyleSheet("QLabel{font:9pt} QSlider{margin-top:4px;margin-bottom:4px}");
    connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setText(QString::number(v)); });
    ResultDetailToolBar* toolBar = workspacePage_->detailPanel()->toolBar();
    connect(slider, &QSlider::sliderReleased, this, [this, slider, toolBar] {
        if (!detailController_) return;
        detailController_->applyScoreFilter(slider->value() / 100.0);
        toolBar->setFilterActive(slider->value() > 60);
    });
    if (detailController_) {
        connect(detailController_, &ResultDetailController::detailItemFilterReset, slider, [slider, value, toolBar] {
            const QSignalBlocker block(slider);
            slider->setValue(60);
            value->setText(QStringLiteral("60"));
            toolBar->setFilterActive(false);
        });
    }
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(box);
    menu->addAction(action);
    toolBar->filterButton()->setMenu(menu);
    filterMenu_ = menu;
    slider_ = slider;
}

void ScanResultWindow::applyCategoryFilter(int code) {
    if (!groupListController_) return;
    const int filter = categoryFilterFromSegmentCode(code);
    updateSelectionControls(filter);
    workspacePage_->groupListPanel()->clearSearchSilently();
    groupListController_->setCategory(filter);
    groupListController_->filter().category = filter;
    groupListController_->filter().titleQuery.clear();
    groupListController_->reload();
}

void ScanResultWindow::updateOverview(const std::vector<DP::DpuiCategoryStat>& stats) {
    struct Cat {
        int category;
        const char* name;
        const char* color;
    };
    static const Cat kCats[] = {{1, "Document", "#F1A155"}, {2, "Image", "#5B8FE6"}, {3, "Music", "#EC564C"},
                                {4, "Video", "#71DBCE"},    {5, "Folder", "#FADF62"}, {6, "Other", "#9B9B9B"}};
    QList<OverviewCategoryEntry> entries;
    uint64_t total = 0;
    for (const Cat& cat : kCats) {
        OverviewCategoryEntry entry;
        entry.name = QString::fromLatin1(cat.name);
        entry.color = QColor(cat.color);
        entry.sizeText = QStringLiteral("0 B");
        for (const DP::DpuiCategoryStat& stat : stats) {
            if (stat.category != cat.category) continue;
            entry.itemCount = int(stat.itemCount);
            entry.sizeText = formatCompactSize(uint64_t(std::max<int64_t>(0, stat.totalSizeBytes)));
            total += uint64_t(std::max<int64_t>(0, stat.totalSizeBytes));
            break;
        }
        entries.append(entry);
    }
    const QString totalText = formatCompactSize(total);
    overviewPage_->donut()->setEntries(entries, totalText);
    overviewPage_->summaryList()->setEntries(entries, totalText);
}

void ScanResultWindow::refreshGroupRow(int64_t groupId) {
    if (!service_ || !workspacePage_ || !groupListController_) return;
    DP::DpuiGroupListItem row;
    service_->queryGroupItems(groupListController_->groupType(), groupId, DP::DpuiItemFilter{}, DP::DpuiSortOption{},
                              DP::DpuiPageOption{0, 500}, nullptr, &row);
    if (row.groupId == groupId) workspacePage_->groupListPanel()->updateGroupRow(row);
}

void ScanResultWindow::showPage(int kind) {
    currentPage_ = kind;
    if (kind == kOverviewPageKind) pageStack_->setCurrentWidget(overviewPage_);
    else if (kind == kEmptyTypePageKind || kind == kEmptyCategoryPageKind) pageStack_->setCurrentWidget(emptyPage_);
    else pageStack_->setCurrentWidget(workspacePage_);
}

void ScanResultWindow::updateSelectionControls(int filter) {
    const bool enabled = filter != 5 && pendingScopedRequestId_ == 0;
    workspacePage_->detailPanel()->toolBar()->selectionRulesButton()->setEnabled(enabled);
    workspacePage_->groupListPanel()->setSelectionRuleContext(filter, enabled);
}

// ---------------------------------------------------------------- geometry, show, close

void ScanResultWindow::restoreWindowGeometry() {
    platform::RegistryFile registry(geometryStorePath().toStdString());
    const std::optional<std::string> text = registry.ReadString(kGeometryKey, kGeometryValue);
    if (!text || text->empty()) return;
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(*text));
    if (bytes.isEmpty() || !restoreGeometry(bytes)) return;
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen || !usable(screen->availableGeometry())) return;
    const QRect restored = geometry();
    if (!restored.isValid()) {
        setGeometry(restored);
        return;
    }
    setGeometry(resultWindowRestoredRect(restored, screen->availableGeometry()));
}

void ScanResultWindow::saveWindowGeometry() {
    platform::RegistryFile registry(geometryStorePath().toStdString());
    std::string error;
    if (!registry.Write(kGeometryKey, {{kGeometryValue, saveGeometry().toBase64().toStdString()}}, &error))
        UiLog::warn("[ScanResultWindow] geometry not saved: {}", error);
}

void ScanResultWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Not owned by the main window: a task-bar entry of its own.
    if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
}

void ScanResultWindow::closeEvent(QCloseEvent* event) {
    saveWindowGeometry();
    if (GroupListController* list = workspacePage_->groupListController()) list->cancel();
    if (ResultDetailController* detail = workspacePage_->detailController()) detail->cancelAll();
    if (service_ && !service_->beginMutationShutdown()) {
        closePending_ = true;
        event->ignore();
        return;
    }
    if (event->spontaneous()) emit backRequested();
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------- rule selections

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

bool ScanResultWindow::enqueueScopedSelection(ResultMutationRequest request) {
    if (!service_ || pendingScopedRequestId_ != 0) return false;
    const uint64_t id = service_->reserveRequestId();
    if (id == 0) {
        UiLog::error("[ScanResultWindow] failed to reserve scoped selection request ID");
        return false;
    }
    request.requestId = id;
    request.viewGeneration = generation_;
    if (!service_->submitMutation(request)) return false;
    pendingScopedRequestId_ = id;
    pendingScopedGeneration_ = generation_;
    scopedCompleted_ = scopedTotal_ = 0;
    updateSelectionControls(currentFilter());
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    const int generation = generation_;
    connect(timer, &QTimer::timeout, this, [this, id, generation] {
        if (pendingScopedRequestId_ != id || pendingScopedGeneration_ != generation || generation_ != generation)
            return;
        auto* dialog = new SelectionProgressDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setProgress(scopedCompleted_, scopedTotal_);
        progressDialog_ = dialog;
        dialog->show();
    });
    progressTimer_ = timer;
    timer->start(300);
    return true;
}

void ScanResultWindow::onSelectionProgress(qulonglong requestId, int viewGeneration, qulonglong completedGroups,
                                           qulonglong totalGroups) {
    if (requestId != pendingScopedRequestId_ || viewGeneration != pendingScopedGeneration_ ||
        viewGeneration != generation_)
        return;
    scopedCompleted_ = completedGroups;
    scopedTotal_ = totalGroups;
    if (progressDialog_) progressDialog_->setProgress(completedGroups, totalGroups);
}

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
    if (r.summaryOk) {
        showSelectionSummary(r.groupState.summary);
    } else if (scoped && hasRefresh && service_) {
        const DP::DpuiSelectionSummary summary = service_->getSelectionSummary();
        if (service_->hasError()) summaryFailed = true;
        else showSelectionSummary(summary);
    }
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
        groupListController_->refresh();
    }
    detailController_->reload();
    if (scoped) {
        endScopedSelectionTracking();
        if (!r.ok) {
            UiLog::error("[ScanResultWindow] scope selection mutation partially failed: {}", r.errorText);
            QMessageBox::critical(this, QCoreApplication::translate("UiText", "Note"), errorText, QMessageBox::Ok);
        }
    }
}

// ---------------------------------------------------------------- deletes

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

void ScanResultWindow::deleteItem(int64_t groupId, int64_t fileId) {
    DeleteSplitButton* split = bottomBar_->deleteSplitButton();
    if (!service_ || !groupListController_ || !split) return;
    const int method = split->isSingleButtonMode() ? int(RemovePermanently) : split->removalMethod();
    performDeleteTargets({DP::DpuiDeleteTarget{0, groupId, fileId}}, method);
}

void ScanResultWindow::deleteGroup(int64_t groupId) {
    DeleteSplitButton* split = bottomBar_->deleteSplitButton();
    if (!service_ || !groupListController_ || !split || groupId < 1) return;
    const int method = split->isSingleButtonMode() ? int(RemovePermanently) : split->removalMethod();
    performDeleteTargets({DP::DpuiDeleteTarget{1, groupId, 0}}, method);
}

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
    QPointer<ScanResultWindow> self(this);
    // Runs on the delete engine's thread before any file is touched; the caches take their own locks.
    QPointer<ResultGroupThumbnailCache> listCache = workspacePage_->groupListPanel()->thumbnailCache();
    GroupThumbnailGridView* grid = workspacePage_->detailPanel()->gridView();
    GroupDetailFlowView* flow = workspacePage_->detailPanel()->flowView();
    QPointer<ResultGroupThumbnailCache> gridCache = grid ? grid->thumbnailCache() : nullptr;
    QPointer<ResultGroupThumbnailCache> flowCache = flow ? flow->thumbnailCache() : nullptr;
    handler.setPreDeleteCallback([self, listCache, gridCache, flowCache](const std::vector<std::string>&) {
        if (!self) return;
        for (ResultGroupThumbnailCache* cache : {listCache.data(), gridCache.data(), flowCache.data()})
            if (cache) cache->clear();
    });
    const int startGeneration = generation_;
    DP::DpuiMutationRefreshHint hint;
    const bool ok = handler.executeDelete(request, &hint, removalMethod);
    if (!self) return;
    if (!ok) {
        if (!handler.errorText().isEmpty())
            QMessageBox::warning(this, QCoreApplication::translate("UiText", "Note"), handler.errorText(), QMessageBox::Ok);
        return;
    }
    // Freed bytes count whatever the window shows now; only the refresh belongs to the same open.
    if (handler.freedBytes() > 0) {
        AppSettings* settings = AppSettings::instance();
        settings->setInt64(SettingKeys::StatsTotalCleanedBytes,
                           settings->getInt64(SettingKeys::StatsTotalCleanedBytes) + handler.freedBytes());
        settings->save(AppSettings::settingsFilePath());
    }
    if (generation_ != startGeneration) return;
    refreshAfterDelete(hint, saved);
    emit deleteCompleted();
}

void ScanResultWindow::refreshAfterDelete(const DP::DpuiMutationRefreshHint& hint, const DetailDisplayState& saved) {
    if (!service_ || !workspacePage_) return;
    ResultGroupListPanel* panel = workspacePage_->groupListPanel();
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
    if (hint.affectedGroupIds.size() == 1 && (listedView || singleView))
        refresh = !refreshSingleGroupRow(hint.affectedGroupIds);
    else
        refresh = hint.refreshSummary || !hint.affectedGroupIds.empty();
    if (groupListController_ && refresh) {
        if (listedView) workspacePage_->setKeepSelectionOnReload(true);
        groupListController_->refresh();
    }
    // Nothing left to list (and no search that hides it): the empty page, not blank or loading panes.
    if (groupListController_ && groupListController_->totalGroups() == 0 &&
        groupListController_->filter().titleQuery.empty()) {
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

// ---------------------------------------------------------------- item actions

void ScanResultWindow::ignoreItem(int64_t groupId, int64_t fileId) {
    if (detailController_) detailController_->ignoreItem(groupId, fileId);
}

void ScanResultWindow::showItemInExplorer(int64_t groupId, int64_t fileId) {
    const DP::DpuiGroupItemView* item = nullptr;
    for (const GroupItems& group : workspacePage_->detailPanel()->groupItems()) {
        for (const DP::DpuiGroupItemView& candidate : group.items) {
            if (candidate.fileId == fileId) {
                item = &candidate;
                break;
            }
        }
        if (item) break;
    }
    if (!item) {
        UiLog::error("[ScanResultWindow] open item failed: item not found groupId={} fileId={}", groupId, fileId);
        return;
    }
    if ((service_ && service_->isCloudSession()) || !item->webUrl.empty()) {
        if (item->webUrl.empty()) {
            UiLog::error("[ScanResultWindow] open cloud item failed: empty URL groupId={} fileId={}", groupId, fileId);
            return;
        }
        // The address comes from the provider: anything but a web page could start a local program.
        const QUrl url(QString::fromStdString(item->webUrl));
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https")) {
            UiLog::error("[ScanResultWindow] open cloud item refused: scheme \"{}\" groupId={} fileId={}", scheme,
                         groupId, fileId);
            return;
        }
        if (!OpenUrl(url))
            UiLog::error("[ScanResultWindow] open cloud item failed: launch rejected groupId={} fileId={}", groupId,
                         fileId);
        return;
    }
    if (item->path.empty()) {
        UiLog::error("[ScanResultWindow] open local item failed: empty path groupId={} fileId={}", groupId, fileId);
        return;
    }
    const QString path = QString::fromStdString(item->path);
    if (item->itemKind == "folder") {
        if (!OpenUrl(QUrl::fromLocalFile(path)))
            UiLog::error("[ScanResultWindow] open folder failed: launch rejected groupId={} fileId={}", groupId, fileId);
        return;
    }
    const FileRevealer& revealer = fileRevealer();
    const bool started = revealer ? revealer(path) : revealFileDefault(path);
    if (!started)
        UiLog::error("[ScanResultWindow] show file failed: file manager launch rejected groupId={} fileId={}", groupId,
                     fileId);
}

QTimer* ScanResultWindow::progressTimer() const {
    return progressTimer_;
}
