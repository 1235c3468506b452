/*
 * Represents the target of one local removal in one of three forms: a bare path that each call
 * resolves anew, a name already found missing, or a name inside a folder descriptor that the
 * caller keeps open. The factory functions fill the fields, and each operation branches on held(),
 * which is folder_ >= 0, to act either through fstatat, unlinkat or openat or through the path
 * calls. An absent source answers ENOENT without touching the disk. For a held source, Confirm
 * runs right before the removal and compares the reopened folder and the named file with what the
 * checks recorded.
 */
#include "delete/removal_source.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "delete/file_operation_outcome.h"
#include "platform/no_link_open.h"

namespace DP::delete_detail {
namespace {

// Identity is device and inode only. A file rewritten in place still matches, but a file replaced
// by rename or recreated under the same name does not.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

RemovalSource RemovalSource::AtPath(const std::string& path) {
    RemovalSource source;
    source.path_ = path;
    return source;
}

RemovalSource RemovalSource::Absent(const std::string& path) {
    // Absent is built on AtPath, so path_ is still set for outcome messages, and folder_ stays -1,
    // so held() is false.
    RemovalSource source = AtPath(path);
    source.absent_ = true;
    return source;
}

RemovalSource RemovalSource::Held(const std::string& path, int folder, std::string name,
                                  std::string folderPath, const struct stat& checked) {
    RemovalSource source = AtPath(path);
    source.folder_ = folder;
    source.name_ = std::move(name);
    source.folderPath_ = std::move(folderPath);
    source.checked_ = checked;
    return source;
}

const char* RemovalSource::Confirm() const {
    if (!held())
        return nullptr;
    RemovalReached(path_);
    platform::UniqueFd again;
    // Reopening the folder by its recorded path without following links shows whether that path
    // still leads, free of links, to the descriptor held since the checks.
    const int error = platform::OpenFolderWithoutLinks(folderPath_, &again);
    if (error == ELOOP)
        return kFolderIsLink;
    struct stat now {
    }, folder{}, file{};
    // A failure to reopen or stat either descriptor counts as a change. So does a reopened folder
    // whose device and inode differ from the held one, as after a rename or a replacement.
    if (error != 0 || ::fstat(again.get(), &now) != 0 || ::fstat(folder_, &folder) != 0 ||
        !SameFile(now, folder))
        return kChangedSinceScan;
    if (::fstatat(folder_, name_.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? nullptr : kChangedSinceScan;
    return SameFile(file, checked_) ? nullptr : kChangedSinceScan;
}

int RemovalSource::Examine(struct stat* st) const {
    if (absent_)
        return ENOENT;
    const int result =
        held() ? ::fstatat(folder_, name_.c_str(), st, AT_SYMLINK_NOFOLLOW) : ::lstat(path_.c_str(), st);
    return result == 0 ? 0 : errno;
}

int RemovalSource::Unlink() const {
    // UnlinkFault runs before the absent check, so a nonzero value it returns for path_ wins over
    // ENOENT.
    if (const int fault = UnlinkFault(path_); fault != 0)
        return fault;
    if (absent_)
        return ENOENT;
    const int result = held() ? ::unlinkat(folder_, name_.c_str(), 0) : ::unlink(path_.c_str());
    return result == 0 ? 0 : errno;
}

int RemovalSource::Entry(platform::UniqueFd* opened, int* folder, std::string* name) const {
    if (absent_)
        return ENOENT;
    if (held()) {
        *folder = folder_;
        *name = name_;
        return 0;
    }
    std::string path = path_;
    // Example: "/a/b/" trims to "/a/b", which gives name "b" and parent "/a". "/x" gives parent
    // "/", and "x" gives parent ".". "/" keeps its single character, so its name is empty and the
    // call returns EINVAL.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name->empty())
        return EINVAL;
    // O_PATH opens the parent only as a handle for the *at calls, and links along the parent are
    // followed. *opened owns the descriptor, so *folder stays usable only while the caller keeps
    // *opened.
    opened->reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened->valid())
        return errno;
    *folder = opened->get();
    return 0;
}

int RemovalSource::RenameInto(int toFolder, const std::string& to) const {
    if (absent_)
        return ENOENT;
    // A held source renames relative to its held folder. A path source passes AT_FDCWD, so a
    // relative path_ resolves against the working directory.
    return platform::RenameNoReplaceAt(held() ? folder_ : AT_FDCWD, held() ? name_ : path_, toFolder, to);
}

int RemovalSource::CopyInto(platform::FolderCopy& copy, int folder, const std::string& owner,
                            int unnamedRefusal) const {
    if (absent_)
        return ENOENT;
    if (!held())
        return copy.Make(path_, folder, owner, unnamedRefusal);
    // O_NOFOLLOW makes openat fail on a link at the name. The fstat that follows then confirms
    // that the name still holds the checked file; otherwise the call returns ESTALE.
    const platform::UniqueFd in(::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0)
        return errno;
    return SameFile(st, checked_) ? copy.MakeFrom(in.get(), folder, owner, unnamedRefusal) : ESTALE;
}

}  // namespace DP::delete_detail
