#include "platform/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/unique_fd.h"

// Linux 5.8's statx field; older headers lack its name.
#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x1000U
#endif

namespace platform {
namespace {

// The file inside the folder whose lock its maker holds.
constexpr const char* kLockName = "lock";
// Fresh names tried when another process's clean-up takes a new folder before its maker locked it.
constexpr int kCreateAttempts = 10;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in the folder open at folderFd that begin with prefix, without "." and "..".
std::vector<std::string> EntryNames(int folderFd, const std::string& prefix) {
    std::vector<std::string> names;
    // The listing owns a descriptor of its own.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), &::closedir);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.emplace_back(entry->d_name);
    }
    return names;
}

// Unlinks the entries of the folder open at folderFd (a link itself, never what it leads to), then the
// folder, `name` in the folder parentFd. A folder inside stays, and with it the folder.
void RemoveFolder(int parentFd, const char* name, int folderFd) {
    for (const std::string& entry : EntryNames(folderFd, ""))
        ::unlinkat(folderFd, entry.c_str(), 0);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// The mount the folder open at fd belongs to; false when the system does not tell.
bool MountOf(int fd, std::uint64_t* mount) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0 ||
        (st.stx_mask & STATX_MNT_ID) == 0)
        return false;
    *mount = st.stx_mnt_id;
    return true;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
    if (path_.empty())
        return;
    const UniqueFd folder(::open(path_.c_str(), kFolderFlags));
    if (folder.valid())
        RemoveFolder(AT_FDCWD, path_.c_str(), folder.get());
}

int PrivateFolder::Create(const std::string& parent, const std::string& prefix) {
    const std::string pattern =
        (parent.empty() || parent.back() == '/' ? parent : parent + "/") + prefix + "XXXXXX";
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = pattern;
        if (!::mkdtemp(path.data()))
            return errno;
        const UniqueFd folder(::open(path.c_str(), kFolderFlags));
        const int error = folder.valid() ? lock_.TryTakeIn(folder.get(), kLockName) : errno;
        if (error == 0) {
            path_ = std::move(path);
            return 0;
        }
        // EAGAIN or ENOENT: another process's clean-up took the folder before its lock was taken, and
        // removes it.
        if (error != EAGAIN && error != ENOENT) {
            ::rmdir(path.c_str());
            return error;
        }
    }
    return EEXIST;
}

void RemoveAbandonedFolders(const std::string& parent, const std::string& prefix) {
    const UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return;
    // A folder mounted at such a name (a bind mount shows the device of its source) is no folder a check
    // made: only folders on the parent's own mount go.
    std::uint64_t parentMount = 0;
    if (!MountOf(parentFd.get(), &parentMount))
        return;
    const uid_t self = ::geteuid();
    for (const std::string& name : EntryNames(parentFd.get(), prefix)) {
        const UniqueFd folder(::openat(parentFd.get(), name.c_str(), kFolderFlags));
        struct stat st {};
        std::uint64_t mount = 0;
        if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || st.st_uid != self ||
            !MountOf(folder.get(), &mount) || mount != parentMount)
            continue;
        LockFile lock;
        if (lock.TryTakeIn(folder.get(), kLockName) == 0)
            RemoveFolder(parentFd.get(), name.c_str(), folder.get());
    }
}

}  // namespace platform
