#pragma once

// The main window's scan flow: puts the home and progress pages into the window, builds scan requests
// from the user's choice and the settings, starts local and cloud scans and rescans, turns a finished
// scan into a history entry and opens its result, checking a cloud account's authorisation first.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "home/cloud_service_facade.h"
#include "home/scan_session_entry.h"
#include "scan_request.h"

class CloudServiceBackend;
class HomePageWidget;
class MainWindow;
class QDialog;
class QMessageBox;
class ResultDataService;
class ScanProgressPage;

// What a scan start attaches to its completion handler.
struct ScanCompletionContext {
    QString sourceType;
    QString cloudProvider;
    QString cloudAccountId;
    QString cloudAccountEmail;
    QString rootPathOverride;
    const char* logLabel = "scan";
};

// The 11 values of the progress page's completion signal.
struct ScanCompletion {
    qint64 sessionId = 0;
    QString dbPath;
    int groupCount = 0;
    quint64 scannedFiles = 0;
    QString mode;
    bool wasStopped = false;
    QString rootPath;
    quint64 matchedItems = 0;
    quint64 matchedBytes = 0;
    int exitCode = 0;
    QString errorMessage;
};

class MainWindowScans : public QObject {
    Q_OBJECT
public:
    // Opens the result window for an open data service on a group type (0 duplicate, 1 similar); returns
    // the window to show (it takes the service as its child) or nullptr when its first page failed.
    // `ScanResultWindow` unless replaced (tests).
    using ResultWindowOpener = std::function<QWidget*(ResultDataService* service, int groupType, QWidget* parent)>;
    // Shows a message box (warning or information); replaceable (tests).
    using BoxShower = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    // Asks for one folder to scan; an empty text when cancelled.
    using FolderAsker = std::function<QString(QWidget* parent)>;
    // Runs the cloud folder dialog; the chosen folders (the fourth field is the account-root flag), empty
    // when cancelled.
    using CloudFolderAsker = std::function<UiCloudFolderList(const QString& provider, const QString& accountId,
                                                             const QString& email, QWidget* parent)>;
    // Runs the re-authorisation dialog for an account (modal).
    using ReauthRunner = std::function<void(const QString& provider, const QString& accountId,
                                            const QString& email, QWidget* parent)>;
    // Hands a built request to the progress page (replaceable: tests look at the request).
    using ScanStarter = std::function<void(const ScanRequest& request)>;
    // Backends of the history's account checks; empty: the engine's.
    using CloudBackendFactory = std::function<std::unique_ptr<CloudServiceBackend>()>;

    // Builds both pages (the home page with `homeBackends` for its cloud services) and puts them in.
    explicit MainWindowScans(MainWindow* window, CloudBackendFactory homeBackends = {});

    HomePageWidget* homePage() const { return m_home; }
    ScanProgressPage* progressPage() const { return m_progress; }
    QWidget* resultWindow() const { return m_resultWindow; }

    void setResultWindowOpener(ResultWindowOpener opener) { m_openWindow = std::move(opener); }
    void setBoxShower(BoxShower shower) { m_showBox = std::move(shower); }
    void setFolderAsker(FolderAsker asker) { m_askFolder = std::move(asker); }
    void setCloudFolderAsker(CloudFolderAsker asker) { m_askCloudFolders = std::move(asker); }
    void setReauthRunner(ReauthRunner runner) { m_runReauth = std::move(runner); }
    void setScanStarter(ScanStarter starter) { m_startScan = std::move(starter); }
    void setCloudBackendFactory(CloudBackendFactory factory) { m_cloudBackends = std::move(factory); }

    // The warning boxes of the flow (our own translated OK button) and the database message.
    static std::unique_ptr<QMessageBox> makeWarningBox(QWidget* parent, const QString& title, const QString& text);
    static QString databaseErrorText(const QString& error);

    // The request pieces taken from the settings.
    static SelectionRuleSettings loadSelectionRuleSettings();
    static QString configuredDbPath();
    static ScanOptions buildRescanOptions(const ScanSessionEntry& entry);
    // "duplicate" (0) or "similar" (1) view for a scan mode and the two group counts.
    static int resolveGroupType(const QString& mode, qint64 duplicateGroups, qint64 similarGroups);
    static qint64 resultGroupCount(ResultDataService* service, int groupType);

    void startLocalScan(const QString& rootsText);
    void startCloudScan();
    void rescanHistoryEntry(const QString& logId);
    void startCloudRescan(const ScanSessionEntry& entry);
    void startPreparedCloudScan(const ScanRequest& request, const QByteArray& rootPathUtf8, const QString& provider,
                                const QString& accountId, const QString& accountName, const QString& email,
                                const QString& status);
    void handleScanCompleted(const ScanCompletionContext& context, const ScanCompletion& completion);
    Q_INVOKABLE void openResultWindow(const QString& dbPath, qint64 sessionId, const QString& mode);
    void openHistoryEntry(const QString& logId);
    void returnFromResultWindow();

    // The settings command of the home page: the dialog, then both file-type masks on the cards.
    void applyHomeFilterMasks(int localMask, int cloudMask);

private:
    void rewireProgressPage(const ScanCompletionContext& context, bool local);
    void showPhase(const QString& phase);
    void checkCloudAccountThenOpen(const ScanSessionEntry& entry);
    void retranslate();

    MainWindow* m_window = nullptr;
    HomePageWidget* m_home = nullptr;
    ScanProgressPage* m_progress = nullptr;
    QPointer<QWidget> m_resultWindow;
    bool m_restoreMaximized = false;

    ResultWindowOpener m_openWindow;
    BoxShower m_showBox;
    FolderAsker m_askFolder;
    CloudFolderAsker m_askCloudFolders;
    ReauthRunner m_runReauth;
    CloudBackendFactory m_cloudBackends;
    ScanStarter m_startScan;
};
