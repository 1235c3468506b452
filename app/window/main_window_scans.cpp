/*
 * Drives scans from the main window. The constructor builds the home and progress pages, hooks
 * their signals and stores function members for opening a result window, starting a scan and
 * asking for folders or reauth. A local or cloud request is filled from AppSettings, and
 * rewireProgressPage connects the progress page's completion and return signals for that one scan.
 * handleScanCompleted then records the session and opens its result through openResultWindow,
 * which opens the session's database in a ResultDataService, picks duplicate or similar groups and
 * hides the main window behind the result window until returnFromResultWindow brings it back.
 * History entries reopen by the same path, cloud ones after an account status check.
 */
#include "window/main_window_scans.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <memory>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "home/cloud_folder_dialog.h"
#include "home/cloud_reauth_dialog.h"
#include "home/home_page_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_error_classifier.h"
#include "home/scan_progress_page.h"
#include "home/scan_roots.h"
#include "home/scan_session_store.h"
#include "language_manager.h"
#include "results/result_data_service.h"
#include "results/scan_result_window.h"
#include "results/startup_checker.h"
#include "setting_keys.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/main_window.h"
#include "shell/title_bar_widget.h"
#include "shell/widgets/pill_button_group.h"
#include "storage_relocation.h"
#include "ui_log.h"

namespace {

AppSettings* settings() {
    return AppSettings::instance();
}

QString appDataDir() {
    // The folder is resolved from the executable's directory and is the base for relative database
    // paths.
    return QString::fromStdString(
        DP::ResolveAppDataDir(QCoreApplication::applicationDirPath().toStdString()).string());
}

void showBoxModal(QWidget* parent, const QString& title, const QString& text) {
    // The box runs modally and is destroyed when the temporary unique_ptr goes at the end of the
    // statement.
    MainWindowScans::makeWarningBox(parent, title, text)->exec();
}

// The settings shared by local and cloud requests and by the rescan options.
template <typename Target>
void fillCommon(Target& t) {
    // Target is ScanRequest or ScanOptions, which both have these member names; each call reads
    // the current settings, so a change applies to the next scan.
    AppSettings* s = settings();
    t.modelDir = s->getString(SettingKeys::PathModel);
    t.minFileSizeKb = s->getInt(SettingKeys::GeneralMinFileSizeKb);
    t.maxFileSizeMb = s->getInt(SettingKeys::GeneralMaxFileSizeMb);
    t.fileFormatMode = s->getInt(SettingKeys::GeneralFileFormatMode);
    t.fileFormatText = s->getString(SettingKeys::GeneralFileFormatText);
    t.ignoreSystemHidden = s->getBool(SettingKeys::GeneralIgnoreSystemHidden);
    t.threshold = static_cast<double>(s->getFloat(SettingKeys::SimilarThreshold));
    t.topK = s->getInt(SettingKeys::SimilarTopK);
    t.modelName = s->getString(SettingKeys::SimilarModelName);
    t.groupMode = s->getInt(SettingKeys::SimilarGroupMode);
    t.decodeMode = s->getString(SettingKeys::PerfDecodeMode);
    t.batchSize = s->getInt(SettingKeys::PerfBatchSize);
    t.hashThreads = s->getInt(SettingKeys::PerfHashThreads);
    t.useFeatureCache = s->getBool(SettingKeys::PerfUseFeatureCache);
    // The selection rules come from loadSelectionRuleSettings, so local scans, cloud scans and
    // rescans share one mapping.
    const SelectionRuleSettings rules = MainWindowScans::loadSelectionRuleSettings();
    t.presetSlot = rules.presetSlot;
    t.duplicateRule = rules.duplicateRule;
    t.similarRule = rules.similarRule;
    t.folderPriorityRules = rules.folderPriorityRules;
}

void fillCloudThumbnails(ScanRequest& r) {
    AppSettings* s = settings();
    r.cloudThreadCount = s->getInt(SettingKeys::SimilarCloudThreadCount);
    // The two flags are stored in the request as the ints 0 or 1.
    r.cloudAllowFullImageDownload = s->getBool(SettingKeys::SimilarCloudAllowFullImageDownload) ? 1 : 0;
    r.cloudThumbnailDownloadMode = s->getInt(SettingKeys::SimilarCloudThumbnailDownloadMode);
    r.cloudThumbnailIgnoreEngineCache = s->getBool(SettingKeys::SimilarCloudThumbnailIgnoreEngineCache) ? 1 : 0;
}

}  // namespace

std::unique_ptr<QMessageBox> MainWindowScans::makeWarningBox(QWidget* parent, const QString& title,
                                                             const QString& text) {
    // NoButton followed by one added button gives a single translated OK in place of the standard
    // buttons.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box->addButton(QCoreApplication::translate("UiText", "OK"), QMessageBox::AcceptRole);
    return box;
}

QString MainWindowScans::databaseErrorText(const QString& error) {
    return QCoreApplication::translate("UiText",
                                       "Cannot open the scan result database.\nThe database file may have been moved, "
                                       "deleted, or corrupted.\n\nError details: %1")
        .arg(error);
}

MainWindowScans::MainWindowScans(MainWindow* window, CloudBackendFactory homeBackends)
    : QObject(window), m_window(window), m_showBox(showBoxModal) {
    m_home = new HomePageWidget(nullptr, std::move(homeBackends));
    m_progress = new ScanProgressPage;
    window->setPages(m_home, m_progress);
    // QPointer makes the provider report 0 once the progress page or its facade is gone; otherwise
    // it reports the facade's state as an int.
    window->setScanStateProvider([progress = QPointer<ScanProgressPage>(m_progress)] {
        return progress && progress->facade() ? static_cast<int>(progress->facade()->state()) : 0;
    });
    window->setHomeFilterMasksSink([this](int local, int cloud) { applyHomeFilterMasks(local, cloud); });

    // The service is reparented to the result window and goes with it; when openResultPage fails,
    // the window is deleted later, the service with it, and nullptr comes back.
    m_openWindow = [this](ResultDataService* service, int groupType, QWidget* parent) -> QWidget* {
        auto* resultWindow = new ScanResultWindow(service, parent);
        service->setParent(resultWindow);
        connect(resultWindow, &ScanResultWindow::backRequested, this, &MainWindowScans::returnFromResultWindow);
        connect(resultWindow, &ScanResultWindow::deleteCompleted, m_window, &MainWindow::refreshTotalCleaned);
        if (!resultWindow->openResultPage(groupType)) {
            resultWindow->deleteLater();
            return nullptr;
        }
        return resultWindow;
    };
    m_startScan = [progress = m_progress](const ScanRequest& request) { progress->startScan(request); };
    m_askFolder = [](QWidget* parent) {
        // Returns an empty string on cancel, otherwise the chosen folder with native separators.
        const QString dir = QFileDialog::getExistingDirectory(parent, QCoreApplication::translate("UiText", "Select Scan Directory"), QString());
        return dir.isEmpty() ? QString() : QDir::toNativeSeparators(dir);
    };
    m_askCloudFolders = [](const QString& provider, const QString& accountId, const QString& email,
                           QWidget* parent) {
        CloudFolderDialog dialog(provider, accountId, email, parent);
        // An empty list when the dialog is cancelled.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFolders() : UiCloudFolderList{};
    };
    m_runReauth = [](const QString& provider, const QString& accountId, const QString& email, QWidget* parent) {
        auto dialog = std::make_unique<CloudReauthDialog>(provider, accountId, email, parent);
        dialog->exec();
    };

    connect(m_home, &HomePageWidget::localScanRequested, this,
            [this](const QString&, const QString& source) { startLocalScan(source); });
    connect(m_home, &HomePageWidget::cloudScanRequested, this, [this] { startCloudScan(); });
    connect(m_home, &HomePageWidget::rescanRequested, this, &MainWindowScans::rescanHistoryEntry);
    connect(m_home, &HomePageWidget::historyOpenRequested, this, &MainWindowScans::openHistoryEntry);
    connect(m_home, &HomePageWidget::historyDeleteRequested, this,
            [](const QString& logId) { ScanSessionStore::removeByLogId(logId); });
    connect(m_home, &HomePageWidget::clearHistoryRequested, this, [] { ScanSessionStore::clearAllSessions(); });
    connect(m_home, &HomePageWidget::settingsRequested, window, &MainWindow::openSettingsFromHomePage);
    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, &MainWindowScans::retranslate);

    // Start-up: stale scans leave the history before it is read; the start-up check (free space, an
    // interrupted delete) runs on the first turn of the event loop, before the update check that the
    // window's first show queues.
    ScanSessionStore::cleanupStaleSessionsOnStartup();
    ScanSessionStore::reloadFromDb();
    // reloadHistory reads the store just reloaded, so it must follow the two calls above.
    m_home->reloadHistory(false);
    // The checker lives only for this call, on the event loop's first turn after construction.
    QTimer::singleShot(0, window, [window] {
        StartupChecker checker(window);
        checker.run(window);
    });
}

void MainWindowScans::retranslate() {
    m_progress->retranslateUi();
}

void MainWindowScans::applyHomeFilterMasks(int localMask, int cloudMask) {
    // A mask of zero or less is replaced by 1 before it reaches each card's filter group.
    m_home->localCard()->filterGroup()->setSelectedMask(localMask <= 0 ? 1 : localMask);
    m_home->cloudCard()->filterGroup()->setSelectedMask(cloudMask <= 0 ? 1 : cloudMask);
}

SelectionRuleSettings MainWindowScans::loadSelectionRuleSettings() {
    SelectionRuleSettings rules;
    rules.presetSlot = -1;
    // Maps the stored preset index to the rule number the request carries; an unlisted index
    // becomes 0.
    switch (settings()->getInt(SettingKeys::DuplicatePresetRule)) {
        case 0: rules.duplicateRule = -1; break;
        case 1: rules.duplicateRule = 0; break;
        case 2: rules.duplicateRule = 2; break;
        case 3: rules.duplicateRule = 3; break;
        case 4: rules.duplicateRule = 1; break;
        case 5: rules.duplicateRule = 10; break;
        default: rules.duplicateRule = 0; break;
    }
    // With SimilarSelectForRemoval off, similarRule stays -1; with it on, an unlisted preset
    // copies the duplicate rule.
    rules.similarRule = -1;
    if (settings()->getBool(SettingKeys::SimilarSelectForRemoval)) {
        switch (settings()->getInt(SettingKeys::SimilarPresetRule)) {
            case 1: rules.similarRule = 7; break;
            case 2: rules.similarRule = 9; break;
            case 3: rules.similarRule = 6; break;
            case 4: rules.similarRule = 8; break;
            default: rules.similarRule = rules.duplicateRule; break;
        }
    }
    // Rules 1 and 10 use the folder priority list, so it is built only when either rule is one of
    // them.
    const auto usesPriority = [](int rule) { return rule == 1 || rule == 10; };
    if (usesPriority(rules.duplicateRule) || usesPriority(rules.similarRule))
        rules.folderPriorityRules = ScanRequestBuilder::folderPriorityRuleText(
            settings()->getStringList(SettingKeys::DuplicatePriorityPaths));
    return rules;
}

QString MainWindowScans::configuredDbPath() {
    return resolveResultDbPath(settings()->getString(SettingKeys::PathDb), appDataDir());
}

ScanOptions MainWindowScans::buildRescanOptions(const ScanSessionEntry& entry) {
    ScanOptions options;
    // The session's own database is kept only when it is a non-empty absolute path; otherwise the
    // configured one is used.
    options.dbPath = !entry.dbPath.isEmpty() && !QFileInfo(entry.dbPath).isRelative() ? entry.dbPath
                                                                                      : configuredDbPath();
    fillCommon(options);
    // Rescans take the cloud file type filter and cloud download settings as they are now, not as
    // they were for the session.
    options.fileTypeMask = settings()->getInt(SettingKeys::GeneralFileTypeFilterCloud);
    options.cloudThreadCount = settings()->getInt(SettingKeys::SimilarCloudThreadCount);
    options.thumbnailDownloadMode = settings()->getInt(SettingKeys::SimilarCloudThumbnailDownloadMode);
    options.allowFullImageDownload = settings()->getBool(SettingKeys::SimilarCloudAllowFullImageDownload);
    options.ignoreEngineCache = settings()->getBool(SettingKeys::SimilarCloudThumbnailIgnoreEngineCache);
    return options;
}

void MainWindowScans::startLocalScan(const QString& rootsText) {
    // An empty rootsText means the directories on the local card; otherwise the roots arrive
    // joined with ';', as from rescanHistoryEntry.
    QStringList roots = rootsText.isEmpty() ? m_home->localCard()->directorySelector()->directories()
                                            : rootsText.split(QLatin1Char(';'));
    if (roots.isEmpty()) {
        const QString chosen = m_askFolder(m_window);
        // Cancelling the dialog ends the request.
        if (chosen.isEmpty()) {
            UiLog::info("[MainWindow] localScanRequested but no directory selected, aborting");
            return;
        }
        m_home->localCard()->directorySelector()->addDirectory(chosen);
        // Roots travel joined with ";": the selector has refused such a folder by name, nothing starts.
        if (chosen.contains(QLatin1Char(';'))) {
            UiLog::info("[MainWindow] local scan folder refused, its path contains ';' path={}", chosen);
            return;
        }
        roots = {chosen};
    }
    // The requested list is kept so a change made by normalisation can be logged.
    const QStringList requested = roots;
    // Normalisation may drop roots; an empty result stops here as with no selection.
    roots = ScanRoots::normalize(roots);
    if (roots.isEmpty()) {
        UiLog::info("[MainWindow] localScanRequested but no directory selected, aborting");
        return;
    }
    const QString joined = roots.join(QLatin1Char(';'));
    ScanRequest request;
    request.mode = ScanRequestBuilder::currentScanMode();
    request.sourceType = QStringLiteral("local");
    request.rootPath = joined;
    request.dbPath = configuredDbPath();
    // Only a change in the number of roots is logged.
    if (roots.size() != requested.size())
        UiLog::info("[MainWindow] local scan roots normalized requested={} effective={}",
                    requested.join(QLatin1Char(';')), joined);
    UiLog::info("[MainWindow] starting local scan mode={} root={} db={}", request.mode, joined, request.dbPath);
    fillCommon(request);
    // fileTypeMask is set after fillCommon, from the local filter.
    request.fileTypeMask = settings()->getInt(SettingKeys::GeneralFileTypeFilter);

    // Local scans resize here, before the wiring; cloud scans resize inside rewireProgressPage.
    m_window->animateToScanSize();
    ScanCompletionContext context;
    context.sourceType = QStringLiteral("local");
    // The wiring comes before m_startScan, so the scan's signals find their connections in place.
    rewireProgressPage(context, true);
    m_startScan(request);
}

void MainWindowScans::startCloudScan() {
    const UiCloudAccountEntry account = m_home->selectedCloudAccount();
    // An account needs an id or an email.
    if (account.accountId.isEmpty() && account.email.isEmpty()) {
        m_showBox(m_window, QCoreApplication::translate("UiText", "Cloud Scan"), QCoreApplication::translate("UiText", "Please select a cloud account first"));
        return;
    }
    const UiCloudFolderList folders = m_askCloudFolders(account.provider, account.accountId, account.email, m_window);
    // A cancelled or empty folder choice starts nothing.
    if (folders.isEmpty())
        return;
    QJsonArray roots;
    QStringList names;
    for (const UiCloudFolderEntry& folder : folders) {
        UiLog::info("[MainWindow] cloud selected folder name={} id={} path={} isRoot={}", folder.name, folder.id,
                    folder.path, folder.isFolder);
        // Each folder becomes one JSON root; the first folder also supplies the single-root fields
        // below.
        roots.append(QJsonObject{{QStringLiteral("root_id"), folder.id},
                                 {QStringLiteral("root_path"), folder.path},
                                 {QStringLiteral("display_name"), folder.name},
                                 {QStringLiteral("is_root"), folder.isFolder}});
        names << folder.name;
    }
    const QString rootsJson = QString::fromUtf8(QJsonDocument(roots).toJson(QJsonDocument::Compact));
    ScanRequest request;
    request.mode = ScanRequestBuilder::currentScanMode();
    UiLog::info("[MainWindow] cloud roots json={}", rootsJson);
    UiLog::info("[MainWindow] starting cloud scan mode={} provider={} account={} folders={}", request.mode,
                account.provider, account.email, names.join(QStringLiteral(", ")));
    request.sourceType = QStringLiteral("cloud");
    request.rootPath =
        QStringLiteral("cloud://%1/%2%3").arg(account.provider, account.email, folders.first().path);
    request.cloudProvider = account.provider;
    // An account without an id is identified by its email.
    request.cloudAccountId = account.accountId.isEmpty() ? account.email : account.accountId;
    request.cloudRootId = folders.first().id;
    request.cloudRootPath = folders.first().path;
    request.cloudRootsJson = rootsJson;
    fillCloudThumbnails(request);
    request.dbPath = configuredDbPath();
    fillCommon(request);
    request.fileTypeMask = settings()->getInt(SettingKeys::GeneralFileTypeFilterCloud);
    UiLog::info("[MainWindow] cloud thumbnail mode={} allow_full_image_download={} ignore_engine_cache={}",
                request.cloudThumbnailDownloadMode, request.cloudAllowFullImageDownload,
                request.cloudThumbnailIgnoreEngineCache);
    // The UTF-8 root path becomes the completion context's rootPathOverride, which names the
    // history entry when the database has no row for the session.
    startPreparedCloudScan(request, request.rootPath.toUtf8(), account.provider, account.accountId,
                           account.displayName, account.email, account.status);
}

void MainWindowScans::rescanHistoryEntry(const QString& logId) {
    const ScanSessionEntry entry = ScanSessionStore::sessionByLogId(logId);
    // An unknown log id does nothing.
    if (entry.logId.isEmpty())
        return;
    UiLog::info("[MainWindow] rescanRequested logId={} sourceType={} rootPath={}", logId, entry.sourceType,
                entry.rootPath);
    // Local entries go through the home page's own signal and reach startLocalScan with the stored
    // ';'-joined roots.
    if (entry.sourceType == QLatin1String("cloud"))
        startCloudRescan(entry);
    else
        emit m_home->localScanRequested(QString(), entry.rootPath);
}

void MainWindowScans::startCloudRescan(const ScanSessionEntry& entry) {
    QString error;
    const ScanRequest request = ScanRequestBuilder::buildCloudRescanRequest(entry, buildRescanOptions(entry), &error);
    // The error text, not the request, decides failure.
    if (!error.isEmpty()) {
        UiLog::error("[MainWindow] cloud rescan request build failed sessionId={} error={}", entry.sessionId, error);
        m_showBox(m_window, QCoreApplication::translate("UiText", "Cloud Scan"), QCoreApplication::translate("UiText", "Cannot rescan this cloud session. Please select the cloud folder again."));
        return;
    }
    UiLog::info("[MainWindow] starting cloud rescan sessionId={} provider={} account={} root={}", entry.sessionId,
                request.cloudProvider, request.cloudAccountId, request.rootPath);
    // The session's stored provider, account and email go into the completion context.
    startPreparedCloudScan(request, request.rootPath.toUtf8(), entry.cloudProvider, entry.cloudAccountId, QString(),
                           entry.cloudAccountEmail, QString());
}

void MainWindowScans::startPreparedCloudScan(const ScanRequest& request, const QByteArray& rootPathUtf8,
                                             const QString& provider, const QString& accountId, const QString&,
                                             const QString& email, const QString&) {
    // The context is copied into the completion connection and fixes the labels and account
    // recorded for this scan's result.
    ScanCompletionContext context;
    context.sourceType = QStringLiteral("cloud");
    context.cloudProvider = provider;
    context.cloudAccountId = accountId;
    context.cloudAccountEmail = email;
    context.rootPathOverride = QString::fromUtf8(rootPathUtf8);
    context.logLabel = "cloud scan";
    // false selects a direct single-shot connection and the resize inside rewireProgressPage.
    rewireProgressPage(context, false);
    m_startScan(request);
}

void MainWindowScans::showPhase(const QString& phase) {
    // Nothing is shown when there is no status bar.
    if (m_window->statusBar() != nullptr)
        m_window->statusBar()->setStatusText(phase);
}

void MainWindowScans::rewireProgressPage(const ScanCompletionContext& context, bool local) {
    // A null receiver drops every earlier receiver of these signals, so the handlers of a previous
    // scan, with their captured context, cannot fire again.
    disconnect(m_progress, &ScanProgressPage::scanCompleted, nullptr, nullptr);
    disconnect(m_progress, &ScanProgressPage::returnToHomeRequested, nullptr, nullptr);
    disconnect(m_progress, &ScanProgressPage::phaseChanged, nullptr, nullptr);
    disconnect(m_progress, &ScanProgressPage::phaseProgressChanged, nullptr, nullptr);
    BottomStatusBarWidget* bar = m_window->statusBar();
    connect(m_progress, &ScanProgressPage::phaseChanged, this, &MainWindowScans::showPhase);
    connect(m_progress, &ScanProgressPage::phaseProgressChanged, bar, &BottomStatusBarWidget::setPhase);
    // The busy animation runs until handleScanCompleted or the return handler stops it.
    bar->startBusyAnimation();

    // Both connections disconnect after their first emission; local scans also queue them, so
    // handling runs on a later turn of the event loop instead of inside the progress page's emit.
    const Qt::ConnectionType type = local ? Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection)
                                          : Qt::SingleShotConnection;
    connect(
        m_progress, &ScanProgressPage::scanCompleted, this,
        [this, context](qlonglong sessionId, const QString& dbPath, int groupCount, uint64_t scannedFiles,
                        const QString& mode, bool wasStopped, const QString& rootPath, uint64_t matchedItems,
                        uint64_t matchedBytes, int exitCode, const QString& errorMessage) {
            // The eleven signal arguments are packed into a ScanCompletion in the same order.
            handleScanCompleted(context, {sessionId, dbPath, groupCount, scannedFiles, mode, wasStopped, rootPath,
                                          matchedItems, matchedBytes, exitCode, errorMessage});
        },
        type);
    if (!local)
        m_window->animateToScanSize();
    connect(
        m_progress, &ScanProgressPage::returnToHomeRequested, this,
        [this, local] {
            m_window->statusBar()->stopBusyAnimation();
            if (local)
                UiLog::info("[MainWindow] returnToHomeRequested from NoResult");
            // Going back home restores the window's normal size.
            m_window->animateToNormalSize();
        },
        type);
}

void MainWindowScans::handleScanCompleted(const ScanCompletionContext& context, const ScanCompletion& c) {
    BottomStatusBarWidget* bar = m_window->statusBar();
    bar->stopBusyAnimation();
    // Stopped takes precedence over a non-zero exit code, then Failed, then Completed.
    bar->setStatusText(c.wasStopped ? QCoreApplication::translate("UiText", "Stopped") : c.exitCode != 0 ? QCoreApplication::translate("UiText", "Failed") : QCoreApplication::translate("UiText", "Completed"));
    // A stopped scan shows no error box even with a non-zero exit code, and no box appears when
    // the classifier returns empty text.
    if (c.exitCode != 0 && !c.wasStopped) {
        UiLog::error("[MainWindow] {} failed exitCode={} error={}", context.logLabel, c.exitCode, c.errorMessage);
        const QString text = ScanErrorClassifier::friendlyMessage(c.errorMessage);
        if (!text.isEmpty())
            m_showBox(m_window, QCoreApplication::translate("UiText", "Scan Failed"), text);
    }
    // The database's own session row is preferred for the history entry.
    ScanSessionEntry entry = ScanSessionStore::entryFromDatabase(c.dbPath, c.sessionId);
    // With no such row, a fresh entry is built from the signal's values, with a new log id and the
    // status interrupted.
    if (entry.sessionId < 1) {
        entry = ScanSessionEntry{};
        entry.logId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.sessionId = c.sessionId;
        entry.dbPath = c.dbPath;
        entry.rootPath = context.rootPathOverride.isEmpty() ? c.rootPath : context.rootPathOverride;
        entry.mode = c.mode;
        entry.sourceType = context.sourceType;
        // The entry's resultCount holds the matched items, narrowed to 32 bits.
        entry.resultCount = static_cast<int32_t>(c.matchedItems);
        entry.scannedFiles = static_cast<int64_t>(c.scannedFiles);
        entry.matchedBytes = static_cast<int64_t>(c.matchedBytes);
        entry.status = QStringLiteral("interrupted");
        entry.startedAt = QDateTime::currentDateTime();
        entry.finishedAt = entry.startedAt;
    }
    // The cloud fields and the file type mask are set on both paths, the mask from the filter now
    // set for that source.
    entry.cloudProvider = context.cloudProvider;
    entry.cloudAccountId = context.cloudAccountId;
    entry.cloudAccountEmail = context.cloudAccountEmail;
    entry.fileTypeMask = settings()->getInt(context.sourceType == QLatin1String("cloud")
                                                ? SettingKeys::GeneralFileTypeFilterCloud
                                                : SettingKeys::GeneralFileTypeFilter);
    UiLog::info("[MainWindow] {}Completed sessionId={} groupCount={} scannedFiles={}", context.logLabel, c.sessionId,
                entry.resultCount, entry.scannedFiles);
    // The signal's group count wins when positive; e.g. a group count of 0 and a resultCount of 12
    // still count as a result.
    const qint64 count = c.groupCount > 0 ? c.groupCount : entry.resultCount;
    const bool hasResult = c.sessionId > 0 && count > 0;
    const bool cloud = context.sourceType == QLatin1String("cloud");
    const auto restore = [this] { m_window->animateToNormalSize(); };

    // Four outcomes: a saved result, finished or stopped, is stored and opened; a stopped scan
    // without one deletes its session; a failed scan only restores the size; a finished scan that
    // found nothing leaves the progress page up until returnToHomeRequested restores the size.
    if ((c.wasStopped || c.exitCode == 0) && hasResult) {
        ScanSessionStore::addSession(entry);
        restore();
        m_home->addHistoryEntry(entry);
        // The size is restored and the history row added before the result window hides the main
        // window.
        openResultWindow(c.dbPath, c.sessionId, c.mode);
    } else if (c.wasStopped) {
        ScanSessionStore::deleteSession(c.sessionId, c.dbPath);
        if (cloud)
            UiLog::info("[MainWindow] cloud stopped with no saved result, deleted sessionId={} matchedItems={}",
                        c.sessionId, c.matchedItems);
        else
            UiLog::info("[MainWindow] stopped with no saved result, deleted sessionId={} matchedItems={}",
                        c.sessionId, c.matchedItems);
        restore();
    } else if (c.exitCode != 0) {
        restore();
    } else if (cloud) {
        UiLog::info("[MainWindow] cloud NoResult state, waiting for user to return");
    } else {
        UiLog::info("[MainWindow] NoResult state, waiting for user to return");
    }
}

qint64 MainWindowScans::resultGroupCount(ResultDataService* service, int groupType) {
    if (service == nullptr)
        return 0;
    const ResultPageLoad load = service->openResultPage(
        groupType == 0 ? DP::kGroupTypeDuplicate : DP::kGroupTypeSimilar, 1);
    return load.ok ? load.state.groupPage.totalCount : 0;
}

int MainWindowScans::resolveGroupType(const QString& mode, qint64 duplicateGroups, qint64 similarGroups) {
    // The mode's own type is kept unless it has no groups and the other has some; e.g. mode
    // duplicate with 0 duplicate and 5 similar groups gives 1; any other mode is treated as
    // similar.
    if (mode == QLatin1String("duplicate"))
        return duplicateGroups == 0 && similarGroups != 0 ? 1 : 0;
    return similarGroups == 0 && duplicateGroups != 0 ? 0 : 1;
}

void MainWindowScans::openResultWindow(const QString& dbPath, qint64 sessionId, const QString& mode) {
    // Calls from another thread are re-posted to this object's thread by name, which needs
    // openResultWindow to be invokable through the meta-object system.
    if (QThread::currentThread() != thread()) {
        UiLog::info("[MainWindow] openResultWindow queued to UI thread sessionId={}", sessionId);
        QMetaObject::invokeMethod(this, "openResultWindow", Qt::QueuedConnection, Q_ARG(QString, dbPath),
                                  Q_ARG(qint64, sessionId), Q_ARG(QString, mode));
        return;
    }
    if (sessionId < 1) {
        // Session ids start at 1; anything below is rejected.
        UiLog::error("[MainWindow] openResultWindow rejected invalid sessionId={}", sessionId);
        return;
    }
    if (m_resultWindow != nullptr) {
        // A result window that refuses to close is tried again every 50 ms until it closes.
        if (!m_resultWindow->close()) {
            UiLog::info("[MainWindow] openResultWindow waiting for pending mutations to drain");
            QTimer::singleShot(50, this, [this, dbPath, sessionId, mode] { openResultWindow(dbPath, sessionId, mode); });
            return;
        }
        m_resultWindow->deleteLater();
        m_resultWindow = nullptr;
    }
    // A relative path is the data folder's, as every other use of the result database.
    QString path = dbPath;
    // Only a path that does not exist as given and is relative is resolved against the data
    // folder.
    if (!QFileInfo::exists(path) && QFileInfo(path).isRelative()) {
        path = resolveResultDbPath(dbPath, appDataDir());
        UiLog::info("[MainWindow] openResultWindow: converted relative dbPath {} -> {}", dbPath, path);
    }
    auto* service = new ResultDataService(path, sessionId);
    if (!service->isOpen()) {
        const QString error = lastErrorText(service);
        UiLog::error("[MainWindow] openResultWindow: ResultDataService init failed path={} err={}", path, error);
        m_showBox(m_window, QCoreApplication::translate("UiText", "Note"), databaseErrorText(error));
        // The service has no parent yet, so it is deleted here.
        delete service;
        return;
    }
    const qint64 duplicateGroups = resultGroupCount(service, 0);
    const qint64 similarGroups = resultGroupCount(service, 1);
    const int groupType = resolveGroupType(mode, duplicateGroups, similarGroups);
    UiLog::info("[MainWindow] openResultWindow groupType resolved mode={} duplicateGroups={} similarGroups={} "
                "groupType={}",
                mode, duplicateGroups, similarGroups, groupType == 0 ? "duplicate" : "similar");
    // On success the opener has reparented the service to the new window.
    QWidget* window = m_openWindow(service, groupType, m_window);
    // Opening repaired any interrupted delete of the session; the total counts its removals now.
    m_window->refreshTotalCleaned();
    if (window == nullptr) {
        QString error = lastErrorText(service);
        if (error.isEmpty())
            error = QCoreApplication::translate("UiText", "Unknown error");
        m_showBox(m_window, QCoreApplication::translate("UiText", "Note"), databaseErrorText(error));
        // The opener set in the constructor has already reparented the service to a window
        // scheduled for deletion; only a service without a parent is deleted here.
        if (service->parent() == nullptr)
            delete service;
        return;
    }
    m_resultWindow = window;
    // The maximized state is recorded before hiding, for returnFromResultWindow to restore.
    m_restoreMaximized = m_window->isMaximized();
    m_window->hide();
    // Only one result window is tracked; m_resultWindow holds it until Back or the next open.
    window->show();
}

void MainWindowScans::returnFromResultWindow() {
    UiLog::info("[MainWindow] result window backRequested");
    if (m_resultWindow != nullptr)
        m_resultWindow->deleteLater();
    m_resultWindow = nullptr;
    m_window->updateWindowTitle();
    // The window comes back maximized or normal as when the result window opened, and the flag is
    // then reset.
    if (m_restoreMaximized)
        m_window->showMaximized();
    else
        m_window->showNormal();
    m_restoreMaximized = false;
    // The title bar's maximize state and the border overlay follow the state just shown.
    m_window->titleBar()->setMaximized(m_window->isMaximized());
    m_window->updateBorderOverlay();
    // Activating and raising bring the main window to the front over other windows.
    m_window->activateWindow();
    m_window->raise();
}

void MainWindowScans::openHistoryEntry(const QString& logId) {
    const ScanSessionEntry entry = ScanSessionStore::sessionByLogId(logId);
    if (entry.logId.isEmpty()) {
        UiLog::info("[MainWindow] history entry not found logId={}", logId);
        return;
    }
    UiLog::info("[MainWindow] historyOpenRequested logId={} sessionId={}", logId, entry.sessionId);
    // Cloud entries with a provider and an email check the account first; all others open at once.
    if (entry.sourceType == QLatin1String("cloud") && !entry.cloudProvider.isEmpty() &&
        !entry.cloudAccountEmail.isEmpty())
        checkCloudAccountThenOpen(entry);
    else
        openResultWindow(entry.dbPath, entry.sessionId, entry.mode);
}

void MainWindowScans::checkCloudAccountThenOpen(const ScanSessionEntry& entry) {
    auto* facade = new CloudServiceFacade(m_cloudBackends ? m_cloudBackends() : nullptr, this);
    // accountId and finished are shared through shared_ptr by the handlers, each of which holds
    // its own copy of the lambda state.
    auto accountId = std::make_shared<QString>();
    auto finished = std::make_shared<bool>(false);
    // The first answer decides; the facade goes afterwards.
    const auto finish = [this, facade, entry, finished](bool reauth, const QString& id) {
        // Signals arriving after the first answer stop here.
        if (*finished)
            return;
        *finished = true;
        // Reauth runs modally before the result opens, and the result opens whatever the account's
        // state.
        if (reauth)
            m_runReauth(entry.cloudProvider, id, entry.cloudAccountEmail, m_window);
        facade->deleteLater();
        openResultWindow(entry.dbPath, entry.sessionId, entry.mode);
    };
    connect(facade, &CloudServiceFacade::accountsReady, this,
            [facade, entry, accountId, finish](const QString&, const UiCloudAccountList& accounts) {
                for (const UiCloudAccountEntry& account : accounts) {
                    // The first account matching both provider and email supplies the id.
                    if (account.provider == entry.cloudProvider && account.email == entry.cloudAccountEmail) {
                        *accountId = account.accountId;
                        break;
                    }
                }
                // With no matching account, the result opens without reauth; otherwise the
                // account's status is asked for.
                if (accountId->isEmpty())
                    finish(false, {});
                else
                    facade->getAccountStatus(entry.cloudProvider, *accountId);
            });
    connect(facade, &CloudServiceFacade::accountStatusReady, this,
            [finish](const QString&, const QString& id, const QString& status) {
                // Any status other than connected asks for reauth.
                finish(status != QLatin1String("connected"), id);
            });
    connect(facade, &CloudServiceFacade::errorOccurred, this,
            [accountId, finish](const QString&, CloudServiceErrorCode code, const QString&) {
                // An error leads to reauth only when the account was found and the status query
                // itself failed; any other error opens the result directly.
                finish(!accountId->isEmpty() && code == CloudServiceErrorCode::AccountStatusFailed, *accountId);
            });
    // Queued, so listAccounts runs on a later turn of the event loop, with all three connections
    // above in place.
    QMetaObject::invokeMethod(facade, [facade, provider = entry.cloudProvider] { facade->listAccounts(provider); },
                              Qt::QueuedConnection);
}
