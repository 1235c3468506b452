/*
 * Takes, releases and probes the two locks of a delete run. TryTake takes the byte lock in the
 * database first, then the lock file; if the lock file is refused, the byte lock is dropped again,
 * so a failed take holds neither. EAGAIN means another holder (Busy); any other errno is Failed,
 * with its description.
 */
#include "results/delete_run_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_moves.h"

namespace DP {
namespace {

// The byte after SQLite's pending, reserved and shared lock bytes (0x40000000 to 0x400001FF).
constexpr off_t kDeleteLockByte = 0x40000200;

DeleteRunLock::Outcome Refusal(int error, std::string* detail) {
    if (error == EAGAIN)
        return DeleteRunLock::Outcome::Busy;
    if (detail)
        *detail = platform::ErrnoDescription(error);
    return DeleteRunLock::Outcome::Failed;
}

}  // namespace

std::string DeleteRunLock::LockPathFor(const std::string& dbPathUtf8) {
    char resolved[PATH_MAX];
    // realpath resolves links so that each name of the database leads to one lock file; an empty
    // or unresolvable path is used as given.
    const bool found = !dbPathUtf8.empty() && ::realpath(dbPathUtf8.c_str(), resolved) != nullptr;
    return (found ? std::string(resolved) : dbPathUtf8) + ".delete.lock";
}

DeleteRunLock::Outcome DeleteRunLock::TryTake(const std::string& dbPathUtf8, std::string* detail) {
    Release();
    if (const int error = database_.TryTake(dbPathUtf8, kDeleteLockByte))
        return Refusal(error, detail);
    if (const int error = lockFile_.TryTake(LockPathFor(dbPathUtf8))) {
        database_.Release();
        return Refusal(error, detail);
    }
    return Outcome::Taken;
}

void DeleteRunLock::Release() {
    lockFile_.Release();
    database_.Release();
}

bool DeleteRunLock::IsHeld(const std::string& dbPathUtf8) {
    bool held = false;
    const int error = platform::FileByteLock::Probe(dbPathUtf8, kDeleteLockByte, &held);
    if (held || (error != 0 && error != ENOENT))
        return true;
    return platform::LockFile::Probe(LockPathFor(dbPathUtf8), &held) != 0 || held;
}

}  // namespace DP
