// cloud_files writes: batch upsert with thumbnail keep and reuse, reconcile, the scope image check and the
// narrow updates, on database files of the engine's schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cloud_store_fixture.h"
#include "core/dp_log_manager.h"

#include <functional>

namespace {

using cloudtest::CloudStoreTest;

bool TempTableExists(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_temp_master WHERE name='temp_cloud_upsert_ids';", -1, &stmt,
                       nullptr);
    sqlite3_step(stmt);
    const bool exists = sqlite3_column_int(stmt, 0) == 1;
    sqlite3_finalize(stmt);
    return exists;
}

// An empty batch must succeed without touching the database, and a failing batch must leave
// neither rows nor an open transaction behind.
TEST_F(CloudStoreTest, BatchIsAllOrNothing) {
    EXPECT_TRUE(manager_->UpsertScannedFileBatch({}, 7));
    // The staging table is looked up by its exact name, so its absence here means the empty call
    // created nothing.
    EXPECT_FALSE(TempTableExists(db_)) << "an empty batch runs no statement";
    // sqlite3_get_autocommit returns nonzero only when no transaction is open on the connection,
    // so this proves nothing was begun and left hanging.
    EXPECT_NE(sqlite3_get_autocommit(db_), 0);

    // The trigger aborts only the row with file_id 'bad', the third of three. The first two would
    // insert fine on their own, so a count of 0 afterwards means they were rolled back together
    // with the failing row.
    check_->Exec("CREATE TRIGGER refuse_bad BEFORE INSERT ON cloud_files WHEN NEW.file_id = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(manager_->UpsertScannedFileBatch(
        {File("r", "a", "/a.jpg"), File("r", "b", "/b.jpg"), File("r", "bad", "/c.jpg")}, 7));
    EXPECT_EQ(Q("SELECT count(*) FROM cloud_files;"), "0");
    EXPECT_NE(sqlite3_get_autocommit(db_), 0);

    // The same key twice: the second upsert wins.
    auto second = File("r", "a", "/a2.jpg");
    // Three snapshots but two distinct keys: "a" appears twice, so two rows result and "a" carries
    // the later path /a2.jpg with session 7.
    EXPECT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/a.jpg"), second, File("r", "b", "/b.jpg")}, 7));
    EXPECT_EQ(Q("SELECT count(*) FROM cloud_files;"), "2");
    EXPECT_EQ(Q("SELECT display_path_utf8 || ':' || last_seen_scan_session_id FROM cloud_files WHERE file_id='a';"),
              "/a2.jpg:7");
}

// Thumbnail columns survive a relisting only when the incoming row has the same non-empty hash,
// and a ready thumbnail is copied to new same-hash rows in the same root only.
TEST_F(CloudStoreTest, ThumbnailsAreKeptForUnchangedContentAndReusedWithinARoot) {
    auto ready = File("r", "a", "/a.jpg", "H1");
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({ready, File("r", "e", "/e.jpg", "")}, 1));
    // Both rows are forced to a ready thumbnail so the next upsert shows which one keeps it: "a"
    // has hash H1, "e" has an empty hash.
    check_->Exec("UPDATE cloud_files SET thumbnail_state='ready', thumbnail_cache_path_utf8='/c/a.jpg', "
                 "thumbnail_source='cdn', thumbnail_http_status=200 WHERE file_id IN ('a', 'e');");

    // Relisted unchanged (incoming state 'unknown'): kept. An empty hash never keeps.
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({ready, File("r", "e", "/e.jpg", "")}, 2));
    EXPECT_EQ(Q("SELECT thumbnail_state || thumbnail_cache_path_utf8 || thumbnail_source FROM cloud_files "
                "WHERE file_id='a';"),
              "ready/c/a.jpgcdn");
    // The expected value is just "unknown", so the cache path must be an empty string; a NULL
    // would make the whole || expression NULL in SQLite.
    EXPECT_EQ(Q("SELECT thumbnail_state || thumbnail_cache_path_utf8 FROM cloud_files WHERE file_id='e';"),
              "unknown");

    // The log is captured to check the reuse message. The line must report count=1, because only
    // "b" qualifies: "c" is in root "other" and "d" has an empty hash.
    dbtest::LogCapture log(dir_.path());
    // A sibling with the same content in the same root takes the ready thumbnail; one in another root and
    // one with an empty hash do not.
    ASSERT_TRUE(manager_->UpsertScannedFileBatch(
        {File("r", "b", "/copy.jpg", "H1"), File("other", "c", "/copy.jpg", "H1"), File("r", "d", "/d.jpg", "")},
        3));
    EXPECT_EQ(Q("SELECT thumbnail_state || '|' || thumbnail_cache_path_utf8 || '|' || thumbnail_source FROM "
                "cloud_files WHERE file_id='b';"),
              "ready|/c/a.jpg|cdn");
    EXPECT_EQ(Q("SELECT thumbnail_state FROM cloud_files WHERE file_id='c';"), "unknown");
    EXPECT_EQ(Q("SELECT thumbnail_state FROM cloud_files WHERE file_id='d';"), "unknown");
    EXPECT_EQ(log.LinesContaining("reused ready thumbnails for same-content files count=1").size(), 1u);

    // New content resets the thumbnail columns to the incoming values.
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/a.jpg", "H2")}, 4));
    // "unknown0" spells state 'unknown', an empty cache path and HTTP status 0, so every thumbnail
    // column from the earlier ready state was replaced.
    EXPECT_EQ(Q("SELECT thumbnail_state || thumbnail_cache_path_utf8 || thumbnail_http_status FROM cloud_files "
                "WHERE file_id='a';"),
              "unknown0");
}

// A scanned upsert sets 'missing' and 'deleted' rows back to 'normal'. A plain upsert keeps the
// incoming file_state and records session 0, which a later reconcile treats as not seen in the
// listing.
TEST_F(CloudStoreTest, ScannedUpsertRevivesAndPlainUpsertWritesSessionZero) {
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/a.jpg"), File("r", "b", "/b.jpg")}, 1));
    check_->Exec("UPDATE cloud_files SET file_state='missing' WHERE file_id='a';");
    check_->Exec("UPDATE cloud_files SET file_state='deleted' WHERE file_id='b';");
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/a.jpg"), File("r", "b", "/b.jpg")}, 2));
    EXPECT_EQ(StateOf("a"), "normal");
    EXPECT_EQ(StateOf("b"), "normal");

    auto deleted = File("r", "a", "/a.jpg");
    deleted.file_state = "deleted";
    ASSERT_TRUE(manager_->UpsertFileBatch({deleted, File("r", "n", "/n.jpg")}));
    EXPECT_EQ(Q("SELECT file_state || last_seen_scan_session_id FROM cloud_files WHERE file_id='a';"), "deleted0");
    // Reconcile against session 2: "n" (session 0) becomes missing, "b" (session 2) stays normal,
    // and "a" stays 'deleted', so a deleted row is never turned into missing.
    ASSERT_TRUE(manager_->ReconcileMissingFilesInScope("dropbox", "acc", "r", 2));
    EXPECT_EQ(StateOf("n"), "missing") << "session 0 is not the listing session";
    EXPECT_EQ(StateOf("b"), "normal");
    EXPECT_EQ(StateOf("a"), "deleted");
}

// Expected states per mask, read off the table: bit value 1 reaches every unseen file, including
// one with no extension; 2 only the .jpg; 4 only the .pdf; 0 none.
TEST_F(CloudStoreTest, ReconcileByTypeMask) {
    struct Case {
        std::uint32_t mask;
        const char* jpg;
        const char* pdf;
        const char* bare;
    };
    const Case cases[] = {
        {2, "missing", "normal", "normal"},
        {1, "missing", "missing", "missing"},
        {3, "missing", "missing", "missing"},
        {0, "normal", "normal", "normal"},
        {4, "normal", "missing", "normal"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table so states written under one mask do not carry into
        // the next.
        check_->Exec("DELETE FROM cloud_files;");
        ASSERT_TRUE(manager_->UpsertScannedFileBatch(
            {File("r", "jpg", "/x.jpg"), File("r", "pdf", "/x.pdf"), File("r", "bare", "/README"),
             File("other", "o", "/o.jpg")},
            1));
        // Only "seen" is written in session 2, the session passed to the reconcile, so every other
        // row in root "r" is a candidate for 'missing'.
        ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "seen", "/seen.jpg")}, 2));
        EXPECT_TRUE(manager_->ReconcileMissingFilesInScopeByTypeMask("dropbox", "acc", "r", 2, c.mask)) << c.mask;
        EXPECT_EQ(StateOf("jpg"), c.jpg) << c.mask;
        EXPECT_EQ(StateOf("pdf"), c.pdf) << c.mask;
        EXPECT_EQ(StateOf("bare"), c.bare) << c.mask;
        EXPECT_EQ(StateOf("seen"), "normal") << "the listing session's rows stay";
        EXPECT_EQ(StateOf("o"), "normal") << "other scopes are not touched";
    }
}

// The check is false for an empty scope and for a scope with a normal image, and true once every
// row is missing. The image here has an upper-case .JPG extension and still counts.
TEST_F(CloudStoreTest, ScopeImageRefreshCheck) {
    EXPECT_FALSE(manager_->CloudScopeNeedsImageCandidateRefresh("dropbox", "acc", "r")) << "no rows";
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "doc", "/a.pdf"), File("r", "img", "/a.JPG")}, 1));
    EXPECT_FALSE(manager_->CloudScopeNeedsImageCandidateRefresh("dropbox", "acc", "r")) << "a normal image";
    check_->Exec("UPDATE cloud_files SET file_state='missing';");
    EXPECT_TRUE(manager_->CloudScopeNeedsImageCandidateRefresh("dropbox", "acc", "r"));
    // "doc" becomes a normal row with no extension and an upper-case image MIME type, while "img"
    // stays missing; the false result shows the MIME type alone makes a row count as an image.
    check_->Exec("UPDATE cloud_files SET extension='', mime_type='IMAGE/png', file_state='normal' "
                 "WHERE file_id='doc';");
    EXPECT_FALSE(manager_->CloudScopeNeedsImageCandidateRefresh("dropbox", "acc", "r")) << "MIME type counts";
}

// Each narrow update writes only its own columns to existing rows. A snapshot with no matching row
// and an empty batch both return true, and row "b" keeps its defaults ("unknown0").
TEST_F(CloudStoreTest, NarrowUpdatesWriteTheirColumns) {
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/a.jpg"), File("r", "b", "/b.jpg")}, 1));
    auto a = File("r", "a", "/a.jpg");
    a.thumbnail_state = "failed";
    a.thumbnail_error = "rate_limited";
    a.thumbnail_http_status = 429;
    a.thumbnail_retry_after_sec = 30;
    a.thumbnail_large_url = "https://cdn/a";
    a.image_width = 640;
    a.image_height = 480;
    const auto ghost = File("r", "ghost", "/g.jpg");  // no row: not an error
    EXPECT_TRUE(manager_->UpdateCloudThumbnailStateBatch({a, ghost}));
    EXPECT_TRUE(manager_->UpdateCloudThumbnailUrlBatch({a}));
    EXPECT_TRUE(manager_->UpdateCloudImageDimensionsBatch({a}));
    EXPECT_TRUE(manager_->UpdateCloudImageDimensionsBatch({}));
    EXPECT_EQ(Q("SELECT thumbnail_state || thumbnail_error || thumbnail_http_status || '/' || "
                "thumbnail_retry_after_sec || thumbnail_large_url || image_width || 'x' || image_height FROM "
                "cloud_files WHERE file_id='a';"),
              "failedrate_limited429/30https://cdn/a640x480");
    EXPECT_EQ(Q("SELECT thumbnail_state || image_width FROM cloud_files WHERE file_id='b';"), "unknown0");
}

// A rollback-journal database with a short busy timeout, so that a reader on another connection makes
// COMMIT fail.
class CloudStoreCommitTest : public ::testing::Test {
protected:
    // journal_mode=DELETE is needed because in rollback-journal mode a reader's shared lock blocks
    // a writer's COMMIT; the 50 ms busy timeout makes that failure come quickly. Two rows are
    // seeded in session 1.
    void SetUp() override {
        path_ = (dir_ / "rollback.db").string();
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
        sqlite3_exec(db_, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(db_, 50);
        ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db_));
        std::string error;
        ASSERT_TRUE(DP::InitializeCloudSchema(db_, &error)) << error;
        manager_ = std::make_unique<DP::DpCloudDatabaseManager>(db_);
        ASSERT_TRUE(manager_->UpsertScannedFileBatch(
            {CloudStoreTest_File("a", "/a.jpg"), CloudStoreTest_File("b", "/b.jpg")}, 1));
    }
    void TearDown() override {
        manager_.reset();
        sqlite3_close(db_);
    }
    // Both seeded snapshots differ only in id and path, so they share hash and size; that is why
    // the duplicate query in the read test returns exactly one group.
    static DP::CloudFileSnapshot CloudStoreTest_File(const std::string& id, const std::string& path) {
        return DP::MakeCloudFileSnapshot("dropbox", "acc", "r", id, "", "", path, 10, 0, 0, 0, "", "h", "k", "", "",
                                         "", "", "");
    }

    // Holds a shared lock until destroyed.
    struct Reader {
        // Stepping a SELECT inside an open BEGIN takes a shared lock on the file. The lock is held
        // until the destructor finalizes the statement and commits.
        explicit Reader(const std::string& path) {
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
            sqlite3_prepare_v2(db, "SELECT file_id FROM cloud_files;", -1, &stmt, nullptr);
            sqlite3_step(stmt);
        }
        ~Reader() {
            sqlite3_finalize(stmt);
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
    };

    dptest::TempDir dir_;
    std::string path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<DP::DpCloudDatabaseManager> manager_;
};

// Each write call must fail while a reader holds its lock, must leave no transaction open, and
// must not stop the next write on the same connection.
TEST_F(CloudStoreCommitTest, RefusedCommitLeavesTheConnectionUsable) {
    using Call = std::function<bool(DP::DpCloudDatabaseManager&)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"reconcile by mask",
         [](DP::DpCloudDatabaseManager& m) {
             return m.ReconcileMissingFilesInScopeByTypeMask("dropbox", "acc", "r", 2, 2);
         }},
        {"thumbnail state",
         [](DP::DpCloudDatabaseManager& m) { return m.UpdateCloudThumbnailStateBatch({CloudStoreTest_File("a", "/a.jpg")}); }},
        {"thumbnail url",
         [](DP::DpCloudDatabaseManager& m) { return m.UpdateCloudThumbnailUrlBatch({CloudStoreTest_File("a", "/a.jpg")}); }},
        {"dimensions",
         [](DP::DpCloudDatabaseManager& m) { return m.UpdateCloudImageDimensionsBatch({CloudStoreTest_File("a", "/a.jpg")}); }},
    };
    for (const auto& [name, call] : calls) {
        {
            // The reader lives only in this inner block; it is destroyed before the upsert below,
            // so that upsert runs with no lock held.
            Reader reader(path_);
            EXPECT_FALSE(call(*manager_)) << name;
            EXPECT_NE(sqlite3_get_autocommit(db_), 0) << name << ": the transaction is not left open";
        }
        // Session 3 and a new id "c" give a real write, which proves the failed call did not leave
        // the connection stuck.
        EXPECT_TRUE(manager_->UpsertScannedFileBatch({CloudStoreTest_File("c", "/c.jpg")}, 3)) << name;
    }
}

}  // namespace

namespace {

// A read that fails (the file locked by a writer) is an error, never an empty answer.
TEST_F(CloudStoreCommitTest, FailedReadsAreNotEmptyAnswers) {
    // A second connection holding BEGIN EXCLUSIVE blocks readers as well as writers, so every call
    // on the manager's connection fails.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(manager_->ReconcileMissingFilesInScopeByTypeMask("dropbox", "acc", "r", 2, 2));
    std::string error;
    // Each failed read must both return empty and fill the error string, so callers can tell a
    // failure from a scope with no results.
    EXPECT_TRUE(manager_->GetDuplicateGroupsInScopes("dropbox", "acc", {"r"}, 1, &error).empty());
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_TRUE(manager_->GetImageCandidatesInScopes("dropbox", "acc", {"r"}, &error).empty());
    EXPECT_FALSE(error.empty());
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    // Here error still holds the message from the failed candidate query; the expected "" shows a
    // successful call clears it. The one group is the pair "a" and "b" from SetUp.
    EXPECT_EQ(manager_->GetDuplicateGroupsInScopes("dropbox", "acc", {"r"}, 1, &error).size(), 1u);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(manager_->ReconcileMissingFilesInScopeByTypeMask("dropbox", "acc", "r", 2, 2));
}

}  // namespace
