/*
 * Builds the table page as a vertical splitter, with the file preview above the table. The widget
 * owns the item index that GroupTableModel reads through a pointer. setGroups() rebuilds the index
 * between the model's begin and end calls and restores checks from each item's delete flag. A
 * check box change made in the table comes back as the model's dataChanged and goes out as toggle
 * signals, while setItemChecked() applies outside changes without echoing them. Changes of the
 * current row drive the preview, and the context menu turns into ignore, show and delete requests.
 */
#include "views/group_table_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

#include "views/file_preview_widget.h"
#include "views/view_style.h"

GroupTableView::GroupTableView(QWidget* parent) : QWidget(parent) {
    setObjectName("GroupTableView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);
    preview_ = new FilePreviewWidget(splitter_);
    preview_->setMinimumHeight(120);
    preview_->setMaximumHeight(500);
    table_ = new QTableView(splitter_);
    table_->setObjectName("GroupTableViewTable");
    table_->setMinimumHeight(80);
    splitter_->addWidget(preview_);
    splitter_->addWidget(table_);
    // The table gets twice the preview's share of any extra height; 200 and 400 only set the
    // starting split.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 2);
    splitter_->setSizes({200, 400});

    // The model keeps a pointer to index_, so every change of index_ must sit between
    // beginIndexChange() and endIndexChange().
    model_ = new GroupTableModel(&index_, this);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->hide();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setStyleSheet(
        "QTableView{outline:none;border:none;}QTableView::item:alternate:!selected { background:rgb(233, "
        "248, 254); "
        "}QTableView::item{background-color:rgb(255, 255, "
        "255);}QTableView::item:selected{background-color:#0078d7;"
        "color:#ffffff;}QHeaderView::section { background-color:rgb(205,205,205);padding-left: 4px; border: "
        "0px "
        "solid 0; height:28; }");
    applyColumnModes();

    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &GroupTableView::onRowChanged);
    connect(model_, &GroupTableModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                // Only check-state changes are forwarded. Resolution updates also arrive as
                // dataChanged and must not be taken for toggles.
                if (roles.contains(Qt::CheckStateRole))
                    onItemChanged(topLeft);
            });
    connect(table_, &QTableView::customContextMenuRequested, this, &GroupTableView::onContextMenu);
    // A click anywhere in a row puts the current cell in the "File Name" column.
    connect(table_, &QTableView::pressed, this, [this](const QModelIndex& index) {
        // The test leaves a press on the cell that is already current alone, so pressing it again
        // does not reset the current index.
        if (index.isValid() &&
            (table_->currentIndex().row() != index.row() || table_->currentIndex().column() != 1))
            table_->setCurrentIndex(model_->index(index.row(), 1));
    });
}

void GroupTableView::applyColumnModes() {
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    // Content widths from the rows in view and a sample around them, not from thousands of rows.
    header->setResizeContentsPrecision(64);
    // Column 0 holds only the check box, at a fixed 24 pixels. Column 1 takes the spare width, and
    // columns 2 to 6 fit their texts.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < 7; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    table_->setColumnWidth(0, 24);
}

void GroupTableView::setGroups(const QList<GroupItems>& groups) {
    model_->beginIndexChange();
    index_.setGroups(groups);
    QSet<qint64> checked;
    // Checks are rebuilt from each item's delete flag, not carried over from the previous groups.
    for (const GroupItems& g : index_.groups())
        for (const DP::DpuiGroupItemView& item : g.items)
            if (item.isSelectedForDelete)
                checked.insert(item.fileId);
    model_->endIndexChange(checked);
    table_->setColumnWidth(0, 24);
    // The first row becomes current, which updates the preview through onRowChanged(). An empty
    // page clears the preview instead, and a first row without an item leaves the preview as it
    // was.
    if (index_.rowCount() == 0)
        preview_->clearPreview();
    else if (index_.row(0).item)
        setCurrentItem(index_.row(0).item->fileId);
}

void GroupTableView::setItemChecked(qint64, qint64 fileId, bool checked) {
    // The flag makes onItemChanged() ignore the dataChanged this causes, so an outside change is
    // not sent back as a toggle. groupId is unused because rows are found by file id.
    updatingChecks_ = true;
    model_->setChecked(fileId, checked);
    updatingChecks_ = false;
}

void GroupTableView::setCurrentItem(qint64 fileId) {
    const int row = index_.rowForFileId(fileId);
    // An unknown id gives an out-of-range row and is ignored.
    if (row < 0 || row >= model_->rowCount())
        return;
    const QModelIndex cell = model_->index(row, 1);
    table_->setCurrentIndex(cell);
    table_->scrollTo(cell, QAbstractItemView::EnsureVisible);
}

void GroupTableView::setCloudMode(bool cloud) {
    cloudMode_ = cloud;
    model_->setCloudMode(cloud);
    preview_->setCloudMode(cloud);
}

void GroupTableView::onRowChanged() {
    const int row = table_->currentIndex().row();
    if (row >= 0 && row < index_.rowCount() && index_.row(row).item)
        preview_->setItem(*index_.row(row).item);
    else
        preview_->clearPreview();
}

void GroupTableView::onItemChanged(const QModelIndex& cell) {
    if (updatingChecks_ || !cell.isValid() || cell.column() != GroupTableModel::SelectColumn)
        return;
    // The row's identity is read back through the model's custom roles on the check cell.
    const qint64 fileId = cell.data(GroupTableItemRole::FileIdRole).toLongLong();
    if (fileId == 0)
        return;
    const qint64 groupId = cell.data(GroupTableItemRole::GroupIdRole).toLongLong();
    const qint64 itemIndex = cell.data(GroupTableItemRole::ItemIndexRole).toLongLong();
    const QString kind = cell.data(GroupTableItemRole::ItemKindRole).toString();
    const bool checked = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // itemIdentityToggled goes out for every checkable row, itemToggled only when the kind is
    // empty or "file".
    emit itemIdentityToggled(groupId, itemIndex, kind, fileId, checked);
    if (kind.isEmpty() || kind == QLatin1String("file"))
        emit itemToggled(groupId, fileId, checked);
}

void GroupTableView::onContextMenu(const QPoint& pos) {
    const int row = table_->indexAt(pos).row();
    if (row < 0 || row >= index_.rowCount() || !index_.row(row).item)
        return;
    // The item is copied and the ids are captured by value, because exec() below runs a nested
    // event loop during which setGroups() can replace the index.
    const DP::DpuiGroupItemView item = *index_.row(row).item;
    const qint64 groupId = index_.row(row).groupId;
    const qint64 fileId = item.fileId;
    std::unique_ptr<QMenu> menu(makeResultContextMenu(table_, "GroupTableItemMenu"));
    connect(menu->addAction(QCoreApplication::translate("UiText", "Ignore this item")), &QAction::triggered,
            this, [this, groupId, fileId] { emit itemIgnoreRequested(groupId, fileId); });
    menu->addSeparator();
    // The show action is labelled for the cloud in cloud mode or when the item has a web URL; it
    // emits the same signal either way.
    const bool cloud = cloudMode_ || !item.webUrl.empty();
    connect(menu->addAction(cloud ? QCoreApplication::translate("UiText", "Show in cloud")
                                  : QCoreApplication::translate("UiText", "Show in file manager")),
            &QAction::triggered, this,
            [this, groupId, fileId] { emit itemShowInExplorerRequested(groupId, fileId); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QCoreApplication::translate("UiText", "Delete"));
    const bool canDelete = DetailItemHelpers::canDeleteItem(item);
    remove->setEnabled(canDelete);
    // canDelete is checked in the slot as well as disabling the action.
    connect(remove, &QAction::triggered, this, [this, groupId, fileId, canDelete] {
        if (canDelete)
            emit itemDeleteRequested(groupId, fileId);
    });
    menu->exec(table_->viewport()->mapToGlobal(pos));
}
