#pragma once

// The freedesktop.org trash through GIO: the home trash for files on the home folder's file system, the
// mount's top-level trash (.Trash/<uid> or .Trash-<uid>) elsewhere. GIO only renames: nothing is copied
// across file systems, and a mount without a usable trash refuses.
#include <filesystem>
#include <string>

namespace platform {

// Kind of a failed trash move, from GIO's error code.
enum class TrashErrorKind {
    NotFound,          // G_IO_ERROR_NOT_FOUND
    PermissionDenied,  // PERMISSION_DENIED, READ_ONLY, IS_DIRECTORY
    Busy,              // BUSY
    NameTooLong,       // FILENAME_TOO_LONG
    Other,             // no trash on this mount (NOT_SUPPORTED), a trash that cannot be made
                       // (NOT_DIRECTORY), and everything else
};

// Why a trash move failed: the kind and GIO's text.
struct TrashFailure {
    TrashErrorKind kind = TrashErrorKind::Other;
    std::string message;
};

// Moves the file, link or folder at path (a final symbolic link is moved as itself) into its trash, with
// its .trashinfo record. False with the failure filled (when not null) otherwise.
bool MoveToTrash(const std::string& path, TrashFailure* failure);

// The home trash folder that MoveToTrash uses ($XDG_DATA_HOME/Trash as GLib read it at its first use).
std::filesystem::path HomeTrashFolder();

// True when GIO counts the mount (by its file system type or mount point) as system-internal, where it
// keeps no trash (tmpfs, overlay, proc ... or "/", "/tmp", "/var" ...).
bool IsSystemInternalMount(const std::string& fsType, const std::string& mountPoint);

}  // namespace platform
