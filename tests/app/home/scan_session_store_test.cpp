// The scan history store over result databases made by real scans.
#include <gtest/gtest.h>

#include <unistd.h>

#include "history_test_support.h"
#include "home/scan_session_store.h"
#include "qt_app_environment.h"

namespace fs = std::filesystem;
using hometest::AddSession;
using hometest::SessionRow;
using hometest::UtcText;

namespace {

// A primary check that always returns false, used to act as a second running copy of the program.
bool NotPrimary() {
    return false;
}

// The store is a shared singleton, so its list is cleared before and after each test. SetUp builds
// a result database in the data folder. TearDown also resets the primary check so other tests get
// the default behaviour.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScanSessionStore::instance().clear();
        db_ = data_.path() / "local.db";
        hometest::MakeResultDb(db_);
    }
    void TearDown() override {
        ScanSessionStore::setPrimaryCheck(nullptr);
        ScanSessionStore::instance().clear();
    }
    QString Db() const { return QString::fromStdString(db_.string()); }
    // Ago gives the UTC time the given number of seconds before now, formatted by UtcText, so
    // session ages can be set relative to the moment the test runs.
    std::string Ago(qint64 seconds) const { return UtcText(QDateTime::currentDateTimeUtc().addSecs(-seconds)); }

    hometest::DataFolder data_;
    fs::path db_;
};

// The session id is 7 because the staleness test treats id 0 separately.
DP::DpuiSessionInfo Info(const char* status, int64_t matched, int64_t groups, const std::string& updated,
                         const std::string& root = "/data") {
    DP::DpuiSessionInfo s;
    s.sessionId = 7;
    s.status = status;
    s.matchedFileCount = matched;
    s.resultGroupCount = groups;
    s.updatedAt = updated;
    s.rootPath = root;
    return s;
}

}  // namespace

// now is fixed so that the ages in the table are exact.
TEST_F(StoreTest, StaleTable) {
    // A running or canceling session with no matched files and no groups is stale whatever its
    // age; with results it is kept, even when years old. A completed session with no results is
    // stale when last updated 24 hours or more before now: 06-09 12:00:00 is stale, one second
    // later is not. An unparseable time is never stale. A root named like the delete probe is
    // stale even when recent.
    const QDateTime now = QDateTime::fromString("2026-06-10T12:00:00Z", Qt::ISODate);
    const struct {
        DP::DpuiSessionInfo s;
        bool stale;
    } cases[] = {
        {Info("running", 0, 0, "2026-06-10 11:59:00"), true},
        {Info("canceling", 0, 0, "2026-06-10 11:59:00"), true},
        {Info("running", 3, 0, "2020-01-01 00:00:00"), false},
        {Info("canceling", 0, 2, "2020-01-01 00:00:00"), false},
        {Info("completed", 0, 0, "2026-06-08 12:00:00"), true},
        {Info("completed", 0, 0, "2026-06-09 12:00:00"), true},
        {Info("completed", 0, 0, "2026-06-09 12:00:01"), false},
        {Info("completed", 0, 0, "2026-06-10 11:00:00"), false},
        {Info("completed", 0, 0, "not a time"), false},
        {Info("completed", 0, 0, "2026-06-10 11:00:00", "/tmp/Deruravad_dpui_delete_probe_1"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanSessionStore::isStaleSession(c.s, now), c.stale) << c.s.status << " " << c.s.updatedAt;
    // A session with id 0 is never stale, even when running with no results and no time.
    DP::DpuiSessionInfo none = Info("running", 0, 0, "");
    none.sessionId = 0;
    EXPECT_FALSE(ScanSessionStore::isStaleSession(none, now));
}

// Three folders share the probe name prefix. The real probe is in the system temporary folder,
// ending in this process id. A user folder continues the prefix with a space. A symlink in the
// temporary folder points at a folder that must survive.
TEST_F(StoreTest, CleanupRemovesStaleSessionsAndOnlyRealProbeFolders) {
    dptest::TempDir temp;  // under the system temporary folder
    const fs::path probe = fs::temp_directory_path() / ("Deruravad_dpui_delete_probe_" + std::to_string(::getpid()));
    dptest::WriteFile(probe / "inner" / "f.txt", "x");
    const fs::path userFolder = temp.path() / "Deruravad_dpui_delete_probe notes" / "x";
    dptest::WriteFile(userFolder / "keep.txt", "mine");
    const fs::path target = temp.path() / "precious";
    dptest::WriteFile(target / "keep.txt", "mine");
    const fs::path link = fs::temp_directory_path() / ("Deruravad_dpui_delete_probe_link" + std::to_string(::getpid()));
    fs::create_directory_symlink(target, link);

    // Eight sessions in all: the seven added here plus the one already in the result database.
    AddSession(db_, {"running", 0, 0, "/data/old", Ago(10 * 86400)});   // stale: never finished
    AddSession(db_, {"completed", 0, 0, "/data/y", Ago(2 * 86400)});    // stale: old, no results
    AddSession(db_, {"completed", 0, 0, "/data/z", Ago(3600)});         // kept: recent
    AddSession(db_, {"running", 5, 1, "/data/w", Ago(10 * 86400)});     // kept: has results
    AddSession(db_, {"completed", 0, 0, probe.string(), Ago(60)});
    AddSession(db_, {"completed", 0, 0, userFolder.string(), Ago(60)});
    AddSession(db_, {"completed", 0, 0, link.string(), Ago(60)});
    ASSERT_EQ(hometest::SessionCount(db_), 8);

    ScanSessionStore::setPrimaryCheck(&NotPrimary);
    // While the check reports no primary, cleanup removes no session and deletes no folder.
    ScanSessionStore::cleanupStaleSessionsOnStartup();
    EXPECT_EQ(hometest::SessionCount(db_), 8) << "a second program cleans nothing";
    EXPECT_TRUE(fs::exists(probe));

    // nullptr restores the default check, under which this process cleans up.
    ScanSessionStore::setPrimaryCheck(nullptr);
    ScanSessionStore::cleanupStaleSessionsOnStartup();
    EXPECT_EQ(hometest::Rows(db_, "SELECT root_path FROM scan_sessions WHERE root_path LIKE '/data/%' ORDER BY "
                                  "root_path;"),
              (std::vector<std::vector<std::string>>{{"/data/w"}, {"/data/z"}}));
    // The two stale /data sessions and all three probe-named sessions are removed.
    EXPECT_EQ(hometest::SessionCount(db_), 3) << "the scan's own session and the two kept";
    EXPECT_FALSE(fs::exists(probe)) << "a probe folder in the temporary folder goes";
    EXPECT_TRUE(fs::exists(userFolder / "keep.txt")) << "a user's folder stays";
    EXPECT_TRUE(fs::exists(target / "keep.txt")) << "a link's target stays";
    std::error_code ec;
    // The test removes the link itself. The error_code overload keeps cleanup from throwing if the
    // link is already gone.
    fs::remove(link, ec);
}

// Three sessions without results and sixty with results are added. Reload keeps only sessions with
// results, at most fifty of them, newest first. r59 is the newest, at 7200 - 59*60 = 3660 seconds
// old.
TEST_F(StoreTest, ReloadKeepsFiftySessionsWithResultsNewestFirst) {
    for (int i = 0; i < 3; ++i)
        AddSession(db_, {"completed", 0, 0, "/data/empty" + std::to_string(i), Ago(10)});
    for (int i = 0; i < 60; ++i)
        AddSession(db_, {"completed", 2, 1, "/data/r" + std::to_string(i), Ago(7200 - i * 60)});
    ScanSessionStore::reloadFromDb();
    const auto& list = ScanSessionStore::instance();
    ASSERT_EQ(list.size(), 50);
    for (const auto& e : list)
        EXPECT_FALSE(e.rootPath.startsWith("/data/empty"));
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_GE(list[i - 1].finishedAt, list[i].finishedAt);
    EXPECT_EQ(list.first().rootPath, "/data/r59");
    // Each entry records the history database it was read from.
    EXPECT_EQ(list.first().dbPath, Db());
    // recentSessions is the first twenty entries of the same list.
    EXPECT_EQ(ScanSessionStore::recentSessions().size(), 20);
    EXPECT_EQ(ScanSessionStore::recentSessions().first().logId, list.first().logId);
}

// addSession puts each entry at the front and trims the list to fifty. Of logIds 0 to 50, "50" is
// first and "0" is dropped, leaving "1" last.
TEST_F(StoreTest, ListOperations) {
    for (int i = 0; i < 51; ++i) {
        ScanSessionEntry e;
        e.logId = QString::number(i);
        e.sessionId = i + 100;
        ScanSessionStore::addSession(e);
    }
    ASSERT_EQ(ScanSessionStore::instance().size(), 50);
    EXPECT_EQ(ScanSessionStore::instance().first().logId, "50");
    EXPECT_EQ(ScanSessionStore::instance().last().logId, "1") << "the oldest went";

    // An unknown logId gives a default entry: empty logId, session id 0 and fileTypeMask 1.
    const ScanSessionEntry unknown = ScanSessionStore::sessionByLogId("nope");
    EXPECT_TRUE(unknown.logId.isEmpty());
    EXPECT_EQ(unknown.sessionId, 0);
    EXPECT_EQ(unknown.fileTypeMask, 1);

    // Session id 0: the entries go, no database is opened.
    ScanSessionEntry zero;
    zero.logId = "zero";
    zero.dbPath = Db();
    ScanSessionStore::addSession(zero);
    const int64_t before = hometest::SessionCount(db_);
    // deleteSession with id 0 drops matching list entries and logs a skip, but leaves the database
    // row count unchanged.
    ScanSessionStore::deleteSession(0, Db());
    EXPECT_TRUE(ScanSessionStore::sessionByLogId("zero").logId.isEmpty());
    EXPECT_EQ(hometest::SessionCount(db_), before);
    EXPECT_NE(data_.logText().find("[ScanSessionStore] deleteSession skipped sessionId=0"), std::string::npos);

    // A real entry read from the database, then removed with its session.
    const int64_t id = std::stoll(hometest::Rows(db_, "SELECT max(session_id) FROM scan_sessions;")[0][0]);
    // entryFromDatabase fills resultCount from the matched file count and sets a local source
    // type. An id absent from the database gives session id 0.
    const ScanSessionEntry real = ScanSessionStore::entryFromDatabase(Db(), id);
    EXPECT_EQ(real.sessionId, id);
    EXPECT_EQ(real.resultCount, 2) << "matched files";
    EXPECT_EQ(real.sourceType, "local");
    EXPECT_EQ(ScanSessionStore::entryFromDatabase(Db(), 9999).sessionId, 0);
    ScanSessionStore::addSession(real);
    // Removing by logId also deletes the entry's session row from its database, lowering the count
    // by one.
    ScanSessionStore::removeByLogId(real.logId);
    EXPECT_EQ(hometest::SessionCount(db_), before - 1);
}

// An empty or relative PathDb setting resolves under the data folder, with empty meaning local.db.
// An absolute path is used unchanged.
TEST_F(StoreTest, HistoryDatabaseFollowsTheSetting) {
    const QString dataDir = QString::fromStdString(data_.path().string());
    const struct {
        const char* setting;
        QString expected;
    } cases[] = {{"", dataDir + "/local.db"},
                 {"local.db", dataDir + "/local.db"},
                 {"sub/mine.db", dataDir + "/sub/mine.db"},
                 {"/abs/other.db", "/abs/other.db"}};
    for (const auto& c : cases) {
        AppSettings::instance()->setString(SettingKeys::PathDb, c.setting);
        EXPECT_EQ(ScanSessionStore::historyDbPath(), c.expected) << c.setting;
    }
}
