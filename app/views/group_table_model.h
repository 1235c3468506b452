#pragma once

// The table page's rows over the detail item index: texts are made when a cell is asked for, and image
// sizes that are not stored are read from the files' headers on a worker thread, the cell updated
// when the read is back.
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <atomic>

#include "views/detail_item_helpers.h"

namespace GroupTableItemRole {
enum : int { FileIdRole = Qt::UserRole + 1, GroupIdRole, ItemIndexRole, ItemKindRole };
}

class GroupTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int {
        SelectColumn,
        NameColumn,
        DirectoryColumn,
        SizeColumn,
        TimeColumn,
        ResolutionColumn,
        ScoreColumn,
        ColumnCount
    };

    explicit GroupTableModel(const DetailItemIndex* index, QObject* parent = nullptr);
    ~GroupTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Around a change of the index (one reset of the views); the rows come back with these boxes checked.
    void beginIndexChange();
    void endIndexChange(const QSet<qint64>& checkedIds);

    const QSet<qint64>& checkedIds() const { return checkedIds_; }
    // Changes the id's box (when a row shows it); returns whether the row's state changed.
    bool setChecked(qint64 fileId, bool checked);

    void setCloudMode(bool cloud);
    // Header reads asked for and not yet back.
    bool resolutionReadsPending() const { return !reading_.isEmpty() || !queued_.isEmpty(); }

private:
    const DP::DpuiGroupItemView* itemAt(int row) const;
    QString resolutionAt(int row, const DP::DpuiGroupItemView& item) const;
    void startReads();
    void takeReads(quint64 generation, const QHash<int, QString>& texts);

    const DetailItemIndex* index_;
    int rows_ = 0;
    QSet<qint64> checkedIds_;
    bool cloudMode_ = false;

    // Image sizes read off the GUI thread, by row, for the current rows (generation) only.
    mutable QHash<int, QString> resolutions_;
    mutable QSet<int> queued_;
    QSet<int> reading_;
    mutable bool readsScheduled_ = false;
    quint64 generation_ = 0;
    std::atomic<bool> stopping_{false};
    QThreadPool readers_;
};
