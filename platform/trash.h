#pragma once

// The freedesktop.org trash, in the layout GIO's g_file_trash writes: the home trash for files on the home
// folder's file system, the mount's top-level trash (.Trash/<uid> or .Trash-<uid>) elsewhere. A file goes in
// by a rename from the folder that holds it, which the caller holds open, into the trash's files folder,
// which this object holds open: no path is looked up between the caller's checks and the move, nothing is
// copied across file systems, and a mount without a usable trash refuses.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

// Kind of a failed trash move.
enum class TrashErrorKind {
    NotFound,          // ENOENT
    PermissionDenied,  // EACCES, EPERM, EROFS, EISDIR
    Busy,              // EBUSY, ETXTBSY
    NameTooLong,       // ENAMETOOLONG
    Other,             // no trash on this mount, a trash that cannot be made, and everything else
};

// Why a trash move failed: the kind and its text.
struct TrashFailure {
    TrashErrorKind kind = TrashErrorKind::Other;
    std::string message;
};

// The trashes of the file systems that one run moves files from, each found and opened at its first use
// (a link the user made on the way to it is followed then) and held until the object goes. Not for use on
// two threads at once.
class TrashFolders {
public:
    TrashFolders();
    ~TrashFolders();
    TrashFolders(const TrashFolders&) = delete;
    TrashFolders& operator=(const TrashFolders&) = delete;

    // Moves the entry `name` of the folder open at `folder` (O_PATH will do) into the trash of its file
    // system (a link as itself); `path` is the absolute path that names the entry, which its record keeps,
    // and `device` the entry's own st_dev. The record (info/<trash name>.trashinfo) is made first, under the
    // first free one of name, name.2.ext, name.3.ext ...; the rename into files/ never replaces an entry
    // (a taken name there takes the next one) and removes the record again when it fails. False with the
    // failure filled (when not null) otherwise.
    bool Move(int folder, const std::string& name, const std::string& path, dev_t device,
              TrashFailure* failure);

private:
    // One file system's trash: its info and files folders, or why it has none.
    struct Trash {
        UniqueFd info;
        UniqueFd files;
        std::string top;  // a top-level trash's mount folder, which its records are relative to
        bool found = false;
        TrashFailure failure;             // why none was found: a text to end with the file's path
        bool failureNamesNoFile = false;  // a text complete without it
    };
    const Trash& Find(int folder, dev_t device);

    dev_t homeDevice_ = 0;
    bool homeKnown_ = false;
    std::map<std::pair<dev_t, std::uint64_t>, Trash> found_;  // by device and mount id
};

// The home trash folder ($XDG_DATA_HOME/Trash as GLib read it at its first use).
std::filesystem::path HomeTrashFolder();

// True when GIO counts the mount (by its file system type or mount point) as system-internal, where it
// keeps no trash (tmpfs, overlay, proc ... or "/", "/tmp", "/var" ...).
bool IsSystemInternalMount(const std::string& fsType, const std::string& mountPoint);

}  // namespace platform
