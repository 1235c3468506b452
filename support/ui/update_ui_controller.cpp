/*
 * Runs update checks and update downloads from the GUI thread. Each backend call runs on the
 * global thread pool while a nested event loop keeps the UI live, and busy_ turns away a second
 * check while one is running. checkManually and checkOnStartup share runCheck, which records the
 * check time and emits signals; each then decides whether to show the update dialog. The dialog's
 * answer either stores an ignored version or starts downloadAndLaunchUpdate, which downloads
 * behind a progress dialog and hands the file to the installer launcher. The heap flag alive_,
 * cleared by the destructor, lets each waiting call see that the controller died meanwhile and
 * return without touching members.
 */
#include "helmview/update_ui_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

#include "helmview/update_dialogs.h"

namespace Helmview {
namespace {

// Turns UpdatePeriodDays into seconds for the startup interval check.
constexpr qint64 kSecondsPerDay = 86400;
const char kNoBackend[] = "Update backend is not configured.";
const char kAlreadyRunning[] = "An update check is already running.";

// Requires total > 0, which the progress callback ensures by returning early for totalBytes <= 0;
// e.g. 512 of 2048 bytes gives 25, and received above total is clamped to 100.
int ToPercent(qint64 received, qint64 total) {
    return static_cast<int>(qBound(qint64(0), received * 100 / total, qint64(100)));
}

}  // namespace

// State for one background job, shared between the GUI thread and the worker: the cancel flag
// polled by the download, the nested loop the destructor must quit, the future to join, and a
// guard on the progress dialog.
struct UpdateUiController::Wait {
    std::atomic<bool> cancel{false};
    QEventLoop* loop = nullptr;
    QFuture<void> future;
    QPointer<UpdateProgressDialog> dialog;  // GUI thread only
};

// ready_ is true only with a store, hooks and a non-empty product name; alive_ is shared with
// copies held by waiting calls, so they can still read it after this object is deleted.
UpdateUiController::UpdateUiController(const ProductSupportConfig& config, ProductSettingsStore* store,
                                       ProductSupportHooks* hooks)
    : config_(config),
      store_(store),
      hooks_(hooks),
      ready_(store && hooks && !config.productName.isEmpty()),
      alive_(std::make_shared<bool>(true)) {
    // Registering the type lets UpdateCheckResult be passed through queued signal connections.
    qRegisterMetaType<Helmview::UpdateCheckResult>("Helmview::UpdateCheckResult");
}

// A running worker is cancelled and joined; the call waiting for it then returns without touching
// this object.
UpdateUiController::~UpdateUiController() {
    *alive_ = false;
    // wait_ is set only while runAndWait is blocked. The destructor cancels, joins the worker, and
    // then quits the nested loop so that call can unwind.
    if (wait_) {
        wait_->cancel = true;
        wait_->future.waitForFinished();
        if (wait_->loop)
            wait_->loop->quit();
    }
}

void UpdateUiController::logInfo(const QString& line) const {
    if (hooks_)
        hooks_->logInfo(line);
}

void UpdateUiController::logWarning(const QString& line) const {
    if (hooks_)
        hooks_->logWarning(line);
}

// Logs and returns true while busy_ is set; each public entry point then returns without doing
// anything.
bool UpdateUiController::refuseWhileBusy() {
    if (!busy_)
        return false;
    logInfo(QString::fromLatin1(kAlreadyRunning));
    return true;
}

// Runs work on the pool and spins a local event loop until it finishes, so dialogs and queued
// progress updates keep working; returns false if the controller was destroyed during the wait,
// and the caller must then leave all members alone.
bool UpdateUiController::runAndWait(const std::shared_ptr<Wait>& wait, std::function<void()> work) {
    const auto alive = alive_;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // The watcher's finished signal ends the nested loop; the destructor can also end it early.
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    wait->loop = &loop;
    // Publishing wait_ before the worker starts lets the destructor find it, cancel it and join
    // it.
    wait_ = wait;
    wait->future = QtConcurrent::run(QThreadPool::globalInstance(), std::move(work));
    watcher.setFuture(wait->future);
    loop.exec();
    // The loop may have been quit by the destructor rather than by completion, so this join
    // ensures the worker is done before its results are read.
    wait->future.waitForFinished();
    // After destruction wait_ belongs to a dead object, so it is left untouched here.
    if (!*alive)
        return false;
    wait->loop = nullptr;
    wait_.reset();
    return true;
}

// Disabled gives false and never-checked gives true; otherwise the period is at least one day.
// E.g. with a 7-day period, 6 days since the last check gives 518400 < 604800, so false.
bool UpdateUiController::shouldCheckOnStartup(qint64 now) const {
    if (!store_)
        return false;
    if (!store_->value(SettingsKeys::UpdateEnabled, true).toBool())
        return false;
    const qint64 last = store_->value(SettingsKeys::UpdateLastCheckUnix, qint64(0)).toLongLong();
    if (last < 1)
        return true;
    const qint64 days = qMax(1, store_->value(SettingsKeys::UpdatePeriodDays, 1).toInt());
    return now - last >= days * kSecondsPerDay;
}

// A blank version is never shown; a forced update is shown even when that version was ignored.
bool UpdateUiController::shouldPresentUpdate(const UpdateCheckResult& result) const {
    if (!result.available || result.version.trimmed().isEmpty())
        return false;
    return result.forceUpdate || !isIgnoredVersion(result.version);
}

// Both sides are trimmed, and an empty stored value never matches.
bool UpdateUiController::isIgnoredVersion(const QString& version) const {
    if (!store_ || version.trimmed().isEmpty())
        return false;
    const QString ignored = store_->value(SettingsKeys::UpdateIgnoredVersion, QString()).toString().trimmed();
    return !ignored.isEmpty() && version.trimmed() == ignored;
}

void UpdateUiController::ignoreVersion(const QString& version) {
    if (!store_)
        return;
    store_->setValue(SettingsKeys::UpdateIgnoredVersion, version.trimmed());
    store_->sync();
}

// Called once the backend has answered, errors included, so a failing backend still restarts the
// startup interval.
void UpdateUiController::markCheckCompleted(qint64 now) {
    if (!store_)
        return;
    store_->setValue(SettingsKeys::UpdateLastCheckUnix, now);
    store_->sync();
}

// Synchronous variant: a refused call returns a result holding only errorMessage and emits
// nothing.
UpdateCheckResult UpdateUiController::checkForUpdateNow(qint64 now) {
    if (refuseWhileBusy()) {
        UpdateCheckResult refused;
        refused.errorMessage = QString::fromLatin1(kAlreadyRunning);
        return refused;
    }
    bool alive = true;
    busy_ = true;
    UpdateCheckResult result = runCheck(now, &alive);
    if (alive)
        busy_ = false;
    return result;
}

// The check itself; *alive is false afterwards when the controller went away during the backend call.
UpdateCheckResult UpdateUiController::runCheck(qint64 now, bool* alive) {
    emit updateCheckStarted();
    UpdateCheckResult result;
    if (!backend_) {
        result.errorMessage = QString::fromLatin1(kNoBackend);
        emit updateErrorOccurred(result.errorMessage);
        emit updateCheckCompleted(result);
        return result;
    }
    // The worker writes into a heap result and captures a copy of the backend pointer, not this.
    auto shared = std::make_shared<UpdateCheckResult>();
    ProductSupportBackend* backend = backend_;
    if (!runAndWait(std::make_shared<Wait>(), [backend, shared] { *shared = backend->checkForUpdate(); })) {
        *alive = false;
        return *shared;
    }
    result = *shared;
    markCheckCompleted(now);
    if (!result.errorMessage.isEmpty())
        emit updateErrorOccurred(result.errorMessage);
    emit updateCheckCompleted(result);
    return result;
}

// A manual check shows the update dialog even for an ignored version, and the "latest version" box
// only when there was no error.
void UpdateUiController::checkManually(QWidget* parent) {
    if (refuseWhileBusy())
        return;
    const auto alive = alive_;
    // The parent may be destroyed inside the nested loops; the guard then yields null and the
    // dialogs open without a parent.
    QPointer<QWidget> parentGuard(parent);
    busy_ = true;
    bool stillHere = true;
    const UpdateCheckResult result = runCheck(QDateTime::currentSecsSinceEpoch(), &stillHere);
    // The controller died during the check, so busy_ is not touched.
    if (!stillHere)
        return;
    if (!result.errorMessage.isEmpty())
        logInfo(result.errorMessage);
    if (result.available && !result.version.trimmed().isEmpty()) {
        presentUpdateDialog(parentGuard.data(), result);
    } else {
        logInfo(QStringLiteral("No update is available."));
        if (result.errorMessage.isEmpty())
            showLatestVersionBox(parentGuard.data());
    }
    // The dialogs run their own nested loops, which may destroy the controller.
    if (*alive)
        busy_ = false;
}

// A startup check is skipped inside the interval, respects ignored versions, and shows nothing
// when there is no update.
void UpdateUiController::checkOnStartup(QWidget* parent) {
    if (refuseWhileBusy())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!shouldCheckOnStartup(now))
        return;
    const auto alive = alive_;
    QPointer<QWidget> parentGuard(parent);
    busy_ = true;
    bool stillHere = true;
    const UpdateCheckResult result = runCheck(now, &stillHere);
    if (!stillHere)
        return;
    if (!result.errorMessage.isEmpty())
        logInfo(result.errorMessage);
    if (shouldPresentUpdate(result))
        presentUpdateDialog(parentGuard.data(), result);
    if (*alive)
        busy_ = false;
}

void UpdateUiController::presentUpdateDialog(QWidget* parent, const UpdateCheckResult& result) {
    const auto alive = alive_;
    QPointer<QWidget> parentGuard(parent);
    // The dialog is a child of parent and may be deleted along with it during exec, hence the
    // guard.
    QPointer<UpdateAvailableDialog> dialog = new UpdateAvailableDialog(parent);
    dialog->setProductIcon(config_.productIcon);
    dialog->setProductName(config_.productName);
    dialog->setCurrentVersion(config_.version);
    dialog->setVersionText(result.version);
    dialog->setReleaseNotes(result.releaseNotes);
    dialog->exec();
    if (!dialog)
        return;  // the parent went away with it
    const auto action = dialog->selectedAction();
    delete dialog.data();
    if (!*alive)
        return;
    // Skip stores the version only for non-forced updates; any other action does nothing.
    if (action == UpdateAvailableDialog::SkipVersion) {
        if (!result.forceUpdate)
            ignoreVersion(result.version);
    } else if (action == UpdateAvailableDialog::InstallUpdate) {
        downloadAndLaunchUpdate(parentGuard.data(), result);
    }
}

void UpdateUiController::downloadAndLaunchUpdate(QWidget* parent, const UpdateCheckResult& result) {
    const auto aliveToken = alive_;
    QPointer<QWidget> parentGuard(parent);
    // The request is captured by value into the worker lambda.
    UpdateDownloadRequest request;
    request.url = result.downloadUrl;
    request.downloadDirectory = config_.dataDir;
    request.productName = config_.productName;
    request.version = result.version;
    request.sha256 = result.sha256;

    auto wait = std::make_shared<Wait>();
    auto* dialog = new UpdateProgressDialog(parent);
    wait->dialog = dialog;
    dialog->setProductIcon(config_.productIcon);
    dialog->setStatusText(QStringLiteral("Downloading updates..."));
    dialog->setWindowModality(Qt::ApplicationModal);
    // Cancel, Escape, closing the dialog, or the dialog going with its parent all cancel the download.
    connect(dialog, &QDialog::rejected, dialog, [wait] { wait->cancel = true; });
    // With this as the context, the connection is dropped if the controller goes first.
    connect(dialog, &QObject::destroyed, this, [wait] { wait->cancel = true; });
    dialog->show();

    auto outcome = std::make_shared<UpdateDownloadResult>();
    // Starting at -1 means the first real percent is always posted, and exchange drops repeats;
    // e.g. ten callbacks at 42% post only once.
    auto lastPercent = std::make_shared<std::atomic<int>>(-1);
    const bool alive = runAndWait(wait, [this, wait, request, outcome, lastPercent] {
        UpdateDownloadService service;
        service.setCancelCallback([wait] { return wait->cancel.load(); });
        service.setProgressCallback([this, wait, lastPercent](const UpdateDownloadProgress& p) {
            if (p.totalBytes <= 0)
                return;
            const int percent = ToPercent(p.receivedBytes, p.totalBytes);
            if (lastPercent->exchange(percent) == percent)
                return;
            // Runs on the GUI thread; dropped when the controller is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, wait, percent] {
                    if (wait->dialog)
                        wait->dialog->setProgressValue(percent);
                    emit downloadProgressChanged(percent);
                },
                Qt::QueuedConnection);
        });
        *outcome = service.download(request);
    });
    // Deleted whether or not the controller survived; a dialog already taken by its parent leaves
    // a null pointer, and deleting that does nothing.
    delete wait->dialog.data();
    if (!alive)
        return;

    if (!outcome->success) {
        logWarning(outcome->message);
        // A cancelled download is only logged: no signal and no message box.
        if (!outcome->cancelled) {
            emit updateErrorOccurred(outcome->message);
            showWarning(parentGuard.data(), tr("Software Update"),
                        tr("Failed to download update.") + QStringLiteral("\n\n") + outcome->message);
        }
        return;
    }
    // Receivers of downloadFinished may destroy the controller, so alive is checked again before
    // launching.
    emit downloadFinished(outcome->installerPath);
    if (!*aliveToken)
        return;
    const InstallerLaunchResult launched =
        InstallerLauncher(opener_).launchInstaller(outcome->installerPath, outcome->actualSha256);
    if (!launched.success) {
        logWarning(launched.errorMessage);
        emit updateErrorOccurred(launched.errorMessage);
        showWarning(parentGuard.data(), tr("Software Update"),
                    tr("Failed to start update installer.") + QStringLiteral("\n\n") + launched.errorMessage);
        return;
    }
    // Hooks hear about the installer only after a successful launch.
    if (hooks_)
        hooks_->installerLaunched();
}

void UpdateUiController::showWarning(QWidget* parent, const QString& title, const QString& text) const {
    // When set, warning_ replaces the message box entirely.
    if (warning_) {
        warning_(parent, title, text);
        return;
    }
    // The parent may delete the box during exec; deleting a null guard does nothing.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    SupportStyle::applyMessageBoxStyle(box);
    box->exec();
    delete box.data();
}

void UpdateUiController::showLatestVersionBox(QWidget* parent) const {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Software Update"),
                        QStringLiteral("You are using the latest version."), QMessageBox::Ok, parent);
    // The object name lets other code find this box by name.
    box->setObjectName(QStringLiteral("UpdateLatestVersionBox"));
    SupportStyle::applyMessageBoxStyle(box);
    box->exec();
    delete box.data();
}

}  // namespace Helmview
