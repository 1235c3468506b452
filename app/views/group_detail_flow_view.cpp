/*
 * Shows the flat item index as a scrolling list of cards: thumbnail, name, four detail lines and
 * ignore, show and delete buttons. The list model reports only the row count and names; the
 * delegate paints every card from layoutRow's geometry. An event filter on the viewport does the
 * hit-testing with the same geometry. Through it the filter toggles check boxes, runs button
 * presses on release, opens the context menu and shows tooltips. The view, delegate and filter
 * share the index, checked ids, current id and pressed button. Thumbnails come from a view-owned
 * cache whose ready signal repaints the viewport.
 */
#include "views/group_detail_flow_view.h"

#include <QAbstractListModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <memory>

#include "views/result_group_thumbnail_cache.h"
#include "views/view_style.h"

namespace {

// Label order matches the value array in paint and the four rows layoutRow places; the labels are
// drawn as they stand, with a colon added.
const char* const kLabels[4] = {"Date modified", "Size", "Resolution", "Path"};

// Indexed by action, 0 ignore, 1 show, 2 delete, the same order as the buttons; only 0 to 2 are
// valid.
const QIcon& actionIcon(int action) {
    static const QIcon icons[3] = {QIcon(QStringLiteral(":/icons/ignore.svg")), QIcon(QStringLiteral(":/icons/show.svg")),
                                   QIcon(QStringLiteral(":/icons/delete.svg"))};
    return icons[action];
}

// The cloud wording applies when the whole view is in cloud mode or the item has a web address.
QString showText(const DP::DpuiGroupItemView& item, bool cloudMode) {
    return cloudMode || !item.webUrl.empty() ? QCoreApplication::translate("UiText", "Show in cloud")
                                             : QCoreApplication::translate("UiText", "Show in file manager");
}

}  // namespace

namespace DetailFlowGeometry {

QFont titleFont() {
    return resultViewFont(10, true);
}

QFont detailFont() {
    return resultViewFont(9, false);
}

// Four detail lines, a title line of at least 18 px for the check box, and a fixed 70 px. With
// detail lines of 15 px and a title of 17 px this is 60 + 18 + 70 = 148.
int textBlockHeight() {
    return 4 * QFontMetrics(detailFont()).height() + std::max(QFontMetrics(titleFont()).height(), 18) + 70;
}

// A row is at least as tall as the thumbnail size: with a 120 px thumbnail and a 148 px text block
// it is 164.
int rowHeight(int thumbnailSize) {
    return std::max(thumbnailSize, textBlockHeight() + 16);
}

// For a 600 px wide row 164 px high, the card is 580x148 after its 10/8 inset. The thumbnail area
// is min(max(184,120), max(290,100)) = 184 wide and 128 high. Without an image size the image rect
// fills the area; with one it is fitted and centred in it.
DetailFlowLayout layoutRow(const QRect& rowRect, int thumbnailSize, const QSize& imageSize) {
    DetailFlowLayout l;
    const int titleHeight = QFontMetrics(titleFont()).height();
    const QFontMetrics detail(detailFont());
    const int lineHeight = detail.height();
    const int h = rowHeight(thumbnailSize);
    const QRect row(rowRect.left(), rowRect.top(), rowRect.width(), h);
    l.card = row.adjusted(10, 8, -10, -8);
    l.thumbnailArea = QRect(l.card.left() + 10, l.card.top() + 10,
                            std::min(std::max(h + 20, 120), std::max(l.card.width() / 2, 100)),
                            std::max(l.card.height() - 20, 60));
    l.image = l.thumbnailArea;
    if (imageSize.width() > 0 && imageSize.height() > 0) {
        l.image = QRect(QPoint(0, 0), imageSize.scaled(l.thumbnailArea.size(), Qt::KeepAspectRatio));
        l.image.moveCenter(l.thumbnailArea.center());
    }
    l.text = QRect(l.thumbnailArea.right() + 16, l.card.top() + 12,
                   std::max(l.card.right() - l.thumbnailArea.right() - 28, 80), std::max(l.card.height() - 24, 40));
    l.checkBox = QRect(l.text.left(), l.text.top() + std::max((titleHeight - 18) / 2, 0), 18, 18);
    l.name = QRect(l.checkBox.right() + 5, l.text.top(), std::max(l.text.width() - 22, 40), titleHeight);
    int widest = 0;
    for (const char* label : kLabels)
        widest = std::max(widest, detail.horizontalAdvance(QString::fromLatin1(label) + QLatin1Char(':')));
    // Keeps at least min(text width − 6, 48) px for values. With a 300 px text width the label
    // column is capped at 294 − 48 = 246; with 40 px the cap is 0 and the values take the whole
    // width.
    const int bound = std::max(0, l.text.width() - 6 - std::min(std::max(l.text.width() - 6, 1), 48));
    const int labelWidth = std::min(widest + 8, bound);
    const int valueX = l.text.left() + labelWidth + 6;
    const int valueWidth = std::max(l.text.width() - labelWidth - 6, 1);
    // Detail rows start below the title line (at least 18 px) plus 4 px, and are 4 px apart.
    int y = l.text.top() + std::max(titleHeight, 18) + 4;
    for (int i = 0; i < 4; ++i) {
        l.labels[i] = QRect(l.text.left(), y, labelWidth, lineHeight);
        l.values[i] = QRect(valueX, y, valueWidth, lineHeight);
        y += lineHeight + 4;
    }
    // The three 28x26 buttons sit in the value column below the fourth detail line, 8 px apart;
    // right() + 1 is the first pixel past a button.
    int x = valueX;
    for (QRect& button : l.buttons) {
        button = QRect(x, y, 28, 26);
        x = button.right() + 1 + 8;
    }
    return l;
}

}  // namespace DetailFlowGeometry

// Reads the view's index in place without a copy; only the display role answers, with the file
// name, and all drawing is the delegate's.
class GroupDetailFlowView::Model : public QAbstractListModel {
public:
    Model(const DetailItemIndex* index, QObject* parent) : QAbstractListModel(parent), index_(index) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : index_->rowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= index_->rowCount() ||
            !index_->row(index.row()).item)
            return {};
        return QString::fromStdString(index_->row(index.row()).item->fileName);
    }
    // The index has already been rebuilt when this runs, so an empty reset is enough to make the
    // list ask again for rows and sizes.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    const DetailItemIndex* index_;
};

class GroupDetailFlowView::Delegate : public QStyledItemDelegate {
public:
    Delegate(GroupDetailFlowView* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}

    // Every row gets the same height, taken from the current thumbnail size.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, DetailFlowGeometry::rowHeight(view_->thumbnailSize_)};
    }

    // The geometry is computed twice: once without an image size, to get the thumbnail box the
    // cache is asked for, then again with the picture's size so the image rect keeps its aspect.
    // The check box, name, detail lines and buttons do not depend on the image size, so they stay
    // where the first layout put them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const DetailItemIndex& items = view_->index_;
        if (index.row() < 0 || index.row() >= items.rowCount() || !items.row(index.row()).item)
            return;
        const DetailItemRow& row = items.row(index.row());
        const DP::DpuiGroupItemView& item = *row.item;
        const DetailPalette colours = DetailItemHelpers::palette();
        const bool checked = view_->checkedIds_.contains(item.fileId);
        const bool current = view_->currentId_ == item.fileId;
        const bool cloud = view_->cloudMode_;
        DetailFlowLayout l = DetailFlowGeometry::layoutRow(option.rect, view_->thumbnailSize_);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The white fill covers the corners the rounded card leaves open.
        painter->fillRect(option.rect, Qt::white);
        painter->setPen(QPen(current ? colours.highlightBorder : colours.cardBorder, 1));
        painter->setBrush(current ? colours.highlightBackground : colours.cardBackground);
        painter->drawRoundedRect(l.card, 12, 12);

        const QImage picture =
            DetailItemHelpers::itemThumbnail(view_->cache_, item, row.category, l.thumbnailArea.size(), cloud);
        if (!picture.isNull()) {
            l = DetailFlowGeometry::layoutRow(option.rect, view_->thumbnailSize_, picture.size());
            painter->save();
            QPainterPath clip;
            clip.addRoundedRect(l.thumbnailArea, 10, 10);
            painter->setClipPath(clip);
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawImage(l.image, picture);
            painter->restore();
        } else {
            // On a cache miss a placeholder is drawn and a load is requested; thumbnailReady
            // repaints the viewport, so a later paint finds the picture.
            painter->setPen(Qt::NoPen);
            painter->setBrush(colours.placeholder);
            painter->drawRoundedRect(l.thumbnailArea, 10, 10);
            DetailItemHelpers::prefetchItemThumbnail(view_->cache_, item, row.category, l.thumbnailArea.size(), cloud);
        }
        // Only rows of category 2 get the score badge. It sits on the fitted image when there is
        // one, else on the whole thumbnail area.
        if (row.category == 2)
            DetailItemHelpers::paintScoreBadge(painter, picture.isNull() ? l.thumbnailArea : l.image, item.score);

        painter->setFont(DetailFlowGeometry::titleFont());
        painter->setPen(colours.primaryText);
        // File id 0 gets no check box, and handlePress does not toggle it either.
        if (item.fileId != 0) {
            const QImage& box = checkBoxImage(checked);
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawImage(l.checkBox, box);
            painter->restore();
        }
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(DetailFlowGeometry::titleFont())
                              .elidedText(QString::fromStdString(item.fileName), Qt::ElideMiddle, l.name.width()));

        const QFont detailFont = DetailFlowGeometry::detailFont();
        const QFontMetrics detail(detailFont);
        painter->setFont(detailFont);
        // A negative size is clamped to 0 before the unsigned conversion.
        const QString values[4] = {DetailItemHelpers::dateText(item.mtime),
                                   DetailItemHelpers::sizeText(static_cast<quint64>(std::max<int64_t>(item.size, 0))),
                                   DetailItemHelpers::resolutionText(item, cloud), DetailItemHelpers::directoryText(item)};
        for (int i = 0; i < 4; ++i) {
            painter->setPen(colours.secondaryText);
            painter->drawText(l.labels[i], Qt::AlignRight | Qt::AlignVCenter,
                              detail.elidedText(QString::fromLatin1(kLabels[i]) + QLatin1Char(':'), Qt::ElideRight,
                                                l.labels[i].width()));
            painter->setPen(colours.primaryText);
            painter->drawText(l.values[i], Qt::AlignLeft | Qt::AlignVCenter,
                              detail.elidedText(values[i], Qt::ElideRight, l.values[i].width()));
        }
        // A button looks pressed only while it is enabled and the press recorded on the view is
        // for this item and this action.
        for (int action = 0; action < 3; ++action) {
            const bool enabled = view_->actionEnabled(item, action);
            const bool pressed =
                enabled && view_->pressedItemId_ == item.fileId && view_->pressedAction_ == action;
            painter->setPen(Qt::NoPen);
            painter->setBrush(pressed ? colours.cardBorder : colours.placeholder);
            painter->drawRoundedRect(l.buttons[action], 4, 4);
            const QRect iconRect = l.buttons[action].adjusted(5, 5, -5, -5);
            painter->drawPixmap(iconRect.topLeft(), actionIcon(action).pixmap(iconRect.size(),
                                                                               enabled ? QIcon::Normal : QIcon::Disabled));
        }
        painter->restore();
    }

    // Hit-tests with the layout computed without an image size; the buttons' places do not depend
    // on it, so this matches what paint drew.
    QString toolTipAt(const QRect& rowRect, int row, const QPoint& pos) const {
        const DetailItemIndex& items = view_->index_;
        if (row < 0 || row >= items.rowCount() || !items.row(row).item)
            return {};
        const DetailFlowLayout l = DetailFlowGeometry::layoutRow(rowRect, view_->thumbnailSize_);
        if (l.buttons[0].contains(pos))
            return QCoreApplication::translate("UiText", "Ignore this item");
        if (l.buttons[1].contains(pos))
            return showText(*items.row(row).item, view_->cloudMode_);
        if (l.buttons[2].contains(pos))
            return QCoreApplication::translate("UiText", "Delete this item");
        return {};
    }

private:
    GroupDetailFlowView* view_;
};

// Selection is off, so the current item lives in currentId_, and the viewport's event filter
// handles presses. The model and delegate are parented to list_, so they go when it does.
GroupDetailFlowView::GroupDetailFlowView(QWidget* parent) : QWidget(parent) {
    setObjectName("GroupDetailFlowView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(this);
    list_->setObjectName("DetailFlowListView");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(false);
    list_->setSpacing(0);
    // Mouse tracking delivers moves with no button held, which the tooltip handling in eventFilter
    // needs.
    list_->viewport()->setMouseTracking(true);
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_);
    cache_ = new ResultGroupThumbnailCache(this);
    // The thumbnail cache is limited to 128 MiB.
    cache_->setMaxBytes(128ll * 1024 * 1024);
    model_ = new Model(&index_, list_);
    delegate_ = new Delegate(this, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    connect(cache_, &ResultGroupThumbnailCache::thumbnailReady, list_->viewport(),
            [this] { list_->viewport()->update(); });
    // Clicks on the card body reach here because handlePress returns false for them.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < index_.rowCount() && index_.row(index.row()).item)
            setCurrentItem(index_.row(index.row()).item->fileId);
    });
}

GroupDetailFlowView::~GroupDetailFlowView() {
    delete list_;  // before the index its model and delegate read
    // eventFilter checks list_ first, so events arriving later in teardown are ignored.
    list_ = nullptr;
}

QString GroupDetailFlowView::toolTipAt(const QPoint& pos) const {
    const QModelIndex index = list_->indexAt(pos);
    return index.isValid() ? delegate_->toolTipAt(list_->visualRect(index), index.row(), pos) : QString();
}

// Checked ids are rebuilt from each item's isSelectedForDelete flag, so local toggles not
// reflected in the new groups are lost. The current id survives only if the new index still has
// it. A pending press is dropped because the old item pointers are no longer valid.
void GroupDetailFlowView::setGroups(const QList<GroupItems>& groups) {
    index_.setGroups(groups);
    checkedIds_.clear();
    for (const GroupItems& g : groups)
        for (const DP::DpuiGroupItemView& item : g.items)
            if (item.isSelectedForDelete)
                checkedIds_.insert(item.fileId);
    if (currentId_ != -1 && index_.rowForFileId(currentId_) < 0)
        currentId_ = -1;
    pressedItemId_ = -1;
    pressedAction_ = -1;
    model_->reset();
    list_->doItemsLayout();
    list_->viewport()->update();
}

// The group id is unused because checked ids are keyed by file id alone; unlike toggleItemChecked
// this emits nothing.
void GroupDetailFlowView::setItemChecked(qint64, qint64 fileId, bool checked) {
    if (checked)
        checkedIds_.insert(fileId);
    else
        checkedIds_.remove(fileId);
    list_->viewport()->update();
}

// −1 and ids not in the index are ignored and leave the current item as it was; a known id is
// scrolled into view.
void GroupDetailFlowView::setCurrentItem(qint64 fileId) {
    if (fileId == -1)
        return;
    const int row = index_.rowForFileId(fileId);
    if (row < 0)
        return;
    currentId_ = fileId;
    if (list_->model())
        list_->scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
    list_->viewport()->update();
}

// Row heights depend on the thumbnail size, so the list must lay its items out again.
void GroupDetailFlowView::setThumbnailSize(int size) {
    if (size == thumbnailSize_)
        return;
    thumbnailSize_ = size;
    list_->doItemsLayout();
    list_->viewport()->update();
}

void GroupDetailFlowView::setCloudMode(bool cloud) {
    cloudMode_ = cloud;
    list_->viewport()->update();
}

// Any action number outside the three known ones is disabled.
bool GroupDetailFlowView::actionEnabled(const DP::DpuiGroupItemView& item, int action) const {
    switch (action) {
    case FlowIgnoreAction:
        return DetailItemHelpers::canIgnoreItem(item);
    case FlowShowAction:
        return DetailItemHelpers::canShowItem(item, cloudMode_);
    case FlowDeleteAction:
        return DetailItemHelpers::canDeleteItem(item);
    default:
        return false;
    }
}

// itemIdentityToggled is always emitted. itemToggled is emitted only for items of kind "file" or
// with no kind, so items of any other kind reach listeners only through the identity signal.
void GroupDetailFlowView::toggleItemChecked(qint64 fileId) {
    const int row = index_.rowForFileId(fileId);
    if (row < 0 || !index_.row(row).item)
        return;
    const DetailItemRow& r = index_.row(row);
    const bool checked = !checkedIds_.contains(fileId);
    if (checked)
        checkedIds_.insert(fileId);
    else
        checkedIds_.remove(fileId);
    const QString kind = QString::fromStdString(r.item->itemKind);
    emit itemIdentityToggled(r.groupId, r.item->itemIndex, kind, fileId, checked);
    if (kind.isEmpty() || kind == QLatin1String("file"))
        emit itemToggled(r.groupId, fileId, checked);
    list_->viewport()->update();
}

// Returns true when the press is consumed, so the list never sees it. A press on the check box is
// consumed even for id 0, and a press on a disabled button is consumed too, without doing
// anything. A press on the card body sets the current item and returns false, so the list still
// emits clicked.
bool GroupDetailFlowView::handlePress(const QPoint& pos) {
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid() || index.row() >= index_.rowCount() || !index_.row(index.row()).item)
        return false;
    const DP::DpuiGroupItemView& item = *index_.row(index.row()).item;
    const DetailFlowLayout l = DetailFlowGeometry::layoutRow(list_->visualRect(index), thumbnailSize_);
    if (l.checkBox.contains(pos)) {
        if (item.fileId != 0)
            toggleItemChecked(item.fileId);
        return true;
    }
    for (int action = 0; action < 3; ++action) {
        if (!l.buttons[action].contains(pos))
            continue;
        if (actionEnabled(item, action)) {
            pressedItemId_ = item.fileId;
            pressedAction_ = action;
            list_->viewport()->update();
        }
        return true;
    }
    setCurrentItem(item.fileId);
    return false;
}

// Any release after a press on an enabled button runs that button's action, wherever the pointer
// is at release; the pressed state is cleared first so the button redraws unpressed.
bool GroupDetailFlowView::handleRelease() {
    if (pressedAction_ < 0)
        return false;
    const int row = index_.rowForFileId(pressedItemId_);
    const qint64 fileId = pressedItemId_;
    const int action = pressedAction_;
    pressedItemId_ = -1;
    pressedAction_ = -1;
    list_->viewport()->update();
    // The item may have left the index since the press; the release is still consumed, but nothing
    // is emitted.
    if (row < 0 || !index_.row(row).item)
        return true;
    const qint64 groupId = index_.row(row).groupId;
    if (action == FlowIgnoreAction)
        emit itemIgnoreRequested(groupId, fileId);
    else if (action == FlowShowAction)
        emit itemShowInExplorerRequested(groupId, fileId);
    else if (DetailItemHelpers::canDeleteItem(*index_.row(row).item))
        emit itemDeleteRequested(groupId, fileId);
    return true;
}

void GroupDetailFlowView::showContextMenu(const QPoint& pos) {
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid() || index.row() >= index_.rowCount() || !index_.row(index.row()).item)
        return;
    // The row and item are copied, not referenced, so the menu labels and the lambdas hold their
    // own values while exec runs its event loop.
    const DetailItemRow row = index_.row(index.row());
    const DP::DpuiGroupItemView item = *row.item;
    const qint64 groupId = row.groupId;
    const qint64 fileId = item.fileId;
    std::unique_ptr<QMenu> menu(makeResultContextMenu(list_, "DetailFlowItemMenu"));
    // Whether an entry is enabled is fixed when the menu is built; a disabled entry never emits,
    // even if triggered.
    auto add = [&](const QString& label, int action, auto emitter) {
        QAction* entry = menu->addAction(label);
        const bool enabled = actionEnabled(item, action);
        entry->setEnabled(enabled);
        connect(entry, &QAction::triggered, this, [=] {
            if (enabled)
                emitter();
        });
    };
    add(QCoreApplication::translate("UiText", "Ignore this item"), FlowIgnoreAction,
        [=, this] { emit itemIgnoreRequested(groupId, fileId); });
    menu->addSeparator();
    add(showText(item, cloudMode_), FlowShowAction, [=, this] { emit itemShowInExplorerRequested(groupId, fileId); });
    menu->addSeparator();
    add(QCoreApplication::translate("UiText", "Delete"), FlowDeleteAction,
        [=, this] { emit itemDeleteRequested(groupId, fileId); });
    // exec blocks until the menu closes; the unique_ptr then deletes the menu and its actions.
    menu->exec(list_->viewport()->mapToGlobal(pos));
}

// Press and release are swallowed only when handled. The context menu is always swallowed. Each
// move shows the tooltip under the pointer or hides it. All other events pass on to QWidget.
bool GroupDetailFlowView::eventFilter(QObject* watched, QEvent* event) {
    if (list_ && watched == list_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (handlePress(static_cast<QMouseEvent*>(event)->position().toPoint()))
                return true;
            break;
        case QEvent::MouseButtonRelease:
            if (handleRelease())
                return true;
            break;
        case QEvent::ContextMenu:
            showContextMenu(static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QString tip = toolTipAt(mouse->position().toPoint());
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(mouse->globalPosition().toPoint(), tip, list_->viewport());
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
