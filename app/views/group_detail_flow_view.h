#pragma once

// The detail panel's flow page: one full-width card per item with a large thumbnail, the item's date,
// size, resolution and folder, a check box and three action buttons. It only reports what the user asks.
#include <QFont>
#include <QRect>
#include <QSet>
#include <QWidget>

#include <cstdint>

#include "views/detail_item_helpers.h"

class QListView;
class ResultGroupThumbnailCache;

enum DetailFlowAction : int { FlowIgnoreAction = 0, FlowShowAction = 1, FlowDeleteAction = 2 };

// The geometry of one flow row.
struct DetailFlowLayout {
    QRect card, thumbnailArea, image, text, checkBox, name;
    QRect labels[4];
    QRect values[4];
    QRect buttons[3];  // ignore, show, delete
};

namespace DetailFlowGeometry {
QFont titleFont();
QFont detailFont();
// T: the text block's height.
int textBlockHeight();
int rowHeight(int thumbnailSize);
DetailFlowLayout layoutRow(const QRect& rowRect, int thumbnailSize, const QSize& imageSize = QSize(-1, -1));
}  // namespace DetailFlowGeometry

class GroupDetailFlowView : public QWidget {
    Q_OBJECT

public:
    explicit GroupDetailFlowView(QWidget* parent = nullptr);
    ~GroupDetailFlowView() override;

    void setGroups(const QList<GroupItems>& groups);
    void setItemChecked(qint64 groupId, qint64 fileId, bool checked);
    void setCurrentItem(qint64 fileId);
    void setThumbnailSize(int size);
    void setCloudMode(bool cloud);

    QListView* listView() const { return list_; }
    ResultGroupThumbnailCache* thumbnailCache() const { return cache_; }
    const DetailItemIndex& itemIndex() const { return index_; }
    qint64 currentId() const { return currentId_; }
    int thumbnailSize() const { return thumbnailSize_; }
    bool isChecked(qint64 fileId) const { return checkedIds_.contains(fileId); }
    // The tool tip over a viewport point: the action button's, else empty.
    QString toolTipAt(const QPoint& viewportPos) const;

signals:
    void itemToggled(std::int64_t groupId, std::int64_t fileId, bool selected);
    void itemIdentityToggled(std::int64_t groupId, std::int64_t itemIndex, QString itemKind, std::int64_t fileId,
                             bool selected);
    void itemDeleteRequested(std::int64_t groupId, std::int64_t fileId);
    void itemIgnoreRequested(std::int64_t groupId, std::int64_t fileId);
    void itemShowInExplorerRequested(std::int64_t groupId, std::int64_t fileId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Delegate;
    friend class Delegate;

    void toggleItemChecked(qint64 fileId);
    bool handlePress(const QPoint& pos);
    bool handleRelease();
    void showContextMenu(const QPoint& pos);
    bool actionEnabled(const DP::DpuiGroupItemView& item, int action) const;

    QListView* list_ = nullptr;
    ResultGroupThumbnailCache* cache_ = nullptr;
    DetailItemIndex index_;
    Model* model_ = nullptr;
    Delegate* delegate_ = nullptr;
    QSet<qint64> checkedIds_;
    qint64 currentId_ = -1;
    qint64 pressedItemId_ = -1;
    int pressedAction_ = -1;
    bool cloudMode_ = false;
    int thumbnailSize_ = 160;
};
