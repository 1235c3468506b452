#pragma once

// The result overview: a ring chart of the categories' shares of files with the total size in its
// hole, and the list of the same categories under an "All" row.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

struct OverviewCategoryEntry {
    QString name;
    int itemCount = 0;
    QString sizeText;
    QColor color;
};

class OverviewDonutWidget : public QWidget {
    Q_OBJECT

public:
    explicit OverviewDonutWidget(QWidget* parent = nullptr);
    void setEntries(const QList<OverviewCategoryEntry>& entries, const QString& totalText);
    QLabel* totalLabel() const { return total_; }

    // The span of each slice in sixteenths of a degree (0 for empty categories).
    static QList<int> sliceSpans(const QList<int>& counts);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<OverviewCategoryEntry> entries_;
    QString totalText_;
    QLabel* total_ = nullptr;
};

class OverviewSummaryListWidget : public QWidget {
    Q_OBJECT

public:
    explicit OverviewSummaryListWidget(QWidget* parent = nullptr);
    void setEntries(const QList<OverviewCategoryEntry>& entries, const QString& totalText);
    int rowCount() const { return rows_; }
    // 99999 stays as it is; 100000 and above in units of ten thousand: 123456 reads "12.3W".
    static QString countText(int count);

private:
    QVBoxLayout* layout_ = nullptr;
    int rows_ = 0;
};
