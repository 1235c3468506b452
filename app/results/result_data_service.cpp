/*
 * Reads and writes one scan result database for the result window. ResultDataService keeps its own
 * facade connection for page, list, item, summary and category reads, and records the outcome of
 * each read in hasError_ and lastError_. Writes go as ResultMutationRequest through submitMutation
 * to a ResultMutationWorker on a thread started on demand. For each request the worker opens its
 * own connection, runs the selection or ignore mutation, gathers the summary, list rows and
 * ignored paths, and sends a ResultMutationResponse back by queued signal. Request ids must be
 * reserved before use; beginMutationShutdown stops the worker once no request is pending, and the
 * destructor joins it.
 */
#include "result_data_service.h"

#include <QThread>

#include <algorithm>
#include <limits>

#include "app_settings.h"
#include "setting_keys.h"
#include "ui_log.h"

namespace {

// Page sizes for the item walks of the ignore mutations: the folder path lookup and the
// ignore-group path collection.
constexpr uint64_t kFolderLookupPage = 200;
constexpr uint64_t kIgnorePathPage = 500;
// The group list is read again in pages of at most this many rows (the engine's page limit).
constexpr int64_t kListReadPage = 500;

// The queued connections to and from the worker thread carry these types, so they are registered
// before the first connect in startWorker.
void registerMutationMetaTypes() {
    qRegisterMetaType<ResultMutationRequest>("ResultMutationRequest");
    qRegisterMetaType<ResultMutationResponse>("ResultMutationResponse");
}

// Walks a group's items that are not ignored, page by page in default order, until `visit` says stop.
// False when a read failed.
template <typename Visit>
bool forEachActiveItem(const DP::DpuiFacadeService& facade, int64_t sessionId, int32_t groupType, int64_t groupId,
                       uint64_t pageSize, Visit visit) {
    // Starts at offset 0 with the default item filter and sort; each further page continues from
    // the engine's nextOffset.
    DP::DpuiPageOption page{0, pageSize};
    for (;;) {
        std::vector<DP::DpuiGroupItemView> items;
        DP::DpuiPageResult result;
        if (!facade.QueryGroupItems(sessionId, groupType, groupId, DP::DpuiItemFilter{}, DP::DpuiSortOption{}, page,
                                    nullptr, &items, &result, nullptr, nullptr))
            return false;
        for (const auto& item : items) {
            if (!visit(item))
                return true;
        }
        // A page with no rows ends the walk even while hasMore is set, so the walk cannot loop on
        // the same offset.
        if (!result.hasMore || result.returnedCount == 0)
            return true;
        page.offset = result.nextOffset;
    }
}

DP::DpuiOpenResultPageRequest groupListRequest(int64_t sessionId, DP::DpuiGroupType groupType,
                                               const DP::DpuiGroupFilter& filter,
                                               const DP::DpuiSortOption& sort,
                                               const DP::DpuiPageOption& page) {
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = sessionId;
    request.groupType = groupType;
    request.category = filter.category;
    // useFilter is always set here, unlike openResultPage, so the caller's filter and its category
    // apply.
    request.useFilter = true;
    request.filter = filter;
    request.sort = sort;
    request.page = page;
    return request;
}

// Reads each run of `read` page by page; a run stops early at the end of the list.
bool readListRuns(const DP::DpuiFacadeService& facade, int64_t sessionId, const ResultListRead& read,
                  ResultListRows* rows, DP::DpuiError* error) {
    // The list generation travels with the rows, so the controller can tell whether its list
    // changed since listRead.
    rows->listGeneration = read.listGeneration;
    for (const auto& [start, end] : read.runs) {
        ResultListRun run{start, end, {}};
        int64_t offset = start;
        while (offset < end) {
            // Example: a run [0,1200) is read as pages of 500, 500 and 200 rows.
            const int64_t limit = std::min(kListReadPage, end - offset);
            std::vector<DP::DpuiGroupListItem> groups;
            DP::DpuiPageResult page;
            const DP::DpuiPageOption option{static_cast<uint64_t>(offset), static_cast<uint64_t>(limit)};
            if (!facade.QueryGroupList(
                    groupListRequest(sessionId, read.groupType, read.filter, read.sort, option), &groups,
                    &page, error))
                return false;
            run.rows.insert(run.rows.end(), std::make_move_iterator(groups.begin()),
                            std::make_move_iterator(groups.end()));
            // Each page overwrites totalCount, so the count of the last page read wins.
            rows->totalCount = page.totalCount;
            offset += static_cast<int64_t>(page.returnedCount);
            // A short page means the list ended before the run did; the run then keeps fewer rows
            // than end minus start, and nothing past the end is asked for.
            if (page.returnedCount < static_cast<uint64_t>(limit))
                break;
        }
        rows->runs.push_back(std::move(run));
    }
    // A failed page returns before this point, leaving ok false and the runs read so far in place.
    rows->ok = true;
    return true;
}

}  // namespace

// Gives the message alone, or "message: detail" when there is a detail.
std::string formatDpuiError(const DP::DpuiError& error) {
    return error.detail.empty() ? error.message : error.message + ": " + error.detail;
}

// Reads, adds to and writes back the running total, and saves the settings file on every call.
void addTotalCleanedBytes(int64_t bytes) {
    AppSettings* settings = AppSettings::instance();
    settings->setInt64(SettingKeys::StatsTotalCleanedBytes,
                       settings->getInt64(SettingKeys::StatsTotalCleanedBytes) + bytes);
    settings->save(AppSettings::settingsFilePath());
}

QString lastErrorText(const ResultDataService* service) {
    if (!service || !service->hasError())
        return {};
    return QString::fromStdString(service->lastError().message);
}

// ---------------------------------------------------------------- worker

ResultMutationWorker::ResultMutationWorker(const QString& dbPath, std::shared_ptr<std::atomic<bool>> dropQueued)
    : dbPath_(dbPath), dropQueued_(std::move(dropQueued)) {}

// Once tear-down sets dropQueued, a queued request returns without touching the database and
// without emitting a response.
void ResultMutationWorker::execute(ResultMutationRequest request) {
    if (dropQueued_->load())
        return;
    ResultMutationResponse response;
    // The response echoes the request's ids and scope first, so the window can match it even when
    // executeOne fails before writing anything else.
    response.requestId = request.requestId;
    response.viewGeneration = request.viewGeneration;
    response.selectionScope = request.selectionScope;
    response.kind = request.kind;
    switch (request.kind) {
    case kMutationBatch:
        response.groupId = request.batch.groupId;
        response.groupType = static_cast<DP::DpuiGroupType>(request.batch.groupType);
        if (!request.batch.entries.empty()) {
            // A batch reports only its first entry's file id and selection state.
            response.fileId = request.batch.entries.front().fileId;
            response.selected = request.batch.entries.front().selected;
        }
        break;
    case kMutationSetItem:
        response.groupId = request.setItem.groupId;
        response.groupType = static_cast<DP::DpuiGroupType>(request.setItem.groupType);
        response.itemIndex = request.setItem.itemIndex;
        response.fileId = request.setItem.fileId;
        response.itemKind = request.setItem.itemKind;
        response.selected = request.setItem.selected;
        break;
    case kMutationGroup:
        response.groupId = request.group.groupId;
        response.groupType = static_cast<DP::DpuiGroupType>(request.group.groupType);
        break;
    case kMutationScoped:
        response.groupType = static_cast<DP::DpuiGroupType>(request.scoped.groupType);
        break;
    case kMutationIgnoreItem:
        response.groupId = request.ignoreItem.groupId;
        response.fileId = request.ignoreItem.fileId;
        response.groupType = request.ignoreItem.groupType;
        // A folder ignore carries its item index and kind in setItem, not in ignoreItem.
        if (request.setItem.itemKind == "folder") {
            response.itemIndex = request.setItem.itemIndex;
            response.itemKind = "folder";
        }
        break;
    case kMutationIgnoreGroup:
        response.groupId = request.ignoreGroup.groupId;
        response.groupType = static_cast<DP::DpuiGroupType>(request.ignoreGroup.groupType);
        break;
    default:
        break;
    }
    executeOne(request, &response);
    emit mutationCompleted(response);
}

void ResultMutationWorker::executeOne(const ResultMutationRequest& request, ResultMutationResponse* response) {
    // Each request opens its own connection on the worker thread and closes it at the end instead
    // of sharing the service's facade_.
    DP::DpuiFacadeService facade;
    DP::DpuiError error;
    if (!facade.OpenResultDb(dbPath_.toUtf8().constData(), &error)) {
        // execute still emits the response, carrying only this error text.
        response->errorText = formatDpuiError(error);
        return;
    }
    auto& summary = response->groupState.summary;
    bool ok = false;
    switch (request.kind) {
    case kMutationBatch:
        ok = facade.BatchUpdateSelection(request.batch, &response->groupState, &error);
        break;
    case kMutationSetItem:
        ok = facade.SetItemSelection(request.setItem, &response->hint, &error);
        if (ok) {
            // The summary read after a single-item change passes no error object, so a failed
            // summary read adds no error text.
            response->changedGroupIds = response->hint.affectedGroupIds;
            facade.GetSelectionSummary(request.setItem.sessionId, &summary, nullptr);
        }
        break;
    case kMutationGroup:
        ok = facade.UpdateGroupSelection(request.group, &response->groupState, &error);
        break;
    case kMutationScoped: {
        const uint64_t id = request.requestId;
        const int generation = request.viewGeneration;
        ok = facade.ApplyScopedSelection(request.scoped, &response->hint, &error,
                                         [this, id, generation](uint64_t done, uint64_t total) {
                                             emit selectionProgress(id, generation, done, total);
                                         });
        response->ok = ok;
        if (!ok) {
            response->errorText = formatDpuiError(error);
            // A failed scoped write that still changed some groups goes on to read the summary and
            // list rows, so the window sees the partial change together with the error.
            if (response->hint.affectedGroupIds.empty())
                break;
        }
        DP::DpuiError summaryError;
        response->summaryOk = facade.GetSelectionSummary(request.scoped.sessionId, &summary, &summaryError);
        if (!response->summaryOk) {
            std::string& text = response->errorText;
            if (!text.empty())
                text += "; ";
            // Errors accumulate: a failed write followed by a failed summary read gives "write
            // error; selection summary refresh failed: summary error".
            text += "selection summary refresh failed";
            const std::string detail = formatDpuiError(summaryError);
            if (!detail.empty())
                text += ": " + detail;
        }
        // The list's loaded rows as the write left them, so the window need not read them itself; when this
        // read fails the window reads them and reports the error.
        if (!request.listRead.runs.empty())
            readListRuns(facade, request.scoped.sessionId, request.listRead, &response->listRows, nullptr);
        break;
    }
    case kMutationIgnoreItem:
        // The folder's path comes from walking the group's items for the one with the same item
        // index; the walk stops there, and an empty path adds nothing.
        if (request.setItem.itemKind == "folder") {
            const auto& item = request.setItem;
            forEachActiveItem(facade, item.sessionId, item.groupType, item.groupId, kFolderLookupPage,
                              [&](const DP::DpuiGroupItemView& view) {
                                  if (view.itemIndex != item.itemIndex)
                                      return true;
                                  if (!view.path.empty())
                                      response->ignoredPaths.push_back(view.path);
                                  return false;
                              });
            ok = facade.IgnoreItemMutation({item.sessionId, item.groupType, item.groupId, item.itemIndex},
                                           &response->hint, &error);
        } else {
            // The path comes from the item's own table: a cloud item's id is no `files` row.
            const auto& item = request.ignoreItem;
            std::string path;
            // Because of &&, the ignore runs only after the path lookup succeeded; a failed lookup
            // leaves the item as it was.
            ok = facade.GetIgnorePathOfFile(item.sessionId, item.groupType, item.groupId, item.fileId, &path,
                                            &error) &&
                 facade.IgnoreFileMutation(item.sessionId, item.groupType, item.groupId, item.fileId,
                                           &response->hint, &error);
            if (!path.empty())
                response->ignoredPaths.push_back(path);
        }
        break;
    case kMutationIgnoreGroup: {
        const auto& group = request.ignoreGroup;
        bool lookedUp = true;
        const bool read = forEachActiveItem(facade, group.sessionId, group.groupType, group.groupId,
                                            kIgnorePathPage, [&](const DP::DpuiGroupItemView& view) {
                                                std::string path = view.path;
                                                // Files get their path from GetIgnorePathOfFile, and
                                                // other kinds keep the view's path; the first failed
                                                // lookup stops the walk.
                                                if (view.itemKind == "file")
                                                    lookedUp = facade.GetIgnorePathOfFile(
                                                        group.sessionId, group.groupType, group.groupId,
                                                        view.fileId, &path, nullptr);
                                                if (lookedUp && !path.empty())
                                                    response->ignoredPaths.push_back(path);
                                                return lookedUp;
                                            }) &&
                          lookedUp;
        // A failed walk or lookup leaves no paths at all rather than only some of them; the group
        // is still ignored below.
        if (!read)
            response->ignoredPaths.clear();
        ok = facade.IgnoreGroupMutation(group, &response->hint, &error);
        break;
    }
    default:
        // An unknown kind fails with its number as the detail.
        error = {DP::DpuiErrorCode::InvalidArgument, "unknown mutation kind", std::to_string(request.kind)};
        break;
    }
    // Scoped requests set ok and errorText themselves above; every other kind is settled here.
    if (request.kind != kMutationScoped) {
        response->ok = ok;
        if (ok && (request.kind == kMutationIgnoreItem || request.kind == kMutationIgnoreGroup)) {
            const int64_t session = request.kind == kMutationIgnoreItem ? request.ignoreItem.sessionId
                                                                        : request.ignoreGroup.sessionId;
            facade.GetSelectionSummary(session, &summary, nullptr);
        }
        if (!ok) {
            // A failed mutation returns no paths; onWorkerCompleted also adds paths only when ok
            // is set.
            response->ignoredPaths.clear();
            if (response->errorText.empty())
                response->errorText = formatDpuiError(error);
        }
    }
    facade.CloseResultDb();
}

// ---------------------------------------------------------------- service

ResultDataService::ResultDataService(const QString& dbPath, int64_t sessionId, QObject* parent)
    : QObject(parent), dbPath_(dbPath), sessionId_(sessionId) {
    DP::DpuiError error;
    // On failure the error stays recorded and the schema step is skipped; openResultPage then
    // reports the database as not open.
    dbOpen_ = facade_.OpenResultDb(dbPath_.toUtf8().constData(), &error);
    if (!dbOpen_) {
        fail(error);
        UiLog::error("[ResultDataService] OpenResultDb failed: {} ({})", static_cast<int>(error.code),
                     error.message);
        return;
    }
    // A result saved by an older version is brought to the current schema before anything of it is read;
    // as before a scan, a failure is only logged.
    DP::DpuiError schemaError;
    if (!facade_.InitializeResultSchema(&schemaError))
        UiLog::error("[ResultDataService] InitializeResultSchema failed: {} detail={}", schemaError.message,
                     schemaError.detail);
}

ResultDataService::~ResultDataService() {
    // Refuses new submissions before joining the worker, then waits for the running request to
    // return.
    accepting_ = false;
    stopWorker(true);
}

// hasError_ and lastError_ describe only the latest call that set them: each read calls succeed()
// when it works, so an earlier failure is forgotten.
void ResultDataService::fail(const DP::DpuiError& error) {
    hasError_ = true;
    lastError_ = error;
}

void ResultDataService::succeed() {
    hasError_ = false;
    lastError_ = {};
}

bool ResultDataService::isCloudSession() const { return session_.rootPath.rfind("cloud://", 0) == 0; }

ResultPageLoad ResultDataService::openResultPage(DP::DpuiGroupType groupType, int64_t pageLimit) {
    ResultPageLoad load;
    // Clears the previous error, so hasError_ reflects only this load.
    succeed();
    if (!dbOpen_) {
        fail({DP::DpuiErrorCode::DbError, "Result database is not open.", dbPath_.toStdString()});
        load.errorText = lastError_.message;
        return load;
    }
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = sessionId_;
    request.groupType = groupType;
    request.category = 0;
    request.useFilter = false;
    request.filter.onlyActive = true;
    request.sort = {7, 1};
    // A negative page limit is clamped to 0.
    request.page = {0, static_cast<uint64_t>(std::max<int64_t>(pageLimit, 0))};
    request.loadFirstGroupItems = true;

    DP::DpuiMutationRefreshHint hint;
    DP::DpuiError repairError;
    // The repair runs before the page is opened; if it fails, the error is recorded and logged,
    // but the page is still opened.
    const bool repaired = facade_.RepairDeletedItemsDbState(sessionId_, groupType, &hint, &repairError);
    if (!repaired) {
        fail(repairError);
        UiLog::error("[ResultDataService] RepairDeletedItemsDbState failed: {} detail={}", repairError.message,
                     repairError.detail);
        load.errorText = repairError.message;
    } else if (hint.repairedBytes > 0) {
        UiLog::info("[ResultDataService] repaired deletes removed {} bytes sessionId={}", hint.repairedBytes,
                    sessionId_);
        // Repaired bytes are added to the StatsTotalCleanedBytes total.
        addTotalCleanedBytes(hint.repairedBytes);
    }
    DP::DpuiError error;
    if (facade_.OpenResultPage(request, &load.state, &error)) {
        // A failed repair keeps its error even when the page opened: load.ok is then true while
        // hasError() still reports the repair.
        if (repaired)
            succeed();
        session_ = load.state.session;
        load.ok = true;
    } else {
        fail(error);
        UiLog::error("[ResultDataService] OpenResultPage failed: {}", error.message);
        load.errorText = error.message;
    }
    return load;
}

std::vector<DP::DpuiGroupListItem> ResultDataService::queryGroupList(DP::DpuiGroupType groupType,
                                                                     const DP::DpuiGroupFilter& filter,
                                                                     const DP::DpuiSortOption& sort,
                                                                     const DP::DpuiPageOption& page,
                                                                     DP::DpuiPageResult* pageResult) {
    std::vector<DP::DpuiGroupListItem> groups;
    DP::DpuiPageResult result;
    DP::DpuiError error;
    if (!facade_.QueryGroupList(groupListRequest(sessionId_, groupType, filter, sort, page), &groups, &result,
                                &error)) {
        fail(error);
        UiLog::error("[ResultDataService] queryGroupList failed: {}", error.message);
        // On failure the caller gets an empty list and *pageResult is left untouched;
        // lastErrorText tells a failure from an empty page.
        return {};
    }
    succeed();
    if (pageResult)
        *pageResult = result;
    return groups;
}

ResultListRows ResultDataService::readListRows(const ResultListRead& read) {
    ResultListRows rows;
    DP::DpuiError error;
    // A failed read returns rows with ok false and the runs read so far.
    if (!readListRuns(facade_, sessionId_, read, &rows, &error)) {
        fail(error);
        UiLog::error("[ResultDataService] readListRows failed: {}", error.message);
        return rows;
    }
    succeed();
    return rows;
}

std::vector<DP::DpuiGroupItemView> ResultDataService::queryGroupItems(DP::DpuiGroupType groupType, int64_t groupId,
                                                                      const DP::DpuiItemFilter& filter,
                                                                      const DP::DpuiSortOption& sort,
                                                                      const DP::DpuiPageOption& page,
                                                                      DP::DpuiPageResult* pageResult,
                                                                      DP::DpuiGroupListItem* group) {
    std::vector<DP::DpuiGroupItemView> items;
    DP::DpuiError error;
    if (!facade_.QueryGroupItems(sessionId_, groupType, groupId, filter, sort, page, group, &items, pageResult,
                                 nullptr, &error)) {
        fail(error);
        UiLog::error("[ResultDataService] queryGroupItems failed: {}", error.message);
        return {};
    }
    succeed();
    return items;
}

void ResultDataService::refreshGroupSelectionCounts(DP::DpuiGroupType groupType, const std::vector<int64_t>& groupIds,
                                                    std::map<int64_t, GroupSelectionCount>* counts) {
    // With no ids the map is not even cleared. Otherwise it is rebuilt from one FocusGroup per id,
    // groups whose focus fails are left out, and the error state is not touched.
    if (!counts || groupIds.empty())
        return;
    counts->clear();
    for (const int64_t id : groupIds) {
        DP::DpuiGroupListItem row;
        std::vector<DP::DpuiGroupItemView> items;
        if (facade_.FocusGroup({sessionId_, groupType, id}, &row, &items, nullptr, nullptr))
            (*counts)[id] = {row.selectedCount, row.selectedBytes};
    }
}

DP::DpuiSelectionSummary ResultDataService::getSelectionSummary() {
    DP::DpuiSelectionSummary summary;
    DP::DpuiError error;
    if (!facade_.GetSelectionSummary(sessionId_, &summary, &error)) {
        fail(error);
        UiLog::error("[ResultDataService] getSelectionSummary failed: {}", error.message);
        return {};
    }
    succeed();
    return summary;
}

std::vector<DP::DpuiCategoryStat> ResultDataService::getCategoryStats() {
    std::vector<DP::DpuiCategoryStat> stats;
    DP::DpuiError error;
    if (!facade_.GetCategoryStats(sessionId_, &stats, &error)) {
        fail(error);
        UiLog::error("[ResultDataService] getCategoryStats failed: {}", error.message);
        return {};
    }
    succeed();
    return stats;
}

uint64_t ResultDataService::reserveRequestId() {
    // 0 is the refusal value, which submitMutation treats as no id.
    if (!accepting_ || idsExhausted_)
        return 0;
    const uint64_t id = nextRequestId_;
    reservedIds_.insert(id);
    // The largest id is still handed out once; the counter then stops instead of wrapping to 0,
    // and every later reservation is refused.
    if (id == std::numeric_limits<uint64_t>::max()) {
        idsExhausted_ = true;
        UiLog::error("[ResultDataService] Mutation request ID exhausted; rejecting unassigned mutations.");
        return id;
    }
    ++nextRequestId_;
    return id;
}

bool ResultDataService::submitMutation(ResultMutationRequest request) {
    if (!accepting_) {
        UiLog::error("[ResultDataService] Mutation request rejected: service is not accepting mutations.");
        return false;
    }
    // A request with id 0 gets an id reserved here; a request with any other id must carry one
    // returned by reserveRequestId.
    if (request.requestId == 0) {
        request.requestId = reserveRequestId();
        if (request.requestId == 0) {
            UiLog::error("[ResultDataService] Mutation request rejected: request ID space is exhausted.");
            return false;
        }
    }
    // Removing the id uses up the reservation, so each reserved id is submitted once; a second
    // submit with the same id is refused.
    if (!reservedIds_.remove(request.requestId)) {
        UiLog::error("[ResultDataService] Mutation request rejected: request ID is not reserved.");
        return false;
    }
    startWorker();
    // pendingCount_ counts submissions not yet answered in onWorkerCompleted; the shutdown waits
    // until it reaches 0.
    ++pendingCount_;
    emit mutationRequested(request);
    return true;
}

void ResultDataService::startWorker() {
    // The worker starts on the first submission, and again after stopWorker has cleared it.
    if (workerThread_)
        return;
    registerMutationMetaTypes();
    workerThread_ = new QThread;
    workerThread_->setObjectName("ResultMutationWorker");
    worker_ = new ResultMutationWorker(dbPath_, dropQueued_);
    worker_->moveToThread(workerThread_);
    connect(this, &ResultDataService::mutationRequested, worker_, &ResultMutationWorker::execute,
            Qt::QueuedConnection);
    connect(worker_, &ResultMutationWorker::mutationCompleted, this, &ResultDataService::onWorkerCompleted,
            Qt::QueuedConnection);
    connect(worker_, &ResultMutationWorker::selectionProgress, this, &ResultDataService::selectionProgress,
            Qt::QueuedConnection);
    // Both objects delete themselves once the thread's loop has finished, so stopping only needs
    // to quit the thread.
    connect(workerThread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(workerThread_, &QThread::finished, workerThread_, &QObject::deleteLater);
    workerThread_->start(QThread::InheritPriority);
}

void ResultDataService::stopWorker(bool waitForIt) {
    if (!workerThread_)
        return;
    QThread* thread = workerThread_;
    // The pointers are cleared first, so a later startWorker builds a new thread and worker.
    workerThread_ = nullptr;
    worker_ = nullptr;
    if (!waitForIt) {
        // Without waiting, the thread only quits; deletion follows from the finished connections.
        thread->quit();
        return;
    }
    // Tear-down: nothing queued runs any more; the running request returns before the thread is joined.
    dropQueued_->store(true);
    disconnect(this, &ResultDataService::mutationRequested, nullptr, nullptr);
    thread->quit();
    thread->wait();
}

void ResultDataService::onWorkerCompleted(const ResultMutationResponse& response) {
    // Paths from a successful ignore are appended to the general ignored-paths setting, with
    // duplicates removed.
    if (response.ok && !response.ignoredPaths.empty()) {
        AppSettings* settings = AppSettings::instance();
        QStringList paths = settings->getStringList(SettingKeys::GeneralIgnoredPaths);
        for (const std::string& path : response.ignoredPaths) {
            if (!path.empty())
                paths.append(QString::fromStdString(path));
        }
        paths.removeDuplicates();
        settings->setStringList(SettingKeys::GeneralIgnoredPaths, paths);
    }
    emit mutationCompleted(response);
    // The count never goes below 0; when a shutdown is waiting and this was the last pending
    // request, the worker stops and the completion is announced here.
    if (pendingCount_ > 0)
        --pendingCount_;
    if (shutdownRequested_ && pendingCount_ == 0 && workerThread_) {
        stopWorker(false);
        emit mutationShutdownCompleted();
    }
}

bool ResultDataService::beginMutationShutdown() {
    accepting_ = false;
    shutdownRequested_ = true;
    // With requests still pending, the shutdown finishes later in onWorkerCompleted and this
    // returns false; otherwise it finishes now.
    if (pendingCount_ > 0)
        return false;
    stopWorker(false);
    emit mutationShutdownCompleted();
    return true;
}

// ---------------------------------------------------------------- request builders

std::optional<ResultMutationRequest> makeScopedSelectionRequest(const ScopedSelectionContext& context,
                                                                bool listedGroups, int exactOnly, int action,
                                                                int32_t rule) {
    ResultMutationRequest request;
    request.kind = kMutationScoped;
    request.viewGeneration = context.viewGeneration;
    request.scoped.sessionId = context.sessionId;
    request.scoped.groupType = context.groupType;
    // Only 1 turns on exact duplicates; any other value turns it off.
    request.scoped.exactDuplicatesOnly = exactOnly == 1 ? 1 : 0;
    request.scoped.rule = rule;
    // Actions 0, 1 and 2 map to apply-rule, select-all and clear-all; any other action clears.
    switch (action) {
    case 0: request.scoped.op = DP::kApplyRule; break;
    case 1: request.scoped.op = DP::kSelectAll; break;
    case 2: request.scoped.op = DP::kClearAll; break;
    default: request.scoped.op = DP::kClearAll; break;
    }
    if (listedGroups) {
        // selectionScope is 1 for listed groups, 2 for filtered groups and 0 in
        // makeGroupSmartSelectionRequest; the worker copies it into the response.
        request.selectionScope = 1;
        request.scoped.scope = DP::kScopeListedGroups;
        // Ids of 0 or below are dropped; with none left the current group is used, and without a
        // current group no request is built.
        for (const int64_t id : context.chosenGroupIds) {
            if (id > 0)
                request.scoped.groupIds.push_back(id);
        }
        if (request.scoped.groupIds.empty() && context.currentGroupId > 0)
            request.scoped.groupIds.push_back(context.currentGroupId);
        if (request.scoped.groupIds.empty())
            return std::nullopt;
    } else {
        request.selectionScope = 2;
        request.scoped.scope = DP::kScopeFilteredGroups;
        request.scoped.filter = context.filter;
    }
    return request;
}

std::optional<ResultMutationRequest> makeGroupSmartSelectionRequest(int32_t viewGeneration, int64_t sessionId,
                                                                    DP::DpuiGroupType groupType, int64_t groupId,
                                                                    int32_t rule) {
    // A request is built only for a positive session and group id; it applies the rule to that one
    // group without the exact-duplicates restriction.
    if (sessionId <= 0 || groupId <= 0)
        return std::nullopt;
    ResultMutationRequest request;
    request.kind = kMutationScoped;
    request.viewGeneration = viewGeneration;
    request.selectionScope = 0;
    request.scoped.sessionId = sessionId;
    request.scoped.groupType = groupType;
    request.scoped.scope = DP::kScopeListedGroups;
    request.scoped.groupIds = {groupId};
    request.scoped.exactDuplicatesOnly = 0;
    request.scoped.op = DP::kApplyRule;
    request.scoped.rule = rule;
    return request;
}
