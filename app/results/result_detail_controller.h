#pragma once

// Loads what the result window's detail area shows (one group, a list of chosen groups, or the groups of
// a filter) page by page, and carries the user's item and group actions to the mutation worker.
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

#include "deruravad/dpui_result_records.h"
#include "result_mutation_records.h"
#include "views/detail_records.h"

class ResultDataService;

class ResultDetailController : public QObject {
    Q_OBJECT
public:
    static constexpr uint64_t kItemPage = 200;
    static constexpr int kListedGroupPage = 20;

    ResultDetailController(ResultDataService* service, QObject* parent = nullptr);

    void setGroupType(DP::DpuiGroupType type) { groupType_ = type; }
    DP::DpuiGroupType groupType() const { return groupType_; }
    const DetailDisplayState& displayState() const { return displayState_; }
    int64_t currentGroupId() const { return currentGroupId_; }
    void setCurrentGroupId(int64_t groupId) { currentGroupId_ = groupId; }
    ResultDataService* service() const { return service_; }
    const DP::DpuiItemFilter& itemFilter() const { return itemFilter_; }
    int generation() const { return generation_; }

    void resetItemFilter();
    void showGroup(int64_t groupId);
    void showGroups(const QList<qlonglong>& groupIds);
    void showFilteredGroups(const DP::DpuiGroupFilter& filter, const DP::DpuiSortOption& sort, int64_t limit);

    // Shows no group, and drops the loads still running.
    void clearDisplay();
    void loadGroup(int64_t groupId);
    void loadGroups(const QList<qlonglong>& groupIds);
    void loadFilteredGroups(const DP::DpuiGroupFilter& filter, const DP::DpuiSortOption& sort, int64_t limit);
    void reload();

    void loadMoreItems(int64_t groupId);
    void loadMoreListedGroups(int64_t count);
    void loadMoreFilteredGroups(int64_t count);

    void applyScoreFilter(double minScore);

    void toggleFileSelected(int64_t groupId, int64_t fileId, bool selected);
    void toggleItemSelected(int64_t groupId, int64_t itemIndex, const std::string& itemKind, int64_t fileId,
                            bool selected);
    void toggleGroupSelected(int64_t groupId, bool selected);
    void applyGroupSelectionRule(int64_t groupId, int32_t rule);
    void ignoreItem(int64_t groupId, int64_t fileId);
    void ignoreGroup(int64_t groupId);

    void cancelAll();
    // Re-reads one group's block of the shown state (after a delete).
    void reloadGroupBlock(int64_t groupId);

public slots:
    void onMutationCompleted(const ResultMutationResponse& response);

signals:
    void groupItemsLoaded(GroupItems group);
    void multipleGroupItemsLoaded(QList<GroupItems> groups);
    void detailStateLoaded(DetailDisplayState state);
    void detailGroupBlockReloaded(DetailGroupBlock block);
    void itemSelectionPatched(int64_t groupId, int64_t fileId, bool selected);
    void groupRemoved(int64_t groupId);
    void selectionChanged(int selectedCount, uint64_t selectedBytes);
    void groupSelectionCountChanged(int64_t groupId, uint64_t selectedCount, uint64_t selectedBytes);
    void groupRowChanged(int64_t groupId);
    void detailItemFilterReset();
    void errorOccurred(QString message);

private:
    friend class ResultDetailControllerTestAccess;

    struct GroupRead {
        bool ok = false;
        QString error;
        DetailGroupBlock block;
    };
    // The first item page of a group with its row; ok false on a read error (already reported).
    GroupRead readGroup(int64_t groupId, const DP::DpuiSortOption& sort);
    static bool validForMulti(const DetailGroupBlock& block, int64_t groupId);
    static GroupItems toGroupItems(const DetailGroupBlock& block);
    // Appends listed groups [from, to) of `state`; false after a read error.
    bool appendListedGroups(DetailDisplayState* state, int from, int to, QList<GroupItems>* loaded, int generation);
    // Appends the groups of a filtered page of `state`; false after a read error.
    bool appendFilteredGroups(DetailDisplayState* state, const std::vector<DP::DpuiGroupListItem>& rows,
                              QList<GroupItems>* loaded, int generation);
    static void updateListedCursor(DetailDisplayState* state, int nextOffset);
    bool removeListedGroup(int64_t groupId);
    const DP::DpuiGroupItemView* shownItem(int64_t groupId, int64_t fileId) const;
    void reportGroupGone(int64_t groupId);
    bool superseded(int generation) const { return cancelled_ || generation_ != generation; }
    void submit(const ResultMutationRequest& request, bool patch, int64_t groupId, int64_t fileId, bool selected);

    ResultDataService* service_;
    DetailDisplayState displayState_;
    int64_t currentGroupId_ = 0;
    DP::DpuiGroupType groupType_ = DP::kGroupTypeSimilar;
    DP::DpuiItemFilter itemFilter_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> busy_{false};
    std::atomic<int> generation_{0};
};
