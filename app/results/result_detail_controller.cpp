/*
 * Feeds the result window's detail pane by reading group items from ResultDataService on the
 * calling thread and publishing them as a DetailDisplayState. The state has three modes: 0 shows
 * one group, 1 shows a caller-given id list paged locally, and 2 shows a filtered group query
 * paged through the service. Every load bumps generation_, which is stamped on the state and on
 * each mutation request, so superseded loads and replies meant for an older view can be told
 * apart. Selection and ignore actions become ResultMutationRequests for the service, and
 * onMutationCompleted turns their replies into patches, reloads or removals. busy_ keeps
 * multi-group loads from overlapping, and cancelled_ stops all further work.
 */
#include "result_detail_controller.h"

#include <algorithm>

#include "result_data_service.h"
#include "ui_log.h"

namespace {

// Item reads start with a 0.6 minimum score switched on. applyScoreFilter clamps to the same
// floor, so this is the lowest score the pane ever shows.
DP::DpuiItemFilter defaultItemFilter() {
    DP::DpuiItemFilter filter;
    filter.useMinScore = true;
    filter.minScore = 0.6;
    return filter;
}

// Moves each element out of the by-value vector into the QList. The full size is reserved first,
// so appending never reallocates.
template <typename T>
QList<T> toList(std::vector<T> values) {
    QList<T> list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (auto& value : values)
        list.append(std::move(value));
    return list;
}

}  // namespace

ResultDetailController::ResultDetailController(ResultDataService* service, QObject* parent)
    : QObject(parent), service_(service), itemFilter_(defaultItemFilter()) {
    registerDetailMetaTypes();
}

// Restores the default filter and tells the view. A score picked for one selection therefore does
// not carry into the next show call.
void ResultDetailController::resetItemFilter() {
    itemFilter_ = defaultItemFilter();
    emit detailItemFilterReset();
}

// The show methods reset the item filter before loading. The load methods keep the current filter,
// which is what reload and applyScoreFilter rely on.
void ResultDetailController::showGroup(int64_t groupId) {
    resetItemFilter();
    loadGroup(groupId);
}

void ResultDetailController::showGroups(const QList<qlonglong>& groupIds) {
    resetItemFilter();
    loadGroups(groupIds);
}

void ResultDetailController::showFilteredGroups(const DP::DpuiGroupFilter& filter, const DP::DpuiSortOption& sort,
                                                int64_t limit) {
    resetItemFilter();
    loadFilteredGroups(filter, sort, limit);
}

// Reads the first kItemPage items of one group under the current item filter. The page cursor and
// the group row come back through out-parameters into the block. Success is judged by
// lastErrorText being empty after the call, not by the item count, so a group with no matching
// items still reads as ok.
ResultDetailController::GroupRead ResultDetailController::readGroup(int64_t groupId, const DP::DpuiSortOption& sort) {
    GroupRead read;
    auto items = service_->queryGroupItems(groupType_, groupId, itemFilter_, sort, {0, kItemPage}, &read.block.page,
                                           &read.block.group);
    read.error = lastErrorText(service_);
    read.ok = read.error.isEmpty();
    read.block.items = toList(std::move(items));
    read.block.hasMoreItems = read.block.page.hasMore;
    return read;
}

// A block stays in multi-group views only if the read returned the requested group, in normal
// state, not ignored, and with at least two items after the score filter. For example, a group
// with only one item scoring above the minimum is skipped.
bool ResultDetailController::validForMulti(const DetailGroupBlock& block, int64_t groupId) {
    return block.group.groupId == groupId && block.group.groupState == DP::kGroupStateNormal &&
           !block.group.isIgnored && block.items.size() >= 2;
}

GroupItems ResultDetailController::toGroupItems(const DetailGroupBlock& block) {
    GroupItems group;
    group.groupType = static_cast<DP::DpuiGroupType>(block.group.groupType);
    group.groupId = block.group.groupId;
    group.category = block.group.category;
    group.title = QString::fromStdString(block.group.coverTitle);
    group.itemCount = static_cast<qint32>(block.group.itemCount);
    group.items = block.items;
    return group;
}

// Publishes an empty state under a fresh generation. Loads still running are then superseded, and
// mutation replies stamped with the old generation no longer count as current.
void ResultDetailController::clearDisplay() {
    if (cancelled_)
        return;
    DetailDisplayState state;
    state.groupType = groupType_;
    state.generation = ++generation_;
    currentGroupId_ = 0;
    displayState_ = state;
    emit detailStateLoaded(displayState_);
}

void ResultDetailController::loadGroup(int64_t groupId) {
    if (cancelled_ || !service_)
        return;
    // The generation is taken before the read. If a newer load has taken generation_ by the time
    // the read returns, this result is dropped without any signal.
    const int generation = ++generation_;
    currentGroupId_ = groupId;
    GroupRead read = readGroup(groupId, {});
    if (superseded(generation))
        return;
    if (!read.ok) {
        emit errorOccurred(read.error);
        return;
    }
    DetailDisplayState state;
    state.mode = 0;
    state.groupType = groupType_;
    state.blocks = {read.block};
    state.currentGroupId = groupId;
    state.generation = generation;
    displayState_ = state;
    emit detailStateLoaded(displayState_);
    // Emits both the whole display state and the single-group form built from the same block.
    emit groupItemsLoaded(toGroupItems(read.block));
}

// Reads the ids in [from, to) in list order and appends each qualifying block. A superseded load
// ends the loop early but still returns true, so callers must check superseded again. The first
// failed read emits the error and returns false, leaving partial blocks in a state the caller then
// discards. Skipped groups mean blocks can number fewer than to minus from.
bool ResultDetailController::appendListedGroups(DetailDisplayState* state, int from, int to,
                                                QList<GroupItems>* loaded, int generation) {
    for (int i = from; i < to && !superseded(generation); ++i) {
        const int64_t id = state->groupIds.at(i);
        GroupRead read = readGroup(id, {});
        if (!read.ok) {
            emit errorOccurred(read.error);
            return false;
        }
        if (!validForMulti(read.block, id))
            continue;
        state->blocks.append(read.block);
        loaded->append(toGroupItems(read.block));
    }
    return true;
}

// Reads each listed row's items using the state's sort. Returns false on the first failed read
// after clearing busy_ and emitting the error. Like the listed variant, it stops quietly when
// superseded.
bool ResultDetailController::appendFilteredGroups(DetailDisplayState* state,
                                                  const std::vector<DP::DpuiGroupListItem>& rows,
                                                  QList<GroupItems>* loaded, int generation) {
    for (const auto& row : rows) {
        if (superseded(generation))
            break;
        GroupRead read = readGroup(row.groupId, state->sort);
        if (!read.ok) {
            busy_ = false;
            emit errorOccurred(read.error);
            return false;
        }
        // When the item read did not fill in the group row, the row from the list query stands in,
        // so validForMulti still has a group id and state to check.
        if (read.block.group.groupId < 1)
            read.block.group = row;
        if (!validForMulti(read.block, row.groupId))
            continue;
        state->blocks.append(read.block);
        loaded->append(toGroupItems(read.block));
    }
    return true;
}

// Mode 1 pages locally over groupIds. Offset stays 0, totalCount is the id count, and
// returnedCount counts kept blocks rather than ids read. For example, with 45 ids and nextOffset
// 50, nextOffset is clamped to 45 and hasMore becomes false.
void ResultDetailController::updateListedCursor(DetailDisplayState* state, int nextOffset) {
    const int count = static_cast<int>(state->groupIds.size());
    state->groupPage.offset = 0;
    state->groupPage.limit = kListedGroupPage;
    state->groupPage.totalCount = count;
    state->groupPage.returnedCount = static_cast<uint64_t>(state->blocks.size());
    state->groupPage.nextOffset = static_cast<uint64_t>(std::min(count, nextOffset));
    state->groupPage.hasMore = static_cast<int64_t>(state->groupPage.nextOffset) < count;
}

void ResultDetailController::loadGroups(const QList<qlonglong>& groupIds) {
    // exchange(true) returns the previous flag. A call made while another multi-group load is
    // running is dropped, not queued.
    if (cancelled_ || !service_ || busy_.exchange(true))
        return;
    const int generation = ++generation_;
    DetailDisplayState state;
    state.mode = 1;
    state.groupIds = groupIds;
    state.groupType = groupType_;
    state.groupPage.limit = kListedGroupPage;
    // The current group in a listed view is the last id given, or 0 for an empty list.
    state.currentGroupId = groupIds.isEmpty() ? 0 : groupIds.last();
    const int end = std::min<int>(kListedGroupPage, static_cast<int>(groupIds.size()));
    QList<GroupItems> loaded;
    const bool ok = appendListedGroups(&state, 0, end, &loaded, generation);
    // busy_ is cleared before the superseded check, so a dropped load never blocks the next one.
    busy_ = false;
    if (!ok || superseded(generation))
        return;
    updateListedCursor(&state, end);
    state.generation = generation;
    displayState_ = state;
    emit detailStateLoaded(displayState_);
    emit multipleGroupItemsLoaded(loaded);
}

void ResultDetailController::loadFilteredGroups(const DP::DpuiGroupFilter& filter, const DP::DpuiSortOption& sort,
                                                int64_t limit) {
    if (cancelled_ || !service_ || busy_.exchange(true))
        return;
    const int generation = ++generation_;
    DetailDisplayState state;
    state.mode = 2;
    state.filter = filter;
    state.sort = sort;
    state.groupType = groupType_;
    // A negative limit becomes 0. The service's page result is written straight into
    // state.groupPage, so in this mode the cursor and hasMore come from the service.
    const auto rows = service_->queryGroupList(groupType_, filter, sort, {0, static_cast<uint64_t>(std::max<int64_t>(limit, 0))},
                                               &state.groupPage);
    const QString error = lastErrorText(service_);
    if (!error.isEmpty()) {
        busy_ = false;
        emit errorOccurred(error);
        return;
    }
    QList<GroupItems> loaded;
    const bool ok = appendFilteredGroups(&state, rows, &loaded, generation);
    busy_ = false;
    if (!ok)
        return;
    if (superseded(generation))
        return;
    // The current group becomes the first kept block, or 0 when no group qualified.
    currentGroupId_ = state.blocks.isEmpty() ? 0 : state.blocks.first().group.groupId;
    state.currentGroupId = currentGroupId_;
    state.generation = generation;
    displayState_ = state;
    emit detailStateLoaded(displayState_);
    emit multipleGroupItemsLoaded(loaded);
}

// Extends a listed view from its cursor, working on a copy of the displayed state. For example,
// with 45 ids, nextOffset 20 and count 20, it reads ids 20 to 39 and moves the cursor to 40 with
// hasMore true. Only detailStateLoaded is emitted here, not multipleGroupItemsLoaded.
void ResultDetailController::loadMoreListedGroups(int64_t count) {
    if (displayState_.mode != 1 || !displayState_.groupPage.hasMore || cancelled_ || !service_ ||
        busy_.exchange(true))
        return;
    const int generation = ++generation_;
    DetailDisplayState state = displayState_;
    const int from = static_cast<int>(state.groupPage.nextOffset);
    const int to = static_cast<int>(std::min<int64_t>(from + std::max<int64_t>(count, 0), state.groupIds.size()));
    QList<GroupItems> loaded;
    const bool ok = appendListedGroups(&state, from, to, &loaded, generation);
    busy_ = false;
    if (!ok || superseded(generation))
        return;
    state.generation = generation;
    updateListedCursor(&state, to);
    displayState_ = state;
    emit detailStateLoaded(displayState_);
}

// Fetches the next page of a filtered view from the service, starting at the stored nextOffset.
// The new page result replaces groupPage, while the blocks it yields are appended to the existing
// ones. multipleGroupItemsLoaded carries only the newly added groups.
void ResultDetailController::loadMoreFilteredGroups(int64_t count) {
    if (displayState_.mode != 2 || !displayState_.groupPage.hasMore || cancelled_ || !service_ ||
        busy_.exchange(true))
        return;
    const int generation = ++generation_;
    DetailDisplayState state = displayState_;
    DP::DpuiPageResult page;
    const auto rows = service_->queryGroupList(
        groupType_, state.filter, state.sort,
        {state.groupPage.nextOffset, static_cast<uint64_t>(std::max<int64_t>(count, 0))}, &page);
    const QString error = lastErrorText(service_);
    if (!error.isEmpty()) {
        busy_ = false;
        emit errorOccurred(error);
        return;
    }
    state.generation = generation;
    state.groupPage = page;
    QList<GroupItems> loaded;
    const bool ok = appendFilteredGroups(&state, rows, &loaded, generation);
    busy_ = false;
    if (!ok)
        return;
    if (superseded(generation))
        return;
    displayState_ = state;
    emit detailStateLoaded(displayState_);
    emit multipleGroupItemsLoaded(loaded);
}

// Pages items inside one shown group, starting at that block's own nextOffset with the current
// filter and the view's sort.
void ResultDetailController::loadMoreItems(int64_t groupId) {
    if (cancelled_ || !service_ || groupId <= 0 || busy_.exchange(true))
        return;
    // The generation is bumped before the lookup. Even when the group is not shown, or has no more
    // items, earlier in-flight loads are still superseded.
    const int generation = ++generation_;
    const auto found = std::find_if(displayState_.blocks.cbegin(), displayState_.blocks.cend(),
                                    [&](const DetailGroupBlock& b) { return b.group.groupId == groupId; });
    if (found == displayState_.blocks.cend() || !found->hasMoreItems) {
        busy_ = false;
        return;
    }
    DP::DpuiPageResult page;
    DP::DpuiGroupListItem row;
    auto items = service_->queryGroupItems(groupType_, groupId, itemFilter_, displayState_.sort,
                                           {found->page.nextOffset, kItemPage}, &page, &row);
    const QString error = lastErrorText(service_);
    busy_ = false;
    if (superseded(generation))
        return;
    if (!error.isEmpty()) {
        emit errorOccurred(error);
        return;
    }
    DetailDisplayState state = displayState_;
    for (auto& block : state.blocks) {
        if (block.group.groupId != groupId)
            continue;
        for (auto& item : items)
            block.items.append(std::move(item));
        block.page = page;
        block.hasMoreItems = page.hasMore;
        // The group row is refreshed only when the service returned the same group, so a missing
        // row does not overwrite the shown one.
        if (row.groupId == groupId)
            block.group = row;
        break;
    }
    state.generation = generation;
    displayState_ = state;
    emit detailStateLoaded(displayState_);
}

// Repeats the current mode's load with the current itemFilter_ and does not reset it. In mode 0,
// or for an unknown mode, it falls back to currentGroupId_ when the state holds no group.
void ResultDetailController::reload() {
    const DetailDisplayState& state = displayState_;
    const auto loadCurrent = [this](int64_t preferred) {
        if (preferred > 0)
            loadGroup(preferred);
        else if (currentGroupId_ > 0)
            loadGroup(currentGroupId_);
    };
    switch (state.mode) {
    case 0:
        loadCurrent(state.currentGroupId);
        break;
    case 1:
        if (!state.groupIds.isEmpty())
            loadGroups(QList<qlonglong>(state.groupIds));
        else
            loadCurrent(0);
        break;
    case 2: {
        // The filter and sort are copied out of displayState_ before loadFilteredGroups replaces
        // it. A stored limit of 0 falls back to 20 groups.
        const DP::DpuiGroupFilter filter = state.filter;
        const DP::DpuiSortOption sort = state.sort;
        const int64_t limit = state.groupPage.limit != 0 ? static_cast<int64_t>(state.groupPage.limit) : 20;
        loadFilteredGroups(filter, sort, limit);
        break;
    }
    default:
        loadCurrent(0);
        break;
    }
}

void ResultDetailController::applyScoreFilter(double minScore) {
    if (cancelled_)
        return;
    // Out-of-range scores are clamped, so 0.3 becomes 0.6 and 1.2 becomes 1.0, before the current
    // view is reloaded with the new filter.
    minScore = std::clamp(minScore, 0.6, 1.0);
    UiLog::info("[DetailCtrl] applyScoreFilter minScore={}", minScore);
    itemFilter_.minScore = minScore;
    itemFilter_.useMinScore = true;
    reload();
}

// Searches the shown blocks linearly and returns null when the item is not displayed. The pointer
// points into displayState_ and is valid only until that state is replaced.
const DP::DpuiGroupItemView* ResultDetailController::shownItem(int64_t groupId, int64_t fileId) const {
    for (const auto& block : displayState_.blocks) {
        if (block.group.groupId != groupId)
            continue;
        for (const auto& item : block.items) {
            if (item.fileId == fileId)
                return &item;
        }
    }
    return nullptr;
}

// With patch set, the view is told the new selection at once, but only if the service accepted the
// request. A failed reply later reverses this in onMutationCompleted.
void ResultDetailController::submit(const ResultMutationRequest& request, bool patch, int64_t groupId,
                                    int64_t fileId, bool selected) {
    if (service_->submitMutation(request) && patch)
        emit itemSelectionPatched(groupId, fileId, selected);
}

void ResultDetailController::toggleFileSelected(int64_t groupId, int64_t fileId, bool selected) {
    UiLog::info("[DetailCtrl] enter toggleFileSelected groupId={} fileId={} selected={} cancelled={}", groupId,
                fileId, selected, cancelled_.load());
    if (cancelled_ || !service_)
        return;
    // A negative fileId marks a shown item that may not be a plain file. Such items with a
    // non-file kind are routed to the item path. The two toggle methods route to each other only
    // for complementary kinds, so they call each other at most once.
    if (fileId < 0) {
        const auto* item = shownItem(groupId, fileId);
        if (item && !item->itemKind.empty() && item->itemKind != "file") {
            toggleItemSelected(groupId, item->itemIndex, item->itemKind, fileId, selected);
            return;
        }
    }
    ResultMutationRequest request;
    request.kind = kMutationBatch;
    // Each request carries the generation it was made under, so its reply can tell whether the
    // view has since changed.
    request.viewGeneration = generation_;
    request.batch.sessionId = service_->sessionId();
    request.batch.groupType = groupType_;
    request.batch.groupId = groupId;
    request.batch.entries = {{fileId, selected}};
    submit(request, true, groupId, fileId, selected);
}

void ResultDetailController::toggleItemSelected(int64_t groupId, int64_t itemIndex, const std::string& itemKind,
                                                int64_t fileId, bool selected) {
    UiLog::info("[DetailCtrl] enter toggleItemSelected groupId={} itemIndex={} itemKind={} fileId={} selected={} "
                "cancelled={}",
                groupId, itemIndex, itemKind, fileId, selected, cancelled_.load());
    if (cancelled_ || !service_)
        return;
    if (itemKind.empty() || itemKind == "file") {
        toggleFileSelected(groupId, fileId, selected);
        return;
    }
    ResultMutationRequest request;
    request.kind = kMutationSetItem;
    request.viewGeneration = generation_;
    request.setItem = {service_->sessionId(), groupType_, groupId, itemIndex, selected, fileId, itemKind};
    submit(request, true, groupId, fileId, selected);
}

void ResultDetailController::toggleGroupSelected(int64_t groupId, bool selected) {
    UiLog::info("[DetailCtrl] enter toggleGroupSelected groupId={} selected={} cancelled={}", groupId, selected,
                cancelled_.load());
    if (cancelled_ || !service_)
        return;
    ResultMutationRequest request;
    request.kind = kMutationGroup;
    request.viewGeneration = generation_;
    // Selecting a whole group maps to select-all and deselecting maps to clear, both with rule 0.
    request.group = {service_->sessionId(), groupType_, groupId,
                     selected ? DP::kActionSelectAll : DP::kActionClear, 0};
    submit(request, false, 0, 0, false);
}

void ResultDetailController::applyGroupSelectionRule(int64_t groupId, int32_t rule) {
    UiLog::info("[DetailCtrl] applyGroupSelectionRule groupId={} rule={} cancelled={}", groupId, rule,
                cancelled_.load());
    if (cancelled_ || !service_)
        return;
    ResultMutationRequest request;
    request.kind = kMutationGroup;
    request.viewGeneration = generation_;
    request.group = {service_->sessionId(), groupType_, groupId, DP::kActionApplyRule, rule};
    submit(request, false, 0, 0, false);
}

// A shown folder must have an index and a path, and its identity is also sent in setItem with kind
// "folder". Any other item needs a fileId of at least 1. A rejected request emits an error and is
// never submitted.
void ResultDetailController::ignoreItem(int64_t groupId, int64_t fileId) {
    UiLog::info("[DetailCtrl] ignoreItem groupId={} fileId={}", groupId, fileId);
    if (cancelled_ || !service_)
        return;
    ResultMutationRequest request;
    request.kind = kMutationIgnoreItem;
    request.viewGeneration = generation_;
    request.ignoreItem = {service_->sessionId(), groupType_, groupId, fileId};
    const auto* item = shownItem(groupId, fileId);
    if (item && item->itemKind == "folder") {
        if (item->itemIndex < 0 || item->path.empty()) {
            UiLog::error("[DetailCtrl] reject folder ignore with incomplete identity groupId={} fileId={}", groupId,
                         fileId);
            emit errorOccurred(QStringLiteral("Folder item has incomplete identity."));
            return;
        }
        request.setItem.sessionId = service_->sessionId();
        request.setItem.groupType = groupType_;
        request.setItem.groupId = groupId;
        request.setItem.itemIndex = item->itemIndex;
        request.setItem.itemKind = "folder";
    } else if (fileId < 1) {
        UiLog::error("[DetailCtrl] reject unknown virtual item ignore groupId={} fileId={}", groupId, fileId);
        emit errorOccurred(QStringLiteral("Result item identity is unavailable."));
        return;
    }
    submit(request, false, 0, 0, false);
}

void ResultDetailController::ignoreGroup(int64_t groupId) {
    UiLog::info("[DetailCtrl] ignoreGroup groupId={}", groupId);
    if (cancelled_ || !service_)
        return;
    ResultMutationRequest request;
    request.kind = kMutationIgnoreGroup;
    request.viewGeneration = generation_;
    request.ignoreGroup = {service_->sessionId(), groupType_, groupId};
    submit(request, false, 0, 0, false);
}

// Only sets the flag. Later calls and later replies then return early, while requests already
// handed to the service are left alone.
void ResultDetailController::cancelAll() {
    UiLog::info("[DetailCtrl] cancelAll");
    cancelled_ = true;
}

// Sends zero counts first, then the removal, then a row refresh, so listeners clear their totals
// before dropping the row.
void ResultDetailController::reportGroupGone(int64_t groupId) {
    emit groupSelectionCountChanged(groupId, 0, 0);
    emit groupRemoved(groupId);
    emit groupRowChanged(groupId);
}

void ResultDetailController::onMutationCompleted(const ResultMutationResponse& response) {
    // Replies for another group type, and scoped mutations, are not handled here.
    if (cancelled_ || response.groupType != groupType_ || response.kind == kMutationScoped)
        return;
    const bool current = response.viewGeneration == generation_;
    if (!response.ok) {
        // A failed single-item change in the still-current view undoes its patch by emitting the
        // opposite selection.
        if ((response.kind == kMutationBatch || response.kind == kMutationSetItem) && current &&
            response.groupId > 0 && response.fileId != 0)
            emit itemSelectionPatched(response.groupId, response.fileId, !response.selected);
        emit errorOccurred(QString::fromStdString(response.errorText));
        return;
    }
    const auto& summary = response.groupState.summary;
    // The session-wide summary is emitted for every successful reply. Refreshing the view happens
    // only when the reply's generation is current.
    emit selectionChanged(static_cast<int>(summary.selectedFiles), static_cast<uint64_t>(summary.selectedBytes));
    if (!current)
        return;
    const auto& row = response.groupState.group;
    switch (response.kind) {
    case kMutationBatch:
        emit groupSelectionCountChanged(response.groupId, static_cast<uint64_t>(row.selectedCount),
                                        static_cast<uint64_t>(row.selectedBytes));
        break;
    case kMutationSetItem:
        // One item change can affect other groups, listed in changedGroupIds, so the whole view is
        // reloaded and each changed row is refreshed.
        reload();
        for (const int64_t id : response.changedGroupIds)
            emit groupRowChanged(id);
        break;
    case kMutationGroup: {
        emit groupSelectionCountChanged(response.groupId, static_cast<uint64_t>(row.selectedCount),
                                        static_cast<uint64_t>(row.selectedBytes));
        const DetailDisplayState& state = displayState_;
        // After a group-wide change the view is rebuilt in its own mode. A listed view reloads its
        // ids, a filtered view repeats its query, and otherwise the changed group is shown alone.
        if (state.mode == 1 && !state.groupIds.isEmpty())
            loadGroups(QList<qlonglong>(state.groupIds));
        else if (state.mode == 2)
            loadFilteredGroups(DP::DpuiGroupFilter(state.filter), DP::DpuiSortOption(state.sort),
                               state.groupPage.limit != 0 ? static_cast<int64_t>(state.groupPage.limit) : 20);
        else if (response.groupId > 0)
            loadGroup(response.groupId);
        break;
    }
    case kMutationIgnoreItem:
        reloadGroupBlock(response.groupId);
        break;
    case kMutationIgnoreGroup:
        // An ignored group is cut out of a listed view locally, while a filtered view is queried
        // again. In single-group mode the current id is only cleared, and the shown state stays as
        // it is.
        if (displayState_.mode == 1) {
            if (removeListedGroup(response.groupId))
                emit detailStateLoaded(displayState_);
        } else if (displayState_.mode == 2) {
            reload();
        } else if (currentGroupId_ == response.groupId) {
            currentGroupId_ = 0;
        }
        reportGroupGone(response.groupId);
        break;
    default:
        break;
    }
}

// Removes every occurrence of groupId from the ids and the blocks, then pulls the cursor back by
// the occurrences that sat before it. For example, ids [5,7,9,7,11] with nextOffset 4 have two 7s
// before the cursor. After removal the ids are [5,9,11] and nextOffset becomes 2, so the next page
// still starts at 11. Returns false when nothing was removed.
bool ResultDetailController::removeListedGroup(int64_t groupId) {
    DetailDisplayState& state = displayState_;
    const int before = static_cast<int>(std::min<uint64_t>(state.groupPage.nextOffset, state.groupIds.size()));
    int loadedOccurrences = 0;
    for (int i = 0; i < before; ++i) {
        if (state.groupIds.at(i) == groupId)
            ++loadedOccurrences;
    }
    const auto removedIds = state.groupIds.removeAll(groupId);
    const auto removedBlocks =
        state.blocks.removeIf([groupId](const DetailGroupBlock& b) { return b.group.groupId == groupId; });
    if (removedIds == 0 && removedBlocks == 0)
        return false;
    const int64_t total = state.groupIds.size();
    state.groupPage.returnedCount = static_cast<uint64_t>(state.blocks.size());
    state.groupPage.totalCount = total;
    state.groupPage.nextOffset =
        static_cast<uint64_t>(std::min<int64_t>(total, static_cast<int64_t>(before) - loadedOccurrences));
    state.groupPage.hasMore = static_cast<int64_t>(state.groupPage.nextOffset) < total;
    // If the removed group was current, the first remaining id becomes current, or 0 when the list
    // is empty.
    if (state.currentGroupId == groupId)
        state.currentGroupId = state.groupIds.isEmpty() ? 0 : state.groupIds.first();
    currentGroupId_ = state.currentGroupId;
    return true;
}

// Re-reads a group after an item in it was ignored. A listed view gets the new block in place, and
// a current single group is rebuilt. A group that no longer qualifies, for example one left with
// fewer than two items, is removed and reported gone like an ignored group.
void ResultDetailController::reloadGroupBlock(int64_t groupId) {
    if (cancelled_ || !service_)
        return;
    GroupRead read = readGroup(groupId, {});
    if (!read.ok) {
        emit errorOccurred(read.error);
        return;
    }
    if (validForMulti(read.block, groupId)) {
        if (displayState_.mode == 1) {
            for (auto& block : displayState_.blocks) {
                if (block.group.groupId == groupId)
                    block = read.block;
            }
            // The new generation makes any load still running count as superseded against this
            // in-place change.
            displayState_.generation = ++generation_;
            emit detailStateLoaded(displayState_);
        } else if (groupId == currentGroupId_) {
            DetailDisplayState state;
            state.mode = 0;
            state.groupType = groupType_;
            state.blocks = {read.block};
            state.currentGroupId = groupId;
            state.generation = ++generation_;
            displayState_ = state;
            emit detailStateLoaded(displayState_);
            emit groupItemsLoaded(toGroupItems(read.block));
        }
        emit groupSelectionCountChanged(groupId, static_cast<uint64_t>(read.block.group.selectedCount),
                                        static_cast<uint64_t>(read.block.group.selectedBytes));
        emit groupRowChanged(groupId);
        return;
    }
    if (displayState_.mode == 1) {
        if (removeListedGroup(groupId)) {
            displayState_.generation = ++generation_;
            emit detailStateLoaded(displayState_);
        }
    } else if (currentGroupId_ == groupId) {
        currentGroupId_ = 0;
    }
    reportGroupGone(groupId);
}
