/*
 * Tests the result-database writers in ResultDbOps and the DPFileCacheDatabase cache against a
 * schema-initialized SQLite database. Each test feeds scanned files, bare paths, path rows, image
 * records or cloud files, then reads the files and cloud_files tables back with plain SQL. It
 * checks the returned path-to-id mappings, which stored values a new value may replace, batching
 * and progress callbacks, and cancellation and commit failure. sqlite3_total_changes and
 * sqlite3_get_autocommit confirm when nothing was written and that no transaction is left open.
 */
#include "core/file_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/database_schema.h"
#include "core/pipeline_records.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"
#include "tests/support/result_db_fixture.h"

namespace {

using DP::SavedFileMapping;
using DP::ScannedFile;
using StageEvents = std::vector<std::tuple<std::string, uint64_t, uint64_t>>;

// Builds count files in descending index order, while the zero-padded names sort ascending, so ids
// handed out in either order cannot line up with the input by chance. Index i = 8 gives name
// "f00008.bin" in folder "/data/dir1", size 1008 and hash "h8".
std::vector<ScannedFile> MakeFiles(size_t count) {
    std::vector<ScannedFile> files;
    // Input order differs from path order, so ids cannot line up by accident.
    for (size_t i = count; i-- > 0;) {
        char name[32];
        std::snprintf(name, sizeof(name), "f%05zu.bin", i);
        ScannedFile file;
        file.SetPath("/data/dir" + std::to_string(i % 7), name);
        file.file_ext = "bin";
        file.size = 1000 + i;
        file.mtime = 1700000000000 + static_cast<int64_t>(i);
        file.hash = "h" + std::to_string(i);
        file.status = 1;
        files.push_back(std::move(file));
    }
    return files;
}

// Maps each stored path to its id from the rows' first and second columns, as independent truth
// for checking returned ids.
std::map<std::string, int64_t> IdsByPath(const dptest::ResultDb& rdb) {
    std::map<std::string, int64_t> ids;
    for (const auto& row : rdb.Rows("SELECT path, id FROM files;"))
        ids[row[0]] = std::stoll(row[1]);
    return ids;
}

TEST(FileRowsTest, UpsertLocalFilesWritesBatchesAndSkipsUnchangedRows) {
    dptest::ResultDb rdb;
    const std::vector<ScannedFile> files = MakeFiles(2500);
    StageEvents events;
    ScansProgress progress;
    progress.onStageProgress = [&](const std::string& stage, uint64_t done, uint64_t total) {
        events.emplace_back(stage, done, total);
    };

    std::vector<SavedFileMapping> out;
    ASSERT_TRUE(DP::ResultDbOps::upsertLocalFilesAndReturnIds(rdb.db(), files, 7, &out, &progress));
    // Progress is reported after every 1000 rows plus once at the end: 1000, 2000 and 2500 of
    // 2500.
    EXPECT_EQ(
        events,
        (StageEvents{{"save_files", 1000, 2500}, {"save_files", 2000, 2500}, {"save_files", 2500, 2500}}));
    const auto ids = IdsByPath(rdb);
    ASSERT_EQ(ids.size(), 2500u);
    ASSERT_EQ(out.size(), files.size());
    // Mappings come back in input order, not insert or path order, and carry entityId 0.
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(out[i].path, files[i].path);
        ASSERT_EQ(out[i].fileId, ids.at(files[i].path));
        ASSERT_EQ(out[i].entityId, 0);
    }

    // The same files again: nothing is written, not even the tick.
    events.clear();
    // sqlite3_total_changes counts every row this connection has changed, so an unchanged total
    // means no row was touched.
    const int changesBefore = sqlite3_total_changes(rdb.db());
    std::vector<SavedFileMapping> again;
    ASSERT_TRUE(DP::ResultDbOps::upsertLocalFilesAndReturnIds(rdb.db(), files, 8, &again, &progress));
    EXPECT_EQ(sqlite3_total_changes(rdb.db()), changesBefore);
    EXPECT_TRUE(events.empty());
    // last_seen_tick stays 7 even though tick 8 was passed, because unchanged rows are not
    // rewritten at all.
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files WHERE last_seen_tick = 7;"), 2500);
    ASSERT_EQ(again.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(again[i].path, out[i].path);
        ASSERT_EQ(again[i].fileId, out[i].fileId);
    }

    // A changed hash rewrites the row under its id with the new tick.
    std::vector<ScannedFile> changed = {files[5]};
    // Only the hash differs; the row must be updated in place under its existing id with tick 9,
    // and a null progress pointer is accepted.
    changed[0].hash = "new-hash";
    std::vector<SavedFileMapping> one;
    ASSERT_TRUE(DP::ResultDbOps::upsertLocalFilesAndReturnIds(rdb.db(), changed, 9, &one, nullptr));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].fileId, ids.at(files[5].path));
    EXPECT_EQ(rdb.Rows("SELECT hash, last_seen_tick FROM files WHERE path = '" + files[5].path + "';"),
              (std::vector<std::vector<std::string>>{{"new-hash", "9"}}));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 2500);
}

TEST(FileRowsTest, UpsertLocalFilesCancelledInSecondBatchLeavesNoRows) {
    dptest::ResultDb rdb;
    ScansProgress progress;
    // Cancellation is raised from inside the callback once 2000 rows are done, so the call must
    // see the flag before it commits.
    progress.onStageProgress = [&](const std::string&, uint64_t done, uint64_t) {
        if (done == 2000)
            progress.cancelled = true;
    };
    std::vector<SavedFileMapping> out;
    EXPECT_FALSE(
        DP::ResultDbOps::upsertLocalFilesAndReturnIds(rdb.db(), MakeFiles(2500), 1, &out, &progress));
    // Zero rows means the first 1000-row batch was rolled back too, so all batches share one
    // transaction.
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0) << "transaction left open";
}

TEST(FileRowsTest, UpsertLocalFilesFailedCommitRollsBackAndFails) {
    dptest::TempDir dir;
    const std::string path = (dir / "journal.db").string();
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    // Rollback-journal mode is needed because in WAL mode a reader does not block a writer's
    // commit, and the failure path would never run.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(writer));
    ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);

    // An open read transaction of another connection keeps the writer from committing.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM files;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::vector<SavedFileMapping> out;
    // With the commit blocked, the call must return false and roll back rather than leave the
    // transaction open.
    EXPECT_FALSE(DP::ResultDbOps::upsertLocalFilesAndReturnIds(writer, MakeFiles(3), 1, &out, nullptr));
    EXPECT_NE(sqlite3_get_autocommit(writer), 0) << "transaction left open";
    // Ending the read transaction first lets the count below see the committed state, which must
    // still be empty.
    ASSERT_EQ(sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);

    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(writer, "SELECT COUNT(*) FROM files;", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
    sqlite3_finalize(stmt);
    sqlite3_close(reader);
    sqlite3_close(writer);
}

TEST(FileRowsTest, WritersWithoutConnectionOrOutputFail) {
    dptest::ResultDb rdb;
    std::vector<SavedFileMapping> out;
    std::unordered_map<std::string, int64_t> ids;
    const std::vector<ScannedFile> files = MakeFiles(1);
    // A null connection, or a null output pointer on a valid one, makes each writer return false
    // before writing anything.
    EXPECT_FALSE(DP::ResultDbOps::upsertLocalFilesAndReturnIds(nullptr, files, 1, &out, nullptr));
    EXPECT_FALSE(DP::ResultDbOps::upsertLocalFilesAndReturnIds(rdb.db(), files, 1, nullptr, nullptr));
    EXPECT_FALSE(DP::ResultDbOps::upsertCloudFilesAndReturnIds(nullptr, {}, 1, &out, nullptr));
    EXPECT_FALSE(DP::ResultDbOps::upsertLocalPaths(nullptr, {"/a"}, {}, {}, {}, &ids, nullptr));
    EXPECT_FALSE(DP::ResultDbOps::upsertLocalPaths(rdb.db(), {"/a"}, {}, {}, {}, nullptr, nullptr));
    EXPECT_FALSE(DP::ResultDbOps::updateImageDimensions(nullptr, {}, nullptr));
    // The cache built on a null connection refuses writes and reads back an empty cache instead of
    // crashing.
    DP::DPFileCacheDatabase noConnection(nullptr);
    EXPECT_FALSE(noConnection.upsertFileBatch({DP::FileInfo{"/a"}}, 1));
    EXPECT_FALSE(noConnection.updateHashes({DP::FileInfo{"/a"}}));
    EXPECT_TRUE(noConnection.getFileCache().empty());
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
}

TEST(FileRowsTest, UpsertLocalPathsInsertsOncePerPathAndTakesTheScannedSize) {
    dptest::ResultDb rdb;
    rdb.Exec(
        "INSERT INTO files(path, folder, size, mtime, image_width, image_height) "
        "VALUES('/old/kept.jpg', '/old', 10, 555, 40, 30), ('/old/unsized.jpg', '/old', 10, 555, 0, 0), "
        "('/old/emptied.jpg', '/old', 10, 555, 0, 0);");
    const int64_t oldId = rdb.Int("SELECT id FROM files WHERE path = '/old/kept.jpg';");

    // Seven entries hold five distinct paths; IMG.JPG appears three times. Three paths are already
    // stored, so two new rows are added for five in total.
    const std::vector<std::string> paths = {"/photos/IMG.JPG", "/old/kept.jpg",   "/photos/IMG.JPG",
                                            "/a.txt",          "/photos/IMG.JPG", "/old/unsized.jpg",
                                            "/old/emptied.jpg"};
    const std::unordered_map<std::string, int64_t> sizes = {
        {"/photos/IMG.JPG", 2048}, {"/old/kept.jpg", 99}, {"/old/emptied.jpg", 0}};
    const std::unordered_map<std::string, int64_t> mtimes = {
        {"/photos/IMG.JPG", 77}, {"/old/kept.jpg", 0}, {"/old/unsized.jpg", 600}};
    const std::unordered_map<std::string, DP::ImageDimensions> dims = {{"/old/kept.jpg", {800, 0}}};
    StageEvents events;
    ScansProgress progress;
    progress.onStageProgress = [&](const std::string& stage, uint64_t done, uint64_t total) {
        events.emplace_back(stage, done, total);
    };
    std::unordered_map<std::string, int64_t> ids;
    ASSERT_TRUE(DP::ResultDbOps::upsertLocalPaths(rdb.db(), paths, sizes, mtimes, dims, &ids, &progress));

    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.at("/old/kept.jpg"), oldId);
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 5);
    EXPECT_EQ(rdb.Rows("SELECT id, folder, file_name, file_ext, size, mtime FROM files WHERE path = "
                       "'/photos/IMG.JPG';"),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(ids.at("/photos/IMG.JPG")), "/photos", "IMG.JPG", ".jpg", "2048", "77"}}));
    // A file at the root is stored with folder "/", not an empty folder.
    EXPECT_EQ(rdb.Text("SELECT folder FROM files WHERE path = '/a.txt';"), "/");
    // The stored size becomes the scanned one; a 0 never replaces mtime or a dimension; a positive width is
    // taken.
    EXPECT_EQ(
        rdb.Rows("SELECT size, mtime, image_width, image_height FROM files WHERE path = '/old/kept.jpg';"),
        (std::vector<std::vector<std::string>>{{"99", "555", "800", "30"}}));
    // A path without a size keeps the stored one; a size of 0 is a size.
    EXPECT_EQ(rdb.Rows("SELECT path, size, mtime FROM files WHERE path LIKE '/old/%ed.jpg' ORDER BY path;"),
              (std::vector<std::vector<std::string>>{{"/old/emptied.jpg", "0", "555"},
                                                     {"/old/unsized.jpg", "10", "600"}}));
    ASSERT_FALSE(events.empty());
    // The progress total counts listed entries with duplicates (7), not the five distinct paths.
    EXPECT_EQ(events.back(), std::make_tuple(std::string("save_files"), uint64_t{7}, uint64_t{7}));
}

TEST(FileRowsTest, UpsertLocalPathRowsGivesEachRowTheIdOfItsPath) {
    dptest::ResultDb rdb;
    rdb.Exec("INSERT INTO files(path, size, mtime) VALUES('/d/p00600', 5, 9);");
    // More rows than one progress step, out of path order, one stored path and one path listed twice.
    std::vector<std::string> paths;
    // 1200 paths from p01199 down to p00000, and then p00042 again, give 1201 rows: more than one
    // 1000-row progress step, in reverse path order.
    for (int i = 1199; i >= 0; --i)
        paths.push_back(fmt::format("/d/p{:05}", i));
    paths.push_back("/d/p00042");
    std::vector<DP::LocalPathRow> rows;
    for (size_t i = 0; i < paths.size(); ++i)
        rows.push_back({paths[i], static_cast<int64_t>(i + 1), 100, {0, 0}});
    StageEvents events;
    ScansProgress progress;
    progress.onStageProgress = [&](const std::string& stage, uint64_t done, uint64_t total) {
        events.emplace_back(stage, done, total);
    };
    std::vector<int64_t> ids;
    ASSERT_TRUE(DP::ResultDbOps::upsertLocalPathRows(rdb.db(), rows, &ids, &progress));

    // One id per input row, the repeated p00042 included, while the table gains only the 1199 new
    // paths beside the stored one.
    ASSERT_EQ(ids.size(), rows.size());
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 1200);
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(ids[i], rdb.Int("SELECT id FROM files WHERE path = '" + paths[i] + "';")) << paths[i];
    // The stored row takes the size and the positive mtime; new rows come in path order.
    EXPECT_EQ(rdb.Rows("SELECT size, mtime FROM files WHERE path = '/d/p00600';"),
              (std::vector<std::vector<std::string>>{{"600", "100"}}));
    // p00002 came before p00001 in the input, yet gets the larger id because new rows are inserted
    // in path order.
    EXPECT_LT(rdb.Int("SELECT id FROM files WHERE path = '/d/p00001';"),
              rdb.Int("SELECT id FROM files WHERE path = '/d/p00002';"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_tuple(std::string("save_files"), uint64_t{1201}, uint64_t{1201}));

    // A null id output fails even when the connection is valid.
    EXPECT_FALSE(DP::ResultDbOps::upsertLocalPathRows(rdb.db(), rows, nullptr, nullptr));
}

// Without a path listed twice the new rows' ids follow from the insert; they must still be the ids the
// table gave, also after deleted rows moved the id sequence on and with stored paths among the new ones.
TEST(FileRowsTest, NewRowsOfSeveralChunksTakeTheIdsTheTableGave) {
    dptest::ResultDb rdb;
    // Deleting these rows leaves their ids 1 to 3 used, so the later check that all ids exceed 3
    // holds only if removed ids are not handed out again.
    rdb.Exec("INSERT INTO files(path) VALUES('/gone/1'), ('/gone/2'), ('/gone/3');");
    rdb.Exec("DELETE FROM files;");
    rdb.Exec("INSERT INTO files(path, size) VALUES('/e/p00700', 5);");
    std::vector<std::string> paths;
    // The step is 2 after any multiple of 7, so p00700 is kept, then p00699 is skipped. The list
    // therefore has gaps but no repeats, and includes the stored path /e/p00700.
    for (int i = 1299; i >= 0; i -= (i % 7 == 0 ? 2 : 1))
        paths.push_back(fmt::format("/e/p{:05}", i));
    std::vector<DP::LocalPathRow> rows;
    for (const auto& path : paths)
        rows.push_back({path, 1, 1, {0, 0}});
    for (const bool emptyTable : {false, true}) {
        // The second pass starts from an empty table, so every row is new and ids must continue
        // past those used in the first pass.
        if (emptyTable)
            rdb.Exec("DELETE FROM files;");
        std::vector<int64_t> ids;
        ASSERT_TRUE(DP::ResultDbOps::upsertLocalPathRows(rdb.db(), rows, &ids, nullptr));
        ASSERT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), static_cast<int64_t>(paths.size()));
        for (size_t i = 0; i < paths.size(); ++i)
            ASSERT_EQ(ids[i], rdb.Int("SELECT id FROM files WHERE path = '" + paths[i] + "';")) << paths[i];
        EXPECT_GT(*std::min_element(ids.begin(), ids.end()), 3);
    }
}

// The stored folder, name and extension are the path's parts as std::filesystem splits them, odd paths too.
// The table starts empty (no look-ups); a path listed twice still gets one row and one id.
TEST(FileRowsTest, UpsertLocalPathRowsStoresThePartsOfEachPath) {
    // Odd shapes such as dotfiles, trailing slashes, double slashes, relative paths and non-ASCII
    // names check that the stored parts match std::filesystem's split exactly. For example,
    // "/d/i/" has an empty file name.
    const std::vector<std::string> paths = {
        "/d/a.TXT", "/top", "/d/.hidden", "/d/..x", "/d/noext", "/d/a.b.Gz", "/d/e/f.", "/d//g.h",
        "/d/i/", "/d/j/..", "/d/k/.", "rel/l.M", "m", "/d/ä/ö.Ü"};
    std::vector<DP::LocalPathRow> rows;
    for (const auto& path : paths)
        rows.push_back({path, 1, 1, {0, 0}});
    // Repeating the first path as the last row checks that a duplicate in a fresh table still
    // yields one row and the same id.
    rows.push_back({paths[0], 1, 1, {0, 0}});
    dptest::ResultDb rdb;
    std::vector<int64_t> ids;
    ASSERT_TRUE(DP::ResultDbOps::upsertLocalPathRows(rdb.db(), rows, &ids, nullptr));
    EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), static_cast<int64_t>(paths.size()));
    EXPECT_EQ(ids.front(), ids.back());
    EXPECT_GT(ids.front(), 0);
    for (const auto& path : paths) {
        const std::filesystem::path fsPath(path);
        std::string extension = fsPath.extension().string();
        // Only A to Z are lowered, so the expected extension of a non-ASCII name like ".Ü" keeps
        // its case.
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(rdb.Rows("SELECT folder, file_name, file_ext FROM files WHERE path = '" + path + "';"),
                  (std::vector<std::vector<std::string>>{
                      {fsPath.parent_path().string(), fsPath.filename().string(), extension}}))
            << path;
    }
}

TEST(FileRowsTest, UpdateImageDimensionsSkipsRecordsWithoutSizeAndReportsPerThousand) {
    dptest::ResultDb rdb;
    rdb.Exec("INSERT INTO files(path) VALUES('/p/a.jpg'), ('/p/b.jpg');");
    // 2100 records, of which only /p/a.jpg and /p/b.jpg exist in the table. The other paths match
    // no row and must not create one.
    std::vector<ImageEmbeddingRecord> records(2100);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].path = "/p/n" + std::to_string(i) + ".jpg";
        records[i].width = 10;
        records[i].height = 20;
    }
    records[0].path = "/p/a.jpg";
    records[0].width = 640;
    records[0].height = 480;
    records[1].path = "/p/b.jpg";
    records[1].width = 0;
    records[1].height = 480;
    StageEvents events;
    ScansProgress progress;
    progress.onStageProgress = [&](const std::string& stage, uint64_t done, uint64_t total) {
        events.emplace_back(stage, done, total);
    };
    ASSERT_TRUE(DP::ResultDbOps::updateImageDimensions(rdb.db(), records, &progress));
    // This stage reports only at each full thousand; no closing event at 2100 appears, unlike
    // save_files.
    EXPECT_EQ(events, (StageEvents{{"image_dimensions", 1000, 2100}, {"image_dimensions", 2000, 2100}}));
    // b.jpg has a zero width, so its record is skipped entirely and the stored height stays 0, not
    // 480.
    EXPECT_EQ(rdb.Rows("SELECT path, image_width, image_height FROM files ORDER BY path;"),
              (std::vector<std::vector<std::string>>{{"/p/a.jpg", "640", "480"}, {"/p/b.jpg", "0", "0"}}));
}

TEST(FileRowsTest, UpsertCloudFilesStoresDefaultsForMissingRootAndHash) {
    dptest::ResultDb rdb;
    DP::CloudScannedFile a;
    a.provider = "gdrive";
    a.accountId = "acc";
    a.fileId = "f1";
    a.displayPathUtf8 = "Photos/a.jpg";
    DP::CloudScannedFile b = a;
    b.fileId = "f2";
    b.rootId = "root";
    b.providerHash = "abc";
    b.displayPathUtf8 = "Photos/b.jpg";
    std::vector<SavedFileMapping> out;
    // File a has no root or provider hash, b has both, and a tick of 0 is accepted; returned paths
    // are the display paths.
    ASSERT_TRUE(DP::ResultDbOps::upsertCloudFilesAndReturnIds(rdb.db(), {a, b}, 0, &out, nullptr));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, "Photos/a.jpg");
    // A missing root is stored as "legacy_unknown" and a missing hash leaves the hash kind empty,
    // while b's hash is stored with kind "md5".
    EXPECT_EQ(
        rdb.Rows("SELECT id, root_id, provider_hash_kind, file_state FROM cloud_files ORDER BY file_id;"),
        (std::vector<std::vector<std::string>>{
            {std::to_string(out[0].fileId), "legacy_unknown", "", "normal"},
            {std::to_string(out[1].fileId), "root", "md5", "normal"}}));
}

TEST(FileRowsTest, FileCacheReadsBelowRootsAndStoresOnlyComputedHashes) {
    dptest::ResultDb rdb;
    DP::DPFileCacheDatabase cache(rdb.db());
    // FileInfo is filled positionally here, with the path first, size second and the folder
    // fourth; the two trailing fields stay "" and 0 in this batch.
    ASSERT_TRUE(cache.upsertFileBatch({{"/data/a.jpg", 10, 1, "/data", 1, "", 0},
                                       {"/data/sub/b.jpg", 10, 1, "/data/sub", 1, "", 0},
                                       {"/database/c.jpg", 10, 1, "/database", 1, "", 0},
                                       {"/other/d.jpg", 20, 1, "/other", 1, "", 0}},
                                      4));
    EXPECT_EQ(cache.getPendingFiles(4).size(), 3u);  // size 10 occurs three times

    // The last field is 0 for /other/d.jpg, and its hash "hd" is not written, as the check below
    // shows.
    ASSERT_TRUE(cache.updateHashes({{"/data/a.jpg", 10, 1, "", 0, "ha", 1},
                                    {"/data/sub/b.jpg", 10, 1, "", 0, "hb", 1},
                                    {"/database/c.jpg", 10, 1, "", 0, "hc", 1},
                                    {"/other/d.jpg", 20, 1, "", 0, "hd", 0}}));
    EXPECT_EQ(rdb.Text("SELECT hash FROM files WHERE path = '/other/d.jpg';"), "");
    const int changes = sqlite3_total_changes(rdb.db());
    // Writing the same hash again must change no row.
    ASSERT_TRUE(cache.updateHashes({{"/data/a.jpg", 10, 1, "", 0, "ha", 1}}));
    EXPECT_EQ(sqlite3_total_changes(rdb.db()), changes);

    std::vector<std::string> below;
    // Root matching stops at folder boundaries: /data covers /data/sub but not /database.
    for (const DP::FileInfo& info : cache.getFileCacheForRoots({"/data"}))
        below.push_back(info.path + "=" + info.hash);
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, (std::vector<std::string>{"/data/a.jpg=ha", "/data/sub/b.jpg=hb"}));
    // The whole cache counts three entries for the four stored rows.
    EXPECT_EQ(cache.getFileCache().size(), 3u);

    // A changed size sends the hash back to be computed.
    ASSERT_TRUE(cache.upsertFileBatch({{"/data/a.jpg", 11, 1, "/data", 1, "", 0}}, 5));
    EXPECT_EQ(rdb.Int("SELECT status FROM files WHERE path = '/data/a.jpg';"), 0);
}

}  // namespace
