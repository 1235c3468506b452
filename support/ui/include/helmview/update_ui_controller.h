#pragma once

// Turns update checks into what the user sees: the start-up gate, the update offer, the skipped
// version, and the verified installer download with progress and Cancel.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "helmview/export.h"
#include "helmview/support_types.h"
#include "helmview/update_download.h"

class QWidget;

namespace Helmview {

class HELMVIEW_API UpdateUiController : public QObject {
    Q_OBJECT
public:
    using WarningCallback = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    UpdateUiController(const ProductSupportConfig& config, ProductSettingsStore* store,
                       ProductSupportHooks* hooks);
    ~UpdateUiController() override;

    bool isReady() const { return ready_; }
    void setBackend(ProductSupportBackend* backend) { backend_ = backend; }
    void setWarningCallback(WarningCallback callback) { warning_ = std::move(callback); }
    // How a verified installer is opened; by default nothing can be opened on this system.
    void setInstallerOpener(InstallerLauncher::Opener opener) { opener_ = std::move(opener); }

    // One check, run off the GUI thread while the event loop keeps running.
    UpdateCheckResult checkForUpdateNow(qint64 now);
    void checkManually(QWidget* parent);
    void checkOnStartup(QWidget* parent);

    bool shouldCheckOnStartup(qint64 now) const;
    bool shouldPresentUpdate(const UpdateCheckResult& result) const;
    bool isIgnoredVersion(const QString& version) const;
    void ignoreVersion(const QString& version);
    void markCheckCompleted(qint64 now);

signals:
    void updateCheckStarted();
    void updateCheckCompleted(const Helmview::UpdateCheckResult& result);
    void downloadProgressChanged(int percent);
    void downloadFinished(const QString& installerPath);
    void updateErrorOccurred(const QString& message);

private:
    struct Wait;

    bool refuseWhileBusy();
    // Runs work on a pool thread and waits in a local event loop; false when this controller was
    // destroyed meanwhile (the caller must then return without touching it).
    bool runAndWait(const std::shared_ptr<Wait>& wait, std::function<void()> work);
    UpdateCheckResult runCheck(qint64 now, bool* alive);
    void presentUpdateDialog(QWidget* parent, const UpdateCheckResult& result);
    void downloadAndLaunchUpdate(QWidget* parent, const UpdateCheckResult& result);
    void showWarning(QWidget* parent, const QString& title, const QString& text) const;
    void showLatestVersionBox(QWidget* parent) const;
    void logInfo(const QString& line) const;
    void logWarning(const QString& line) const;

    ProductSupportConfig config_;
    ProductSettingsStore* store_ = nullptr;
    ProductSupportHooks* hooks_ = nullptr;
    ProductSupportBackend* backend_ = nullptr;
    WarningCallback warning_;
    InstallerLauncher::Opener opener_;
    bool ready_ = false;
    bool busy_ = false;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<Wait> wait_;  // the worker being waited for, if any
};

}  // namespace Helmview
