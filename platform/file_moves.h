#pragma once

// Moves that never replace a file: renames with RENAME_NOREPLACE, and the building blocks of a move
// across file systems (a synced copy that gets its name only when complete, and never one that is taken).
// Every call answers 0 or an errno value.
#include <functional>
#include <string>

#include <sys/types.h>
#include <time.h>

#include "platform/unique_fd.h"

namespace platform {

// English text of an errno value ("No such file or directory"), the same in every locale.
std::string ErrnoDescription(int error);

// Copies the bytes from the descriptor in to out, from their current offsets to the end of in: 0 or an errno
// value (ENOSPC when out's file system has no room).
int CopyFileBytes(int in, int out);

// Renames from to to unless to exists (EEXIST); a file system without RENAME_NOREPLACE gets a hard link
// and an unlink of the old name, which never replaces either. EXDEV across file systems.
int RenameNoReplace(const std::string& from, const std::string& to);
// The same with from in the folder open at fromFolder and to in the folder open at toFolder (AT_FDCWD: the
// current folder), as the *at calls take them.
int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// "<folder>/<prefix><16 random hex digits><suffix>" ("" is the current folder): a fresh name for a file
// created exclusively, with another name tried on a clash.
std::string RandomNameIn(const std::string& folder, const std::string& prefix, const std::string& suffix);

// Gives the unnamed file (O_TMPFILE) open at fd the name path. A link never replaces an entry: EEXIST
// when path is taken.
int LinkUnnamedFile(int fd, const std::string& path);
// The same with the name `name` in the folder open at folder (O_PATH will do).
int LinkUnnamedFileAt(int fd, int folder, const std::string& name);

// A copy of a regular file or symbolic link (never its target) made in a folder, with the source's mode and
// modification time, that no one sees until Name gives it its name: the bytes go to an unnamed file
// (O_TMPFILE), so a copy cut off by a crash leaves nothing. Where the folder's file system makes no
// unnamed files, they go to a hidden temporary ".dp-move-<owner>-<random>.tmp" (".dp-move-<random>.tmp"
// without an owner), created exclusively; the owner lets whoever knows that its run has ended remove it
// (RemoveFolderCopies). A link is made under its name directly. A copy never named is removed with the
// object. The folder is the one open at a descriptor that the caller holds for the object's life, so that
// every name is made, and taken back, in that folder whatever its path leads to meanwhile.
class FolderCopy {
public:
    FolderCopy() = default;
    ~FolderCopy();
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;

    // Copies source into the folder open at folder (O_PATH will do), synced to disk: 0, or an errno value
    // with nothing left behind. unnamedRefusal, when not 0, answers the unnamed open in place of the system
    // (tests stand in a file system without unnamed files with EOPNOTSUPP).
    int Make(const std::string& source, int folder, const std::string& owner, int unnamedRefusal = 0);
    // The same for the regular file open at source, from its offset there.
    int MakeFrom(int source, int folder, const std::string& owner, int unnamedRefusal = 0);
    // Gives the copy the name `name` in its folder unless it is taken (EEXIST, the copy stays unnamed): 0 or
    // an errno value. A named copy is no longer this object's to remove, but for TakeBack.
    int Name(const std::string& name);
    // Removes the named copy from its folder, when the name still holds it: 0, ESTALE when the name holds
    // something else now (which stays), or an errno value.
    int TakeBack();

private:
    void Discard();

    int folder_ = -1;        // the caller's
    UniqueFd fd_;            // the unnamed file, or the temporary while it is written
    std::string temporary_;  // the hidden temporary's name
    std::string named_;      // the name given
    bool link_ = false;      // a symbolic link, made by Name
    std::string linkTarget_;
    struct timespec times_[2] = {};
    dev_t device_ = 0;  // the copy, once written or linked
    ino_t inode_ = 0;
};

// Removes from the folder open at folder (O_PATH will do) the hidden temporaries of FolderCopy whose owner
// the predicate names as ended.
void RemoveFolderCopies(int folder, const std::function<bool(const std::string& owner)>& ended);
// The same for the folder at the path.
void RemoveFolderCopies(const std::string& folder,
                        const std::function<bool(const std::string& owner)>& ended);

// fsync of the folder open at folder (O_PATH will do), so that entries made in it survive a crash.
int SyncFolder(int folder);

}  // namespace platform
