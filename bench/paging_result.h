#pragma once

// The result of the paging benchmark, shared by the benchmarks that work on a large saved result: one
// duplicate session of N groups and M file items (group 1 holds 5,000 items, the rest spread evenly).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/database_manager.h"
#include "core/result_saving.h"
#include "core/result_session_draft.h"
#include "deruravad/dpui_facade_service.h"

inline constexpr size_t kLargeGroupItems = 5000;
inline constexpr const char* kCategories[] = {"image", "document", "music", "video", "other"};

// Group 1 holds 5,000 items; the other groups share the remaining items evenly (at least 2 each). Sizes,
// selections and titles repeat so that every sort key has many ties.
inline DP::ResultSessionDraft MakePagingResultDraft(size_t groups, size_t items) {
    DP::ResultSessionDraft draft;
    draft.sourceType = "local";
    draft.mode = "duplicate";
    draft.rootPath = "/bench";
    const size_t rest = groups - 1;
    const size_t perGroup = (items - kLargeGroupItems) / rest;
    size_t extra = (items - kLargeGroupItems) % rest;
    draft.groups.reserve(groups);
    for (size_t g = 0; g < groups; ++g) {
        DP::ResultGroupDraft group;
        group.groupType = draft.mode;
        group.category = kCategories[g % 5];
        const size_t count = g == 0 ? kLargeGroupItems : perGroup + (extra > 0 ? (--extra, 1) : 0);
        const uint64_t size = 1000 + (g % 997) * 4096;
        const std::string name = "photo_" + std::to_string(g % 5000) + ".jpg";
        for (size_t i = 0; i < count; ++i) {
            DP::ResultItemDraft item;
            item.folder = "/bench/g" + std::to_string(g) + "/c" + std::to_string(i);
            item.fileName = name;
            item.pathUtf8 = item.folder + "/" + name;
            item.sizeBytes = size;
            item.mtime = static_cast<int64_t>(1600000000 + g + i);
            item.score = 1.0;
            item.isRepresentative = i == 0;
            item.isSelectedForDelete = i > 0 && (g % 3) != 0;
            if (item.isSelectedForDelete) {
                ++group.selectedCount;
                group.selectedBytes += size;
            }
            group.totalSizeBytes += size;
            group.items.push_back(std::move(item));
        }
        group.itemCount = group.items.size();
        group.coverPathUtf8 = group.items.front().pathUtf8;
        draft.groups.push_back(std::move(group));
    }
    return draft;
}

// Saves the paging result at `dbPath` (an existing file is kept when `keep`) and answers the newest
// session's id; prints what failed and exits otherwise.
inline int64_t SavePagingResult(const std::string& dbPath, size_t groups, size_t items, bool keep) {
    if (!keep || !std::filesystem::exists(dbPath)) {
        std::filesystem::remove(dbPath);
        DP::DPDatabaseManager manager;
        DP::SaveResultSessionResult saved;
        if (!manager.open(dbPath) ||
            !DP::ResultDbOps::SaveResultSessionToDb(manager.connectionHandle(), MakePagingResultDraft(groups, items),
                                                    &saved, nullptr, 0)) {
            std::fprintf(stderr, "saving the result failed\n");
            std::exit(1);
        }
    }
    DP::DpuiFacadeService facade;
    std::vector<DP::DpuiSessionInfo> sessions;
    if (!facade.OpenResultDb(dbPath.c_str(), nullptr) || !facade.ListRecentSessions(1, &sessions, nullptr) ||
        sessions.empty()) {
        std::fprintf(stderr, "no session in %s\n", dbPath.c_str());
        std::exit(1);
    }
    return sessions.front().sessionId;
}

// The result window's group page.
inline constexpr uint64_t kWindowPageLimit = 50;

// The group orders of the result window's sort box (name, size, count, selected; both directions), the
// window's own order first.
struct ProgramOrder {
    const char* name;
    int32_t field;
    int32_t order;
};
inline constexpr ProgramOrder kProgramOrders[] = {
    {"selected desc", 7, 1}, {"selected asc", 7, 0}, {"name asc", 1, 0},  {"name desc", 1, 1},
    {"size desc", 2, 1},     {"size asc", 2, 0},     {"count desc", 8, 1}, {"count asc", 8, 0},
};

// The request with which the result window reads a page of its list: active groups of every category.
inline DP::DpuiOpenResultPageRequest ProgramPageRequest(int64_t sessionId, const ProgramOrder& order,
                                                        uint64_t offset, uint64_t limit) {
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = sessionId;
    request.useFilter = true;
    request.filter.onlyActive = true;
    request.sort = {order.field, order.order};
    request.page = {offset, limit};
    return request;
}

// `count` page offsets spread evenly from the first page to the last (every page when count is 0).
inline std::vector<uint64_t> SpreadPageOffsets(uint64_t total, uint64_t limit, size_t count) {
    const uint64_t pages = (total + limit - 1) / limit;
    std::vector<uint64_t> offsets;
    if (count == 0 || count >= pages) {
        for (uint64_t page = 0; page < pages; ++page)
            offsets.push_back(page * limit);
        return offsets;
    }
    for (size_t i = 0; i < count; ++i)
        offsets.push_back((pages - 1) * i / (count - 1) * limit);
    return offsets;
}

struct MedianWorst {
    double median = 0;
    double worst = 0;
};

inline MedianWorst Summarise(std::vector<double> ms) {
    MedianWorst out;
    if (ms.empty())
        return out;
    std::sort(ms.begin(), ms.end());
    out.median = ms[ms.size() / 2];
    out.worst = ms.back();
    return out;
}
