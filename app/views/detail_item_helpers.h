#pragma once

// What the three detail views share: the flat item index, the action predicates, the item texts, the
// palette, the score badge and an item's thumbnail requests.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include "views/detail_records.h"

class QPainter;
class ResultGroupThumbnailCache;

struct DetailItemRow {
    qint64 groupId = 0;
    int groupIndex = 0;  // position of the group in the index's list
    int itemIndex = 0;   // position of the item in its group's items
    int category = 0;    // the owning group's category
    const DP::DpuiGroupItemView* item = nullptr;  // valid until the next setGroups
};

class DetailItemIndex {
public:
    void setGroups(const QList<GroupItems>& groups);
    int rowForFileId(qint64 fileId) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    const DetailItemRow& row(int i) const { return rows_.at(i); }
    const QList<GroupItems>& groups() const { return groups_; }

private:
    QList<GroupItems> groups_;
    QList<DetailItemRow> rows_;
    QHash<qint64, int> fileRows_;
};

struct DetailPalette {
    QColor cardBackground;
    QColor cardBorder;
    QColor highlightBackground;
    QColor highlightBorder;
    QColor placeholder;
    QColor primaryText;
    QColor secondaryText;
    QColor badgeBackground;
    QColor badgeText;
};

namespace DetailItemHelpers {

// A cloud item: its address is set, or it is shown by a view of a cloud result. Its path names a file
// at the provider and never reaches the local file system.
bool isCloudItem(const DP::DpuiGroupItemView& item, bool cloudMode);
bool isFolderItem(const DP::DpuiGroupItemView& item);

bool canDeleteItem(const DP::DpuiGroupItemView& item);
bool canIgnoreItem(const DP::DpuiGroupItemView& item);
bool canShowItem(const DP::DpuiGroupItemView& item, bool cloudMode);

QString scoreText(double score);
QString sizeText(quint64 bytes);
QString dateText(qint64 time);
QString resolutionText(const DP::DpuiGroupItemView& item, bool cloudMode = false);
// Whether resolutionText would read an image header from the disk (no stored size, a local item).
bool resolutionReadsFile(const DP::DpuiGroupItemView& item, bool cloudMode = false);
QString directoryText(const DP::DpuiGroupItemView& item);

DetailPalette palette();
void paintScoreBadge(QPainter* painter, const QRect& area, double score);

QSize thumbnailRequestSize(const DP::DpuiGroupItemView& item, int category, const QSize& box);
QImage itemThumbnail(ResultGroupThumbnailCache* cache, const DP::DpuiGroupItemView& item, int category,
                     const QSize& box, bool cloudMode = false);
void prefetchItemThumbnail(ResultGroupThumbnailCache* cache, const DP::DpuiGroupItemView& item, int category,
                           const QSize& box, bool cloudMode = false);

}  // namespace DetailItemHelpers
