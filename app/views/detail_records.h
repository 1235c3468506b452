#pragma once

// What the result window's detail area shows: one group's loaded items, a group block and the whole
// display state. Produced by the result data layer, read by the detail views; Qt meta types so they
// travel through queued signals.
#include <QList>
#include <QMetaType>
#include <QString>

#include "deruravad/dpui_result_records.h"

struct GroupItems {
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    qint64 groupId = 0;
    qint32 category = 0;
    QString title;  // the group's cover title
    qint32 itemCount = 0;
    QList<DP::DpuiGroupItemView> items;  // in display order
};

struct DetailGroupBlock {
    DP::DpuiGroupListItem group;
    QList<DP::DpuiGroupItemView> items;  // loaded so far, in load order
    DP::DpuiPageResult page;             // of the last item page of this group
    bool hasMoreItems = false;
};

inline DP::DpuiGroupFilter defaultDetailGroupFilter() {
    DP::DpuiGroupFilter filter;
    filter.onlyActive = true;
    return filter;
}

struct DetailDisplayState {
    qint32 mode = 0;  // 0 one group, 1 a list of chosen groups, 2 the groups of a filter
    QList<qlonglong> groupIds;
    DP::DpuiGroupFilter filter = defaultDetailGroupFilter();
    DP::DpuiSortOption sort;
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    QList<DetailGroupBlock> blocks;
    DP::DpuiPageResult groupPage;
    qint64 currentGroupId = 0;
    qint64 focusedItemId = 0;  // file id the views focus, 0 for none
    qint32 generation = 0;
    bool multiGroup = false;  // more than one group is shown
};

Q_DECLARE_METATYPE(DP::DpuiGroupItemView)
Q_DECLARE_METATYPE(GroupItems)
Q_DECLARE_METATYPE(DetailGroupBlock)
Q_DECLARE_METATYPE(DetailDisplayState)

// Registers the names "GroupItems", "QList<GroupItems>", "DetailGroupBlock" and "DetailDisplayState"
// for queued connections; safe to call more than once.
void registerDetailMetaTypes();
