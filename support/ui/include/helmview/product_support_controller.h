#pragma once

// The one object the program creates: validates what it is lent, owns the update controller, makes the
// SDK backend, and sends the install report once per product and version in the background.
#include <QObject>
#include <QString>

#include <memory>

#include "helmview/export.h"
#include "helmview/support_types.h"

namespace Helmview {

class SdkSupportBackend;
class UpdateUiController;

class HELMVIEW_API ProductSupportController : public QObject {
    Q_OBJECT
public:
    ProductSupportController();
    ~ProductSupportController() override;

    bool initialize(const ProductSupportConfig& config, ProductSettingsStore* settings,
                    ProductSupportHooks* hooks, QString* errorMessage);
    UpdateUiController* updater() const { return updater_.get(); }
    void setBackend(ProductSupportBackend* backend);
    void setBackend(std::shared_ptr<ProductSupportBackend> backend);

signals:
    void deviceIdChanged(const QString& deviceId);
    void updateCheckStarted();
    void updateCheckCompleted(const Helmview::UpdateCheckResult& result);
    void downloadProgressChanged(int percent);
    void downloadFinished(const QString& installerPath);
    void updateErrorOccurred(const QString& message);

private:
    void reset();
    void connectUpdateSignals();
    void scheduleInstallReportOnce();
    void announceDeviceId();

    ProductSupportConfig config_;
    ProductSettingsStore* settings_ = nullptr;
    ProductSupportHooks* hooks_ = nullptr;
    std::unique_ptr<UpdateUiController> updater_;
    std::shared_ptr<SdkSupportBackend> sdkBackend_;
    std::shared_ptr<ProductSupportBackend> installedBackend_;
};

}  // namespace Helmview
