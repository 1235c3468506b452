#pragma once

// The result window's door to one saved result session: reads run at once on the creating (GUI) thread;
// selection and ignore writes run one at a time, in submission order, on a worker thread of their own.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "deruravad/dpui_facade_service.h"
#include "result_mutation_records.h"

class QThread;

// Runs the writes on the worker thread, each on a facade opened and closed for that request.
class ResultMutationWorker : public QObject {
    Q_OBJECT
public:
    ResultMutationWorker(const QString& dbPath, std::shared_ptr<std::atomic<bool>> dropQueued);

public slots:
    void execute(ResultMutationRequest request);

signals:
    void mutationCompleted(ResultMutationResponse response);
    void selectionProgress(qulonglong requestId, int viewGeneration, qulonglong completedGroups,
                           qulonglong totalGroups);

private:
    void executeOne(const ResultMutationRequest& request, ResultMutationResponse* response);

    QString dbPath_;
    std::shared_ptr<std::atomic<bool>> dropQueued_;  // set when the service goes away
};

struct GroupSelectionCount {
    int64_t selectedCount = 0;
    int64_t selectedBytes = 0;
};

class ResultDataService : public QObject {
    Q_OBJECT
public:
    ResultDataService(const QString& dbPath, int64_t sessionId, QObject* parent = nullptr);
    // Stops taking writes, drops the queued ones, waits for the running one and joins the worker.
    ~ResultDataService() override;

    int64_t sessionId() const { return sessionId_; }
    const QString& dbPath() const { return dbPath_; }
    bool isOpen() const { return dbOpen_; }
    bool hasError() const { return hasError_; }
    DP::DpuiError lastError() const { return lastError_; }
    bool isCloudSession() const;
    const DP::DpuiSessionInfo& session() const { return session_; }

    // Repairs journalled deletes the database does not show yet (adding to the cleaned total what runs that
    // never ended had removed), then opens the first page.
    ResultPageLoad openResultPage(DP::DpuiGroupType groupType, int64_t pageLimit);
    std::vector<DP::DpuiGroupListItem> queryGroupList(DP::DpuiGroupType groupType, const DP::DpuiGroupFilter& filter,
                                                      const DP::DpuiSortOption& sort, const DP::DpuiPageOption& page,
                                                      DP::DpuiPageResult* pageResult = nullptr);
    // The runs of `read` in the list's order; not ok when a page read failed (lastError).
    ResultListRows readListRows(const ResultListRead& read);
    std::vector<DP::DpuiGroupItemView> queryGroupItems(DP::DpuiGroupType groupType, int64_t groupId,
                                                       const DP::DpuiItemFilter& filter,
                                                       const DP::DpuiSortOption& sort,
                                                       const DP::DpuiPageOption& page,
                                                       DP::DpuiPageResult* pageResult = nullptr,
                                                       DP::DpuiGroupListItem* group = nullptr);
    void refreshGroupSelectionCounts(DP::DpuiGroupType groupType, const std::vector<int64_t>& groupIds,
                                     std::map<int64_t, GroupSelectionCount>* counts);
    DP::DpuiSelectionSummary getSelectionSummary();
    std::vector<DP::DpuiCategoryStat> getCategoryStats();

    // 0 when no id can be handed out.
    uint64_t reserveRequestId();
    bool submitMutation(ResultMutationRequest request);
    // True when nothing was pending and the worker is gone; else mutationShutdownCompleted follows.
    bool beginMutationShutdown();
    int pendingMutations() const { return pendingCount_; }

signals:
    void mutationCompleted(ResultMutationResponse response);
    void selectionProgress(qulonglong requestId, int viewGeneration, qulonglong completedGroups,
                           qulonglong totalGroups);
    void mutationShutdownCompleted();
    void mutationRequested(ResultMutationRequest request);

private:
    friend class ResultDataServiceTestAccess;

    void startWorker();
    void onWorkerCompleted(const ResultMutationResponse& response);
    void stopWorker(bool waitForIt);
    void fail(const DP::DpuiError& error);
    void succeed();

    DP::DpuiFacadeService facade_;
    QString dbPath_;
    int64_t sessionId_ = 0;
    DP::DpuiSessionInfo session_;
    bool dbOpen_ = false;
    bool hasError_ = false;
    DP::DpuiError lastError_;
    QThread* workerThread_ = nullptr;
    ResultMutationWorker* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> dropQueued_ = std::make_shared<std::atomic<bool>>(false);
    int32_t pendingCount_ = 0;
    bool accepting_ = true;
    bool shutdownRequested_ = false;
    bool idsExhausted_ = false;
    uint64_t nextRequestId_ = 1;
    QSet<quint64> reservedIds_;
};

// The last error's message, or empty for a null service or when none is held.
QString lastErrorText(const ResultDataService* service);

// "message: detail", or the message alone.
std::string formatDpuiError(const DP::DpuiError& error);

// Adds removed bytes to the running total shown as "Total Space Cleaned" and saves the settings at once.
void addTotalCleanedBytes(int64_t bytes);

// What the window knows when it builds a selection over many groups.
struct ScopedSelectionContext {
    int32_t viewGeneration = 0;
    int64_t sessionId = 0;
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    DP::DpuiGroupFilter filter;
    std::vector<int64_t> chosenGroupIds;
    int64_t currentGroupId = 0;
};

// action: 0 apply the rule, 1 select all, 2 clear.
std::optional<ResultMutationRequest> makeScopedSelectionRequest(const ScopedSelectionContext& context,
                                                                bool listedGroups, int exactOnly, int action,
                                                                int32_t rule);
std::optional<ResultMutationRequest> makeGroupSmartSelectionRequest(int32_t viewGeneration, int64_t sessionId,
                                                                    DP::DpuiGroupType groupType, int64_t groupId,
                                                                    int32_t rule);
