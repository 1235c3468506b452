// Opening and reading the files the hasher compares: regular files only, relative to the folder opened
// last where a thread keeps one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io_cancel.h"
#include "scan/file_hasher_detail.h"

namespace DP::hash_detail {
namespace {

// Opens a regular file for reading. Non-blocking open: a FIFO put in a file's place must not block.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Keeps `out` only when it is an open regular file, and takes its size; `error` (when given) gets the
// reason of a failure.
bool CheckRegularFile(CommonUnit::StorageProfile profile, FileDescriptor& out, std::uint64_t& size,
                      int* error) {
    if (!out.valid()) {
        if (error)
            *error = errno != 0 ? errno : EIO;
        return false;
    }
    struct stat st {};
    const bool statted = ::fstat(out.get(), &st) == 0;
    if (!statted || !S_ISREG(st.st_mode) || st.st_size < 0) {
        if (error)
            *error = !statted && errno != 0 ? errno : EINVAL;
        out.reset(-1);
        return false;
    }
    if (profile != CommonUnit::StorageProfile::Ssd)
        ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// The folder a hash worker opened last: the next file of the same folder is opened relative to it, without
// a walk of its whole path. A folder is opened only for its second file in a row, so that files of
// scattered folders (the members of a group) cost one open each. Only threads that hold a FolderReuse keep
// one.
struct OpenFolder {
    bool enabled = false;
    std::string path;
    FileDescriptor fd;
    std::string lastSeen;  // folder of the previous file, when it was opened by its whole path
};
thread_local OpenFolder tlsFolder;

// True when the path is the folder and the name joined by one '/'. Both are views of the path: it is so when
// the name begins right after the folder and its separator and holds no '/' itself.
bool IsFolderAndName(const ScannedFile& file) {
    const std::string_view path = file.path;
    const std::string_view name = file.file_name();
    const std::string_view folder = file.folder();
    if (folder.empty() || name.empty() || path.size() <= name.size())
        return false;
    const std::size_t nameStart = path.size() - name.size();
    const std::size_t separatorEnd = folder == "/" ? 1 : folder.size() + 1;
    return folder.data() == path.data() && name.data() == path.data() + nameStart &&
           nameStart == separatorEnd && path[nameStart - 1] == '/' &&
           std::none_of(name.begin(), name.end(), [](char c) { return c == '/'; });
}

}  // namespace

bool OpenRegularFile(const std::string& pathUtf8, CommonUnit::StorageProfile profile, FileDescriptor& out,
                     std::uint64_t& size, int* error) {
    out.reset(::open(pathUtf8.c_str(), kOpenFlags));
    return CheckRegularFile(profile, out, size, error);
}

FolderReuse::FolderReuse() {
    tlsFolder.enabled = true;
}

FolderReuse::~FolderReuse() {
    tlsFolder.enabled = false;
    tlsFolder.path.clear();
    tlsFolder.fd.reset();
    tlsFolder.lastSeen.clear();
}

namespace {

// Opens the file relative to the thread's open folder when it is the file's, by its whole path otherwise.
void OpenByFolderOrPath(const ScannedFile& file, FileDescriptor& out) {
    if (!tlsFolder.enabled || !IsFolderAndName(file))
        return out.reset(::open(file.path.c_str(), kOpenFlags));
    if (!tlsFolder.fd.valid() || tlsFolder.path != file.folder()) {
        if (tlsFolder.lastSeen != file.folder()) {
            tlsFolder.lastSeen.assign(file.folder());
            return out.reset(::open(file.path.c_str(), kOpenFlags));
        }
        tlsFolder.path.assign(file.folder());
        tlsFolder.fd.reset(::open(tlsFolder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!tlsFolder.fd.valid()) {
            tlsFolder.path.clear();
            return out.reset(::open(file.path.c_str(), kOpenFlags));
        }
    }
    out.reset(::openat(tlsFolder.fd.get(), file.file_name_c_str(), kOpenFlags));
}

}  // namespace

void OpenListedFile(const ScannedFile& file, CommonUnit::StorageProfile profile, FileDescriptor& out) {
    OpenByFolderOrPath(file, out);
    if (out.valid() && profile != CommonUnit::StorageProfile::Ssd)
        ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool OpenRegularFile(const ScannedFile& file, CommonUnit::StorageProfile profile, FileDescriptor& out,
                     std::uint64_t& size, int* error) {
    OpenByFolderOrPath(file, out);
    return CheckRegularFile(profile, out, size, error);
}

bool IsReadError(int error) {
    return error != 0 && error != ECANCELED && error != EINTR;
}

std::int64_t ReadAt(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n =
            platform::PreadRetry(fd, buffer + total, size - total, static_cast<off_t>(offset + total));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(total);
}

unsigned char* ScratchBuffer(std::size_t size) {
    thread_local std::unique_ptr<unsigned char[]> buffer;
    thread_local std::size_t capacity = 0;
    if (capacity < size) {
        buffer.reset(new unsigned char[size]);
        capacity = size;
    }
    return buffer.get();
}

}  // namespace DP::hash_detail
