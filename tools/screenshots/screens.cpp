#include "screens.h"
#include "result_window_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QToolButton>

#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>

#include "deruravad/app_data.h"
#include "deruravad/run_interface.h"
#include "home/cloud_account_service.h"
#include "home/cloud_folder_dialog.h"
#include "home/cloud_reauth_dialog.h"
#include "home/cloud_service_facade.h"
#include "home/home_card_configs.h"
#include "home/home_page_widget.h"
#include "home/scan_session_store.h"
#include "home/round_progress_bar.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_progress_page.h"
#include "shell/about_dialog.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/feedback_dialog.h"
#include "shell/main_window.h"
#include "shell/settings/duplicate_settings_page.h"
#include "shell/settings/general_settings_page.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/similar_images_settings_page.h"
#include "shell/widgets/pill_button_group.h"
#include "shell/widgets/settings_form_widgets.h"
#include "shell/widgets/spinner_widget.h"
#include "ui_text.h"
#include "results/delete_action_handler.h"
#include "results/delete_confirm_dialog.h"
#include "results/delete_progress_dialog.h"
#include "results/startup_checker.h"
#include "views/result_group_list_model.h"
#include "window/main_window_scans.h"
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/group_detail_flow_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/overview_widgets.h"
#include "views/result_detail_panel.h"
#include "views/result_detail_tool_bar.h"
#include "views/file_preview_widget.h"
#include "views/group_table_view.h"
#include "views/result_bottom_bar.h"
#include "views/result_top_bar.h"
#include "views/segmented_icon_button_bar.h"
#include "views/thumbnail_grid_model.h"

#include <QCoreApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

namespace {

QStringList ruleLabels(int category) {
    QStringList labels;
    for (const UiText::RuleOption& option : UiText::smartSelectionRuleOptions(category)) {
        labels.append(option.label);
    }
    return labels;
}

// The shared widgets side by side: pill rows (single and multi-select, wrapping in a narrow column),
// a running spinner and a settings form section.
std::unique_ptr<QWidget> widgetGallery() {
    auto page = std::make_unique<QWidget>();
    page->setObjectName("MainWindowRoot");
    page->setAttribute(Qt::WA_StyledBackground);
    auto* columns = new QHBoxLayout(page.get());
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(32);

    auto* left = new QVBoxLayout();
    left->setSpacing(18);
    auto* single = new PillButtonGroup(page.get());
    single->setItems(ruleLabels(0), 2);
    single->setFixedWidth(520);
    auto* multi = new PillButtonGroup(page.get());
    multi->setMultiSelect(true);
    multi->setItems(UiText::fileTypeFilterNames(), 0);
    multi->setSelectedMask(0b110);
    multi->setFixedWidth(260);
    auto* cloud = new PillButtonGroup(page.get());
    cloud->setMultiSelect(true);
    cloud->setItems(UiText::cloudFileTypeFilterNames(), 0);
    auto* busyRow = new QHBoxLayout();
    auto* spinner = new SpinnerWidget(page.get());
    spinner->start();
    busyRow->addWidget(spinner);
    busyRow->addWidget(new QLabel(UiText::phaseDisplayName("scan") + "...", page.get()));
    busyRow->addStretch();
    left->addWidget(single);
    left->addWidget(multi);
    left->addWidget(cloud);
    left->addLayout(busyRow);
    left->addStretch();

    auto* form = new FormSectionWidget(page.get());
    form->setTitle(UiText::resultCategoryNames().value(0));
    auto* radios = new RadioGroupWidget(form);
    radios->setOptions(ruleLabels(1).mid(1, 4), 1);
    form->contentLayout()->addWidget(radios);
    auto* row = new LabeledRowWidget(UiText::extraFeatureNames().value(2), form);
    row->label()->setFixedWidth(140);
    auto* slider = new SliderWithValueWidget(row);
    slider->slider()->setRange(50, 100);
    slider->slider()->setValue(85);
    row->contentLayout()->addWidget(slider);
    form->contentLayout()->addWidget(row);
    auto* paths = new PathListEditorWidget(form);
    paths->setPaths({"/home/user/Pictures/Exports", "/home/user/Downloads/tmp", "/media/backup/old-phone"});
    paths->setFixedHeight(220);
    form->contentLayout()->addWidget(paths);
    auto* right = new QVBoxLayout();
    right->addWidget(form);
    right->addStretch();

    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    return page;
}

// The settings dialog on one of its tabs, with a few values that show every kind of control.
std::unique_ptr<QWidget> settingsDialog(int tab) {
    SettingsUiHooks hooks = SettingsUiHooks::desktop();
    auto dialog = std::make_unique<SettingsDialog>(nullptr, hooks);
    SettingsViewModel model = defaultSettingsViewModel();
    model.removeMethod = 2;
    model.storageDataDir = "/home/user/.local/share/Zazired Uvadevive Ruzere";
    model.moveToFolderPath = "/home/user/Removed duplicates";
    model.ignoredPaths = {"/home/user/.cache", "/home/user/Projects/build"};
    model.duplicatePresetRule = 4;
    model.priorityPaths = {"2\t/home/user/Pictures/Camera", "1\t/media/backup/Photos"};
    model.selectForRemoval = true;
    dialog->generalPage()->setModel(model);
    dialog->duplicatePage()->setModel(model);
    dialog->similarPage()->setModel(model);
    dialog->tabs()->setCurrentIndex(tab);
    return dialog;
}

std::unique_ptr<QWidget> mainWindow() {
    return std::make_unique<MainWindow>();
}

std::unique_ptr<QWidget> mainWindowBusy() {
    auto window = std::make_unique<MainWindow>();
    window->statusBar()->setPhase("hash", 50, 200);
    window->statusBar()->setTotalCleanedBytes(3758096384ull);
    window->statusBar()->startBusyAnimation();
    return window;
}

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Turns the event loop until `ready` holds (work answered from another thread), for at most 30 s.
template <typename Ready>
bool settleUntil(Ready ready) {
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return ready();
}

// The pointer moved from outside the ring to its centre, and the overlay's fade played out.
void hoverRing(QWidget* top, RoundProgressBar* ring) {
    top->resize(1280, 800);
    top->show();
    settle(50);
    for (const QPoint pos : {QPoint(2, 2), ring->rect().center()}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), ring->mapToGlobal(QPointF(pos)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ring, &move);
    }
    settle(300);
}

// The scan progress page part-way through a scan (or, `noResult`, after one that found nothing).
std::unique_ptr<QWidget> scanProgress(bool hover, bool noResult) {
    auto page = std::make_unique<ScanProgressPage>();
    RoundProgressBar* ring = page->ring();
    ring->setMode(RoundProgressBar::Scanning);
    ring->setStats(48213, 1372, ScanProgressPage::formatByteSize(2684354560ull), ScanProgressPage::elapsedText(83000),
                   40.25);
    if (noResult)
        ring->setMode(RoundProgressBar::NoResult);
    if (hover)
        hoverRing(page.get(), ring);
    return page;
}

// The stop question, embedded in a fixed frame (a message box sizes itself per language).
std::unique_ptr<QWidget> stopQuestion() {
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName("MainWindowRoot");
    frame->setAttribute(Qt::WA_StyledBackground);
    QPushButton* stop = nullptr;
    QMessageBox* box = ScanProgressPage::makeStopQuestion(frame.get(), &stop).release();
    box->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(frame.get());
    layout->addWidget(box, 0, Qt::AlignCenter);
    return frame;
}

// Opens the selector's popup and draws it inside top, below the selector (a window is not captured).
void openPopupInside(QWidget* top, ScanDirectorySelector* selector) {
    selector->togglePopup();
    settle(50);
    QWidget* list = selector->popup();
    const QPoint at = selector->container()->mapTo(top, QPoint(0, selector->container()->height() + 4));
    list->setParent(top, Qt::Widget);
    list->move(at);
    list->show();
    list->raise();
}

// The two scan cards as the home page sets them up; the local one with two checked folders, the cloud
// one with two accounts. `popup`: the chosen card's popup opened and drawn inside the frame.
std::unique_ptr<QWidget> scanCards(int popup) {
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName("MainWindowRoot");
    frame->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(frame.get());
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    auto* local = new ScanCardWidget(frame.get());
    local->setVariant("local");
    local->setConfig(HomeCards::localConfig());
    local->filterGroup()->setMultiSelect(true);
    local->filterGroup()->setSelectedMask(0b110);
    local->directorySelector()->setDirectories({"/media/backup/Camera", "/home/user/Documents/Invoices 2024"});
    local->directorySelector()->addDirectory("/home/user/Pictures");
    local->directorySelector()->addDirectory("/home/user/Downloads");
    auto* cloud = new ScanCardWidget(frame.get());
    cloud->setVariant("cloud");
    cloud->setConfig(HomeCards::cloudConfig());
    cloud->filterGroup()->setMultiSelect(true);
    cloud->filterGroup()->setSelectedMask(0b10);
    ScanDirectorySelector* accounts = cloud->directorySelector();
    accounts->setCloudMode(true);
    accounts->setPlaceholderText(HomeCards::cloudPlaceholderText());
    accounts->setAddButtonText(HomeCards::cloudAddButtonText());
    accounts->setCloudAccountProvider("anna.berg@example.com|onedrive", "onedrive");
    accounts->addDirectory("anna.berg@example.com|onedrive");
    accounts->setCloudAccountProvider("photos.family@example.org|dropbox", "dropbox");
    accounts->addDirectory("photos.family@example.org|dropbox");
    for (ScanCardWidget* card : {local, cloud}) {
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(card, 1, Qt::AlignTop);
    }
    if (popup == 0)
        return frame;
    frame->resize(1280, 800);
    frame->show();
    settle(50);
    openPopupInside(frame.get(), popup == 1 ? local->directorySelector() : accounts);
    return frame;
}

std::unique_ptr<QWidget> systemFolderQuestion() {
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName("MainWindowRoot");
    frame->setAttribute(Qt::WA_StyledBackground);
    QPushButton* yes = nullptr;
    QMessageBox* box = ScanDirectorySelector::makeSystemFolderQuestion(frame.get(), &yes).release();
    box->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(frame.get());
    layout->addWidget(box, 0, Qt::AlignCenter);
    return frame;
}

// A result database in the tool's data folder: one real scan of three small files, then five more
// sessions of several kinds, so that the home page lists six scans over two pages.
void makeDemoHistory() {
    const QString dataDir = QString::fromStdString(DP::ResolveAppDataDir().string());
    QDir().mkpath(dataDir);
    const QString dbPath = QDir(dataDir).filePath("local.db");
    QFile::remove(dbPath);
    QTemporaryDir temp;
    const QDir tree(temp.filePath("Holiday 2024"));
    QDir().mkpath(tree.path());
    for (const auto& [name, fill] : {std::pair{"a.jpg", 'a'}, std::pair{"b.jpg", 'a'}, std::pair{"c.jpg", 'c'}}) {
        QFile file(tree.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(8192, fill));
    }
    const QByteArray root = tree.path().toUtf8(), db = dbPath.toUtf8(), logs = QDir(dataDir).filePath("logs").toUtf8();
    DP::DeruravadRunOptions o;
    DP::DeruravadInitRunOptions(&o);
    o.mode = "duplicate";
    o.root = root.constData();
    o.db_path = db.constData();
    o.report_path = "";
    o.log_dir = logs.constData();
    DP::DeruravadRunResult result{};
    DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr);
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.constData(), &handle) != SQLITE_OK)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* mode;
        const char* root;
        const char* status;
        int matched;
        qint64 bytes;
        qint64 agoSeconds;
        qint64 elapsedMs;
        int deleted;
    } rows[] = {
        {"similar", "/home/user/Pictures;/media/backup/Camera", "completed", 312, 1879048192, 5400, 83000, 14},
        {"duplicate", "/home/user/Downloads", "canceled", 48, 73400320, 26 * 3600, 12400, 0},
        {"duplicate", "cloud://dropbox/acct-7/Photos/2020/", "completed", 97, 524288000, 3 * 86400, 201000, 1},
        {"similar", "/", "completed", 1204, 9663676416LL, 9 * 86400, 4000000, 0},
        {"duplicate", "/home/user/Documents", "completed", 6, 2048000, 60 * 86400, 900, 0},
    };
    for (const auto& r : rows) {
        const QString when = now.addSecs(-r.agoSeconds).toString("yyyy-MM-dd HH:mm:ss");
        const bool cloud = QByteArray(r.root).startsWith("cloud://");
        const QString sql =
            QString("INSERT INTO scan_sessions (mode, source_type, root_path, status, scanned_file_count, "
                    "result_group_count, matched_file_count, matched_total_bytes, deleted_files_count, "
                    "deleted_files_bytes, created_at, updated_at, elapsed_ms) VALUES ('%1','%2','%3','%4',5000,%5,%5,"
                    "%6,%7,%8,'%9','%9',%10);")
                .arg(r.mode, cloud ? "cloud" : "local", r.root, r.status)
                .arg(r.matched)
                .arg(r.bytes)
                .arg(r.deleted)
                .arg(static_cast<qint64>(r.deleted) * 3500000)
                .arg(when)
                .arg(r.elapsedMs);
        sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(handle);
}

// The home page at window size: both cards and the recent scans (or the empty history).
std::unique_ptr<QWidget> homePage(bool withHistory) {
    const QString db = QDir(QString::fromStdString(DP::ResolveAppDataDir().string())).filePath("local.db");
    if (withHistory)
        makeDemoHistory();
    else
        QFile::remove(db);
    ScanSessionStore::reloadFromDb();
    auto page = std::make_unique<HomePageWidget>();
    page->setObjectName("MainWindowRoot");
    page->setAttribute(Qt::WA_StyledBackground);
    return page;
}

// Generated pictures for the result screens, kept as long as the screen that shows them.
class ScreenPictures : public QObject {
public:
    explicit ScreenPictures(QObject* owner) : QObject(owner) {}
    QString photo(const QString& name, QColor sky, QColor ground, int w = 640, int h = 480) {
        QImage image(w, h, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(0, 0, w, h * 3 / 5, sky);
        p.fillRect(0, h * 3 / 5, w, h - h * 3 / 5, ground);
        p.setBrush(QColor(255, 214, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(w * 3 / 4, h / 4), h / 8, h / 8);
        p.end();
        const QString path = dir_.filePath(name);
        image.save(path, "JPEG", 85);
        return path;
    }

    QString text(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

private:
    QTemporaryDir dir_;
};

// Loads every pending thumbnail so the screen shows its covers.
void settleThumbnails() {
    for (int i = 0; i < 3; ++i) {
        ResultGroupThumbnailCache::sharedPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// The group list: covers, selection badges, an ignored and a selected group, and skeleton rows of pages
// not loaded yet.
std::unique_ptr<QWidget> groupList() {
    auto panel = std::make_unique<ResultGroupListPanel>();
    auto* pictures = new ScreenPictures(panel.get());
    struct Row {
        const char* title;
        int category;
        qint64 items;
        qint64 selected;
        qint64 bytes;
        QColor sky, ground;
        bool ignored;
    };
    const Row rows[] = {
        {"IMG_2041.jpg", 2, 3, 2, 14680064, QColor(110, 170, 235), QColor(70, 140, 80), false},
        {"Beach panorama (edited).jpg", 2, 2, 1, 9437184, QColor(90, 180, 230), QColor(230, 205, 150), false},
        {"Quarterly report 2025 - final version for the board meeting.pdf", 1, 4, 3, 2516582, {}, {}, false},
        {"DSC_0007.NEF", 2, 5, 0, 131072000, QColor(240, 150, 90), QColor(60, 60, 90), true},
        {"holiday_video.mp4", 4, 2, 1, 1288490188, {}, {}, false},
        {"Backups", 5, 3, 0, 73400320, {}, {}, false},
        {"track01.flac", 3, 2, 1, 31457280, {}, {}, false},
        {"Screenshot 2025-06-01.png", 2, 7, 6, 3355443, QColor(200, 210, 230), QColor(120, 130, 150), false},
    };
    QList<DP::DpuiGroupListItem> page;
    qint64 id = 100;
    for (const Row& row : rows) {
        DP::DpuiGroupListItem g;
        g.groupId = id++;
        g.coverTitle = row.title;
        g.category = row.category;
        g.itemCount = row.items;
        g.selectedCount = row.selected;
        g.totalSizeBytes = row.bytes;
        g.isIgnored = row.ignored;
        g.coverPath = row.category == 2
                          ? pictures->photo(QString("cover%1.jpg").arg(g.groupId), row.sky, row.ground).toStdString()
                          : std::string("/home/user/Documents/") + row.title;
        page.append(g);
    }
    panel->setGroups(page, 14, true, false);
    for (const DP::DpuiGroupListItem& g : page)
        panel->thumbnailCache()->requestThumbnail(QString::fromStdString(g.coverPath), {48, 48});
    settleThumbnails();
    QListView* list = panel->listView();
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return panel;
}

DP::DpuiGroupItemView detailItem(qint64 id, const QString& path, const char* name, qint64 bytes, double score,
                                 bool checked) {
    DP::DpuiGroupItemView item;
    item.fileId = id;
    item.itemIndex = id;
    item.itemKind = "file";
    item.path = path.toStdString();
    item.fileName = name;
    item.size = bytes;
    item.mtime = 1717243200 + id * 86400;
    item.score = score;
    item.isSelectedForDelete = checked;
    return item;
}

// Two photo groups with score badges and checked copies, and a group of documents (type icons).
QList<GroupItems> detailGroups(ScreenPictures* pictures) {
    GroupItems beach;
    beach.groupId = 11;
    beach.category = 2;
    beach.title = "IMG_2041.jpg";
    const QColor skies[] = {QColor(110, 170, 235), QColor(100, 160, 225), QColor(120, 175, 240), QColor(95, 150, 215)};
    const char* names[] = {"IMG_2041.jpg", "IMG_2041 (1).jpg", "IMG_2041-edited.jpg", "Copy of IMG_2041.jpg"};
    for (int i = 0; i < 4; ++i) {
        DP::DpuiGroupItemView item = detailItem(
            101 + i, pictures->photo(QString("beach%1.jpg").arg(i), skies[i], QColor(230, 205, 150)), names[i],
            4200000 - i * 90000, 1.0 - i * 0.013, i > 0);
        item.imageWidth = 640;
        item.imageHeight = 480;
        beach.items.append(item);
    }
    GroupItems sunset;
    sunset.groupId = 12;
    sunset.category = 2;
    sunset.title = "DSC_0007.jpg";
    for (int i = 0; i < 3; ++i) {
        DP::DpuiGroupItemView item = detailItem(
            201 + i, pictures->photo(QString("sunset%1.jpg").arg(i), QColor(240, 150 - i * 10, 90), QColor(60, 60, 90), 480, 640),
            i == 0 ? "DSC_0007.jpg" : i == 1 ? "DSC_0007_small.jpg" : "sunset over the bay, printed version.jpg",
            2800000 - i * 700000, 0.97 - i * 0.02, i == 2);
        item.imageWidth = 480;
        item.imageHeight = 640;
        sunset.items.append(item);
    }
    GroupItems docs;
    docs.groupId = 13;
    docs.category = 1;
    docs.title = "Quarterly report.pdf";
    docs.items = {detailItem(301, "/home/user/Documents/Quarterly report.pdf", "Quarterly report.pdf", 2516582, 1, false),
                  detailItem(302, "/home/user/Downloads/Quarterly report.pdf", "Quarterly report.pdf", 2516582, 1, true),
                  detailItem(303, "/media/backup/Quarterly report.pdf", "Quarterly report.pdf", 2516582, 1, true)};
    return {beach, sunset, docs};
}

// Shows a screen at its size and lets its thumbnails arrive before the tool grabs it.
template <typename W>
void showSettled(W* widget, QSize size) {
    widget->resize(size);
    widget->show();
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        settleThumbnails();
    }
}

std::unique_ptr<QWidget> detailGrid() {
    auto grid = std::make_unique<GroupThumbnailGridView>();
    auto* pictures = new ScreenPictures(grid.get());
    grid->setGroups(detailGroups(pictures));
    showSettled(grid.get(), {900, 800});
    grid->relayout();
    grid->focusItem(102);
    showSettled(grid.get(), {900, 800});
    return grid;
}

std::unique_ptr<QWidget> detailFlow() {
    auto flow = std::make_unique<GroupDetailFlowView>();
    auto* pictures = new ScreenPictures(flow.get());
    QList<GroupItems> groups = detailGroups(pictures);
    groups[0].items = groups[0].items.mid(0, 2);
    groups[0].items[1].fileState = 1;  // missing: its ignore and delete buttons are off
    groups.removeLast();
    groups[1].items = groups[1].items.mid(0, 1);
    flow->setGroups(groups);
    flow->setCurrentItem(101);
    showSettled(flow.get(), {900, 800});
    return flow;
}

// The result window's frame: the top bar with the Image tab lit, the overview of six categories, and
// the bottom bar with a selection and its removal-method menu open (shown in place, as it pops up).
std::unique_ptr<QWidget> resultBars() {
    auto page = std::make_unique<QWidget>();
    page->setObjectName("MainWindowRoot");
    page->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new ResultTopBar(page.get());
    top->categorySegments()->setCheckedIndex(2);
    column->addWidget(top);

    auto* overview = new QWidget(page.get());
    overview->setStyleSheet("background: #F5F7FB;");
    auto* row = new QHBoxLayout(overview);
    row->setContentsMargins(120, 40, 120, 40);
    row->setSpacing(60);
    auto* donut = new OverviewDonutWidget(overview);
    auto* list = new OverviewSummaryListWidget(overview);
    const QList<OverviewCategoryEntry> entries = {
        {"Document", 1240, "2.4 GB", QColor(0xF1A155)}, {"Image", 5310, "18.7 GB", QColor(0x5B8FE6)},
        {"Music", 860, "5.1 GB", QColor(0xEC564C)},     {"Video", 214, "41.3 GB", QColor(0x71DBCE)},
        {"Folder", 96, "9.8 GB", QColor(0xFADF62)},     {"Other", 430, "1.2 GB", QColor(0x9B9B9B)}};
    donut->setEntries(entries, "78.5 GB");
    list->setEntries(entries, "78.5 GB");
    row->addWidget(donut, 1);
    row->addWidget(list, 0);
    column->addWidget(overview, 1);

    auto* bottom = new ResultBottomBar(page.get());
    bottom->setSelectionSummary(12, "1.5 GB");
    column->addWidget(bottom);

    // The open menu as the user sees it: its picture, right-aligned above the split button (a popup of
    // its own would not be in the page's grab).
    QMenu* menu = bottom->deleteSplitButton()->methodMenu();
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    auto* shownMenu = new QLabel(page.get());
    shownMenu->setPixmap(menu->grab());
    shownMenu->resize(menu->size());
    struct MenuPlacer : QObject {
        QWidget* menu;
        QWidget* split;
        MenuPlacer(QObject* parent, QWidget* m, QWidget* s) : QObject(parent), menu(m), split(s) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) {
                auto* page = static_cast<QWidget*>(parent());
                const QPoint corner = split->mapTo(page, QPoint(split->width(), 0));
                menu->move(corner.x() - menu->width(), corner.y() - menu->height());
                menu->raise();
            }
            return QObject::eventFilter(watched, event);
        }
    };
    bottom->deleteSplitButton()->installEventFilter(new MenuPlacer(page.get(), shownMenu, bottom->deleteSplitButton()));
    return page;
}

// The main window with its menu open and the language submenu beside it, placed as on a screen whose
// right edge is the window's (the menu moves left to fit, the submenu opens to its left). Menus are
// windows of their own, so the picture is put together from the three grabs.
std::unique_ptr<QWidget> mainMenuOpen() {
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    settle(100);
    QPixmap picture = window.grab();
    window.setMenuRunner([&](QMenu* menu, const QPoint& globalPos) {
        QAction* language = menu->actions().first();
        QMenu* languages = language->menu();
        menu->popup(globalPos);
        menu->setActiveAction(language);
        languages->popup(globalPos);
        languages->setActiveAction(languages->actions().value(4));
        settle(100);
        QPoint menuAt = window.mapFromGlobal(globalPos);
        menuAt.setX(std::min(menuAt.x(), window.width() - menu->width() - 2));
        const QPoint subAt(menuAt.x() - languages->width() + 4,
                           menuAt.y() + menu->actionGeometry(language).top() - 5);
        QPainter painter(&picture);
        painter.drawPixmap(menuAt, menu->grab());
        painter.drawPixmap(subAt, languages->grab());
        languages->hide();
        menu->hide();
    });
    window.showMainMenu();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(picture);
    return label;
}

// The feedback form filled in, with a fourth image refused.
std::unique_ptr<QWidget> feedbackWithImages() {
    auto dialog = std::make_unique<FeedbackDialog>();
    dialog->findChild<QLineEdit*>("FeedbackNameEdit")->setText("Ann Example");
    dialog->findChild<QLineEdit*>("FeedbackEmailEdit")->setText("ann@example.org");
    dialog->findChild<QPlainTextEdit*>("FeedbackMessageEdit")
        ->setPlainText("The scan of my photo folder stops at 40 percent and the window does not answer.");
    dialog->setImageChooser([](QWidget*, const QString&, const QString&) {
        return QStringList{"/home/user/Pictures/scan-stuck.png", "/home/user/Pictures/progress.jpg",
                           "/home/user/Pictures/settings.webp", "/home/user/Pictures/one-more.png"};
    });
    dialog->findChild<QPushButton*>("FeedbackAttachImagesButton")->click();
    return dialog;
}

// The detail panel at 1280 x 800 in one of its modes; the table shows an image or a text preview.
std::unique_ptr<QWidget> detailPanel(int mode, bool textPreview) {
    auto panel = std::make_unique<ResultDetailPanel>();
    auto* pictures = new ScreenPictures(panel.get());
    QList<GroupItems> groups = detailGroups(pictures);
    if (textPreview) {
        GroupItems notes;
        notes.groupId = 14;
        notes.category = 1;
        notes.title = "CMakeLists.txt";
        const QString text = pictures->text("CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.25)\nproject(photo_tools LANGUAGES CXX)\n\n"
            "set(CMAKE_CXX_STANDARD 20)\nfind_package(Qt6 REQUIRED COMPONENTS Widgets)\n\n"
            "add_executable(photo_tools main.cpp album.cpp exif_reader.cpp)\n"
            "target_link_libraries(photo_tools PRIVATE Qt6::Widgets)\n");
        notes.items = {detailItem(401, text, "CMakeLists.txt", 312, 1, false),
                       detailItem(402, text, "CMakeLists.txt", 312, 1, true)};
        groups = {notes, groups[2]};
    }
    panel->setMultipleGroupItems(groups);
    panel->setViewMode(mode);
    const int segment[3] = {0, 2, 1};  // the segment that asks for each mode
    panel->toolBar()->viewModeSwitch()->setCheckedIndex(segment[mode]);
    showSettled(panel.get(), {1280, 800});
    if (mode == 2)
        panel->tableView()->preview()->loadPending();
    showSettled(panel.get(), {1280, 800});
    return panel;
}

// Two accounts and a small folder tree; a sign-in waits until it is cancelled.
class DemoCloudBackend : public CloudServiceBackend {
public:
    CloudConnectResult connectAccount(const QString&) override {
        std::unique_lock lock(m_mutex);
        m_cancel.wait(lock, [this] { return m_cancelled; });
        m_cancelled = false;
        CloudConnectResult r;
        r.code = CloudServiceErrorCode::ConnectFailed;
        r.message = QStringLiteral("oauth_cancelled");
        return r;
    }
    void cancelConnect() override {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_cancel.notify_all();
    }
    CloudAccountListResult listAccounts(const QString& provider) override {
        CloudAccountListResult r;
        r.ok = true;
        r.provider = provider;
        r.accounts = {{"onedrive", "4f1c9a", "Anna Berg", "anna.berg@example.com", "connected"},
                      {"dropbox", "dbid:AAB7", "Family Photos", "photos.family@example.org", "connected"}};
        return r;
    }
    CloudDisconnectResult disconnectAccount(const QString&, const QString&) override { return {}; }
    CloudAccountStatusResult getAccountStatus(const QString&, const QString&) override { return {}; }
    CloudFolderListResult browseRoot(const QString& provider, const QString& accountId) override {
        return listing(provider, accountId, "",
                       {{"p", "Photos", "/Photos", true, true},
                        {"d", "Documents", "/Documents", true, true},
                        {"m", "Music", "/Music", true, false},
                        {"r", "readme.txt", "/readme.txt", false, false}});
    }
    CloudFolderListResult browseFolder(const QString& provider, const QString& accountId, const QString& folderId,
                                       const QString&) override {
        if (folderId == QLatin1String("p"))
            return listing(provider, accountId, folderId,
                           {{"p19", "2019", "/Photos/2019", true, true},
                            {"p20", "2020", "/Photos/2020", true, true},
                            {"pw", "Wedding", "/Photos/Wedding", true, false}});
        return listing(provider, accountId, folderId, {});
    }

private:
    static CloudFolderListResult listing(const QString& provider, const QString& accountId, const QString& parent,
                                         UiCloudFolderList folders) {
        CloudFolderListResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        r.parentId = parent;
        r.folders = std::move(folders);
        return r;
    }
    std::mutex m_mutex;
    std::condition_variable m_cancel;
    bool m_cancelled = false;
};

// The home page with two accounts on the cloud card: during a Dropbox sign-in (33 s gone), or with the
// account popup open.
std::unique_ptr<QWidget> homeCloud(bool signingIn) {
    QFile::remove(QDir(QString::fromStdString(DP::ResolveAppDataDir().string())).filePath("local.db"));
    ScanSessionStore::reloadFromDb();
    auto page = std::make_unique<HomePageWidget>(nullptr, [] { return std::make_unique<DemoCloudBackend>(); });
    page->setObjectName("MainWindowRoot");
    page->setAttribute(Qt::WA_StyledBackground);
    page->resize(1280, 800);
    page->show();
    settle(100);
    ScanDirectorySelector* accounts = page->cloudCard()->directorySelector();
    if (signingIn) {
        emit accounts->dropboxAddRequested();
        for (int i = 0; i < 33; ++i)
            page->advanceAuthCountdown();
        page->authTimer()->stop();
        return page;
    }
    openPopupInside(page.get(), accounts);
    return page;
}

// The folder picker with the account and "Photos" open and "2020" checked.
std::unique_ptr<QWidget> cloudFolderDialog() {
    auto dialog = std::make_unique<CloudFolderDialog>("onedrive", "4f1c9a", "anna.berg@example.com",
                                                      std::make_unique<DemoCloudBackend>());
    dialog->setWindowFlags(Qt::Widget);
    dialog->show();
    // The folders come from the dialog's worker thread: wait for them, however long that takes.
    QTreeWidget* tree = dialog->tree();
    if (!settleUntil([tree] { return tree->topLevelItem(0) && tree->topLevelItem(0)->childCount() > 0; }))
        return dialog;
    QTreeWidgetItem* photos = tree->topLevelItem(0)->child(0);
    photos->setExpanded(true);
    if (settleUntil([photos] { return photos->childCount() > 1; }))
        photos->child(1)->setCheckState(0, Qt::Checked);
    dialog->spinner()->stop();
    return dialog;
}

// The main window shrunk to its scan size with the progress page of a running scan.
std::unique_ptr<QWidget> mainWindowScanning() {
    auto window = std::make_unique<MainWindow>();
    auto* scans = new MainWindowScans(window.get());
    window->contentStack()->setCurrentWidget(scans->progressPage());
    RoundProgressBar* ring = scans->progressPage()->ring();
    ring->setMode(RoundProgressBar::Scanning);
    ring->setStats(48213, 1372, ScanProgressPage::formatByteSize(2684354560ull), ScanProgressPage::elapsedText(83000),
                   40.25);
    window->statusBar()->setPhase("hash", 1372, 48213);
    window->statusBar()->startBusyAnimation();
    return window;
}

// A sign-in that fails at once with a two-line error.
class FailingSignInBackend : public DemoCloudBackend {
public:
    CloudConnectResult connectAccount(const QString&) override {
        CloudConnectResult r;
        r.code = CloudServiceErrorCode::ConnectFailed;
        r.message = QStringLiteral("invalid_grant: the refresh token was revoked\nHTTP 400 from the token endpoint");
        return r;
    }
};

std::unique_ptr<QWidget> reauthDialog(bool failed) {
    auto dialog = std::make_unique<CloudReauthDialog>(
        QStringLiteral("dropbox"), QStringLiteral("dbid:AAB7"), QStringLiteral("photos.family@example.org"), nullptr,
        [](QObject* parent) { return new CloudAccountService(std::make_unique<FailingSignInBackend>(), parent); });
    if (failed) {
        dialog->reauthButton()->click();
        QElapsedTimer clock;
        clock.start();
        while (!dialog->reauthButton()->isEnabled() && clock.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return dialog;
}

// The database warning inside a fixed frame (a message box sizes itself per language).
std::unique_ptr<QWidget> databaseWarning() {
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName("MainWindowRoot");
    frame->setAttribute(Qt::WA_StyledBackground);
    QMessageBox* box = MainWindowScans::makeWarningBox(
                           frame.get(), QCoreApplication::translate("UiText", "Note"),
                           MainWindowScans::databaseErrorText(QStringLiteral("file is not a database")))
                           .release();
    box->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(frame.get());
    layout->addWidget(box, 0, Qt::AlignCenter);
    return frame;
}

// The delete dialogs, with the data of a delete of the whole selection to the trash.
DP::RecycleBinCheckResult usbWithoutTrash() {
    DP::RecycleBinCheckResult check;
    check.drivesWithoutRecycleBin.push_back({});
    check.drivesWithoutRecycleBin.back().mountPoint = "/media/usb-stick";
    check.drivesWithoutRecycleBin.back().fileCount = 14;
    check.drivesWithoutRecycleBin.back().totalBytes = 734003200;
    return check;
}

std::unique_ptr<QWidget> deleteConfirm() {
    static const DP::RecycleBinCheckResult check = usbWithoutTrash();
    DeleteConfirmData data;
    data.wholeSelection = true;
    data.itemCount = 1284;
    data.totalBytes = 9126805504;
    data.recycleBinCheck = &check;
    return std::make_unique<DeleteConfirmDialog>(data);
}

// The same delete after "Select All": every copy of some groups is selected.
std::unique_ptr<QWidget> deleteConfirmNoCopyLeft() {
    DeleteConfirmData data;
    data.wholeSelection = true;
    data.itemCount = 2568;
    data.totalBytes = 18253611008;
    data.groupsLosingEveryCopy = 1284;
    return std::make_unique<DeleteConfirmDialog>(data);
}

std::unique_ptr<QWidget> deleteRiskBox() {
    std::vector<EngineDeleteTarget> targets(40);
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i].path = (i < 14 ? "/media/usb-stick/photo" : "/home/ana/photo") + std::to_string(i) + ".jpg";
    const RecycleBinRiskInfo info = buildRecycleBinRiskInfo(targets, usbWithoutTrash(), [](const std::string& p) {
        return QString::fromStdString(p.rfind("/media/usb-stick", 0) == 0 ? "/media/usb-stick" : "/");
    });
    QPushButton* recycle = nullptr;
    QPushButton* permanent = nullptr;
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName("MainWindowRoot");
    frame->setAttribute(Qt::WA_StyledBackground);
    QMessageBox* box = makeRecycleBinRiskBox(info, frame.get(), &recycle, &permanent).release();
    box->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(frame.get());
    layout->addWidget(box, 0, Qt::AlignCenter);
    return frame;
}

std::unique_ptr<QWidget> deleteProgressFailed() {
    auto dialog = std::make_unique<DeleteProgressDialog>();
    dialog->setTotalCount(1300);
    DP::DeleteProgress progress;
    progress.deletedCount = 1296;
    progress.failedCount = 3;
    progress.freedBytes = 4831838208;
    progress.currentPath = "/home/ana/Pictures/2024/IMG_2291.jpg";
    for (int i = 0; i < 1296; ++i)
        progress.items.emplace_back("/home/ana/Pictures/2024/IMG_" + std::to_string(1000 + i) + ".jpg", 3728000, true,
                                    "", "");
    progress.items.emplace_back("/home/ana/Pictures/locked/IMG_0007.jpg", 0, false, "permission_denied", "");
    progress.items.emplace_back("/home/ana/Pictures/2023/IMG_0912.jpg", 0, false, "unknown", "kept copy missing");
    progress.items.emplace_back("/media/nas/photos/IMG_0001.jpg", 0, false, "not_found", "");
    dialog->onProgressUpdated(progress);
    DP::DeleteResult result;
    result.deletedCount = 1296;
    result.failedCount = 3;
    result.freedBytes = progress.freedBytes;
    dialog->onDeleteCompleted(result);
    return dialog;
}

std::unique_ptr<QWidget> interruptedDelete() {
    return std::make_unique<InterruptedDeleteDialog>(
        nullptr, QList<InterruptedDeleteInfo>{{12, 3, "move_to_trash", 1000, "2026-12-11 18:42:07"}});
}

}  // namespace

const std::vector<Screen>& screenTable() {
    static const std::vector<Screen> table = [] {
        std::vector<Screen> screens = {
        {"widget-gallery", widgetGallery},
        {"main-window", mainWindow},
        {"status-bar-busy", mainWindowBusy},
        {"settings-general", [] { return settingsDialog(0); }, {540, 700}},
        {"settings-duplicate", [] { return settingsDialog(1); }, {540, 700}},
        {"settings-similar", [] { return settingsDialog(2); }, {540, 700}},
        {"scan-progress", [] { return scanProgress(false, false); }},
        {"scan-progress-stop-hover", [] { return scanProgress(true, false); }},
        {"scan-progress-no-result", [] { return scanProgress(true, true); }},
        {"scan-stop-question", stopQuestion, {440, 150}},
        {"scan-cards", [] { return scanCards(0); }},
        {"scan-cards-local-popup", [] { return scanCards(1); }},
        {"scan-cards-cloud-popup", [] { return scanCards(2); }},
        {"system-folder-question", systemFolderQuestion, {1000, 300}},
        {"home-page", [] { return homePage(true); }},
        {"home-page-empty", [] { return homePage(false); }},
        {"delete-confirm", deleteConfirm, {520, 300}},
        {"delete-confirm-no-copy-left", deleteConfirmNoCopyLeft, {520, 260}},
        {"delete-trash-risk", deleteRiskBox, {640, 330}},
        {"delete-progress-failed", deleteProgressFailed, {500, 520}},
        {"interrupted-delete", interruptedDelete, {460, 430}},
        {"group-list", groupList, {360, 800}},
        {"detail-grid", detailGrid, {900, 800}},
        {"detail-flow", detailFlow, {900, 800}},
        {"result-bars", resultBars},
        {"main-menu", mainMenuOpen},
        {"about", [] { return std::unique_ptr<QWidget>(new AboutDialog()); }, {380, 270}},
        {"feedback", feedbackWithImages, {500, 550}},
        {"detail-panel-grid", [] { return detailPanel(0, false); }},
        {"detail-panel-flow", [] { return detailPanel(1, false); }},
        {"detail-panel-table-image", [] { return detailPanel(2, false); }},
        {"detail-panel-table-text", [] { return detailPanel(2, true); }},
        {"home-cloud-sign-in", [] { return homeCloud(true); }},
        {"home-cloud-accounts-popup", [] { return homeCloud(false); }},
        {"cloud-folder-dialog", cloudFolderDialog, {520, 480}},
        {"main-window-scanning", mainWindowScanning, {600, 500}},
        {"cloud-reauth", [] { return reauthDialog(false); }, {400, 220}},
        {"cloud-reauth-failed", [] { return reauthDialog(true); }, {400, 220}},
        {"result-database-warning", databaseWarning, {560, 240}},
    };
        for (Screen& screen : resultWindowScreens())
            screens.push_back(std::move(screen));
        return screens;
    }();
    return table;
}
