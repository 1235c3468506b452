/*
 * Moves the program's data to a folder the user picks. The requested path is made to end in the
 * product folder, refused when it lies below the current folder, then created and checked for at
 * least kMinStorageFreeBytes free. The result database and the "cache" tree are copied next, and
 * only then is the engine pointed at the new folder. The database is written to a ".partial-<pid>"
 * file, either as raw bytes while a read transaction pins a fully written-back file or through
 * SQLite's online backup, and is then renamed over the target after any older database has been
 * moved aside. Each cache file is written to a mkstemp file beside its target and renamed into
 * place, so an interrupted copy never leaves a half-written file under a real name.
 */
#include "storage_relocation.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "deruravad/app_data.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultDbName = "local.db";
constexpr const char* kCacheFolder = "cache";
constexpr int kBackupBusyRetries = 200;  // 50 ms apart: ten seconds of a held write lock
constexpr auto kBackupBusyWait = std::chrono::milliseconds(50);

// Converts through the platform's file-name encoding, so non-ASCII paths reach std::filesystem in
// the same bytes Qt would pass to the OS.
fs::path toPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Resolves a relative path against the process's current directory and removes "." and ".." and
// doubled separators, so the plain string comparisons in isStrictlyInside compare like with like.
QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

// True when `child` lies strictly below `parent` (both clean and absolute; exact comparison).
bool isStrictlyInside(const QString& child, const QString& parent) {
    // Equal folders do not count as inside; CopyStorageContents treats that case as "nothing to
    // do" before calling here.
    if (child == parent) {
        return false;
    }
    // The added separator keeps siblings with a shared prefix out: for parent "/data/app",
    // "/data/app2/x" does not start with "/data/app/", while "/data/app/cache" does.
    const QString prefix = parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/');
    return child.startsWith(prefix);
}

QString intoItselfMessage(const QString& target) {
    return QStringLiteral("The storage folder cannot be moved into the current one: %1").arg(native(target));
}

// Creates dir with any missing parents and also succeeds when it already exists; on failure the
// message's %1 gets the native form of dir, written only when error is given.
bool makePath(const QString& dir, const char* message, QString* error) {
    if (QDir().mkpath(dir)) {
        return true;
    }
    if (error) {
        *error = QString::fromLatin1(message).arg(native(dir));
    }
    return false;
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// Lets unique_ptr close the connection on every return path; sqlite3_close_v2 defers the close
// while statements or backups on it are still alive.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

// NOMUTEX means a handle must stay on one thread. On failure the raw pointer is still owned by db,
// so a half-opened connection is closed on return. The message comes from that connection when one
// exists, otherwise from the result code. why is written without a null check.
DbHandle openDb(const QString& path, int flags, QString* why) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        *why = QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    // Each SQLite call waits up to 5000 ms on a locked database before returning SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

// Removes the file and every journal companion SQLite may create beside it; a missing file is not
// an error. Used on the partial name before and after each attempt, so leftovers never mix with a
// new copy.
void removeDatabaseFiles(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

// Backs `source` up into `target` (a new file). Reads one consistent snapshot of the source.
bool backupInto(const QString& source, const QString& target, QString* why) {
    DbHandle src = openDb(source, SQLITE_OPEN_READONLY, why);
    if (!src) {
        return false;
    }
    DbHandle dst = openDb(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, why);
    if (!dst) {
        return false;
    }
    // A scratch file until it is renamed into place: no journal, no syncs.
    sqlite3_exec(dst.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
    if (backup == nullptr) {
        *why = QString::fromUtf8(sqlite3_errmsg(dst.get()));
        return false;
    }
    int rc = SQLITE_OK;
    // Step -1 copies all remaining pages in one call. While another connection holds a lock the
    // step returns BUSY or LOCKED and is retried after kBackupBusyWait, up to 201 steps in all;
    // any other result ends the loop.
    for (int attempt = 0; attempt <= kBackupBusyRetries; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        std::this_thread::sleep_for(kBackupBusyWait);
    }
    // finish runs on every path to release the backup. Only SQLITE_DONE means every page arrived,
    // so a BUSY still returned after the last retry is reported as failure with its text.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        *why = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    return true;
}

// Compares the reported mode with "wal" without regard to case.
bool isWalMode(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    bool wal = true;  // when in doubt, not the fast path
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        wal = sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal") == 0;
    }
    sqlite3_finalize(stmt);
    return wal;
}

// The fast path for a database whose log is fully written back: under an open read transaction the
// database file holds exactly the snapshot and nothing may write into it (a reader of the file alone
// blocks every checkpoint; in rollback mode its shared lock blocks writers), so its bytes are copied
// as they are. Returns nullopt when the database is not in that state (the backup is used then).
std::optional<bool> copyQuiescent(const QString& source, const QString& target, QString* why) {
    // BEGIN plus a read of sqlite_master starts a read transaction that holds the snapshot until
    // ROLLBACK. Any failure returns nullopt, and the caller falls back to backupInto.
    DbHandle reader = openDb(source, SQLITE_OPEN_READWRITE, why);
    if (!reader || sqlite3_exec(reader.get(), "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                                nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    // The checkpointing connection reads first, so that it knows the database is in WAL mode.
    DbHandle writer = openDb(source, SQLITE_OPEN_READWRITE, why);
    // Filled by the checkpoint: frames in the log and frames already written back to the database
    // file; SQLite reports -1 for both when the database is not in WAL mode.
    int logFrames = 0;
    int backfilled = 0;
    // A passive checkpoint never waits for locks. The fast path needs every log frame written
    // back: with 120 frames and 80 backfilled, 40 exist only in the log and the raw file would
    // miss them, so the backup is used. A -1 result is taken as "no WAL" only when isWalMode
    // agrees.
    if (!writer ||
        sqlite3_exec(writer.get(), "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_wal_checkpoint_v2(writer.get(), "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &backfilled) !=
            SQLITE_OK ||
        logFrames != backfilled || (logFrames < 0 && isWalMode(writer.get()))) {
        sqlite3_exec(reader.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return std::nullopt;
    }
    // Only the reader's transaction has to stay open while the bytes are copied.
    writer.reset();
    std::error_code ec;
    // copy_options::none makes the copy fail on an existing file; CopyDatabase clears the partial
    // name first. A failed byte copy returns false, not nullopt, so no backup is tried after it.
    fs::copy_file(toPath(source), toPath(target), fs::copy_options::none, ec);
    sqlite3_exec(reader.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (ec) {
        *why = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

// Builds "<target>.replaced-<stamp>" from local time to the second and appends -2, -3, and so on
// until the name is free. If "<target>.replaced-<stamp>" already exists, the result is
// "<target>.replaced-<stamp>-2".
QString replacedName(const QString& target) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = target + QStringLiteral(".replaced-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = target + QStringLiteral(".replaced-%1-%2").arg(stamp).arg(n);
    }
    return aside;
}

// Moves a database and its "-wal"/"-shm" companions aside together, so that no stale log is
// ever read with another database.
bool moveDatabaseAside(const QString& target, QString* aside) {
    *aside = replacedName(target);
    std::error_code ec;
    // Only the main file's rename decides the result; when it fails, nothing has moved.
    fs::rename(toPath(target), toPath(*aside), ec);
    if (ec) {
        return false;
    }
    // Companions take the same stamped name, so "<target>-wal" becomes "<aside>-wal". Only
    // companions that exist are moved.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = target + QLatin1String(suffix);
        if (QFileInfo::exists(companion)) {
            fs::rename(toPath(companion), toPath(*aside + QLatin1String(suffix)), ec);
        }
    }
    return true;
}

}  // namespace

// An absolute setting is returned exactly as given, without cleaning. For example, "sub/r.db" with
// appDataDir "/home/u/D" gives "/home/u/D/sub/r.db".
QString resolveResultDbPath(const QString& setting, const QString& appDataDir) {
    if (!setting.isEmpty() && !QFileInfo(setting).isRelative()) {
        return setting;
    }
    return QDir(appDataDir).filePath(setting.isEmpty() ? QString::fromLatin1(kDefaultDbName) : setting);
}

// For "/mnt/x" the result is "/mnt/x/<product>"; a last component equal to the product name in any
// case is kept as it stands. Native separators are returned, so callers that compare paths clean
// them again.
QString NormalizeStorageDir(const QString& path) {
    QString dir = cleanAbsolute(path);
    const QString product = QString::fromUtf8(DP::kAppDataFolderName);
    if (QFileInfo(dir).fileName().compare(product, Qt::CaseInsensitive) != 0) {
        dir = QDir(dir).filePath(product);
    }
    return native(dir);
}

// Only creates and registers the folder. resolved receives the normalized folder even when
// creating it fails; reason is written only on failure.
bool ApplyStorageDirAtStartup(const QString& configured, QString* resolved, QString* reason) {
    if (configured.trimmed().isEmpty()) {
        return true;
    }
    const QString target = NormalizeStorageDir(configured);
    if (resolved) {
        *resolved = target;
    }
    if (!makePath(target, "Failed to create cache directory: %1", reason)) {
        return false;
    }
    DP::SetAppDataDirOverride(toPath(target));
    return true;
}

bool RelocateStorageDir(const QString& currentDir, const QString& requestedDir, QString* resolved,
                        QString* error, const FreeSpaceProvider& provider, const QString& dbSetting) {
    // resolved is set before any check, so the caller can show the target that was refused or
    // failed.
    const QString target = NormalizeStorageDir(requestedDir);
    if (resolved) {
        *resolved = target;
    }
    // Checked before anything is created: "cache" would otherwise be copied into itself.
    if (isStrictlyInside(cleanAbsolute(target), cleanAbsolute(currentDir))) {
        setError(error, intoItselfMessage(target));
        return false;
    }
    if (!makePath(target, "Failed to create target directory: %1", error)) {
        return false;
    }
    // Measured after the folder is created, because statvfs fails on a path that does not exist.
    const StorageSpaceCheck check = CheckStorageFreeSpace(target, provider);
    if (!check.ok) {
        setError(error, check.message);
        return false;
    }
    // The data folder is switched only after a complete copy; on any earlier return the engine
    // keeps currentDir.
    if (!CopyStorageContents(currentDir, target, error, dbSetting)) {
        return false;
    }
    DP::SetAppDataDirOverride(toPath(target));
    return true;
}

// A given provider replaces statvfs, so tests can supply any number. Unknown space fails with
// freeBytes left at 0. A known value below the minimum fails but still records freeBytes: 500 MiB
// free gives ok=false and freeBytes=524288000.
StorageSpaceCheck CheckStorageFreeSpace(const QString& dir, const FreeSpaceProvider& provider) {
    StorageSpaceCheck check;
    const std::optional<uint64_t> free = provider ? provider(dir) : DefaultFreeSpaceProvider(dir);
    if (!free) {
        check.ok = false;
        check.message = QStringLiteral("Unable to check free space for cache directory: %1").arg(native(dir));
        return check;
    }
    check.freeBytes = *free;
    if (*free < kMinStorageFreeBytes) {
        check.ok = false;
        check.message =
            QStringLiteral("The cache directory has less than 1 GB of free space: %1").arg(native(dir));
    }
    return check;
}

std::optional<uint64_t> DefaultFreeSpaceProvider(const QString& dir) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(dir).constData(), &info) != 0) {
        return std::nullopt;
    }
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize. Both are
    // widened before multiplying, so 262144 blocks of 4096 bytes give exactly 1073741824.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

bool CopyStorageContents(const QString& currentDir, const QString& targetDir, QString* error,
                         const QString& dbSetting) {
    const QString current = cleanAbsolute(currentDir);
    const QString target = cleanAbsolute(targetDir);
    // Compared after cleaning, so "/a/b/" and "/a/b" count as the same folder and nothing is
    // copied.
    if (current == target) {
        return true;
    }
    if (isStrictlyInside(target, current)) {
        setError(error, intoItselfMessage(target));
        return false;
    }
    if (!makePath(target, "Failed to create target directory: %1", error)) {
        return false;
    }
    // The database moves when it lies inside the current folder, to the same relative place.
    const QString db = QDir::cleanPath(resolveResultDbPath(dbSetting, current));
    // A database outside the current folder (an absolute setting elsewhere) stays where it is.
    // Setting "sub/r.db" resolves to "<current>/sub/r.db", giving the relative "sub/r.db" and the
    // copy "<target>/sub/r.db".
    if (isStrictlyInside(db, current)) {
        const QString relative = QDir(current).relativeFilePath(db);
        if (!CopyDatabase(db, QDir(target).filePath(relative), error)) {
            return false;
        }
    }
    // Only "cache" is copied besides the database; a missing cache folder counts as success.
    return CopyDirectoryRecursive(QDir(current).filePath(QLatin1String(kCacheFolder)),
                                  QDir(target).filePath(QLatin1String(kCacheFolder)), error);
}

bool CopyDatabase(const QString& source, const QString& target, QString* error) {
    if (!QFileInfo::exists(source)) {
        return true;
    }
    if (!makePath(QFileInfo(target).absolutePath(), "Failed to create target directory: %1", error)) {
        return false;
    }
    // The process id in the name keeps concurrent processes writing to one target apart.
    const QString partial = target + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
    removeDatabaseFiles(partial);
    QString why;
    // The raw copy is tried first. nullopt means its conditions were not met, and the backup then
    // runs on a freshly cleared partial file. A false from either path is final.
    std::optional<bool> copied = copyQuiescent(source, partial, &why);
    if (!copied) {
        removeDatabaseFiles(partial);
        copied = backupInto(source, partial, &why);
    }
    if (!*copied) {
        removeDatabaseFiles(partial);
        setError(
            error,
            QStringLiteral("Failed to copy file from %1 to %2: %3").arg(native(source), native(target), why));
        return false;
    }
    QString aside;
    // The old database is moved aside only once the new copy is complete, so a failed copy leaves
    // it in place. aside stays empty when there was no target.
    if (QFileInfo::exists(target) && !moveDatabaseAside(target, &aside)) {
        removeDatabaseFiles(partial);
        setError(error, QStringLiteral("Failed to replace existing file: %1").arg(native(target)));
        return false;
    }
    std::error_code ec;
    fs::rename(toPath(partial), toPath(target), ec);
    if (ec) {
        removeDatabaseFiles(partial);
        if (!aside.isEmpty()) {
            // Puts the moved-aside database back under the target name, so the folder again holds
            // a database under that name.
            fs::rename(toPath(aside), toPath(target), ec);
        }
        setError(error,
                 QStringLiteral("Failed to copy file from %1 to %2").arg(native(source), native(target)));
        return false;
    }
    return true;
}

namespace {

// Inverse of toPath: decodes with the platform file-name encoding.
QString fromPath(const fs::path& path) {
    return QFile::decodeName(path.c_str());
}

// Always returns false, so callers can return its result directly.
bool failCopy(const fs::path& from, const fs::path& to, QString* error) {
    setError(error, QStringLiteral("Failed to copy file from %1 to %2")
                        .arg(native(fromPath(from)), native(fromPath(to))));
    return false;
}

// A new, empty file beside `to` that no one else uses; empty when none can be made.
fs::path makePartialBeside(const fs::path& to) {
    // mkstemp replaces the six X's with a unique suffix and creates the file exclusively, so
    // concurrent copies get distinct names. Only the name is needed, so the descriptor is closed
    // at once.
    std::string name = to.string() + ".partial-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return fs::path(name);
}

// One file (or symbolic link) into a folder that exists. The copy is written beside the target and
// renamed over it, so a failed copy leaves an existing target as it was and removes only what it wrote.
bool copyEntry(const fs::path& from, fs::file_type type, const fs::path& to, QString* error) {
    const fs::path partial = makePartialBeside(to);
    if (partial.empty()) {
        return failCopy(from, to, error);
    }
    std::error_code ec;
    // copy_symlink will not write over an existing path, so the placeholder from mkstemp is
    // removed first. The link itself is copied, not what it points to.
    if (type == fs::file_type::symlink) {
        fs::remove(partial, ec);
        fs::copy_symlink(from, partial, ec);
    } else {
        // overwrite_existing is needed because mkstemp already created the file.
        fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        fs::remove(partial, ec);
        return failCopy(from, to, error);
    }
    // rename replaces an existing file at `to` in one step. On failure the partial file is removed
    // and the target stays as it was.
    fs::rename(partial, to, ec);
    if (ec) {
        fs::remove(partial, ec);
        setError(error, QStringLiteral("Failed to replace existing file: %1").arg(native(fromPath(to))));
        return false;
    }
    return true;
}

// Walks one level and recurses. symlink_status does not follow links, so a link to a folder is
// copied as a link by copyEntry rather than entered. The first failing entry stops the walk, and
// files already copied stay.
bool copyTree(const fs::path& from, const fs::path& to, QString* error) {
    if (!makePath(fromPath(to), "Failed to create target directory: %1", error)) {
        return false;
    }
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) {
        return failCopy(from, to, error);
    }
    for (const fs::directory_entry& entry : it) {
        const fs::file_type type = entry.symlink_status(ec).type();
        const fs::path target = to / entry.path().filename();
        const bool ok = type == fs::file_type::directory ? copyTree(entry.path(), target, error)
                                                         : copyEntry(entry.path(), type, target, error);
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CopyFileReplacing(const QString& source, const QString& target, QString* error) {
    const fs::path from = toPath(source);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(from, ec).type();
    // A missing source, or none when its status could not be read, succeeds without copying
    // anything.
    if (type == fs::file_type::not_found || type == fs::file_type::none) {
        return true;
    }
    if (!makePath(QFileInfo(target).absolutePath(), "Failed to create target directory: %1", error)) {
        return false;
    }
    return copyEntry(from, type, toPath(target), error);
}

bool CopyDirectoryRecursive(const QString& source, const QString& target, QString* error) {
    std::error_code ec;
    // Succeeds without copying when source is not itself a directory; a symbolic link to a
    // directory counts as not a directory here.
    if (!fs::is_directory(fs::symlink_status(toPath(source), ec))) {
        return true;
    }
    return copyTree(toPath(source), toPath(target), error);
}
