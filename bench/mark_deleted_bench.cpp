// Delete-marking benchmark on the paging benchmark's result (200,000 groups, 1,000,000 items by
// default): selects exactly 100,000 items, times QuerySelectedForDelete on a read connection, then
// MarkItemsDeleted of 10,000 and of 50,000 of those targets on a write connection, with the time the
// write lock is held (from its BEGIN IMMEDIATE to its COMMIT).
//
//   bench_mark_deleted_bench [--groups N] [--items M] [--selected S] [--dir DIR] [--keep]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/database_manager.h"
#include "core/result_saving.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "paging_result.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Target = DP::DpuiResultMutationService::DeleteTarget;

namespace {

// The defaults match the paging benchmark's result, with 100,000 of its items selected.
struct Options {
    size_t groups = 200000;
    size_t items = 1000000;
    size_t selected = 100000;
    fs::path dir = fs::temp_directory_path() / "dp-mark-deleted-bench";
    bool keep = false;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--groups" && hasValue)
            o.groups = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--items" && hasValue)
            o.items = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--selected" && hasValue)
            o.selected = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--dir" && hasValue)
            o.dir = argv[++i];
        else if (arg == "--keep")
            o.keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--groups N] [--items M] [--selected S] [--dir DIR] [--keep]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    // groups < 2 is tested first, so groups - 1 cannot wrap. Group 1 needs kLargeGroupItems
    // (5,000) items and every other group at least 2, so 200,000 groups need 5,000 + 2 × 199,999 =
    // 404,998 items. The two batches below take 10,000 + 50,000 targets, hence the 60,000 minimum.
    // Text that is not a number parses as 0 and fails these checks.
    if (o.groups < 2 || o.items < kLargeGroupItems + 2 * (o.groups - 1) || o.selected < 60000) {
        std::fprintf(stderr, "need at least 2 groups, 5,000 + 2 items per further group, 60,000 selected\n");
        std::exit(2);
    }
    return o;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The 60-second busy timeout lets a statement wait for a lock held by the other connection instead
// of failing at once with SQLITE_BUSY.
sqlite3* OpenConnection(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA busy_timeout=60000;", nullptr, nullptr, nullptr);
    return db;
}

// The time between the connection's "BEGIN IMMEDIATE;" and its "COMMIT;": how long the write lock is held.
class WriteLockClock {
public:
    // Registers OnStatement for every statement run on this connection. The destructor unregisters
    // it, so the connection stops calling into this object once it is gone.
    explicit WriteLockClock(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &WriteLockClock::OnStatement, this);
    }
    ~WriteLockClock() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    // If neither statement was traced, both times stay at their default and the result is 0.
    double heldMs() const { return std::chrono::duration<double, std::milli>(commit_ - begin_).count(); }

private:
    // With SQLITE_TRACE_STMT, the last argument is the statement's SQL text. rfind(..., 0) is a
    // prefix test. A later BEGIN IMMEDIATE or COMMIT overwrites the earlier time, so only the last
    // transaction seen is measured.
    static int OnStatement(unsigned, void* self, void*, void* sql) {
        auto* clock = static_cast<WriteLockClock*>(self);
        const std::string text = static_cast<const char*>(sql);
        if (text.rfind("BEGIN IMMEDIATE", 0) == 0)
            clock->begin_ = Clock::now();
        else if (text.rfind("COMMIT", 0) == 0)
            clock->commit_ = Clock::now();
        return 0;
    }
    sqlite3* db_;
    Clock::time_point begin_{}, commit_{};
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    fs::remove_all(o.dir);
    fs::create_directories(o.dir);
    const std::string dbPath = (o.dir / "local.db").string();
    int64_t sessionId = 0;
    {
        DP::DPDatabaseManager manager;
        if (!manager.open(dbPath)) {
            std::fprintf(stderr, "cannot open %s\n", dbPath.c_str());
            return 1;
        }
        DP::SaveResultSessionResult saved;
        const auto start = Clock::now();
        if (!DP::ResultDbOps::SaveResultSessionToDb(
                manager.connectionHandle(), MakePagingResultDraft(o.groups, o.items), &saved, nullptr, 0)) {
            std::fprintf(stderr, "saving the session failed\n");
            return 1;
        }
        sessionId = saved.sessionId;
        std::printf("saved %lld groups, %lld items in %.0f ms\n", static_cast<long long>(saved.groupCount),
                    static_cast<long long>(saved.itemCount), MsSince(start));
        // Exactly S selected items: the copies after the first of each group, in group order.
        const std::string select =
            "UPDATE result_group_items SET is_selected_for_delete = 0; UPDATE result_group_items SET "
            "is_selected_for_delete = 1 WHERE rowid IN (SELECT rowid FROM result_group_items WHERE "
            "item_index > 0 "
            "ORDER BY group_id, item_index LIMIT " +
            std::to_string(o.selected) + ");";
        // The first UPDATE clears the draft's own selections, whose pattern leaves every third
        // group unselected, so the count comes only from the LIMIT.
        if (sqlite3_exec(manager.connectionHandle(), select.c_str(), nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            std::fprintf(stderr, "selecting failed\n");
            return 1;
        }
    }

    // The query runs on a read-only connection and the marking on a separate write connection, so
    // each is timed on the kind of connection it needs.
    sqlite3* reader = OpenConnection(dbPath, SQLITE_OPEN_READONLY);
    sqlite3* writer = OpenConnection(dbPath, SQLITE_OPEN_READWRITE);
    std::vector<Target> targets;
    DP::DpuiError error;
    auto start = Clock::now();
    if (!DP::DpuiResultMutationService(reader).QuerySelectedForDelete(sessionId, DP::kGroupTypeDuplicate, 0,
                                                                      &targets, &error)) {
        std::fprintf(stderr, "query failed: %s %s\n", error.message.c_str(), error.detail.c_str());
        return 1;
    }
    std::printf("QuerySelectedForDelete: %zu targets in %.0f ms\n", targets.size(), MsSince(start));

    // The batches are consecutive, disjoint slices of the targets: [0, 10000), then [10000,
    // 60000). This is why at least 60,000 items must be selected.
    size_t offset = 0;
    for (const size_t count : {size_t{10000}, size_t{50000}}) {
        const std::vector<Target> batch(targets.begin() + offset, targets.begin() + offset + count);
        offset += count;
        DP::DpuiMutationRefreshHint hint;
        // A new clock is created for each batch, so heldMs covers only this batch's transaction.
        // It is unregistered at the end of the iteration.
        WriteLockClock lock(writer);
        start = Clock::now();
        if (!DP::DpuiResultMutationService(writer).MarkItemsDeleted(sessionId, DP::kGroupTypeDuplicate, batch,
                                                                    &hint, &error)) {
            std::fprintf(stderr, "marking failed: %s %s\n", error.message.c_str(), error.detail.c_str());
            return 1;
        }
        const double ms = MsSince(start);
        // The group count comes from the refresh hint's affectedGroupIds, not from the batch.
        std::printf("MarkItemsDeleted: %zu targets, %zu groups in %.0f ms, write lock held %.0f ms\n", count,
                    hint.affectedGroupIds.size(), ms, lock.heldMs());
    }
    sqlite3_close(writer);
    sqlite3_close(reader);
    if (!o.keep)
        fs::remove_all(o.dir);
    return 0;
}
