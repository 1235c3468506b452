/*
 * Gives the installation a persistent anonymous identity and reads the telemetry consent switches
 * from the shared AppSettings instance. AnonymousInstallId checks the stored id and, when it does
 * not fit the pattern, creates and saves a fresh one. clientId, the snapshot's ClientId and its
 * fallback user id all come from AnonymousInstallId. WriteUninstallTelemetrySnapshot copies that
 * identity and the three switches into a key of the registry file that RegistryFilePath locates.
 */
#include "telemetry_identity.h"

#include <QRegularExpression>
#include <QUuid>

#include "app_settings.h"
#include "app_version.h"
#include "deruravad/app_data.h"
#include "platform/registry.h"
#include "platform/user_folders.h"

std::string AnonymousInstallId() {
    // Static, so the pattern is compiled once. It accepts only the lower-case, brace-free form
    // produced below, so a stored id in upper case or with braces fails and is replaced.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    AppSettings* settings = AppSettings::instance();
    const QString stored = settings->getString(SettingKeys::TelemetryAnonymousInstallId).trimmed();
    if (pattern.match(stored).hasMatch())
        return stored.toStdString();
    // The new id is saved at once, so later calls, including those through clientId, return the
    // same value instead of creating another.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    settings->setString(SettingKeys::TelemetryAnonymousInstallId, id);
    settings->save(AppSettings::settingsFilePath());
    return id.toStdString();
}

std::filesystem::path RegistryFilePath() {
    return DP::ResolveAppDataDir(platform::ExecutableFolder()) / "registry.json";
}

bool WriteUninstallTelemetrySnapshot(const QString& registryPath, const QString& sentryUserId) {
    const QString key = registryPath.trimmed();
    if (key.isEmpty())
        return false;
    AppSettings* settings = AppSettings::instance();
    const bool telemetry = settings->getBool(SettingKeys::TelemetryEnabled);
    const bool ga4 = settings->getBool(SettingKeys::TelemetryGa4Enabled);
    const bool sentry = settings->getBool(SettingKeys::TelemetrySentryFeatureEventsEnabled);

    QString user = sentryUserId.trimmed();
    // Any character below U+0020, such as a newline, replaces the whole id with the client id
    // rather than being stripped out.
    if (user.isEmpty() || std::any_of(user.begin(), user.end(), [](QChar c) { return c.unicode() < 0x20; }))
        user = QString::fromStdString(Telemetry::clientId());

    platform::RegistryFile registry(RegistryFilePath());
    const std::string keyPath = key.toStdString();
    using Value = platform::RegistryValue;
    // SchemaVersion is written as 0 together with the data and becomes 1 only in a second write
    // after the first succeeded, so a key showing 1 holds a complete snapshot. A failed first
    // write returns false and skips the second.
    if (!registry.Write(keyPath, {{"SchemaVersion", Value(std::int64_t(0))},
                                  {"ClientId", Value(AnonymousInstallId())},
                                  {"SentryUserId", Value(user.toStdString())},
                                  {"TelemetryEnabled", Value(std::int64_t(telemetry ? 1 : 0))},
                                  {"Ga4Enabled", Value(std::int64_t(ga4 ? 1 : 0))},
                                  {"SentryEnabled", Value(std::int64_t(sentry ? 1 : 0))}}))
        return false;
    return registry.Write(keyPath, {{"SchemaVersion", Value(std::int64_t(1))}});
}

namespace Telemetry {

std::string clientId() {
    return "anon_" + AnonymousInstallId();
}

bool ga4Enabled() {
    AppSettings* settings = AppSettings::instance();
    return settings->getBool(SettingKeys::TelemetryEnabled) &&
           settings->getBool(SettingKeys::TelemetryGa4Enabled);
}

bool featureEventsEnabled() {
    AppSettings* settings = AppSettings::instance();
    return settings->getBool(SettingKeys::TelemetryEnabled) &&
           settings->getBool(SettingKeys::TelemetrySentryFeatureEventsEnabled);
}

ProductInfo productInfo() {
    return {"duplicate_finder_windows", "duplicate_finder", kAppVersion, "stable"};
}

}  // namespace Telemetry
