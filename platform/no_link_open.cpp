/*
 * Opens folders by absolute path without following any symbolic link. The kernel's openat2 refuses
 * links in one call. Where it is missing or filtered, the path is walked one name at a time from
 * the root, each step opened with O_NOFOLLOW and checked with fstat. A separate call turns an
 * O_PATH folder descriptor into one that can list entries.
 */
#include "platform/no_link_open.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kPathFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

int OpenFolderWithoutLinks(const std::string& path, UniqueFd* folder) {
    if (path.empty() || path.front() != '/')
        return EINVAL;
    // glibc has no wrapper for openat2.
    struct open_how how {};
    how.flags = kPathFolderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    // The raw system call answers -1 with errno set on failure, so the errno tested below is the
    // call's own.
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how));
    if (fd >= 0) {
        folder->reset(static_cast<int>(fd));
        return 0;
    }
    // ENOSYS: a kernel without openat2; EPERM: a system-call filter that refuses it.
    return errno == ENOSYS || errno == EPERM ? OpenFolderStepByStep(path, folder) : errno;
}

int OpenFolderStepByStep(const std::string& path, UniqueFd* folder) {
    if (path.empty() || path.front() != '/')
        return EINVAL;
    UniqueFd current(::open("/", kPathFolderFlags));
    if (!current.valid())
        return errno;
    // Example: "/a//b/" yields the names "a", "" (skipped) and "b"; the trailing slash ends the
    // loop, and "/" alone leaves the root itself.
    for (std::size_t start = 1; start < path.size();) {
        // find answers npos for the last name, which min turns into the end of the path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        // O_PATH with O_NOFOLLOW opens a link as itself, which fstat then shows.
        UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!next.valid() || ::fstat(next.get(), &st) != 0)
            return errno;
        if (S_ISLNK(st.st_mode))
            return ELOOP;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
        // Each name is opened relative to the descriptor of the folder before it, not by a path
        // string, so every step starts from the folder just checked.
        current = std::move(next);
    }
    *folder = std::move(current);
    return 0;
}

int ReopenFolderForReading(int folder, UniqueFd* reading) {
    constexpr int kReadFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    // Opening the /proc entry reopens the very folder the descriptor refers to, with new flags,
    // instead of resolving its path again.
    reading->reset(::open(self.c_str(), kReadFlags));
    // Falls back to "." only when /proc itself is absent; any other failure of the /proc open is
    // answered with its errno.
    if (!reading->valid() && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        reading->reset(::openat(folder, ".", kReadFlags));
    return reading->valid() ? 0 : errno;
}

}  // namespace platform
