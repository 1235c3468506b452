#pragma once

// The first page of the main window: the local and the cloud scan card side by side (stacked on narrow
// windows) and the recent scans below them, in one scrolling page. It turns the cards' and the list's
// requests into its own signals and keeps the cards' filters and folders in the settings.
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "home/cloud_service_facade.h"
#include "home/scan_session_entry.h"

class CloudAccountService;
class QBoxLayout;
class QTimer;
class RecentLogsWidget;
class ScanCardWidget;

class HomePageWidget : public QWidget {
    Q_OBJECT
public:
    // Asks for a folder to scan; returns an empty text when cancelled. Replaceable (tests).
    using FolderPicker = std::function<QString(QWidget* parent)>;
    // The current local time of the rows' "ago" texts. Replaceable (tests).
    using Clock = std::function<QDateTime()>;

    // Backends of the page's cloud services; empty: the engine's (tests replace them).
    using CloudBackendFactory = std::function<std::unique_ptr<CloudServiceBackend>()>;

    explicit HomePageWidget(QWidget* parent = nullptr, CloudBackendFactory cloudBackends = {});

    void reloadHistory(bool keepPage);
    void addHistoryEntry(const ScanSessionEntry& entry);

    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    ScanCardWidget* localCard() const { return m_localCard; }
    ScanCardWidget* cloudCard() const { return m_cloudCard; }
    RecentLogsWidget* recentLogs() const { return m_recentLogs; }
    bool cardsSideBySide() const;

    // The account chosen on the cloud card: e-mail and provider from its key, the rest from the known
    // accounts; all empty without a selection.
    UiCloudAccountEntry selectedCloudAccount() const;
    CloudAccountService* accountService() const { return m_accountService; }
    // One second of the sign-in countdown (the countdown timer's timeout; tests call it directly).
    void advanceAuthCountdown();
    QTimer* authTimer() const { return m_authTimer; }

signals:
    void localScanRequested(QString filterType, QString sourceText);
    void cloudScanRequested(QString filterType, QString sourceText);
    void historyOpenRequested(QString logId);
    void historyDeleteRequested(QString logId);
    void rescanRequested(QString logId);
    void clearHistoryRequested();
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateCardDirection();
    void pickFolder();
    void retranslate();
    void saveSettings();
    void setUpCloudAccounts();
    void addCloudAccount(const QString& provider);
    void onConnectStarted(const QString& provider);
    void onConnectSucceeded(const QString& provider, const QString& accountId, const QString& displayName,
                            const QString& email);
    void onConnectFailed(const QString& provider, const QString& error);
    void onConnectCanceled(const QString& provider);
    void onAccountsReady(const QString& provider, const UiCloudAccountList& accounts);
    void onAccountRemoved(const QString& provider, const QString& emailArgument);
    void onAccountDisconnected(const QString& provider, const QString& accountId);
    void onCloudError(const QString& provider, CloudServiceErrorCode code, const QString& message);
    void cancelSignIn();
    void updateAuthTexts();
    void resetAuthState();
    void rememberAccount(const UiCloudAccountEntry& account);
    void showAccountKey(const QString& email, const QString& provider);
    void disconnectAccount(const UiCloudAccountEntry& account);
    const UiCloudAccountEntry* findAccount(const QString& provider, const QString& email) const;

    ScanCardWidget* m_localCard = nullptr;
    ScanCardWidget* m_cloudCard = nullptr;
    RecentLogsWidget* m_recentLogs = nullptr;
    QBoxLayout* m_cardsLayout = nullptr;
    CloudAccountService* m_accountService = nullptr;
    CloudServiceFacade* m_cloudFacade = nullptr;
    std::vector<UiCloudAccountEntry> m_cloudAccounts;
    QString m_pendingRemoveProvider;
    QString m_pendingRemoveEmail;
    QTimer* m_authTimer = nullptr;
    int m_authSecondsLeft = 0;
    QString m_authProvider;
    QString m_cloudButtonText;
    // Disconnects sent and not yet answered, in request order (the facade answers in that order), so a
    // failed one can be put back in the selector.
    std::deque<UiCloudAccountEntry> m_disconnecting;
    FolderPicker m_folderPicker;
    Clock m_clock;
};
