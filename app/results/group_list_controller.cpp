#include "group_list_controller.h"

#include <algorithm>

#include "result_data_service.h"
#include "ui_log.h"

namespace {

QList<DP::DpuiGroupListItem> toList(std::vector<DP::DpuiGroupListItem> groups) {
    QList<DP::DpuiGroupListItem> list;
    list.reserve(static_cast<qsizetype>(groups.size()));
    for (auto& group : groups)
        list.append(std::move(group));
    return list;
}

}  // namespace

GroupListController::GroupListController(ResultDataService* service, QObject* parent)
    : QObject(parent), service_(service) {
    filter_.onlyActive = true;
}

void GroupListController::openFirstPage(DP::DpuiGroupType groupType) {
    if (cancelled_ || !service_)
        return;
    groupType_ = groupType;
    category_ = 0;
    filter_.category = 0;
    pageSize_ = 50;
    sort_ = {7, 1};
    const int generation = ++generation_;
    ResultPageLoad load = service_->openResultPage(groupType, pageSize_);
    if (superseded(generation))
        return;
    if (!load.ok) {
        emit errorOccurred(QString::fromStdString(load.errorText));
        return;
    }
    UiLog::info("[GroupListCtrl] openFirstPage field={} order={} groupCount={}", 7, 1,
                load.state.overview.groupCount);
    pageResult_ = load.state.groupPage;
    totalGroups_ = static_cast<int>(pageResult_.totalCount);
    loadedCount_ = static_cast<int>(pageResult_.returnedCount);
    pendingRow_ = -1;
    loadedOffsets_ = {static_cast<qint64>(pageResult_.offset)};
    QList<DP::DpuiGroupItemView> focused;
    for (auto& item : load.state.firstGroupItems)
        focused.append(std::move(item));
    emit firstPageLoaded(toList(std::move(load.state.groups)), totalGroups_, focused, load.state.firstGroupId);
}

void GroupListController::reload() {
    if (cancelled_ || !service_)
        return;
    const int generation = ++generation_;
    DP::DpuiPageResult page;
    auto groups = service_->queryGroupList(groupType_, filter_, sort_, {0, static_cast<uint64_t>(pageSize_)}, &page);
    if (superseded(generation))
        return;
    const QString error = lastErrorText(service_);
    if (!error.isEmpty()) {
        emit errorOccurred(error);
        return;
    }
    pageResult_ = page;
    totalGroups_ = static_cast<int>(page.totalCount);
    loadedCount_ = static_cast<int>(page.returnedCount);
    pendingRow_ = -1;
    loadedOffsets_ = {0};
    emit firstPageLoaded(toList(std::move(groups)), totalGroups_, {}, 0);
}

void GroupListController::refresh() {
    if (cancelled_ || !service_ || busy_.exchange(true))
        return;
    const int generation = generation_;
    // The loaded range starts at the smallest loaded offset and is re-read in pages the engine accepts.
    const int64_t start = loadedOffsets_.isEmpty() ? 0 : *std::min_element(loadedOffsets_.begin(), loadedOffsets_.end());
    const int64_t wanted = loadedCount_ > start ? loadedCount_ - start : pageSize_;
    std::vector<DP::DpuiGroupListItem> rows;
    DP::DpuiPageResult combined;
    combined.offset = static_cast<uint64_t>(start);
    QString error;
    int64_t offset = start;
    while (offset - start < wanted) {
        const int64_t limit = std::min<int64_t>(kMaxQueryPage, wanted - (offset - start));
        DP::DpuiPageResult page;
        auto groups = service_->queryGroupList(groupType_, filter_, sort_,
                                               {static_cast<uint64_t>(offset), static_cast<uint64_t>(limit)}, &page);
        error = lastErrorText(service_);
        if (!error.isEmpty() || superseded(generation))
            break;
        rows.insert(rows.end(), std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()));
        combined.totalCount = page.totalCount;
        offset += static_cast<int64_t>(page.returnedCount);
        if (page.returnedCount < static_cast<uint64_t>(limit))
            break;
    }
    busy_ = false;
    if (superseded(generation))
        return;
    if (!error.isEmpty()) {
        emit errorOccurred(error);
        return;
    }
    combined.limit = static_cast<uint64_t>(wanted);
    combined.returnedCount = rows.size();
    combined.nextOffset = combined.offset + combined.returnedCount;
    combined.hasMore = static_cast<int64_t>(combined.nextOffset) < combined.totalCount;
    pageResult_ = combined;
    totalGroups_ = static_cast<int>(combined.totalCount);
    loadedCount_ = static_cast<int>(combined.nextOffset);
    loadedOffsets_.clear();
    for (int64_t page = start; page < loadedCount_; page += pageSize_)
        loadedOffsets_.insert(page);
    if (loadedOffsets_.isEmpty())
        loadedOffsets_.insert(start);
    emit firstPageLoaded(toList(std::move(rows)), totalGroups_, {}, 0);
}

void GroupListController::loadPageAt(int row, int generation) {
    if (row < 0 || pageSize_ == 0 || !service_)
        return;
    const int64_t offset = row - (row % pageSize_);
    if (loadedOffsets_.contains(offset))
        return;
    DP::DpuiPageResult page;
    auto groups = service_->queryGroupList(groupType_, filter_, sort_,
                                           {static_cast<uint64_t>(offset), static_cast<uint64_t>(pageSize_)}, &page);
    if (superseded(generation))
        return;
    const QString error = lastErrorText(service_);
    if (!error.isEmpty()) {
        emit errorOccurred(error);
        return;
    }
    if (static_cast<uint64_t>(offset) == pageResult_.nextOffset)
        pageResult_ = page;
    loadedOffsets_.insert(offset);
    loadedCount_ = std::max<int>(loadedCount_, static_cast<int>(offset + static_cast<int64_t>(page.returnedCount)));
    emit groupsAppended(static_cast<int>(offset), toList(std::move(groups)));
}

void GroupListController::ensureRowLoaded(int row) {
    if (row < 0 || row >= totalGroups_ || cancelled_)
        return;
    if (busy_.exchange(true)) {
        pendingRow_ = row;
        return;
    }
    const int generation = generation_;
    while (pageSize_ != 0 && !cancelled_ && generation_ == generation) {
        pendingRow_ = -1;
        loadPageAt(row, generation);
        row = pendingRow_;
        if (row < 0)
            break;
    }
    busy_ = false;
}
