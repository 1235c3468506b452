/*
 * Flattens a list of groups into list-model rows: one header row per group, then item rows holding
 * up to `columns` consecutive items. rebuildRows also builds three lookups by file id (the
 * position in display order, the list of ids in that order, and the group, item, row and column),
 * which navigation, hit tests and selection use. Check state starts from each item's
 * isSelectedForDelete, copied at resetGroups, and changes only through the toggle methods and
 * setChecked, which emit dataChanged for the item and header rows they touch. GridGeometry gives
 * the pixel layout that painting code and the hit tests share.
 */
#include "views/thumbnail_grid_model.h"

#include <QListView>

#include <algorithm>

namespace GridGeometry {

// Cells are laid left to right with no gap; e.g. with c = 100 a cell is 128 wide and 168 tall, and
// column 2 starts 256 pixels right of the row's left edge.
QRect cellRect(const QRect& rowRect, int column, int c) {
    return QRect(rowRect.left() + column * cellWidth(c), rowRect.top(), cellWidth(c), rowHeight(c));
}

QRect cardRect(const QRect& cell) {
    return cell.adjusted(8, 8, -8, -8);
}

QRect imageRect(const QRect& card) {
    // The image takes the card less 5 pixels on each side and at the top, leaving 41 pixels below
    // for the name strip; negative sizes clamp to 0.
    return QRect(card.left() + 5, card.top() + 5, std::max(card.width() - 10, 0), std::max(card.height() - 46, 0));
}

QRect nameStrip(const QRect& card) {
    // card.bottom() is the last pixel row, so the 28-pixel strip starts 36 rows above it.
    return QRect(card.left() + 5, card.bottom() - 36, std::max(card.width() - 10, 0), 28);
}

QRect checkBoxRect(const QRect& card) {
    const QRect strip = nameStrip(card);
    // An 18-pixel box centred in the 28-pixel strip sits (28 - 18) / 2 = 5 pixels below its top.
    return QRect(strip.left(), strip.top() + (strip.height() - 18) / 2, 18, 18);
}

QRect headerMenuButton(const QRect& r) {
    return QRect(r.left() + 12, r.top() + (r.height() - 18) / 2, 24, 18);
}

QRect headerCheckBox(const QRect& r) {
    const QRect menu = headerMenuButton(r);
    // Starts 9 pixels past the menu button's right edge, on the same top.
    return QRect(menu.right() + 9, menu.top(), 18, 18);
}

}  // namespace GridGeometry

ResultThumbnailGridModel::ResultThumbnailGridModel(QObject* parent) : QAbstractListModel(parent) {}

int ResultThumbnailGridModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ResultThumbnailGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const GridRowEntry& e = rows_.at(index.row());
    // Only the row description is exposed through roles; item details come from itemAt with the
    // group index and first item.
    switch (role) {
    case ResultThumbnailGridRole::KindRole:
        return e.kind;
    case ResultThumbnailGridRole::GroupIndexRole:
        return e.groupIndex;
    case ResultThumbnailGridRole::FirstItemRole:
        return e.firstItem;
    case ResultThumbnailGridRole::ItemCountRole:
        return e.itemCount;
    default:
        return {};
    }
}

void ResultThumbnailGridModel::resetGroups(const QList<GroupItems>& groups, int columns) {
    beginResetModel();
    groups_ = groups;
    // Check state restarts from the items' own flags here; relayout leaves checkOverrides_ as it
    // is.
    checkOverrides_.clear();
    for (const GroupItems& g : groups_)
        for (const DP::DpuiGroupItemView& item : g.items)
            checkOverrides_.insert(item.fileId, item.isSelectedForDelete);
    // The rebuild runs between begin and end of the reset, so attached views never see rows_ and
    // the lookups half built.
    rebuildRows(columns);
    endResetModel();
}

void ResultThumbnailGridModel::relayout(int columns) {
    beginResetModel();
    rebuildRows(columns);
    endResetModel();
}

void ResultThumbnailGridModel::rebuildRows(int columns) {
    // A column count below 1 is treated as 1, so the item loop always advances.
    columns = std::max(columns, 1);
    rows_.clear();
    displayOrder_.clear();
    orderPosition_.clear();
    locations_.clear();
    for (int g = 0; g < groups_.size(); ++g) {
        rows_.append({GridHeaderRow, g, 0, 0});
        const QList<DP::DpuiGroupItemView>& items = groups_.at(g).items;
        // Example: 7 items at 3 columns give item rows of 3, 3 and 1 after the group's header.
        for (int first = 0; first < items.size(); first += columns) {
            const int count = std::min<int>(columns, static_cast<int>(items.size()) - first);
            const int row = static_cast<int>(rows_.size());
            rows_.append({GridItemRow, g, first, count});
            for (int j = 0; j < count; ++j) {
                const qint64 f = items.at(first + j).fileId;
                // The position is taken before appending, so it equals the id's index in
                // displayOrder_.
                orderPosition_.insert(f, static_cast<int>(displayOrder_.size()));
                displayOrder_.append(f);
                // The stored row and column let vertical moves and row notifications find a file
                // without a search.
                locations_.insert(f, {g, first + j, row, j});
            }
        }
    }
}

const DP::DpuiGroupItemView* ResultThumbnailGridModel::itemAt(int groupIndex, int itemIndex) const {
    // The returned pointer points into groups_ and lasts until the next resetGroups.
    if (groupIndex < 0 || groupIndex >= groups_.size())
        return nullptr;
    const QList<DP::DpuiGroupItemView>& items = groups_.at(groupIndex).items;
    return itemIndex >= 0 && itemIndex < items.size() ? &items.at(itemIndex) : nullptr;
}

const DP::DpuiGroupItemView* ResultThumbnailGridModel::itemById(qint64 fileId) const {
    auto it = locations_.constFind(fileId);
    return it == locations_.constEnd() ? nullptr : itemAt(it->groupIndex, it->itemIndex);
}

bool ResultThumbnailGridModel::containsFile(qint64 fileId) const {
    return orderPosition_.contains(fileId);
}

bool ResultThumbnailGridModel::isChecked(qint64 fileId) const {
    // An id of 0 is never reported as checked.
    if (fileId == 0)
        return false;
    const DP::DpuiGroupItemView* item = itemById(fileId);
    if (!item)
        return false;
    auto it = checkOverrides_.constFind(fileId);
    // An override wins; otherwise the item's own flag decides.
    return it != checkOverrides_.constEnd() ? *it : item->isSelectedForDelete;
}

bool ResultThumbnailGridModel::isGroupFullyChecked(int groupIndex) const {
    if (groupIndex < 0 || groupIndex >= groups_.size())
        return false;
    bool anyChecked = false;
    for (const DP::DpuiGroupItemView& item : groups_.at(groupIndex).items) {
        // Items with an id of 0 or less are skipped; a group with none of them counts as not fully
        // checked.
        if (item.fileId <= 0)
            continue;
        if (!isChecked(item.fileId))
            return false;
        anyChecked = true;
    }
    return anyChecked;
}

bool ResultThumbnailGridModel::groupHasCheckedFile(int groupIndex) const {
    if (groupIndex < 0 || groupIndex >= groups_.size())
        return false;
    for (const DP::DpuiGroupItemView& item : groups_.at(groupIndex).items)
        if (item.fileId > 0 && isChecked(item.fileId))
            return true;
    return false;
}

void ResultThumbnailGridModel::notifyRow(int row) {
    if (row >= 0 && row < rows_.size())
        emit dataChanged(index(row, 0), index(row, 0));
}

bool ResultThumbnailGridModel::toggleItemChecked(qint64 fileId, qint64* groupId, bool* checked) {
    if (fileId == 0 || !itemById(fileId))
        return false;
    const GridItemLocation location = locations_.value(fileId);
    // The new state inverts what the grid shows, the override included.
    const bool next = !isChecked(fileId);
    checkOverrides_.insert(fileId, next);
    if (groupId)
        *groupId = groups_.at(location.groupIndex).groupId;
    if (checked)
        *checked = next;
    notifyRow(location.row);
    // The header row is refreshed too because its check box reflects the whole group.
    notifyRow(headerRowOfGroup(location.groupIndex));
    return true;
}

bool ResultThumbnailGridModel::toggleGroupChecked(int groupIndex, qint64* groupId, bool* checked) {
    if (groupIndex < 0 || groupIndex >= groups_.size())
        return false;
    const QList<DP::DpuiGroupItemView>& items = groups_.at(groupIndex).items;
    // A group without any positive id has nothing to toggle.
    if (std::none_of(items.begin(), items.end(), [](const auto& item) { return item.fileId > 0; }))
        return false;
    // If every item is already checked, the toggle clears them all; otherwise it checks all of
    // them.
    const bool next = !isGroupFullyChecked(groupIndex);
    for (const DP::DpuiGroupItemView& item : items)
        if (item.fileId > 0)
            checkOverrides_.insert(item.fileId, next);
    if (groupId)
        *groupId = groups_.at(groupIndex).groupId;
    if (checked)
        *checked = next;
    const int header = headerRowOfGroup(groupIndex);
    if (header >= 0) {
        int last = header;
        // A group's item rows follow its header without a break, so one dataChanged range covers
        // them.
        while (last + 1 < rows_.size() && rows_.at(last + 1).groupIndex == groupIndex &&
               rows_.at(last + 1).kind == GridItemRow)
            ++last;
        emit dataChanged(index(header, 0), index(last, 0));
    }
    return true;
}

bool ResultThumbnailGridModel::setChecked(qint64 fileId, bool checked) {
    // Uses orderPosition_, so only files laid out by the last rebuild count.
    if (!containsFile(fileId))
        return false;
    checkOverrides_.insert(fileId, checked);
    notifyFileChanged(fileId);
    notifyRow(headerRowOfFile(fileId));
    return true;
}

QList<qint64> ResultThumbnailGridModel::idsBetween(qint64 a, qint64 b) const {
    auto pa = orderPosition_.constFind(a);
    auto pb = orderPosition_.constFind(b);
    if (pa == orderPosition_.constEnd() || pb == orderPosition_.constEnd())
        return {};
    // Example: a at position 5 and b at position 2 give the four ids at positions 2 to 5,
    // whichever comes first in the call.
    const int from = std::min(*pa, *pb);
    const int to = std::max(*pa, *pb);
    return displayOrder_.mid(from, to - from + 1);
}

qint64 ResultThumbnailGridModel::horizontalNeighbour(qint64 fileId, int step) const {
    if (displayOrder_.isEmpty())
        return -1;
    auto it = orderPosition_.constFind(fileId);
    // An unknown file starts at an end: the last id for a backward step, the first otherwise.
    if (it == orderPosition_.constEnd())
        return step < 0 ? displayOrder_.last() : displayOrder_.first();
    // The clamp holds the ends, so stepping past the last id returns the last id again.
    const int position = std::clamp(*it + step, 0, static_cast<int>(displayOrder_.size()) - 1);
    return displayOrder_.at(position);
}

qint64 ResultThumbnailGridModel::verticalNeighbour(qint64 fileId, int step) const {
    auto it = locations_.constFind(fileId);
    if (it == locations_.constEnd())
        return -1;
    // Moves row by row in the step's direction, skipping headers, to the next item row with cells.
    int r = it->row + step;
    while (r >= 0 && r < rows_.size()) {
        if (rows_.at(r).kind == GridItemRow && rows_.at(r).itemCount > 0)
            break;
        r += step;
    }
    // With no item row that way, the current file is returned.
    if (r < 0 || r >= rows_.size())
        return fileId;
    const GridRowEntry& e = rows_.at(r);
    // The column is kept where the row is long enough and otherwise falls back to its last cell;
    // e.g. column 2 into a row of 1 item lands on column 0.
    const DP::DpuiGroupItemView* item = itemAt(e.groupIndex, std::min(it->column, e.itemCount - 1) + e.firstItem);
    return item ? item->fileId : -1;
}

GridCellHit ResultThumbnailGridModel::hitTestCell(const QRect& rowRect, int row, const QPoint& point,
                                                  int cellSize) const {
    GridCellHit hit;
    if (row < 0 || row >= rows_.size() || rows_.at(row).kind != GridItemRow)
        return hit;
    const GridRowEntry& e = rows_.at(row);
    for (int i = 0; i < e.itemCount; ++i) {
        // Only the row's filled cells are tested, so a point on the empty space right of the last
        // cell finds nothing.
        if (!GridGeometry::cellRect(rowRect, i, cellSize).contains(point))
            continue;
        if (const DP::DpuiGroupItemView* item = itemAt(e.groupIndex, e.firstItem + i))
            hit = {true, row, i, e.groupIndex, e.firstItem + i, item->fileId};
        break;
    }
    return hit;
}

QList<qint64> ResultThumbnailGridModel::idsInRect(const QListView* view, const QRect& rect, int cellSize) const {
    QList<qint64> ids;
    if (!view)
        return ids;
    for (int r = 0; r < rows_.size(); ++r) {
        const GridRowEntry& e = rows_.at(r);
        if (e.kind != GridItemRow || e.itemCount < 1)
            continue;
        const QRect rowRect = view->visualRect(index(r, 0));
        // Rows outside the view or the rectangle are skipped before their cells are tested.
        if (!rowRect.isValid() || !rowRect.intersects(rect))
            continue;
        for (int i = 0; i < e.itemCount; ++i) {
            if (!GridGeometry::cellRect(rowRect, i, cellSize).intersects(rect))
                continue;
            if (const DP::DpuiGroupItemView* item = itemAt(e.groupIndex, e.firstItem + i))
                ids.append(item->fileId);
        }
    }
    return ids;
}

int ResultThumbnailGridModel::rowOfFile(qint64 fileId) const {
    auto it = locations_.constFind(fileId);
    return it == locations_.constEnd() ? -1 : it->row;
}

int ResultThumbnailGridModel::headerRowOfFile(qint64 fileId) const {
    auto it = locations_.constFind(fileId);
    return it == locations_.constEnd() ? -1 : headerRowOfGroup(it->groupIndex);
}

int ResultThumbnailGridModel::headerRowOfGroup(int groupIndex) const {
    // A linear scan over the rows; -1 when no header has that group index.
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_.at(r).kind == GridHeaderRow && rows_.at(r).groupIndex == groupIndex)
            return r;
    return -1;
}

void ResultThumbnailGridModel::notifyFileChanged(qint64 fileId) {
    notifyRow(rowOfFile(fileId));
}
