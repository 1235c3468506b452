/*
 * Reads regular files through POSIX descriptors. OpenRegularFile opens read-only and turns away
 * anything that fstat does not report as a regular file. ReadFully repeats pread until a range is
 * full or the file ends. ReadFileHead and ReadWholeFile build on these two, size their buffer from
 * the fstat result, and leave bytes empty after a failed read.
 */
#include "similar/image_file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace DP {
namespace {

using FileDescriptor = platform::UniqueFd;

// O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal from
// becoming the controlling terminal. fstat fills info for the callers' size checks.
FileDescriptor OpenRegularFile(const std::filesystem::path& path, struct stat& info) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return FileDescriptor(-1);
    // fstat is run on the open descriptor, not the path, so the file checked is the one that will
    // be read even if the path changes in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileDescriptor(-1);
    }
    // O_NONBLOCK only keeps a FIFO that raced in from blocking the open; regular reads ignore it.
    return FileDescriptor(fd);
}

// Reads count bytes at offset, handling short reads and EINTR; returns the bytes read or -1.
long long ReadFully(int fd, std::uint8_t* buffer, std::size_t count, off_t offset) {
    // done counts the bytes read so far, and each pread continues at offset plus done.
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero means end of file. A file shorter than count gives the short count, not an error.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

}  // namespace

bool ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    struct stat info {};
    FileDescriptor fd = OpenRegularFile(path, info);
    if (!fd.valid())
        return false;
    // The file size caps the read. For example, maxBytes 4096 on a 1000-byte file reads 1000
    // bytes.
    std::size_t want = maxBytes;
    if (info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) < want) {
        want = static_cast<std::size_t>(info.st_size);
    }
    bytes.resize(want);
    long long got = ReadFully(fd.get(), bytes.data(), want, 0);
    if (got < 0) {
        bytes.clear();
        return false;
    }
    // Trims the buffer to what was actually read, in case the file shrank.
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

WholeFileReadStatus ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                  bool sequentialHint, std::vector<std::uint8_t>& bytes) {
    struct stat info {};
    FileDescriptor fd = OpenRegularFile(path, info);
    if (!fd.valid())
        return WholeFileReadStatus::OpenFailed;
    // A size of 0 (or a negative one) returns Empty before anything is allocated.
    if (info.st_size <= 0)
        return WholeFileReadStatus::Empty;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Checked before the resize, so an over-limit file allocates nothing.
    if (maxBytes != 0 && size > maxBytes)
        return WholeFileReadStatus::TooLarge;
    // The advice's result is ignored; it is only a hint.
    if (sequentialHint)
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    bytes.resize(static_cast<std::size_t>(size));
    long long got = ReadFully(fd.get(), bytes.data(), bytes.size(), 0);
    // A file that shrank after fstat gives a short count and counts as ReadFailed.
    if (got < 0 || static_cast<std::uint64_t>(got) != size) {
        bytes.clear();
        return WholeFileReadStatus::ReadFailed;
    }
    return WholeFileReadStatus::Ok;
}

}  // namespace DP
