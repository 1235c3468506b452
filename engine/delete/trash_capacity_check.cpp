// The trash pre-check of a delete, by mount point.
#include "delete/trash_capacity_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include "deruravad/delete_file_operation.h"
#include "platform/text_file.h"
#include "platform/trash.h"
#include "platform/user_folders.h"

namespace DP {
namespace delete_detail {
namespace {

// Splits the comma-separated list and compares each piece whole, so "ro" matches in "rw,ro" but
// not in "rox". For example, "rw,noatime" yields "rw" (end 2), then "noatime" (end 10); start
// becomes 11, which exceeds 10, so the result is false.
bool HasOption(const std::string& options, const std::string& option) {
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t end = std::min(options.find(',', start), options.size());
        if (options.compare(start, end - start, option) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Uses lstat, so a link to a folder does not count as a folder.
bool IsPlainDirectory(const std::string& path, struct stat* st) {
    return ::lstat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

// GIO's top-level trashes: "<mount>/.Trash/<uid>" under a sticky, real ".Trash", or "<mount>/.Trash-<uid>"
// (existing and ours, or creatable).
bool TopLevelTrashUsable(const std::string& mountPoint) {
    // The trash folders are named per effective user.
    const std::string uid = std::to_string(::geteuid());
    // Makes base end in exactly one slash, so the root mount "/" gives "/.Trash" and not
    // "//.Trash".
    const std::string base = mountPoint.back() == '/' ? mountPoint : mountPoint + "/";
    struct stat st {};
    // The shared ".Trash" must be a real sticky folder. The user's subfolder must then either
    // exist as a real folder or be creatable in a writable ".Trash". If any of this fails, the
    // check falls through to ".Trash-<uid>".
    if (IsPlainDirectory(base + ".Trash", &st) && (st.st_mode & S_ISVTX) &&
        (IsPlainDirectory(base + ".Trash/" + uid, &st) || ::access((base + ".Trash").c_str(), W_OK) == 0))
        return true;
    // An existing ".Trash-<uid>" decides the result alone: it must belong to the user and be
    // writable, with no fallback to creating another.
    if (IsPlainDirectory(base + ".Trash-" + uid, &st))
        return st.st_uid == ::geteuid() && ::access((base + ".Trash-" + uid).c_str(), W_OK) == 0;
    // When no real ".Trash-<uid>" folder is there, it can still be created if the mount root is
    // writable.
    return ::access(base.c_str(), W_OK) == 0;
}

dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    // stat follows links here; a failed stat yields dev_t(-1).
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
}

}  // namespace

// For "/mnt/data/x" with mounts "/", "/mnt/d" and "/mnt/data", "/mnt/d" is rejected because the
// next character is 'a', not '/'. "/mnt/data" then beats "/" by length. The >= lets a later entry
// of equal length replace an earlier one.
const platform::MountEntry* MountOfPath(const std::string& absolutePath,
                                        const std::vector<platform::MountEntry>& mounts) {
    const platform::MountEntry* best = nullptr;
    for (const platform::MountEntry& m : mounts) {
        const std::string& mp = m.mountPoint;
        const bool covers = mp == "/" || absolutePath == mp ||
                            (absolutePath.size() > mp.size() && absolutePath.compare(0, mp.size(), mp) == 0 &&
                             absolutePath[mp.size()] == '/');
        // The later of two entries on one mount point is the one on top.
        if (covers && (!best || mp.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

bool MountHasTrash(const platform::MountEntry& mount, bool onHomeFileSystem, bool topLevelTrashUsable) {
    // Remote and read-only mounts are refused first, so even the home file system has no trash
    // when it is mounted read-only. Either the per-mount or the superblock options may carry "ro".
    if (platform::IsNetworkFileSystem(mount.fsType) || HasOption(mount.mountOptions, "ro") ||
        HasOption(mount.superOptions, "ro"))
        return false;
    if (onHomeFileSystem)
        return true;
    return !platform::IsSystemInternalMount(mount.fsType, mount.mountPoint) && topLevelTrashUsable;
}

std::optional<RecycleBinShortfallEntry> EstimateBinShortfall(std::uint64_t volumeBytes,
                                                             std::uint64_t binBytes,
                                                             std::uint64_t requiredBytes) {
    // Example: for a 100 GiB volume (below 2^38), capacity is 10 GiB. With 4 GiB in the bin, 6 GiB
    // remains, of which 5.7 GiB is usable. A 6 GiB request then falls about 0.3 GiB short.
    constexpr std::uint64_t kLargeVolume = std::uint64_t{1} << 38;  // 256 GiB
    const auto capacity = static_cast<std::uint64_t>(static_cast<double>(volumeBytes) *
                                                     (volumeBytes > kLargeVolume ? 0.05 : 0.1));
    // A bin already above capacity leaves 0, not a wrapped value.
    const std::uint64_t remaining = capacity > binBytes ? capacity - binBytes : 0;
    const auto usable = static_cast<std::uint64_t>(static_cast<double>(remaining) * 0.95);
    if (requiredBytes <= usable)
        return std::nullopt;
    RecycleBinShortfallEntry entry;
    entry.requiredBytes = requiredBytes;
    entry.remainingBinBytes = remaining;
    entry.shortfallBytes = requiredBytes - usable;
    return entry;
}

}  // namespace delete_detail

RecycleBinCheckResult::RecycleBinCheckResult() = default;
RecycleBinCheckResult::RecycleBinCheckResult(const RecycleBinCheckResult&) = default;
RecycleBinCheckResult::RecycleBinCheckResult(RecycleBinCheckResult&&) noexcept = default;
RecycleBinCheckResult& RecycleBinCheckResult::operator=(const RecycleBinCheckResult&) = default;
RecycleBinCheckResult& RecycleBinCheckResult::operator=(RecycleBinCheckResult&&) noexcept = default;
RecycleBinCheckResult::~RecycleBinCheckResult() = default;

RecycleBinCheckResult DpuiDeleteFileOperation::CheckRecycleBinCapacity(
    const std::vector<DpuiResultMutationService::DeleteTarget>& targets, DeletePolicy policy) {
    RecycleBinCheckResult result;
    // Only a move to the trash with targets is checked; any other case reports no drive.
    if (policy != DeletePolicy::MoveToTrash || targets.empty())
        return result;
    const std::optional<std::string> mountInfo = platform::ReadSmallTextFile("/proc/self/mountinfo");
    // If mountinfo cannot be read, no drive is reported.
    if (!mountInfo)
        return result;
    const std::vector<platform::MountEntry> mounts = platform::ParseMountInfo(*mountInfo);
    struct Group {
        const platform::MountEntry* mount;
        std::uint64_t count = 0;
        std::uint64_t bytes = 0;
    };
    // Groups are found by mount pointer. The pointers stay valid because mounts is const and never
    // resized.
    std::vector<Group> groups;  // in order of first occurrence
    // Each folder is resolved once: many targets share one, and the resolution reads every link on the way.
    struct ResolvedFolder {
        std::filesystem::path canonical;
        bool ok = false;
    };
    std::unordered_map<std::string, ResolvedFolder> folders;
    for (const auto& target : targets) {
        if (target.path.empty() || target.path.front() != '/')
            continue;  // a path that names no mount
        // The trash moves a final link as itself: the link's own folder decides its mount.
        const std::size_t slash = target.path.rfind('/');
        // folderText keeps the trailing slash. For "/home/u/pic.jpg", slash is 7 and folderText is
        // "/home/u/"; its parent_path "/home/u" is resolved, and "pic.jpg" is then joined back on
        // unresolved.
        const std::string folderText = target.path.substr(0, slash + 1);
        auto folder = folders.find(folderText);
        if (folder == folders.end()) {
            std::error_code ec;
            ResolvedFolder resolved;
            resolved.canonical =
                std::filesystem::weakly_canonical(std::filesystem::path(folderText).parent_path(), ec);
            resolved.ok = !ec;
            folder = folders.emplace(folderText, std::move(resolved)).first;
        }
        const platform::MountEntry* mount =
            folder->second.ok
                ? delete_detail::MountOfPath((folder->second.canonical / target.path.substr(slash + 1)).string(),
                                             mounts)
                : nullptr;
        if (!mount)
            continue;  // a relative or unresolvable path is left out, as a path without a drive
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.mount == mount; });
        if (it == groups.end())
            it = groups.insert(groups.end(), Group{mount});
        ++it->count;
        // Negative sizes add nothing to a group's bytes.
        it->bytes += target.sizeBytes > 0 ? static_cast<std::uint64_t>(target.sizeBytes) : 0;
    }
    const dev_t homeDevice = delete_detail::DeviceOf(platform::HomeFolder().string());
    for (const Group& g : groups) {
        const std::string& mp = g.mount->mountPoint;
        // A mount counts as being on the home file system when its mount point shares the home
        // folder's device.
        const bool onHome = delete_detail::DeviceOf(mp) == homeDevice;
        // Because of the short circuit, the top-level trash is probed only for mounts off the home
        // file system.
        if (!delete_detail::MountHasTrash(*g.mount, onHome, onHome || delete_detail::TopLevelTrashUsable(mp)))
            result.drivesWithoutRecycleBin.push_back({0, mp, g.count, g.bytes});
    }
    return result;
}

}  // namespace DP
