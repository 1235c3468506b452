#pragma once

// The recent activity list of the home page: four rows a page with a pager and an empty hint; each row
// reports open, rescan and delete with its log id. The holder fills `entries` and does the work.
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class ElidedTitleLabel;

struct RecentLogEntry {
    QString logId;
    QString iconPath;
    QString sourceTag;  // "cloud" or "local"
    QString rootPath;
    QString title;
    QString timeText;
    QString countText;
    QString deletedText;
    QString extraText;
    QString sizeText;
    QString statusText;
    QString durationText;
    bool enabled = true;
};

class RecentLogItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit RecentLogItemWidget(QWidget* parent = nullptr);
    void setEntry(const RecentLogEntry& entry);
    QString logId() const { return m_logId; }
    QPushButton* rescanButton() const { return m_rescanButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    // The title shortened in the middle to the row's room; the whole title is its tool tip.
    QLabel* titleLabel() const;
    QLabel* summaryLabel() const { return m_summaryLabel; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* deletedLabel() const { return m_deletedLabel; }
    QLabel* iconLabel() const { return m_iconLabel; }

signals:
    void openRequested(QString logId);
    void deleteRequested(QString logId);
    void rescanRequested(QString logId);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_logId;
    QLabel* m_iconLabel = nullptr;
    QPushButton* m_rescanButton = nullptr;
    ElidedTitleLabel* m_titleLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QLabel* m_deletedLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_deleteButton = nullptr;
};

class RecentLogsWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 4;

    explicit RecentLogsWidget(QWidget* parent = nullptr);
    void refresh();
    void retranslateUi();
    int pageCount() const { return (static_cast<int>(entries.size()) + kPageSize - 1) / kPageSize; }
    QList<RecentLogItemWidget*> rows() const;
    // A history that cannot be read: the hint says why instead of "No scan history yet"; empty clears it.
    void setProblem(const QString& text);

    QLabel* emptyHint = nullptr;
    QList<RecentLogEntry> entries;  // newest first
    int currentPage = 0;

    QPushButton* prevButton() const { return m_prevButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QLabel* pageLabel() const { return m_pageLabel; }

signals:
    void openRequested(QString logId);
    void deleteRequested(QString logId);
    void rescanRequested(QString logId);
    void clearHistoryRequested();

private:
    void updatePager();
    void removeRow(const QString& logId);

    QVBoxLayout* m_rowsLayout = nullptr;
    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QLabel* m_pageLabel = nullptr;
    QWidget* m_listContainer = nullptr;
    QString m_problem;
};
