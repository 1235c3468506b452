#include "platform/file_moves.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr std::size_t kCopyChunk = 1 << 20;

std::string TemporaryNameIn(const std::string& folder) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof(bits), 0) != static_cast<ssize_t>(sizeof(bits)))
        bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&bits);
    char name[40];
    std::snprintf(name, sizeof(name), ".dp-move-%016llx.tmp", static_cast<unsigned long long>(bits));
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Bytes from in to out: copy_file_range where the kernel can, read/write otherwise.
int CopyBytes(int in, int out) {
    bool ranged = true;
    std::vector<char> buffer;
    for (;;) {
        if (ranged) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return errno;
            ranged = false;
            buffer.resize(kCopyChunk);
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

int CopyRegularFile(const std::string& source, const std::string& folder, std::string* tempPath) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid())
        return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    std::string temp;
    UniqueFd out;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !out.valid(); ++attempt) {
        temp = TemporaryNameIn(folder);
        out.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.valid() && errno != EEXIST)
            return errno;
    }
    if (!out.valid())
        return EEXIST;
    int error = CopyBytes(in.get(), out.get());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::futimens(out.get(), times) != 0)
        error = errno;
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (error == 0 && ::close(out.release()) != 0)
        error = errno;
    if (error == 0) {
        *tempPath = temp;
        return 0;
    }
    out.reset();
    ::unlink(temp.c_str());
    return error;
}

int CopySymbolicLink(const std::string& source, const struct stat& st, const std::string& folder,
                     std::string* tempPath) {
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= target.size())
        return ENAMETOOLONG;  // the link changed while it was read
    target[static_cast<std::size_t>(n)] = '\0';
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string temp = TemporaryNameIn(folder);
        if (::symlink(target.data(), temp.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            return error;
        }
        *tempPath = temp;
        return 0;
    }
    return EEXIST;
}

}  // namespace

std::string ErrnoDescription(int error) {
    const char* text = ::strerrordesc_np(error);
    return text ? text : "unknown error";
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // No RENAME_NOREPLACE here: a new link fails on an existing name just the same.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

int CopyToTemporaryIn(const std::string& source, const std::string& folder, std::string* tempPath) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return CopySymbolicLink(source, st, folder, tempPath);
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    return CopyRegularFile(source, folder, tempPath);
}

int SyncFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

}  // namespace platform
