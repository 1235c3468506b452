/*
 * Shows the recent scans as pages of rows. Each RecentLogItemWidget shows one RecentLogEntry
 * (icon, title shortened in the middle, a summary joined with bullets, status and deleted texts)
 * and turns clicks into signals that carry its log id. RecentLogsWidget holds no state besides
 * `entries` and `currentPage`: refresh() throws away the shown rows, builds new ones for the
 * current page of kPageSize entries and then updates the pager. Open and rescan requests from rows
 * are passed on unchanged. A delete first goes through removeRow, which drops the entry here,
 * clamps the page and rebuilds the rows before it emits deleteRequested to the holder.
 */
#include "home/recent_logs_widget.h"

#include <cmath>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/widgets/style_property.h"

// One line shortened in the middle to the label's width, the whole text in the tool tip. It asks for the
// whole text's width but needs only a few characters, so a long title never widens its row.
class ElidedTitleLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Calls updateGeometry because sizeHint depends on m_full, so the layout must read it again
    // whenever the full text changes.
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        elide();
        updateGeometry();
    }
    // The preferred width is the whole text plus the horizontal margins, rounded up so a
    // fractional advance never clips the last character. The layout gives the title this much room
    // when there is space for it.
    QSize sizeHint() const override {
        const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full)));
        return {text + contentsMargins().left() + contentsMargins().right(), QLabel::sizeHint().height()};
    }
    // The minimum is only "M…M" wide, so the layout can shrink the title to about one character on
    // each side of the ellipsis instead of widening the row.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026M")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    // The contents width has just changed, so the shown text is shortened again to the new width.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    // A font change alters pixel widths, so the text is shortened again; the row sets a bold font
    // on this label after creating it.
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    // Uses the contents rect, so margins are not counted. QLabel's text holds the shortened copy,
    // while m_full keeps the whole title for later widths.
    void elide() {
        setText(QFontMetricsF(font()).elidedText(m_full, Qt::ElideMiddle, contentsRect().width()));
    }

    QString m_full;
};

// Lays out one row from left to right: icon, a text column (title row with the rescan button, then
// the summary), a right column with the status and deleted texts, and the delete button.
// WA_StyledBackground lets a style sheet paint this plain QWidget's background.
RecentLogItemWidget::RecentLogItemWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RecentLogItemWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 15, 20, 15);
    layout->setSpacing(16);

    m_iconLabel = new QLabel(this);
    // The label is fixed at 32×32 with scaled contents, so the 64×64 pixmap from setEntry is drawn
    // scaled down to fit.
    m_iconLabel->setFixedSize(32, 32);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // Top alignment keeps the icon at the top when the summary wraps onto several lines.
    layout->addWidget(m_iconLabel, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    m_titleLabel = new ElidedTitleLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("RecentLogTitle"));
    // The title turns bold before it has any text; its changeEvent shortens the text again on
    // later font changes.
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_rescanButton = new QPushButton(this);
    m_rescanButton->setObjectName(QStringLiteral("RecentLogRescanButton"));
    m_rescanButton->setIcon(QIcon(QStringLiteral(":/icons/arrow_circle.png")));
    m_rescanButton->setIconSize(QSize(18, 18));
    m_rescanButton->setFixedSize(24, 24);
    m_rescanButton->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(m_titleLabel);
    titleRow->addWidget(m_rescanButton);
    // The stretch after the button keeps the rescan button right next to the title rather than at
    // the row's right edge.
    titleRow->addStretch();
    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("RecentLogSummary"));
    m_summaryLabel->setWordWrap(true);
    texts->addLayout(titleRow);
    texts->addWidget(m_summaryLabel);
    // Stretch factor 1 gives all extra width to the text column; the status column and the delete
    // button keep their own size.
    layout->addLayout(texts, 1);

    auto* right = new QVBoxLayout();
    right->setSpacing(4);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("RecentLogStatus"));
    m_deletedLabel = new QLabel(this);
    m_deletedLabel->setObjectName(QStringLiteral("RecentLogDeleted"));
    for (QLabel* label : {m_statusLabel, m_deletedLabel}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->addWidget(label, 0, Qt::AlignRight);
    }
    layout->addLayout(right, 0);

    m_deleteButton = new QPushButton(QStringLiteral("\u00D7"), this);
    m_deleteButton->setObjectName(QStringLiteral("RecentLogDeleteButton"));
    m_deleteButton->setFixedSize(24, 24);
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_deleteButton, 0, Qt::AlignTop);

    // Both lambdas read m_logId when clicked, so they always send the id from the latest setEntry.
    connect(m_rescanButton, &QPushButton::clicked, this, [this] { emit rescanRequested(m_logId); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { emit deleteRequested(m_logId); });
}

// The rescan tool tip is translated again on each call. The icon is replaced only when iconPath is
// not empty, so an empty path keeps whatever pixmap the label already had.
void RecentLogItemWidget::setEntry(const RecentLogEntry& entry) {
    m_logId = entry.logId;
    m_rescanButton->setToolTip(QCoreApplication::translate("UiText", "Rescan"));
    if (!entry.iconPath.isEmpty())
        m_iconLabel->setPixmap(QIcon(entry.iconPath).pixmap(64, 64));
    m_titleLabel->setFullText(entry.title);
    // Time, count and size are always joined, even when empty; the duration is added only when it
    // is set. Example: "2 min ago  •  120 files  •  3 MB".
    QStringList summary = {entry.timeText, entry.countText, entry.sizeText};
    if (!entry.durationText.isEmpty())
        summary.append(entry.durationText);
    m_summaryLabel->setText(summary.join(QStringLiteral("  \u2022  ")));
    m_deletedLabel->setText(entry.deletedText);
    m_statusLabel->setText(entry.statusText);
    // Compares against the translated texts, so the check works in the current language. Every
    // other status, whatever its wording, gets the "completed" style value.
    const bool stopped = entry.statusText == QCoreApplication::translate("UiText", "Stopped") ||
                         entry.statusText == QCoreApplication::translate("UiText", "Interrupted");
    setStyleProperty(m_statusLabel, "statusType", stopped ? QStringLiteral("stopped") : QStringLiteral("completed"));
    // A disabled row also disables its buttons and gets no mouse presses, so it can emit none of
    // its three requests.
    setEnabled(entry.enabled);
}

QLabel* RecentLogItemWidget::titleLabel() const {
    return m_titleLabel;
}

// Presses taken by the rescan or delete button do not reach here. Any left press that does reach
// here opens the log.
void RecentLogItemWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit openRequested(m_logId);
    QWidget::mousePressEvent(event);
}

// Builds, from top to bottom: a header with the clock icon, the title and a pager, then a
// separator, the row container and the empty hint.
RecentLogsWidget::RecentLogsWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RecentLogsWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* iconFrame = new QWidget(this);
    iconFrame->setObjectName(QStringLiteral("RecentLogsHeaderIconFrame"));
    iconFrame->setAttribute(Qt::WA_StyledBackground);
    iconFrame->setFixedSize(24, 24);
    auto* iconLayout = new QVBoxLayout(iconFrame);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto* clock = new QLabel(iconFrame);
    clock->setFixedSize(24, 24);
    clock->setAlignment(Qt::AlignCenter);
    clock->setScaledContents(true);
    clock->setPixmap(QIcon(QStringLiteral(":/icons/clock.svg")).pixmap(48, 48));
    iconLayout->addWidget(clock);
    auto* title = new QLabel(QCoreApplication::translate("UiText", "RECENT ACTIVITY LOGS"), this);
    title->setObjectName(QStringLiteral("RecentLogsSubtitle"));
    header->addWidget(iconFrame);
    header->addWidget(title);
    header->addStretch();
    auto* pager = new QHBoxLayout();
    pager->setContentsMargins(0, 0, 0, 0);
    pager->setSpacing(4);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setStyleSheet(QStringLiteral("color: #64748B; font-size: 11px;"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    // The page label and both arrows start hidden; updatePager shows them only when there is more
    // than one page.
    m_pageLabel->hide();
    const auto makePagerButton = [this](const char* name, const char* icon) {
        auto* button = new QPushButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(QIcon(QLatin1String(icon)));
        button->setIconSize(QSize(8, 5));
        button->setFixedSize(20, 20);
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->hide();
        return button;
    };
    m_prevButton = makePagerButton("RecentLogsPrevBtn", ":/icons/spin_up.svg");
    m_nextButton = makePagerButton("RecentLogsNextBtn", ":/icons/spin_down.svg");
    pager->addWidget(m_pageLabel, 0, Qt::AlignVCenter);
    pager->addWidget(m_prevButton, 0, Qt::AlignVCenter);
    pager->addWidget(m_nextButton, 0, Qt::AlignVCenter);
    header->addLayout(pager);
    layout->addLayout(header);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("RecentLogsSeparator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(QStringLiteral(
        "QFrame#RecentLogsSeparator { color: #E2E8F0; min-height: 1px; max-height: 1px; margin: 0px 0 8px 0; }"));
    layout->addWidget(separator);

    m_listContainer = new QWidget(this);
    m_listContainer->setObjectName(QStringLiteral("RecentLogsListContainer"));
    m_rowsLayout = new QVBoxLayout(m_listContainer);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    layout->addWidget(m_listContainer);

    // The hint is visible from the start. In this file only removeRow changes its visibility.
    emptyHint = new QLabel(QCoreApplication::translate("UiText", "No scan history yet. Start a scan to see results here."),
                           this);
    emptyHint->setObjectName(QStringLiteral("RecentLogsEmptyHint"));
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    emptyHint->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px; padding: 20px 0;"));
    layout->addWidget(emptyHint);

    // Does nothing on the first page.
    connect(m_prevButton, &QPushButton::clicked, this, [this] {
        if (currentPage > 0) {
            --currentPage;
            refresh();
        }
    });
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        // Moves on only if another page exists. With 8 entries on page 1: (1+1)*4 = 8 is not less
        // than 8, so the page stays.
        if ((currentPage + 1) * kPageSize < entries.size()) {
            ++currentPage;
            refresh();
        }
    });
}

// Skips the trailing stretch item, which has no widget, and any widget that is not a row.
QList<RecentLogItemWidget*> RecentLogsWidget::rows() const {
    QList<RecentLogItemWidget*> out;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto* row = qobject_cast<RecentLogItemWidget*>(m_rowsLayout->itemAt(i)->widget()))
            out.append(row);
    return out;
}

void RecentLogsWidget::refresh() {
    // takeAt(0) runs until the layout is empty, removing the old rows and the stretch added last
    // time. Rows are hidden at once but deleted later, because refresh can run from a row's own
    // delete click, and deleting that row now would destroy the object whose signal is still being
    // emitted.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Example: 6 entries on page 1 give first = 4 and end = min(8, 6) = 6, so two rows. A page
    // past the end gives first ≥ end and builds no rows.
    const int first = currentPage * kPageSize;
    const int end = std::min(first + kPageSize, static_cast<int>(entries.size()));
    for (int i = first; i < end; ++i) {
        auto* row = new RecentLogItemWidget(m_listContainer);
        row->setEntry(entries[i]);
        connect(row, &RecentLogItemWidget::openRequested, this, &RecentLogsWidget::openRequested);
        connect(row, &RecentLogItemWidget::rescanRequested, this, &RecentLogsWidget::rescanRequested);
        // Deletes go through removeRow, so the list changes before the holder hears of it.
        connect(row, &RecentLogItemWidget::deleteRequested, this, &RecentLogsWidget::removeRow);
        m_rowsLayout->addWidget(row);
    }
    // The stretch pushes the rows to the top of the container.
    m_rowsLayout->addStretch(0);
    updatePager();
}

// The pager shows only with more than one page. The label reads "current/total" counted from 1,
// for example "2/3".
void RecentLogsWidget::updatePager() {
    const int pages = pageCount();
    const bool shown = pages > 1;
    m_pageLabel->setVisible(shown);
    m_prevButton->setVisible(shown);
    m_nextButton->setVisible(shown);
    m_pageLabel->setText(QStringLiteral("%1/%2").arg(currentPage + 1).arg(pages));
    m_prevButton->setEnabled(currentPage > 0);
    m_nextButton->setEnabled((currentPage + 1) * kPageSize < entries.size());
}

// Removes only the first entry with this id. An unknown id removes nothing, but the rows are still
// rebuilt and the request is still emitted.
void RecentLogsWidget::removeRow(const QString& logId) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].logId == logId) {
            entries.removeAt(i);
            break;
        }
    }
    // Keeps the page in range. Example: 5 entries on page 1, delete the fifth; 4 are left,
    // pageCount() is 1, so the page becomes 0.
    currentPage = entries.isEmpty() ? 0 : std::min(currentPage, pageCount() - 1);
    refresh();
    emptyHint->setVisible(entries.isEmpty());
    // The holder gets the request only after the row is gone from the list.
    emit deleteRequested(logId);
}

// Finds the title by its object name, and sets the hint text again through setProblem in the new
// language. Of the row texts, only the rescan tool tips change here; the others come from
// `entries`.
void RecentLogsWidget::retranslateUi() {
    if (auto* title = findChild<QLabel*>(QStringLiteral("RecentLogsSubtitle")))
        title->setText(QCoreApplication::translate("UiText", "RECENT ACTIVITY LOGS"));
    setProblem(m_problem);
    for (RecentLogItemWidget* row : rows())
        row->rescanButton()->setToolTip(QCoreApplication::translate("UiText", "Rescan"));
}

// The problem text is stored so retranslateUi can build the message again. This changes the hint's
// text, never its visibility.
void RecentLogsWidget::setProblem(const QString& text) {
    m_problem = text;
    emptyHint->setText(text.isEmpty()
                           ? QCoreApplication::translate("UiText", "No scan history yet. Start a scan to see results here.")
                           : QCoreApplication::translate("UiText", "Scan history cannot be read:\n%1").arg(text));
}
