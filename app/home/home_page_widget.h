#pragma once

// The first page of the main window: the local and the cloud scan card side by side (stacked on narrow
// windows) and the recent scans below them, in one scrolling page. It turns the cards' and the list's
// requests into its own signals and keeps the cards' filters and folders in the settings.
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>

#include "home/scan_session_entry.h"

class QBoxLayout;
class RecentLogsWidget;
class ScanCardWidget;

class HomePageWidget : public QWidget {
    Q_OBJECT
public:
    // Asks for a folder to scan; returns an empty text when cancelled. Replaceable (tests).
    using FolderPicker = std::function<QString(QWidget* parent)>;
    // The current local time of the rows' "ago" texts. Replaceable (tests).
    using Clock = std::function<QDateTime()>;

    explicit HomePageWidget(QWidget* parent = nullptr);

    void reloadHistory(bool keepPage);
    void addHistoryEntry(const ScanSessionEntry& entry);

    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    ScanCardWidget* localCard() const { return m_localCard; }
    ScanCardWidget* cloudCard() const { return m_cloudCard; }
    RecentLogsWidget* recentLogs() const { return m_recentLogs; }
    bool cardsSideBySide() const;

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

    ScanCardWidget* m_localCard = nullptr;
    ScanCardWidget* m_cloudCard = nullptr;
    RecentLogsWidget* m_recentLogs = nullptr;
    QBoxLayout* m_cardsLayout = nullptr;
    QString m_cloudButtonText;
    FolderPicker m_folderPicker;
    Clock m_clock;
};
