/*
 * Runs the settings dialog: three scrollable tabs are filled from AppSettings through a
 * SettingsViewModel, and OK gathers the pages back into one model. Acceptance runs in a fixed
 * order: move-to folder, prioritized folders, relocation of a changed data folder, writing into
 * AppSettings, then saving to file. A failed check before the write leaves the dialog open with
 * nothing changed, while a failed file save only warns and still closes it.
 */
#include "shell/settings/settings_dialog.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app_settings.h"
#include "program_paths.h"
#include "shell/settings/duplicate_settings_page.h"
#include "shell/settings/general_settings_page.h"
#include "shell/settings/similar_images_settings_page.h"
#include "shell/widgets/style_property.h"
#include "shell/window_geometry.h"
#include "storage_relocation.h"
#include "ui_log.h"

namespace {

// Matches removeMethod 2, the move-to-folder choice; other methods skip the folder check.
constexpr int kMoveToFolderMethod = 2;

// Widget-resizable makes the page follow the tab's width, and with the horizontal bar off, long
// pages scroll only vertically.
QScrollArea* wrapInScrollArea(QWidget* page, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    return area;
}

// Prefers the screen under the cursor, then the primary screen; with no screen at all it returns a
// null rectangle of size 0 by 0.
QRect availableArea() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QPoint(-1, -1));
}

// Converts with Qt's local file name encoding so the std::filesystem path names the same file.
std::filesystem::path toPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, SettingsUiHooks hooks)
    : QDialog(parent), m_hooks(std::move(hooks)) {
    setWindowTitle(QCoreApplication::translate("UiText", "Settings"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(400, 300);
    setGeometry(WindowGeometry::settingsDialogRect(availableArea()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("SettingsTabWidget"));
    // Created without a parent; setWidget on each scroll area reparents the page into its tab.
    m_general = new GeneralSettingsPage(m_hooks);
    m_duplicate = new DuplicateSettingsPage(m_hooks);
    m_similar = new SimilarImagesSettingsPage();
    m_tabs->addTab(wrapInScrollArea(m_general, m_tabs), QCoreApplication::translate("UiText", "General"));
    m_tabs->addTab(wrapInScrollArea(m_duplicate, m_tabs),
                   QCoreApplication::translate("UiText", "Duplicate Files"));
    m_tabs->addTab(wrapInScrollArea(m_similar, m_tabs),
                   QCoreApplication::translate("UiText", "Similar Images"));
    layout->addWidget(m_tabs, 1);
    layout->addSpacing(12);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("SettingsButtonBar"));
    m_default =
        m_buttons->addButton(QCoreApplication::translate("UiText", "Default"), QDialogButtonBox::ResetRole);
    QPushButton* cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* ok = m_buttons->addButton(QDialogButtonBox::Ok);
    cancel->setText(QCoreApplication::translate("UiText", "Cancel"));
    ok->setText(QCoreApplication::translate("UiText", "OK"));
    // All three buttons get the same width, the widest size hint plus 8: hints of 70, 82 and 64
    // give each a fixed 90.
    int widest = 0;
    for (QPushButton* button : {m_default, cancel, ok}) {
        setStyleProperty(button, "buttonStyle", QStringLiteral("form"));
        widest = std::max(widest, button->sizeHint().width());
    }
    for (QPushButton* button : {m_default, cancel, ok}) {
        button->setFixedWidth(widest + 8);
    }
    layout->addWidget(m_buttons);

    connect(m_default, &QPushButton::clicked, this, &SettingsDialog::restoreDefaults);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::onCancel);
    // Filled last, after every page exists, so showModel can reach all three.
    reloadFromSettings();
}

void SettingsDialog::showModel(const SettingsViewModel& model) {
    m_general->setModel(model);
    m_duplicate->setModel(model);
    m_similar->setModel(model);
}

void SettingsDialog::reloadFromSettings() {
    SettingsViewModel model;
    loadSettingsViewModel(&model);
    showModel(model);
}

void SettingsDialog::restoreDefaults() {
    // Only this dialog's keys, only on the pages: AppSettings changes on OK, Cancel leaves it as it was.
    showModel(defaultSettingsViewModel());
}

// General fields come from readInto; the other pages return whole models, so only their own fields
// are copied over and the rest stay as readInto left them.
SettingsViewModel SettingsDialog::collectModel() const {
    SettingsViewModel model;
    m_general->readInto(&model);
    const SettingsViewModel duplicate = m_duplicate->model();
    model.scanMethod = duplicate.scanMethod;
    model.duplicatePresetRule = duplicate.duplicatePresetRule;
    model.priorityPaths = duplicate.priorityPaths;
    const SettingsViewModel similar = m_similar->model();
    model.similarEnable = similar.similarEnable;
    model.threshold = similar.threshold;
    model.topK = similar.topK;
    model.selectForRemoval = similar.selectForRemoval;
    model.similarPresetRule = similar.similarPresetRule;
    model.cloudThumbnailDownloadMode = similar.cloudThumbnailDownloadMode;
    model.cloudAllowFullImageDownload = similar.cloudAllowFullImageDownload;
    model.cloudThumbnailIgnoreEngineCache = similar.cloudThumbnailIgnoreEngineCache;
    model.useFeatureCache = similar.useFeatureCache;
    model.cloudThreadCount = similar.cloudThreadCount;
    model.modelName = similar.modelName;
    model.groupMode = similar.groupMode;
    model.decodeMode = similar.decodeMode;
    return model;
}

void SettingsDialog::onCancel() {
    UiLog::info("[SettingsDialog] Cancel clicked");
    reject();
}

// Returns false after showing a warning, which makes onAccepted stop with the dialog still open;
// for any other removal method the folder is not looked at.
bool SettingsDialog::checkMoveToFolder(const SettingsViewModel& model) {
    if (model.removeMethod != kMoveToFolderMethod) {
        return true;
    }
    const QString title = QString::fromLatin1(kMoveToFolderTitle);
    if (model.moveToFolderPath.isEmpty()) {
        m_hooks.warn(this, title,
                     QStringLiteral("Please select a target directory for the \"Move to folder\" mode."));
        return false;
    }
    const QString problem = moveToFolderProblem(model.moveToFolderPath, m_hooks);
    if (!problem.isEmpty()) {
        m_hooks.warn(this, title, problem);
        return false;
    }
    return true;
}

// Returns false only after a failed relocation, with a warning shown. An empty entry, or one
// naming the current folder, moves nothing: "/data/app/" and "/data/app" clean to the same path,
// so the entry is just rewritten as the current folder in native separators.
bool SettingsDialog::applyStorageDir(SettingsViewModel* model) {
    if (model->storageDataDir.isEmpty()) {
        return true;
    }
    const QString current = currentAppDataDir();
    if (QDir::cleanPath(model->storageDataDir) == QDir::cleanPath(current)) {
        model->storageDataDir = QDir::toNativeSeparators(current);
        return true;
    }
    QString resolved;
    QString error;
    // The relocation gets the free-space hook and the stored database path; an empty error text is
    // replaced with a general message.
    if (!RelocateStorageDir(current, model->storageDataDir, &resolved, &error, m_hooks.freeSpace,
                            AppSettings::instance()->getString(SettingKeys::PathDb))) {
        m_hooks.warn(
            this, QCoreApplication::translate("UiText", "Select cache directory"),
            error.isEmpty() ? QStringLiteral("The selected cache directory cannot be used.") : error);
        return false;
    }
    // From here on the model holds the folder the relocation resolved, and the result database and
    // the UI log are reopened under it.
    model->storageDataDir = resolved;
    // The database and the log follow the data folder.
    const QString database =
        resolveResultDbPath(AppSettings::instance()->getString(SettingKeys::PathDb), resolved);
    UseResultDatabase(database);
    OpenProgramUiLog(toPath(resolved));
    UiLog::info("[SettingsDialog] data folder moved to {}; result database {}", resolved, database);
    return true;
}

// The move-to check runs first and the priority check before the relocation, so a rejected entry
// never moves the data folder.
void SettingsDialog::onAccepted() {
    UiLog::info("[SettingsDialog] OK clicked, saving settings");
    SettingsViewModel model = collectModel();
    if (!checkMoveToFolder(model)) {
        return;
    }
    const QString badPriorityPath = m_duplicate->unwritablePriorityPath();
    if (!badPriorityPath.isEmpty()) {
        // Switches to the second tab, Duplicate Files, so the offending list is in view.
        m_tabs->setCurrentIndex(1);
        m_hooks.warn(
            this, QCoreApplication::translate("UiText", "Duplicate Files"),
            QCoreApplication::translate("UiText", "A prioritized folder cannot contain \",\" or \"=\": %1")
                .arg(badPriorityPath));
        return;
    }
    AppSettings* settings = AppSettings::instance();
    // Read before the relocation: the settings file path can differ afterwards, and the old one is
    // saved too.
    const QString oldPath = AppSettings::settingsFilePath();
    if (!applyStorageDir(&model)) {
        return;
    }
    saveSettingsViewModel(model);

    const QString newPath = AppSettings::settingsFilePath();
    // The new location is saved first; the old one is saved only if that worked and the paths
    // differ, and failedPath names whichever save failed.
    bool saved = settings->save(newPath);
    QString failedPath = saved ? QString() : newPath;
    if (saved && newPath != oldPath) {
        saved = settings->save(oldPath);
        failedPath = saved ? QString() : oldPath;
    }
    UiLog::info("[SettingsDialog] save to {} -> {}", newPath, saved);
    if (!saved) {
        m_hooks.warn(this, QCoreApplication::translate("UiText", "Settings"),
                     QCoreApplication::translate("UiText", "The settings could not be saved to %1: %2")
                         .arg(QDir::toNativeSeparators(failedPath), settings->lastError()));
    }
    // Closes even after a failed save, once the warning has been shown.
    accept();
}
