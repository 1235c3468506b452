#include "results/delete_run_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace DP {
namespace {

struct flock WholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

DeleteRunLock::~DeleteRunLock() {
    Release();
}

std::string DeleteRunLock::LockPathFor(const std::string& dbPathUtf8) {
    char resolved[PATH_MAX];
    const bool found = !dbPathUtf8.empty() && ::realpath(dbPathUtf8.c_str(), resolved) != nullptr;
    return (found ? std::string(resolved) : dbPathUtf8) + ".delete.lock";
}

DeleteRunLock::Outcome DeleteRunLock::TryTake(const std::string& dbPathUtf8, std::string* detail) {
    Release();
    const std::string path = LockPathFor(dbPathUtf8);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (detail)
            *detail = std::strerror(errno);
        return Outcome::Failed;
    }
    struct flock lock = WholeFileWriteLock();
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return Outcome::Busy;
        if (detail)
            *detail = std::strerror(error);
        return Outcome::Failed;
    }
    fd_ = fd;
    return Outcome::Taken;
}

void DeleteRunLock::Release() {
    if (fd_ < 0)
        return;
    ::close(fd_);  // the lock goes with its open file
    fd_ = -1;
}

bool DeleteRunLock::IsHeld(const std::string& dbPathUtf8) {
    const std::string path = LockPathFor(dbPathUtf8);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;
    struct flock probe = WholeFileWriteLock();
    const bool tested = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
    ::close(fd);  // closing another open of the file never drops an open-file-description lock
    return !tested || probe.l_type != F_UNLCK;
}

}  // namespace DP
