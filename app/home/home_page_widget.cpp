/*
 * Builds the home page: a local and a cloud scan card above a paged list of recent scan sessions.
 * The cards sit side by side from 900 px wide and stack below that. Signals from the cards,
 * selectors and list are re-emitted as the page's own, and filter choices and local folders are
 * written to the settings file as soon as they change. Cloud sign-in runs through the account
 * service, which drives a countdown on the cloud card's button. Listing and removal of accounts go
 * through the cloud facade, whose answers arrive later as signals.
 */
#include "home/home_page_widget.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>

#include "app_settings.h"
#include "home/cloud_account_service.h"
#include "home/home_card_configs.h"
#include "home/home_history_rows.h"
#include "home/recent_logs_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_session_store.h"
#include "language_manager.h"
#include "shell/widgets/pill_button_group.h"
#include "telemetry_events.h"
#include "telemetry_text.h"
#include "ui_log.h"

namespace {

// Below this page width the cards stack vertically; at or above it they sit side by side.
constexpr int kStackBelowWidth = 900;
// The countdown starts at 120 and drops by one on each 1000 ms tick, so it reads in seconds. It
// only changes the button text and never cancels the sign-in.
constexpr int kAuthSeconds = 120;
constexpr int kAuthTickMs = 1000;
constexpr int kMessageMinWidth = 300;

// Any provider other than "dropbox" is named OneDrive here, googledrive included.
QString providerDisplayName(const QString& provider) {
    return provider == QLatin1String("dropbox") ? QStringLiteral("Dropbox") : QStringLiteral("OneDrive");
}

QString accountKey(const QString& email, const QString& provider) {
    return email + QLatin1Char('|') + provider;
}

// The e-mail of a selector key or of a removal's argument: the text before the last "|".
QString emailOfKey(const QString& key) {
    const qsizetype bar = key.lastIndexOf(QLatin1Char('|'));
    return bar < 0 ? key : key.left(bar);
}

// Success and cancel send fixed failure reasons and no raw error. Every other result sends the raw
// error text and the reason that classifyCloudAuthFailure derives from it.
void trackAuth(const QString& provider, int result, const QString& error) {
    Telemetry::CloudAuthResultEvent event;
    event.provider = provider.toStdString();
    event.flow = Telemetry::AuthConnect;
    event.result = result;
    if (result == Telemetry::AuthSuccess) {
        event.failureReason = "unknown";
    } else if (result == Telemetry::AuthCancelled) {
        event.failureReason = "oauth_cancelled";
    } else {
        event.rawError = error.toStdString();
        event.failureReason = Telemetry::classifyCloudAuthFailure(event.rawError);
    }
    Telemetry::trackCloudAuthResult(event);
}

// A warning box that is deleted once closed; shown without blocking the caller.
void showWarning(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    // The only button is added here with its UiText translation, so its label follows the
    // program's language.
    box->addButton(QCoreApplication::translate("UiText", "OK"), QMessageBox::AcceptRole);
    box->setMinimumWidth(kMessageMinWidth);
    box->setModal(true);
    QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->show();
}

// Returns an empty string when the dialog is cancelled, and pickFolder then does nothing.
QString defaultFolderPicker(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, QCoreApplication::translate("UiText", "Select Scan Directory"),
                                             QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

int storedMask(const SettingKey& key) {
    const int mask = AppSettings::instance()->getInt(key);
    // A stored mask of zero or less would select no pill, so it becomes 1: only the first filter
    // is selected.
    return mask <= 0 ? 1 : mask;
}

}  // namespace

// The folder picker and the clock are held as callables; by default they open the directory dialog
// and read the current local time. The cloud services are created before setUpCloudAccounts
// connects to their signals.
HomePageWidget::HomePageWidget(QWidget* parent, CloudBackendFactory cloudBackends)
    : QWidget(parent), m_folderPicker(&defaultFolderPicker), m_clock([] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("HomePageWidget"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 20, 10, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("HomePageScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("HomePageContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* container = new QWidget(content);
    container->setObjectName(QStringLiteral("HomePagePageContainer"));
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* page = new QVBoxLayout(container);
    page->setContentsMargins(8, 0, 8, 16);
    page->setSpacing(24);
    contentLayout->addWidget(container);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // The direction starts left to right; updateCardDirection, called at the end of construction
    // and on every resize, switches it by width.
    m_cardsLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(16);
    m_localCard = new ScanCardWidget(this);
    m_localCard->setObjectName(QStringLiteral("LocalScanCardWidget"));
    m_localCard->setVariant(QStringLiteral("local"));
    m_cloudCard = new ScanCardWidget(this);
    m_cloudCard->setObjectName(QStringLiteral("CloudScanCardWidget"));
    m_cloudCard->setVariant(QStringLiteral("cloud"));
    for (ScanCardWidget* card : {m_localCard, m_cloudCard}) {
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        card->setMinimumWidth(280);
        // An equal stretch of 1 gives each card half of the row when they sit side by side.
        m_cardsLayout->addWidget(card, 1);
    }
    page->addLayout(m_cardsLayout);
    // The first argument of scanRequested is dropped; only the filter type and the source text are
    // passed on.
    connect(m_localCard, &ScanCardWidget::scanRequested, this,
            [this](const QString&, const QString& filterType, const QString& source) {
                qDebug() << "HomePage local scan requested" << "filterType=" << filterType << "sourceText=" << source;
                emit localScanRequested(filterType, source);
            });
    connect(m_cloudCard, &ScanCardWidget::scanRequested, this,
            [this](const QString&, const QString& filterType, const QString& source) {
                qDebug() << "HomePage cloud scan requested" << "filterType=" << filterType << "sourceText=" << source;
                emit cloudScanRequested(filterType, source);
            });
    // Only the local card's add button opens a folder dialog; the cloud card's selector is wired
    // for accounts in setUpCloudAccounts.
    connect(m_localCard->directorySelector(), &ScanDirectorySelector::addRequested, this, &HomePageWidget::pickFolder);

    m_recentLogs = new RecentLogsWidget(this);
    page->addWidget(m_recentLogs);
    page->addStretch();
    connect(m_recentLogs, &RecentLogsWidget::openRequested, this, [this](const QString& logId) {
        qDebug() << "HomePage history open requested" << "logId=" << logId;
        emit historyOpenRequested(logId);
    });
    connect(m_recentLogs, &RecentLogsWidget::deleteRequested, this, [this](const QString& logId) {
        qDebug() << "HomePage history delete requested" << "logId=" << logId;
        emit historyDeleteRequested(logId);
    });
    connect(m_recentLogs, &RecentLogsWidget::rescanRequested, this, [this](const QString& logId) {
        qDebug() << "HomePage rescan requested" << "logId=" << logId;
        emit rescanRequested(logId);
    });
    connect(m_recentLogs, &RecentLogsWidget::clearHistoryRequested, this, [this] {
        qDebug() << "HomePage clear history requested";
        emit clearHistoryRequested();
    });

    // When a factory is given it is called twice, so the account service and the facade each get a
    // backend of their own. Without one both get null, and the facade then uses the engine's
    // services.
    m_accountService = new CloudAccountService(cloudBackends ? cloudBackends() : nullptr, this);
    m_cloudFacade = new CloudServiceFacade(cloudBackends ? cloudBackends() : nullptr, this);

    m_localCard->setConfig(HomeCards::localConfig());
    m_cloudCard->setConfig(HomeCards::cloudConfig());
    // Cached so that resetAuthState can restore the label after a sign-in.
    m_cloudButtonText = HomeCards::cloudButtonText();
    setUpCloudAccounts();

    AppSettings* settings = AppSettings::instance();
    ScanDirectorySelector* folders = m_localCard->directorySelector();
    // The stored folders are loaded before directoriesChanged is connected, so loading them does
    // not write them straight back to the settings file.
    folders->setDirectories(settings->getStringList(SettingKeys::HomeScanDirectories));
    connect(folders, &ScanDirectorySelector::directoriesChanged, this, [this, folders] {
        AppSettings::instance()->setStringList(SettingKeys::HomeScanDirectories, folders->directories());
        saveSettings();
    });
    // One table sets up both cards' multi-select filter groups, each bound to its own settings key
    // and log name.
    const struct {
        ScanCardWidget* card;
        const SettingKey* key;
        const char* name;
    } filters[] = {{m_localCard, &SettingKeys::GeneralFileTypeFilter, "Local"},
                   {m_cloudCard, &SettingKeys::GeneralFileTypeFilterCloud, "Cloud"}};
    for (const auto& f : filters) {
        PillButtonGroup* group = f.card->filterGroup();
        group->setMultiSelect(true);
        group->setSelectedMask(storedMask(*f.key));
        const SettingKey* key = f.key;
        const QString name = QString::fromLatin1(f.name);
        connect(group, &PillButtonGroup::maskChanged, this, [this, key, name](int mask) {
            AppSettings::instance()->setInt(*key, mask);
            saveSettings();
            UiLog::info("[HomePageWidget] {} filter mask changed mask={}", name, mask);
        });
    }

    // Walked from back to front because addHistoryEntry prepends, so the rows end up in the
    // store's order. A log id that is already listed is skipped.
    const QList<ScanSessionEntry> recent = ScanSessionStore::recentSessions();
    for (auto it = recent.crbegin(); it != recent.crend(); ++it)
        addHistoryEntry(*it);
    m_recentLogs->emptyHint->setVisible(m_recentLogs->entries.isEmpty());

    updateCardDirection();
    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, &HomePageWidget::retranslate);
}

// Writes the whole settings object to the settings file on each call.
void HomePageWidget::saveSettings() {
    AppSettings::instance()->save(AppSettings::settingsFilePath());
}

void HomePageWidget::pickFolder() {
    // A null picker is treated like a cancelled dialog. Chosen folders are stored with native
    // separators, such as "C:\Data" on Windows.
    const QString folder = m_folderPicker ? m_folderPicker(this) : QString();
    if (!folder.isEmpty())
        m_localCard->directorySelector()->addDirectory(QDir::toNativeSeparators(folder));
}

bool HomePageWidget::cardsSideBySide() const {
    return m_cardsLayout->direction() == QBoxLayout::LeftToRight;
}

void HomePageWidget::updateCardDirection() {
    m_cardsLayout->setDirection(width() < kStackBelowWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void HomePageWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateCardDirection();
}

// Each time the page is shown, the store is reloaded from the database and the list is rebuilt
// from its first page, so sessions saved while the page was hidden appear.
void HomePageWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ScanSessionStore::reloadFromDb();
    reloadHistory(false);
}

// Returns early before the list exists. A row whose log id is already listed is dropped and the
// listed row is kept. A new row goes on top, and the list jumps to its first page so the row is
// visible.
void HomePageWidget::addHistoryEntry(const ScanSessionEntry& entry) {
    if (!m_recentLogs)
        return;
    const RecentLogEntry row = HomeHistory::buildRow(entry, m_clock());
    for (const RecentLogEntry& listed : m_recentLogs->entries)
        if (listed.logId == row.logId)
            return;
    m_recentLogs->entries.prepend(row);
    m_recentLogs->currentPage = 0;
    m_recentLogs->refresh();
    m_recentLogs->emptyHint->setVisible(m_recentLogs->entries.isEmpty());
}

// All rows share one timestamp, so their relative times agree. With keepPage the current page
// stays but is clamped to the last page: index 3 with rows that now fill 2 pages becomes index 1.
// An empty list, or keepPage false, goes to page 0 without consulting pageCount.
void HomePageWidget::reloadHistory(bool keepPage) {
    if (!m_recentLogs)
        return;
    const QDateTime now = m_clock();
    QList<RecentLogEntry> rows;
    for (const ScanSessionEntry& entry : ScanSessionStore::recentSessions())
        rows.append(HomeHistory::buildRow(entry, now));
    m_recentLogs->entries = rows;
    m_recentLogs->setProblem(ScanSessionStore::loadProblem());
    if (keepPage && !rows.isEmpty())
        m_recentLogs->currentPage = std::min(m_recentLogs->currentPage, m_recentLogs->pageCount() - 1);
    else
        m_recentLogs->currentPage = 0;
    m_recentLogs->refresh();
    m_recentLogs->emptyHint->setVisible(m_recentLogs->entries.isEmpty());
}

// Fetches every text again so it follows the new language. The sign-in texts are redone only while
// a sign-in runs; otherwise the countdown label would replace the scan button's text. History is
// rebuilt with its page kept, because row texts are translated when the rows are built.
void HomePageWidget::retranslate() {
    m_localCard->updateTexts(HomeCards::localConfig());
    m_cloudCard->updateTexts(HomeCards::cloudConfig());
    m_cloudButtonText = HomeCards::cloudButtonText();
    if (!m_authProvider.isEmpty())
        updateAuthTexts();
    ScanDirectorySelector* folders = m_localCard->directorySelector();
    folders->setPlaceholderText(ScanDirectorySelector::defaultPlaceholderText());
    folders->setAddButtonText(ScanDirectorySelector::defaultAddButtonText());
    ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    accounts->setPlaceholderText(HomeCards::cloudPlaceholderText());
    accounts->setAddButtonText(HomeCards::cloudAddButtonText());
    folders->retranslateUi();
    accounts->retranslateUi();
    reloadHistory(true);
    m_recentLogs->retranslateUi();
}

// ---- cloud accounts ----

void HomePageWidget::setUpCloudAccounts() {
    ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    accounts->setPlaceholderText(HomeCards::cloudPlaceholderText());
    accounts->setAddButtonText(HomeCards::cloudAddButtonText());
    accounts->setCloudMode(true);
    // The cloud selector's entries, which are "email|provider" keys, are saved under their own
    // settings key.
    connect(accounts, &ScanDirectorySelector::directoriesChanged, this, [this, accounts] {
        AppSettings::instance()->setStringList(SettingKeys::HomeCloudAccounts, accounts->directories());
        saveSettings();
    });
    connect(accounts, &ScanDirectorySelector::dropboxAddRequested, this, [this] {
        UiLog::info("[CloudAccount] add Dropbox account requested");
        addCloudAccount(QStringLiteral("dropbox"));
    });
    connect(accounts, &ScanDirectorySelector::oneDriveAddRequested, this, [this] {
        UiLog::info("[CloudAccount] add OneDrive account requested");
        addCloudAccount(QStringLiteral("onedrive"));
    });
    connect(accounts, &ScanDirectorySelector::cloudAccountRemoved, this, &HomePageWidget::onAccountRemoved);
    connect(m_accountService, &CloudAccountService::connectStarted, this, &HomePageWidget::onConnectStarted);
    connect(m_accountService, &CloudAccountService::connectSucceeded, this, &HomePageWidget::onConnectSucceeded);
    connect(m_accountService, &CloudAccountService::connectFailed, this, &HomePageWidget::onConnectFailed);
    connect(m_accountService, &CloudAccountService::connectCanceled, this, &HomePageWidget::onConnectCanceled);
    connect(m_cloudFacade, &CloudServiceFacade::accountsReady, this, &HomePageWidget::onAccountsReady);
    connect(m_cloudFacade, &CloudServiceFacade::accountDisconnected, this, &HomePageWidget::onAccountDisconnected);
    connect(m_cloudFacade, &CloudServiceFacade::errorOccurred, this, &HomePageWidget::onCloudError);
    // While the button is overridden for a sign-in, a click on it cancels that sign-in instead of
    // starting a scan.
    connect(m_cloudCard, &ScanCardWidget::primaryButtonOverrideClicked, this, &HomePageWidget::cancelSignIn);
    // The stored accounts of every provider, once the event loop runs.
    QTimer::singleShot(0, m_cloudFacade, [facade = m_cloudFacade] { facade->listAccounts(QString()); });
}

// The countdown does not start here; it starts only when the service emits connectStarted.
void HomePageWidget::addCloudAccount(const QString& provider) {
    m_accountService->connectAccount(provider);
}

// The timer is created on the first sign-in and reused afterwards. A new start resets the count to
// 120 and restarts the timer.
void HomePageWidget::onConnectStarted(const QString& provider) {
    UiLog::info("[CloudAccount] connect started provider={}", provider);
    m_authProvider = provider;
    m_authSecondsLeft = kAuthSeconds;
    m_cloudCard->setPrimaryButtonOverride(true);
    if (m_authTimer == nullptr) {
        m_authTimer = new QTimer(this);
        m_authTimer->setInterval(kAuthTickMs);
        connect(m_authTimer, &QTimer::timeout, this, &HomePageWidget::advanceAuthCountdown);
    }
    updateAuthTexts();
    m_authTimer->start();
}

void HomePageWidget::advanceAuthCountdown() {
    // At zero the timer stops and the button keeps showing 0; the sign-in itself is not cancelled
    // here.
    if (--m_authSecondsLeft <= 0) {
        m_authSecondsLeft = 0;
        if (m_authTimer)
            m_authTimer->stop();
    }
    updateAuthTexts();
}

// Runs on every tick, so the add buttons are disabled again each second while the status names the
// provider being signed in.
void HomePageWidget::updateAuthTexts() {
    m_cloudCard->primaryButton()->setText(
        QCoreApplication::translate("UiText", "Cancel Auth (%1)").arg(m_authSecondsLeft));
    ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    accounts->setCloudAddButtonsEnabled(false);
    accounts->setStatusText(
        QCoreApplication::translate("UiText", "Authorizing %1...").arg(providerDisplayName(m_authProvider)));
}

// The common ending of success, failure and cancel. If the cached label is empty, a freshly
// translated one is used. Clearing m_authProvider tells retranslate that no sign-in is running.
void HomePageWidget::resetAuthState() {
    if (m_authTimer)
        m_authTimer->stop();
    m_cloudCard->setPrimaryButtonOverride(false);
    m_cloudCard->primaryButton()->setText(m_cloudButtonText.isEmpty() ? HomeCards::cloudButtonText()
                                                                      : m_cloudButtonText);
    ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    accounts->clearStatusText();
    accounts->setCloudAddButtonsEnabled(true);
    m_authProvider.clear();
    m_authSecondsLeft = 0;
}

// Telemetry is sent first and the sign-in UI is reset. The new account then becomes the selector's
// current entry and joins the page's list with an empty status, replacing any entry with the same
// provider and e-mail.
void HomePageWidget::onConnectSucceeded(const QString& provider, const QString& accountId,
                                        const QString& displayName, const QString& email) {
    UiLog::info("[CloudAccount] connect succeeded provider={} account_id={} email={}", provider, accountId, email);
    trackAuth(provider, Telemetry::AuthSuccess, QString());
    resetAuthState();
    showAccountKey(email, provider);
    rememberAccount({provider, accountId, displayName, email, QString()});
    // Bring the window forward without undoing a maximised or full-screen state.
    QWidget* top = window();
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->raise();
    top->activateWindow();
}

void HomePageWidget::onConnectFailed(const QString& provider, const QString& error) {
    UiLog::info("[CloudAccount] connect failed provider={} error={}", provider, error);
    trackAuth(provider, Telemetry::AuthFailed, error);
    resetAuthState();
    // The warning does not block, so this handler returns while the box is still open.
    showWarning(this, QCoreApplication::translate("UiText", "Connection Failed"),
                QCoreApplication::translate("UiText", "Unable to connect %1:\n%2")
                    .arg(providerDisplayName(provider), error));
}

void HomePageWidget::onConnectCanceled(const QString& provider) {
    UiLog::info("[CloudAccount] connect canceled provider={}", provider);
    trackAuth(provider, Telemetry::AuthCancelled, QString());
    resetAuthState();
}

// A click is ignored unless the service reports a sign-in in progress. The page's state is reset
// by the outcome handlers, not here.
void HomePageWidget::cancelSignIn() {
    if (!m_accountService->isConnecting())
        return;
    UiLog::info("[CloudAccount] cancel connect requested from cloud scan button");
    m_accountService->cancelConnect();
}

// Matches by provider and e-mail, the two values a selector key carries. The pointer points into
// m_cloudAccounts and must not be kept after that list changes.
const UiCloudAccountEntry* HomePageWidget::findAccount(const QString& provider, const QString& email) const {
    for (const UiCloudAccountEntry& a : m_cloudAccounts)
        if (a.provider == provider && a.email == email)
            return &a;
    return nullptr;
}

// Replaces instead of duplicating: any entry with the same provider and e-mail is removed, then
// the new one is appended.
void HomePageWidget::rememberAccount(const UiCloudAccountEntry& account) {
    m_cloudAccounts.erase(std::remove_if(m_cloudAccounts.begin(), m_cloudAccounts.end(),
                                         [&](const UiCloudAccountEntry& a) {
                                             return a.provider == account.provider && a.email == account.email;
                                         }),
                          m_cloudAccounts.end());
    m_cloudAccounts.push_back(account);
}

void HomePageWidget::showAccountKey(const QString& email, const QString& provider) {
    ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    const QString key = accountKey(email, provider);
    // The key's provider is registered before the key is added.
    accounts->setCloudAccountProvider(key, provider);
    accounts->addDirectory(key);  // adds it when new and makes it current
}

// Handles every listing, including the startup one with an empty provider. Each listed account is
// remembered and shown. A waiting removal is then cleared first and runs only if its account is
// now known; if it is still unknown, the removal is dropped without a message.
void HomePageWidget::onAccountsReady(const QString&, const UiCloudAccountList& listed) {
    for (const UiCloudAccountEntry& account : listed) {
        rememberAccount(account);
        showAccountKey(account.email, account.provider);
    }
    if (m_pendingRemoveProvider.isEmpty())
        return;
    const QString provider = std::exchange(m_pendingRemoveProvider, QString());
    const QString email = std::exchange(m_pendingRemoveEmail, QString());
    if (const UiCloudAccountEntry* account = findAccount(provider, email))
        disconnectAccount(*account);
}

// A known account is disconnected at once. An unknown one is parked as the single pending removal
// while that provider's accounts are listed, and onAccountsReady finishes it. A second unknown
// removal before the answer replaces the first.
void HomePageWidget::onAccountRemoved(const QString& provider, const QString& emailArgument) {
    const QString email = emailOfKey(emailArgument);
    UiLog::info("[CloudAccount] remove account provider={} email={}", provider, email);
    if (const UiCloudAccountEntry* account = findAccount(provider, email)) {
        disconnectAccount(*account);
        return;
    }
    m_pendingRemoveProvider = provider;
    m_pendingRemoveEmail = email;
    m_cloudFacade->listAccounts(provider);
}

void HomePageWidget::disconnectAccount(const UiCloudAccountEntry& account) {
    // m_disconnecting is a queue matched to the facade's answers, which come one per request and
    // in request order, because the worker runs its calls one at a time.
    m_disconnecting.push_back(account);
    m_cloudFacade->disconnectAccount(account.provider, account.accountId);
}

void HomePageWidget::onAccountDisconnected(const QString& provider, const QString& accountId) {
    // The oldest pending removal is popped without comparing it to the answer; the account is then
    // forgotten by provider and id.
    if (!m_disconnecting.empty())
        m_disconnecting.pop_front();
    m_cloudAccounts.erase(std::remove_if(m_cloudAccounts.begin(), m_cloudAccounts.end(),
                                         [&](const UiCloudAccountEntry& a) {
                                             return a.provider == provider && a.accountId == accountId;
                                         }),
                          m_cloudAccounts.end());
}

// A failed removal would leave the account and its token stored while the user believes it gone: say
// so and put the account back in the selector.
void HomePageWidget::onCloudError(const QString&, CloudServiceErrorCode code, const QString& message) {
    // The failure shows only as a status line with the error in the tooltip; the list of known
    // accounts is left as it was.
    if (code == CloudServiceErrorCode::ListAccountsFailed) {
        // An accounts database that cannot be read would otherwise look like one without accounts.
        UiLog::warn("[CloudAccount] list accounts failed error={}", message);
        ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
        accounts->setStatusText(QCoreApplication::translate("UiText", "Cloud accounts cannot be read"));
        accounts->setToolTip(message);
        return;
    }
    // Other errors, such as status, browse and connect failures, are ignored here, and so is a
    // DisconnectFailed when no removal is pending.
    if (code != CloudServiceErrorCode::DisconnectFailed || m_disconnecting.empty())
        return;
    // Failures are matched to the oldest pending removal, in the same way as successes.
    const UiCloudAccountEntry account = m_disconnecting.front();
    m_disconnecting.pop_front();
    UiLog::warn("[CloudAccount] remove account failed provider={} email={} error={}", account.provider,
                account.email, message);
    // The account is put back in the selector as the current entry.
    showAccountKey(account.email, account.provider);
    showWarning(this, QCoreApplication::translate("UiText", "Unable to remove account"),
                QCoreApplication::translate("UiText", "Unable to remove account %1:\n%2").arg(account.email, message));
}

// Rebuilds the current selector entry: the e-mail comes from the key, the provider from the
// selector's mapping, and the id, name and status from the page's list. If the account is not in
// that list those three stay empty, and with no selection every field is empty.
UiCloudAccountEntry HomePageWidget::selectedCloudAccount() const {
    UiCloudAccountEntry entry;
    const ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    const QString key = accounts->currentCloudKey();
    if (key.isEmpty())
        return entry;
    entry.email = emailOfKey(key);
    entry.provider = accounts->cloudAccountProvider(key);
    if (const UiCloudAccountEntry* known = findAccount(entry.provider, entry.email)) {
        entry.accountId = known->accountId;
        entry.displayName = known->displayName;
        entry.status = known->status;
    }
    return entry;
}
