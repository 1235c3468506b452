#pragma once

// Feeds the result window's group list for one group type: the first page, reloads from the top, a
// re-read of the loaded range that keeps the list position, and further pages while the user scrolls.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>

#include "deruravad/dpui_result_records.h"
#include "results/result_mutation_records.h"
#include "views/detail_records.h"
#include "views/result_group_list_model.h"

class ResultDataService;

class GroupListController : public QObject {
    Q_OBJECT
public:
    GroupListController(ResultDataService* service, QObject* parent = nullptr);

    void openFirstPage(DP::DpuiGroupType groupType);
    void reload();
    // Reads the loaded rows again and shows them.
    void refresh();
    // The loaded rows to read again, for a read elsewhere (after a write, on the mutation worker).
    ResultListRead listRead() const;
    // Shows rows read for listRead(); false when they no longer fit the list (another order, filter or
    // type since, or a failed read), which then wants refresh().
    bool applyListRows(const ResultListRows& rows);
    void loadPageAt(int row, int generation);
    void ensureRowLoaded(int row);
    void cancel() { cancelled_ = true; }

    DP::DpuiGroupType groupType() const { return groupType_; }
    int32_t category() const { return category_; }
    void setCategory(int32_t category) { category_ = category; }
    DP::DpuiGroupFilter& filter() { return filter_; }
    DP::DpuiSortOption& sort() { return sort_; }
    int64_t pageSize() const { return pageSize_; }
    int totalGroups() const { return totalGroups_; }
    int generation() const { return generation_; }
    int loadedCount() const { return loadedCount_; }
    const DP::DpuiPageResult& pageResult() const { return pageResult_; }

signals:
    void firstPageLoaded(QList<DP::DpuiGroupListItem> groups, int totalGroups,
                         QList<DP::DpuiGroupItemView> focusedItems, int64_t focusedGroupId = 0);
    void groupsAppended(int offset, QList<DP::DpuiGroupListItem> groups);
    // A refresh that kept the number of groups: the rows read again, each run at its first row, and
    // placeholder rows for loaded pages that were not read again.
    void loadedRowsRefreshed(QList<ResultGroupDetail::GroupRows> runs);
    void errorOccurred(QString message);

private:
    bool superseded(int generation) const { return cancelled_ || generation_ != generation; }
    void showListRows(ResultListRows rows);

    ResultDataService* service_;
    DP::DpuiPageResult pageResult_;
    int64_t pageSize_ = 50;
    DP::DpuiGroupFilter filter_;
    DP::DpuiSortOption sort_;
    DP::DpuiGroupType groupType_ = DP::kGroupTypeSimilar;
    int32_t category_ = 0;
    int totalGroups_ = 0;
    int loadedCount_ = 0;
    int pendingRow_ = -1;
    QSet<qint64> loadedOffsets_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> busy_{false};
    std::atomic<int> generation_{0};
};

