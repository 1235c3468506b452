/*
 * Plain records and abstract host interfaces shared by the support UI. The host configures the UI
 * with ProductSupportConfig and lends it its settings store and hooks. Update checks come back as
 * UpdateCheckResult, and the install report comes back as InstallReportResult. The update state
 * lives in the host's store under the SettingsKeys names.
 */
#pragma once

// The support UI's configuration records, result records, host interfaces and settings keys.
#include <QIcon>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "helmview/export.h"

namespace Helmview {

struct ProductInfo {
    QString productCode;
    QString productName;
    QString productKey;
    QString companyName;
    QString version;
    QString channel;
    QString iconPath;
};

struct SupportPaths {
    QString applicationFilePath;
    QString sdkModulePath;
    QString dataDir;
    QString updatesDir;
    QString deviceIdFile;
};

struct ProductSupportConfig {
    QString productCode;
    QString productName;
    QString productKey;
    QString companyName;
    QString version;
    QString channel;
    QString serverProductId;
    QString serverBaseUrl;
    QString supportUrl;
    QString dataDir;
    QString applicationFilePath;
    QString sdkModulePath;
    QIcon productIcon;
    ProductInfo productInfo;
    SupportPaths paths;
};

// errorMessage carries a check's failure. The other fields describe the offered version, including
// the download address and the digest the download must match.
struct UpdateCheckResult {
    bool available = false;
    bool forceUpdate = false;
    QString version;
    QString minSupportedVersion;
    QString publishTime;
    QString releaseNotes;
    QString downloadUrl;
    QString sha256;
    QString errorMessage;
};

struct UpdateDownloadProgress {
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    qint64 reserved = 0;
};

struct InstallReportResult {
    bool success = false;
    // Separate from success, so a report the server already holds can be told apart from a new
    // one.
    bool alreadyRecorded = false;
    QString message;
};

// The settings keys of the update state in the host's store.
namespace SettingsKeys {
HELMVIEW_API extern const QString UpdateEnabled;         // "support/update/enabled"
HELMVIEW_API extern const QString UpdateIgnoredVersion;  // "support/update/ignoredVersion"
HELMVIEW_API extern const QString UpdateLastCheckUnix;   // "support/update/lastCheckUnix"
HELMVIEW_API extern const QString UpdatePeriodDays;      // "support/update/periodDays"
}  // namespace SettingsKeys

// The host's key-value store, which the support UI reads through value and changes through
// setValue. sync is the host's hook to persist those changes.
class HELMVIEW_API ProductSettingsStore {
public:
    ProductSettingsStore() = default;
    ProductSettingsStore(const ProductSettingsStore&) = default;
    ProductSettingsStore& operator=(const ProductSettingsStore&) = default;
    virtual ~ProductSettingsStore();
    virtual QVariant value(const QString& key, const QVariant& defaultValue) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void sync() = 0;
};

// logDebug is the only member with a body of its own; the host must implement every other member.
class HELMVIEW_API ProductSupportHooks {
public:
    ProductSupportHooks() = default;
    ProductSupportHooks(const ProductSupportHooks&) = default;
    ProductSupportHooks& operator=(const ProductSupportHooks&) = default;
    virtual ~ProductSupportHooks();
    virtual void logDebug(const QString& message);
    virtual void logInfo(const QString& message) = 0;
    virtual void logWarning(const QString& message) = 0;
    virtual void logError(const QString& message) = 0;
    virtual bool installerLaunched() = 0;
};

class HELMVIEW_API ProductSupportBackend {
public:
    ProductSupportBackend() = default;
    ProductSupportBackend(const ProductSupportBackend&) = default;
    ProductSupportBackend& operator=(const ProductSupportBackend&) = default;
    virtual ~ProductSupportBackend();
    virtual UpdateCheckResult checkForUpdate() = 0;
};

}  // namespace Helmview

// Makes UpdateCheckResult known to Qt's meta-type system so a QVariant can carry it. The
// controller's updateCheckCompleted signal passes this type.
Q_DECLARE_METATYPE(Helmview::UpdateCheckResult)
