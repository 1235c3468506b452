#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

struct flock WriteLock(short type, off_t offset, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return lock;
}

// Whether another open of the file holds a lock that overlaps the range: 0 with *held set, or errno.
int TestRange(int fd, off_t offset, off_t length, bool* held) {
    struct flock probe = WriteLock(F_WRLCK, offset, length);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return errno;
    *held = probe.l_type != F_UNLCK;
    return 0;
}

// The process's descriptors by file, and the bytes that holders of this process have taken on them.
struct Registry {
    struct Descriptor {
        int fd = -1;
        int writeError = 0;  // why the file could not be opened for writing; the descriptor only tests
    };
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, Descriptor> descriptors;
    std::set<std::pair<int, off_t>> taken;

    // The descriptor of the file at path, opened on first use: 0, or the errno value when it cannot be.
    int DescriptorOf(const std::string& path, Descriptor* d) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errno;
        const auto found = descriptors.find({st.st_dev, st.st_ino});
        if (found != descriptors.end()) {
            *d = found->second;
            return 0;
        }
        Descriptor opened;
        opened.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (opened.fd < 0 && (errno == EACCES || errno == EROFS)) {
            opened.writeError = errno;
            opened.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        }
        if (opened.fd < 0)
            return errno;
        // Filed under the file opened. Should the name have moved meanwhile to a file already open here,
        // the new descriptor stays open unused: closing it would drop the process's locks of that file.
        ::fstat(opened.fd, &st);
        *d = descriptors.emplace(std::make_pair(st.st_dev, st.st_ino), opened).first->second;
        return 0;
    }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: holders may outlive static destruction
    return *registry;
}

}  // namespace

int FileByteLock::TryTake(const std::string& path, off_t offset) {
    Release();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    Registry::Descriptor d;
    if (const int error = registry.DescriptorOf(path, &d))
        return error;
    if (registry.taken.count({d.fd, offset}))
        return EAGAIN;
    if (d.writeError)
        return d.writeError;
    struct flock lock = WriteLock(F_WRLCK, offset, 1);
    if (::fcntl(d.fd, F_OFD_SETLK, &lock) != 0)
        return errno == EACCES ? EAGAIN : errno;
    registry.taken.insert({d.fd, offset});
    fd_ = d.fd;
    offset_ = offset;
    return 0;
}

void FileByteLock::Release() {
    if (fd_ < 0)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    struct flock unlock = WriteLock(F_UNLCK, offset_, 1);
    ::fcntl(fd_, F_OFD_SETLK, &unlock);
    registry.taken.erase({fd_, offset_});
    fd_ = -1;
}

int FileByteLock::Probe(const std::string& path, off_t offset, bool* held) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    Registry::Descriptor d;
    if (const int error = registry.DescriptorOf(path, &d))
        return error;
    *held = registry.taken.count({d.fd, offset}) > 0;
    return *held ? 0 : TestRange(d.fd, offset, 1, held);
}

int LockFile::TryTake(const std::string& path) {
    return Take(AT_FDCWD, path.c_str(), 0);
}

int LockFile::TryTakeIn(int folderFd, const std::string& name) {
    return Take(folderFd, name.c_str(), O_NOFOLLOW);
}

int LockFile::Take(int folderFd, const char* path, int flags) {
    Release();
    UniqueFd fd(::openat(folderFd, path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | flags, 0644));
    if (!fd.valid())
        return errno;
    struct flock lock = WriteLock(F_WRLCK, 0, 0);
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0)
        return errno == EACCES ? EAGAIN : errno;
    fd_ = std::move(fd);
    return 0;
}

int LockFile::Probe(const std::string& path, bool* held) {
    // Closing this open drops no lock: the locks of a lock file belong to their own opens.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        *held = false;
        return errno == ENOENT ? 0 : errno;
    }
    return TestRange(fd.get(), 0, 0, held);
}

}  // namespace platform
