/*
 * Builds the outcome records of the local file operations, files errno values under category
 * words, and walks the direct files of a folder. The walk lists the whole folder before it calls
 * the single-file operation on each file, and it stops at the first failure. Test seams sit behind
 * one file-wide pointer that ScopedFileSystemSeams sets and restores. Each seam call reads that
 * pointer, so with no scope alive the faults answer 0 and the notifications do nothing.
 */
#include "delete/file_operation_outcome.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_moves.h"

namespace DP::delete_detail {
namespace {

// Null means no seams. Each ScopedFileSystemSeams points it at its own copy and puts back the
// previous value, so nested scopes act as a stack.
const FileSystemSeams* g_seams = nullptr;

}  // namespace

DeleteItemProgress MakeResult(const std::string& path, bool success, const std::string& category,
                              const std::string& message) {
    // The size is left at 0 here; the delete run puts the target's recorded size in its place when
    // it sees 0.
    return DeleteItemProgress(path, 0, success, category, message);
}

DeleteItemProgress MakeFailure(const std::string& path, const std::string& category,
                               const std::string& message) {
    return MakeResult(path, false, category, message);
}

// Returns pointers to the shared category constants, which callers compare against an outcome's
// errorCategory.
const char* CategorizeWin32Error(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kPermissionDenied;
        case ETXTBSY:
        case EBUSY:
            return kFileInUse;
        case ENOENT:
        case ENOTDIR:
            return kNotFound;
        case ENAMETOOLONG:
            return kPathTooLong;
        default:
            return kUnknown;
    }
}

std::string SystemMessage(int error) {
    return platform::ErrnoDescription(error);
}

std::string FormatWin32Error(const std::string& stage, int error) {
    return stage + ": Win32 error " + std::to_string(static_cast<unsigned>(error)) + " (" +
           SystemMessage(error) + ")";
}

std::string FormatUnknownWin32Error(const std::string& stage, const std::string& detail) {
    return stage + ": Win32 error unknown (" + detail + ")";
}

bool ConvertsToSystemPath(const std::string& path) {
    // c_str() ends at the first NUL, so such a path would reach the system shorter than it is
    // here.
    return path.find('\0') == std::string::npos;
}

DeleteItemProgress DirectFilesFailureOutcome(const std::string& folder, const DirectFilesFailure& failure) {
    const int error = failure.error;
    switch (failure.step) {
        case DirectFilesFailure::Step::Open:
            // A folder that cannot be opened for a reason other than a missing folder or a denied
            // access still counts as permission_denied, but with the system's own text.
            if (error == ENOENT || error == ENOTDIR)
                return MakeFailure(folder, kNotFound, "folder not found");
            if (error == EACCES || error == EPERM)
                return MakeFailure(folder, kPermissionDenied, "folder not readable");
            return MakeFailure(folder, kPermissionDenied, SystemMessage(error));
        case DirectFilesFailure::Step::Read:
            return MakeFailure(folder, kUnknown, "folder listing failed: " + SystemMessage(error));
        case DirectFilesFailure::Step::Entry:
            // An entry failure is built after the switch, filed under the category of its own
            // errno.
            break;
    }
    return MakeFailure(folder, CategorizeWin32Error(error),
                       "folder entry cannot be examined: " + failure.entry + ": " + SystemMessage(error));
}

DeleteItemProgress ForEachDirectFile(
    const std::string& folderPath,
    const std::function<DeleteItemProgress(const std::string&)>& fileOperation) {
    // An empty path is refused before stat, so it never reaches the system.
    if (folderPath.empty())
        return MakeFailure(folderPath, kNotFound, "empty folder path");
    if (!ConvertsToSystemPath(folderPath))
        return MakeFailure(folderPath, kUnknown, kPathConversionFailed);
    struct stat st {};
    // stat follows links, so a link to a folder is walked. A path that exists but is not a folder
    // gets the same outcome as a missing one.
    if (::stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return MakeFailure(folderPath, kNotFound, "folder not found");

    // The whole listing first: the operations change the folder, which must not change what is listed.
    std::vector<DirectFile> files;
    DirectFilesFailure failure;
    if (!ListDirectFiles(folderPath, true, &files, &failure, [&](std::size_t index) {
            // Without a listingFault seam the hook answers 0, and the listing reads every entry.
            return g_seams && g_seams->listingFault ? g_seams->listingFault(folderPath, index) : 0;
        }))
        return DirectFilesFailureOutcome(folderPath, failure);
    // Files are handled in listing order. On a failure the files before it are already done and
    // the files after it are untouched. The returned outcome carries the folder's path with the
    // file's category and message.
    for (const DirectFile& file : files) {
        DeleteItemProgress outcome = fileOperation(file.path);
        // Runs after every file, the failing one included, before the result is checked.
        FolderFileDone(file.path);
        if (!outcome.success)
            return MakeFailure(folderPath, outcome.errorCategory, outcome.errorMessage);
    }
    // An empty folder also succeeds, with no category and no message.
    return MakeResult(folderPath, true, "", "");
}

ScopedFileSystemSeams::ScopedFileSystemSeams(FileSystemSeams seams)
    : seams_(std::move(seams)), previous_(g_seams) {
    // g_seams points into this object, which is one reason copying is deleted: a copy would not be
    // the object g_seams names.
    g_seams = &seams_;
}

ScopedFileSystemSeams::~ScopedFileSystemSeams() {
    g_seams = previous_;
}

int UnlinkFault(const std::string& path) {
    return g_seams && g_seams->unlinkFault ? g_seams->unlinkFault(path) : 0;
}

void FolderFileDone(const std::string& file) {
    if (g_seams && g_seams->folderFileDone)
        g_seams->folderFileDone(file);
}

void CopyWritten(const std::string& folder) {
    if (g_seams && g_seams->copyWritten)
        g_seams->copyWritten(folder);
}

void CopyNamed(const std::string& folder) {
    if (g_seams && g_seams->copyNamed)
        g_seams->copyNamed(folder);
}

int UnnamedFileFault(const std::string& folder) {
    return g_seams && g_seams->unnamedFileFault ? g_seams->unnamedFileFault(folder) : 0;
}

void RemovalReached(const std::string& file) {
    if (g_seams && g_seams->removalReached)
        g_seams->removalReached(file);
}

}  // namespace DP::delete_detail
