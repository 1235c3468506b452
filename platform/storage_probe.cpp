/*
 * Works out what kind of storage holds a path. ProbeStorageMedium stats the path, or its nearest
 * existing ancestor, for a device number, and on a cache miss parses /proc/self/mountinfo into
 * MountEntry records and classifies that device. Network file systems are recognised by type,
 * overlays by following a layer directory to its own device, and block devices by the removable
 * and rotational flags under /sys/dev/block. Results are kept per device in one map under one
 * mutex, which OverrideStorageMedium and ClearStorageMediumCache also change.
 */
#include "platform/storage_probe.h"

#include "platform/text_file.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Overlay mounts over overlay mounts are followed this deep at most.
constexpr int kMaxOverlayDepth = 4;

// The lock is taken only for lookups and inserts, never for the slow probe itself.
std::mutex g_cacheMutex;
std::unordered_map<dev_t, StorageMedium> g_cache;

// All-whitespace text gives an empty string; a sysfs flag read as "1\n" becomes "1".
std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string DecodeOctalEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash needs three characters after it: "\040" gives 0*64 + 4*8 + 0 = 32, a space,
        // while a backslash not followed by three octal digits is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// mountinfo escapes spaces inside fields, so each space separates fields; runs of spaces produce
// no empty fields.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        const auto end = line.find(' ', pos);
        const auto stop = end == std::string_view::npos ? line.size() : end;
        fields.push_back(line.substr(pos, stop - pos));
        pos = stop;
    }
    return fields;
}

std::optional<std::string> MountOption(const std::string& options, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= options.size()) {
        const auto end = options.find(',', pos);
        const auto stop = end == std::string::npos ? options.size() : end;
        const std::string_view item(options.data() + pos, stop - pos);
        // The name must be followed by '=': in "lowerdir=/a:/b,upperdir=/u" the name upperdir
        // gives "/u", and an item "upperdirx=/v" does not match.
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
            return std::string(item.substr(name.size() + 1));
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return std::nullopt;
}

// The mount that a device number belongs to; the last listed one is the one on top.
std::optional<MountEntry> FindMount(const std::vector<MountEntry>& mounts, unsigned major, unsigned minor) {
    std::optional<MountEntry> found;
    for (const auto& entry : mounts) {
        if (entry.major == major && entry.minor == minor)
            found = entry;
    }
    return found;
}

StorageMedium MediumOfDevice(unsigned major, unsigned minor, const std::vector<MountEntry>& mounts,
                             const fs::path& sysRoot, int depth) {
    const auto mount = FindMount(mounts, major, minor);
    if (mount) {
        if (IsNetworkFileSystem(mount->fsType))
            return StorageMedium::Network;
        if (mount->fsType == "overlay") {
            auto dir = MountOption(mount->superOptions, "upperdir");
            if (!dir) {
                // Read-only overlay: the top lower layer holds what is read first.
                dir = MountOption(mount->superOptions, "lowerdir");
                if (dir)
                    dir = dir->substr(0, dir->find(':'));
            }
            struct stat st {};
            // Recurses only when the layer sits on another device; a missing directory, a layer on
            // the overlay's own device or the depth limit gives Unknown instead of looping.
            if (depth < kMaxOverlayDepth && dir && ::stat(dir->c_str(), &st) == 0 &&
                (::major(st.st_dev) != major || ::minor(st.st_dev) != minor)) {
                return MediumOfDevice(::major(st.st_dev), ::minor(st.st_dev), mounts, sysRoot, depth + 1);
            }
            return StorageMedium::Unknown;
        }
    }
    // Major 0 is used for anonymous devices with no block node of their own; any other major is
    // looked up in sysfs directly.
    if (major != 0)
        return ReadBlockDeviceMedium(sysRoot, major, minor);
    // Anonymous device (btrfs and the like): the mount source names the block device.
    if (mount && mount->source.rfind("/dev/", 0) == 0) {
        struct stat st {};
        // st_rdev, not st_dev, holds the number of the device that the node names.
        if (::stat(mount->source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            return ReadBlockDeviceMedium(sysRoot, ::major(st.st_rdev), ::minor(st.st_rdev));
        }
    }
    return StorageMedium::Unknown;
}

// Device of the path, or of its nearest existing ancestor.
std::optional<dev_t> DeviceOf(const fs::path& path) {
    std::error_code ec;
    // lexically_normal removes "." and ".." so that parent_path walks real ancestors.
    fs::path current = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec);
    if (ec || current.empty())
        return std::nullopt;
    current = current.lexically_normal();
    while (true) {
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0)
            return st.st_dev;
        // Stops at the root: for /data/new/file with only /data present, the device of /data is
        // returned.
        if (!current.has_relative_path())
            return std::nullopt;
        auto parent = current.parent_path();
        if (parent == current)
            return std::nullopt;
        current = std::move(parent);
    }
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        const auto stop = end == std::string_view::npos ? text.size() : end;
        const auto fields = SplitFields(text.substr(pos, stop - pos));
        pos = stop + 1;
        // id parent MAJ:MIN root mount-point options [optional...] - fstype source super-options
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 6 || dash + 2 >= fields.size())
            continue;
        MountEntry entry;
        const std::string devText(fields[2]);
        // A MAJ:MIN field that does not parse as two numbers also drops the line.
        if (std::sscanf(devText.c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
            continue;
        entry.mountPoint = DecodeOctalEscapes(fields[4]);
        entry.mountOptions = std::string(fields[5]);
        entry.fsType = DecodeOctalEscapes(fields[dash + 1]);
        entry.source = DecodeOctalEscapes(fields[dash + 2]);
        if (dash + 3 < fields.size())
            entry.superOptions = DecodeOctalEscapes(fields[dash + 3]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsNetworkFileSystem(std::string_view fsType) {
    static constexpr std::string_view kNetwork[] = {
        "nfs",       "nfs4",        "cifs",       "smb3",  "smbfs",     "fuse.sshfs",     "ceph",
        "fuse.ceph", "9p",          "afs",        "ncpfs", "glusterfs", "fuse.glusterfs", "lustre",
        "davfs",     "fuse.davfs2", "fuse.rclone"};
    for (const auto name : kNetwork) {
        if (fsType == name)
            return true;
    }
    return false;
}

StorageMedium ReadBlockDeviceMedium(const fs::path& sysRoot, unsigned major, unsigned minor) {
    std::error_code ec;
    const auto link = sysRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    fs::path device = fs::canonical(link, ec);
    if (ec)
        return StorageMedium::Rotational;
    // A partition's flags live on its whole disk, the parent folder.
    if (fs::exists(device / "partition", ec))
        device = device.parent_path();
    // Removable is checked first, so a removable disk reporting rotational 0 still counts as
    // Removable.
    if (const auto removable = ReadSmallTextFile(device / "removable");
        removable && Trimmed(*removable) == "1") {
        return StorageMedium::Removable;
    }
    const auto rotational = ReadSmallTextFile(device / "queue" / "rotational");
    // Only an exact "0" means solid state; a missing flag falls through to Rotational.
    if (rotational && Trimmed(*rotational) == "0")
        return StorageMedium::SolidState;
    return StorageMedium::Rotational;
}

StorageMedium ClassifyDevice(unsigned major, unsigned minor, std::string_view mountInfo,
                             const fs::path& sysRoot) {
    return MediumOfDevice(major, minor, ParseMountInfo(mountInfo), sysRoot, 0);
}

StorageMedium ProbeStorageMedium(const fs::path& path) {
    try {
        const auto device = DeviceOf(path);
        if (!device)
            return StorageMedium::Unknown;
        {
            std::lock_guard lock(g_cacheMutex);
            if (const auto it = g_cache.find(*device); it != g_cache.end())
                return it->second;
        }
        // An unreadable mount table becomes empty text: no mount matches, so only a nonzero major
        // can still be classified, through sysfs.
        const auto mountInfo = ReadSmallTextFile("/proc/self/mountinfo");
        const auto medium =
            ClassifyDevice(::major(*device), ::minor(*device), mountInfo.value_or(""), "/sys");
        std::lock_guard lock(g_cacheMutex);
        // emplace keeps an entry stored meanwhile by another thread or by OverrideStorageMedium,
        // while this call still returns its own result.
        g_cache.emplace(*device, medium);
        return medium;
    } catch (...) {
        return StorageMedium::Unknown;
    }
}

std::size_t StorageMediumCacheSize() {
    std::lock_guard lock(g_cacheMutex);
    return g_cache.size();
}

bool OverrideStorageMedium(const fs::path& path, StorageMedium medium) {
    const auto device = DeviceOf(path);
    if (!device)
        return false;
    std::lock_guard lock(g_cacheMutex);
    // operator[] replaces a probed value, unlike the emplace in ProbeStorageMedium.
    g_cache[*device] = medium;
    return true;
}

void ClearStorageMediumCache() {
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
}

}  // namespace platform
