/*
 * Copies a file into a folder and then gives the copy its final name without replacing anything
 * already there. It also provides no-replace renames, byte copying, random names and cleanup of
 * abandoned copies. A FolderCopy is used through Make or MakeFrom, then Name, then optionally
 * TakeBack. Discard, also run by the destructor, closes an unnamed copy or unlinks a
 * still-temporary one. The copy is an O_TMPFILE file when the folder allows it, otherwise a
 * ".dp-move-<owner>-<hex>.tmp" file that RemoveFolderCopies can later find by its owner.
 */
#include "platform/file_moves.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
// One mebibyte per copy_file_range call and per read buffer.
constexpr std::size_t kCopyChunk = 1 << 20;

constexpr const char* kTemporaryPrefix = ".dp-move-";
constexpr const char* kTemporarySuffix = ".tmp";
// Sixteen hex digits hold the 64 random bits of a name.
constexpr std::size_t kRandomDigits = 16;

std::string TemporaryNameIn(const std::string& folder, const std::string& owner) {
    return RandomNameIn(folder, kTemporaryPrefix + (owner.empty() ? std::string() : owner + "-"),
                        kTemporarySuffix);
}

// The owner in ".dp-move-<owner>-<16 hex digits>.tmp"; empty for any other name.
std::string TemporaryOwner(const std::string& name) {
    const std::string prefix = kTemporaryPrefix, suffix = kTemporarySuffix;
    if (name.size() < prefix.size() + kRandomDigits + 1 + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const std::size_t digits = name.size() - suffix.size() - kRandomDigits;
    for (std::size_t i = digits; i < digits + kRandomDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return {};
    // The '-' must follow the prefix with at least one owner character between them, so a name
    // made without an owner never matches. Example: ".dp-move-job7-0123456789abcdef.tmp" has its
    // digits at index 14, the '-' at 13, and gives owner "job7".
    if (name[digits - 1] != '-' || digits - 1 <= prefix.size())
        return {};
    return name.substr(prefix.size(), digits - 1 - prefix.size());
}

int ReadLinkTarget(const std::string& source, const struct stat& st, std::string* target) {
    // st_size of a symbolic link is its target length, and a zero size gets 256 bytes. The extra
    // byte shows a target that grew since lstat, because readlink truncates silently and adds no
    // terminator.
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(source.c_str(), buffer.data(), buffer.size());
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= buffer.size())
        return ENAMETOOLONG;  // the link changed while it was read
    target->assign(buffer.data(), static_cast<std::size_t>(n));
    return 0;
}

}  // namespace

std::string ErrnoDescription(int error) {
    // strerrordesc_np is the glibc call that returns an untranslated text, or null for an unknown
    // number.
    const char* text = ::strerrordesc_np(error);
    return text ? text : "unknown error";
}

std::string RandomNameIn(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    std::uint64_t bits = 0;
    // If getrandom fails or returns short, the process id and a stack address are XORed in. Any
    // collision then falls to MakeFrom's O_EXCL retries.
    if (::getrandom(&bits, sizeof(bits), 0) != static_cast<ssize_t>(sizeof(bits)))
        bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&bits);
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(bits));
    const std::string name = prefix + digits + suffix;
    // An empty folder gives a bare name, which callers resolve against a folder descriptor.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

int LinkUnnamedFile(int fd, const std::string& path) {
    return LinkUnnamedFileAt(fd, AT_FDCWD, path);
}

int LinkUnnamedFileAt(int fd, int folder, const std::string& name) {
    // Through /proc any user may link the unnamed file; the descriptor itself (AT_EMPTY_PATH) needs
    // CAP_DAC_READ_SEARCH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW makes linkat follow the /proc link to the open file itself instead of
    // linking the link.
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    // Only ENOENT while /proc is missing falls through to the AT_EMPTY_PATH form. Any other error,
    // or ENOENT with /proc present, is returned as it is.
    if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return error;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// copy_file_range where the kernel can, read/write otherwise.
int CopyFileBytes(int in, int out) {
    bool ranged = true;
    std::vector<char> buffer;
    for (;;) {
        // With null offsets copy_file_range advances both descriptors' file offsets, so after a
        // switch to read/write the copy continues where the kernel stopped. A result of 0 means
        // end of input.
        if (ranged) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            // These errors mean the range copy is unsupported for this pair; any other error ends
            // the copy.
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
        // write may take fewer bytes than asked, so the rest of each chunk is written in a loop,
        // and EINTR retries the same part.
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

int RenameNoReplace(const std::string& from, const std::string& to) {
    return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    // EINVAL or ENOSYS means the flag or the call is unavailable; any other error, EEXIST
    // included, is returned.
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // No RENAME_NOREPLACE here: a new link fails on an existing name just the same.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0)
        return errno;
    // If the old name cannot be removed, the new link is removed again so the file keeps only its
    // old name.
    if (::unlinkat(fromFolder, from.c_str(), 0) != 0) {
        const int error = errno;
        ::unlinkat(toFolder, to.c_str(), 0);
        return error;
    }
    return 0;
}

FolderCopy::~FolderCopy() {
    Discard();
}

// Closing fd_ drops an unnamed copy that was never linked, and a named temporary is unlinked. A
// copy that already has its final name stays in place; only named_ is cleared, so TakeBack no
// longer touches it.
void FolderCopy::Discard() {
    fd_.reset();
    if (!temporary_.empty())
        ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    named_.clear();
    link_ = false;
    linkTarget_.clear();
}

// lstat is used so that a symbolic link source is copied as a link. Name recreates it with the
// same target, nothing is opened, and link_ is set only when the target was read. Directories give
// EISDIR.
int FolderCopy::Make(const std::string& source, int folder, const std::string& owner, int unnamedRefusal) {
    Discard();
    folder_ = folder;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return errno;
    times_[0] = st.st_atim;
    times_[1] = st.st_mtim;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISLNK(st.st_mode)) {
        const int error = ReadLinkTarget(source, st, &linkTarget_);
        link_ = error == 0;
        return error;
    }
    // O_NOFOLLOW makes the open fail with ELOOP if the name became a link after lstat.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid())
        return errno;
    return MakeFrom(in.get(), folder, owner, unnamedRefusal);
}

int FolderCopy::MakeFrom(int source, int folder, const std::string& owner, int unnamedRefusal) {
    Discard();
    folder_ = folder;
    struct stat st {};
    if (::fstat(source, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    times_[0] = st.st_atim;
    times_[1] = st.st_mtim;

    // unnamedRefusal passes on an answer already known for this folder. Zero tries O_TMPFILE
    // first; EOPNOTSUPP or EISDIR goes straight to named temporaries; any other value is returned
    // at once.
    int refusal = unnamedRefusal;
    if (refusal == 0) {
        fd_.reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        refusal = fd_.valid() ? 0 : errno;
    }
    // EOPNOTSUPP: the file system makes no unnamed files; EISDIR: the kernel knows no O_TMPFILE.
    if (refusal != 0 && refusal != EOPNOTSUPP && refusal != EISDIR)
        return refusal;
    // Each attempt draws a new random name, and O_EXCL turns a taken name into EEXIST and a retry.
    // After 100 attempts EEXIST is returned.
    for (int attempt = 0; refusal != 0 && attempt < kTemporaryNameAttempts && !fd_.valid(); ++attempt) {
        const std::string temporary = TemporaryNameIn("", owner);
        fd_.reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd_.valid())
            temporary_ = temporary;
        else if (errno != EEXIST)
            return errno;
    }
    if (!fd_.valid())
        return EEXIST;

    // The copy gets the source's mode bits, setuid, setgid and sticky included, and its access and
    // modification times, and is synced before it gets a name. device_ and inode_ identify the
    // copy for TakeBack.
    struct stat copy {};
    int error = CopyFileBytes(source, fd_.get());
    if (error == 0 && ::fchmod(fd_.get(), st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::futimens(fd_.get(), times_) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd_.get()) != 0)
        error = errno;
    if (error == 0 && ::fstat(fd_.get(), &copy) != 0)
        error = errno;
    // A named temporary is closed here because Name renames it by path. An unnamed file stays open
    // because Name links it through its descriptor.
    if (error == 0 && !temporary_.empty() && ::close(fd_.release()) != 0)
        error = errno;
    if (error != 0) {
        Discard();
        return error;
    }
    device_ = copy.st_dev;
    inode_ = copy.st_ino;
    return 0;
}

int FolderCopy::Name(const std::string& name) {
    // Every branch refuses to replace, since symlinkat, RenameNoReplaceAt and linkat all fail on a
    // taken name. For a link, the times are set on the link itself, and a failure removes the new
    // link again.
    if (link_) {
        if (::symlinkat(linkTarget_.c_str(), folder_, name.c_str()) != 0)
            return errno;
        struct stat st {};
        if (::utimensat(folder_, name.c_str(), times_, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::unlinkat(folder_, name.c_str(), 0);
            return error;
        }
        device_ = st.st_dev;
        inode_ = st.st_ino;
        link_ = false;
    } else if (!temporary_.empty()) {
        if (const int error = RenameNoReplaceAt(folder_, temporary_, folder_, name); error != 0)
            return error;
        temporary_.clear();
    } else {
        if (!fd_.valid())
            return EBADF;
        if (const int error = LinkUnnamedFileAt(fd_.get(), folder_, name); error != 0)
            return error;
        // Once linked, closing the descriptor leaves the file under its new name.
        fd_.reset();
    }
    named_ = name;
    return 0;
}

// Removes the name only while it still refers to the copy made here, matching both device and
// inode without following links. Otherwise it returns ESTALE and leaves the other file alone; with
// nothing named it does nothing.
int FolderCopy::TakeBack() {
    if (named_.empty())
        return 0;
    struct stat st {};
    if (::fstatat(folder_, named_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (st.st_dev != device_ || st.st_ino != inode_)
        return ESTALE;
    if (::unlinkat(folder_, named_.c_str(), 0) != 0)
        return errno;
    named_.clear();
    return 0;
}

void RemoveFolderCopies(int folder, const std::function<bool(const std::string& owner)>& ended) {
    UniqueFd reading(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(reading.valid() ? ::fdopendir(reading.get()) : nullptr,
                                                  &::closedir);
    if (!dir)
        return;
    // fdopendir now owns the descriptor, and closedir will close it, so the UniqueFd lets go.
    reading.release();
    // Names are collected first and removed after the scan, so unlinking cannot disturb readdir.
    // Only regular files with a non-empty owner are passed to ended.
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat st {};
        const std::string owner = TemporaryOwner(entry->d_name);
        if (!owner.empty() && ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ended(owner))
            abandoned.emplace_back(entry->d_name);
    }
    for (const std::string& name : abandoned)
        ::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
}

void RemoveFolderCopies(const std::string& folder,
                        const std::function<bool(const std::string& owner)>& ended) {
    // An O_PATH descriptor is enough, because the overload reopens "." for reading.
    const UniqueFd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened.valid())
        RemoveFolderCopies(opened.get(), ended);
}

// Syncing the folder makes the names created or removed in it durable. It is reopened with
// O_RDONLY because fsync fails on an O_PATH descriptor.
int SyncFolder(int folder) {
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

}  // namespace platform
