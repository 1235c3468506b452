/*
 * Shows the result groups as a paged list with a search field and sort box, and turns list
 * activity into signals for the result window. The first page arrives through setGroups, which
 * sizes the model to the total with placeholder rows. A single-shot paging timer then finds the
 * first visible placeholder and emits scrollNearEnd, and the pages that come back go in through
 * appendGroups. Selections are kept by group id across reloads: startNewRows bumps resetSequence_
 * so stale restores are dropped. The select-all key, flags such as suppressSelectionSignals_ and
 * awaitingChosenRows_, and the data-changed hook coordinate what gets announced as a selection.
 */
#include "views/result_group_list_panel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "ui_log.h"
#include "ui_text.h"
#include "views/result_group_list_model.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/view_style.h"

#include <memory>

using ResultGroupDetail::ResultGroupItemDelegate;
using ResultGroupDetail::ResultGroupListModel;

ResultGroupListPanel::ResultGroupListPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("ResultGroupListPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    list_ = new QListView(this);
    list_->setObjectName("ResultGroupListView");
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by item makes the scroll bar value a row index, which runPagingCheck uses as a
    // fallback for the first visible row.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::SinglePass);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    // The panel filters viewport mouse events to swallow right clicks on empty space and
    // placeholders.
    list_->viewport()->installEventFilter(this);
    list_->setStyleSheet(
        "QListView { border: none; background: #FFFFFF; }QListView::item { padding: 2px 0px; }"
        "QListView::item:selected {  background: #3B82F6;  border-left: 1px solid #FFFFFF;  border-right: 1px "
        "solid #FFFFFF;  border-radius: 2px;}");
    layout->addWidget(list_, 1);

    // The model, proxy, cache and delegate are all parented to the list view and go away with it.
    model_ = new ResultGroupListModel(list_);
    proxy_ = new ResultGroupFilterProxyModel(list_);
    proxy_->setSourceModel(model_);
    cache_ = new ResultGroupThumbnailCache(list_);
    delegate_ = new ResultGroupItemDelegate(list_, QPointer<ResultGroupThumbnailCache>(cache_));
    list_->setModel(proxy_);
    list_->setItemDelegate(delegate_);

    // Single-shot, so repeated scroll events coalesce into one paging check 60 ms after the last
    // one.
    pagingTimer_ = new QTimer(this);
    pagingTimer_->setSingleShot(true);
    pagingTimer_->setInterval(60);
    connect(list_, &QListView::customContextMenuRequested, this, &ResultGroupListPanel::showContextMenu);
    connect(pagingTimer_, &QTimer::timeout, this, &ResultGroupListPanel::runPagingCheck);
    connect(cache_, &ResultGroupThumbnailCache::thumbnailReady, list_->viewport(),
            [this] { list_->viewport()->update(); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResultGroupListPanel::onSelectionChanged);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ResultGroupListPanel::onCurrentChanged);
    // Listens to the source model, not the proxy, so every page write reaches onRowsWritten.
    connect(model_, &QAbstractItemModel::dataChanged, this, &ResultGroupListPanel::onRowsWritten);

    selectAllShortcut_ = new QShortcut(QKeySequence::SelectAll, list_);
    // The shortcut fires only while focus is in the list, leaving Select All in the search field
    // to the field itself.
    selectAllShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAllShortcut_, &QShortcut::activated, this, &ResultGroupListPanel::onSelectAllKey);

    auto* bar = new QWidget(this);
    bar->setObjectName("ResultGroupSearchSortBar");
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 10, 10, 10);
    barLayout->setSpacing(12);
    search_ = new QLineEdit(bar);
    search_->setObjectName("ResultGroupSearchEdit");
    search_->setPlaceholderText(QCoreApplication::translate("UiText", "Search"));
    search_->setClearButtonEnabled(true);
    search_->addAction(QIcon(":/icons/search.svg"), QLineEdit::LeadingPosition);
    // Search and sort stay disabled until a non-empty first page arrives in setGroups.
    search_->setEnabled(false);
    sort_ = new QComboBox(bar);
    sort_->setObjectName("ResultGroupSortCombo");
    sort_->setEditable(false);
    sort_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sort_->addItems({QCoreApplication::translate("UiText", "Name"), QCoreApplication::translate("UiText", "Size"), QCoreApplication::translate("UiText", "Count"), QCoreApplication::translate("UiText", "Type"), QCoreApplication::translate("UiText", "Selected")});
    // The initial sort index is set before any signal is connected, so it emits nothing.
    sort_->setCurrentIndex(4);
    sort_->setEnabled(false);
    barLayout->addWidget(search_, 1);
    barLayout->addWidget(sort_, 0);
    layout->addWidget(bar, 0);

    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(300);
    // Typing restarts a 300 ms debounce, so the search signal carries only the text after a pause;
    // silentSearch_ keeps clearSearchSilently from starting it.
    connect(search_, &QLineEdit::textChanged, this, [this] {
        if (!silentSearch_)
            searchTimer_->start();
    });
    connect(searchTimer_, &QTimer::timeout, this, [this] { emit searchTextChanged(search_->text()); });
    // activated fires only on user choice, so setting the index programmatically elsewhere does
    // not emit sortChanged.
    connect(sort_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        sort_->setCurrentIndex(index);
        emit sortChanged(index);
    });

    QScrollBar* bar2 = list_->verticalScrollBar();
    // While the thumb is dragged, paging checks stop and the cache is suspended, so a fast drag
    // does not request pages or thumbnails for rows it only passes over.
    connect(bar2, &QScrollBar::sliderPressed, this, [this] {
        pagingTimer_->stop();
        cache_->setSuspended(true);
    });
    connect(bar2, &QScrollBar::sliderReleased, this, [this] {
        // On release, one immediate check loads what the drag landed on, and a repaint lets the
        // resumed cache fill covers.
        cache_->setSuspended(false);
        if (!sliderHeld())
            pagingTimer_->start(1);
        list_->viewport()->update();
    });
    connect(bar2, &QScrollBar::valueChanged, this, [this] {
        // Ordinary scrolling debounces the check by 60 ms; during a drag the release handler takes
        // over.
        if (!sliderHeld())
            pagingTimer_->start(60);
    });
}

ResultGroupListPanel::~ResultGroupListPanel() {
    UiLog::info("[ResultGroupListPanel] dtor begin");
    UiLog::info("[ResultGroupListPanel] dtor end");
}

bool ResultGroupListPanel::sliderHeld() const {
    return list_->verticalScrollBar()->isSliderDown();
}

bool ResultGroupListPanel::isPlaceholder(const QModelIndex& proxyIndex) const {
    return proxyIndex.data(ResultGroupListRole::PlaceholderRole).toBool();
}

void ResultGroupListPanel::setGroups(const QList<DP::DpuiGroupListItem>& firstPage, int totalGroups,
                                     bool keepControlsEnabled, bool keepSelection) {
    // The old selection is captured before the model is cleared below, and the sequence is bumped
    // so an earlier queued restore will be ignored.
    const KeptSelection kept = startNewRows(keepSelection);
    cache_->clear();
    UiLog::info("[GroupListPanel] setGroups count={} total={}", firstPage.size(), totalGroups);

    // An empty first page leaves no rows; whether search and sort stay usable is up to the caller.
    if (firstPage.isEmpty()) {
        model_->clear();
        search_->setEnabled(keepControlsEnabled);
        sort_->setEnabled(keepControlsEnabled);
        return;
    }
    model_->clear();
    // Every row starts as a placeholder, then the first page fills rows from 0; setGroupsAt grows
    // the model if the page is longer than the total.
    model_->setRowCount(totalGroups);
    model_->setGroupsAt(0, firstPage);
    // Re-runs the proxy over the new rows, since it does not sort or filter dynamically.
    proxy_->invalidate();
    search_->setEnabled(true);
    sort_->setEnabled(true);
    if (!sliderHeld())
        pagingTimer_->start(1);
    // The restore is queued so it runs after the view has handled the reset. Recording the ids now
    // lets a second setGroups, arriving before it runs, carry them over in startNewRows.
    if (!kept.ids.isEmpty()) {
        restoreIds_ = kept.ids;
        restoreCurrentId_ = kept.currentId;
        QMetaObject::invokeMethod(
            this, [this, kept] { restoreSelection(kept.ids, kept.currentId, kept.sequence); },
            Qt::QueuedConnection);
    }
}

ResultGroupListPanel::KeptSelection ResultGroupListPanel::startNewRows(bool keepSelection) {
    KeptSelection kept;
    if (keepSelection) {
        kept.ids = selectedGroupIds();
        const QModelIndex current = list_->currentIndex();
        // Placeholder rows have no id, so the current row is kept only when loaded.
        if (current.isValid() && !isPlaceholder(current))
            kept.currentId = current.data(ResultGroupListRole::GroupIdRole).toLongLong();
        // A restore still queued from the previous list has not shown its selection yet: carry it over.
        if (kept.ids.isEmpty() && !restoreIds_.isEmpty()) {
            kept.ids = restoreIds_;
            kept.currentId = restoreCurrentId_;
        }
    }
    // Every new row set cancels pending restores and the wait for chosen rows, and stops a pending
    // paging check that referred to the old rows.
    restoreIds_.clear();
    restoreCurrentId_ = 0;
    awaitingChosenRows_ = false;
    kept.sequence = ++resetSequence_;
    pagingTimer_->stop();
    return kept;
}

void ResultGroupListPanel::replaceLoadedGroups(const QList<ResultGroupDetail::GroupRows>& runs,
                                               bool keepSelection) {
    const KeptSelection kept = startNewRows(keepSelection);
    // Runs past the current row count are dropped by the model, so the list keeps its length.
    model_->replaceLoadedRows(runs);
    // Rows may have moved under the selection: it starts empty, as after a reset, and is brought back by
    // group id.
    list_->selectionModel()->reset();
    if (!sliderHeld())
        pagingTimer_->start(1);
    if (!kept.ids.isEmpty())
        restoreSelection(kept.ids, kept.currentId, kept.sequence);
    list_->viewport()->update();
}

void ResultGroupListPanel::restoreSelection(const QList<qlonglong>& ids, qint64 currentId, int sequence) {
    // A restore from an older row set (setGroups or replaceLoadedGroups called since) is dropped.
    if (sequence != resetSequence_)
        return;
    restoreIds_.clear();
    restoreCurrentId_ = 0;
    QItemSelection selection;
    QModelIndex candidate;
    for (qlonglong id : ids) {
        const int row = model_->rowForGroupId(id);
        // Ids whose group is not loaded, or not present, are skipped silently.
        if (row < 0)
            continue;
        const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
        if (!index.isValid())
            continue;
        selection.select(index, index);
        // The current row becomes the row of currentId when it is among the ids found, else the
        // first id found.
        if (!candidate.isValid() || (currentId > 0 && currentId == id))
            candidate = index;
    }
    QItemSelectionModel* selectionModel = list_->selectionModel();
    // Signals are blocked, so restoring selects rows without emitting groupSelectionChanged or
    // groupSelected, and select-all mode is left as it was.
    const bool wasBlocked = selectionModel->blockSignals(true);
    selectionModel->clearSelection();
    selectionModel->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (candidate.isValid()) {
        // NoUpdate moves the current row without touching the selection just built.
        selectionModel->setCurrentIndex(candidate, QItemSelectionModel::NoUpdate);
        list_->scrollTo(candidate, QAbstractItemView::EnsureVisible);
    }
    selectionModel->blockSignals(wasBlocked);
    // The view learns of selection changes through the blocked signals: paint the restored rows.
    list_->viewport()->update();
}

void ResultGroupListPanel::appendGroups(int startRow, const QList<DP::DpuiGroupListItem>& page) {
    // Writing into rows that are already allocated replaces placeholders in place. The model's
    // dataChanged triggers onRowsWritten, and the paging check then looks for the next visible
    // placeholder.
    model_->setGroupsAt(startRow, page);
    if (!sliderHeld())
        pagingTimer_->start(1);
}

ResultGroupDetail::ResultGroupListModel* ResultGroupListPanel::groupModel() const {
    return model_;
}
ResultGroupThumbnailCache* ResultGroupListPanel::thumbnailCache() const {
    return cache_;
}
QListView* ResultGroupListPanel::listView() const {
    return list_;
}
QLineEdit* ResultGroupListPanel::searchEdit() const {
    return search_;
}
QComboBox* ResultGroupListPanel::sortCombo() const {
    return sort_;
}

int ResultGroupListPanel::currentSourceRow() const {
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid())
        return -1;
    const QModelIndex source = proxy_->mapToSource(current);
    // -1 when nothing is current or the row does not map back to the model.
    return source.isValid() ? source.row() : -1;
}

QList<qlonglong> ResultGroupListPanel::selectedGroupIds() const {
    QList<qlonglong> ids;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows(0)) {
        // Selected placeholder rows are left out, so the list can be shorter than the number of
        // selected rows.
        if (!isPlaceholder(index))
            ids.append(index.data(ResultGroupListRole::GroupIdRole).toLongLong());
    }
    return ids;
}

void ResultGroupListPanel::repaintSourceRow(int row) {
    const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
    // Repaints only that row's rectangle, and nothing when the row is not in the proxy.
    if (index.isValid())
        list_->viewport()->update(list_->visualRect(index));
}

void ResultGroupListPanel::updateGroupRow(const DP::DpuiGroupListItem& group) {
    int row = -1;
    // Nothing changes for a group that has no loaded row.
    if (model_->replaceGroup(group, &row))
        repaintSourceRow(row);
}

void ResultGroupListPanel::repaintGroupRow(qint64 groupId, quint64 selectedCount, quint64 selectedBytes) {
    int row = -1;
    if (model_->setSelectionCounts(groupId, selectedCount, selectedBytes, &row))
        repaintSourceRow(row);
}

void ResultGroupListPanel::setSelectionRuleContext(int category, bool rulesEnabled) {
    // Stored for the context menu, which reads them each time it opens.
    ruleCategory_ = category;
    rulesEnabled_ = rulesEnabled;
}

void ResultGroupListPanel::clearSearchSilently() {
    // The flag is set only around the clear, so textChanged does not start the search timer;
    // stopping the timer also cancels a search started by earlier typing.
    silentSearch_ = true;
    search_->clear();
    silentSearch_ = false;
    searchTimer_->stop();
}

void ResultGroupListPanel::kickThumbnailTimer() {
    // Same 1 ms check the other paths use; skipped while the thumb is held, since the release
    // handler starts it.
    if (!sliderHeld())
        pagingTimer_->start(1);
}

bool ResultGroupListPanel::selectGroupRow(qint64 groupId) {
    const int row = model_->rowForGroupId(groupId);
    if (row < 0)
        return false;
    const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
    if (!index.isValid())
        return false;
    // Unlike restoreSelection, signals are not blocked here, so this emits groupSelectionChanged
    // and groupSelected as a click would.
    list_->selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollTo(index, QAbstractItemView::EnsureVisible);
    return true;
}

bool ResultGroupListPanel::isSelectAllMode() const {
    return selectAllMode_;
}

void ResultGroupListPanel::runPagingCheck() {
    if (sliderHeld())
        return;
    // Nothing to page in an empty list.
    const int n = proxy_->rowCount();
    if (n < 1)
        return;
    QModelIndex first = list_->indexAt(QPoint(0, 0));
    // When nothing sits at the top edge (the viewport is empty or between items), the scroll bar
    // value serves as the row, since the view scrolls per item.
    if (!first.isValid() && list_->verticalScrollBar())
        first = proxy_->index(std::max(0, std::min(n - 1, list_->verticalScrollBar()->value())), 0);
    if (!first.isValid())
        return;
    const int vh = list_->viewport()->height();
    const QModelIndex last = list_->indexAt(QPoint(0, std::max(0, vh - 1)));
    int end;
    if (last.isValid()) {
        // Without an item at the bottom edge, the end is estimated from the first row's height.
        // With 52-pixel rows and a 400-pixel viewport, (52 + 399) / 52 = 8, so up to 8 rows past
        // the first are checked.
        end = last.row();
    } else {
        const int h = std::max(1, list_->visualRect(first).height());
        end = std::min(n - 1, first.row() + std::max(1, (h + vh - 1) / h));
    }
    const QRect viewportRect = list_->viewport()->rect();
    for (int row = first.row(); row <= end; ++row) {
        const QModelIndex index = proxy_->index(row, 0);
        // Rows outside the viewport are skipped.
        if (!list_->visualRect(index).intersects(viewportRect))
            continue;
        // Only the first visible placeholder is reported, as a source row; if all visible rows are
        // loaded, nothing is emitted.
        if (isPlaceholder(index)) {
            const QModelIndex source = proxy_->mapToSource(index);
            if (source.isValid())
                emit scrollNearEnd(source.row());
            return;
        }
    }
}

void ResultGroupListPanel::onSelectionChanged() {
    // Set while onSelectAllKey changes the selection, so that change neither leaves select-all
    // mode nor is announced.
    if (suppressSelectionSignals_)
        return;
    // Any other selection change ends select-all mode.
    if (selectAllMode_) {
        selectAllMode_ = false;
        emit selectAllModeChanged(false);
    }
    const QModelIndexList rows = list_->selectionModel()->selectedRows(0);
    QList<qlonglong> ids;
    awaitingChosenRows_ = false;
    for (const QModelIndex& index : rows) {
        // A selected placeholder is a row the user chose whose group has not loaded; onRowsWritten
        // re-announces the selection once its page arrives.
        if (isPlaceholder(index))
            awaitingChosenRows_ = true;
        else
            ids.append(index.data(ResultGroupListRole::GroupIdRole).toLongLong());
    }
    // Remembered so onRowsWritten announces again only when loading changed the selected ids.
    announcedIds_ = ids;
    emit groupSelectionChanged(ids);
    emit explicitGroupSelectionChanged(ids);
    // Sent only when every selected row is a placeholder, so nothing loaded is announced yet.
    if (ids.isEmpty() && awaitingChosenRows_)
        emit chosenRowsLoading();
    QModelIndex target = list_->currentIndex();
    // Falls back to the first selected row when there is no current row; placeholders never
    // produce groupSelected.
    if (!target.isValid() && !rows.isEmpty())
        target = rows.first();
    if (target.isValid() && !isPlaceholder(target))
        emit groupSelected(target.data(ResultGroupListRole::GroupIdRole).toLongLong());
}

void ResultGroupListPanel::onRowsWritten() {
    // Chosen rows whose page has arrived are announced as a click on them would be.
    if (awaitingChosenRows_ && !suppressSelectionSignals_ && selectedGroupIds() != announcedIds_)
        onSelectionChanged();
}

void ResultGroupListPanel::onCurrentChanged(const QModelIndex& current) {
    // Moving the current row onto a loaded group announces it even when the selection itself does
    // not change.
    if (current.isValid() && !isPlaceholder(current))
        emit groupSelected(current.data(ResultGroupListRole::GroupIdRole).toLongLong());
}

void ResultGroupListPanel::onSelectAllKey() {
    if (!selectAllMode_) {
        selectAllMode_ = true;
        emit selectAllModeChanged(true);
    }
    // The flag keeps onSelectionChanged from ending the select-all mode just entered. The
    // selection itself is announced through currentFilterScopeSelectionRequested, not
    // groupSelectionChanged.
    suppressSelectionSignals_ = true;
    awaitingChosenRows_ = false;
    const int n = proxy_->rowCount();
    if (n > 0) {
        list_->selectionModel()->select(QItemSelection(proxy_->index(0, 0), proxy_->index(n - 1, 0)),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    suppressSelectionSignals_ = false;
    emit currentFilterScopeSelectionRequested();
}

bool ResultGroupListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = list_->indexAt(mouse->position().toPoint());
            // Returning true swallows the right-button press and release on empty space or a
            // placeholder, so the view does not change the selection there and no menu opens.
            if (!index.isValid() || isPlaceholder(index))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ResultGroupListPanel::showContextMenu(const QPoint& pos) {
    if (!list_->selectionModel())
        return;
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid() || isPlaceholder(index))
        return;
    const QList<UiText::RuleOption> entries = UiText::smartSelectionRuleOptions(ruleCategory_);
    if (entries.isEmpty())
        return;
    // Right-clicking outside the selection selects just that row; right-clicking inside it keeps a
    // multi-row selection for the menu to act on.
    if (!list_->selectionModel()->isSelected(index))
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // The menu is deleted when this function returns, after exec has closed it.
    std::unique_ptr<QMenu> owned(makeResultContextMenu(list_, "ResultGroupSelectionContextMenu"));
    QMenu& menu = *owned;
    auto addEntry = [&](const QString& label, const QString& name, int action, int rule) {
        QAction* entry = menu.addAction(label);
        entry->setObjectName(name);
        entry->setData(rule);
        // Entries are built even when rules are off, shown disabled; the trigger handler checks
        // rulesEnabled_ again when it fires.
        entry->setEnabled(rulesEnabled_);
        connect(entry, &QAction::triggered, this, [this, action, rule] {
            if (rulesEnabled_)
                emit selectionOperationRequested(action, rule);
        });
    };
    for (int i = 0; i < entries.size(); ++i) {
        // Rule entries are named by their position in the option list.
        addEntry(entries.at(i).label, QStringLiteral("ResultGroupSelectionRuleAction%1").arg(i), ApplySelectionRule,
                 entries.at(i).rule);
    }
    menu.addSeparator();
    addEntry(QCoreApplication::translate("UiText", "Select All"), "ResultGroupSelectionSelectAllAction", SelectAllGroups, 0);
    addEntry(QCoreApplication::translate("UiText", "Clear Selection"), "ResultGroupSelectionClearSelectionAction", ClearGroupSelection, 0);
    menu.exec(list_->viewport()->mapToGlobal(pos));
}
