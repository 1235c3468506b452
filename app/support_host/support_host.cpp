/*
 * Connects the program to the support UI library. A settings store maps the library's one
 * persisted key onto the application settings, and hooks forward log lines and quit the
 * application. A configuration is built from fixed product values and a per-user data directory.
 * SupportUiController owns the store, the hooks and the library controller, and must be
 * initialised before updater() returns anything.
 */
#include "support_host/support_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include "app_settings.h"
#include "app_version.h"
#include "helmview/product_support_controller.h"
#include "helmview/update_ui_controller.h"
#include "platform/user_folders.h"
#include "support_addresses.h"
#include "support_host/device_id_user.h"
#include "ui_log.h"

namespace {

// Also the last component of SupportDataDir's path, so changing it moves the data directory.
const char kProductName[] = "Zazired Uvadevive Ruzere";
const char kSupportFolder[] = "Support";

}  // namespace

QVariant MainUiSupportSettingsStore::value(const QString& key, const QVariant& defaultValue) const {
    if (key == Helmview::SettingsKeys::UpdateIgnoredVersion)
        return AppSettings::instance()->getString(SettingKeys::LicenseIgnoredUpdateVersion);
    // Every other key reads as the caller's default, and setValue drops it, so nothing else the
    // library stores survives a restart.
    return defaultValue;
}

void MainUiSupportSettingsStore::setValue(const QString& key, const QVariant& value) {
    if (key == Helmview::SettingsKeys::UpdateIgnoredVersion)
        AppSettings::instance()->setString(SettingKeys::LicenseIgnoredUpdateVersion,
                                           value.toString().trimmed());
}

void MainUiSupportSettingsStore::sync() {
    // Writes the whole application settings file, not only the one key.
    AppSettings::instance()->save(AppSettings::settingsFilePath());
}

void MainUiSupportHooks::logDebug(const QString& message) {
    UiLog::debug("[Helmview] {}", message);
}
void MainUiSupportHooks::logInfo(const QString& message) {
    UiLog::info("[Helmview] {}", message);
}
void MainUiSupportHooks::logWarning(const QString& message) {
    UiLog::warn("[Helmview] {}", message);
}
void MainUiSupportHooks::logError(const QString& message) {
    UiLog::error("[Helmview] {}", message);
}

bool MainUiSupportHooks::installerLaunched() {
    UiLog::info("[Helmview] installer launched, application exit requested");
    if (QCoreApplication::instance() != nullptr)
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return true;
}

QString SupportDataDir() {
    QString home = qEnvironmentVariable("LOCALAPPDATA").trimmed();
    // Each fallback runs only when the step before it gave an empty string.
    if (home.isEmpty())
        home = QFile::decodeName(platform::UserDataHome().c_str());
    if (home.isEmpty())
        home = QDir(QDir::homePath()).filePath(QStringLiteral(".local/share"));
    // The result uses native separators, so on Windows every slash becomes a backslash.
    return QDir::toNativeSeparators(QDir(home).filePath(
        QStringLiteral("Vuradad/%1/%2").arg(QLatin1String(kSupportFolder), QLatin1String(kProductName))));
}

Helmview::ProductSupportConfig BuildProductSupportConfig() {
    const SupportAddresses addresses = CurrentSupportAddresses();
    // Both values are computed once and copied into the top-level fields and into config.paths, so
    // the two copies always agree.
    const QString dataDir = SupportDataDir();
    const QString executable = QCoreApplication::applicationFilePath();

    Helmview::ProductSupportConfig config;
    config.productCode = QStringLiteral("duplicate_finder_windows");
    config.productName = QLatin1String(kProductName);
    config.productKey = QStringLiteral("duplicate_finder");
    config.companyName = QStringLiteral("Vuradad Inc.");
    config.version = QString::fromLatin1(kAppVersion);
    config.channel = QStringLiteral("stable");
    config.serverProductId = QStringLiteral("72");
    config.serverBaseUrl = addresses.updateServiceUrl;
    config.supportUrl = addresses.supportUrl;
    config.dataDir = dataDir;
    config.applicationFilePath = executable;
    config.productIcon = QIcon(QStringLiteral(":/png/dpf128.png"));
    // Brace initialisation is positional, so these entries must follow the member order of
    // productInfo's type.
    config.productInfo = {config.productCode,          config.productName, config.productKey,
                          config.companyName,          config.version,     config.channel,
                          QStringLiteral(":/logo.ico")};
    config.paths.applicationFilePath = executable;
    config.paths.dataDir = dataDir;
    config.paths.updatesDir = QDir::toNativeSeparators(QDir(dataDir).filePath(QStringLiteral("updates")));
    config.paths.deviceIdFile =
        QDir::toNativeSeparators(QDir(dataDir).filePath(QStringLiteral("device_id.dat")));
    return config;
}

// The host objects the support library borrows and its controller; destroyed in reverse order, the
// controller before the hooks and the store.
struct SupportUiController::HostedSupport {
    MainUiSupportSettingsStore store;
    MainUiSupportHooks hooks;
    Helmview::ProductSupportController controller;
};

SupportUiController::SupportUiController(QObject* parent)
    : QObject(parent), m_support(std::make_unique<HostedSupport>()) {}

// Defaulted here, where HostedSupport is a complete type, because unique_ptr needs the full type
// to delete it.
SupportUiController::~SupportUiController() = default;

bool SupportUiController::initialize(QWidget* parent) {
    // A failed call leaves m_initialized false, so a later call tries again. The guard also keeps
    // the deviceIdChanged connection below from being made twice.
    if (m_initialized)
        return true;
    QString error;
    if (!m_support->controller.initialize(BuildProductSupportConfig(), &m_support->store, &m_support->hooks,
                                          &error)) {
        UiLog::error("Failed to initialize Helmview: {}", error);
        showCritical(parent, error);
        return false;
    }
    connect(&m_support->controller, &Helmview::ProductSupportController::deviceIdChanged, this,
            [](const QString& id) { UpdateSentryUserFromDeviceId(id); });
    m_initialized = true;
    return true;
}

void SupportUiController::checkForUpdates(QWidget* parent, bool manual) {
    if (Helmview::UpdateUiController* updates = updater()) {
        if (manual)
            updates->checkManually(parent);
        else
            updates->checkOnStartup(parent);
        return;
    }
    // Without an updater, a start-up check is skipped silently and only a manual check reports the
    // problem.
    if (manual)
        showCritical(parent, QStringLiteral("Update UI is not initialized."));
}

Helmview::UpdateUiController* SupportUiController::updater() const {
    return m_initialized ? m_support->controller.updater() : nullptr;
}

Helmview::ProductSupportController* SupportUiController::supportController() const {
    // Returned even before initialize(), unlike updater().
    return &m_support->controller;
}

void SupportUiController::showCritical(QWidget* parent, const QString& text) const {
    // The title is translated under the "UiText" context; an injected box, when set, replaces the
    // modal QMessageBox.
    const QString title = QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere");
    if (m_criticalBox) {
        m_criticalBox(parent, title, text);
        return;
    }
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
