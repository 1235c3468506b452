#pragma once

// The program's side of the support UI library: where the library keeps its state (only the skipped
// version survives), the hooks it logs through and quits through, the configuration the program
// describes itself with, and the controller that starts update checks.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "helmview/support_types.h"

class QWidget;

namespace Helmview {
class ProductSupportController;
class UpdateUiController;
}  // namespace Helmview

// Keeps "support/update/ignoredVersion" as license/ignoredUpdateVersion (trimmed); every other key
// answers its default and is not stored.
class MainUiSupportSettingsStore : public Helmview::ProductSettingsStore {
public:
    QVariant value(const QString& key, const QVariant& defaultValue) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void sync() override;
};

// "[Helmview] <line>" in the UI log at the hook's level; quits after the current event once the
// installer started.
class MainUiSupportHooks : public Helmview::ProductSupportHooks {
public:
    void logDebug(const QString& message) override;
    void logInfo(const QString& message) override;
    void logWarning(const QString& message) override;
    void logError(const QString& message) override;
    bool installerLaunched() override;
};

// "<data home>/Vuradad/Support/Zazired Uvadevive Ruzere": the data home is LOCALAPPDATA (trimmed) when
// set, else the XDG data home (~/.local/share). Not created here.
QString SupportDataDir();
Helmview::ProductSupportConfig BuildProductSupportConfig();

// Owned by the main window: initialises the support library once and runs the update checks.
class SupportUiController : public QObject {
    Q_OBJECT
public:
    using CriticalBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    explicit SupportUiController(QObject* parent = nullptr);
    ~SupportUiController() override;

    // True once the library is ready (later calls return at once); a failure is logged and shown.
    bool initialize(QWidget* parent);
    // Manual: the check at once, or "Update UI is not initialized."; start-up: the gated check, or nothing.
    void checkForUpdates(QWidget* parent, bool manual);

    bool isInitialized() const { return m_initialized; }
    // The library's update controller once initialised, else null.
    Helmview::UpdateUiController* updater() const;
    Helmview::ProductSupportController* supportController() const;
    // Replaces the critical message box (tests).
    void setCriticalBox(CriticalBox box) { m_criticalBox = std::move(box); }

private:
    void showCritical(QWidget* parent, const QString& text) const;

    struct HostedSupport;
    std::unique_ptr<HostedSupport> m_support;
    CriticalBox m_criticalBox;
    bool m_initialized = false;
};
