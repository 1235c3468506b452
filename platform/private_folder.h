#pragma once

// A private folder (mode 0700) that outlives no process that made it: its maker holds an advisory lock on a
// file inside it while it lives (dropped by the system when the process dies, killed or not), and
// RemoveAbandonedFolders removes the folders of one name prefix whose lock no one holds. Calls answer 0 or
// an errno value.
#include <string>

#include "platform/file_lock.h"

namespace platform {

class PrivateFolder {
public:
    PrivateFolder() = default;
    // Removes the folder with its files.
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes "<parent>/<prefix>XXXXXX" and takes its lock.
    int Create(const std::string& parent, const std::string& prefix);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    LockFile lock_;
};

// Removes from parent the folders "<prefix>*" of this user on the parent's own mount whose lock it can
// take, with the files in them; nothing where the system does not tell the mounts apart. Links are never
// followed: neither a link of that name nor one inside such a folder.
void RemoveAbandonedFolders(const std::string& parent, const std::string& prefix);

}  // namespace platform
