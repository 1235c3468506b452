// The cloud file record, the cloud database connection and the account, session and scope stores.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>

#include "core/cloud_database_manager.h"
#include "core/database_schema.h"
#include "core/dp_log_manager.h"
#include "db_test_support.h"
#include "test_support.h"

namespace {

using dbtest::Connection;
using dbtest::LogCapture;

// The name is whatever follows the last '/' or '\'. The extension runs from the last dot and is
// lowercased. It is empty for names starting with a dot, for "." and "..", and for names
// containing ':' ("b:c.jpg"), while "name." keeps the lone ".". Only the ASCII letters change
// case, so ".HEIC" becomes ".heic".
TEST(CloudFileSnapshot, NameAndExtensionTable) {
    struct Case {
        std::string display, name, extension;
    };
    const std::vector<Case> cases = {
        {"/Photos/IMG_001.JPG", "IMG_001.JPG", ".jpg"},
        {"/a/archive.tar.GZ", "archive.tar.GZ", ".gz"},
        {"/a/.hidden", ".hidden", ""},
        {"/a/name.", "name.", "."},
        {"/a/dir/", "", ""},
        {"/a/b:c.jpg", "b:c.jpg", ""},
        {"/a/..", "..", ""},
        {"/a/.", ".", ""},
        {"C:\\x\\y.Png", "y.Png", ".png"},
        {"C:", "", ""},
        {"///", "", ""},
        {"plain", "plain", ""},
        {"/\xC3\xA9t\xC3\xA9.HEIC", "\xC3\xA9t\xC3\xA9.HEIC", ".heic"},
    };
    // Each case passes an empty cloud path, which then has to come back equal to the display path.
    for (const auto& c : cases) {
        const auto s = DP::MakeCloudFileSnapshot("dropbox", "a", "r", "f", "p", "", c.display, 5, 0, 0, 0, "",
                                                 "", "", "", "", "", "", "");
        EXPECT_EQ(s.file_name, c.name) << c.display;
        EXPECT_EQ(s.extension, c.extension) << c.display;
        EXPECT_EQ(s.cloud_path_utf8, c.display) << "an empty cloud path takes the display path";
    }
    // Arguments 8 to 10 land in size, width and height: 7 and 20 come back as size and height. An
    // empty capability becomes "unknown", and the thumbnail and file states take their defaults.
    const auto s = DP::MakeCloudFileSnapshot("onedrive", "a", "r", "f", "p", "id-path", "/x.jpg", 7, 10, 20,
                                             99, "image/jpeg", "h", "sha1", "e", "rev", "", "u", "w");
    EXPECT_EQ(s.cloud_path_utf8, "id-path");
    EXPECT_EQ(s.thumbnail_capability, "unknown");
    EXPECT_EQ(s.thumbnail_state, "unknown");
    EXPECT_EQ(s.file_state, "normal");
    EXPECT_EQ(s.size_bytes, 7);
    EXPECT_EQ(s.image_height, 20);
    EXPECT_EQ(s.web_url, "w");
    // A non-empty capability is stored as given.
    EXPECT_EQ(DP::MakeCloudFileSnapshot("d", "a", "r", "f", "p", "", "/x", 0, 0, 0, 0, "", "", "", "", "",
                                        "supported", "", "")
                  .thumbnail_capability,
              "supported");
}

TEST(CloudFileSnapshot, Iso8601Table) {
    const std::int64_t base = 1709622489;  // 2024-03-05T07:08:09Z
    // Offsets are applied and fractions dropped: 09:08:09.123+02:00 is 07:08:09Z. Times before the
    // epoch, month 13, day 32, hour 24, a missing 'T' and a bare date all give 0. Feb 30 in 2024
    // rolls over to Mar 1, and second 60 rolls to 07:09:00, which is base + 51.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"2024-03-05T07:08:09Z", base},
        {"2024-03-05T07:08:09.123+02:00", base},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"2024-13-01T00:00:00Z", 0},
        {"2024-03-05 07:08:09", 0},
        {"2024-03-05", 0},
        {"", 0},
        {"2024-02-30T00:00:00Z", 1709251200},  // 2024-03-01
        {"2024-03-05T07:08:60Z", base + 51},
        {"2024-03-05T24:00:00Z", 0},
        {"2024-03-32T00:00:00Z", 0},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(DP::ParseIso8601UtcSeconds(text), want) << text;
}

// The local date as YYYYMMDD, the form the test expects in log file names. Sixteen bytes hold the
// 8 digits and the terminator.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// Setting the database path sets up run and error logs in a "logs" folder beside it. Shutdown lets
// both files be checked on disk.
TEST(CloudDatabaseConnection, PathConfiguresLogsOncePerFolder) {
    dptest::TempDir dir;
    DP::SetCloudDbPathUtf8((dir / "local.db").string());
    EXPECT_EQ(DP::GetCloudDbPathUtf8(), (dir / "local.db").string());
    if (auto* log = DP::DPLogManager::logger())
        log->info("hello");
    const auto runLog = dir / "logs" / ("engine_run_" + Today() + ".log");
    const auto errorLog = dir / "logs" / ("engine_error_" + Today() + ".log");
    DP::DPLogManager::shutdown();
    EXPECT_TRUE(std::filesystem::exists(runLog));
    EXPECT_TRUE(std::filesystem::exists(errorLog));
    // With the logs deleted, a second path in the same folder must not recreate them.
    std::filesystem::remove_all(dir / "logs");
    DP::SetCloudDbPathUtf8((dir / "other.db").string());
    EXPECT_FALSE(std::filesystem::exists(runLog)) << "the same folder does not configure the logs again";
    // An empty path is stored as given.
    DP::SetCloudDbPathUtf8("");
    EXPECT_EQ(DP::GetCloudDbPathUtf8(), "");
}

TEST(CloudDatabaseConnection, OpenCloseAndSchema) {
    dptest::TempDir dir;
    dbtest::RecordCapture records;
    // A non-null value that cannot be a real handle shows that the open call overwrites the
    // output.
    sqlite3* db = reinterpret_cast<sqlite3*>(1);
    std::string error;
    // The missing "new/deeper" folders have to be created for the open to succeed.
    ASSERT_TRUE(DP::OpenCloudConnection((dir / "new/deeper/local.db").string(), &db, &error)) << error;
    ASSERT_NE(db, nullptr);
    {
        Connection check(dir / "new/deeper/local.db");
        // A second connection sees WAL mode, so it is stored in the file and not only in the
        // engine's session.
        EXPECT_EQ(check.Scalar("PRAGMA journal_mode;"), "wal");
    }
    sqlite3_stmt* stmt = nullptr;
    // The busy timeout of 5000 ms is set on the engine's own connection.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA busy_timeout;", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 5000);
    sqlite3_finalize(stmt);
    const auto opens = records.RecordsStartingWith("[SQLite] open ");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].find("role=cloud"), std::string::npos) << opens[0];
    // flags=6 is SQLITE_OPEN_READWRITE (2) | SQLITE_OPEN_CREATE (4).
    EXPECT_NE(opens[0].find("flags=6"), std::string::npos) << opens[0];
    EXPECT_TRUE(DP::InitializeCloudSchema(db, &error));
    // Closing nulls the handle; a second close and a null pointer are both accepted.
    DP::CloseCloudConnection(&db);
    EXPECT_EQ(db, nullptr);
    DP::CloseCloudConnection(&db);
    DP::CloseCloudConnection(nullptr);

    error.clear();
    EXPECT_FALSE(DP::OpenCloudConnection("", &db, &error));
    EXPECT_EQ(error, "Failed to convert database path");
    // A directory cannot be opened as a database. The error then carries the fixed prefix, and the
    // output is reset to null.
    EXPECT_FALSE(DP::OpenCloudConnection(dir.path().string(), &db, &error));
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(error.rfind("Failed to open cloud connection: ", 0), 0u) << error;
    // A null output pointer is rejected before any open.
    EXPECT_FALSE(DP::OpenCloudConnection("x.db", nullptr, &error));
    EXPECT_EQ(error, "Missing database output");
    EXPECT_FALSE(DP::InitializeCloudSchema(nullptr, &error));
    EXPECT_EQ(error, "Database not open");
}

// A result database made by the engine's schema, with the cloud tables.
class CloudStore : public ::testing::Test {
protected:
    // The cloud schema is added on top of the engine schema in the same file, and the manager uses
    // db_ from then on.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(DP::OpenCloudConnection((dir_ / "local.db").string(), &db_, &error)) << error;
        ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db_));
        ASSERT_TRUE(DP::InitializeCloudSchema(db_, &error));
        manager_ = std::make_unique<DP::DpCloudDatabaseManager>(db_);
    }
    // The manager is released before the connection it uses is closed.
    void TearDown() override {
        manager_.reset();
        DP::CloseCloudConnection(&db_);
    }

    // A connected Dropbox account whose email is built from the id and whose secret blob is {1, 2,
    // 3}.
    static DP::CloudAccountRecord Account(const std::string& id, const std::string& name) {
        DP::CloudAccountRecord a;
        a.provider = "dropbox";
        a.account_id = id;
        a.display_name = name;
        a.email = id + "@example.com";
        a.status = "connected";
        a.scopes = "files.read";
        a.secret_blob = {1, 2, 3};
        return a;
    }

    dptest::TempDir dir_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<DP::DpCloudDatabaseManager> manager_;
};

TEST_F(CloudStore, AccountsUpsertListGetDelete) {
    ASSERT_TRUE(manager_->UpsertAccount(Account("b", "Zed")));
    Connection check(dir_ / "local.db");
    // Both timestamps are backdated so that an upsert which keeps one and refreshes the other can
    // be told apart.
    check.Exec(
        "UPDATE cloud_accounts SET created_at='2000-01-01 00:00:00', updated_at='2000-01-01 00:00:00';");
    auto again = Account("b", "Zed Two");
    again.secret_blob.clear();
    again.secret_version = 2;
    // Same provider and id, so the row is updated: the new name and version replace the old ones,
    // and the cleared blob is stored as NULL.
    ASSERT_TRUE(manager_->UpsertAccount(again));
    EXPECT_EQ(check.Scalar("SELECT count(*) FROM cloud_accounts;"), "1");
    EXPECT_EQ(check.Scalar("SELECT created_at FROM cloud_accounts;"), "2000-01-01 00:00:00");
    EXPECT_NE(check.Scalar("SELECT updated_at FROM cloud_accounts;"), "2000-01-01 00:00:00");
    EXPECT_EQ(check.Scalar("SELECT secret_blob IS NULL FROM cloud_accounts;"), "1");
    DP::CloudAccountRecord got;
    // The blob is pre-filled to prove that a NULL column overwrites it with empty.
    got.secret_blob = {9};
    ASSERT_TRUE(manager_->GetAccount("dropbox", "b", &got));
    EXPECT_EQ(got.display_name, "Zed Two");
    EXPECT_TRUE(got.secret_blob.empty());
    EXPECT_EQ(got.secret_version, 2);
    // Ids are matched case-sensitively, and a null output is refused.
    EXPECT_FALSE(manager_->GetAccount("dropbox", "B", &got));
    EXPECT_FALSE(manager_->GetAccount("dropbox", "b", nullptr));

    ASSERT_TRUE(manager_->UpsertAccount(Account("a", "Zed Two")));
    ASSERT_TRUE(manager_->UpsertAccount(Account("c", "Amy")));
    auto onedrive = Account("z", "Aaron");
    onedrive.provider = "onedrive";
    ASSERT_TRUE(manager_->UpsertAccount(onedrive));
    std::vector<std::string> order;
    for (const auto& a : manager_->ListAccounts())
        order.push_back(a.provider + "/" + a.account_id);
    // Sorted by provider, then display name: Amy comes before Zed Two, and the two "Zed Two" rows
    // come out a before b.
    EXPECT_EQ(order, (std::vector<std::string>{"dropbox/c", "dropbox/a", "dropbox/b", "onedrive/z"}));
    EXPECT_EQ(manager_->ListAccounts()[0].secret_blob, (std::vector<std::uint8_t>{1, 2, 3}));

    EXPECT_TRUE(manager_->UpdateAccountStatus("dropbox", "c", "needs_reauth"));
    EXPECT_EQ(check.Scalar("SELECT status FROM cloud_accounts WHERE account_id='c';"), "needs_reauth");
    // Updating or deleting an account that does not exist still reports success.
    EXPECT_TRUE(manager_->UpdateAccountStatus("dropbox", "missing", "x"));
    EXPECT_TRUE(manager_->DeleteAccount("dropbox", "missing"));
    EXPECT_TRUE(manager_->DeleteAccount("dropbox", "c"));
    EXPECT_EQ(check.Scalar("SELECT count(*) FROM cloud_accounts;"), "3");
}

// A zero busy timeout makes every attempt fail at once while another connection holds the write
// lock. That gives seven logged busy retries and a final step failure, eight attempts in total.
TEST_F(CloudStore, UpsertRetriesEightTimesUnderAWriteLock) {
    LogCapture log(dir_.path());
    sqlite3_busy_timeout(db_, 0);
    Connection holder(dir_ / "local.db");
    ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    EXPECT_FALSE(manager_->UpsertAccount(Account("a", "A")));
    holder.Exec("ROLLBACK;");
    EXPECT_EQ(log.LinesContaining("[SqliteRetry] UpsertCloudAccount busy").size(), 7u);
    EXPECT_EQ(log.LinesContaining("UpsertCloudAccount step failed").size(), 1u);
}

TEST_F(CloudStore, SessionsAndScopes) {
    LogCapture log(dir_.path());
    DP::CloudScanSessionRecord s;
    s.provider = "dropbox";
    // An empty account id means no row is created, and 0 is returned in place of an id.
    EXPECT_EQ(manager_->CreateScanSession(s), 0) << "an empty account creates no row";
    s.account_id = "a";
    s.root_id = "";
    s.status = "running";
    s.mode = "cloud";
    s.last_progress_at = "";
    const std::int64_t id = manager_->CreateScanSession(s);
    ASSERT_GT(id, 0);
    Connection check(dir_ / "local.db");
    EXPECT_EQ(check.Scalar("SELECT last_progress_at FROM cloud_scan_sessions;"), "");
    // An empty last_progress_at is stored as "", and phase_percent defaults to -1.
    EXPECT_EQ(check.Scalar("SELECT phase_percent FROM cloud_scan_sessions;"), "-1");

    DP::CloudScanSessionRecord zero = s;
    zero.session_id = 0;
    // Session id 0 is refused by both updates, each with one log line.
    EXPECT_FALSE(manager_->UpdateScanSession(zero));
    EXPECT_FALSE(manager_->UpdateScanSessionProgress(zero));
    EXPECT_EQ(log.LinesContaining("invalid sessionId=0").size(), 2u);

    s.session_id = id;
    s.active_phase = "scan";
    s.phase_current = 3;
    s.overall_percent = 12;
    s.is_indeterminate = true;
    s.last_progress_message = "listing";
    ASSERT_TRUE(manager_->UpdateScanSessionProgress(s));
    EXPECT_NE(check.Scalar("SELECT last_progress_at FROM cloud_scan_sessions;"), "");
    // The columns joined: "scan", 3, 12 and 1 (true) read "scan3121".
    EXPECT_EQ(check.Scalar("SELECT active_phase || phase_current || overall_percent || is_indeterminate FROM "
                           "cloud_scan_sessions;"),
              "scan3121");
    DP::CloudScanSessionRecord ghost = s;
    ghost.session_id = id + 100;
    // An update of a session id that has no row still succeeds.
    EXPECT_TRUE(manager_->UpdateScanSession(ghost));

    // The newest completed session with a cursor wins; others are ignored.
    const auto session = [&](const std::string& status, const std::string& cursor, const std::string& at) {
        DP::CloudScanSessionRecord r = s;
        r.session_id = 0;
        r.root_id = "root1";
        r.status = status;
        r.page_cursor = cursor;
        const auto newId = manager_->CreateScanSession(r);
        // Each new session's updated_at is rewritten so the order by time is fixed.
        check.Exec("UPDATE cloud_scan_sessions SET updated_at='" + at +
                   "' WHERE session_id=" + std::to_string(newId) + ";");
    };
    session("completed", "old", "2024-01-01 00:00:00");
    session("completed", "new", "2024-01-02 00:00:00");
    session("completed", "", "2024-01-03 00:00:00");
    session("failed", "failed", "2024-01-04 00:00:00");
    session("running", "running", "2024-01-05 00:00:00");
    // "new" wins over "old" by time. The later completed session has an empty cursor, and the
    // failed and running ones are skipped even though they are newer.
    EXPECT_EQ(manager_->GetLastScanPageCursor("dropbox", "a", "root1"), "new");
    // An empty account finds no cursor.
    EXPECT_EQ(manager_->GetLastScanPageCursor("dropbox", "", "root1"), "");

    const auto first = manager_->GetOrCreateScanScope("dropbox", "a", "root1", "/Photos");
    EXPECT_EQ(first.status, "idle");
    // An existing scope keeps its first root path; the new path passed here is ignored.
    const auto second = manager_->GetOrCreateScanScope("dropbox", "a", "root1", "/Renamed");
    EXPECT_EQ(second.root_path_utf8, "/Photos");
    EXPECT_TRUE(manager_->MarkScanScopeStatus("dropbox", "a", "root1", "failed", "boom"));
    EXPECT_EQ(manager_->GetOrCreateScanScope("dropbox", "a", "root1", "").last_error, "boom");
    // Storing a delta token puts the scope back to idle, clears its error and records the token
    // and the session id.
    EXPECT_TRUE(manager_->UpdateScanScopeDeltaToken("dropbox", "a", "root1", "tok", 5, id));
    const auto updated = manager_->GetOrCreateScanScope("dropbox", "a", "root1", "");
    EXPECT_EQ(updated.status, "idle");
    EXPECT_EQ(updated.last_error, "");
    EXPECT_EQ(updated.delta_token, "tok");
    EXPECT_EQ(updated.last_cloud_scan_session_id, id);
}

}  // namespace
