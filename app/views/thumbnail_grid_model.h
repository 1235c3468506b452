#pragma once

// The thumbnail grid's rows: one header row per group, then rows of up to N item cells. Keeps the
// check state the grid shows and answers the view's geometry and navigation questions.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>

#include "views/detail_records.h"

class QListView;

enum GridRowKind : int { GridHeaderRow = 0, GridItemRow = 1 };

struct GridRowEntry {
    int kind = GridHeaderRow;
    int groupIndex = 0;
    int firstItem = 0;
    int itemCount = 0;
};

struct GridItemLocation {
    int groupIndex = 0;
    int itemIndex = 0;
    int row = 0;
    int column = 0;
};

struct GridCellHit {
    bool found = false;
    int row = -1;
    int column = -1;
    int groupIndex = -1;
    int itemIndex = -1;
    qint64 fileId = -1;
};

namespace ResultThumbnailGridRole {
enum : int { KindRole = Qt::UserRole + 1, GroupIndexRole, FirstItemRole, ItemCountRole };
}

// Geometry of the grid at cell size c.
namespace GridGeometry {
inline constexpr int kHeaderHeight = 36;
inline int cellWidth(int c) { return c + 28; }
inline int rowHeight(int c) { return c + 68; }
QRect cellRect(const QRect& rowRect, int column, int c);
QRect cardRect(const QRect& cellRect);
QRect imageRect(const QRect& card);
QRect nameStrip(const QRect& card);
QRect checkBoxRect(const QRect& card);
QRect headerMenuButton(const QRect& rowRect);
QRect headerCheckBox(const QRect& rowRect);
}  // namespace GridGeometry

class ResultThumbnailGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ResultThumbnailGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void resetGroups(const QList<GroupItems>& groups, int columns);
    void rebuildRows(int columns);
    // rebuildRows inside a model reset (the check states stay).
    void relayout(int columns);

    const QList<GroupItems>& groups() const { return groups_; }
    const QList<GridRowEntry>& rows() const { return rows_; }
    const QList<qint64>& displayOrder() const { return displayOrder_; }

    const DP::DpuiGroupItemView* itemById(qint64 fileId) const;
    const DP::DpuiGroupItemView* itemAt(int groupIndex, int itemIndex) const;
    bool containsFile(qint64 fileId) const;
    bool isChecked(qint64 fileId) const;
    bool isGroupFullyChecked(int groupIndex) const;
    bool groupHasCheckedFile(int groupIndex) const;
    bool toggleItemChecked(qint64 fileId, qint64* groupId, bool* checked);
    bool toggleGroupChecked(int groupIndex, qint64* groupId, bool* checked);
    // Sets a state decided elsewhere; false when the file is not shown. Emits only dataChanged.
    bool setChecked(qint64 fileId, bool checked);
    QList<qint64> idsBetween(qint64 a, qint64 b) const;
    qint64 horizontalNeighbour(qint64 fileId, int step) const;
    qint64 verticalNeighbour(qint64 fileId, int step) const;
    GridCellHit hitTestCell(const QRect& rowRect, int row, const QPoint& point, int cellSize) const;
    QList<qint64> idsInRect(const QListView* view, const QRect& rect, int cellSize) const;
    int rowOfFile(qint64 fileId) const;
    int headerRowOfFile(qint64 fileId) const;
    int headerRowOfGroup(int groupIndex) const;
    void notifyFileChanged(qint64 fileId);

private:
    void notifyRow(int row);

    QList<GroupItems> groups_;
    QList<GridRowEntry> rows_;
    QHash<qint64, bool> checkOverrides_;
    QList<qint64> displayOrder_;
    QHash<qint64, int> orderPosition_;
    QHash<qint64, GridItemLocation> locations_;
};
