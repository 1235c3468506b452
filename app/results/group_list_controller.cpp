/*
 * Serves the result window's group list in pages read from ResultDataService and hands them on as
 * signals. openFirstPage and reload start the list at the top, loadPageAt and ensureRowLoaded fill
 * in pages as rows come into view, and listRead with refresh or applyListRows reads the loaded
 * range again after a write. Each start bumps a generation counter, and every read drops its
 * result when a newer start or cancel() came in meanwhile. loadedOffsets_ holds the first row of
 * each loaded page, and all of these read or rewrite it. busy_ keeps a page load and a refresh
 * from running inside each other.
 */
#include "group_list_controller.h"

#include <algorithm>

#include "result_data_service.h"
#include "ui_log.h"

namespace {

// Moves each element into the QList; `groups` is taken by value, so callers hand it over with
// std::move and nothing is copied here.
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
    // The filter starts with onlyActive set; openFirstPage keeps that and resets only the
    // category.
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
    // Bumping the generation first makes any page load or refresh still in flight for the old list
    // drop its result; if another start or cancel() comes in during openResultPage, this call
    // drops its own result.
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
    // Only the first page counts as loaded; every later page comes through loadPageAt.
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
    // Keeps the current type, filter, sort and page size and reads page 0 again; no focused group
    // items are read, so the signal carries none and group id 0.
    auto groups = service_->queryGroupList(groupType_, filter_, sort_, {0, static_cast<uint64_t>(pageSize_)}, &page);
    if (superseded(generation))
        return;
    // queryGroupList returns an empty list on failure too, so the service's last error, not the
    // empty result, tells a failed read from an empty page.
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

ResultListRead GroupListController::listRead() const {
    ResultListRead read;
    read.listGeneration = generation_;
    read.groupType = groupType_;
    read.filter = filter_;
    read.sort = sort_;
    // Each run of consecutive loaded pages; rows between runs stay unloaded and are read when they come into
    // view.
    QList<qint64> offsets(loadedOffsets_.begin(), loadedOffsets_.end());
    // Example with pageSize_ 50: offsets {150, 0, 50} sort to 0, 50, 150. Offset 0 opens [0,50),
    // 50 touches its end and widens it to [0,100), and 150 lies past 100 and opens [150,200).
    std::sort(offsets.begin(), offsets.end());
    for (const qint64 offset : offsets) {
        if (!read.runs.empty() && offset <= read.runs.back().second)
            read.runs.back().second = std::max<int64_t>(read.runs.back().second, offset + pageSize_);
        else
            read.runs.emplace_back(offset, offset + pageSize_);
    }
    // With nothing loaded, the first page is read.
    if (read.runs.empty())
        read.runs.emplace_back(0, pageSize_);
    // The first run reaches as far as the loaded rows did when it holds them all.
    if (read.runs.size() == 1)
        read.runs.front().second = std::max<int64_t>(read.runs.front().second, loadedCount_);
    return read;
}

void GroupListController::refresh() {
    // busy_ is held for the whole synchronous read, so a refresh made while ensureRowLoaded or
    // another refresh is running returns without reading anything.
    if (cancelled_ || !service_ || busy_.exchange(true))
        return;
    ResultListRows rows = service_->readListRows(listRead());
    busy_ = false;
    // listRead stamped the generation into the read; a start or cancel during the read makes these
    // rows stale.
    if (superseded(rows.listGeneration))
        return;
    if (!rows.ok) {
        emit errorOccurred(lastErrorText(service_));
        return;
    }
    showListRows(std::move(rows));
}

bool GroupListController::applyListRows(const ResultListRows& rows) {
    // Rows are also refused while a page load or refresh holds busy_.
    if (!rows.ok || rows.runs.empty() || superseded(rows.listGeneration) || busy_)
        return false;
    showListRows(rows);
    return true;
}

void GroupListController::showListRows(ResultListRows rows) {
    std::vector<ResultListRun>& runs = rows.runs;
    const int64_t total = rows.totalCount;
    // A refresh that keeps the number of listed groups (a selection, a delete that leaves every group)
    // writes the rows it read over the loaded ones; any other starts the list anew.
    const bool inPlace = total > 0 && total == totalGroups_ && !runs.front().rows.empty();
    // pageResult_ describes the first run as if it were one page. Example: a run [0,100) that
    // returned 80 rows gives offset 0, limit 100, returnedCount 80, nextOffset 80, and hasMore
    // true only if the total exceeds 80.
    DP::DpuiPageResult first;
    first.offset = static_cast<uint64_t>(runs.front().start);
    first.totalCount = total;
    first.limit = static_cast<uint64_t>(runs.front().end - runs.front().start);
    first.returnedCount = runs.front().rows.size();
    first.nextOffset = first.offset + first.returnedCount;
    first.hasMore = static_cast<int64_t>(first.nextOffset) < first.totalCount;
    pageResult_ = first;
    totalGroups_ = static_cast<int>(total);
    loadedCount_ = static_cast<int>(first.nextOffset);
    // Only the pages read here count as loaded: one loaded meanwhile may show rows from before the write.
    const QSet<qint64> loadedBefore = loadedOffsets_;
    loadedOffsets_.clear();
    for (const ResultListRun& run : runs) {
        const int64_t end = run.start + static_cast<int64_t>(run.rows.size());
        loadedCount_ = std::max<int>(loadedCount_, static_cast<int>(end));
        // Each run is marked page by page from its start: a run at 0 with 120 rows and pageSize_
        // 50 marks 0, 50 and 100.
        for (int64_t page = run.start; page < end; page += pageSize_)
            loadedOffsets_.insert(page);
    }
    // When every run came back empty, the first run's start is still marked, so the set is never
    // empty.
    if (loadedOffsets_.isEmpty())
        loadedOffsets_.insert(runs.front().start);
    if (inPlace) {
        QList<ResultGroupDetail::GroupRows> rowsAt;
        for (ResultListRun& run : runs) {
            if (!run.rows.empty())
                rowsAt.append({static_cast<int>(run.start), toList(std::move(run.rows))});
        }
        // The other loaded pages go back to placeholders, to be read again when they come into view.
        for (const qint64 offset : loadedBefore) {
            // The placeholder count is clipped to the list end: with total 120, a page at 100 gets
            // 20 empty rows, and pages wholly past the end get none.
            const int64_t size = std::min<int64_t>(pageSize_, total - offset);
            if (!loadedOffsets_.contains(offset) && size > 0)
                rowsAt.append({static_cast<int>(offset), QList<DP::DpuiGroupListItem>(size)});
        }
        emit loadedRowsRefreshed(rowsAt);
        return;
    }
    // The number of groups changed, so the first run replaces the list and each later non-empty
    // run is appended at its start.
    emit firstPageLoaded(toList(std::move(runs.front().rows)), totalGroups_, {}, 0);
    for (size_t i = 1; i < runs.size(); ++i) {
        if (!runs[i].rows.empty())
            emit groupsAppended(static_cast<int>(runs[i].start), toList(std::move(runs[i].rows)));
    }
}

void GroupListController::loadPageAt(int row, int generation) {
    if (row < 0 || pageSize_ == 0 || !service_)
        return;
    // Rounds down to the page start, e.g. row 123 with pageSize_ 50 gives offset 100.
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
    // pageResult_ advances only when this page directly follows it, so it keeps describing the
    // unbroken stretch from the top.
    if (static_cast<uint64_t>(offset) == pageResult_.nextOffset)
        pageResult_ = page;
    loadedOffsets_.insert(offset);
    loadedCount_ = std::max<int>(loadedCount_, static_cast<int>(offset + static_cast<int64_t>(page.returnedCount)));
    emit groupsAppended(static_cast<int>(offset), toList(std::move(groups)));
}

void GroupListController::ensureRowLoaded(int row) {
    if (row < 0 || row >= totalGroups_ || cancelled_)
        return;
    // A call made while another load runs, such as one from a slot of groupsAppended, only records
    // its row; the running loop picks up the latest recorded row.
    if (busy_.exchange(true)) {
        pendingRow_ = row;
        return;
    }
    const int generation = generation_;
    // The loop ends on cancel or when a new list start changes the generation; a row recorded
    // meanwhile for the old list is then dropped.
    while (pageSize_ != 0 && !cancelled_ && generation_ == generation) {
        pendingRow_ = -1;
        loadPageAt(row, generation);
        row = pendingRow_;
        if (row < 0)
            break;
    }
    busy_ = false;
}
