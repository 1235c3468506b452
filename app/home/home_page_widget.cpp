#include "home/home_page_widget.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app_settings.h"
#include "home/home_card_configs.h"
#include "home/home_history_rows.h"
#include "home/recent_logs_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_session_store.h"
#include "language_manager.h"
#include "shell/widgets/pill_button_group.h"
#include "ui_log.h"

namespace {

constexpr int kStackBelowWidth = 900;

QString defaultFolderPicker(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, QCoreApplication::translate("UiText", "Select Scan Directory"),
                                             QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

int storedMask(const SettingKey& key) {
    const int mask = AppSettings::instance()->getInt(key);
    return mask <= 0 ? 1 : mask;
}

}  // namespace

HomePageWidget::HomePageWidget(QWidget* parent)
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
        m_cardsLayout->addWidget(card, 1);
    }
    page->addLayout(m_cardsLayout);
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

    m_localCard->setConfig(HomeCards::localConfig());
    m_cloudCard->setConfig(HomeCards::cloudConfig());
    m_cloudButtonText = HomeCards::cloudButtonText();
    // The cloud card lists accounts; until accounts are connected it stands empty in cloud mode.
    ScanDirectorySelector* accounts = m_cloudCard->directorySelector();
    accounts->setCloudMode(true);
    accounts->setPlaceholderText(HomeCards::cloudPlaceholderText());
    accounts->setAddButtonText(HomeCards::cloudAddButtonText());

    AppSettings* settings = AppSettings::instance();
    ScanDirectorySelector* folders = m_localCard->directorySelector();
    folders->setDirectories(settings->getStringList(SettingKeys::HomeScanDirectories));
    connect(folders, &ScanDirectorySelector::directoriesChanged, this, [this, folders] {
        AppSettings::instance()->setStringList(SettingKeys::HomeScanDirectories, folders->directories());
        saveSettings();
    });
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

    const QList<ScanSessionEntry> recent = ScanSessionStore::recentSessions();
    for (auto it = recent.crbegin(); it != recent.crend(); ++it)
        addHistoryEntry(*it);
    m_recentLogs->emptyHint->setVisible(m_recentLogs->entries.isEmpty());

    updateCardDirection();
    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, &HomePageWidget::retranslate);
}

void HomePageWidget::saveSettings() {
    AppSettings::instance()->save(AppSettings::settingsFilePath());
}

void HomePageWidget::pickFolder() {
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

void HomePageWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ScanSessionStore::reloadFromDb();
    reloadHistory(false);
}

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

void HomePageWidget::reloadHistory(bool keepPage) {
    if (!m_recentLogs)
        return;
    const QDateTime now = m_clock();
    QList<RecentLogEntry> rows;
    for (const ScanSessionEntry& entry : ScanSessionStore::recentSessions())
        rows.append(HomeHistory::buildRow(entry, now));
    m_recentLogs->entries = rows;
    if (keepPage && !rows.isEmpty())
        m_recentLogs->currentPage = std::min(m_recentLogs->currentPage, m_recentLogs->pageCount() - 1);
    else
        m_recentLogs->currentPage = 0;
    m_recentLogs->refresh();
    m_recentLogs->emptyHint->setVisible(m_recentLogs->entries.isEmpty());
}

void HomePageWidget::retranslate() {
    m_localCard->updateTexts(HomeCards::localConfig());
    m_cloudCard->updateTexts(HomeCards::cloudConfig());
    m_cloudButtonText = HomeCards::cloudButtonText();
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
