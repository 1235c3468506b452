#pragma once

// Opening a folder by a path through which no symbolic link may lead: a folder renamed and replaced by a
// link on the way makes the open fail instead of leading elsewhere. Calls answer 0 or an errno value.
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Opens the folder at the absolute path (O_PATH: a base for the *at calls and fstat) following no link on
// the way: openat2 with RESOLVE_NO_SYMLINKS, or OpenFolderStepByStep where the kernel lacks it (ENOSYS) or
// a system-call filter refuses it (EPERM).
// ELOOP when a name of the path is a link, ENOTDIR when one is no folder.
int OpenFolderWithoutLinks(const std::string& path, UniqueFd* folder);

// The same, one name at a time from "/", none of them followed.
int OpenFolderStepByStep(const std::string& path, UniqueFd* folder);

// The folder open at the descriptor folder (O_PATH will do) opened again for reading its entries, through
// /proc/self/fd, which needs the right to read the folder and not to search it, as opening it by its path
// does; without /proc through its "." entry.
int ReopenFolderForReading(int folder, UniqueFd* reading);

}  // namespace platform
