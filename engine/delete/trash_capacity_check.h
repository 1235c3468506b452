#pragma once

// The parts of the trash pre-check: which mount holds a path, whether a mount can take files into a
// trash, and the size arithmetic of a limited bin (kept for bins that have a limit; the freedesktop
// trash has none).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deruravad/dpui_delete_prechecks.h"
#include "platform/storage_probe.h"

namespace DP::delete_detail {

// The mount whose mount point is the longest whole-segment prefix of the absolute path; null when none.
const platform::MountEntry* MountOfPath(const std::string& absolutePath,
                                        const std::vector<platform::MountEntry>& mounts);

// No trash on a remote or read-only mount; the home folder's file system has one; elsewhere GIO keeps
// none on system-internal mounts and otherwise needs a usable top-level trash.
bool MountHasTrash(const platform::MountEntry& mount, bool onHomeFileSystem, bool topLevelTrashUsable);

// A bin of 5 % of a volume above 256 GiB (else 10 %), less what it holds, of which 95 % is usable: the
// shortfall of required bytes, or none when they fit.
std::optional<RecycleBinShortfallEntry> EstimateBinShortfall(std::uint64_t volumeBytes,
                                                             std::uint64_t binBytes,
                                                             std::uint64_t requiredBytes);

}  // namespace DP::delete_detail
