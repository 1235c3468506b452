// Selection benchmark: saves, through the engine's result saving, a session of 100,000 groups of 3 items
// and 500 groups of 200 items, and a session of 1,000,000 file items (groups of 3, files spread over
// folders of about 100 files) with one folder group; then times, each inside one transaction that is rolled
// back: SelectAll, Invert and ApplyRule with rules 0, 1 and 4 on a run of 500 small and on a run of 500
// large groups (and rule 0's one-query-per-row sub-select on the large run, beside the per-run ranking), and
// selecting one folder item of the large session (the folder's direct files in every group follow). First,
// on the paging benchmark's result of W groups (two files each, one group of 5,000): the window's
// selections over every active group as its mutation worker runs them (a fresh facade per request, with
// progress), each followed by the first page the window reads; with --smart-first, smart selection runs
// first, from the saved selection, as the result window bench runs it.
//
//   bench_result_selection_bench [--small N] [--items M] [--whole W] [--whole-only] [--smart-first]
//                                [--dir DIR] [--keep]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_options.h"
#include "core/database_manager.h"
#include "core/result_saving.h"
#include "deruravad/dpui_facade_service.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "paging_result.h"
#include "results/item_selection.h"
#include "results/keep_order.h"
#include "results/scoped_selection.h"

namespace fs = std::filesystem;

namespace {

// Defaults give 100,000 small groups, a 1,000,000-item second session and a 200,000-group paging
// result.
struct Options {
    size_t smallGroups = 100000;
    size_t largeSessionItems = 1000000;
    size_t wholeGroups = 200000;
    bool wholeOnly = false;
    bool smartFirst = false;
    fs::path dir = fs::temp_directory_path() / "dp-result-selection-bench";
    bool keep = false;
};

// The mixed session's large groups: 500 groups of 200 items, and about 100 files to a folder in
// the second session.
constexpr size_t kLargeGroups = 500;
constexpr size_t kLargeRunItems = 200;
constexpr size_t kFilesPerFolder = 100;

Options ParseOptions(int argc, char** argv) {
    Options options;
    ParseBenchFlags(argc, argv,
                    {{"--small", &options.smallGroups},
                     {"--items", &options.largeSessionItems},
                     {"--whole", &options.wholeGroups},
                     {"--whole-only", nullptr, nullptr, &options.wholeOnly},
                     {"--smart-first", nullptr, nullptr, &options.smartFirst},
                     {"--dir", nullptr, &options.dir},
                     {"--keep", nullptr, nullptr, &options.keep}});
    // The small run reads group ids 1..kSelectionChunkGroups (printed as 500), so fewer small
    // groups would put large groups in it. The second session needs at least one full folder of
    // three-file groups.
    if (options.smallGroups < 500 || options.largeSessionItems < 3 * kFilesPerFolder) {
        std::fprintf(stderr, "need at least 500 small groups and 300 items\n");
        std::exit(2);
    }
    return options;
}

// Every value is derived from seed, so runs are repeatable. Seed 2 gives size 1000 + 15,838 =
// 16,838, mtime 1,600,000,000 + 209,458, width 102 and height 100 + (2 / 7) % 900 = 100. Only
// index 0 is the representative.
DP::ResultItemDraft Item(const std::string& folder, const std::string& name, size_t index, uint64_t seed) {
    DP::ResultItemDraft item;
    item.folder = folder;
    item.fileName = name;
    item.pathUtf8 = folder + "/" + name;
    item.sizeBytes = 1000 + (seed * 7919) % 100000;
    item.mtime = static_cast<int64_t>(1600000000 + (seed * 104729) % 1000000);
    item.width = static_cast<int32_t>(100 + seed % 900);
    item.height = static_cast<int32_t>(100 + (seed / 7) % 900);
    item.score = 1.0;
    item.isRepresentative = index == 0;
    return item;
}

// The total size and the cover are taken from items before they are moved into the group. A group
// with no items gets an empty cover path.
DP::ResultGroupDraft Group(std::vector<DP::ResultItemDraft> items, const std::string& category = "image") {
    DP::ResultGroupDraft group;
    group.groupType = "duplicate";
    group.category = category;
    for (const auto& item : items)
        group.totalSizeBytes += item.sizeBytes;
    group.itemCount = items.size();
    group.coverPathUtf8 = items.empty() ? "" : items.front().pathUtf8;
    group.items = std::move(items);
    return group;
}

// Overwrites the caller's source type, mode and root before saving, so every session of this bench
// is a local duplicate session under /bench. A failed save exits with status 1.
int64_t Save(sqlite3* db, DP::ResultSessionDraft& draft) {
    draft.sourceType = "local";
    draft.mode = "duplicate";
    draft.rootPath = "/bench";
    DP::SaveResultSessionResult saved;
    const double ms = MillisecondsOf([&] {
        if (!DP::ResultDbOps::SaveResultSessionToDb(db, draft, &saved, nullptr, 0)) {
            std::fprintf(stderr, "saving a session failed\n");
            std::exit(1);
        }
    });
    std::printf("saved session %lld: %lld groups, %lld items in %.0f ms\n",
                static_cast<long long>(saved.sessionId), static_cast<long long>(saved.groupCount),
                static_cast<long long>(saved.itemCount), ms);
    return saved.sessionId;
}

// Any failing statement ends the run with status 1, printing the SQL and SQLite's message.
void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s failed: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Runs the body inside BEGIN IMMEDIATE ... ROLLBACK and answers its time.
double TimedRolledBack(sqlite3* db, const std::function<void()>& body) {
    // BEGIN IMMEDIATE takes the write lock before the body starts, so lock waiting is not counted
    // in the body's time. The ROLLBACK discards the body's writes, so each timed case starts from
    // the same saved selection.
    Exec(db, "BEGIN IMMEDIATE;");
    const double ms = MillisecondsOf(body);
    Exec(db, "ROLLBACK;");
    return ms;
}

// Times of the write transactions on a connection: from each BEGIN IMMEDIATE to its COMMIT.
class WriteLockClock {
public:
    // Installs a statement trace and a commit hook. SQLite keeps one of each per connection, so
    // any that were already installed on db are replaced.
    explicit WriteLockClock(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &WriteLockClock::OnStatement, this);
        sqlite3_commit_hook(db_, &WriteLockClock::OnCommit, this);
    }
    // Removes both callbacks so SQLite no longer calls into an object that is gone.
    ~WriteLockClock() {
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
        sqlite3_commit_hook(db_, nullptr, nullptr);
    }
    double LongestMs() const { return longestMs_; }
    size_t Transactions() const { return transactions_; }

private:
    // Only the exact text "BEGIN IMMEDIATE;" restarts the clock, so a BEGIN written any other way
    // is not timed. A later matching BEGIN overwrites begin_.
    static int OnStatement(unsigned, void* self, void* stmt, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && std::string(sql) == "BEGIN IMMEDIATE;")
            static_cast<WriteLockClock*>(self)->begin_ = std::chrono::steady_clock::now();
        return 0;
    }
    // Returning 0 lets the commit go ahead, since SQLite turns a nonzero return into a rollback.
    // Rolled-back transactions never reach this hook and are not counted.
    static int OnCommit(void* self) {
        auto* clock = static_cast<WriteLockClock*>(self);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clock->begin_)
                .count();
        clock->longestMs_ = std::max(clock->longestMs_, ms);
        ++clock->transactions_;
        return 0;
    }

    sqlite3* db_;
    // Holds the time of the most recent matching BEGIN, which each commit measures against.
    std::chrono::steady_clock::time_point begin_;
    double longestMs_ = 0;
    size_t transactions_ = 0;
};

// Selections over every active group of a paging result, each as the window's worker runs it, then the
// window's first page in its own order.
void TimeWholeSessionSelections(const fs::path& dir, size_t groups, bool smartFirst) {
    const std::string dbPath = (dir / "whole.db").string();
    // Uses the fewest items the paging layout accepts: the large group plus two files in every
    // other group. That is 404,998 items for 200,000 groups.
    const int64_t session = SavePagingResult(dbPath, groups, kLargeGroupItems + 2 * (groups - 1), false);
    DP::DpuiFacadeService window;
    DP::DpuiError error;
    if (!window.OpenResultDb(dbPath.c_str(), &error)) {
        std::fprintf(stderr, "open failed: %s\n", error.message.c_str());
        std::exit(1);
    }
    DP::DpuiResultPageState page;
    // The window opens its first page once before the cases, as the result window does before any
    // selection.
    window.OpenResultPage(ProgramPageRequest(session, kProgramOrders[0], 0, kWindowPageLimit), &page, &error);
    struct Case {
        const char* name;
        int32_t op;
        int32_t rule;
        bool groupZeroUpdate;  // UpdateGroupSelection of group 0: every normal group
    };
    std::vector<Case> cases = {{"keep oldest (rule 2)", DP::kApplyRule, 2, false},
                               {"smart (rule 10)", DP::kApplyRule, DP::kSmartSelectionRule, false},
                               {"group-0 update (rule 2)", DP::kApplyRule, 2, true},
                               {"clear", DP::kClearAll, 0, false}};
    // With --smart-first the smart rule swaps into first place, so it starts from the saved
    // selection instead of from rule 2's result.
    if (smartFirst)
        std::swap(cases[0], cases[1]);
    for (const Case& c : cases) {
        size_t reports = 0;
        const double cpuBefore = ProcessCpuMilliseconds();
        // The timed span includes opening and closing a fresh worker facade, because the window's
        // worker opens one per request.
        const double ms = MillisecondsOf([&] {
            DP::DpuiFacadeService worker;
            bool ok = worker.OpenResultDb(dbPath.c_str(), &error);
            // The group-0 case goes through UpdateGroupSelection. Every other case is a scoped
            // selection over the active groups only, and its progress callback counts reports.
            if (ok && c.groupZeroUpdate) {
                DP::DpuiGroupSelectionState state;
                ok = worker.UpdateGroupSelection({session, DP::kGroupTypeDuplicate, 0, 0, c.rule}, &state,
                                                 &error);
            } else if (ok) {
                DP::DpuiScopedSelectionRequest request;
                request.sessionId = session;
                request.scope = DP::kScopeFilteredGroups;
                request.filter.onlyActive = true;
                request.op = c.op;
                request.rule = c.rule;
                DP::DpuiMutationRefreshHint hint;
                ok = worker.ApplyScopedSelection(request, &hint, &error,
                                                 [&](uint64_t, uint64_t) { ++reports; });
            }
            if (!ok)
                std::fprintf(stderr, "%s failed: %s %s\n", c.name, error.message.c_str(),
                             error.detail.c_str());
            worker.CloseResultDb();
        });
        // CPU time is the process's own difference over the same span, so it can be compared with
        // the wall time printed beside it.
        const double cpu = ProcessCpuMilliseconds() - cpuBefore;
        const double firstCpuBefore = ProcessCpuMilliseconds();
        // The window re-reads its first page after each case. page.selection.selectedFiles,
        // printed last, shows what that selection left.
        const double first = MillisecondsOf([&] {
            window.OpenResultPage(ProgramPageRequest(session, kProgramOrders[0], 0, kWindowPageLimit), &page,
                                  &error);
        });
        const double firstCpu = ProcessCpuMilliseconds() - firstCpuBefore;
        std::printf(
            "%zu groups, %-24s %8.0f ms (cpu %.0f ms, %zu progress reports), first page after it %6.1f ms "
            "(cpu %.1f ms), %lld selected\n",
            groups, c.name, ms, cpu, reports, first, firstCpu,
            static_cast<long long>(page.selection.selectedFiles));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    fs::remove_all(options.dir);
    fs::create_directories(options.dir);
    // Fewer than two whole groups (--whole 0 or 1) skips the whole-session part.
    if (options.wholeGroups >= 2)
        TimeWholeSessionSelections(options.dir, options.wholeGroups, options.smartFirst);
    // --whole-only returns before either mixed session is built.
    if (options.wholeOnly) {
        if (!options.keep)
            fs::remove_all(options.dir);
        return 0;
    }
    const std::string dbPath = (options.dir / "local.db").string();
    DP::DPDatabaseManager manager;
    if (!manager.open(dbPath)) {
        std::fprintf(stderr, "cannot open %s\n", dbPath.c_str());
        return 1;
    }
    sqlite3* db = manager.connectionHandle();

    // Session 1: small groups first (ids 1..N), then the large ones (ids N+1..N+500).
    DP::ResultSessionDraft mixed;
    // Each small group has three files in separate folders /bench/s<g>/<i>, with item 1 named
    // "copy of photo.jpg". The seed g × 3 + i differs for every file.
    for (size_t g = 0; g < options.smallGroups; ++g) {
        std::vector<DP::ResultItemDraft> items;
        for (size_t i = 0; i < 3; ++i)
            items.push_back(Item("/bench/s" + std::to_string(g) + "/" + std::to_string(i),
                                 i == 1 ? "copy of photo.jpg" : "photo.jpg", i, g * 3 + i));
        mixed.groups.push_back(Group(std::move(items)));
    }
    // Large-group file names cycle through photo_0.jpg to photo_6.jpg, so names repeat within a
    // group while each file sits in its own folder.
    for (size_t g = 0; g < kLargeGroups; ++g) {
        std::vector<DP::ResultItemDraft> items;
        for (size_t i = 0; i < kLargeRunItems; ++i)
            items.push_back(Item("/bench/l" + std::to_string(g) + "/" + std::to_string(i),
                                 "photo_" + std::to_string(i % 7) + ".jpg", i, g * kLargeRunItems + i));
        mixed.groups.push_back(Group(std::move(items)));
    }
    const int64_t mixedSession = Save(db, mixed);
    // The draft is released once saved, before the second session's million-item draft is built.
    mixed = {};
    // Priority rows for three folders go in after the save and before every timed operation, so
    // all selection rules below see them.
    Exec(db,
         "INSERT INTO folder_priority_rules(folder_path_utf8, priority) VALUES ('/bench/s1', 1), "
         "('/bench/l1', 2), ('/bench/s2/1', 3);");

    struct Operation {
        const char* name;
        int32_t op;
        int32_t rule;
    };
    const Operation operations[] = {{"SelectAll", DP::kSelectAll, 0},
                                    {"Invert", DP::kInvert, 0},
                                    {"ApplyRule 0", DP::kApplyRule, 0},
                                    {"ApplyRule 1", DP::kApplyRule, 1},
                                    {"ApplyRule 4", DP::kApplyRule, 4}};
    std::vector<int64_t> smallRun, largeRun;
    // The runs are contiguous id ranges: 1..500 for the small groups, and smallGroups + 1 onward
    // (100,001..100,500 with the defaults) for the large ones.
    for (size_t i = 0; i < DP::kSelectionChunkGroups; ++i) {
        smallRun.push_back(static_cast<int64_t>(i + 1));
        largeRun.push_back(static_cast<int64_t>(options.smallGroups + i + 1));
    }
    for (const Operation& operation : operations) {
        DP::DpuiScopedSelectionRequest request;
        request.sessionId = mixedSession;
        request.scope = DP::kScopeListedGroups;
        request.op = operation.op;
        request.rule = operation.rule;
        std::vector<int64_t> changed;
        // Each run is rolled back, so every operation starts from the saved selection, never from
        // the previous operation's result.
        const double small = TimedRolledBack(db, [&] {
            DP::ApplyBatchSelectionUpdate(db, request, smallRun, 0, smallRun.size(), &changed, nullptr);
        });
        const double large = TimedRolledBack(db, [&] {
            DP::ApplyBatchSelectionUpdate(db, request, largeRun, 0, largeRun.size(), &changed, nullptr);
        });
        std::printf("%-12s run of 500 groups: 3 items %8.1f ms, 200 items %8.1f ms\n", operation.name, small,
                    large);
    }
    // Builds rule 0's keep choice as a sub-select evaluated for each row, over every unignored
    // file item of the large run's id range. This gives a comparison with the per-run ranking
    // timed above.
    for (const int32_t rule : {0}) {
        const std::string sql =
            "UPDATE result_group_items SET is_selected_for_delete = CASE WHEN item_index = " +
            DP::BuildKeepItemSubselect(db, rule, 0) +
            " THEN 0 ELSE 1 END WHERE session_id = ? AND group_type = 0 AND group_id BETWEEN ? "
            "AND ? AND item_kind = 'file' AND is_ignored = 0;";
        const double ms = TimedRolledBack(db, [&] {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
            sqlite3_bind_int64(stmt, 1, mixedSession);
            sqlite3_bind_int64(stmt, 2, largeRun.front());
            sqlite3_bind_int64(stmt, 3, largeRun.back());
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        });
        std::printf("ApplyRule %d, one sub-select per row, run of 500 groups of 200 items: %8.1f ms\n", rule,
                    ms);
    }

    // The six operations cover the whole mixed session and are not rolled back, so each one starts
    // from the selection the previous one left.
    for (const Operation& operation :
         {operations[0], operations[1], operations[2], operations[3], operations[4],
          Operation{"Smart", DP::kApplyRule, DP::kSmartSelectionRule}}) {
        DP::DpuiScopedSelectionRequest request;
        request.sessionId = mixedSession;
        request.scope = DP::kScopeActiveGroups;
        request.op = operation.op;
        request.rule = operation.rule;
        DP::DpuiError error;
        // A new clock for each operation, so its transaction count and longest write lock belong
        // to that operation alone.
        WriteLockClock lock(db);
        const double ms = MillisecondsOf([&] {
            if (!DP::DpuiResultMutationService(db).ApplyScopedSelection(request, nullptr, &error))
                std::fprintf(stderr, "%s failed: %s %s\n", operation.name, error.message.c_str(),
                             error.detail.c_str());
        });
        // The time per chunk divides by at least 1, so an operation that commits nothing still
        // prints its total.
        std::printf("scoped %-12s all groups: %8.0f ms, %6.1f ms per chunk, longest write lock %6.1f ms\n",
                    operation.name, ms, ms / static_cast<double>(std::max<size_t>(1, lock.Transactions())),
                    lock.LongestMs());
    }

    // Session 2: groups of 3 files whose folders hold about 100 files each, and one folder group.
    DP::ResultSessionDraft large;
    // The defaults give 333,333 groups (999,999 files) and 10,000 folders. n % folders deals
    // consecutive files round-robin, so each folder gets about 100 files and group 0 sits in f0,
    // f1 and f2.
    const size_t groups = options.largeSessionItems / 3;
    const size_t folders = std::max<size_t>(1, options.largeSessionItems / kFilesPerFolder);
    for (size_t g = 0; g < groups; ++g) {
        std::vector<DP::ResultItemDraft> items;
        for (size_t i = 0; i < 3; ++i) {
            const size_t n = g * 3 + i;
            items.push_back(Item("/big/f" + std::to_string(n % folders),
                                 "g" + std::to_string(g) + "_" + std::to_string(i) + ".jpg", i, n));
        }
        large.groups.push_back(Group(std::move(items)));
    }
    std::vector<DP::ResultItemDraft> folderItems;
    // Two folder items, /big/f42 and /big/f49, name folders that file groups fill. folderNameUtf8
    // adds the trailing slash.
    for (size_t i = 0; i < 2; ++i) {
        DP::ResultItemDraft folder = Item("/big", "f" + std::to_string(i * 7 + 42), i, i);
        folder.folderNameUtf8 = folder.pathUtf8 + "/";
        folderItems.push_back(folder);
    }
    large.groups.push_back(Group(std::move(folderItems), "folder"));
    const int64_t largeSession = Save(db, large);
    large = {};
    DP::DpuiSetItemSelectionRequest item;
    item.sessionId = largeSession;
    // Group ids follow draft order from 1, as noted for session 1, so the folder group appended
    // last is groups + 1.
    item.groupId = static_cast<int64_t>(groups + 1);
    item.itemIndex = 0;
    item.selected = true;
    DP::AffectedGroups affected;
    // The order matters: the identity gives the folder name, the folder item itself is selected,
    // then its direct files in every group. affected starts with the folder group and collects the
    // rest.
    const double folderMs = TimedRolledBack(db, [&] {
        DP::ItemIdentity identity;
        DP::LoadItemIdentity(db, item, &identity, nullptr);
        DP::SetFolderSelfSelection(db, item, nullptr);
        affected = {item.groupId};
        DP::SetFolderDirectFilesSelection(db, item, identity.folderName, &affected, nullptr);
    });
    std::printf("select one folder item of %zu file items: %.2f ms (%zu groups affected)\n", groups * 3,
                folderMs, affected.size());

    // A file group from the middle of the session, compared with the folder item through the
    // mutation service. Neither change is rolled back.
    const int64_t fileGroup = 1 + static_cast<int64_t>(groups / 2);
    for (const auto& [name, groupId] : {std::pair<const char*, int64_t>{"one file", fileGroup},
                                        std::pair<const char*, int64_t>{"one folder item", item.groupId}}) {
        // Copies the folder request (item 0, selected) and changes only the group.
        DP::DpuiSetItemSelectionRequest request = item;
        request.groupId = groupId;
        DP::DpuiMutationRefreshHint hint;
        DP::DpuiError error;
        const double ms = MillisecondsOf([&] {
            if (!DP::DpuiResultMutationService(db).SetItemSelection(request, &hint, &error))
                std::fprintf(stderr, "SetItemSelection failed: %s %s\n", error.message.c_str(),
                             error.detail.c_str());
        });
        std::printf("SetItemSelection of %s in the large session: %.2f ms (%zu groups)\n", name, ms,
                    hint.affectedGroupIds.size());
    }

    // The connection is closed before the directory holding the database can be removed.
    manager.close();
    if (!options.keep)
        fs::remove_all(options.dir);
    return 0;
}
