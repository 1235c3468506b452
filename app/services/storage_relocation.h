#pragma once

// The program's storage folder: where its settings, result database, caches and logs live, and how
// they move to a folder the user picks.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

struct StorageSpaceCheck {
    bool ok = true;
    uint64_t freeBytes = 0;  // 0 when unknown
    QString message;         // empty when ok
};

// Free bytes of the volume holding a folder; an empty function means DefaultFreeSpaceProvider.
using FreeSpaceProvider = std::function<std::optional<uint64_t>(const QString& dir)>;

inline constexpr uint64_t kMinStorageFreeBytes = 1073741824;  // 1 GiB

// The result database: an empty setting is "local.db" in the data folder, a relative one lies under
// it, an absolute one is used as it stands.
QString resolveResultDbPath(const QString& setting, const QString& appDataDir);

// Absolute, clean, ending with the product folder (appended unless the last component already is it,
// compared without case).
QString NormalizeStorageDir(const QString& path);

// Start-up: makes a configured folder the engine's data folder without copying anything. An empty
// setting does nothing and succeeds.
bool ApplyStorageDirAtStartup(const QString& configured, QString* resolved, QString* reason);

// Moves the data to another folder: creates it, checks its free space, copies the result database
// (through SQLite's backup, so the copy is consistent while connections are open) and "cache", then
// makes it the engine's data folder. `dbSetting` is the path/db setting: the database it names is
// the one moved when it lies inside the current folder. A target inside the current folder is refused.
bool RelocateStorageDir(const QString& currentDir, const QString& requestedDir, QString* resolved,
                        QString* error, const FreeSpaceProvider& provider = {},
                        const QString& dbSetting = QString());

StorageSpaceCheck CheckStorageFreeSpace(const QString& dir, const FreeSpaceProvider& provider = {});
std::optional<uint64_t> DefaultFreeSpaceProvider(const QString& dir);

// Copies the result database and "cache" of currentDir into targetDir. An older database at the
// target is kept as "<name>.replaced-<date-time>"; a failed copy leaves the target's database as it
// was. "-wal" and "-shm" files are never copied: the backup holds their content.
bool CopyStorageContents(const QString& currentDir, const QString& targetDir, QString* error,
                         const QString& dbSetting = QString());

// Consistent copy of an SQLite database (open connections and un-checkpointed WAL included) to a
// temporary file beside the target, renamed into place. A missing source succeeds and copies nothing.
bool CopyDatabase(const QString& source, const QString& target, QString* error);

bool CopyFileReplacing(const QString& source, const QString& target, QString* error);
bool CopyDirectoryRecursive(const QString& source, const QString& target, QString* error);
