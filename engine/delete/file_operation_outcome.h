#pragma once

// What the local file operations share: the outcome record, the errno categories, the stage messages,
// the walk over a folder's direct files, and the seams through which tests make file-system calls fail.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "delete/removal_source.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/delete_records.h"
#include "platform/unique_fd.h"
#include "results/folder_walk.h"

namespace DP::delete_detail {

// Category words of the file operations.
inline constexpr const char* kPermissionDenied = "permission_denied";
inline constexpr const char* kFileInUse = "file_in_use";
inline constexpr const char* kNotFound = "not_found";
inline constexpr const char* kPathTooLong = "path_too_long";
inline constexpr const char* kUnknown = "unknown";

inline constexpr const char* kPathConversionFailed = "path conversion failed";

DeleteItemProgress MakeResult(const std::string& path, bool success, const std::string& category,
                              const std::string& message);
DeleteItemProgress MakeFailure(const std::string& path, const std::string& category,
                               const std::string& message);

// EACCES, EPERM, EROFS, EISDIR: "permission_denied"; ETXTBSY, EBUSY: "file_in_use"; ENOENT, ENOTDIR:
// "not_found"; ENAMETOOLONG: "path_too_long"; anything else "unknown".
const char* CategorizeWin32Error(int error);
// The English text of an errno value.
std::string SystemMessage(int error);
// "<stage>: Win32 error <errno> (<text>)".
std::string FormatWin32Error(const std::string& stage, int error);
// "<stage>: Win32 error unknown (<detail>)".
std::string FormatUnknownWin32Error(const std::string& stage, const std::string& detail);
// Paths reach the system as they are here.
inline const std::string& ToLongPath(const std::string& path) {
    return path;
}
// False for a path the system cannot take: one with an embedded NUL byte.
bool ConvertsToSystemPath(const std::string& path);

// The outcome of a folder whose direct files could not be listed. A missing folder or no folder:
// "not_found" "folder not found"; one that cannot be opened for reading: "permission_denied" "folder not
// readable"; a listing that fails part-way: "unknown" "folder listing failed: <text>"; an entry that
// cannot be examined: its errno's category, "folder entry cannot be examined: <name>: <text>".
DeleteItemProgress DirectFilesFailureOutcome(const std::string& folder, const DirectFilesFailure& failure);

// Applies the single-file operation to every entry directly in the folder that is a regular file after
// following links (a link to a file is handed over as itself); nothing is touched unless every entry could
// be examined. The first failure ends the walk and becomes the folder's outcome. Missing folder or not a
// folder: "not_found" "folder not found"; a listing that fails: DirectFilesFailureOutcome.
DeleteItemProgress ForEachDirectFile(
    const std::string& folderPath,
    const std::function<DeleteItemProgress(const std::string&)>& fileOperation);

// The single-file operations of the three policies on the file a source names, each confirming a file the
// run checked right before it removes it (a failed confirmation: "unknown" and its reason); the exported
// operations call them with a path.
DeleteItemProgress PermanentDeleteFile(const RemovalSource& file);
DeleteItemProgress MoveFileToTrash(const RemovalSource& file, DeleteTrashContext* context);

// The designated folder of moves: validated, made when missing and opened at the first move that needs it
// (following links once, as a root named through a link is), then held, so that every move names its file,
// and takes a copy back, in that folder whatever its path leads to later. A run holds one for all its moves.
class DesignatedFolder {
public:
    explicit DesignatedFolder(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // Held already, or held now when the path is a folder: the open folder, else -1. Makes nothing.
    int HoldExisting();
    // Held already, or held now: the open folder; else -1 with the failure of the move of sourcePath filled
    // ("target path is not a directory", or the folder cannot be made or opened).
    int Hold(const std::string& sourcePath, DeleteItemProgress* failure);
    // The held folder's device.
    dev_t device() const { return device_; }

private:
    std::string path_;
    platform::UniqueFd folder_;
    dev_t device_ = 0;
};

// Where a copy across file systems must go to a named temporary, the temporary carries copyOwner
// (MoveTemporaryOwner), so that it can be removed after a crash.
DeleteItemProgress MoveToDesignatedDirFor(const RemovalSource& source, DesignatedFolder& designated,
                                          const std::string& copyOwner);

// Test seams; unset members mean the real system call.
struct FileSystemSeams {
    // Before a file is unlinked: 0 to let the system answer, or the errno value that answers in its place.
    std::function<int(const std::string& path)> unlinkFault;
    // Before the folder listing reads entry number index (from 0): 0 to go on, or an errno value that fails
    // the listing there.
    std::function<int(const std::string& folder, std::size_t index)> listingFault;
    // After the single-file operation of each direct file of a folder target, with the file's path.
    std::function<void(const std::string& file)> folderFileDone;
    // When a move across file systems has written its copy into the folder, before the copy gets a name.
    std::function<void(const std::string& folder)> copyWritten;
    // When a move across file systems has named its copy in the folder, before it confirms the source again.
    std::function<void(const std::string& folder)> copyNamed;
    // Before a move across file systems makes an unnamed file in the folder: 0 to let the system answer,
    // or the errno value that answers in its place (EOPNOTSUPP: a file system without unnamed files).
    std::function<int(const std::string& folder)> unnamedFileFault;
    // When a delete run is about to remove a file that its checks examined, before it confirms the file.
    std::function<void(const std::string& file)> removalReached;
};

// Installs seams for its lifetime (tests only; not for use while operations run on other threads).
class ScopedFileSystemSeams {
public:
    explicit ScopedFileSystemSeams(FileSystemSeams seams);
    ~ScopedFileSystemSeams();
    ScopedFileSystemSeams(const ScopedFileSystemSeams&) = delete;
    ScopedFileSystemSeams& operator=(const ScopedFileSystemSeams&) = delete;

private:
    FileSystemSeams seams_;
    const FileSystemSeams* previous_;
};

// The seams' calls; without a seam they do nothing (the faults answer 0).
int UnlinkFault(const std::string& path);
void FolderFileDone(const std::string& file);
void CopyWritten(const std::string& folder);
void CopyNamed(const std::string& folder);
int UnnamedFileFault(const std::string& folder);
void RemovalReached(const std::string& file);

}  // namespace DP::delete_detail
