/*
 * Declares the table page widget. It owns the item index, the model over it and the preview. Its
 * caller gives it groups, checks, the current item and the mode, and it reports the user's
 * requests only through its signals. The accessors expose the children and the index.
 */
#pragma once

// The detail panel's table page: one row per item with a check box and six text columns, and a
// preview of the current row's file above it.
#include <QWidget>

#include <cstdint>

#include "views/detail_item_helpers.h"
#include "views/group_table_model.h"

class FilePreviewWidget;
class QSplitter;
class QTableView;

class GroupTableView : public QWidget {
    Q_OBJECT

public:
    explicit GroupTableView(QWidget* parent = nullptr);

    void setGroups(const QList<GroupItems>& groups);
    void setItemChecked(qint64 groupId, qint64 fileId, bool checked);
    void setCurrentItem(qint64 fileId);
    void setCloudMode(bool cloud);

    QTableView* table() const { return table_; }
    GroupTableModel* model() const { return model_; }
    FilePreviewWidget* preview() const { return preview_; }
    const DetailItemIndex& itemIndex() const { return index_; }

signals:
    void itemToggled(std::int64_t groupId, std::int64_t fileId, bool selected);
    void itemIdentityToggled(std::int64_t groupId, std::int64_t itemIndex, QString itemKind,
                             std::int64_t fileId, bool selected);
    void itemDeleteRequested(std::int64_t groupId, std::int64_t fileId);
    void itemIgnoreRequested(std::int64_t groupId, std::int64_t fileId);
    void itemShowInExplorerRequested(std::int64_t groupId, std::int64_t fileId);

public slots:
    void onRowChanged();
    void onItemChanged(const QModelIndex& cell);
    void onContextMenu(const QPoint& pos);

private:
    void applyColumnModes();

    QSplitter* splitter_ = nullptr;
    FilePreviewWidget* preview_ = nullptr;
    QTableView* table_ = nullptr;
    // Read by the model through a pointer, so it changes only around the model's index-change
    // calls.
    DetailItemIndex index_;
    GroupTableModel* model_ = nullptr;
    bool cloudMode_ = false;
    // True only while setItemChecked() runs, so the model's check-state signal from an outside
    // change is not re-emitted.
    bool updatingChecks_ = false;
};
