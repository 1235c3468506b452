/*
 * Tests for moving the application's storage folder: path normalization, result-database path
 * resolution, the free-space gate, copying a live WAL database and its cache to a new folder,
 * applying a configured folder at startup, and the single-instance file lock. The
 * StorageRelocation fixture gives each test a fresh temp tree and clears the app-data override in
 * TearDown, so a folder switched to by one test is not seen by the next. Free space is injected
 * through answering, so each refusal can be driven without a real disk. Each relocation test
 * checks two outcomes: on success, the files, rows and override at the target; on failure, an
 * unchanged target and an override that was not switched.
 */
#include "storage_relocation.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>

#include <set>

#include "app_test_support.h"
#include "deruravad/app_data.h"
#include "instance_lock.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const QString kProduct = QStringLiteral("Zazired Uvadevive Ruzere");
// 2^30 bytes; the FreeSpaceCheck cases show the check passes at exactly this value and fails at
// one byte less.
constexpr uint64_t kGiB = 1073741824;

// Converts through the path's native string so fixture paths can be handed to the Qt-typed API.
QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The returned provider ignores the path it is asked about and always gives the same answer;
// std::nullopt models a failed query.
FreeSpaceProvider answering(std::optional<uint64_t> bytes) {
    return [bytes](const QString&) { return bytes; };
}

// An open SQLite connection for building fixtures.
class Db {
public:
    // Opening failure is recorded as a non-fatal expectation, so the object is still constructed
    // and the destructor still closes the handle.
    explicit Db(const fs::path& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
    ~Db() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        // A failing ASSERT returns only from exec, not from the calling test; SQLite's error text
        // is appended to the failure message when present.
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    }
    std::string text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

class StorageRelocation : public ::testing::Test {
protected:
    void SetUp() override { apptest::EnsureApp(); }
    // Without this, a successful relocation in one test would leave DP::ResolveAppDataDir pointing
    // at a folder under a temp dir that is already gone.
    void TearDown() override { DP::ClearAppDataDirOverride(); }

    // RelocateStorageDir appends the product folder name to the requested parent, so requesting
    // tmp/other resolves to targetOf("other"); current() uses the same layout for the source.
    fs::path current() const { return tmp / "current" / kProduct.toStdString(); }
    fs::path targetOf(const char* name) const { return tmp / name / kProduct.toStdString(); }

    // A result database in WAL mode whose rows are still in the log, with its connection left open.
    std::unique_ptr<Db> makeLiveDatabase(const fs::path& path, int rows) {
        fs::create_directories(path.parent_path());
        auto db = std::make_unique<Db>(path);
        // wal_autocheckpoint=0 keeps committed pages in local.db-wal instead of folding them into
        // the main file, so a plain copy of local.db alone would miss every row.
        db->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
        // One transaction, so all rows commit together and land in the log as one commit.
        db->exec("BEGIN");
        for (int i = 0; i < rows; ++i) {
            db->exec("INSERT INTO t(name) VALUES('row" + std::to_string(i) + "')");
        }
        db->exec("COMMIT");
        // The caller keeps the connection alive, so the -wal and -shm files still exist while
        // relocation runs.
        return db;
    }

    dptest::TempDir tmp;
};

// The product folder name is appended unless the last component already matches it; case two shows
// the match ignores case. Trailing slashes, "." and ".." collapse, "/" is handled, and relative
// input is resolved against the working directory.
TEST(StoragePaths, NormalizeStorageDir) {
    apptest::EnsureApp();
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"/data", "/data/" + kProduct},
        {"/data/zazired uvadevive ruzere/", "/data/zazired uvadevive ruzere"},
        {"/data/./a/../b//", "/data/b/" + kProduct},
        {"/", "/" + kProduct},
        {"rel/x", QDir::currentPath() + "/rel/x/" + kProduct},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeStorageDir(c.in), c.out) << c.in.toStdString();
    }
}

TEST(StoragePaths, ResolveResultDbPath) {
    struct Case {
        QString setting;
        QString out;
    };
    // An empty setting means local.db in the data folder, a relative setting resolves under it,
    // and an absolute one is kept as is.
    const Case cases[] = {
        {"", "/app/data/local.db"},
        {"sub/results.db", "/app/data/sub/results.db"},
        {"/srv/r.db", "/srv/r.db"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveResultDbPath(c.setting, "/app/data"), c.out) << c.setting.toStdString();
    }
}

TEST(StoragePaths, FreeSpaceCheck) {
    struct Case {
        std::optional<uint64_t> free;
        bool ok;
        uint64_t freeBytes;
        const char* message;
    };
    // The limit is inclusive at 1 GiB; an unknown answer fails with freeBytes 0, and both messages
    // end with the checked path.
    const Case cases[] = {
        {kGiB, true, kGiB, ""},
        {kGiB - 1, false, kGiB - 1, "The cache directory has less than 1 GB of free space: /x"},
        {std::nullopt, false, 0, "Unable to check free space for cache directory: /x"},
    };
    for (const Case& c : cases) {
        const StorageSpaceCheck check = CheckStorageFreeSpace("/x", answering(c.free));
        EXPECT_EQ(check.ok, c.ok);
        EXPECT_EQ(check.freeBytes, c.freeBytes);
        EXPECT_EQ(check.message.toStdString(), c.message);
    }
    dptest::TempDir dir;
    // The real provider reports some free space for an existing folder and nothing for a path that
    // does not exist.
    EXPECT_GT(DefaultFreeSpaceProvider(q(dir.path())).value_or(0), 0u);
    EXPECT_FALSE(DefaultFreeSpaceProvider(q(dir / "missing")).has_value());
}

TEST_F(StorageRelocation, LiveWalDatabaseAndCacheMoveWithEveryRow) {
    auto live = makeLiveDatabase(current() / "local.db", 1000);
    ASSERT_TRUE(fs::exists(current() / "local.db-wal"));
    dptest::WriteFile(current() / "cache" / "thumbs" / "a.jpg", dptest::RandomBytes(5000, 1));
    dptest::WriteFile(current() / "cache" / ".hidden", "h");
    dptest::WriteFile(current() / "settings.json", "{}");  // not part of the move

    QString resolved;
    QString error;
    // 2 GiB passes the space check, so only the copy itself is under test.
    ASSERT_TRUE(RelocateStorageDir(q(current()), q(tmp / "other"), &resolved, &error, answering(2 * kGiB)))
        << error.toStdString();
    const fs::path target = targetOf("other");
    EXPECT_EQ(resolved, q(target));
    EXPECT_EQ(DP::ResolveAppDataDir(), target);
    // No -wal or -shm at the target means the copy is a self-contained database with the log's
    // rows already in it.
    EXPECT_FALSE(fs::exists(target / "local.db-wal"));
    EXPECT_FALSE(fs::exists(target / "local.db-shm"));
    EXPECT_FALSE(fs::exists(target / "settings.json"));
    EXPECT_EQ(dptest::ReadFile(target / "cache" / "thumbs" / "a.jpg"), dptest::RandomBytes(5000, 1));
    EXPECT_EQ(dptest::ReadFile(target / "cache" / ".hidden"), "h");

    Db moved(target / "local.db");
    EXPECT_EQ(moved.text("SELECT count(*) FROM t"), "1000");
    // Ids start at 1 and names at row0, so id 1000 must hold row999, the last insert.
    EXPECT_EQ(moved.text("SELECT name FROM t WHERE id = 1000"), "row999");
    EXPECT_EQ(moved.text("PRAGMA integrity_check"), "ok");
    // The source is untouched and still usable by its connection.
    live->exec("INSERT INTO t(name) VALUES('after')");
    EXPECT_EQ(live->text("SELECT count(*) FROM t"), "1001");
}

// The open read transaction pins an older snapshot, so a checkpoint cannot write the newer log
// frames back into the main file; the expected count of 20 shows the copy still includes rows that
// exist only in the log.
TEST_F(StorageRelocation, ALogThatCannotBeWrittenBackIsCopiedThroughTheBackup) {
    auto live = makeLiveDatabase(current() / "local.db", 10);
    Db oldReader(current() / "local.db");
    oldReader.exec("BEGIN");
    EXPECT_EQ(oldReader.text("SELECT count(*) FROM t"), "10");  // holds an older snapshot
    // INSERT … SELECT over the table's own 10 rows doubles it to 20.
    live->exec("INSERT INTO t(name) SELECT 'more' FROM t");     // 10 more rows, only in the log

    QString error;
    ASSERT_TRUE(RelocateStorageDir(q(current()), q(tmp / "other"), nullptr, &error, answering(kGiB)))
        << error.toStdString();
    Db moved(targetOf("other") / "local.db");
    EXPECT_EQ(moved.text("SELECT count(*) FROM t"), "20");
    EXPECT_EQ(moved.text("PRAGMA integrity_check"), "ok");
    // Committing only after relocation keeps the old snapshot held for the whole copy.
    oldReader.exec("COMMIT");
}

TEST_F(StorageRelocation, AnOlderTargetDatabaseIsKeptAside) {
    makeLiveDatabase(current() / "local.db", 3);
    const fs::path target = targetOf("other");
    {
        fs::create_directories(target);
        Db old(target / "local.db");
        old.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        old.exec("CREATE TABLE marker(v TEXT); INSERT INTO marker VALUES('old')");
    }
    dptest::WriteFile(target / "local.db-wal", "stale log");  // must never pair with the new database

    QString error;
    ASSERT_TRUE(RelocateStorageDir(q(current()), q(target), nullptr, &error, answering(kGiB)))
        << error.toStdString();
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(target)) {
        // rfind with position 0 is a prefix test on the file name.
        if (e.path().filename().string().rfind("local.db.replaced-", 0) == 0) {
            aside.push_back(e.path());
        }
    }
    ASSERT_EQ(aside.size(), 2u);  // the database and its log, under one name
    // The database name is a prefix of its log's name, so after sorting index 0 is the database
    // and index 1 the log.
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(aside[1].string(), aside[0].string() + "-wal");
    EXPECT_FALSE(fs::exists(target / "local.db-wal"));
    EXPECT_EQ(Db(aside[0]).text("SELECT v FROM marker"), "old");
    EXPECT_EQ(Db(target / "local.db").text("SELECT count(*) FROM t"), "3");
}

TEST_F(StorageRelocation, AFailedCopyLeavesTheTargetAsItWas) {
    // 8192 bytes of 'x' are not a SQLite file, so copying the database must fail.
    dptest::WriteFile(current() / "local.db", std::string(8192, 'x'));  // not a database
    const fs::path target = targetOf("other");
    dptest::WriteFile(target / "local.db", "previous database bytes");

    QString error;
    EXPECT_FALSE(RelocateStorageDir(q(current()), q(target), nullptr, &error, answering(kGiB)));
    EXPECT_TRUE(error.startsWith("Failed to copy file from " + q(current() / "local.db")))
        << error.toStdString();
    EXPECT_EQ(dptest::ReadFile(target / "local.db"), "previous database bytes");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(target)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no partial copy left behind
    // The override is switched only after a full success, so it must not point at the target here.
    EXPECT_NE(DP::ResolveAppDataDir(), target);
}

TEST_F(StorageRelocation, AFailedCacheCopyKeepsEveryTargetFile) {
    dptest::WriteFile(current() / "cache" / "thumbs" / "b.jpg", "new");
    // A FIFO is not a regular file, so copying it fails partway through the cache.
    ASSERT_EQ(::mkfifo((current() / "cache" / "thumbs" / "a.jpg").c_str(), 0600), 0);  // cannot be copied
    const fs::path target = targetOf("other");
    const fs::path thumbs = target / "cache" / "thumbs";
    dptest::WriteFile(thumbs / "a.jpg", "kept");
    dptest::WriteFile(thumbs / "b.jpg", "old");

    QString error;
    EXPECT_FALSE(RelocateStorageDir(q(current()), q(target), nullptr, &error, answering(kGiB)));
    EXPECT_EQ(error, "Failed to copy file from " + q(current() / "cache" / "thumbs" / "a.jpg") + " to " +
                         q(thumbs / "a.jpg"));
    // The target's own a.jpg survives even though the source file of the same name failed to copy.
    EXPECT_EQ(dptest::ReadFile(thumbs / "a.jpg"), "kept");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(thumbs))
        names.insert(e.path().filename().string());
    // b.jpg may or may not have been copied first; nothing else was left behind.
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_NE(DP::ResolveAppDataDir(), target);
}

TEST_F(StorageRelocation, RefusalsLeaveEverythingInPlace) {
    dptest::WriteFile(current() / "cache" / "f", "x");
    struct Case {
        fs::path requested;
        FreeSpaceProvider provider;
        std::string error;
        fs::path notCreated;
    };
    const Case cases[] = {
        // Inside the current folder: "cache" would be copied into itself.
        {current() / "cache", answering(kGiB),
         "The storage folder cannot be moved into the current one: " + (current() / "cache").string() + "/" +
             kProduct.toStdString(),
         current() / "cache" / kProduct.toStdString()},
        {tmp / "small", answering(kGiB - 1),
         "The cache directory has less than 1 GB of free space: " + targetOf("small").string(),
         targetOf("small") / "cache"},
        {tmp / "unknown", answering(std::nullopt),
         "Unable to check free space for cache directory: " + targetOf("unknown").string(),
         targetOf("unknown") / "cache"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(RelocateStorageDir(q(current()), q(c.requested), nullptr, &error, c.provider));
        EXPECT_EQ(error.toStdString(), c.error);
        // Each refusal happens before anything is created at the target.
        EXPECT_FALSE(fs::exists(c.notCreated)) << c.notCreated;
    }
    // A refusal leaves the data folder where it was.
    EXPECT_TRUE(DP::ResolveAppDataDir() != targetOf("small"));
}

TEST_F(StorageRelocation, TheConfiguredDatabaseMovesToTheSameRelativePlace) {
    makeLiveDatabase(current() / "sub" / "results.db", 5);
    dptest::WriteFile(current() / "local.db", "not the configured database");
    makeLiveDatabase(tmp / "elsewhere" / "r.db", 1);

    struct Case {
        QString setting;
        const char* copied;  // relative to the target, or nullptr
        const char* notCopied;
    };
    // The setting may be relative or absolute; only a database inside the current folder is
    // copied, to the same relative path.
    const Case cases[] = {
        {"sub/results.db", "sub/results.db", "local.db"},
        {q(current() / "sub" / "results.db"), "sub/results.db", "local.db"},
        {q(tmp / "elsewhere" / "r.db"), nullptr, "local.db"},  // outside: stays where it is
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate target per case, so files copied in one case cannot satisfy or spoil the
        // checks of another.
        const fs::path target = tmp / ("t" + std::to_string(n++)) / kProduct.toStdString();
        QString error;
        ASSERT_TRUE(RelocateStorageDir(q(current()), q(target), nullptr, &error, answering(kGiB), c.setting))
            << error.toStdString();
        if (c.copied) {
            EXPECT_EQ(Db(target / c.copied).text("SELECT count(*) FROM t"), "5");
        }
        EXPECT_FALSE(fs::exists(target / c.notCopied));
        // A database outside the current folder is not copied in any case.
        EXPECT_FALSE(fs::exists(target / "r.db"));
    }
}

TEST_F(StorageRelocation, TheCurrentFolderCopiesNothingAndIsSetAgain) {
    dptest::WriteFile(current() / "cache" / "f", "x");
    QString resolved;
    ASSERT_TRUE(
        RelocateStorageDir(q(current()) + "/", q(current()) + "/", &resolved, nullptr, answering(kGiB)));
    EXPECT_EQ(resolved, q(current()));
    EXPECT_EQ(DP::ResolveAppDataDir(), current());
    // No cache/cache shows nothing was copied onto itself, while the override is still set again.
    EXPECT_FALSE(fs::exists(current() / "cache" / "cache"));
}

TEST_F(StorageRelocation, ApplyAtStartup) {
    // A whitespace-only setting counts as nothing to apply and succeeds without switching the
    // folder.
    EXPECT_TRUE(ApplyStorageDirAtStartup("  ", nullptr, nullptr));
    EXPECT_NE(DP::ResolveAppDataDir(), targetOf("x"));

    dptest::WriteFile(tmp / "file", "a file, not a folder");
    QString resolved;
    QString reason;
    // A regular file where a folder component is needed makes folder creation fail.
    EXPECT_FALSE(ApplyStorageDirAtStartup(q(tmp / "file" / "sub"), &resolved, &reason));
    EXPECT_EQ(reason, "Failed to create cache directory: " + resolved);
    // resolved is filled in even on failure, with the product folder appended.
    EXPECT_EQ(resolved, q(tmp / "file" / "sub" / kProduct.toStdString()));

    ASSERT_TRUE(ApplyStorageDirAtStartup(q(tmp / "x"), &resolved, &reason));
    EXPECT_EQ(DP::ResolveAppDataDir(), targetOf("x"));
    EXPECT_TRUE(fs::is_directory(targetOf("x")));
}

// A forked child plays another running program holding the lock; two pipes order the steps: the
// child reports the lock, then waits for a byte before exiting.
TEST(InstanceLock, SecondHolderIsNotPrimaryUntilTheFirstExits) {
    apptest::EnsureApp();
    dptest::TempDir dir;
    const std::string lockPath = (dir / "instance.lock").string();
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // another running program: holds the lock until told to exit
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
        // LOCK_NB keeps the child from blocking; the parent gets 'y' only if the exclusive lock
        // was really taken.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(toParent[1], &ok, 1);
        char c;
        (void)!::read(toChild[0], &c, 1);
        // _exit skips the inherited test framework's exit handlers in the child.
        _exit(0);
    }
    char ok = 0;
    // Blocking on the pipe guarantees the child holds the lock before the parent tries.
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_TRUE(IsPrimaryInstance());  // nothing asked yet
    // Failing to acquire the lock also clears the primary flag.
    EXPECT_FALSE(AcquireInstanceLock(q(dir.path())));
    EXPECT_FALSE(IsPrimaryInstance());

    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    // Waiting for the child's exit ensures its descriptor, and with it the lock, is released
    // before the retry.
    waitpid(child, &status, 0);
    EXPECT_TRUE(AcquireInstanceLock(q(dir.path())));
    EXPECT_TRUE(IsPrimaryInstance());
}

}  // namespace
