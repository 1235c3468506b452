/*
 * Keeps its items in a list it owns and deletes them when destroyed. setGeometry runs doLayout to
 * place the items, and heightForWidth runs it as a dry run to measure the height a given width
 * needs. A negative spacing falls back to the parent widget's style metric or to the parent
 * layout's spacing. minimumSize and sizeHint report only the largest single item plus margins.
 */
#include "shell/widgets/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpace(hSpacing), m_vSpace(vSpacing) {
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout() {
    // takeAt returns nullptr once the list is empty, which ends the loop. Each item is deleted as
    // it is taken.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return (index >= 0 && index < m_items.size()) ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    return m_items.takeAt(index);
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

Qt::Orientations FlowLayout::expandingDirections() const {
    // Neither direction expands, so the layout asks for no more room than its items' hints.
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), true);
}

namespace {

template <typename SizeOf>
QSize boundingSize(const QList<QLayoutItem*>& items, const QMargins& margins, SizeOf sizeOf) {
    QSize size;  // invalid (-1, -1) until an item widens it
    for (const QLayoutItem* item : items) {
        size = size.expandedTo(sizeOf(item));
    }
    // With no items, the result is (-1,-1) plus the margins.
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

}  // namespace

QSize FlowLayout::minimumSize() const {
    return boundingSize(m_items, contentsMargins(), [](const QLayoutItem* i) { return i->minimumSize(); });
}

QSize FlowLayout::sizeHint() const {
    return boundingSize(m_items, contentsMargins(), [](const QLayoutItem* i) { return i->sizeHint(); });
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::horizontalSpacing() const {
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const {
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const {
    QObject* owner = parent();
    if (owner == nullptr) {
        // With no parent there is no style to ask, so -1 is returned. doLayout then uses -1 as the
        // gap.
        return -1;
    }
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    // A parent that is not a widget is a layout, so a nested flow layout takes that layout's
    // spacing.
    return static_cast<QLayout*>(owner)->spacing();
}

int FlowLayout::doLayout(const QRect& rect, bool dryRun) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int hSpace = horizontalSpacing();
    const int vSpace = verticalSpacing();
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;

    for (QLayoutItem* item : m_items) {
        const QSize size = item->sizeHint();
        // nextX already includes the trailing gap so that x is ready for the next item, and the
        // wrap test subtracts it to check the item's own right edge. Example: area 0..99, gap 6,
        // items 40 wide. The items go at 0 and 46; the third has 132 > 99, so it wraps to x 0.
        int nextX = x + size.width() + hSpace;
        // A row keeps one pixel to spare; the first item of a row never wraps.
        if (nextX - hSpace > area.right() && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + vSpace;
            nextX = x + size.width() + hSpace;
            lineHeight = 0;
        }
        if (!dryRun) {
            item->setGeometry(QRect(QPoint(x, y), size));
        }
        lineHeight = qMax(lineHeight, size.height());
        x = nextX;
    }
    // The height counts from the rect's top, so the top margin is included through area.y(), to
    // the bottom of the last row, plus the bottom margin.
    return y + lineHeight - rect.y() + m.bottom();
}
