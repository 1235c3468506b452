/*
 * Serves the table page's cells from a detail item index it reads through a pointer, and keeps the
 * check state itself, by file id. Most texts are formatted on each data() call. A resolution that
 * needs the file is looked up in a per-row cache; on a miss the row is queued, and one queued
 * startReads() passes the batch to a one-thread pool. takeReads() then stores the texts and
 * repaints the column on the GUI thread. A generation counter, raised by every index change and
 * mode switch, makes results for older rows fall away.
 */
#include "views/group_table_model.h"

#include <QList>
#include <QPair>

#include <algorithm>

namespace {

// Header texts in Column order; the array is sized by ColumnCount, so a new column needs a label
// here.
const char* const kColumnLabels[GroupTableModel::ColumnCount] = {"Select", "File Name",  "Directory", "Size",
                                                                 "Time",   "Resolution", "Score"};

}  // namespace

GroupTableModel::GroupTableModel(const DetailItemIndex* index, QObject* parent)
    : QAbstractTableModel(parent), index_(index) {
    // Header reads go one at a time: they are small reads, and the disk serves them in turn anyway.
    readers_.setMaxThreadCount(1);
}

GroupTableModel::~GroupTableModel() {
    // Set before waiting, so a read in progress stops at its next item and does not finish its
    // whole batch.
    stopping_ = true;
    readers_.waitForDone();
}

int GroupTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : index_->rowCount();
}

int GroupTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const DP::DpuiGroupItemView* GroupTableModel::itemAt(int row) const {
    return row >= 0 && row < index_->rowCount() ? index_->row(row).item : nullptr;
}

QVariant GroupTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const DP::DpuiGroupItemView* item = itemAt(index.row());
    if (!item)
        return {};
    const int column = index.column();
    if (column == SelectColumn) {
        switch (role) {
            case Qt::CheckStateRole:
                // Rows with file id 0 return no check state, so no box is drawn; flags() and
                // setData() refuse them too.
                if (item->fileId == 0)
                    return {};
                return checkedIds_.contains(item->fileId) ? Qt::Checked : Qt::Unchecked;
            case GroupTableItemRole::FileIdRole:
                return static_cast<qlonglong>(item->fileId);
            case GroupTableItemRole::GroupIdRole:
                return static_cast<qlonglong>(index_->row(index.row()).groupId);
            case GroupTableItemRole::ItemIndexRole:
                return static_cast<qlonglong>(item->itemIndex);
            case GroupTableItemRole::ItemKindRole:
                return QString::fromStdString(item->itemKind);
            default:
                return {};
        }
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (column) {
        case NameColumn:
            return QString::fromStdString(item->fileName);
        case DirectoryColumn:
            return DetailItemHelpers::directoryText(*item);
        case SizeColumn:
            return DetailItemHelpers::sizeText(static_cast<quint64>(std::max<int64_t>(item->size, 0)));
        case TimeColumn:
            return DetailItemHelpers::dateText(item->mtime);
        case ResolutionColumn:
            return resolutionAt(index.row(), *item);
        case ScoreColumn:
            // Only rows whose category is 2 show a score; every other row shows a dash.
            return index_->row(index.row()).category == 2 ? DetailItemHelpers::scoreText(item->score)
                                                          : QStringLiteral("-");
        default:
            return {};
    }
}

bool GroupTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != SelectColumn || role != Qt::CheckStateRole)
        return false;
    const DP::DpuiGroupItemView* item = itemAt(index.row());
    if (!item || item->fileId == 0)
        return false;
    // Any state but Qt::Checked, partially checked included, clears the box.
    setChecked(item->fileId, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags GroupTableModel::flags(const QModelIndex& index) const {
    const DP::DpuiGroupItemView* item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == SelectColumn && item->fileId != 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant GroupTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromLatin1(kColumnLabels[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Must be paired with endIndexChange(). The resolution cache is keyed by row, so it is dropped
// here, and the generation is raised so that reads still running for the old rows are thrown away
// when they return.
void GroupTableModel::beginIndexChange() {
    beginResetModel();
    ++generation_;
    resolutions_.clear();
    queued_.clear();
    reading_.clear();
}

void GroupTableModel::endIndexChange(const QSet<qint64>& checkedIds) {
    checkedIds_ = checkedIds;
    endResetModel();
}

bool GroupTableModel::setChecked(qint64 fileId, bool checked) {
    if (checkedIds_.contains(fileId) == checked)
        return false;
    if (checked)
        checkedIds_.insert(fileId);
    else
        checkedIds_.remove(fileId);
    // The id set has already changed by now. When no row shows the id, or the id is 0, the call
    // still returns false and nothing is repainted.
    const int row = index_->rowForFileId(fileId);
    if (fileId == 0 || !itemAt(row))
        return false;
    const QModelIndex cell = index(row, SelectColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    return true;
}

void GroupTableModel::setCloudMode(bool cloud) {
    if (cloud == cloudMode_)
        return;
    cloudMode_ = cloud;
    // Resolution text depends on the mode, so cached and pending reads are dropped as after an
    // index change. The whole column is then reported changed so views ask again; with no rows
    // nothing is emitted.
    ++generation_;
    resolutions_.clear();
    queued_.clear();
    reading_.clear();
    if (index_->rowCount() > 0)
        emit dataChanged(index(0, ResolutionColumn), index(index_->rowCount() - 1, ResolutionColumn),
                         {Qt::DisplayRole});
}

QString GroupTableModel::resolutionAt(int row, const DP::DpuiGroupItemView& item) const {
    // Sizes that need no file read are formatted on every call and never cached.
    if (!DetailItemHelpers::resolutionReadsFile(item, cloudMode_))
        return DetailItemHelpers::resolutionText(item, cloudMode_);
    if (auto found = resolutions_.constFind(row); found != resolutions_.constEnd())
        return *found;
    // Empty until the header read is back.
    if (!reading_.contains(row)) {
        queued_.insert(row);
        // However many cells miss during one paint, only one startReads() is posted. For example,
        // rows 4, 9 and 2 missing in one pass all land in queued_ and reach the worker as one
        // batch.
        if (!readsScheduled_) {
            readsScheduled_ = true;
            // data() is const, so the model casts itself to post the read; the cache members are
            // mutable for the same reason.
            auto* self = const_cast<GroupTableModel*>(this);
            QMetaObject::invokeMethod(
                self, [self] { self->startReads(); }, Qt::QueuedConnection);
        }
    }
    return {};
}

void GroupTableModel::startReads() {
    readsScheduled_ = false;
    if (queued_.isEmpty())
        return;
    // Items are copied together with their rows, so the worker never reads the index, which the
    // GUI thread may replace meanwhile.
    QList<QPair<int, DP::DpuiGroupItemView>> batch;
    batch.reserve(queued_.size());
    for (const int row : std::as_const(queued_)) {
        if (const DP::DpuiGroupItemView* item = itemAt(row)) {
            batch.append({row, *item});
            reading_.insert(row);
        }
    }
    queued_.clear();
    std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Captured by value: the worker formats with the mode in force at queue time, and takeReads()
    // can tell whether these rows are still current.
    const quint64 generation = generation_;
    const bool cloud = cloudMode_;
    readers_.start([this, generation, cloud, batch = std::move(batch)] {
        QHash<int, QString> texts;
        for (const auto& [row, item] : batch) {
            if (stopping_)
                return;
            texts.insert(row, DetailItemHelpers::resolutionText(item, cloud));
        }
        // Results return in one queued call; a batch cut short by stopping_ sends nothing.
        QMetaObject::invokeMethod(
            this, [this, generation, texts] { takeReads(generation, texts); }, Qt::QueuedConnection);
    });
}

void GroupTableModel::takeReads(quint64 generation, const QHash<int, QString>& texts) {
    if (generation != generation_ || texts.isEmpty())
        return;
    // first and last span the rows that came back. For example, rows 3, 7 and 12 give one
    // dataChanged over rows 3 to 12 of the column.
    int first = index_->rowCount();
    int last = -1;
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
        reading_.remove(it.key());
        resolutions_.insert(it.key(), it.value());
        first = std::min(first, it.key());
        last = std::max(last, it.key());
    }
    // The views repaint the cells, and a table sizing the column to its contents measures it again.
    if (last >= first)
        emit dataChanged(index(first, ResolutionColumn), index(last, ResolutionColumn), {Qt::DisplayRole});
}
