#pragma once

// One delete run at a time per result database, across processes: an exclusive lock on the file
// "<database path>.delete.lock" beside the database, held for the whole run. The lock belongs to the open
// file (an open-file-description lock, like flock), so the system drops it with the process that holds
// it: a free lock also shows that the owner of an earlier run is gone. Nothing waits for it.
#include <string>

namespace DP {

inline constexpr const char* kDeleteAlreadyRunning = "a delete is already running on this result";

class DeleteRunLock {
public:
    enum class Outcome { Taken, Busy, Failed };

    DeleteRunLock() = default;
    ~DeleteRunLock();
    DeleteRunLock(const DeleteRunLock&) = delete;
    DeleteRunLock& operator=(const DeleteRunLock&) = delete;

    // Takes the lock of the database without waiting. Failed: the lock file cannot be opened or created
    // (detail: the system's text).
    Outcome TryTake(const std::string& dbPathUtf8, std::string* detail);
    void Release();
    bool held() const { return fd_ >= 0; }

    // Whether a run (of any process, this one included) holds the lock, tested without taking it. A lock
    // file that does not exist is free; one that cannot be opened or tested counts as held.
    static bool IsHeld(const std::string& dbPathUtf8);
    // The lock file beside the database, the database path resolved through links when it exists.
    static std::string LockPathFor(const std::string& dbPathUtf8);

private:
    int fd_ = -1;
};

}  // namespace DP
