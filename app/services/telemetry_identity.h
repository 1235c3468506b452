#pragma once

// The installation's anonymous analytics identity, the consent switches, the product as telemetry names
// it, and the snapshot of identity and consent that the uninstaller reads from the registry.
#include <QString>
#include <filesystem>
#include <string>

// The install id (a lower-case UUID without braces), created and saved at once when the stored one is
// missing or malformed.
std::string AnonymousInstallId();

// The registry file of this OS ("registry.json" in the application data folder).
std::filesystem::path RegistryFilePath();

// Writes SchemaVersion 0, the identity and the three switches, then SchemaVersion 1, under the registry
// key. The user id falls back to Telemetry::clientId() when blank or holding a control character.
bool WriteUninstallTelemetrySnapshot(const QString& registryPath, const QString& sentryUserId);

inline constexpr char kUninstallTelemetryKey[] =
    "HKEY_CURRENT_USER\\SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere\\UninstallTelemetry";

namespace Telemetry {

struct ProductInfo {
    std::string productId;
    std::string productFamily;
    std::string version;
    std::string channel;
};

// "anon_" + the install id.
std::string clientId();
bool ga4Enabled();
bool featureEventsEnabled();
ProductInfo productInfo();

}  // namespace Telemetry
