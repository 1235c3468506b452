/*
 * Shows groups of items as a list in which each row is either a group header (title, group check
 * box and menu button) or a line of thumbnail cards. One delegate paints every row from the
 * ResultThumbnailGridModel. The widget keeps its own selection, current and anchor ids and a
 * pressed-header index, and the delegate reads them through callbacks. An event filter takes mouse
 * and key input on the list: clicks with Shift and Ctrl select, a drag draws a rubber band, check
 * boxes toggle in the model and are reported as signals, and context menus become group and item
 * requests. Width changes lay the model out again for a new column count after a short debounce.
 */
#include "views/group_thumbnail_grid_view.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "ui_log.h"
#include "ui_text.h"
#include "views/detail_item_helpers.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/thumbnail_grid_model.h"
#include "views/view_style.h"

namespace {

// Scales the image to fit the box with its aspect ratio kept and centres it; a null image draws
// nothing.
void drawScaledInto(QPainter* painter, const QImage& image, const QRect& box) {
    if (image.isNull())
        return;
    QRect target(QPoint(0, 0), image.size().scaled(box.size(), Qt::KeepAspectRatio));
    target.moveCenter(box.center());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, image);
    painter->restore();
}

const QPixmap& menuPixmap(const QSize& size) {
    // One pixmap serves every header; the SVG is rendered again only when the requested size
    // differs from the last one.
    static QPixmap pixmap;
    if (pixmap.size() != size) {
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        QSvgRenderer(QStringLiteral(":/icons/menu_more.svg")).render(&p);
    }
    return pixmap;
}

}  // namespace

// Paints header rows and rows of cards straight from the model's rows and groups.
class GroupThumbnailGridView::Delegate : public QStyledItemDelegate {
public:
    // The callbacks let the delegate read the view's selection, pressed header and mode at paint
    // time without holding a pointer to the view.
    Delegate(ResultGroupThumbnailCache* cache, std::function<bool(qint64)> isHighlighted,
             std::function<bool(int)> isHeaderPressed, std::function<bool()> cloudMode, QObject* parent)
        : QStyledItemDelegate(parent), cache_(cache), isHighlighted_(std::move(isHighlighted)),
          isHeaderPressed_(std::move(isHeaderPressed)), cloudMode_(std::move(cloudMode)) {}

    // Set by setCellSize(). Card rows are sized from it, and header rows have a fixed height.
    int cellSize = 112;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto* model = qobject_cast<const ResultThumbnailGridModel*>(index.model());
        // The row kind decides the height; an index outside the model's rows is sized as a card
        // row.
        if (model && index.row() >= 0 && index.row() < model->rows().size() &&
            model->rows().at(index.row()).kind == GridHeaderRow)
            return {100, GridGeometry::kHeaderHeight};
        return {100, GridGeometry::rowHeight(cellSize)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = qobject_cast<const ResultThumbnailGridModel*>(index.model());
        if (!model || index.row() < 0 || index.row() >= model->rows().size())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Each row that is painted is first filled white, so cards and headers draw over a clean
        // background.
        painter->fillRect(option.rect, Qt::white);
        const GridRowEntry& e = model->rows().at(index.row());
        if (e.kind == GridHeaderRow)
            paintHeader(painter, option.rect, *model, e.groupIndex);
        else
            paintCells(painter, option.rect, *model, e);
        painter->restore();
    }

private:
    void paintHeader(QPainter* painter, const QRect& r, const ResultThumbnailGridModel& model, int g) const {
        const GroupItems& group = model.groups().at(g);
        painter->setPen(QColor(0x071B3A));
        const QFont font = resultViewFont(10, true);
        painter->setFont(font);
        // The title is the first item's file name; the group's own title is used only when the
        // group has no items.
        const QString title =
            group.items.isEmpty() ? group.title : QString::fromStdString(group.items.first().fileName);
        const QRect menu = GridGeometry::headerMenuButton(r);
        const QRect box = GridGeometry::headerCheckBox(r);
        // The title starts 9 pixels to the right of the check box and ends 12 pixels before the
        // row's right edge, with its width never below 0.
        const QRect titleRect(box.right() + 9, r.top(), std::max(0, r.right() - 12 - (box.right() + 9)), r.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(title, Qt::ElideRight, titleRect.width()));
        drawScaledInto(painter, checkBoxImage(model.isGroupFullyChecked(g)), box);
        // While the menu button is held, a translucent rounded rect 4 pixels larger on each side
        // is drawn behind it. handlePress() hit-tests the same enlarged rect.
        if (isHeaderPressed_(g)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 28));
            painter->drawRoundedRect(menu.adjusted(-4, -4, 4, 4), 6, 6);
        }
        painter->drawPixmap(menu.topLeft(), menuPixmap(menu.size()));
    }

    void paintCells(QPainter* painter, const QRect& r, const ResultThumbnailGridModel& model,
                    const GridRowEntry& e) const {
        const DetailPalette colours = DetailItemHelpers::palette();
        const QFont nameFont = resultViewFont(8, false);
        const QFontMetrics nameMetrics(nameFont);
        const bool cloud = cloudMode_();
        // Draws itemCount cards, taken from firstItem on within the row's group, one per column.
        // Positions for which the model returns no item are skipped and leave their cell blank.
        for (int i = 0; i < e.itemCount; ++i) {
            const DP::DpuiGroupItemView* item = model.itemAt(e.groupIndex, e.firstItem + i);
            if (!item)
                continue;
            const QRect card = GridGeometry::cardRect(GridGeometry::cellRect(r, i, cellSize));
            const QRect image = GridGeometry::imageRect(card);
            const QRect strip = GridGeometry::nameStrip(card);
            // Highlighted means the id is in the view's selection; it is not the check state.
            const bool highlighted = isHighlighted_(item->fileId);
            painter->setPen(QPen(highlighted ? colours.highlightBorder : colours.cardBorder, 1));
            painter->setBrush(highlighted ? colours.highlightBackground : colours.cardBackground);
            painter->drawRoundedRect(card, 12, 12);

            // Items with a negative file id use category 5 for the thumbnail lookup; all others
            // use their group's category.
            const int category = item->fileId < 0 ? 5 : model.groups().at(e.groupIndex).category;
            QImage picture;
            if (cache_)
                picture = DetailItemHelpers::itemThumbnail(cache_, *item, category, image.size(), cloud);
            QRect drawn = image;
            if (!picture.isNull()) {
                drawn = QRect(QPoint(0, 0), picture.size().scaled(image.size(), Qt::KeepAspectRatio));
                drawn.moveCenter(image.center());
                painter->drawImage(drawn, picture);
            } else {
                painter->setPen(Qt::NoPen);
                painter->setBrush(colours.placeholder);
                painter->drawRoundedRect(image, 8, 8);
                if (cache_)
                    DetailItemHelpers::prefetchItemThumbnail(cache_, *item, category, image.size(), cloud);
            }
            // The badge goes on the rect actually drawn: the fitted picture, or the whole
            // placeholder.
            if (category == 2)
                DetailItemHelpers::paintScoreBadge(painter, drawn, item->score);

            painter->setPen(colours.primaryText);
            painter->setFont(nameFont);
            QRect nameRect = strip;
            // Items with a check box (file id not 0) shift the name 24 pixels to the right to
            // leave room for the box.
            if (item->fileId != 0)
                nameRect.setLeft(nameRect.left() + 24);
            painter->drawText(nameRect, Qt::AlignCenter,
                              nameMetrics.elidedText(QString::fromStdString(item->fileName), Qt::ElideRight,
                                                     nameRect.width()));
            if (item->fileId != 0)
                drawScaledInto(painter, checkBoxImage(model.isChecked(item->fileId)), GridGeometry::checkBoxRect(card));
        }
    }

    // A QPointer, so the delegate sees null if the cache is destroyed first.
    QPointer<ResultGroupThumbnailCache> cache_;
    std::function<bool(qint64)> isHighlighted_;
    std::function<bool(int)> isHeaderPressed_;
    std::function<bool()> cloudMode_;
};

GroupThumbnailGridView::GroupThumbnailGridView(QWidget* parent) : QWidget(parent) {
    setObjectName("GroupThumbnailGridView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new QListView(this);
    list_->setObjectName("ThumbnailListView");
    layout->addWidget(list_);
    model_ = new ResultThumbnailGridModel(list_);
    cache_ = new ResultGroupThumbnailCache(list_);
    // The cache is capped at a cost of 2000 and at 256 MiB. The cache, the model and the delegate
    // are all children of the list view.
    cache_->setMaxCost(2000);
    cache_->setMaxBytes(256ll * 1024 * 1024);
    delegate_ = new Delegate(
        cache_, [this](qint64 id) { return selection_.contains(id); },
        [this](int g) { return g == pressedHeaderGroup_; }, [this] { return cloudMode_; }, list_);
    band_ = new QRubberBand(QRubberBand::Rectangle, list_->viewport());
    band_->hide();
    // Each resize restarts this single-shot timer, so dragging the window edge leads to one
    // relayout, 100 ms after the last resize event.
    relayoutTimer_ = new QTimer(this);
    relayoutTimer_->setSingleShot(true);
    relayoutTimer_->setInterval(100);

    list_->setViewMode(QListView::ListMode);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setResizeMode(QListView::Adjust);
    list_->setSpacing(0);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setStyleSheet("QListView { border: none; background: #FFFFFF; }");
    list_->viewport()->setStyleSheet("background: #FFFFFF;");
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // Keys reach the list itself and mouse events reach its viewport, so the filter is installed
    // on both.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

    connect(cache_, &ResultGroupThumbnailCache::thumbnailReady, this, [this] {
        if (!destroying_)
            repaintVisibleRows();
    });
    connect(relayoutTimer_, &QTimer::timeout, this, &GroupThumbnailGridView::relayout);
    // While the scroll bar is dragged the cache is suspended. On release it resumes, and the rows
    // now in view are repainted so their thumbnails get fetched.
    connect(list_->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { cache_->setSuspended(true); });
    connect(list_->verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        cache_->setSuspended(false);
        repaintVisibleRows();
    });
    UiLog::info("[ThumbGridView] ctor");
}

GroupThumbnailGridView::~GroupThumbnailGridView() {
    UiLog::info("[ThumbGridView] dtor begin");
    // Set first, so the event filter, setGroups(), relayout() and the deferred callbacks do
    // nothing while the children are torn down.
    destroying_ = true;
    if (relayoutTimer_) {
        relayoutTimer_->stop();
        relayoutTimer_->disconnect(this);
    }
    // Later thumbnailReady signals no longer reach the lambda that captures this.
    cache_->disconnect(this);
    UiLog::info("[ThumbGridView] dtor end");
}

int GroupThumbnailGridView::columns() const {
    // A missing viewport, or one narrower than 100 pixels, is replaced by the widget's width, at
    // least 100. Each column takes cellSize_ + 28 pixels: an 800-pixel viewport with 112-pixel
    // cells gives 800 / 140 = 5 columns, and the result is never below 1.
    int available = list_->viewport() ? list_->viewport()->width() : 0;
    if (available < 100)
        available = std::max(width(), 100);
    return std::max(1, available / std::max(cellSize_ + 28, 1));
}

void GroupThumbnailGridView::setGroups(const QList<GroupItems>& groups) {
    if (destroying_)
        return;
    // New groups drop the pressed header, the selection and every cached thumbnail before the
    // model rebuilds its rows for the current column count.
    groups_ = groups;
    pressedHeaderGroup_ = -1;
    clearSelection();
    cache_->clear();
    model_->resetGroups(groups, columns());
    repaintVisibleRows();
}

// groupId is unused; the model finds the item by file id.
void GroupThumbnailGridView::setItemChecked(qint64, qint64 fileId, bool checked) {
    model_->setChecked(fileId, checked);
}

void GroupThumbnailGridView::setCellSize(int size) {
    if (size == cellSize_)
        return;
    cellSize_ = size;
    // The delegate's size must change before relayout(), so the rebuilt rows are measured with it.
    delegate_->cellSize = size;
    relayout();
}

void GroupThumbnailGridView::relayout() {
    if (destroying_)
        return;
    // After the model rebuilds its rows, ids that vanished are pruned. The selection loses them, a
    // missing current id becomes -1, a missing anchor falls back to the current id, and a pressed
    // header past the last group is dropped.
    model_->relayout(columns());
    for (auto it = selection_.begin(); it != selection_.end();)
        it = model_->containsFile(*it) ? std::next(it) : selection_.erase(it);
    if (!model_->containsFile(currentId_))
        currentId_ = -1;
    if (!model_->containsFile(anchorId_))
        anchorId_ = currentId_;
    if (pressedHeaderGroup_ >= groups_.size())
        pressedHeaderGroup_ = -1;
    repaintVisibleRows();
}

void GroupThumbnailGridView::focusItem(qint64 fileId) {
    if (!model_->containsFile(fileId))
        return;
    // Focusing replaces the selection with this one id and makes it both current and anchor, then
    // scrolls its row into view.
    selection_ = {fileId};
    currentId_ = anchorId_ = fileId;
    repaintVisibleRows();
    const int row = model_->rowOfFile(fileId);
    if (row >= 0)
        list_->scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
}

void GroupThumbnailGridView::setCloudMode(bool cloud) {
    cloudMode_ = cloud;
}

void GroupThumbnailGridView::clearSelection() {
    selection_.clear();
    currentId_ = anchorId_ = -1;
    repaintVisibleRows();
}

void GroupThumbnailGridView::repaintRow(int row) {
    if (row >= 0 && row < model_->rowCount())
        list_->viewport()->update(list_->visualRect(model_->index(row, 0)));
}

void GroupThumbnailGridView::repaintVisibleRows() {
    const int n = model_->rowCount();
    if (n == 0)
        return;
    // Only rows between the viewport's top and bottom edges are updated. An invalid top index
    // falls back to row 0 and an invalid bottom one to the last row. So if 10 rows end above the
    // bottom edge, rows from the top visible one through 9 are repainted.
    const QModelIndex top = list_->indexAt(QPoint(0, 0));
    const QModelIndex bottom = list_->indexAt(QPoint(0, list_->viewport()->height() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : n - 1;
    for (int r = first; r <= last; ++r)
        repaintRow(r);
}

void GroupThumbnailGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!destroying_ && relayoutTimer_)
        relayoutTimer_->start();
}

void GroupThumbnailGridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred by one turn of the event loop, so the column count comes from the viewport's size
    // after the shown widget has been laid out.
    QTimer::singleShot(0, this, [this] {
        if (!destroying_)
            relayout();
    });
}

void GroupThumbnailGridView::toggleItem(qint64 fileId) {
    qint64 groupId = 0;
    bool checked = false;
    // The model flips the check and reports the group and the new state; a false return means
    // nothing changed, and nothing is emitted.
    if (!model_->toggleItemChecked(fileId, &groupId, &checked))
        return;
    UiLog::info("[ThumbGridView] emit itemToggled groupId={} fileId={} checked={}", groupId, fileId, checked);
    if (const DP::DpuiGroupItemView* item = model_->itemById(fileId)) {
        const QString kind = QString::fromStdString(item->itemKind);
        // itemIdentityToggled goes out for any item the model can find. itemToggled goes out only
        // for empty or "file" kinds, and also when the item cannot be found.
        emit itemIdentityToggled(groupId, item->itemIndex, kind, fileId, checked);
        if (kind.isEmpty() || kind == QLatin1String("file"))
            emit itemToggled(groupId, fileId, checked);
    } else {
        emit itemToggled(groupId, fileId, checked);
    }
    repaintVisibleRows();
}

void GroupThumbnailGridView::moveCurrentTo(qint64 id, Qt::KeyboardModifiers modifiers) {
    if (id == -1 || !model_->containsFile(id))
        return;
    // Without a valid anchor, the current id becomes the anchor for Shift ranges, or the target if
    // there is no current id.
    if (anchorId_ == -1 || !model_->containsFile(anchorId_))
        anchorId_ = currentId_ != -1 ? currentId_ : id;
    currentId_ = id;
    // Shift selects the range from the anchor to the target. Ctrl moves only the current id and
    // keeps the selection and the anchor. With neither, the target alone is selected and becomes
    // the anchor.
    if (modifiers & Qt::ShiftModifier) {
        const QList<qint64> range = model_->idsBetween(anchorId_, id);
        selection_ = QSet<qint64>(range.begin(), range.end());
    } else if (!(modifiers & Qt::ControlModifier)) {
        selection_ = {id};
        anchorId_ = id;
    }
    repaintVisibleRows();
}

bool GroupThumbnailGridView::handleKey(QKeyEvent* event) {
    if (model_->displayOrder().isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Select) {
        // Space and Select toggle the current item only when its id is above 0; otherwise the key
        // is not consumed.
        if (currentId_ <= 0)
            return false;
        toggleItem(currentId_);
        return true;
    }
    if (key == Qt::Key_A && (modifiers & Qt::ControlModifier)) {
        const QList<qint64>& order = model_->displayOrder();
        // Ctrl+A selects every id from the first to the last in display order, and sets current
        // and anchor only where none was set.
        const QList<qint64> all = model_->idsBetween(order.first(), order.last());
        selection_ = QSet<qint64>(all.begin(), all.end());
        if (currentId_ == -1)
            currentId_ = order.first();
        if (anchorId_ == -1)
            anchorId_ = currentId_;
        repaintVisibleRows();
        return true;
    }
    switch (key) {
    case Qt::Key_Escape:
        clearSelection();
        return true;
    case Qt::Key_Home:
        moveCurrentTo(model_->displayOrder().first(), modifiers);
        return true;
    case Qt::Key_End:
        moveCurrentTo(model_->displayOrder().last(), modifiers);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // If the neighbour lookup returns -1, moveCurrentTo() does nothing, but the key is still
        // consumed.
        moveCurrentTo(model_->horizontalNeighbour(currentId_, key == Qt::Key_Left ? -1 : 1), modifiers);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        moveCurrentTo(model_->verticalNeighbour(currentId_, key == Qt::Key_Up ? -1 : 1), modifiers);
        return true;
    default:
        return false;
    }
}

bool GroupThumbnailGridView::handlePress(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    mousePressed_ = true;
    rubberBandActive_ = false;
    pressPos_ = pos;
    pressModifiers_ = event->modifiers();
    pressedItemId_ = -1;
    // With Ctrl held, the existing selection becomes the base that a rubber band adds to;
    // otherwise the band starts from empty.
    baseSelection_ = (pressModifiers_ & Qt::ControlModifier) ? selection_ : QSet<qint64>();
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid()) {
        // A press on empty space clears the selection unless Shift or Ctrl is held.
        if (!(pressModifiers_ & (Qt::ShiftModifier | Qt::ControlModifier)))
            clearSelection();
        repaintVisibleRows();
        return true;
    }
    const QRect rowRect = list_->visualRect(index);
    const GridRowEntry entry = model_->rows().at(index.row());
    if (entry.kind == GridHeaderRow) {
        // On a header, a press on the enlarged menu button only marks the group pressed, and the
        // menu opens on release. A press on the check box toggles the whole group at once.
        if (GridGeometry::headerMenuButton(rowRect).adjusted(-4, -4, 4, 4).contains(pos)) {
            pressedHeaderGroup_ = entry.groupIndex;
            repaintRow(index.row());
        } else if (GridGeometry::headerCheckBox(rowRect).contains(pos)) {
            UiLog::info("[ThumbGridView] header checkbox hit row={} groupIndex={}", index.row(), entry.groupIndex);
            qint64 groupId = 0;
            bool checked = false;
            if (model_->toggleGroupChecked(entry.groupIndex, &groupId, &checked)) {
                UiLog::info("[ThumbGridView] emit groupToggled groupId={} checked={}", groupId, checked);
                emit groupToggled(groupId, checked);
            }
            repaintVisibleRows();
        }
        return true;
    }
    const GridCellHit hit = model_->hitTestCell(rowRect, index.row(), pos, cellSize_);
    if (!hit.found)
        return true;
    pressedItemId_ = hit.fileId;
    const QRect card = GridGeometry::cardRect(GridGeometry::cellRect(rowRect, hit.column, cellSize_));
    // A hit on a card's check box toggles it at once and clears mousePressed_, so dragging from
    // there draws no band. pressedItemId_ stays set, so the release also selects the card.
    if (GridGeometry::checkBoxRect(card).contains(pos)) {
        UiLog::info("[ThumbGridView] item checkbox hit row={} cell={} groupIndex={} fileId={}", hit.row, hit.column,
                    hit.groupIndex, hit.fileId);
        toggleItem(hit.fileId);
        repaintVisibleRows();
        mousePressed_ = false;
    }
    return true;
}

bool GroupThumbnailGridView::handleMove(QMouseEvent* event) {
    if (!mousePressed_ || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPoint pos = event->position().toPoint();
    if (!rubberBandActive_) {
        // The band appears only once the pointer has moved the platform's drag distance from the
        // press point.
        if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return true;
        rubberBandActive_ = true;
        band_->setGeometry(QRect(pressPos_, QSize()));
        band_->show();
    }
    const QRect rect = QRect(pressPos_, pos).normalized();
    band_->setGeometry(rect);
    const QList<qint64> hits = model_->idsInRect(list_, rect, cellSize_);
    // Each move rebuilds the selection as the base plus the cards under the band, so cards the
    // band leaves again are deselected. The current id becomes the last hit, and the anchor, if
    // unset, the first hit.
    selection_ = baseSelection_;
    for (qint64 id : hits)
        selection_.insert(id);
    if (!hits.isEmpty()) {
        currentId_ = hits.last();
        if (anchorId_ == -1)
            anchorId_ = hits.first();
    }
    repaintVisibleRows();
    return true;
}

bool GroupThumbnailGridView::handleRelease(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool wasBand = rubberBandActive_;
    mousePressed_ = rubberBandActive_ = false;
    band_->hide();
    // A header press opens the group menu only if the release is inside an enlarged menu button;
    // in every case the pressed look is cleared.
    if (pressedHeaderGroup_ >= 0) {
        const int group = pressedHeaderGroup_;
        const QModelIndex index = list_->indexAt(pos);
        bool inside = false;
        if (index.isValid())
            inside = GridGeometry::headerMenuButton(list_->visualRect(index)).adjusted(-4, -4, 4, 4).contains(pos);
        pressedHeaderGroup_ = -1;
        repaintRow(model_->headerRowOfGroup(group));
        if (inside)
            showGroupMenu(group, pos);
        return true;
    }
    // A click without a band, on a card still in the model, selects. Shift takes the range from
    // the anchor, Ctrl flips that card and moves the anchor to it, and a plain click selects only
    // that card.
    if (!wasBand && pressedItemId_ != -1 && model_->containsFile(pressedItemId_)) {
        const qint64 id = pressedItemId_;
        if ((pressModifiers_ & Qt::ShiftModifier) && anchorId_ != -1) {
            const QList<qint64> range = model_->idsBetween(anchorId_, id);
            selection_ = QSet<qint64>(range.begin(), range.end());
        } else if (pressModifiers_ & Qt::ControlModifier) {
            if (!selection_.remove(id))
                selection_.insert(id);
            anchorId_ = id;
        } else {
            selection_ = {id};
            anchorId_ = id;
        }
        currentId_ = id;
        list_->setFocus();
        repaintVisibleRows();
    }
    return true;
}

void GroupThumbnailGridView::handleContextMenu(const QPoint& pos) {
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid())
        return;
    const GridRowEntry entry = model_->rows().at(index.row());
    if (entry.kind == GridHeaderRow) {
        showGroupMenu(entry.groupIndex, pos);
        return;
    }
    const GridCellHit hit = model_->hitTestCell(list_->visualRect(index), index.row(), pos, cellSize_);
    if (hit.found)
        showItemMenu(hit.groupIndex, hit.fileId, pos);
}

bool GroupThumbnailGridView::eventFilter(QObject* watched, QEvent* event) {
    if (destroying_)
        return QWidget::eventFilter(watched, event);
    // Keys that handleKey() does not take go on to the default filter.
    if (watched == list_ && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event)) || QWidget::eventFilter(watched, event);
    if (watched == list_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // A double click is handled as one more press. Right and middle presses fall through to
        // the list.
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                return handlePress(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            // Moves are consumed only while a left-button press is being tracked.
            if (handleMove(static_cast<QMouseEvent*>(event)))
                return true;
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                return handleRelease(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::ContextMenu:
            // Context menu events on the viewport are consumed even over empty space, where no
            // menu opens.
            handleContextMenu(static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GroupThumbnailGridView::showItemMenu(int groupIndex, qint64 fileId, const QPoint& pos) {
    if (groupIndex < 0 || groupIndex >= model_->groups().size())
        return;
    const qint64 groupId = model_->groups().at(groupIndex).groupId;
    const DP::DpuiGroupItemView* item = model_->itemById(fileId);
    std::unique_ptr<QMenu> menu(makeResultContextMenu(list_, "ThumbGridItemMenu"));
    connect(menu->addAction(QCoreApplication::translate("UiText", "Ignore this item")), &QAction::triggered, this,
            [this, groupId, fileId] { emit itemIgnoreRequested(groupId, fileId); });
    menu->addSeparator();
    // The show action is labelled for the cloud in cloud mode or when the item has a web URL; the
    // same signal is emitted either way.
    const bool cloud = cloudMode_ || (item && !item->webUrl.empty());
    connect(menu->addAction(cloud ? QCoreApplication::translate("UiText", "Show in cloud") : QCoreApplication::translate("UiText", "Show in file manager")), &QAction::triggered, this,
            [this, groupId, fileId] { emit itemShowInExplorerRequested(groupId, fileId); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QCoreApplication::translate("UiText", "Delete this item"));
    // Delete is disabled when the item cannot be found or when canDeleteItem() returns false for
    // it.
    remove->setEnabled(item && DetailItemHelpers::canDeleteItem(*item));
    connect(remove, &QAction::triggered, this, [this, groupId, fileId] { emit itemDeleteRequested(groupId, fileId); });
    menu->exec(list_->viewport()->mapToGlobal(pos));
}

void GroupThumbnailGridView::showGroupMenu(int groupIndex, const QPoint& pos) {
    if (groupIndex < 0 || groupIndex >= model_->groups().size())
        return;
    const GroupItems& group = model_->groups().at(groupIndex);
    const qint64 groupId = group.groupId;
    std::unique_ptr<QMenu> menu(makeResultContextMenu(list_, "ThumbGridGroupMenu"));
    QAction* remove = menu->addAction(QCoreApplication::translate("UiText", "Delete Group"));
    // Delete Group is enabled only when the group has a checked file, and the slot checks the same
    // flag again.
    const bool canDelete = model_->groupHasCheckedFile(groupIndex);
    remove->setEnabled(canDelete);
    connect(remove, &QAction::triggered, this, [this, groupId, canDelete] {
        if (canDelete)
            emit groupDeleteRequested(groupId);
    });
    connect(menu->addAction(QCoreApplication::translate("UiText", "Ignore this group")), &QAction::triggered, this,
            [this, groupId] { emit groupIgnoreRequested(groupId); });
    menu->addSeparator();
    // Select All and Clear Selection do not change the model here; they only emit groupToggled
    // with true or false.
    connect(menu->addAction(QCoreApplication::translate("UiText", "Select All")), &QAction::triggered, this,
            [this, groupId] { emit groupToggled(groupId, true); });
    connect(menu->addAction(QCoreApplication::translate("UiText", "Clear Selection")), &QAction::triggered, this,
            [this, groupId] { emit groupToggled(groupId, false); });
    // The rules come from the group's category, and each action emits its rule's id. With no
    // rules, the section and its separator are left out.
    const QList<UiText::RuleOption> rules = UiText::smartSelectionRuleOptions(group.category);
    if (!rules.isEmpty()) {
        menu->addSeparator();
        for (const UiText::RuleOption& rule : rules) {
            const int id = rule.rule;
            connect(menu->addAction(rule.label), &QAction::triggered, this,
                    [this, groupId, id] { emit groupSelectionRuleRequested(groupId, id); });
        }
    }
    menu->exec(list_->viewport()->mapToGlobal(pos));
}

// Gives access to the single-shot timer that resizeEvent() restarts.
QTimer* GroupThumbnailGridView::relayoutTimer() const {
    return relayoutTimer_;
}
