/*
 * Wires product support together: initialize checks the config, builds a fresh UpdateUiController
 * and re-emits its five signals from this object. When an SDK module path, or both a server
 * product id and base URL, are configured, it also creates a shared SdkSupportBackend and hands it
 * to the updater. Only after a successful initialize (no SDK failure and a ready updater) does it
 * queue the device-id signal and schedule one install report per product and version for the whole
 * process. The report runs on the global thread pool holding its own reference to the backend, and
 * a watcher owned by this object logs the outcome through the hooks.
 */
#include "helmview/product_support_controller.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "helmview/sdk_support_backend.h"
#include "helmview/update_ui_controller.h"

namespace Helmview {
namespace {

// Install-report keys claimed in this process; never cleared.
QMutex& ReportKeysMutex() {
    static QMutex mutex;
    return mutex;
}
// Guarded by ReportKeysMutex and touched only in scheduleInstallReportOnce; function-local statics
// make both shared by every controller in the process.
QSet<QString>& ReportKeys() {
    static QSet<QString> keys;
    return keys;
}

}  // namespace

ProductSupportController::ProductSupportController() : QObject(nullptr) {}

// Detaching first waits for SDK log lines already being forwarded and stops new ones reaching the
// hooks; a pending install report task holds its own shared_ptr, so the backend may outlive this
// controller.
ProductSupportController::~ProductSupportController() {
    if (sdkBackend_)
        sdkBackend_->detachHooks();
    sdkBackend_.reset();
    updater_.reset();
    installedBackend_.reset();
}

// Returns to the uninitialized state after a rejected initialize; the process-wide report keys are
// left as they are.
void ProductSupportController::reset() {
    config_ = ProductSupportConfig{};
    settings_ = nullptr;
    hooks_ = nullptr;
    updater_.reset();
    installedBackend_.reset();
    sdkBackend_.reset();
}

bool ProductSupportController::initialize(const ProductSupportConfig& config, ProductSettingsStore* settings,
                                          ProductSupportHooks* hooks, QString* errorMessage) {
    // Detach before validating, so the old backend stops logging into the old hooks even when
    // validation fails and reset drops it.
    if (sdkBackend_)
        sdkBackend_->detachHooks();
    if (!settings || !hooks || config.productName.isEmpty()) {
        if (errorMessage)
            *errorMessage = QStringLiteral("Product support requires productName, settings, and hooks.");
        reset();
        return false;
    }
    config_ = config;
    settings_ = settings;
    hooks_ = hooks;
    // A new updater is built on every call; swap then reset destroys the old one after updater_
    // already points at the new one, and its connections go with it, so signals are never
    // forwarded twice.
    auto fresh = std::make_unique<UpdateUiController>(config_, settings_, hooks_);
    std::swap(updater_, fresh);
    fresh.reset();
    // A backend installed through the shared_ptr overload of setBackend belonged to the old
    // updater and is released.
    installedBackend_.reset();
    connectUpdateSignals();

    // The SDK is wanted when either module path is non-blank, or when both server product id and
    // base URL are; e.g. serverProductId alone gives no SDK backend.
    const bool wanted =
        !config_.paths.sdkModulePath.trimmed().isEmpty() || !config_.sdkModulePath.trimmed().isEmpty() ||
        (!config_.serverProductId.trimmed().isEmpty() && !config_.serverBaseUrl.trimmed().isEmpty());
    bool ok = true;
    QString failure;
    if (wanted) {
        sdkBackend_ = std::make_shared<SdkSupportBackend>();
        ok = sdkBackend_->initialize(config_, hooks_, &failure);
        // Handed over even when its initialize failed; its calls then return the recorded failure
        // text instead of reaching the SDK.
        updater_->setBackend(sdkBackend_.get());
        if (!ok)
            hooks_->logError(failure);
    } else {
        sdkBackend_.reset();
    }
    // errorMessage order: the SDK failure text, else a generic text when the updater is not ready,
    // else empty.
    const bool ready = updater_->isReady();
    if (errorMessage)
        *errorMessage =
            !ok ? failure : (ready ? QString() : QStringLiteral("Product support initialization failed."));
    if (ok && ready) {
        announceDeviceId();
        scheduleInstallReportOnce();
    }
    return ok && ready;
}

// Raw overload: the caller keeps ownership, and installedBackend_ is left untouched.
void ProductSupportController::setBackend(ProductSupportBackend* backend) {
    if (updater_)
        updater_->setBackend(backend);
}

// Keeps the backend alive in installedBackend_ until the next initialize or reset; ignored before
// initialize has built an updater.
void ProductSupportController::setBackend(std::shared_ptr<ProductSupportBackend> backend) {
    if (!updater_)
        return;
    updater_->setBackend(backend.get());
    installedBackend_ = std::move(backend);
}

// Each updater signal is re-emitted by this object's signal of the same name, so the program
// connects once to the controller rather than to each updater it builds.
void ProductSupportController::connectUpdateSignals() {
    if (!updater_)
        return;
    UpdateUiController* u = updater_.get();
    connect(u, &UpdateUiController::updateCheckStarted, this, &ProductSupportController::updateCheckStarted);
    connect(u, &UpdateUiController::updateCheckCompleted, this,
            &ProductSupportController::updateCheckCompleted);
    connect(u, &UpdateUiController::downloadProgressChanged, this,
            &ProductSupportController::downloadProgressChanged);
    connect(u, &UpdateUiController::downloadFinished, this, &ProductSupportController::downloadFinished);
    connect(u, &UpdateUiController::updateErrorOccurred, this,
            &ProductSupportController::updateErrorOccurred);
}

// Read while no SDK request runs (the report is scheduled afterwards); the signal is queued so that it
// arrives after initialize has returned and the program has connected to it.
void ProductSupportController::announceDeviceId() {
    if (!sdkBackend_)
        return;
    // deviceId takes the backend's SDK lock and yields empty when the SDK failed or reported an
    // error; nothing is emitted then.
    const QString id = sdkBackend_->deviceId();
    if (id.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this, [this, id] { emit deviceIdChanged(id); }, Qt::QueuedConnection);
}

void ProductSupportController::scheduleInstallReportOnce() {
    if (!sdkBackend_)
        return;
    const QString productId = config_.serverProductId;
    // Same version choice as buildSupportManagerConfig: productInfo.version wins when set.
    const QString version =
        config_.productInfo.version.isEmpty() ? config_.version : config_.productInfo.version;
    // Both parts are trimmed and joined by a separator character, so product "p1" with version "
    // 2.0" and with "2.0" share one key and report once.
    const QString key = productId.trimmed() + QChar(0x1F) + version.trimmed();
    {
        QMutexLocker lock(&ReportKeysMutex());
        // Check and insert under one lock so two controllers racing with the same key schedule a
        // single report.
        if (ReportKeys().contains(key))
            return;
        ReportKeys().insert(key);
    }
    if (hooks_)
        hooks_->logInfo(
            QStringLiteral("install report scheduled product_id=%1 version=%2").arg(productId, version));
    // The watcher is a child of this controller, so if the controller goes first the watcher goes
    // with it and the finished lambda never runs on a dead object.
    auto* watcher = new QFutureWatcher<InstallReportResult>(this);
    connect(watcher, &QFutureWatcher<InstallReportResult>::finished, this, [this, watcher] {
        const InstallReportResult r = watcher->result();
        // deleteLater because the watcher is still inside its finished emission.
        watcher->deleteLater();
        // Re-checked because reset may have cleared hooks_ while the report ran.
        if (!hooks_)
            return;
        // alreadyRecorded is only ever set together with success, so it is tested first.
        if (r.success && r.alreadyRecorded)
            hooks_->logInfo(QStringLiteral("install report already recorded"));
        else if (r.success)
            hooks_->logInfo(QStringLiteral("install report succeeded"));
        else
            hooks_->logWarning(QStringLiteral("install report failed: %1").arg(r.message));
    });
    // Copying the shared_ptr keeps the backend alive on the pool thread even if initialize or
    // reset drops sdkBackend_ meanwhile.
    std::shared_ptr<SdkSupportBackend> backend = sdkBackend_;
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [backend] { return backend->reportInstall(); }));
}

}  // namespace Helmview
