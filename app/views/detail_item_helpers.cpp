/*
 * Supports the result view's per-item details. DetailItemIndex flattens result groups into
 * numbered rows and looks rows up by file id. The helpers decide which actions an item allows and
 * format its score, size, date, resolution and directory text. They also paint the score badge and
 * fetch or prefetch thumbnails through the result-group thumbnail cache.
 */
#include "views/detail_item_helpers.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

#include <ctime>

#include "views/result_group_thumbnail_cache.h"
#include "views/view_style.h"

void DetailItemIndex::setGroups(const QList<GroupItems>& groups) {
    // rows_ holds pointers into groups_, this object's own copy, so rows stay valid only while
    // groups_ is left unchanged; every call rebuilds both tables from scratch.
    groups_ = groups;
    rows_.clear();
    fileRows_.clear();
    qsizetype total = 0;
    for (const GroupItems& g : groups_)
        total += g.items.size();
    rows_.reserve(total);
    fileRows_.reserve(total);
    for (int i = 0; i < groups_.size(); ++i) {
        const GroupItems& g = groups_.at(i);
        for (int j = 0; j < g.items.size(); ++j) {
            const DP::DpuiGroupItemView& item = g.items.at(j);
            // Rows are numbered across groups in order: with groups of 2 and 3 items, the second
            // group's first item is row 2.
            fileRows_.insert(item.fileId, static_cast<int>(rows_.size()));
            rows_.append({g.groupId, i, j, g.category, &item});
        }
    }
}

int DetailItemIndex::rowForFileId(qint64 fileId) const {
    return fileRows_.value(fileId, -1);
}

namespace DetailItemHelpers {

namespace {

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString sizeOfImageFile(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size();
    // QImageReader reports the size from the file without decoding the whole image where the
    // format allows; an unreadable file gives a negative size and so an empty string.
    if (size.width() >= 0 && size.height() >= 0)
        return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    return {};
}

}  // namespace

bool isCloudItem(const DP::DpuiGroupItemView& item, bool cloudMode) {
    return cloudMode || !item.webUrl.empty();
}

bool isFolderItem(const DP::DpuiGroupItemView& item) {
    return item.itemKind == "folder";
}

bool canDeleteItem(const DP::DpuiGroupItemView& item) {
    // A folder may be deleted without a file id, but no item with fileState 1 to 4 may be deleted.
    if (!isFolderItem(item) && item.fileId <= 0)
        return false;
    return item.fileState < 1 || item.fileState > 4;
}

bool canIgnoreItem(const DP::DpuiGroupItemView& item) {
    if (isFolderItem(item))
        return item.itemIndex >= 0 && !item.path.empty() && item.fileState == 0;
    return item.fileId > 0 && item.fileState != 3;
}

bool canShowItem(const DP::DpuiGroupItemView& item, bool cloudMode) {
    // A web link makes an item showable even in cloud mode; without one, cloud mode shows nothing.
    if (!item.webUrl.empty())
        return true;
    if (cloudMode)
        return false;
    if (isFolderItem(item))
        return !item.path.empty();
    return item.fileId > 0 && !item.path.empty();
}

QString scoreText(double score) {
    double v = score * 100.0;
    if (v > 100.0)
        v = 100.0;
    // v != v is true only for NaN, which then shows as 0.00%.
    if (v < 0.0 || v != v)
        v = 0.0;
    QString text = QString::number(v, 'f', 2);
    // Rounding to two places can reach 100: a score of 0.99999 gives 99.999, which prints as
    // 100.00 and is replaced by 99.99%; exactly 1.0 stays 100.00%.
    if (v < 100.0 && text == QLatin1String("100.00"))
        text = QStringLiteral("99.99");
    return text + QLatin1Char('%');
}

QString sizeText(quint64 bytes) {
    const double k = static_cast<double>(bytes) / 1024.0;
    // Kilobytes are used even below 1 KB: 500 bytes show as 0.5 KB, 1536 as 1.5 KB, and 3 x 1024^3
    // bytes as 3.00 GB.
    if (k < 1024.0)
        return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m < 1024.0)
        return QString::number(m, 'f', 1) + QStringLiteral(" MB");
    return QString::number(m / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

QString dateText(qint64 time) {
    if (time <= 0)
        return QStringLiteral("-");
    // Larger values are divided by 1000 before conversion, so 1700000000000 and 1700000000 give
    // the same text.
    if (time > 253402300799ll)
        time /= 1000;
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm parts{};
    // The time is broken down in UTC, not local time; if either the conversion or the formatting
    // fails, the result is "-".
    if (!gmtime_r(&seconds, &parts))
        return QStringLiteral("-");
    char buffer[64];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &parts) == 0)
        return QStringLiteral("-");
    return QString::fromLatin1(buffer);
}

QString resolutionText(const DP::DpuiGroupItemView& item, bool cloudMode) {
    if (item.imageWidth > 0 && item.imageHeight > 0)
        return QStringLiteral("%1 x %2").arg(item.imageWidth).arg(item.imageHeight);
    if (isCloudItem(item, cloudMode))
        return QStringLiteral("-");
    if (!item.path.empty()) {
        const QString text = sizeOfImageFile(qs(item.path));
        if (!text.isEmpty())
            return text;
    }
    // The thumbnail file is read only when it differs from the path already tried, so the same
    // file is not opened twice.
    const std::string& source = item.thumbnailCachePath.empty() ? item.path : item.thumbnailCachePath;
    if (source.empty() || source == item.path)
        return QStringLiteral("-");
    const QString text = sizeOfImageFile(qs(source));
    return text.isEmpty() ? QStringLiteral("-") : text;
}

bool resolutionReadsFile(const DP::DpuiGroupItemView& item, bool cloudMode) {
    // Mirrors resolutionText: true exactly when that call may open a file, that is, when there are
    // no stored dimensions, the item is local, and there is a path or thumbnail file to read.
    if ((item.imageWidth > 0 && item.imageHeight > 0) || isCloudItem(item, cloudMode))
        return false;
    return !item.path.empty() || !item.thumbnailCachePath.empty();
}

QString directoryText(const DP::DpuiGroupItemView& item) {
    const QString path = qs(item.path);
    // Absolute slash paths are split by hand, so "/a/b.jpg" gives "/a" and "/b.jpg" gives "/".
    // Other paths go through QFileInfo, which resolves relative paths against the current
    // directory.
    if (path.startsWith(QLatin1Char('/'))) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash > 0 ? path.left(slash) : QStringLiteral("/");
    }
    return QFileInfo(path).absolutePath();
}

DetailPalette palette() {
    return {QColor(0xFFFFFF), QColor(0xD9E0EA), QColor(0xF3F8FF), QColor(0x9EC5FF), QColor(0xF3F5F8),
            QColor(0x071B3A), QColor(0x6B7280), QColor(7, 27, 58, 190),  QColor(0xFFFFFF)};
}

void paintScoreBadge(QPainter* painter, const QRect& area, double score) {
    if (!painter || !area.isValid())
        return;
    const QString text = scoreText(score);
    const QFont font = resultViewFont(8, true);
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    // The badge is the text width plus 12 wide and 18 high, 2 pixels below the area's top; with a
    // 40-pixel text it spans area.right() - 53 to area.right() - 2.
    const QRect badge(area.right() - (advance + 13), area.top() + 2, advance + 12, 18);
    const DetailPalette colours = palette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colours.badgeBackground);
    painter->drawRoundedRect(badge, 6, 6);
    painter->setPen(colours.badgeText);
    painter->setFont(font);
    painter->drawText(badge, Qt::AlignCenter, text);
    painter->restore();
}

QSize thumbnailRequestSize(const DP::DpuiGroupItemView& item, int category, const QSize& box) {
    if (category != 2 || box.width() < 1 || box.height() < 1 || !item.thumbnailCachePath.empty() ||
        item.imageWidth <= 0 || item.imageHeight <= 0)
        return box;
    // Only category 2 items without a thumbnail file reach this step: the stored dimensions are
    // fitted into the box, so 4000 x 3000 in 200 x 200 asks for 200 x 150. A fit that collapses to
    // 0 falls back to the box.
    const QSize fitted = QSize(item.imageWidth, item.imageHeight).scaled(box, Qt::KeepAspectRatio);
    return fitted.width() < 1 || fitted.height() < 1 ? box : fitted;
}

namespace {

// The file a picture of the item is read from: the engine's thumbnail file, or (local items only) the
// item itself.
QString pictureSource(const DP::DpuiGroupItemView& item, bool cloudMode) {
    if (!item.thumbnailCachePath.empty())
        return qs(item.thumbnailCachePath);
    return isCloudItem(item, cloudMode) ? QString() : qs(item.path);
}

}  // namespace

QImage itemThumbnail(ResultGroupThumbnailCache* cache, const DP::DpuiGroupItemView& item, int category,
                     const QSize& box, bool cloudMode) {
    if (!cache || box.width() < 1 || box.height() < 1)
        return {};
    const QString source = pictureSource(item, cloudMode);
    // A null thumbnail falls through to the cloud or local branch below.
    if (category == 2 && !source.isEmpty()) {
        QImage image = cache->thumbnail(source, thumbnailRequestSize(item, category, box));
        if (!image.isNull())
            return image;
    }
    if (isCloudItem(item, cloudMode)) {
        // The icon for the name only; an image without a thumbnail file shows the placeholder.
        if (category == 2)
            return {};
        return cache->imageFor(qs(item.fileName.empty() ? item.path : item.fileName), category, box, false);
    }
    return cache->imageFor(qs(item.path), category, box);
}

void prefetchItemThumbnail(ResultGroupThumbnailCache* cache, const DP::DpuiGroupItemView& item, int category,
                           const QSize& box, bool cloudMode) {
    if (!cache || box.width() < 1 || box.height() < 1 || category != 2)
        return;
    const QString source = pictureSource(item, cloudMode);
    // Uses the same source and request size as itemThumbnail's first step, so the prefetch matches
    // that later request.
    if (!source.isEmpty())
        cache->requestThumbnail(source, thumbnailRequestSize(item, category, box));
}

}  // namespace DetailItemHelpers
