#include "screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolButton>

#include "home/round_progress_bar.h"
#include "home/scan_progress_page.h"
#include "shell/bottom_status_bar_widget.h"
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
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"

#include <QCoreApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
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
    static const std::vector<Screen> table = {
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
        {"delete-confirm", deleteConfirm, {520, 300}},
        {"delete-trash-risk", deleteRiskBox, {640, 330}},
        {"delete-progress-failed", deleteProgressFailed, {500, 520}},
        {"interrupted-delete", interruptedDelete, {460, 430}},
        {"group-list", groupList, {360, 800}},
    };
    return table;
}
