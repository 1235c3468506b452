#pragma once

// Result sessions saved through the engine's result saving into a real database, and the facade's two
// connections published in the thread's slots, for the result-service tests.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/result_saving.h"
#include "deruravad/dpui_result_db_service.h"
#include "result_db_fixture.h"
#include "results/db_slots.h"

namespace rtest {

struct Item {
    std::string path;
    uint64_t size = 100;
    int64_t mtime = 1000;
    double score = 1.0;
    bool selected = false;
    bool ignored = false;
    int32_t width = 0;
    int32_t height = 0;
};

struct Group {
    std::vector<Item> items;
    std::string category = "image";
};

// Saves the groups as one session ("duplicate" or "similar"); group ids are 1, 2, ... in order, folder
// groups after file groups. Folder items carry their path in `path`.
inline int64_t SaveSession(sqlite3* db, const std::vector<Group>& groups,
                           const std::string& mode = "duplicate", const std::string& root = "/data") {
    DP::ResultSessionDraft draft;
    draft.sourceType = "local";
    draft.mode = mode;
    draft.rootPath = root;
    for (const Group& group : groups) {
        DP::ResultGroupDraft g;
        g.groupType = mode;
        g.category = group.category;
        for (const Item& item : group.items) {
            DP::ResultItemDraft d;
            d.pathUtf8 = item.path;
            const auto slash = item.path.rfind('/');
            d.fileName = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
            d.folder = slash == std::string::npos ? "" : item.path.substr(0, slash);
            if (group.category == "folder")
                d.folderNameUtf8 = item.path;
            d.sizeBytes = item.size;
            d.mtime = item.mtime;
            d.score = item.score;
            d.width = item.width;
            d.height = item.height;
            d.isIgnored = item.ignored;
            d.isSelectedForDelete = item.selected;
            d.isRepresentative = g.items.empty();
            g.items.push_back(d);
            g.totalSizeBytes += item.size;
            if (item.selected) {
                ++g.selectedCount;
                g.selectedBytes += item.size;
            }
        }
        g.itemCount = g.items.size();
        g.coverPathUtf8 = group.items.empty() ? "" : group.items.front().path;
        draft.groups.push_back(std::move(g));
    }
    DP::SaveResultSessionResult result;
    if (!DP::ResultDbOps::SaveResultSessionToDb(db, draft, &result, nullptr, 0))
        throw std::runtime_error("saving the fixture session failed");
    return result.sessionId;
}

// The facade's pair of connections on the fixture database, published in this thread's slots.
class Connections {
public:
    explicit Connections(const std::string& path) {
        DP::DpuiError error;
        if (!mutation_.OpenDatabase(path, DP::DpuiDbOpenRole::Mutation, &error) ||
            !query_.OpenDatabase(path, DP::DpuiDbOpenRole::Query, &error))
            throw std::runtime_error("open failed: " + error.message + " " + error.detail);
        slots_.emplace(DP::DbSlotUse::Both, query_.handle(), mutation_.handle());
    }
    ~Connections() { slots_.reset(); }

    sqlite3* query() const { return query_.handle(); }
    sqlite3* mutation() const { return mutation_.handle(); }

private:
    DP::DpuiResultDbService mutation_;
    DP::DpuiResultDbService query_;
    std::optional<DP::ScopedDbSlots> slots_;
};

}  // namespace rtest
