/*
 * Implements the result window: the constructor builds the top bar, the page stack and the bottom
 * bar once and wires them for the window's whole life, while openResultPage replaces both
 * controllers on every open and records their connections in pageWiring_ so the next open can drop
 * them. Rule selections, similarity and category filters go through the current controllers, which
 * are held as QPointer and checked before use. Item actions look the item up among the detail
 * panel's loaded groups, then open a web page, open a folder, or show a file through the
 * replaceable revealer.
 */
#include "results/scan_result_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "results/result_window_pages.h"
#include "results/selection_dialogs.h"
#include "services/language_manager.h"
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

// A function-local static that starts as an empty function, so showItemInExplorer uses
// revealFileDefault until a revealer is installed.
ScanResultWindow::FileRevealer& fileRevealer() {
    static ScanResultWindow::FileRevealer revealer;
    return revealer;
}

}  // namespace

// Codes 2..7 map to filters 1..6; any other code, including 1 (all), gives 0. Example: code 3
// gives 3 - 1 = 2.
int categoryFilterFromSegmentCode(int code) { return (code >= 2 && code <= 7) ? code - 1 : 0; }

// Thresholds are checked largest first, and only byte counts below 1024 print without a decimal.
// Example: 1536 is at least 1024 but below 1 MB, so it gives 1536 / 1024 = "1.5KB".
QString formatCompactSize(uint64_t bytes) {
    constexpr uint64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    if (bytes >= kGB) return QString::number(double(bytes) / double(kGB), 'f', 1) + "GB";
    if (bytes >= kMB) return QString::number(double(bytes) / double(kMB), 'f', 1) + "MB";
    if (bytes < kKB) return QString::number(bytes) + "B";
    return QString::number(double(bytes) / double(kKB), 'f', 1) + "KB";
}

// Swaps in the new revealer and hands back the old one, so a caller can put it back; passing an
// empty function restores the default path.
ScanResultWindow::FileRevealer ScanResultWindow::setFileRevealer(FileRevealer revealer) {
    FileRevealer previous = std::move(fileRevealer());
    fileRevealer() = std::move(revealer);
    return previous;
}

// Blocks for up to 3000 ms on the session bus. When there is no connection, or the reply is an
// error or a timeout rather than a ReplyMessage, it falls back to opening the parent folder, and
// the result is then whatever OpenUrl returns.
bool ScanResultWindow::revealFileDefault(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // ShowItems takes a list of file URIs and a startup id; the id is sent empty.
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{url.toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    return OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// Places the window on the screen under the cursor, else on the primary screen; with no screen at
// all the default rectangle gets no area to fit.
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
    // Stack indexes are workspace 0, overview 1, empty 2, which differ from the
    // ResultWindowPageKind values; showPage therefore selects pages by widget, never by index.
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

    // These connections are made once and are not in pageWiring_, so they survive every reopen.
    connect(workspacePage_->detailPanel(), &ResultDetailPanel::selectionRulesRequested, this,
            &ScanResultWindow::showSelectionRuleDialog);
    connect(workspacePage_->groupListPanel(), &ResultGroupListPanel::selectAllModeChanged, bottomBar_,
            &ResultBottomBar::setSelectAllStatusVisible);
    connect(workspacePage_->groupListPanel(), &ResultGroupListPanel::selectionOperationRequested, this,
            &ScanResultWindow::onSelectionOperationRequested);
    connect(topBar_, &ResultTopBar::backRequested, this, &ScanResultWindow::backRequested);
    connect(topBar_, &ResultTopBar::overviewRequested, this, [this] { showPage(kOverviewPageKind); });
    // A category change always returns to the workspace page, even from the overview. The emitted
    // categoryChanged reaches applyCategoryFilter only through the connection openResultPage
    // records, so the filter applies only once a page has been opened.
    connect(topBar_, &ResultTopBar::categoryChanged, this, [this](int code) {
        categoryCode_ = code;
        updateSelectionControls(categoryFilterFromSegmentCode(code));
        currentPage_ = kWorkspacePageKind;
        pageStack_->setCurrentWidget(workspacePage_);
        emit categoryChanged(code);
    });
    connect(bottomBar_, &ResultBottomBar::deleteRequested, this, &ScanResultWindow::deleteSelection);

    // Runs after the default geometry is set, so a stored rectangle can take its place.
    restoreWindowGeometry();

    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        setWindowTitle(QCoreApplication::translate("UiText", "Scan Results"));
        topBar_->retranslateUi();
        bottomBar_->retranslateUi();
    });

    if (service_) {
        connect(service_, &ResultDataService::mutationCompleted, this, &ScanResultWindow::onMutationCompleted);
        connect(service_, &ResultDataService::selectionProgress, this, &ScanResultWindow::onSelectionProgress);
        // Does nothing unless a close is pending; the flag is cleared before close() so each
        // pending close closes the window once.
        connect(service_, &ResultDataService::mutationShutdownCompleted, this, [this] {
            if (!closePending_) return;
            closePending_ = false;
            close();
        });
    }
}

// Stops work still running in the current controllers before the children are destroyed; the
// QPointers are null for a controller already gone.
ScanResultWindow::~ScanResultWindow() {
    UiLog::info("[ScanResultWindow] dtor begin");
    if (GroupListController* list = workspacePage_->groupListController()) list->cancel();
    if (ResultDetailController* detail = workspacePage_->detailController()) detail->cancelAll();
    // The dialogs and timer are children; the service goes with the other children.
}

// Drops only the connections recorded by openResultPage; the constructor's connections stay.
void ScanResultWindow::disconnectPageWiring() {
    for (const QMetaObject::Connection& c : pageWiring_)
        disconnect(c);
    pageWiring_.clear();
}

// Returns false when the service is missing or not open, or when the list controller reports an
// error while its first page opens. On success the old controllers are gone, new ones are wired,
// and the empty page or the workspace page is shown.
bool ScanResultWindow::openResultPage(int groupType) {
    endScopedSelectionTracking();
    // The generation is bumped before the service check, so even a failed open moves it on.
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
    // Cancelled first so no more results arrive, then deleted from the event loop rather than at
    // once, because this call may be running inside one of their own signals.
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
    // Not recorded in pageWiring_; Qt drops it when the detail controller is destroyed.
    connect(service_, &ResultDataService::mutationCompleted, detail, &ResultDetailController::onMutationCompleted);
    groupListController_ = list;
    detailController_ = detail;

    ResultDetailPanel* panel = workspacePage_->detailPanel();
    panel->setCloudMode(service_->isCloudSession());
    workspacePage_->setControllers(list, detail);

    // Shared because the error handler outlives this call: its connection stays until the next
    // disconnectPageWiring. Only the first error is kept, and an empty message becomes "error" so
    // the emptiness test still sees it.
    auto openError = std::make_shared<QString>();
    auto wire = [this](QMetaObject::Connection c) { pageWiring_.append(c); };
    // Every connection made through wire is one the next open removes, so each open's handlers
    // reach only that open's controllers.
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
    // Only errors emitted before openFirstPage returns are seen here; a later error is recorded in
    // openError but changes nothing.
    if (!openError->isEmpty()) {
        UiLog::error("[ScanResultWindow] openResultPage failed: {}", *openError);
        return false;
    }
    // Built after the new detail controller exists, so the slider's reset connection attaches to
    // that controller.
    buildSimilarityMenu();
    const DP::DpuiSelectionSummary summary = service_->getSelectionSummary();
    UiLog::info("[ScanResultWindow] initial selection files={} bytes={}", summary.selectedFiles,
                summary.selectedBytes);
    showSelectionSummary(summary);
    if (service_->isOpen()) updateOverview(service_->getCategoryStats());
    // A group type with no groups shows the empty page instead of the workspace.
    showPage(list->totalGroups() < 1 ? kEmptyTypePageKind : kWorkspacePageKind);
    return true;
}

void ScanResultWindow::showSelectionSummary(const DP::DpuiSelectionSummary& summary) {
    // A negative byte count is clamped to zero before it becomes unsigned.
    bottomBar_->setSelectionSummary(int(summary.selectedFiles), formatCompactSize(uint64_t(std::max<int64_t>(0, summary.selectedBytes))));
}

// The slider covers 60..100, and on release that value becomes a score threshold of 0.60..1.00 for
// the detail controller; the filter button shows as active only above 60.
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
    // The threshold applies only on release. Keyboard or wheel moves fire only valueChanged, which
    // updates the label alone.
    connect(slider, &QSlider::sliderReleased, this, [this, slider, toolBar] {
        if (!detailController_) return;
        detailController_->applyScoreFilter(slider->value() / 100.0);
        toolBar->setFilterActive(slider->value() > 60);
    });
    if (detailController_) {
        connect(detailController_, &ResultDetailController::detailItemFilterReset, slider, [slider, value, toolBar] {
            // Blocking the slider suppresses valueChanged, so the label is reset by hand next.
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

// Does nothing before a list controller exists. The search box is cleared silently and the title
// query emptied, so the reload lists the whole chosen category.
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

// Always yields six entries in a fixed order, one per category in kCats. A category with no stat
// keeps a zero count and "0 B" (with a space, unlike formatCompactSize's "0B"). Only the first
// stat matching each category counts, and stats for any other category are not added to the total.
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

// Reads the group's row summary through a first-page query of up to 500 items with default filter
// and sort. The row is applied only when the returned groupId matches, so an unfilled row changes
// nothing.
void ScanResultWindow::refreshGroupRow(int64_t groupId) {
    if (!service_ || !workspacePage_ || !groupListController_) return;
    DP::DpuiGroupListItem row;
    service_->queryGroupItems(groupListController_->groupType(), groupId, DP::DpuiItemFilter{}, DP::DpuiSortOption{},
                              DP::DpuiPageOption{0, 500}, nullptr, &row);
    if (row.groupId == groupId) workspacePage_->groupListPanel()->updateGroupRow(row);
}

// Any kind other than the overview or the two empty kinds shows the workspace; both empty kinds
// share one page.
void ScanResultWindow::showPage(int kind) {
    currentPage_ = kind;
    if (kind == kOverviewPageKind) pageStack_->setCurrentWidget(overviewPage_);
    else if (kind == kEmptyTypePageKind || kind == kEmptyCategoryPageKind) pageStack_->setCurrentWidget(emptyPage_);
    else pageStack_->setCurrentWidget(workspacePage_);
}

void ScanResultWindow::updateSelectionControls(int filter) {
    // Rule selection is disabled under filter 5 and while a scoped selection request is still
    // pending.
    const bool enabled = filter != 5 && pendingScopedRequestId_ == 0;
    workspacePage_->detailPanel()->toolBar()->selectionRulesButton()->setEnabled(enabled);
    workspacePage_->groupListPanel()->setSelectionRuleContext(filter, enabled);
}

void ScanResultWindow::ignoreItem(int64_t groupId, int64_t fileId) {
    if (detailController_) detailController_->ignoreItem(groupId, fileId);
}

// The item is matched by fileId alone across all loaded groups; groupId only goes into the log
// lines.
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
    // The web path is taken for a cloud session or for any item with a web address. A cloud item
    // without an address stops here rather than falling through to the local path.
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
    // A folder is opened itself rather than shown inside its parent.
    if (item->itemKind == "folder") {
        if (!OpenUrl(QUrl::fromLocalFile(path)))
            UiLog::error("[ScanResultWindow] open folder failed: launch rejected groupId={} fileId={}", groupId, fileId);
        return;
    }
    const FileRevealer& revealer = fileRevealer();
    // An installed revealer takes the place of the D-Bus default entirely.
    const bool started = revealer ? revealer(path) : revealFileDefault(path);
    if (!started)
        UiLog::error("[ScanResultWindow] show file failed: file manager launch rejected groupId={} fileId={}", groupId,
                     fileId);
}
