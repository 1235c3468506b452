#pragma once

// Kind of storage behind a path: stat -> device -> /proc/self/mountinfo -> /sys/dev/block.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class StorageMedium {
    Unknown,     // RAM-backed or virtual file system, or nothing could be probed
    SolidState,  // block device reporting rotational 0
    Rotational,  // block device reporting rotational 1, or whose flags cannot be read
    Removable,
    Network,
};

// Medium of the volume holding the path; an empty or relative path is taken from the current folder,
// a missing path from its nearest existing ancestor. Results are cached per device. Never throws.
StorageMedium ProbeStorageMedium(const std::filesystem::path& path);

// Number of devices in the cache, and emptying it (tests, or after volumes change).
std::size_t StorageMediumCacheSize();
void ClearStorageMediumCache();
// Records a medium for the device holding path, as if probed (tests and benchmarks force a profile this
// way); false when the path's device cannot be found.
bool OverrideStorageMedium(const std::filesystem::path& path, StorageMedium medium);

// One line of /proc/self/mountinfo, octal escapes decoded.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string mountOptions;  // per-mount options ("rw,relatime")
    std::string fsType;
    std::string source;
    std::string superOptions;
};

std::vector<MountEntry> ParseMountInfo(std::string_view text);

// True for network file systems (nfs, cifs, smb3, fuse.sshfs, ceph, 9p ...).
bool IsNetworkFileSystem(std::string_view fsType);

// Medium of block device MAJ:MIN read below sysRoot ("/sys"): the whole disk's removable flag, then its
// queue/rotational flag; a device without readable flags counts as rotational.
StorageMedium ReadBlockDeviceMedium(const std::filesystem::path& sysRoot, unsigned major, unsigned minor);

// Medium of device MAJ:MIN given the mount table text and the sysfs root: a network file system is
// Network; an overlay is the medium of its upper (else top lower) layer; a block device, or a mount whose
// source is one, is read from sysfs; anything else (tmpfs, proc ...) is Unknown.
StorageMedium ClassifyDevice(unsigned major, unsigned minor, std::string_view mountInfo,
                             const std::filesystem::path& sysRoot);

}  // namespace platform
