/*
 * Keeps a display state handed in from outside and shows it in one of three stacked views: the
 * thumbnail grid on page 0, the flow on page 1 and the table on page 2, with viewMode_ equal to
 * the page index. The state is held twice, as DetailDisplayState blocks and as the GroupItems list
 * the views take. install, patchItemSelection and removeGroup change both copies together. Only
 * the visible page is filled: the grid on every refresh, the flow and table once per install or
 * removal, tracked by flowFresh_ and tableFresh_. View signals are relayed as the panel's own.
 */
#include "views/result_detail_panel.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QFrame>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui_log.h"
#include "views/group_detail_flow_view.h"
#include "views/group_table_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/result_detail_tool_bar.h"
#include "views/thumbnail_grid_model.h"

namespace {

// Returns the page itself when it is a scroll area, otherwise its first scroll-area descendant,
// otherwise null. A null page gives null.
QAbstractScrollArea* firstScrollArea(QWidget* page) {
    if (!page)
        return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(page))
        return area;
    return page->findChild<QAbstractScrollArea*>();
}

}  // namespace

ResultDetailPanel::ResultDetailPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("ResultDetailPanel");
    registerDetailMetaTypes();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar_ = new ResultDetailToolBar(this);
    auto* separator = new QFrame(this);
    separator->setObjectName("ResultDetailToolbarSeparator");
    separator->setFrameShape(QFrame::HLine);
    separator->setFixedHeight(1);
    separator->setStyleSheet("background:#E0E4EA;border:none;");
    stack_ = new QStackedWidget(this);
    stack_->setObjectName("DetailViewStack");
    layout->addWidget(toolBar_, 0);
    layout->addWidget(separator, 0);
    layout->addWidget(stack_, 1);

    grid_ = new GroupThumbnailGridView(stack_);
    flow_ = new GroupDetailFlowView(stack_);
    table_ = new GroupTableView(stack_);
    stack_->addWidget(grid_);
    stack_->addWidget(flow_);
    stack_->addWidget(table_);
    // Page 0 matches the initial viewMode_ of 0. The slider is visible for it, as for every mode
    // except the table.
    stack_->setCurrentIndex(0);
    toolBar_->thumbnailSlider()->setVisible(true);

    connect(toolBar_, &ResultDetailToolBar::viewModeChanged, this, &ResultDetailPanel::setViewMode);
    connect(toolBar_, &ResultDetailToolBar::selectionRulesRequested, this, &ResultDetailPanel::selectionRulesRequested);
    // Only a view whose size differs is set, so slider steps that map to the same size do no work.
    // Example: 160 and 161 both give 130.
    connect(toolBar_, &ResultDetailToolBar::sliderValueChanged, this, [this](int value) {
        const int size = thumbnailSizeFor(value);
        if (size != grid_->cellSize())
            grid_->setCellSize(size);
        if (size != flow_->thumbnailSize())
            flow_->setThumbnailSize(size);
    });

    // Only the scroll areas that already exist under the stack at this point are wired. A range
    // change clears the latch, so after more rows arrive the next approach to the end asks again.
    for (QAbstractScrollArea* area : stack_->findChildren<QAbstractScrollArea*>()) {
        QScrollBar* bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &ResultDetailPanel::onScrollValue);
        connect(bar, &QScrollBar::rangeChanged, this, [this] { nearEndLatch_ = false; });
    }

    connect(grid_, &GroupThumbnailGridView::itemToggled, this, [this](std::int64_t g, std::int64_t f, bool s) {
        UiLog::info("[ResultDetailPanel] forward itemToggled groupId={} fileId={} selected={}", g, f, s);
        emit itemToggled(g, f, s);
    });
    connect(flow_, &GroupDetailFlowView::itemToggled, this, [this](std::int64_t g, std::int64_t f, bool s) {
        UiLog::info("[ResultDetailPanel] forward flow itemToggled groupId={} fileId={} selected={}", g, f, s);
        emit itemToggled(g, f, s);
    });
    connect(table_, &GroupTableView::itemToggled, this, [this](std::int64_t g, std::int64_t f, bool s) {
        UiLog::info("[ResultDetailPanel] forward table itemToggled groupId={} fileId={} selected={}", g, f, s);
        emit itemToggled(g, f, s);
    });
    connect(grid_, &GroupThumbnailGridView::groupToggled, this, [this](std::int64_t g, bool s) {
        UiLog::info("[ResultDetailPanel] forward groupToggled groupId={} selected={}", g, s);
        emit groupToggled(g, s);
    });
    connect(grid_, &GroupThumbnailGridView::itemIdentityToggled, this, &ResultDetailPanel::itemIdentityToggled);
    connect(flow_, &GroupDetailFlowView::itemIdentityToggled, this, &ResultDetailPanel::itemIdentityToggled);
    connect(table_, &GroupTableView::itemIdentityToggled, this, &ResultDetailPanel::itemIdentityToggled);
    connect(grid_, &GroupThumbnailGridView::itemDeleteRequested, this, &ResultDetailPanel::itemDeleteRequested);
    connect(flow_, &GroupDetailFlowView::itemDeleteRequested, this, &ResultDetailPanel::itemDeleteRequested);
    connect(table_, &GroupTableView::itemDeleteRequested, this, &ResultDetailPanel::itemDeleteRequested);
    connect(grid_, &GroupThumbnailGridView::itemIgnoreRequested, this, &ResultDetailPanel::itemIgnoreRequested);
    connect(flow_, &GroupDetailFlowView::itemIgnoreRequested, this, &ResultDetailPanel::itemIgnoreRequested);
    connect(table_, &GroupTableView::itemIgnoreRequested, this, &ResultDetailPanel::itemIgnoreRequested);
    connect(grid_, &GroupThumbnailGridView::itemShowInExplorerRequested, this,
            &ResultDetailPanel::itemShowInExplorerRequested);
    connect(flow_, &GroupDetailFlowView::itemShowInExplorerRequested, this,
            &ResultDetailPanel::itemShowInExplorerRequested);
    connect(table_, &GroupTableView::itemShowInExplorerRequested, this,
            &ResultDetailPanel::itemShowInExplorerRequested);
    // Counts and sums the items marked for deletion in the first group with this id, treating
    // negative sizes as 0. An unknown id emits 0 items and 0 bytes.
    connect(grid_, &GroupThumbnailGridView::groupDeleteRequested, this, [this](std::int64_t groupId) {
        int count = 0;
        std::uint64_t bytes = 0;
        for (const GroupItems& g : std::as_const(groupItems_)) {
            if (g.groupId != groupId)
                continue;
            for (const DP::DpuiGroupItemView& item : g.items) {
                if (item.isSelectedForDelete) {
                    ++count;
                    bytes += static_cast<std::uint64_t>(std::max<int64_t>(item.size, 0));
                }
            }
            break;
        }
        emit groupDeleteRequested(groupId, count, bytes);
    });
}

ResultDetailPanel::~ResultDetailPanel() {
    UiLog::info("[ResultDetailPanel] dtor begin");
}

// A linear map: 100 gives 100, 160 gives 130 and 500 gives 300. The clamp keeps inputs outside
// 100-500 within 100-300.
int ResultDetailPanel::thumbnailSizeFor(int v) {
    return std::clamp((v - 100) * 200 / 400 + 100, 100, 300);
}

// Example: items A (marked), B (unmarked) and C in that order give B. If all are marked the result
// is A, and with no items it is 0.
qint64 ResultDetailPanel::focusIdOf(const DetailDisplayState& state) {
    if (state.focusedItemId > 0)
        return state.focusedItemId;
    const DP::DpuiGroupItemView* first = nullptr;
    for (const DetailGroupBlock& block : state.blocks) {
        for (const DP::DpuiGroupItemView& item : block.items) {
            if (!first)
                first = &item;
            if (!item.isSelectedForDelete)
                return item.fileId;
        }
    }
    return first ? first->fileId : 0;
}

// Both copies are replaced and the flow and table are marked stale before refreshCurrentView runs.
// Only the visible page is filled now; the others are filled on their next switch. Focus is
// applied after the refill, and the cleared latch lets the new content ask for more.
void ResultDetailPanel::install(const DetailDisplayState& state, const QList<GroupItems>& items) {
    state_ = state;
    nearEndLatch_ = false;
    groupItems_ = items;
    flowFresh_ = tableFresh_ = false;
    refreshCurrentView();
    if (state_.focusedItemId > 0)
        focusItem(state_.focusedItemId);
}

// Builds one block per group, in the given order. multiGroup holds only for two or more groups,
// and the current group is the last one, or 0 for an empty list.
void ResultDetailPanel::setMultipleGroupItems(const QList<GroupItems>& groups) {
    DetailDisplayState state;
    state.multiGroup = groups.size() > 1;
    for (const GroupItems& g : groups) {
        DetailGroupBlock block;
        block.group.groupType = g.groupType;
        block.group.groupId = g.groupId;
        block.group.category = g.category;
        block.group.coverTitle = g.title.toStdString();
        block.group.itemCount = g.itemCount;
        block.items = g.items;
        state.blocks.append(block);
        state.groupIds.append(g.groupId);
    }
    state.currentGroupId = groups.isEmpty() ? 0 : groups.last().groupId;
    state.focusedItemId = focusIdOf(state);
    install(state, groups);
}

// The visible page's scroll position is read before install refills it and is put back afterwards,
// clamped to the new range. The focus is worked out again from the incoming state, so a positive
// focusedItemId in it is kept.
void ResultDetailPanel::setDetailState(const DetailDisplayState& given) {
    const int scroll = currentScrollValue();
    DetailDisplayState state = given;
    state.focusedItemId = focusIdOf(given);
    QList<GroupItems> items;
    for (const DetailGroupBlock& block : state.blocks) {
        GroupItems g;
        g.groupType = static_cast<DP::DpuiGroupType>(block.group.groupType);
        g.groupId = block.group.groupId;
        g.category = block.group.category;
        g.title = QString::fromStdString(block.group.coverTitle);
        g.itemCount = static_cast<int>(block.group.itemCount);
        g.items = block.items;
        items.append(g);
    }
    install(state, items);
    restoreScrollValue(scroll);
}

// In each copy, only the first group with this id is changed, and within it only the first item
// with this file id. All three views are told directly, even hidden ones, so the stale flags are
// left as they are.
void ResultDetailPanel::patchItemSelection(qint64 groupId, qint64 fileId, bool selected) {
    auto patch = [&](QList<DP::DpuiGroupItemView>& items) {
        for (DP::DpuiGroupItemView& item : items) {
            if (item.fileId == fileId) {
                item.isSelectedForDelete = selected;
                return;
            }
        }
    };
    for (DetailGroupBlock& block : state_.blocks) {
        if (block.group.groupId == groupId) {
            patch(block.items);
            break;
        }
    }
    for (GroupItems& g : groupItems_) {
        if (g.groupId == groupId) {
            patch(g.items);
            break;
        }
    }
    grid_->setItemChecked(groupId, fileId, selected);
    flow_->setItemChecked(groupId, fileId, selected);
    table_->setItemChecked(groupId, fileId, selected);
}

// Drops every block and id equal to groupId. If it was the current group, the first remaining
// block becomes current, or 0 when none is left. The focus is not applied again here.
void ResultDetailPanel::removeGroup(qint64 groupId) {
    state_.blocks.removeIf([groupId](const DetailGroupBlock& block) { return block.group.groupId == groupId; });
    state_.groupIds.removeAll(groupId);
    if (state_.currentGroupId == groupId)
        state_.currentGroupId = state_.blocks.isEmpty() ? 0 : state_.blocks.first().group.groupId;
    groupItems_.removeIf([groupId](const GroupItems& g) { return g.groupId == groupId; });
    flowFresh_ = tableFresh_ = false;
    refreshCurrentView();
}

// Out-of-range modes are ignored. The slider is hidden only for mode 2, the table.
void ResultDetailPanel::setViewMode(int mode) {
    if (mode < 0 || mode >= stack_->count())
        return;
    stack_->setCurrentIndex(mode);
    viewMode_ = mode;
    toolBar_->thumbnailSlider()->setVisible(mode != 2);
    refreshCurrentView();
    // A view filled on the switch shows the state's focus too (the grid loses its highlight on refill).
    if (state_.focusedItemId > 0)
        focusItem(state_.focusedItemId);
}

void ResultDetailPanel::setCloudMode(bool cloud) {
    grid_->setCloudMode(cloud);
    flow_->setCloudMode(cloud);
    table_->setCloudMode(cloud);
}

void ResultDetailPanel::refreshCurrentView() {
    // The grid is refilled on every call; the flow and table only while stale.
    if (viewMode_ == 0) {
        grid_->setGroups(groupItems_);
    } else if (viewMode_ == 1 && !flowFresh_) {
        flow_->setGroups(groupItems_);
        flowFresh_ = true;
    } else if (viewMode_ == 2 && !tableFresh_) {
        table_->setGroups(groupItems_);
        tableFresh_ = true;
    }
}

// The grid is asked to focus only when its model holds the file. The flow and table receive the id
// regardless.
void ResultDetailPanel::focusItem(qint64 fileId) {
    if (grid_->gridModel()->containsFile(fileId))
        grid_->focusItem(fileId);
    flow_->setCurrentItem(fileId);
    table_->setCurrentItem(fileId);
}

// The latch makes detailScrollNearEnd fire once per approach to the end. Example: maximum 5000 and
// value 4800 leave 200, within 240, so it fires once. Scrolling back to 4700, 300 away, clears the
// latch for the next approach.
void ResultDetailPanel::onScrollValue(int value) {
    auto* bar = qobject_cast<QScrollBar*>(sender());
    if (!bar)
        return;
    if (bar->maximum() - value > 240) {
        nearEndLatch_ = false;
        return;
    }
    if (!nearEndLatch_) {
        nearEndLatch_ = true;
        emit detailScrollNearEnd();
    }
}

// Reads the visible page's first scroll area, and gives 0 when there is none.
int ResultDetailPanel::currentScrollValue() const {
    QAbstractScrollArea* area = firstScrollArea(stack_->currentWidget());
    return area ? area->verticalScrollBar()->value() : 0;
}

void ResultDetailPanel::restoreScrollValue(int value) {
    QAbstractScrollArea* area = firstScrollArea(stack_->currentWidget());
    if (!area)
        return;
    // Laying out the items first gives the scroll bar the range of the new rows, so the clamp
    // below is not cut to an outdated maximum.
    if (auto* view = qobject_cast<QAbstractItemView*>(area))
        view->doItemsLayout();  // the new rows' range
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}
