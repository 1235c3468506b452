#pragma once

// The modal window of a running delete: counted progress, the current file, a summary line and, behind
// "Details", the deleted and failed files (500 rows each at most). Cancel while the run goes on; Close,
// or closing by itself when everything went well, once it has ended.
#include <QDialog>
#include <QIcon>
#include <QMetaType>

#include <cstdint>

#include "deruravad/delete_records.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;

// Byte counts of the delete dialogs ("1023 B", "1.0 KB", "1.0 MB", "1.00 GB").
QString formatDeleteBytes(uint64_t bytes);

class DeleteProgressDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListCap = 500;

    explicit DeleteProgressDialog(QWidget* parent = nullptr);

    void setTotalCount(int32_t total);
    int32_t totalCount() const { return totalCount_; }
    QProgressBar* progressBar() const { return bar_; }
    bool isCompleted() const { return completed_; }

    static QIcon makeChevronIcon(bool expanded);

public slots:
    void onProgressUpdated(DP::DeleteProgress progress);
    void onDeleteCompleted(DP::DeleteResult result);
    // Before the run has ended neither Escape nor any other way ends the dialog.
    void done(int result) override;

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void toggleDetails();
    void onCancelClicked();
    void updateTabTitles();
    static void updateOverflowRow(QListWidget* list, int32_t rows, bool* overflowShown);

    bool completed_ = false;
    bool cancelling_ = false;
    int32_t totalCount_ = 0;
    int32_t deletedCount_ = 0;
    int32_t failedCount_ = 0;
    uint64_t freedBytes_ = 0;
    int32_t deletedRows_ = 0;
    int32_t failedRows_ = 0;
    bool deletedOverflow_ = false;
    bool failedOverflow_ = false;
    QProgressBar* bar_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QIcon collapsedIcon_;
    QIcon expandedIcon_;
    QTabWidget* tabs_ = nullptr;
    QListWidget* deletedList_ = nullptr;
    QListWidget* failedList_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

Q_DECLARE_METATYPE(DP::DeleteProgress)
Q_DECLARE_METATYPE(DP::DeleteResult)
