#include "platform/trash.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>

namespace platform {

namespace {

TrashErrorKind KindOf(const GError* error) {
    if (!error || error->domain != G_IO_ERROR)
        return TrashErrorKind::Other;
    switch (error->code) {
        case G_IO_ERROR_NOT_FOUND:
            return TrashErrorKind::NotFound;
        case G_IO_ERROR_PERMISSION_DENIED:
        case G_IO_ERROR_READ_ONLY:
        case G_IO_ERROR_IS_DIRECTORY:
            return TrashErrorKind::PermissionDenied;
        case G_IO_ERROR_BUSY:
            return TrashErrorKind::Busy;
        case G_IO_ERROR_FILENAME_TOO_LONG:
            return TrashErrorKind::NameTooLong;
        default:
            return TrashErrorKind::Other;
    }
}

}  // namespace

bool MoveToTrash(const std::string& path, TrashFailure* failure) {
    // The local VFS directly: no GVfs daemon or D-Bus session is involved.
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
    GError* error = nullptr;
    const bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok)
        return true;
    if (failure) {
        failure->kind = KindOf(error);
        failure->message = (error && error->message) ? error->message : "trash failed";
    }
    if (error)
        g_error_free(error);
    return false;
}

std::filesystem::path HomeTrashFolder() {
    return std::filesystem::path(g_get_user_data_dir()) / "Trash";
}

bool IsSystemInternalMount(const std::string& fsType, const std::string& mountPoint) {
    return g_unix_is_system_fs_type(fsType.c_str()) ||
           g_unix_is_mount_path_system_internal(mountPoint.c_str());
}

}  // namespace platform
