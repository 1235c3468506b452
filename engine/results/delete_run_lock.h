#pragma once

// One delete run at a time per result database, across processes: an exclusive lock on a byte of the
// database file itself, outside the bytes that SQLite locks, so that every name of the file (hard links,
// bind mounts) meets it, and one on the file "<database path>.delete.lock" beside it, which older programs
// take. Both are held for the whole run and belong to open files, so the system drops them with the
// process that holds them: a free lock also shows that the owner of an earlier run is gone. Nothing waits
// for them.
#include <string>

#include "platform/file_lock.h"

namespace DP {

inline constexpr const char* kDeleteAlreadyRunning = "a delete is already running on this result";

class DeleteRunLock {
public:
    enum class Outcome { Taken, Busy, Failed };

    // Takes the lock of the database without waiting. Failed: the database cannot be opened for writing,
    // or the lock file cannot be opened or created (detail: the system's text).
    Outcome TryTake(const std::string& dbPathUtf8, std::string* detail);
    void Release();

    // Whether a run (of any process, this one included) holds the lock, tested without taking it. A
    // database or lock file that does not exist is free; one that cannot be opened or tested counts as held.
    static bool IsHeld(const std::string& dbPathUtf8);
    // The lock file beside the database, the database path resolved through links when it exists.
    static std::string LockPathFor(const std::string& dbPathUtf8);

private:
    platform::FileByteLock database_;
    platform::LockFile lockFile_;
};

}  // namespace DP
