#pragma once

// The file a local removal acts on. The exported file operations take a path, which the system resolves at
// each call. A delete run hands over the file its checks examined: its name in its folder, which the run
// opened without following a link and holds until the removal, so that a folder of the path renamed or
// replaced by a link meanwhile cannot lead the removal elsewhere. Right before the removal the run confirms
// that the path still leads to that folder without a link and that the name still holds that file;
// otherwise nothing is touched.
#include <sys/stat.h>

#include <string>

#include "platform/file_moves.h"
#include "platform/unique_fd.h"

namespace DP::delete_detail {

// Why a target is not what its checks examined.
inline constexpr const char* kChangedSinceScan = "changed since the scan";
inline constexpr const char* kFolderIsLink = "a folder of the path is a link";

class RemovalSource {
public:
    // The file at path.
    static RemovalSource AtPath(const std::string& path);
    // Nothing, as the checks found at path: every call answers ENOENT without touching the disk.
    static RemovalSource Absent(const std::string& path);
    // The file `name` in the folder open at folder (held by the caller until the removal), which folderPath
    // led to without a link; checked is the file as the checks examined it. path names it in outcomes.
    static RemovalSource Held(const std::string& path, int folder, std::string name, std::string folderPath,
                              const struct stat& checked);

    const std::string& path() const { return path_; }

    // Right before a removal: null when it may go on (a name that holds nothing now is left to the removal,
    // which reports it), else why not: kFolderIsLink when a folder of the path is a link now,
    // kChangedSinceScan for any other change. A path is not confirmed.
    const char* Confirm() const;
    // lstat of the file: 0 or an errno value.
    int Examine(struct stat* st) const;
    // Unlinks the file: 0 or an errno value.
    int Unlink() const;
    // The folder and name that the removal acts on: the held folder, or for a path its folder opened now
    // into *opened (following links, as a path does). 0 or an errno value.
    int Entry(platform::UniqueFd* opened, int* folder, std::string* name) const;
    // Renames the file to the name `to` in the folder open at toFolder unless it is taken
    // (platform::RenameNoReplaceAt).
    int RenameInto(int toFolder, const std::string& to) const;
    // Copies the file into the folder open at folder (platform::FolderCopy). ESTALE: the name no longer holds
    // the checked file.
    int CopyInto(platform::FolderCopy& copy, int folder, const std::string& owner, int unnamedRefusal) const;

private:
    RemovalSource() = default;
    bool held() const { return folder_ >= 0; }

    std::string path_;
    bool absent_ = false;
    int folder_ = -1;
    std::string name_;
    std::string folderPath_;
    struct stat checked_ {};
};

}  // namespace DP::delete_detail
