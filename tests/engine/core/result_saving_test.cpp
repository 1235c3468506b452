/*
 * Tests saving a scan result session to the SQLite result database. Each test builds a draft of
 * groups and items, passes it to SaveResultSessionToDb, and then reads the scan_sessions,
 * result_groups, result_group_items and files tables back through the dptest::ResultDb fixture.
 * The helper drafts compute their group totals from their items, so every expected count and byte
 * sum can be traced by hand. Other tests cover cancelling through ScansProgress, saving inside a
 * transaction the caller owns, file rows written ahead by FileRowsAhead, cloud items tied to
 * existing cloud rows, and the lower-level group writers.
 */
#include "core/result_saving.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/result_group_records.h"
#include "core/result_sessions.h"
#include "core/scans_progress.h"
#include "tests/support/result_db_fixture.h"

namespace {

using DP::ResultGroupDraft;
using DP::ResultItemDraft;
using DP::ResultSessionDraft;
using DP::SaveResultSessionResult;
using Rows = std::vector<std::vector<std::string>>;
namespace Ops = DP::ResultDbOps;

// Gives every item the same mtime (1000) and picture size (64x48), so saved file rows can be
// checked against these constants. The score defaults to 1.0.
ResultItemDraft FileItem(const std::string& path, uint64_t size, bool selected = false, double score = 1.0) {
    ResultItemDraft item;
    item.pathUtf8 = path;
    item.sizeBytes = size;
    item.mtime = 1000;
    item.width = 64;
    item.height = 48;
    item.score = score;
    item.isSelectedForDelete = selected;
    return item;
}

// The first item becomes the representative and the cover, so items must not be empty. Totals are
// summed from the items: three 7-byte items with two selected give totalSizeBytes 21,
// selectedCount 2 and selectedBytes 14.
ResultGroupDraft Group(const std::string& category, std::vector<ResultItemDraft> items,
                       const std::string& mode = "duplicate") {
    ResultGroupDraft group;
    group.groupType = mode;
    group.category = category;
    group.items = std::move(items);
    group.items.front().isRepresentative = true;
    group.coverPathUtf8 = group.items.front().pathUtf8;
    group.itemCount = group.items.size();
    for (const ResultItemDraft& item : group.items) {
        group.totalSizeBytes += item.sizeBytes;
        if (item.isSelectedForDelete) {
            ++group.selectedCount;
            group.selectedBytes += item.sizeBytes;
        }
    }
    return group;
}

// Builds a local duplicate session with three groups. Folders: two of 10 bytes each. Images: two
// of 100 bytes, one selected. Documents: three of 7 bytes, two selected. That makes 7 items, 20 +
// 200 + 21 = 241 bytes, 3 selected files, 100 + 14 = 114 selected bytes, and five distinct file
// paths.
ResultSessionDraft LocalDraft() {
    ResultSessionDraft draft;
    draft.sourceType = "local";
    draft.mode = "duplicate";
    draft.rootPath = "/root";
    draft.scanTick = 11;
    draft.scannedFileCount = 50;
    ResultItemDraft folderA;
    folderA.pathUtf8 = "/root/f1";
    // Only the first folder gets a folder name. The first test still expects "/root/f2" as the
    // second folder's saved name, so the saved name must come from the path.
    folderA.folderNameUtf8 = "/root/f1";
    folderA.sizeBytes = 10;
    ResultItemDraft folderB;
    folderB.pathUtf8 = "/root/f2";
    folderB.sizeBytes = 10;
    // The folder group comes first in the draft but is numbered last.
    draft.groups.push_back(Group("folder", {folderA, folderB}));
    draft.groups.push_back(
        Group("image", {FileItem("/root/a.jpg", 100), FileItem("/root/b.jpg", 100, true)}));
    draft.groups.push_back(Group("document", {FileItem("/root/c.txt", 7), FileItem("/root/d.txt", 7, true),
                                              FileItem("/root/e.txt", 7, true)}));
    return draft;
}

// Snapshots every row of the three session tables in a fixed order, so a failed or cancelled save
// can be compared against the state before it. The files table is not included.
Rows SessionRows(const dptest::ResultDb& rdb) {
    Rows rows = rdb.Rows("SELECT * FROM scan_sessions ORDER BY session_id;");
    for (const auto& row : rdb.Rows("SELECT * FROM result_groups ORDER BY session_id, group_type, group_id;"))
        rows.push_back(row);
    for (const auto& row :
         rdb.Rows("SELECT * FROM result_group_items ORDER BY session_id, group_type, group_id, item_index;"))
        rows.push_back(row);
    return rows;
}

// Checks one full save of LocalDraft: the result counters, the stage order, and every table row it
// writes.
TEST(ResultSavingTest, SavesLocalDraftAsCompletedSession) {
    dptest::ResultDb rdb;
    std::vector<std::string> stages;
    ScansProgress progress;
    // Records a stage only when it differs from the previous one, so the list shows stage order,
    // not how many times each stage reported.
    progress.onStageProgress = [&](const std::string& stage, uint64_t, uint64_t) {
        if (stages.empty() || stages.back() != stage)
            stages.push_back(stage);
    };
    SaveResultSessionResult result;
    // A final argument of 0 asks for a new session. Later tests pass an existing id to resave into
    // it, and an unknown id to create a header with that id.
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, &progress, 0));

    ASSERT_GT(result.sessionId, 0);
    EXPECT_EQ(result.groupCount, 3);
    EXPECT_EQ(result.itemCount, 7);
    EXPECT_EQ(result.matchedFileCount, 7);
    EXPECT_EQ(result.matchedTotalBytes, 20 + 200 + 21);
    // Only the five file items count as entities; the two folder items have no files row.
    EXPECT_EQ(result.entityCount, 5);
    EXPECT_EQ(stages, (std::vector<std::string>{"save_files", "save_session", "save_groups", "save_items"}));

    // current_selected_files is 3 (one image plus two documents) and current_selected_bytes is 100
    // + 7 + 7 = 114.
    EXPECT_EQ(
        rdb.Rows("SELECT status, source_type, mode, root_path, scan_tick, result_group_count, "
                 "matched_file_count, matched_total_bytes, current_selected_files, current_selected_bytes, "
                 "scanned_file_count FROM scan_sessions;"),
        (Rows{{"completed", "local", "duplicate", "/root", "11", "3", "7", "241", "3", "114", "50"}}));
    // Groups are numbered image 1, document 2, folder 3, although the folder group is first in the
    // draft. Group type "duplicate" is stored as 0, and cover_title is the last path component of
    // the cover path. The third-to-last column is 1 when cover_file_id equals the highest files id
    // with that path, or 0 when there is none.
    EXPECT_EQ(
        rdb.Rows("SELECT group_id, group_type, category, item_count, total_size_bytes, cover_path_utf8, "
                 "cover_title, cover_file_id = (SELECT COALESCE(MAX(id), 0) FROM files WHERE path = "
                 "cover_path_utf8), selected_count, selected_bytes FROM result_groups ORDER BY group_id;"),
        (Rows{{"1", "0", "image", "2", "200", "/root/a.jpg", "a.jpg", "1", "1", "100"},
              {"2", "0", "document", "3", "21", "/root/c.txt", "c.txt", "1", "2", "14"},
              {"3", "0", "folder", "2", "20", "/root/f1", "f1", "1", "0", "0"}}));
    // The folder cover has no files row, so its cover_file_id stays 0.
    EXPECT_EQ(rdb.Int("SELECT cover_file_id FROM result_groups WHERE group_id = 3;"), 0);
    // File items join their `files` rows; folder items carry no entity.
    EXPECT_EQ(
        rdb.Rows("SELECT i.group_id, i.item_index, i.item_kind, f.path, f.size, i.is_selected_for_delete, "
                 "i.is_representative FROM result_group_items i JOIN files f ON f.id = i.entity_file_id "
                 "ORDER BY i.group_id, i.item_index;"),
        (Rows{{"1", "0", "file", "/root/a.jpg", "100", "0", "1"},
              {"1", "1", "file", "/root/b.jpg", "100", "1", "0"},
              {"2", "0", "file", "/root/c.txt", "7", "0", "1"},
              {"2", "1", "file", "/root/d.txt", "7", "1", "0"},
              {"2", "2", "file", "/root/e.txt", "7", "1", "0"}}));
    // Folder items have entity_file_id 0 and carry only their folder name.
    EXPECT_EQ(
        rdb.Rows("SELECT item_index, item_kind, entity_file_id, folder_name_utf8 FROM result_group_items "
                 "WHERE group_id = 3 ORDER BY item_index;"),
        (Rows{{"0", "folder", "0", "/root/f1"}, {"1", "folder", "0", "/root/f2"}}));
    // The files row takes its picture size and mtime from the draft item, as set in FileItem.
    EXPECT_EQ(rdb.Rows("SELECT image_width, image_height, mtime FROM files WHERE path = '/root/a.jpg';"),
              (Rows{{"64", "48", "1000"}}));
    // The save adds one folder priority rule row per session. The resave test shows its values are
    // rule_order 0 and is_enabled 0.
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_session_folder_priority_rules;"), 1);
    // Group and file rows carry SQLite's own timestamp text of the save (UTC, to the second).
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_groups WHERE created_at = updated_at AND "
                      "abs(strftime('%s', created_at) - strftime('%s', 'now')) <= 5 AND "
                      "created_at = datetime(created_at);"),
              3);
    // All five file rows carry an updated_at in SQLite datetime form, within five seconds of now.
    EXPECT_EQ(
        rdb.Int("SELECT COUNT(*) FROM files WHERE abs(strftime('%s', updated_at) - strftime('%s', 'now')) "
                "<= 5 AND updated_at = datetime(updated_at);"),
        5);
    // A nonzero autocommit means the save committed its own transaction and left none open.
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
}

// A path in two groups gets one `files` row with its last item's values, and both items point at it. A
// cover is found by path wherever it is listed; a cover path without a row has no file id.
TEST(ResultSavingTest, APathListedTwiceSharesOneRowAndCoversAreFoundByPath) {
    // Keeps LocalDraft's session header but replaces all of its groups.
    ResultSessionDraft draft = LocalDraft();
    draft.groups.clear();
    ResultItemDraft first = FileItem("/root/z/shared.bin", 9);
    // The same path as first, with a different mtime and width, so the test can tell which item's
    // values the shared row keeps.
    ResultItemDraft last = FileItem("/root/z/shared.bin", 9);
    last.mtime = 2000;
    last.width = 7;
    draft.groups.push_back(Group("other", {FileItem("/root/b/one.bin", 9), first}));
    draft.groups.push_back(Group("other", {FileItem("/root/a/two.bin", 9), last}));
    draft.groups.push_back(Group("other", {FileItem("/root/c/x.bin", 3), FileItem("/root/c/y.bin", 3)}));
    // Points group 2's cover at a path that is listed only in group 1.
    draft.groups[1].coverPathUtf8 = "/root/b/one.bin";
    // A cover path that no item lists, so no files row exists for it.
    draft.groups[2].coverPathUtf8 = "/root/nowhere.bin";
    dptest::ResultDb rdb;
    SaveResultSessionResult result;
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), draft, &result, nullptr, 0));

    // one.bin, shared.bin, two.bin, x.bin and y.bin make five entities; shared.bin counts once.
    EXPECT_EQ(result.entityCount, 5);
    EXPECT_EQ(rdb.Rows("SELECT mtime, image_width FROM files WHERE path = '/root/z/shared.bin';"),
              (Rows{{"2000", "7"}}));
    EXPECT_EQ(rdb.Rows("SELECT i.group_id, i.item_index, f.path FROM result_group_items i JOIN files f ON "
                       "f.id = i.entity_file_id ORDER BY 1, 2;"),
              (Rows{{"1", "0", "/root/b/one.bin"},
                    {"1", "1", "/root/z/shared.bin"},
                    {"2", "0", "/root/a/two.bin"},
                    {"2", "1", "/root/z/shared.bin"},
                    {"3", "0", "/root/c/x.bin"},
                    {"3", "1", "/root/c/y.bin"}}));
    // The LEFT JOIN shows '-' for group 3, whose cover has no file id.
    EXPECT_EQ(rdb.Rows("SELECT g.group_id, COALESCE(f.path, '-') FROM result_groups g LEFT JOIN files f ON "
                       "f.id = g.cover_file_id ORDER BY 1;"),
              (Rows{{"1", "/root/b/one.bin"}, {"2", "/root/b/one.bin"}, {"3", "-"}}));
}

// Runs the cancelled save twice: once as a resave into the existing session, once as a new
// session.
TEST(ResultSavingTest, CancelAfterFirstGroupLeavesSessionAsItWas) {
    dptest::ResultDb rdb;
    SaveResultSessionResult first;
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &first, nullptr, 0));
    const Rows before = SessionRows(rdb);

    for (const int64_t sessionId : {first.sessionId, int64_t{0}}) {
        SCOPED_TRACE("session id " + std::to_string(sessionId));
        ResultSessionDraft draft = LocalDraft();
        // The mode and the extra group make this draft differ from the saved one, so any partial
        // write would show up in the snapshot.
        draft.mode = "similar";
        draft.groups.push_back(Group("image", {FileItem("/root/x.jpg", 5), FileItem("/root/y.jpg", 5)}));
        ScansProgress progress;
        // Cancels once the save reports save_groups, which comes after save_files and
        // save_session.
        progress.onStageProgress = [&](const std::string& stage, uint64_t, uint64_t) {
            if (stage == "save_groups")
                progress.cancelled = true;
        };
        SaveResultSessionResult result;
        // Preset to a nonzero value so the test can check that a failed save resets the result.
        result.sessionId = 99;
        EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), draft, &result, &progress, sessionId));
        EXPECT_EQ(result.sessionId, 0);
        EXPECT_EQ(result.itemCount, 0);
        // Even the resave case leaves the existing session's header, groups and items exactly as
        // they were.
        EXPECT_EQ(SessionRows(rdb), before);
        EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
    }
}

// File rows and groups are one unit: a stopped save leaves no file rows behind, and a save inside the
// caller's transaction writes both (or, stopped, neither) and leaves the commit to the caller.
TEST(ResultSavingTest, FileRowsShareTheTransactionOfTheGroups) {
    dptest::ResultDb rdb;
    // The save bounds the page cache for itself; the connection gets its own setting back either way.
    rdb.Exec("PRAGMA cache_size = -200000;");
    // Cancels at save_groups, after the file rows have already been written.
    ScansProgress progress;
    progress.onStageProgress = [&](const std::string& stage, uint64_t, uint64_t) {
        if (stage == "save_groups")
            progress.cancelled = true;
    };
    SaveResultSessionResult result;
    EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, &progress, 0));
    // The cancel undoes the file rows together with the session header.
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions;"), 0);
    EXPECT_EQ(rdb.Int("PRAGMA cache_size;"), -200000);

    // Stopped inside the caller's transaction: the save's own writes go, the caller's stay and its
    // transaction stays open.
    rdb.Exec("BEGIN IMMEDIATE;");
    // The caller's own write inside its transaction, which must survive the save's rollback.
    rdb.Exec("INSERT INTO files(path) VALUES('/caller/own.txt');");
    // Clears the flag so the second save starts uncancelled; the callback sets it again at
    // save_groups.
    progress.cancelled = false;
    EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, &progress, 0));
    // The caller's transaction is still open after the failed save.
    EXPECT_EQ(sqlite3_get_autocommit(rdb.db()), 0);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions;"), 0);
    EXPECT_EQ(rdb.Rows("SELECT path FROM files;"), (Rows{{"/caller/own.txt"}}));
    // Deletes the caller's row inside the still-open transaction, so the count after COMMIT
    // reflects only the save.
    rdb.Exec("DELETE FROM files;");

    // With no progress there is no cancel, so this save completes inside the caller's transaction.
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, nullptr, 0));
    // The save does not commit; the COMMIT on the next line is the caller's job.
    EXPECT_EQ(sqlite3_get_autocommit(rdb.db()), 0);
    rdb.Exec("COMMIT;");
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 5);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_group_items i JOIN files f ON f.id = i.entity_file_id;"),
              5);
    // -200000 is the caller's own page cache setting; the save leaves it as it found it.
    EXPECT_EQ(rdb.Int("PRAGMA cache_size;"), -200000);
}

// What a save leaves, apart from ids and times: the file rows and the items joined to them.
Rows SavedContent(const dptest::ResultDb& rdb) {
    // Leaves out ids and times, so saves into different databases can be compared.
    Rows rows = rdb.Rows(
        "SELECT path, folder, file_name, file_ext, size, image_width, image_height, mtime, hash, status, "
        "flagtype, last_seen_tick FROM files ORDER BY path;");
    // LEFT JOIN keeps folder items, which have no files row; their path column comes out NULL.
    for (const auto& row : rdb.Rows(
             "SELECT g.group_id, g.category, g.item_count, g.total_size_bytes, g.cover_path_utf8, "
             "(SELECT path FROM files WHERE id = g.cover_file_id), i.item_index, i.item_kind, f.path, "
             "i.is_selected_for_delete, s.result_group_count, s.matched_file_count FROM result_group_items i "
             "JOIN result_groups g USING(session_id, group_type, group_id) JOIN scan_sessions s "
             "USING(session_id) LEFT JOIN files f ON f.id = i.entity_file_id ORDER BY i.session_id, "
             "i.group_type, i.group_id, i.item_index;"))
        rows.push_back(row);
    return rows;
}

// Rows for `paths` as a run writes them ahead: no picture sizes yet, any order.
std::vector<DP::LocalPathRow> AheadRows(const std::vector<std::string>& paths) {
    // Each row is built from the path, a size of 100 for .jpg and 7 otherwise, 1000, and {0, 0},
    // matching LocalDraft's file sizes.
    std::vector<DP::LocalPathRow> rows;
    for (const std::string& path : paths)
        rows.push_back({path, path.ends_with(".jpg") ? 100 : 7, 1000, {0, 0}});
    return rows;
}

// File rows written ahead of the save are taken over when they are the draft's, and rolled back otherwise
// (or when no save comes): either way the saved result is the one a plain save gives.
TEST(ResultSavingTest, FileRowsWrittenAheadAreTakenOverOrRolledBack) {
    // Element 0 holds the content after one plain save; element 1 holds it after a second save
    // over the first, so it includes both sessions.
    Rows expected[2];
    {
        dptest::ResultDb rdb;
        SaveResultSessionResult result;
        for (Rows& rows : expected) {
            ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, nullptr, 0));
            rows = SavedContent(rdb);
        }
    }
    // The draft's five file paths in a shuffled order, so the takeover cannot depend on row order.
    const std::vector<std::string> draftPaths{"/root/e.txt", "/root/b.jpg", "/root/a.jpg", "/root/d.txt",
                                              "/root/c.txt"};
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool taken;
    };
    // Only the exact path set is taken over. A superset, a subset or one differing path is rolled
    // back instead.
    const Case cases[] = {
        {"the draft's paths", draftPaths, true},
        {"one path more",
         {"/root/a.jpg", "/root/b.jpg", "/root/c.txt", "/root/d.txt", "/root/e.txt", "/root/z.bin"},
         false},
        {"one path less", {"/root/a.jpg", "/root/b.jpg", "/root/c.txt", "/root/d.txt"}, false},
        {"one path other",
         {"/root/a.jpg", "/root/b.jpg", "/root/c.txt", "/root/d.txt", "/root/f.txt"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database for each case, with a cache size the save must give back.
        dptest::ResultDb rdb;
        rdb.Exec("PRAGMA cache_size = -200000;");
        // A first save, then one over the rows it left.
        for (const Rows& rows : expected) {
            DP::FileRowsAhead ahead(rdb.db());
            ASSERT_TRUE(ahead.Write(AheadRows(c.paths), nullptr));
            // After Write the connection is inside a transaction that FileRowsAhead holds open.
            EXPECT_EQ(sqlite3_get_autocommit(rdb.db()), 0);
            // Recorded before the save, so the taken-over case can prove the rows kept their ids.
            const Rows aheadIds = rdb.Rows("SELECT path, id FROM files ORDER BY path;");
            SaveResultSessionResult result;
            // The last argument hands the pending rows to the save. Either way the content must
            // match a plain save and the transaction must end.
            ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, nullptr, 0, &ahead));
            EXPECT_FALSE(ahead.IsOpen());
            EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
            EXPECT_EQ(SavedContent(rdb), rows);
            if (c.taken) {
                // Taken-over rows keep the ids they got when written ahead.
                EXPECT_EQ(rdb.Rows("SELECT path, id FROM files ORDER BY path;"), aheadIds);
            }
        }
        EXPECT_EQ(rdb.Int("PRAGMA cache_size;"), -200000);
    }

    dptest::ResultDb rdb;
    rdb.Exec("PRAGMA cache_size = -200000;");
    {
        // No save comes: nothing stays.
        DP::FileRowsAhead ahead(rdb.db());
        // The rows are visible inside the open transaction. Leaving the scope without a save rolls
        // them back.
        ASSERT_TRUE(ahead.Write(AheadRows(draftPaths), nullptr));
        EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 5);
    }
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    EXPECT_EQ(rdb.Int("PRAGMA cache_size;"), -200000);
    {
        // A save stopped after taking the rows undoes them with its own writes.
        DP::FileRowsAhead ahead(rdb.db());
        // Written ahead, then passed to a save that is cancelled at save_groups.
        ASSERT_TRUE(ahead.Write(AheadRows(draftPaths), nullptr));
        ScansProgress progress;
        progress.onStageProgress = [&](const std::string& stage, uint64_t, uint64_t) {
            if (stage == "save_groups")
                progress.cancelled = true;
        };
        SaveResultSessionResult result;
        EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, &progress, 0, &ahead));
    }
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
    // The cancelled save rolls back the rows written ahead along with its own writes.
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions;"), 0);
    {
        // A stop while the rows are written leaves no transaction open; a caller's open transaction is
        // never joined.
        DP::FileRowsAhead ahead(rdb.db());
        ScansProgress progress;
        // Cancelled before Write starts.
        progress.cancelled = true;
        // Write fails, ends its transaction and leaves the connection in autocommit.
        EXPECT_FALSE(ahead.Write(AheadRows(draftPaths), &progress));
        EXPECT_FALSE(ahead.IsOpen());
        EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
        // With the caller's transaction open, Write refuses instead of joining it.
        rdb.Exec("BEGIN IMMEDIATE;");
        EXPECT_FALSE(ahead.Write(AheadRows(draftPaths), nullptr));
        EXPECT_EQ(sqlite3_get_autocommit(rdb.db()), 0);
        // Ends the test's own transaction; nothing from the failed Write remains.
        rdb.Exec("ROLLBACK;");
    }
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    EXPECT_EQ(rdb.Int("PRAGMA cache_size;"), -200000);
}

// Rows written ahead wait for another connection's write lock only until the run is cancelled; the
// connection keeps its own busy timeout.
TEST(ResultSavingTest, FileRowsWrittenAheadStopWaitingForALockAtACancel) {
    dptest::ResultDb rdb;
    // The fixture's busy timeout, read before the test and compared again at the end.
    const int64_t busyTimeout = rdb.Int("PRAGMA busy_timeout;");
    // At least one second, so a cancel after 100 ms is clearly shorter than a full wait.
    ASSERT_GE(busyTimeout, 1000);
    sqlite3* other = nullptr;
    // A second connection to the same database file.
    ASSERT_EQ(sqlite3_open(rdb.path().c_str(), &other), SQLITE_OK);
    // Holds the write lock, so the first connection's Write has to wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

    ScansProgress progress;
    // Raises the cancel flag from another thread after 100 ms, while Write is still waiting for
    // the lock.
    std::thread canceller([&progress] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        progress.cancelled = true;
    });
    const auto start = std::chrono::steady_clock::now();
    DP::FileRowsAhead ahead(rdb.db());
    EXPECT_FALSE(ahead.Write(AheadRows({"/root/a.jpg", "/root/b.jpg"}), &progress));
    const auto waited = std::chrono::steady_clock::now() - start;
    canceller.join();
    // Without the cancel the write would wait the whole busy timeout.
    EXPECT_LT(waited, std::chrono::milliseconds(busyTimeout * 4 / 5));
    EXPECT_FALSE(ahead.IsOpen());
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
    // The busy timeout the connection had before is back in place.
    EXPECT_EQ(rdb.Int("PRAGMA busy_timeout;"), busyTimeout);
    // Releases the lock and closes the second connection.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST(ResultSavingTest, ResaveReplacesGroupsOfEveryTypeAndRepairsMissingHeader) {
    dptest::ResultDb rdb;
    SaveResultSessionResult result;
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), &result, nullptr, 0));
    const std::string sid = std::to_string(result.sessionId);
    // Adds a bare type-1 group with id 9 to the session, to show that a resave removes groups of
    // every type.
    rdb.Exec("INSERT INTO result_groups(session_id, group_type, group_id) VALUES(" + sid + ", 1, 9);");

    ResultSessionDraft similar;
    similar.sourceType = "local";
    similar.mode = "similar";
    similar.rootPath = "/root";
    // The group type "similar" is stored as 1.
    similar.groups.push_back(
        Group("image", {FileItem("/root/a.jpg", 100), FileItem("/root/z.jpg", 90, true, 0.93)}, "similar"));
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), similar, &result, nullptr, result.sessionId));
    // Only the new group is left: both the type-0 groups and the inserted group 9 are gone.
    EXPECT_EQ(rdb.Rows("SELECT group_type, group_id FROM result_groups;"), (Rows{{"1", "1"}}));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_group_items;"), 2);
    // The item score is read back as the text "0.93".
    EXPECT_EQ(rdb.Text("SELECT score FROM result_group_items WHERE item_index = 1;"), "0.93");

    // A session id without a header row gets one with that very id.
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), similar, &result, nullptr, 77));
    EXPECT_EQ(result.sessionId, 77);
    EXPECT_EQ(rdb.Rows("SELECT mode, source_type, status FROM scan_sessions WHERE session_id = 77;"),
              (Rows{{"similar", "local", "completed"}}));
    EXPECT_EQ(
        rdb.Rows("SELECT rule_order, is_enabled FROM result_session_folder_priority_rules WHERE session_id = "
                 "77;"),
        (Rows{{"0", "0"}}));
}

TEST(ResultSavingTest, RefusesInvalidDraftsBeforeWriting) {
    struct Case {
        std::string what;
        std::function<void(ResultSessionDraft&)> spoil;
    };
    // Each case spoils one field of an otherwise valid draft; every one must be refused before
    // anything is written.
    const std::vector<Case> cases = {
        {"source type", [](ResultSessionDraft& d) { d.sourceType = "nas"; }},
        {"empty mode", [](ResultSessionDraft& d) { d.mode.clear(); }},
        {"empty group type", [](ResultSessionDraft& d) { d.groups[1].groupType.clear(); }},
        {"local item without path", [](ResultSessionDraft& d) { d.groups[2].items[1].pathUtf8.clear(); }},
        {"cloud item without root id",
         [](ResultSessionDraft& d) {
             d.sourceType = "cloud";
             for (auto& group : d.groups) {
                 for (auto& item : group.items) {
                     item.cloudProviderId = "p";
                     item.cloudAccount = "a";
                     item.cloudRootId = "r";
                     item.cloudFileId = item.pathUtf8;
                 }
             }
             d.groups[1].items[0].cloudRootId.clear();
         }},
    };
    // One database shared by all cases, so any stray write would show in the counts.
    dptest::ResultDb rdb;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResultSessionDraft draft = LocalDraft();
        c.spoil(draft);
        SaveResultSessionResult result;
        EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), draft, &result, nullptr, 0));
        EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions;"), 0);
        EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    }
    SaveResultSessionResult result;
    // A null database and a null result pointer are both refused.
    EXPECT_FALSE(Ops::SaveResultSessionToDb(nullptr, LocalDraft(), &result, nullptr, 0));
    EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), LocalDraft(), nullptr, nullptr, 0));
}

class CloudSaveTest : public ::testing::Test {
protected:
    // Inserts three cloud file rows and keeps their ids in input order. Only file 1 gets a cached
    // thumbnail.
    void SetUp() override {
        std::vector<DP::CloudScannedFile> files(3);
        for (size_t i = 0; i < files.size(); ++i) {
            files[i].provider = "gdrive";
            files[i].accountId = "acc";
            files[i].rootId = "root";
            files[i].fileId = "id" + std::to_string(i);
            files[i].displayPathUtf8 = "Photos/p" + std::to_string(i) + ".jpg";
            files[i].fileName = "p" + std::to_string(i) + ".jpg";
        }
        files[1].thumbnailCachePathUtf8 = "/cache/thumb1.jpg";
        std::vector<DP::SavedFileMapping> out;
        ASSERT_TRUE(Ops::upsertCloudFilesAndReturnIds(rdb.db(), files, 0, &out, nullptr));
        ids = {out[0].fileId, out[1].fileId, out[2].fileId};
    }

    // Builds an item whose path and cloud ids match cloud row `index` from SetUp.
    ResultItemDraft CloudItem(int index) {
        ResultItemDraft item = FileItem("Photos/p" + std::to_string(index) + ".jpg", 10);
        item.cloudProviderId = "gdrive";
        item.cloudAccount = "acc";
        item.cloudRootId = "root";
        item.cloudFileId = "id" + std::to_string(index);
        return item;
    }

    // Two image groups that share file 0; in the second group it is not the cover.
    ResultSessionDraft Draft() {
        ResultSessionDraft draft;
        draft.sourceType = "cloud";
        draft.mode = "duplicate";
        draft.rootPath = "/";
        draft.cloudProvider = "gdrive";
        draft.cloudAccountId = "acc";
        draft.groups.push_back(Group("image", {CloudItem(0), CloudItem(1)}));
        draft.groups.push_back(Group("image", {CloudItem(2), CloudItem(0)}));
        return draft;
    }

    dptest::ResultDb rdb;
    std::vector<int64_t> ids;
};

TEST_F(CloudSaveTest, TiesItemsToCloudRowsAndUsesThumbnailCovers) {
    SaveResultSessionResult result;
    ASSERT_TRUE(Ops::SaveResultSessionToDb(rdb.db(), Draft(), &result, nullptr, 0));
    // Four items refer to three distinct cloud rows.
    EXPECT_EQ(result.entityCount, 3);
    // Group 1's cover moves from p0 to p1, the member with a cached thumbnail, and its cover path
    // becomes the thumbnail path. Group 2 has no thumbnail and keeps its first member.
    EXPECT_EQ(
        rdb.Rows("SELECT group_id, cover_file_id, cover_path_utf8, cover_title FROM result_groups ORDER BY "
                 "group_id;"),
        (Rows{{"1", std::to_string(ids[1]), "/cache/thumb1.jpg", "p1.jpg"},
              {"2", std::to_string(ids[2]), "Photos/p2.jpg", "p2.jpg"}}));
    // Each item points at its existing cloud row; file 0's row is used in both groups.
    EXPECT_EQ(
        rdb.Rows("SELECT entity_file_id, source_type FROM result_group_items ORDER BY group_id, item_index;"),
        (Rows{{std::to_string(ids[0]), "cloud"},
              {std::to_string(ids[1]), "cloud"},
              {std::to_string(ids[2]), "cloud"},
              {std::to_string(ids[0]), "cloud"}}));
    EXPECT_EQ(rdb.Rows("SELECT source_type, cloud_provider, cloud_account_id FROM scan_sessions;"),
              (Rows{{"cloud", "gdrive", "acc"}}));
}

// Marks file id2 as deleted, so its item cannot be resolved and the save must fail before writing
// a header.
TEST_F(CloudSaveTest, UnresolvedIdentityFailsBeforeWriting) {
    rdb.Exec("UPDATE cloud_files SET file_state = 'deleted' WHERE file_id = 'id2';");
    SaveResultSessionResult result;
    EXPECT_FALSE(Ops::SaveResultSessionToDb(rdb.db(), Draft(), &result, nullptr, 0));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM scan_sessions;"), 0);
}

// Builds a group of records, each with size 10 and the given score.
SimilarImageGroup RecordGroup(const std::vector<std::pair<std::string, float>>& members) {
    SimilarImageGroup group;
    for (const auto& [path, score] : members) {
        DPFileRecord record;
        record.path = path;
        record.size = 10;
        record.score = score;
        group.files.push_back(record);
    }
    return group;
}

TEST(ResultGroupWritersTest, ReplaceResultGroupsWritesInOneTransaction) {
    dptest::ResultDb rdb;
    // Creates the session that the group writers fill.
    const int64_t session = Ops::createResultSession(rdb.db(), 1, "similar", "/r", "");
    rdb.Exec("INSERT INTO files(path) VALUES('/r/a.jpg'), ('/r/b.jpg'), ('/r/c.txt');");
    // Maps each path to its files id; replaceResultGroups resolves members through this map.
    std::unordered_map<std::string, int64_t> ids;
    for (const auto& row : rdb.Rows("SELECT path, id FROM files;"))
        ids[row[0]] = std::stoll(row[1]);
    // A type-1 folder group with id 7, inserted directly, which the replacement must leave alone.
    rdb.Exec("INSERT INTO result_groups(session_id, group_type, group_id, category) VALUES(" +
             std::to_string(session) + ", 1, 7, 'folder');");

    const std::vector<SimilarImageGroup> groups = {RecordGroup({{"/r/a.jpg", 1.0f}, {"/r/b.jpg", 0.95f}}),
                                                   RecordGroup({{"/r/a.jpg", 1.0f}, {"/r/c.txt", 1.0f}})};
    // Group ids start at 1. Two images make an "image" group, and an image with a text file makes
    // "other". Both members scoring 1.0 in group 2 are marked representative, while the 0.95
    // member of group 1 is not.
    ASSERT_TRUE(Ops::replaceResultGroups(rdb.db(), session, "1", 0.9f, groups, ids, nullptr));
    EXPECT_EQ(
        rdb.Rows("SELECT group_id, category, item_count, cover_path_utf8, cover_title, group_state FROM "
                 "result_groups ORDER BY group_id;"),
        (Rows{{"1", "image", "2", "/r/a.jpg", "a.jpg", "active"},
              {"2", "other", "2", "/r/a.jpg", "a.jpg", "active"},
              {"7", "folder", "0", "", "", "normal"}}));
    EXPECT_EQ(
        rdb.Rows("SELECT group_id, item_index, is_representative FROM result_group_items ORDER BY group_id, "
                 "item_index;"),
        (Rows{{"1", "0", "1"}, {"1", "1", "0"}, {"2", "0", "1"}, {"2", "1", "1"}}));

    // A member without a file row fails the whole replacement.
    const Rows before = SessionRows(rdb);
    // /r/none.jpg is not in the id map, so the whole call fails and the session rows stay as they
    // were.
    EXPECT_FALSE(Ops::replaceResultGroups(rdb.db(), session, "1", 0.9f,
                                          {RecordGroup({{"/r/none.jpg", 1.0f}})}, ids, nullptr));
    EXPECT_EQ(SessionRows(rdb), before);
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);

    // An empty list removes the written groups and their items but keeps folder group 7.
    ASSERT_TRUE(Ops::replaceResultGroups(rdb.db(), session, "1", 0.9f, {}, ids, nullptr));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_group_items;"), 0);
    EXPECT_EQ(rdb.Rows("SELECT group_id FROM result_groups;"), (Rows{{"7"}}));
}

TEST(ResultGroupWritersTest, ReplaceFolderGroupsBindsTheGroupType) {
    dptest::ResultDb rdb;
    const int64_t session = Ops::createResultSession(rdb.db(), 1, "duplicate", "/r", "");
    FolderDuplicateGroupInfo group;
    // Two 10-byte folders; the group's total must be set to 20 by hand.
    group.folders = {{"/r/one", 10}, {"/r/two", 10}};
    group.totalBytes = 20;
    // Group ids count up from the given start: 5, then 6. The cover is the first folder and its
    // title is the last path component.
    ASSERT_TRUE(Ops::replaceFolderResultGroups(rdb.db(), session, "0", 5, {group, group}));
    EXPECT_EQ(rdb.Rows("SELECT group_id, item_count, total_size_bytes, cover_path_utf8, cover_title FROM "
                       "result_groups ORDER BY group_id;"),
              (Rows{{"5", "2", "20", "/r/one", "one"}, {"6", "2", "20", "/r/one", "one"}}));
    // A quote in the group type is a value, not SQL: nothing of type 0 is touched.
    ASSERT_TRUE(Ops::replaceFolderResultGroups(rdb.db(), session, "1' OR '1'='1", 1, {}));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM result_groups;"), 2);
    // Replaces both type-0 groups with one group numbered from 1.
    ASSERT_TRUE(Ops::replaceFolderResultGroups(rdb.db(), session, "0", 1, {group}));
    EXPECT_EQ(rdb.Rows("SELECT group_id FROM result_groups;"), (Rows{{"1"}}));
    // No transaction is left open after the folder writers.
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
}

TEST(ResultGroupWritersTest, InsertScanFileMappingsBuildsLookups) {
    dptest::ResultDb rdb;
    DP::SaveScanFilesResult out;
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> events;
    ScansProgress progress;
    // Records every progress event, so the test can check that exactly one is reported.
    progress.onStageProgress = [&](const std::string& stage, uint64_t done, uint64_t total) {
        events.emplace_back(stage, done, total);
    };
    // /a is listed twice: its lookups expect 5, the value from its second listing, while mappings
    // keeps all three entries.
    ASSERT_TRUE(Ops::insertScanFileMappings(rdb.db(), 1, {{"/a", 3, 0}, {"/b", 4, 0}, {"/a", 5, 0}}, "cloud",
                                            "network", &out, &progress));
    EXPECT_EQ(out.mappings.size(), 3u);
    EXPECT_EQ(out.mappings[1].entityId, 4);
    EXPECT_EQ(out.fileIdByPath.at("/a"), 5);
    EXPECT_EQ(out.entityIdByPath.at("/b"), 4);
    EXPECT_EQ(events, (decltype(events){{"save_scan_files", 3, 3}}));
    // A progress object without callbacks is never called; a missing id fails.
    ScansProgress bare;
    // Progress that has no callback set is accepted and never called.
    EXPECT_TRUE(Ops::insertScanFileMappings(rdb.db(), 1, {{"/a", 3, 0}}, "cloud", "network", &out, &bare));
    // An entry whose second field is 0 makes the call fail.
    EXPECT_FALSE(Ops::insertScanFileMappings(rdb.db(), 1, {{"/a", 3, 0}, {"/b", 0, 0}}, "cloud", "network",
                                             &out, &bare));
}

}  // namespace
