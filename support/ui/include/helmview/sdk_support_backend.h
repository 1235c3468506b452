#pragma once

// The support SDK behind the support UI: configuration mapping, the log relay to the host's hooks,
// and the backend that runs every SDK call under one mutex.
#include <QMutex>
#include <QString>

#include <memory>

#include "helmkit/helmkit.h"
#include "helmview/export.h"
#include "helmview/support_types.h"

namespace Helmview {

namespace SdkConfigMapper {
HELMVIEW_API helmkit::SupportManagerConfig buildSupportManagerConfig(
    const ProductSupportConfig& config, std::shared_ptr<helmkit::ILogger> logger);
HELMVIEW_API helmkit::SupportManagerConfig buildSupportManagerConfig(const ProductSupportConfig& config);
// A logger that hands the SDK's lines to the hooks, on the thread that logged them.
HELMVIEW_API std::shared_ptr<helmkit::ILogger> createHookLogger(ProductSupportHooks* hooks);
// Stops the logger from reaching its hooks and waits for hook calls running on other threads.
HELMVIEW_API void detachHookLogger(const std::shared_ptr<helmkit::ILogger>& logger);
}  // namespace SdkConfigMapper

namespace detail {
HELMVIEW_API InstallReportResult MapInstallReportResult(const helmkit::Result<helmkit::ServerResult>& result);
// The support SDK module file: the configuration's path, else the loaded Helmkit library, else
// "libHelmkit.so" beside the program.
HELMVIEW_API QString SdkModulePath(const ProductSupportConfig& config);
}  // namespace detail

class HELMVIEW_API SdkSupportBackend : public ProductSupportBackend {
public:
    SdkSupportBackend();
    ~SdkSupportBackend() override;
    SdkSupportBackend(const SdkSupportBackend&) = delete;
    SdkSupportBackend& operator=(const SdkSupportBackend&) = delete;

    bool initialize(const ProductSupportConfig& config, ProductSupportHooks* hooks, QString* errorMessage);
    bool initialize(const ProductSupportConfig& config, QString* errorMessage);
    bool isInitialized() const;
    UpdateCheckResult checkForUpdate() override;
    InstallReportResult reportInstall();
    // The SDK's device id; empty when it is not initialised or has none.
    QString deviceId();
    void detachHooks();

private:
    QString initializationFailureMessage() const;
    UpdateCheckResult mapUpdateInfo(const helmkit::UpdateInfo& info) const;

    ProductSupportConfig config_;
    ProductSupportHooks* hooks_ = nullptr;
    QString lastError_;
    std::shared_ptr<helmkit::ILogger> hookLogger_;
    std::shared_ptr<helmkit::SupportManager> sdk_;
    mutable QMutex sdkMutex_;
    QMutex hooksMutex_;
    bool initialized_ = false;
};

}  // namespace Helmview
