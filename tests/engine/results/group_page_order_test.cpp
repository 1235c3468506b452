// Every group page of a 20,000-group result, in every order the result window offers, read through the
// facade as the window reads it (in order, and by jumps back from the end), against the plain ORDER BY ...
// LIMIT/OFFSET query over result_groups.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_facade_service.h"
#include "result_fixture.h"

namespace {

constexpr int kGroups = 20000;
constexpr uint64_t kPage = 50;

// Ties on every key: sizes, titles, item and selection counts repeat; some groups are ignored, resolved
// or of another category, so the active-group and category filters matter.
std::vector<rtest::Group> ManyGroups() {
    static const char* const kCategories[] = {"image", "document", "music", "video", "other"};
    std::vector<rtest::Group> groups;
    groups.reserve(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        rtest::Group group;
        group.category = kCategories[g % 5];
        const int items = 2 + g % 3;
        const std::string name = "photo_" + std::to_string(g % 700) + ".jpg";
        for (int i = 0; i < items; ++i) {
            rtest::Item item;
            item.path = "/r/" + std::to_string(g) + "/" + std::to_string(i) + "/" + name;
            item.size = 100 + static_cast<uint64_t>((g * 7) % 13) * (i == 2 ? 3 : 1);
            item.selected = i > 0 && g % 4 != 0 && (g % 11 != 0 || i == 1);
            group.items.push_back(item);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

struct Order {
    int32_t field;
    int32_t order;
    const char* orderBy;  // the oracle's ORDER BY
};

// The sort box (name, size, count, selected; both directions) and the default order.
const Order kOrders[] = {
    {7, 1, "selected_count DESC, selected_bytes DESC, group_id ASC"},
    {7, 0, "selected_count ASC, selected_bytes ASC, group_id ASC"},
    {1, 0, "cover_title ASC, group_id ASC"},
    {1, 1, "cover_title DESC, group_id ASC"},
    {2, 1, "total_size_bytes DESC, group_id ASC"},
    {2, 0, "total_size_bytes ASC, group_id ASC"},
    {8, 1, "item_count DESC, group_id ASC"},
    {8, 0, "item_count ASC, group_id ASC"},
    {0, 0, "group_id ASC"},
};

struct Filter {
    const char* name;
    int32_t category;
    std::string title;
    const char* where;  // the oracle's condition after session and type
};

const Filter kFilters[] = {
    {"active", 0, "", "group_state = 'normal'"},
    {"active images", 2, "", "group_state = 'normal' AND category = 'image'"},
    {"active titled", 0, "photo_1", "group_state = 'normal' AND cover_title LIKE '%photo\\_1%' ESCAPE '\\'"},
};

std::string RowText(int64_t id, int64_t selected, int64_t bytes, int64_t size, int64_t items,
                    const std::string& title) {
    return std::to_string(id) + "|" + std::to_string(selected) + "|" + std::to_string(bytes) + "|" +
           std::to_string(size) + "|" + std::to_string(items) + "|" + title;
}

// The oracle: the plain query of one page.
std::vector<std::string> OraclePage(const dptest::ResultDb& db, int64_t session, const Filter& filter,
                                    const Order& order, uint64_t offset) {
    const std::string sql =
        "SELECT group_id, selected_count, selected_bytes, total_size_bytes, item_count, cover_title "
        "FROM result_groups WHERE session_id = " +
        std::to_string(session) + " AND group_type = 0 AND " + filter.where + " ORDER BY " + order.orderBy +
        " LIMIT " + std::to_string(kPage) + " OFFSET " + std::to_string(offset) + ";";
    std::vector<std::string> rows;
    for (const auto& r : db.Rows(sql))
        rows.push_back(RowText(std::stoll(r[0]), std::stoll(r[1]), std::stoll(r[2]), std::stoll(r[3]),
                               std::stoll(r[4]), r[5]));
    return rows;
}

TEST(GroupPageOrder, EveryPageInEveryOrderEqualsThePlainQuery) {
    dptest::ResultDb fixture;
    const int64_t session = rtest::SaveSession(fixture.db(), ManyGroups());
    fixture.Exec("UPDATE result_groups SET group_state = 'ignored', is_ignored = 1 WHERE group_id % 97 = 0;");
    fixture.Exec("UPDATE result_groups SET group_state = 'resolved' WHERE group_id % 89 = 0;");

    const std::string sessionWhere = "session_id = " + std::to_string(session);
    const int64_t selectedFiles =
        fixture.Int("SELECT SUM(selected_count) FROM result_groups WHERE " + sessionWhere);
    const int64_t selectedBytes =
        fixture.Int("SELECT SUM(selected_bytes) FROM result_groups WHERE " + sessionWhere);

    DP::DpuiFacadeService facade;
    DP::DpuiError error;
    ASSERT_TRUE(facade.OpenResultDb(fixture.path().c_str(), &error)) << error.message;
    for (const Filter& filter : kFilters) {
        const int64_t total = fixture.Int("SELECT COUNT(*) FROM result_groups WHERE " + sessionWhere +
                                          " AND group_type = 0 AND " + filter.where);
        ASSERT_GT(total, static_cast<int64_t>(kPage));
        for (const Order& order : kOrders) {
            SCOPED_TRACE(std::string(filter.name) + " order " + order.orderBy);
            // Every page in order (each continues after the one before); then, after a write from another
            // connection has made the pages read so far unusable, every seventh page from the last back to the
            // first (each read at its offset alone).
            std::vector<uint64_t> offsets;
            for (uint64_t offset = 0; offset < static_cast<uint64_t>(total) + kPage; offset += kPage)
                offsets.push_back(offset);
            const size_t inOrder = offsets.size();
            for (size_t i = inOrder; i-- > 0;)
                if (i % 7 == 3)
                    offsets.push_back(offsets[i]);
            for (size_t i = 0; i < offsets.size(); ++i) {
                const uint64_t offset = offsets[i];
                if (i == inOrder)
                    fixture.Exec("UPDATE scan_sessions SET elapsed_ms = elapsed_ms + 1;");
                DP::DpuiOpenResultPageRequest request;
                request.sessionId = session;
                request.useFilter = true;
                request.filter.onlyActive = true;
                request.filter.category = filter.category;
                request.filter.titleQuery = filter.title;
                request.sort = {order.field, order.order};
                request.page = {offset, kPage};
                DP::DpuiResultPageState state;
                ASSERT_TRUE(facade.OpenResultPage(request, &state, &error)) << error.message;
                std::vector<std::string> rows;
                for (const auto& g : state.groups)
                    rows.push_back(RowText(g.groupId, g.selectedCount, g.selectedBytes, g.totalSizeBytes,
                                           g.itemCount, g.coverTitle));
                ASSERT_EQ(rows, OraclePage(fixture, session, filter, order, offset)) << "offset " << offset;
                ASSERT_EQ(state.groupPage.totalCount, total);
                ASSERT_EQ(state.groupPage.hasMore, offset + rows.size() < static_cast<uint64_t>(total));
                ASSERT_EQ(state.selection.selectedFiles, selectedFiles);
                ASSERT_EQ(state.selection.selectedBytes, selectedBytes);
            }
        }
    }
}

}  // namespace
