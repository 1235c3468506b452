#pragma once

// The group list's item classes: the model of loaded and placeholder rows, the painted 52-pixel row and
// a pass-through proxy (searching and sorting are the engine's).
#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include "deruravad/dpui_result_records.h"

class ResultGroupThumbnailCache;
class QFileIconProvider;

namespace ResultGroupListRole {
enum : int {
    GroupIdRole = Qt::UserRole + 1,  // 257
    TitleRole,                       // 258
    ItemCountRole,
    SelectedCountRole,
    TotalSizeRole,
    CoverPathRole,
    CategoryRole,
    IgnoredRole,
    PlaceholderRole,  // 265
};
}

namespace ResultGroupDetail {

// Groups read for consecutive rows from `startRow` on.
struct GroupRows {
    int startRow = 0;
    QList<DP::DpuiGroupListItem> groups;
};

// A row is loaded when its group id or item count is not 0.
bool isLoadedGroup(const DP::DpuiGroupListItem& group);

// "0 B", "1023 B", "1.5 KB", "150 KB", "99.9 MB": not translated.
QString groupSizeText(quint64 bytes);

class ResultGroupListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ResultGroupListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRowCount(int n);
    void setGroupsAt(int startRow, const QList<DP::DpuiGroupListItem>& groups);
    // Writes the runs over the rows they cover, keeping the row count: a run past the last row is left
    // out.
    void replaceLoadedRows(const QList<GroupRows>& runs);
    int rowForGroupId(qint64 groupId) const;
    // The row when it holds a group, else the nearest such row above it, else the first one below it;
    // -1 when no row holds one.
    int nearestLoadedRow(int row) const;
    bool setSelectionCounts(qint64 groupId, quint64 selectedCount, quint64 selectedBytes, int* row = nullptr);
    // Replaces the record of a loaded group in place; false when the id is not in the index.
    bool replaceGroup(const DP::DpuiGroupListItem& group, int* row = nullptr);
    void clear();

    // The record of a row (a default record for a row outside the model).
    DP::DpuiGroupListItem groupAt(int row) const;

private:
    QList<DP::DpuiGroupListItem> rows_;
    QHash<qint64, int> rowByGroupId_;
};

// Geometry of one painted row, a pure function of its rectangle and fonts.
struct GroupRowLayout {
    QRect background;  // the row shrunk by 1 pixel at top and bottom
    QRect cover;
    int textLeft = 0;   // X
    int textRight = 0;  // L: the title and size texts end here
    int titleTop = 0;
    int countTop = 0;
    QRect badge;  // empty without a selection
    QString badgeText;
};

GroupRowLayout groupRowLayout(const QRect& row, quint64 selectedCount, const QFont& titleFont,
                              const QFont& countFont);

QFont groupTitleFont();
QFont groupCountFont();

class ResultGroupItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ResultGroupItemDelegate(QObject* parent, QPointer<ResultGroupThumbnailCache> cache);
    ~ResultGroupItemDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintCover(QPainter* painter, const QRect& cover, const QModelIndex& index) const;

    QPointer<ResultGroupThumbnailCache> cache_;
    mutable QFileIconProvider* icons_ = nullptr;
};

}  // namespace ResultGroupDetail

class ResultGroupFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ResultGroupFilterProxyModel(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
