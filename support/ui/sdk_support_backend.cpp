/*
 * Implements ProductSupportBackend on a Helmkit SupportManager: initialize finds the module file,
 * installs a hook logger and runs Init, after which update checks, install reports and device-id
 * reads go to the SDK and are mapped to the product's result types. Initialization and every SDK
 * call run under sdkMutex_, so calls from the GUI thread and pool threads are serialized. The
 * hooks pointer and logger sit under a separate hooksMutex_, so detachHooks never takes the SDK
 * lock. When not initialized, each call returns a failure built from the last recorded error
 * instead of touching the SDK.
 */
#include "helmview/sdk_support_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace Helmview {
namespace {

const char kNotInitialized[] = "Helmkit backend is not initialized.";
const char kModuleMissing[] = "Helmkit module was not found.";

// The file of the Helmkit library loaded into this process.
QString LoadedHelmkitFile() {
    // dladdr on a Helmkit function's address names the shared object it came from; failure or a
    // missing name yields empty.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&helmkit::SdkFactory::CreateSupportService), &info) == 0 ||
        !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

}  // namespace

namespace detail {

// A transport error gives success false with its text; a server answer counts as success only when
// success and allowed are both set, and a success whose message is exactly "Installed" is marked
// already recorded.
InstallReportResult MapInstallReportResult(const helmkit::Result<helmkit::ServerResult>& result) {
    InstallReportResult out;
    if (!result.ok()) {
        out.message = QString::fromStdString(result.error.message);
        return out;
    }
    out.success = result.value.success && result.value.allowed;
    out.alreadyRecorded = out.success && result.value.message == "Installed";
    out.message = QString::fromStdString(result.value.message);
    return out;
}

// Search order: paths.sdkModulePath, then sdkModulePath (each only when not blank), then the
// Helmkit file already loaded, then libHelmkit.so beside the executable.
QString SdkModulePath(const ProductSupportConfig& config) {
    if (!config.paths.sdkModulePath.trimmed().isEmpty())
        return config.paths.sdkModulePath;
    if (!config.sdkModulePath.trimmed().isEmpty())
        return config.sdkModulePath;
    const QString loaded = LoadedHelmkitFile();
    if (!loaded.isEmpty())
        return loaded;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libHelmkit.so"));
}

}  // namespace detail

SdkSupportBackend::SdkSupportBackend() = default;

// Detaching here stops the logger handed to the SDK config from reaching hooks once this backend
// is gone.
SdkSupportBackend::~SdkSupportBackend() {
    detachHooks();
}

// With null hooks the logger drops every SDK line.
bool SdkSupportBackend::initialize(const ProductSupportConfig& config, QString* errorMessage) {
    return initialize(config, nullptr, errorMessage);
}

bool SdkSupportBackend::initialize(const ProductSupportConfig& config, ProductSupportHooks* hooks,
                                   QString* errorMessage) {
    // Detach the previous logger before reconfiguring, so no line reaches the old hooks once this
    // call proceeds.
    detachHooks();
    QMutexLocker sdkLock(&sdkMutex_);
    config_ = config;
    // Cleared up front so any early return leaves every later call refused with lastError_ as its
    // message.
    initialized_ = false;
    lastError_.clear();
    const QString module = detail::SdkModulePath(config_);
    // Only existence is checked; the module path is not part of the SDK config.
    if (module.trimmed().isEmpty() || !QFileInfo::exists(module)) {
        lastError_ = QString::fromLatin1(kModuleMissing);
        if (errorMessage)
            *errorMessage = lastError_;
        return false;
    }
    sdk_ = std::make_shared<helmkit::SupportManager>();
    auto logger = SdkConfigMapper::createHookLogger(hooks);
    {
        // Published before Init so lines the SDK logs during Init already reach the hooks.
        QMutexLocker hooksLock(&hooksMutex_);
        hooks_ = hooks;
        hookLogger_ = logger;
    }
    const helmkit::Error e = sdk_->Init(SdkConfigMapper::buildSupportManagerConfig(config_, logger));
    if (!e.ok()) {
        // A failed Init drops the manager, but the logger stays attached until the next
        // detachHooks.
        sdk_.reset();
        lastError_ = QString::fromStdString(e.message);
        if (errorMessage)
            *errorMessage = lastError_;
        return false;
    }
    initialized_ = true;
    if (errorMessage)
        errorMessage->clear();
    return true;
}

bool SdkSupportBackend::isInitialized() const {
    QMutexLocker lock(&sdkMutex_);
    return initialized_;
}

// Falls back to the generic text when no specific error was recorded, e.g. before initialize has
// ever run.
QString SdkSupportBackend::initializationFailureMessage() const {
    return lastError_.isEmpty() ? QString::fromLatin1(kNotInitialized) : lastError_;
}

UpdateCheckResult SdkSupportBackend::mapUpdateInfo(const helmkit::UpdateInfo& info) const {
    UpdateCheckResult r;
    r.available = info.update_available;
    r.forceUpdate = info.force_update;
    r.version = QString::fromStdString(info.latest_version);
    r.minSupportedVersion = QString::fromStdString(info.min_supported_version);
    r.publishTime = QString::fromStdString(info.publish_time);
    r.releaseNotes = QString::fromStdString(info.update_content);
    r.downloadUrl = QString::fromStdString(info.download_url);
    r.sha256 = QString::fromStdString(info.sha256);
    // The SDK's last_error is carried only when no update is offered.
    if (!info.update_available)
        r.errorMessage = QString::fromStdString(info.last_error);
    return r;
}

UpdateCheckResult SdkSupportBackend::checkForUpdate() {
    QMutexLocker lock(&sdkMutex_);
    UpdateCheckResult r;
    if (!initialized_ || !sdk_) {
        r.errorMessage = initializationFailureMessage();
        return r;
    }
    // Holds sdkMutex_ across the whole network call, so an install report or device-id read waits
    // until it returns.
    const auto answer = sdk_->CheckForUpdateLinkOnly();
    if (!answer.ok()) {
        r.errorMessage = QString::fromStdString(answer.error.message);
        return r;
    }
    return mapUpdateInfo(answer.value);
}

InstallReportResult SdkSupportBackend::reportInstall() {
    QMutexLocker lock(&sdkMutex_);
    if (!initialized_ || !sdk_)
        return {false, false, initializationFailureMessage()};
    return detail::MapInstallReportResult(sdk_->ReportInstall());
}

QString SdkSupportBackend::deviceId() {
    QMutexLocker lock(&sdkMutex_);
    if (!initialized_ || !sdk_)
        return {};
    const auto id = sdk_->GetDeviceId();
    // An SDK error reads as an empty id, which announceDeviceId treats as nothing to announce.
    return id.ok() ? QString::fromStdString(id.value) : QString();
}

// The logger is moved out under hooksMutex_ and detached after releasing it, since Detach may
// block until running hook calls return.
void SdkSupportBackend::detachHooks() {
    std::shared_ptr<helmkit::ILogger> logger;
    {
        QMutexLocker lock(&hooksMutex_);
        logger = std::move(hookLogger_);
        hookLogger_.reset();
        hooks_ = nullptr;
    }
    SdkConfigMapper::detachHookLogger(logger);
}

}  // namespace Helmview
