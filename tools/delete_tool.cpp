// Drives the engine's exported delete services on a runner-made result, for scripts/delete-stress.sh.
//
//   delete_tool delete --db DB --side TEXT --policy trash|permanent|move [--dest DIR] [--start-file F]
//       Deletes, in every duplicate group of the newest session, the items whose path contains TEXT
//       (at most one per group, never a whole group): prints "ready", one line per processed item, then
//       "result succeeded=… deleted=… failed=… code=… message=…". With --start-file it waits after
//       "ready" until that file exists, so that two processes start together.
//       With --kill-after K the process kills itself (SIGKILL) a random 0-0.3 ms after its K-th processed
//       item, wherever the run then is.
//   delete_tool repair --db DB        the repair a result window runs when it opens the session
//   delete_tool check --db DB         "items=… disagree=… groups_without_copy=… pending_but_gone=…": an item
//   disagrees when it
//       is listed but gone from its place or marked deleted but still there; a group is without a copy
//       when none of its files is in its place; pending_but_gone counts journal items still 'pending' whose
//       file is gone (the in-flight item of a killed run). Exit status 1 when disagree or groups_without_copy
//       is above 0.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"

namespace {

using Target = DP::DpuiDeleteOrchestrator::DeleteTarget;

struct Item {
    std::int64_t groupId = 0;
    std::int64_t fileId = 0;
    std::string path;
    bool listed = true;
};

struct Args {
    std::string command, db, side, policy = "trash", dest, startFile, killAfter;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: delete_tool delete --db DB --side TEXT --policy trash|permanent|move [--dest DIR] "
                 "[--start-file F]\n       delete_tool repair --db DB\n       delete_tool check --db DB\n");
    return 2;
}

// The file items of the newest session's duplicate groups, read straight from the result database.
bool ReadItems(const std::string& db, std::int64_t* session, std::vector<Item>* items) {
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(conn);
        return false;
    }
    sqlite3_busy_timeout(conn, 5000);
    sqlite3_stmt* s = nullptr;
    bool ok = sqlite3_prepare_v2(conn, "SELECT MAX(session_id) FROM scan_sessions;", -1, &s, nullptr) ==
                  SQLITE_OK &&
              sqlite3_step(s) == SQLITE_ROW;
    *session = ok ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    ok = ok && sqlite3_prepare_v2(
                   conn,
                   "SELECT i.group_id, i.entity_file_id, f.path, i.is_ignored FROM result_group_items i "
                   "JOIN files f ON f.id = i.entity_file_id WHERE i.session_id = ? AND "
                   "i.group_type = 0 AND i.item_kind = 'file' ORDER BY i.group_id, i.item_index;",
                   -1, &s, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(s, 1, *session);
        while (sqlite3_step(s) == SQLITE_ROW)
            items->push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                              reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                              sqlite3_column_int(s, 3) == 0});
    }
    sqlite3_finalize(s);
    sqlite3_close(conn);
    return ok;
}

bool InPlace(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int Delete(const Args& a) {
    std::int64_t session = 0;
    std::vector<Item> items;
    if (!ReadItems(a.db, &session, &items))
        return 3;
    DP::DpuiFacadeService facade;
    if (!facade.OpenResultDb(a.db.c_str(), nullptr))
        return 3;
    std::map<std::int64_t, int> chosenPerGroup, sizePerGroup;
    for (const Item& item : items)
        ++sizePerGroup[item.groupId];
    std::vector<Target> targets;
    for (const Item& item : items) {
        if (item.path.find(a.side) == std::string::npos ||
            chosenPerGroup[item.groupId] + 1 >= sizePerGroup[item.groupId])
            continue;
        Target t;
        if (facade.QuerySingleDeleteTarget(session, DP::kGroupTypeDuplicate, item.groupId, item.fileId, &t,
                                           nullptr)) {
            targets.push_back(t);
            ++chosenPerGroup[item.groupId];
        }
    }
    facade.CloseResultDb();
    if (targets.empty()) {
        std::printf("result succeeded=1 deleted=0 failed=0 code=0 message=nothing to delete\n");
        return 0;
    }
    const DP::DeletePolicy policy = a.policy == "permanent" ? DP::DeletePolicy::Permanent
                                    : a.policy == "move"    ? DP::DeletePolicy::MoveToDesignated
                                                            : DP::DeletePolicy::MoveToTrash;
    DP::DpuiDeleteOrchestrator o(a.db);
    // The killer waits beside the run; armed at the K-th item, it kills the process a random 0-0.3 ms later.
    const std::uint64_t killAfter = a.killAfter.empty() ? 0 : std::strtoull(a.killAfter.c_str(), nullptr, 10);
    static std::atomic<bool> armed{false};
    if (killAfter > 0)
        std::thread([delayUs = std::random_device()() % 300] {
            while (!armed)
                std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
            while (std::chrono::steady_clock::now() < until) {
            }
            ::raise(SIGKILL);
        }).detach();
    o.SetProgressCallback([killAfter](const DP::DeleteProgress& p) {
        for (const auto& outcome : p.items)
            std::printf("item %d %s\n", outcome.success ? 1 : 0, outcome.errorCategory.c_str());
        if (!p.items.empty())
            std::fflush(stdout);
        if (killAfter > 0 && p.processedCount >= killAfter)
            armed = true;
    });
    std::printf("ready targets=%zu\n", targets.size());
    std::fflush(stdout);
    if (!a.startFile.empty())
        while (!std::filesystem::exists(a.startFile))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!o.StartDelete(targets, policy, session, DP::kGroupTypeDuplicate, a.dest))
        return 3;
    o.WaitForCompletion(-1);
    const DP::DeleteResult& r = o.GetResult();
    std::printf("result succeeded=%d deleted=%llu failed=%llu code=%d message=%s\n", r.succeeded ? 1 : 0,
                static_cast<unsigned long long>(r.deletedCount),
                static_cast<unsigned long long>(r.failedCount), r.errorCode, r.errorMessage.c_str());
    return 0;
}

int Repair(const Args& a) {
    std::int64_t session = 0;
    std::vector<Item> items;
    if (!ReadItems(a.db, &session, &items))
        return 3;
    DP::DpuiFacadeService facade;
    DP::DpuiError error;
    if (!facade.OpenResultDb(a.db.c_str(), &error) ||
        !facade.RepairDeletedItemsDbState(session, DP::kGroupTypeDuplicate, nullptr, &error)) {
        std::printf("repair failed: %s %s\n", error.message.c_str(), error.detail.c_str());
        return 1;
    }
    return 0;
}

// Items of the newest journal operation still 'pending' whose file is gone: removed by a run that was
// killed before it wrote them.
int PendingButGone(const std::string& db) {
    sqlite3* conn = nullptr;
    sqlite3_stmt* s = nullptr;
    int gone = 0;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(
            conn,
            "SELECT path_utf8 FROM delete_operation_items WHERE status = 'pending' AND delete_op_id = "
            "(SELECT MAX(delete_op_id) FROM delete_operations);",
            -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            gone += InPlace(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) ? 0 : 1;
    sqlite3_finalize(s);
    sqlite3_close(conn);
    return gone;
}

int Check(const Args& a) {
    std::int64_t session = 0;
    std::vector<Item> items;
    if (!ReadItems(a.db, &session, &items))
        return 3;
    int disagree = 0;
    std::map<std::int64_t, int> inPlacePerGroup;
    for (const Item& item : items) {
        const bool present = InPlace(item.path);
        if (present != item.listed) {
            ++disagree;
            std::fprintf(stderr, "%s: %s\n", item.path.c_str(),
                         present ? "marked deleted but on disk" : "listed but gone");
        }
        inPlacePerGroup[item.groupId] += present ? 1 : 0;
    }
    int withoutCopy = 0;
    for (const auto& [group, present] : inPlacePerGroup)
        withoutCopy += present == 0 ? 1 : 0;
    std::printf("items=%zu disagree=%d groups_without_copy=%d pending_but_gone=%d\n", items.size(), disagree,
                withoutCopy, PendingButGone(a.db));
    return disagree > 0 || withoutCopy > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    Args a;
    a.command = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        std::string* field = key == "--db"           ? &a.db
                             : key == "--side"       ? &a.side
                             : key == "--policy"     ? &a.policy
                             : key == "--dest"       ? &a.dest
                             : key == "--start-file" ? &a.startFile
                             : key == "--kill-after" ? &a.killAfter
                                                     : nullptr;
        if (!field)
            return Usage();
        *field = argv[i + 1];
    }
    if (a.db.empty())
        return Usage();
    if (a.command == "delete" && !a.side.empty())
        return Delete(a);
    if (a.command == "repair")
        return Repair(a);
    if (a.command == "check")
        return Check(a);
    return Usage();
}
