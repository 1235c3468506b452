#include "platform/trash.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include "platform/file_moves.h"
#include "platform/no_link_open.h"
#include "platform/text_file.h"

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x1000U
#endif

namespace platform {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr const char* kNoTrashOnMount = "Trashing on system internal mounts is not supported";
constexpr const char* kNoTopFolder = "Unable to find toplevel folder to trash";
constexpr const char* kNoTrashFolder = "Unable to find or create trash folder for";

TrashErrorKind KindOf(int error) {
    switch (error) {
        case ENOENT:
            return TrashErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return TrashErrorKind::PermissionDenied;
        case EBUSY:
        case ETXTBSY:
            return TrashErrorKind::Busy;
        case ENAMETOOLONG:
            return TrashErrorKind::NameTooLong;
        default:
            return TrashErrorKind::Other;
    }
}

std::string Quoted(const std::string& path) {
    return "\xE2\x80\x9C" + path + "\xE2\x80\x9D";
}

bool Fail(TrashFailure* failure, TrashErrorKind kind, std::string message) {
    if (failure)
        *failure = {kind, std::move(message)};
    return false;
}

bool FailWith(TrashFailure* failure, int error, const std::string& what) {
    return Fail(failure, KindOf(error), what + ": " + ErrnoDescription(error));
}

// "name", then "name.2.ext", "name.3.ext" ... with the number before the first dot ("name.2" without one).
std::string TrashName(const std::string& name, int n) {
    if (n == 1)
        return name;
    const std::size_t dot = name.find('.');
    const std::string number = "." + std::to_string(n);
    return dot == std::string::npos ? name + number : name.substr(0, dot) + number + name.substr(dot);
}

// The record of an entry: its path percent-encoded but for A-Z a-z 0-9 - . _ ~ /, and the local time.
std::string InfoText(const std::string& recorded) {
    char* escaped = g_uri_escape_string(recorded.c_str(), "/", FALSE);
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = std::string("[Trash Info]\nPath=") + escaped + "\nDeletionDate=" + date + "\n";
    g_free(escaped);
    return text;
}

// The path the kernel knows for the folder open at fd: no link on it.
std::string FolderPathOf(int fd) {
    char buffer[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), buffer, PATH_MAX);
    return n > 0 && buffer[0] == '/' ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string ParentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// The outermost folder of the path on the same device: the mount's top folder.
std::string TopFolderOf(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string parent = ParentOf(folder);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0)
            return {};
        if (st.st_dev != device)
            return folder;
        folder = parent;
    }
    return folder;
}

// GIO keeps no trash on a mount it does not list, a system-internal one, or one marked x-gvfs-notrash.
bool MountKeepsNoTrash(const std::string& top) {
    GUnixMountEntry* mount = g_unix_mount_at(top.c_str(), nullptr);
    if (!mount)
        return true;
    const char* options = g_unix_mount_get_options(mount);
    const bool none = g_unix_mount_is_system_internal(mount) ||
                      (options && std::string(options).find("x-gvfs-notrash") != std::string::npos);
    g_unix_mount_free(mount);
    return none;
}

// The folder `name` in parent, made (0700) when missing, opened without following a link: true when it is
// a folder owned by uid.
bool OpenOwnFolder(int parent, const std::string& name, uid_t uid, UniqueFd* folder) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    folder->reset(::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
    struct stat st {};
    return folder->valid() && ::fstat(folder->get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// A top-level trash: .Trash/<uid> when .Trash is a real folder with the sticky bit and <uid> a folder of
// ours in it, else .Trash-<uid> when it is one of ours (of any mode); each made when missing.
bool OpenTopLevelTrash(int top, UniqueFd* trash) {
    const uid_t uid = ::geteuid();
    const std::string uidText = std::to_string(uid);
    struct stat st {};
    if (::fstatat(top, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX)) {
        const UniqueFd shared(::openat(top, ".Trash", kFolderFlags | O_NOFOLLOW));
        struct stat opened {};
        if (shared.valid() && ::fstat(shared.get(), &opened) == 0 && opened.st_ino == st.st_ino &&
            OpenOwnFolder(shared.get(), uidText, uid, trash))
            return true;
    }
    return OpenOwnFolder(top, ".Trash-" + uidText, uid, trash);
}

int OpenSubfolder(int trash, const char* name, UniqueFd* folder) {
    if (::mkdirat(trash, name, 0700) != 0 && errno != EEXIST)
        return errno;
    folder->reset(::openat(trash, name, kFolderFlags));
    return folder->valid() ? 0 : errno;
}

std::uint64_t MountIdOf(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0)
        return 0;
    return st.stx_mnt_id;
}

}  // namespace

TrashFolders::TrashFolders() = default;
TrashFolders::~TrashFolders() = default;

const TrashFolders::Trash& TrashFolders::Find(int folder, dev_t device) {
    const auto key = std::make_pair(device, MountIdOf(folder));
    if (const auto it = found_.find(key); it != found_.end())
        return it->second;
    Trash& trash = found_[key];
    // Why there is none, for every file of the file system: the text ends with the file's path.
    const auto none = [&trash](const char* text) -> const Trash& {
        trash.failure = {TrashErrorKind::Other, text};
        return trash;
    };
    if (!homeKnown_) {
        struct stat home {};
        homeKnown_ = ::stat(g_get_home_dir(), &home) == 0;
        homeDevice_ = home.st_dev;
    }
    UniqueFd trashFolder;
    if (homeKnown_ && device == homeDevice_) {
        // The home trash, where the user's data folder is now: a link on the way is followed.
        const std::string home = HomeTrashFolder().string();
        if (g_mkdir_with_parents(home.c_str(), 0700) == 0)
            trashFolder.reset(::open(home.c_str(), kFolderFlags));
        if (!trashFolder.valid())
            return none(kNoTrashFolder);
    } else {
        struct stat st {};
        const std::string folderPath = FolderPathOf(folder);
        const std::string top = folderPath.empty() || ::fstat(folder, &st) != 0
                                    ? std::string()
                                    : TopFolderOf(folderPath, st.st_dev);
        UniqueFd topFolder;
        if (top.empty() || OpenFolderWithoutLinks(top, &topFolder) != 0 ||
            ::fstat(topFolder.get(), &st) != 0 || st.st_dev != device)
            return none(kNoTopFolder);
        if (MountKeepsNoTrash(top)) {
            trash.failure = {TrashErrorKind::Other, kNoTrashOnMount};
            trash.failureNamesNoFile = true;
            return trash;
        }
        if (!OpenTopLevelTrash(topFolder.get(), &trashFolder))
            return none(kNoTrashFolder);
        trash.top = top;
    }
    if (OpenSubfolder(trashFolder.get(), "info", &trash.info) != 0 ||
        OpenSubfolder(trashFolder.get(), "files", &trash.files) != 0)
        return none(kNoTrashFolder);
    trash.found = true;
    return trash;
}

bool TrashFolders::Move(int folder, const std::string& name, const std::string& path, dev_t device,
                        TrashFailure* failure) {
    const Trash& trash = Find(folder, device);
    if (!trash.found)
        return Fail(failure, trash.failure.kind,
                    trash.failure.message + (trash.failureNamesNoFile ? "" : " " + Quoted(path)));
    // A top-level trash records the path below the mount's top folder.
    std::string recorded = path;
    if (!trash.top.empty()) {
        const std::string top = trash.top == "/" ? trash.top : trash.top + "/";
        const std::string resolved = FolderPathOf(folder) + "/" + name;
        if (path.compare(0, top.size(), top) == 0)
            recorded = path.substr(top.size());
        else if (resolved.compare(0, top.size(), top) == 0)
            recorded = resolved.substr(top.size());
    }
    for (int n = 1;; ++n) {
        const std::string trashName = TrashName(name, n);
        const std::string infoName = trashName + ".trashinfo";
        UniqueFd info(
            ::openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!info.valid() && errno == EEXIST)
            continue;
        if (!info.valid())
            return FailWith(failure, errno, "Unable to create trashing info file for " + Quoted(path));
        const std::string text = InfoText(recorded);
        int error = WriteAllBytes(info.get(), text.data(), text.size()) ? 0 : errno;
        if (::close(info.release()) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            return FailWith(failure, error, "Unable to create trashing info file for " + Quoted(path));
        }
        error = RenameNoReplaceAt(folder, name, trash.files.get(), trashName);
        if (error == 0)
            return true;
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        if (error == EEXIST)
            continue;  // an entry of files/ without a record
        if (error == EXDEV)
            return Fail(failure, TrashErrorKind::Other,
                        "Unable to trash file " + Quoted(path) + " across filesystem boundaries");
        return FailWith(failure, error, "Unable to trash file " + Quoted(path));
    }
}

std::filesystem::path HomeTrashFolder() {
    return std::filesystem::path(g_get_user_data_dir()) / "Trash";
}

bool IsSystemInternalMount(const std::string& fsType, const std::string& mountPoint) {
    return g_unix_is_system_fs_type(fsType.c_str()) ||
           g_unix_is_mount_path_system_internal(mountPoint.c_str());
}

}  // namespace platform
