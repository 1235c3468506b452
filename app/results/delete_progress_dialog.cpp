/*
 * Shows a delete's progress and outcome in a modal dialog fed from outside through setTotalCount,
 * onProgressUpdated and onDeleteCompleted. Until onDeleteCompleted marks it completed, the dialog
 * cannot be closed or rejected; Cancel emits cancelRequested once and later progress reports are
 * ignored. Each report's counts replace the shown ones, and its items are appended to the Deleted
 * and Failed lists, each capped at kListCap rows plus one overflow row. On completion a clean run
 * closes the dialog at once; any other outcome keeps it open with a summary and a Close button.
 */
#include "results/delete_progress_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "results/dialog_helpers.h"
#include "ui_text.h"

namespace {

constexpr QSize kCollapsed(500, 170);
constexpr QSize kExpanded(500, 520);

}  // namespace

// Units step by 1024; below 1024 the count is shown whole, KB and MB with one decimal, GB with
// two. Example: 1536 gives "1.5 KB" and 1073741824 gives "1.00 GB".
QString formatDeleteBytes(uint64_t bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(static_cast<double>(bytes) / 1073741824.0, 0, 'f', 2);
}

// Draws on an 18 by 8 transparent pixmap, shifted 8 pixels right so the arrow sits in its right
// part; expanded points up, collapsed points down.
QIcon DeleteProgressDialog::makeChevronIcon(bool expanded) {
    QPixmap pixmap(18, 8);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#35506F"), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.translate(8, 0);
    QPainterPath path;
    if (expanded) {
        path.moveTo(1, 6);
        path.lineTo(5, 2);
        path.lineTo(9, 6);
    } else {
        path.moveTo(1, 2);
        path.lineTo(5, 6);
        path.lineTo(9, 2);
    }
    painter.drawPath(path);
    painter.end();
    return QIcon(pixmap);
}

DeleteProgressDialog::DeleteProgressDialog(QWidget* parent) : QDialog(parent) {
    // Registering these types lets them travel in queued signal connections.
    qRegisterMetaType<DP::DeleteProgress>("DP::DeleteProgress");
    qRegisterMetaType<DP::DeleteResult>("DP::DeleteResult");
    setWindowTitle(QCoreApplication::translate("UiText", "Deleting Files..."));
    setModal(true);
    setMinimumSize(kCollapsed);
    resize(kCollapsed);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);

    bar_ = new QProgressBar(this);
    // A range of 0 to 0 shows a busy bar until setTotalCount gives a real range.
    bar_->setRange(0, 0);
    bar_->setTextVisible(true);
    bar_->setFormat(QStringLiteral("%v/%m"));
    currentLabel_ = new QLabel(this);
    currentLabel_->setWordWrap(true);
    currentLabel_->setTextFormat(Qt::PlainText);
    summaryLabel_ = new QLabel(this);
    summaryLabel_->setWordWrap(true);  // the cancelled sentence and an error line need the room

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    collapsedIcon_ = makeChevronIcon(false);
    expandedIcon_ = makeChevronIcon(true);
    detailsButton_ = new QPushButton(QStringLiteral("Details"), this);
    detailsButton_->setObjectName("DetailToggleBtn");
    detailsButton_->setProperty("buttonStyle", "form");
    detailsButton_->setCheckable(true);
    detailsButton_->setIcon(collapsedIcon_);
    // Right-to-left layout places the chevron icon after the "Details" text.
    detailsButton_->setLayoutDirection(Qt::RightToLeft);
    restyle(detailsButton_);
    connect(detailsButton_, &QPushButton::clicked, this, &DeleteProgressDialog::toggleDetails);
    cancelButton_ = new QPushButton(QCoreApplication::translate("UiText", "Cancel"), this);
    cancelButton_->setProperty("buttonStyle", "form");
    cancelButton_->setFixedWidth(100);
    restyle(cancelButton_);
    connect(cancelButton_, &QPushButton::clicked, this, &DeleteProgressDialog::onCancelClicked);
    buttons->addWidget(detailsButton_);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);

    tabs_ = new QTabWidget(this);
    tabs_->hide();
    QFont mono(QStringLiteral("Consolas"), 9);
    mono.setStyleHint(QFont::Monospace);
    deletedList_ = new QListWidget(tabs_);
    failedList_ = new QListWidget(tabs_);
    for (QListWidget* list : {deletedList_, failedList_}) {
        list->setFont(mono);
        list->setAlternatingRowColors(true);
    }
    tabs_->addTab(deletedList_, QString());
    tabs_->addTab(failedList_, QString());
    updateTabTitles();

    layout->addWidget(bar_);
    layout->addWidget(currentLabel_);
    layout->addWidget(summaryLabel_);
    layout->addLayout(buttons);
    layout->addWidget(tabs_, 1);
}

// Resets the bar to zero of the total; a total of 0 keeps the busy range of 0 to 0, and then
// onProgressUpdated leaves the bar alone.
void DeleteProgressDialog::setTotalCount(int32_t total) {
    totalCount_ = total;
    bar_->setRange(0, total);
    bar_->setValue(0);
    bar_->setFormat(QStringLiteral("0/%1").arg(total));
}

// Collapsing hides the lists and shrinks to kCollapsed; expanding grows to kExpanded and shows
// them; the chevron follows the state.
void DeleteProgressDialog::toggleDetails() {
    if (tabs_->isVisible()) {
        tabs_->hide();
        resize(kCollapsed);
        detailsButton_->setIcon(collapsedIcon_);
    } else {
        resize(kExpanded);
        tabs_->show();
        detailsButton_->setIcon(expandedIcon_);
    }
}

// After completion the button reads Close and accepts the dialog. Before it, only the first click
// emits cancelRequested; the button is then disabled and its text changed.
void DeleteProgressDialog::onCancelClicked() {
    if (completed_) {
        accept();
        return;
    }
    if (cancelling_)
        return;
    cancelling_ = true;
    cancelButton_->setEnabled(false);
    cancelButton_->setText(QCoreApplication::translate("UiText", "Cancelling..."));
    emit cancelRequested();
}

// Accept, reject and Escape end the dialog only after completion, so it cannot be dismissed
// mid-run.
void DeleteProgressDialog::done(int result) {
    if (completed_)
        QDialog::done(result);
}

// The window's close button is refused in the same way until completion.
void DeleteProgressDialog::closeEvent(QCloseEvent* event) {
    if (completed_)
        event->accept();
    else
        event->ignore();
}

void DeleteProgressDialog::updateTabTitles() {
    tabs_->setTabText(0, QCoreApplication::translate("UiText", "Deleted (%1)").arg(deletedRows_));
    tabs_->setTabText(1, QCoreApplication::translate("UiText", "Failed (%1)").arg(failedRows_));
}

// Nothing happens up to the cap. Past it one overflow row is added once and later updated in
// place; it stays the last row because no item rows are added past the cap. Example: kListCap + 5
// rows read "...and 5 more not shown".
void DeleteProgressDialog::updateOverflowRow(QListWidget* list, int32_t rows, bool* overflowShown) {
    if (rows <= kListCap)
        return;
    const QString text = QCoreApplication::translate("UiText", "...and %1 more not shown").arg(rows - kListCap);
    if (*overflowShown) {
        list->item(list->count() - 1)->setText(text);
    } else {
        list->addItem(text);
        *overflowShown = true;
    }
}

// Reports after a Cancel are ignored, so the dialog keeps the state shown at the cancel. The
// counts are taken as totals, not summed, while the row counters count every item, listed or not.
// Example: total 10, 4 deleted and 1 failed show "5/10", the value clamped to the bar's maximum.
void DeleteProgressDialog::onProgressUpdated(DP::DeleteProgress progress) {
    if (cancelling_)
        return;
    deletedCount_ = static_cast<int32_t>(progress.deletedCount);
    failedCount_ = static_cast<int32_t>(progress.failedCount);
    freedBytes_ = progress.freedBytes;
    if (bar_->maximum() > 0) {
        const int done = deletedCount_ + failedCount_;
        bar_->setValue(std::min(done, bar_->maximum()));
        bar_->setFormat(QStringLiteral("%1/%2").arg(done).arg(totalCount_));
    }
    if (!progress.currentPath.empty())
        currentLabel_->setText(
            QCoreApplication::translate("UiText", "Current: %1").arg(QFileInfo(QString::fromStdString(progress.currentPath)).fileName()));
    summaryLabel_->setText(UiText::deleteSummaryText(static_cast<uint>(deletedCount_), static_cast<uint>(failedCount_),
                                                     formatDeleteBytes(freedBytes_)));
    for (const auto& item : progress.items) {
        const QString path = QString::fromStdString(item.path);
        if (item.success) {
            if (++deletedRows_ <= kListCap)
                deletedList_->addItem(QStringLiteral("%1  %2").arg(path, formatDeleteBytes(item.sizeBytes)));
        } else if (++failedRows_ <= kListCap) {
            failedList_->addItem(QStringLiteral("%1  %2").arg(
                path, UiText::deleteErrorText(QString::fromStdString(item.errorCategory),
                                              QString::fromStdString(item.errorMessage))));
        }
    }
    updateTabTitles();
    updateOverflowRow(deletedList_, deletedRows_, &deletedOverflow_);
    updateOverflowRow(failedList_, failedRows_, &failedOverflow_);
}

// A run that succeeded with no failure and deleted exactly the total closes the dialog through
// accept. Any other outcome keeps it open with a full bar and the summary; unprocessed targets add
// the cancelled sentence. Example: total 10, 6 deleted and 1 failed leave 3 remaining.
void DeleteProgressDialog::onDeleteCompleted(DP::DeleteResult result) {
    completed_ = true;
    freedBytes_ = result.freedBytes;
    // Reports after a Cancel were not applied: the final counts come from the result itself.
    deletedCount_ = static_cast<int32_t>(result.deletedCount);
    failedCount_ = static_cast<int32_t>(result.failedCount);
    if (result.succeeded && failedCount_ == 0 && totalCount_ == deletedCount_) {
        accept();
        return;
    }
    setWindowTitle(QCoreApplication::translate("UiText", "Delete Complete"));
    bar_->setValue(bar_->maximum());
    if (bar_->maximum() > 0)
        bar_->setFormat(QStringLiteral("%1/%2").arg(deletedCount_ + failedCount_).arg(totalCount_));
    currentLabel_->clear();
    currentLabel_->hide();
    QString summary = UiText::deleteSummaryText(static_cast<uint>(deletedCount_), static_cast<uint>(failedCount_),
                                                formatDeleteBytes(freedBytes_));
    const int remaining = totalCount_ - deletedCount_ - failedCount_;
    if (remaining >= 1)
        summary += QStringLiteral("  ") + QCoreApplication::translate("UiText", "Cancelled. %1 files remaining unprocessed.").arg(remaining);
    // A failed run adds an error line, with a default text when the message is empty, to the
    // summary and, below the cap, to the Failed list; its tab title counts that line too.
    if (!result.succeeded) {
        QString line = result.errorMessage.empty() ? QStringLiteral("Database update failed")
                                                   : QString::fromStdString(result.errorMessage);
        if (!result.errorDetail.empty())
            line += QStringLiteral(": %1").arg(QString::fromStdString(result.errorDetail));
        summary += QStringLiteral("\n%1").arg(line);
        if (failedList_->count() < kListCap)
            failedList_->addItem(line);
        tabs_->setTabText(1, QCoreApplication::translate("UiText", "Failed (%1)").arg(failedRows_ + 1));
    }
    summaryLabel_->setText(summary);
    cancelButton_->setText(QCoreApplication::translate("UiText", "Close"));
    cancelButton_->setEnabled(true);
    // Any failure or a failed run opens the details and selects the Failed tab.
    if (failedCount_ > 0 || !result.succeeded) {
        if (tabs_->isHidden())
            toggleDetails();
        tabs_->setCurrentIndex(1);
    }
}
