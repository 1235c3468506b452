/*
 * Provides two overview widgets that render the same list of category entries. The donut widget
 * turns each entry's item count into a pie slice, then covers the centre with a disc to leave a
 * ring, and shows the total text in a label centred over it. The summary list discards its rows on
 * every setEntries call and rebuilds them: an "All" row that sums the counts, then one row per
 * entry. Stretches above and below the rows keep them vertically centred.
 */
#include "views/overview_widgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

OverviewDonutWidget::OverviewDonutWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("OverviewDonutWidget");
    setMinimumSize(240, 240);
    total_ = new QLabel(this);
    total_->setObjectName("OverviewDonutTotal");
    total_->setAlignment(Qt::AlignCenter);
    total_->setStyleSheet("font-size: 13pt; font-weight: 600; color: #071B3A; background: transparent;");
}

void OverviewDonutWidget::setEntries(const QList<OverviewCategoryEntry>& entries, const QString& totalText) {
    entries_ = entries;
    totalText_ = totalText;
    total_->setText(totalText);
    update();
}

// Returns spans in Qt's 1/16-degree pie units, where 5760 is a full circle. Negative counts add
// nothing to the sum and get a span of 0. For counts {1,3} the spans are 1440 and 4320. Truncation
// to int can leave a small gap: for {1,6} the spans are 822 and 4937, which add up to 5759.
QList<int> OverviewDonutWidget::sliceSpans(const QList<int>& counts) {
    qint64 sum = 0;
    for (int count : counts)
        sum += std::max(count, 0);
    QList<int> spans;
    for (int count : counts)
        spans.append(sum > 0 && count > 0 ? static_cast<int>(count * 360.0 / static_cast<double>(sum) * 16.0) : 0);
    return spans;
}

void OverviewDonutWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Leaves a 10 px margin on each side. For a 240x240 widget, outer is 110 and inner is 63.8.
    const double outer = (std::min(width(), height()) - 20) / 2.0;
    const double inner = outer * 0.58;
    const QRectF square(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    QList<int> counts;
    for (const OverviewCategoryEntry& entry : entries_)
        counts.append(entry.itemCount);
    const QList<int> spans = sliceSpans(counts);
    // The count test also treats a tiny positive count whose span truncated to 0 as data, so such
    // input avoids the grey placeholder even though it draws no visible slice.
    const bool any = std::any_of(spans.begin(), spans.end(), [](int span) { return span > 0; }) ||
                     std::any_of(counts.begin(), counts.end(), [](int count) { return count > 0; });
    if (any) {
        // 1440 is 90 degrees, which Qt places at 12 o'clock. Positive spans then run
        // counter-clockwise from that point.
        int start = 1440;
        for (int i = 0; i < entries_.size(); ++i) {
            // Skipped entries advance neither the brush nor the start angle. This keeps spans,
            // which is indexed in step with entries_, aligned without leaving empty arcs.
            if (entries_.at(i).itemCount <= 0)
                continue;
            painter.setBrush(entries_.at(i).color);
            painter.drawPie(square, start, spans.at(i));
            start += spans.at(i);
        }
    } else {
        painter.setBrush(QColor(0xE0E4EA));
        painter.drawEllipse(centre, outer, outer);
    }
    // This disc is painted last so that it covers the inner part of every slice and of the
    // placeholder, which turns the pie into a ring.
    painter.setBrush(QColor(0xF5F7FB));
    painter.drawEllipse(centre, inner, inner);
}

void OverviewDonutWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the 120x36 label centred. In a 240x240 widget it sits at (60, 102).
    total_->setGeometry((width() - 120) / 2, (height() - 36) / 2, 120, 36);
}

OverviewSummaryListWidget::OverviewSummaryListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("OverviewSummaryListWidget");
    setFixedWidth(280);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    layout_->addStretch();
}

QString OverviewSummaryListWidget::countText(int count) {
    // Counts above 99999 are divided by 10000 and shown with one decimal and a 'W' suffix, so
    // 123456 becomes "12.3W" while 99999 stays "99999".
    if (count > 99999)
        return QString::number(count / 10000.0, 'f', 1) + QLatin1Char('W');
    return QString::number(count);
}

void OverviewSummaryListWidget::setEntries(const QList<OverviewCategoryEntry>& entries, const QString& totalText) {
    // This removes the stretches as well as the rows. Widgets are released with deleteLater, which
    // defers their deletion to the event loop, and the layout items are deleted at once.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (entries.isEmpty()) {
        rows_ = 0;
        layout_->addStretch();
        return;
    }
    auto addRow = [this](const QString& name, int count, const QString& sizeText, const QColor& colour, bool total) {
        auto* row = new QWidget(this);
        row->setObjectName(total ? "OverviewSummaryTotalRow" : "OverviewSummaryRow");
        row->setFixedHeight(28);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 0, 12, 0);
        rowLayout->setSpacing(10);
        auto* dot = new QWidget(row);
        dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 6px;").arg(colour.name()));
        // On the total row the dot is hidden and has zero size. The fixed widths of the count and
        // size labels keep those columns aligned across all rows.
        dot->setFixedSize(total ? QSize(0, 0) : QSize(12, 12));
        dot->setVisible(!total);
        rowLayout->addWidget(dot, 0, Qt::AlignVCenter);
        const QString nameStyle = total ? "font-size: 12pt; font-weight: 600; color: #071B3A; background: transparent;"
                                        : "font-size: 11pt; color: #363636; background: transparent;";
        auto* nameLabel = new QLabel(name, row);
        nameLabel->setStyleSheet(nameStyle);
        rowLayout->addWidget(nameLabel, 1, Qt::AlignVCenter);
        auto* countLabel = new QLabel(countText(count), row);
        countLabel->setObjectName("OverviewSummaryCount");
        countLabel->setFixedWidth(56);
        countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        countLabel->setStyleSheet(nameStyle);
        rowLayout->addWidget(countLabel);
        auto* sizeLabel = new QLabel(sizeText, row);
        sizeLabel->setFixedWidth(70);
        sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sizeLabel->setStyleSheet(total ? "font-size: 11pt; color: #5A6A80; background: transparent;"
                                       : "font-size: 10pt; color: #8A9AB0; background: transparent;");
        rowLayout->addWidget(sizeLabel);
        layout_->addWidget(row);
    };
    layout_->addStretch();
    int sum = 0;
    for (const OverviewCategoryEntry& entry : entries)
        sum += entry.itemCount;
    addRow(QCoreApplication::translate("UiText", "All"), sum, totalText, QColor(0x071B3A), true);
    for (const OverviewCategoryEntry& entry : entries)
        addRow(entry.name, entry.itemCount, entry.sizeText, entry.color, false);
    // Counts the "All" row plus one row per entry; for an empty list rows_ is 0.
    rows_ = static_cast<int>(entries.size()) + 1;
    layout_->addStretch();
}
