/*
 * Holds the group list as a fixed run of rows, each either a loaded group record or a default
 * record that reads as a placeholder, and paints those rows. setRowCount sizes the model first,
 * then setGroupsAt fills it page by page and keeps rowByGroupId_ pointing each positive group id
 * at its row. The id-based updates (replaceGroup, setSelectionCounts, rowForGroupId) reach only
 * rows recorded in that index. The delegate reads rows only through the roles of data(), takes its
 * geometry from groupRowLayout and asks the thumbnail cache for cover images. The proxy accepts
 * every row and keeps source order.
 */
#include "views/result_group_list_model.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>

#include "views/result_group_thumbnail_cache.h"
#include "views/view_style.h"

namespace ResultGroupDetail {

bool isLoadedGroup(const DP::DpuiGroupListItem& group) {
    // A default-constructed record has both fields 0, so the rows that setRowCount adds read as
    // placeholders until a page overwrites them.
    return group.groupId != 0 || group.itemCount != 0;
}

QString groupSizeText(quint64 bytes) {
    // Below 1024 the exact byte count is shown without a decimal, so 1023 gives "1023 B".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int divisions = 0;
    // Since bytes is at least 1024 here, the loop runs at least once and divisions - 1 is a valid
    // unit index; it stops after four divisions, so anything larger stays in TB.
    while (v >= 1024.0 && divisions < 4) {
        v /= 1024.0;
        ++divisions;
    }
    // Decided on the rounded value, so 99.99 MB reads "100 MB" rather than "100.0 MB".
    const QString number = std::round(v * 10.0) >= 1000.0 ? QString::number(static_cast<qulonglong>(std::floor(v + 0.5)))
                                      : QString::number(v, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(kUnits[divisions - 1]);
}

// ---- model ----

ResultGroupListModel::ResultGroupListModel(QObject* parent) : QAbstractListModel(parent) {}

int ResultGroupListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ResultGroupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row();
    const bool inRange = row >= 0 && row < rows_.size();
    // Rows outside the list and placeholder rows answer only PlaceholderRole (true); every other
    // role gets an empty QVariant, which the delegate and panel treat as "not loaded".
    if (!inRange || !isLoadedGroup(rows_.at(row)))
        return role == ResultGroupListRole::PlaceholderRole ? QVariant(true) : QVariant();
    const DP::DpuiGroupListItem& g = rows_.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case ResultGroupListRole::TitleRole:
        return QString::fromStdString(g.coverTitle);
    case ResultGroupListRole::GroupIdRole:
        return static_cast<qlonglong>(g.groupId);
    case ResultGroupListRole::ItemCountRole:
        return static_cast<qulonglong>(g.itemCount);
    case ResultGroupListRole::SelectedCountRole:
        return static_cast<qulonglong>(g.selectedCount);
    case ResultGroupListRole::TotalSizeRole:
        return static_cast<qulonglong>(g.totalSizeBytes);
    case ResultGroupListRole::CoverPathRole:
        return QString::fromStdString(g.coverPath);
    case ResultGroupListRole::CategoryRole:
        return static_cast<int>(g.category);
    case ResultGroupListRole::IgnoredRole:
        // Either the flag or a groupState of 1 marks the row as ignored.
        return g.isIgnored || g.groupState == 1;
    case ResultGroupListRole::PlaceholderRole:
        return false;
    default:
        return {};
    }
}

void ResultGroupListModel::setRowCount(int n) {
    // A negative count is clamped to an empty model.
    n = std::max(0, n);
    const int old = static_cast<int>(rows_.size());
    if (n == old)
        return;
    // Growing appends default records, which are placeholders; existing rows and their index
    // entries are untouched.
    if (n > old) {
        beginInsertRows({}, old, n - 1);
        rows_.resize(n);
        endInsertRows();
        return;
    }
    // Before shrinking, drop index entries for the rows being cut, but only where the entry still
    // points at that row, so an id already recorded at a surviving row keeps its entry.
    for (int r = n; r < old; ++r) {
        const qint64 id = rows_.at(r).groupId;
        if (id > 0 && rowByGroupId_.value(id, -1) == r)
            rowByGroupId_.remove(id);
    }
    beginRemoveRows({}, n, old - 1);
    rows_.resize(n);
    endRemoveRows();
}

void ResultGroupListModel::setGroupsAt(int startRow, const QList<DP::DpuiGroupListItem>& groups) {
    if (startRow < 0 || groups.isEmpty())
        return;
    // Rejects a run whose end row would overflow int, before any row is inserted.
    if (static_cast<qint64>(startRow) + groups.size() > INT_MAX)
        return;
    const int end = startRow + static_cast<int>(groups.size());
    const int old = static_cast<int>(rows_.size());
    // A run past the current end grows the model first, so a page can arrive before setRowCount
    // has made room for it.
    if (end > old) {
        beginInsertRows({}, old, end - 1);
        rows_.resize(end);
        endInsertRows();
    }
    for (int i = 0; i < groups.size(); ++i) {
        const int r = startRow + i;
        const qint64 oldId = rows_.at(r).groupId;
        // Only drop the index entry that points here: the id may live on in a row written later.
        if (oldId > 0 && rowByGroupId_.value(oldId, -1) == r)
            rowByGroupId_.remove(oldId);
        // The whole record is replaced, so a group id of 0 or below leaves the row out of the
        // index and rowForGroupId cannot find it.
        rows_[r] = groups.at(i);
        if (groups.at(i).groupId > 0)
            rowByGroupId_.insert(groups.at(i).groupId, r);
    }
    // One signal covers the written range, including rows just inserted; the panel listens to it
    // to announce chosen rows whose page has arrived.
    emit dataChanged(index(startRow, 0), index(end - 1, 0));
}

void ResultGroupListModel::replaceLoadedRows(const QList<GroupRows>& runs) {
    for (const GroupRows& run : runs) {
        // Only runs that fit inside the current row count are written, so this never grows the
        // model; an empty or negative run still reaches setGroupsAt, which ignores it.
        if (run.startRow + run.groups.size() <= rows_.size())
            setGroupsAt(run.startRow, run.groups);
    }
}

int ResultGroupListModel::rowForGroupId(qint64 groupId) const {
    // -1 when the id has no row in the index.
    return rowByGroupId_.value(groupId, -1);
}

int ResultGroupListModel::nearestLoadedRow(int row) const {
    // A row with a positive id is answered directly; anything else falls through to the scan.
    if (row >= 0 && row < rows_.size() && rows_.at(row).groupId > 0)
        return row;
    int above = -1;
    int below = -1;
    // Scans every indexed row, not the list itself. With rows 3 and 10 indexed, row 7 gives 3 (the
    // closest one at or above) and row 1 gives 3 (the first one below).
    for (const int r : rowByGroupId_) {
        if (r <= row)
            above = std::max(above, r);
        else if (below < 0 || r < below)
            below = r;
    }
    return above >= 0 ? above : below;
}

bool ResultGroupListModel::setSelectionCounts(qint64 groupId, quint64 selectedCount, quint64 selectedBytes,
                                              int* row) {
    const int r = rowForGroupId(groupId);
    if (r < 0)
        return false;
    // Only the counts change; the rest of the record and the index stay as they are.
    rows_[r].selectedCount = static_cast<int64_t>(selectedCount);
    rows_[r].selectedBytes = static_cast<int64_t>(selectedBytes);
    if (row)
        *row = r;
    // Signals just this row so the view and the panel's listener pick up the new badge.
    emit dataChanged(index(r, 0), index(r, 0));
    return true;
}

bool ResultGroupListModel::replaceGroup(const DP::DpuiGroupListItem& group, int* row) {
    const int r = rowForGroupId(group.groupId);
    if (r < 0)
        return false;
    // The new record is written at the row its id was indexed at; its id equals the indexed one,
    // so the index stays correct.
    rows_[r] = group;
    if (row)
        *row = r;
    emit dataChanged(index(r, 0), index(r, 0));
    return true;
}

void ResultGroupListModel::clear() {
    // A reset instead of row removal lets views drop all state, including selection, in one step.
    beginResetModel();
    rows_.clear();
    rowByGroupId_.clear();
    endResetModel();
}

DP::DpuiGroupListItem ResultGroupListModel::groupAt(int row) const {
    // Out-of-range rows get a default record, which isLoadedGroup reports as not loaded.
    return row >= 0 && row < rows_.size() ? rows_.at(row) : DP::DpuiGroupListItem{};
}

// ---- row layout and painting ----

QFont groupTitleFont() {
    return resultViewFont(10);
}

QFont groupCountFont() {
    return resultViewFont(8);
}

GroupRowLayout groupRowLayout(const QRect& r, quint64 selectedCount, const QFont& titleFont,
                              const QFont& countFont) {
    GroupRowLayout l;
    const QFontMetrics title(titleFont);
    const QFontMetrics count(countFont);
    const int h1 = title.height();
    const int h2 = count.height();
    l.background = r.adjusted(0, 1, 0, -1);
    l.cover = QRect(r.x() + 5, r.y() + 2, 48, 48);
    l.titleTop = r.y() + (r.height() - 2 - h1 - h2) / 2;
    l.countTop = l.titleTop + h1 + 2;
    l.textLeft = r.x() + 62;
    if (selectedCount != 0) {
        l.badgeText = QString::number(selectedCount);
        // The badge is at least as wide as "999" plus 10 pixels of padding and grows for longer
        // counts. It sits 8 pixels from the right edge, and the text stops 8 pixels before the
        // badge.
        const int k = std::max(count.horizontalAdvance(QStringLiteral("999")), count.horizontalAdvance(l.badgeText)) + 10;
        l.textRight = r.right() - 16 - k;
        l.badge = QRect(r.right() - k - 8, r.y() + (r.height() - 18) / 2, k, 18);
    } else {
        l.textRight = r.right() - 8;
    }
    return l;
}

ResultGroupItemDelegate::ResultGroupItemDelegate(QObject* parent, QPointer<ResultGroupThumbnailCache> cache)
    : QStyledItemDelegate(parent), cache_(std::move(cache)) {}

ResultGroupItemDelegate::~ResultGroupItemDelegate() {
    // The icon provider is created lazily by a const paint path and owned by the delegate.
    delete icons_;
}

QSize ResultGroupItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // A fixed height matches the 48-pixel cover placed 2 pixels down; the view uses uniform item
    // sizes, so one hint serves every row.
    return {200, 52};
}

void ResultGroupItemDelegate::paintCover(QPainter* painter, const QRect& cover, const QModelIndex& index) const {
    const QString coverPath = index.data(ResultGroupListRole::CoverPathRole).toString();
    const int category = index.data(ResultGroupListRole::CategoryRole).toInt();
    QImage image;
    if (cache_)
        image = cache_->imageFor(coverPath, category, cover.size());
    // The rounded clip is set inside save/restore so it does not leak into the rest of the row's
    // painting.
    painter->save();
    QPainterPath clip;
    clip.addRoundedRect(cover, 4, 4);
    painter->setClipPath(clip);
    if (!image.isNull()) {
        // The image is scaled to fit inside the cover, keeping its aspect ratio, and centred, so
        // bars show on the short side instead of cropping.
        const QSize fitted = image.size().scaled(cover.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(cover.center());
        painter->drawImage(target, image);
    } else {
        // The file-type icon while the picture loads (served by the cache, one per type).
        QImage icon;
        if (cache_)
            icon = cache_->imageFor(coverPath, category == 2 ? 6 : category, cover.size());
        if (!icon.isNull()) {
            QRect target(QPoint(0, 0), icon.size().scaled(cover.size(), Qt::KeepAspectRatio));
            target.moveCenter(cover.center());
            painter->drawImage(target, icon);
        } else {
            // Last resort: the platform icon for the file, or a generic file icon when the path
            // does not exist.
            if (!icons_)
                icons_ = new QFileIconProvider();
            const QFileInfo info(coverPath);
            const QIcon fileIcon = info.exists() ? icons_->icon(info) : icons_->icon(QFileIconProvider::File);
            fileIcon.paint(painter, cover, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        }
        // Only category 2 asks the cache to produce a thumbnail; the cache's thumbnailReady signal
        // makes the panel repaint the viewport.
        if (category == 2 && cache_)
            cache_->requestThumbnail(coverPath, cover.size());
    }
    painter->restore();
}

void ResultGroupItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect g = r.adjusted(0, 1, 0, -1);
    // The selection is drawn inset 1 pixel on the left and 3 on the right, with 4-pixel corners.
    auto paintSelection = [&] {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x3b99fc));
        painter->drawRoundedRect(g.adjusted(1, 0, -3, 0), 4, 4);
    };

    // Placeholder rows get grey skeleton blocks in place of the cover, title and count line. With
    // a 200-pixel row, the title bar is 120 pixels wide and the second bar 72.
    if (index.data(ResultGroupListRole::PlaceholderRole).toBool()) {
        QColor block;
        if (selected) {
            paintSelection();
            block = QColor(0xD8EBFF);
        } else {
            painter->fillRect(g, Qt::white);
            block = QColor(0xF0F1F3);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(block);
        const int w = std::max(0, r.width() - 80);
        painter->drawRoundedRect(QRect(r.x() + 5, r.y() + 2, 48, 48), 4, 4);
        painter->drawRoundedRect(QRect(r.x() + 63, r.y() + 8, w, 12), 4, 4);
        painter->drawRoundedRect(QRect(r.x() + 63, r.y() + 26, 3 * w / 5, 10), 4, 4);
        painter->restore();
        return;
    }

    if (selected)
        paintSelection();
    else
        painter->fillRect(g, hovered ? QColor(0xF5F7FB) : QColor(Qt::white));
    const bool ignored = index.data(ResultGroupListRole::IgnoredRole).toBool();
    // Ignored groups get a 2-pixel stripe on the left edge, inset 4 pixels from top and bottom.
    if (ignored)
        painter->fillRect(QRect(QPoint(r.x(), r.y() + 4), QPoint(r.x() + 2, r.bottom() - 4)), QColor(0x4A90D9));

    const QFont titleFont = groupTitleFont();
    const QFont countFont = groupCountFont();
    const quint64 selectedCount = index.data(ResultGroupListRole::SelectedCountRole).toULongLong();
    const GroupRowLayout l = groupRowLayout(r, selectedCount, titleFont, countFont);
    const int h1 = QFontMetrics(titleFont).height();
    const int h2 = QFontMetrics(countFont).height();

    paintCover(painter, l.cover, index);

    // Can be negative in a very narrow row; the elide width is clamped to 0 below.
    const int width = l.textRight - l.textLeft;
    painter->setPen(selected ? QColor(Qt::white) : (ignored ? QColor(0xA0A8B4) : QColor(0x071B3A)));
    painter->setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    painter->drawText(QRect(l.textLeft, l.titleTop, width, h1), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(ResultGroupListRole::TitleRole).toString(), Qt::ElideRight,
                                              std::max(0, width)));

    painter->setPen(selected ? QColor(0xE8F0FE) : QColor(0x5A6A80));
    painter->setFont(countFont);
    const QFontMetrics countMetrics(countFont);
    // Category 5 counts its items as folders.
    const bool folders = index.data(ResultGroupListRole::CategoryRole).toInt() == 5;
    const QString countText = QString::number(index.data(ResultGroupListRole::ItemCountRole).toULongLong()) +
                              (folders ? QStringLiteral(" folders") : QStringLiteral(" items"));
    const int a = countMetrics.horizontalAdvance(countText);
    painter->drawText(QRect(l.textLeft, l.countTop, a, h2), Qt::AlignLeft | Qt::AlignVCenter, countText);
    // The size text starts 29 pixels after the count text and takes what is left of the text
    // width, less a 30-pixel margin, eliding on the right.
    const int s = std::max(0, width - a - 30);
    const QString sizeText = groupSizeText(index.data(ResultGroupListRole::TotalSizeRole).toULongLong());
    painter->drawText(QRect(l.textLeft + a + 29, l.countTop, s, h2), Qt::AlignLeft | Qt::AlignVCenter,
                      countMetrics.elidedText(sizeText, Qt::ElideRight, s));

    // The badge is empty when the layout found no selected items, so unselected groups show no
    // badge.
    if (!l.badge.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x1987ff));
        painter->drawRoundedRect(l.badge, 9, 9);
        painter->setPen(Qt::white);
        painter->drawText(l.badge, Qt::AlignCenter, l.badgeText);
    }
    painter->restore();
}

}  // namespace ResultGroupDetail

// ---- proxy ----

ResultGroupFilterProxyModel::ResultGroupFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    // With dynamic sorting off and lessThan comparing source rows, the single sort below keeps the
    // source order; searching and sorting happen outside this proxy.
    setDynamicSortFilter(false);
    sort(0, Qt::AscendingOrder);
}

bool ResultGroupFilterProxyModel::filterAcceptsRow(int, const QModelIndex&) const {
    // Every row passes, so proxy rows map one to one onto model rows.
    return true;
}

bool ResultGroupFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return left.row() < right.row();
}
