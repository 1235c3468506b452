#include "delete/file_operation_outcome.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_moves.h"

namespace DP::delete_detail {
namespace {

const FileSystemSeams* g_seams = nullptr;

std::string JoinPath(const std::string& folder, const char* name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

class DirStream {
public:
    explicit DirStream(DIR* dir) : dir_(dir) {}
    ~DirStream() {
        if (dir_)
            ::closedir(dir_);
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

DeleteItemProgress MakeResult(const std::string& path, bool success, const std::string& category,
                              const std::string& message) {
    return DeleteItemProgress(path, 0, success, category, message);
}

DeleteItemProgress MakeFailure(const std::string& path, const std::string& category,
                               const std::string& message) {
    return MakeResult(path, false, category, message);
}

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
    return path.find('\0') == std::string::npos;
}

DeleteItemProgress ForEachDirectFile(
    const std::string& folderPath,
    const std::function<DeleteItemProgress(const std::string&)>& fileOperation) {
    if (folderPath.empty())
        return MakeFailure(folderPath, kNotFound, "empty folder path");
    if (!ConvertsToSystemPath(folderPath))
        return MakeFailure(folderPath, kUnknown, kPathConversionFailed);
    struct stat st {};
    if (::stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return MakeFailure(folderPath, kNotFound, "folder not found");

    DirStream dir(::opendir(folderPath.c_str()));
    if (!dir.get()) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return MakeFailure(folderPath, kPermissionDenied, "folder not readable");
        return MakeFailure(folderPath, kPermissionDenied, SystemMessage(error));
    }
    // The whole listing first: the operations change the folder, which must not change what is listed.
    std::vector<std::string> files;
    for (std::size_t index = 0;; ++index) {
        int fault = 0;
        if (g_seams && g_seams->listingFault)
            fault = g_seams->listingFault(folderPath, index);
        errno = 0;
        const dirent* entry = fault == 0 ? ::readdir(dir.get()) : nullptr;
        if (!entry) {
            const int error = fault != 0 ? fault : errno;
            if (error != 0)
                return MakeFailure(folderPath, kUnknown, "folder listing failed: " + SystemMessage(error));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat entrySt {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &entrySt, 0) == 0 && S_ISREG(entrySt.st_mode))
            files.push_back(JoinPath(folderPath, entry->d_name));
    }
    for (const std::string& file : files) {
        DeleteItemProgress outcome = fileOperation(file);
        FolderFileDone(file);
        if (!outcome.success)
            return MakeFailure(folderPath, outcome.errorCategory, outcome.errorMessage);
    }
    return MakeResult(folderPath, true, "", "");
}

ScopedFileSystemSeams::ScopedFileSystemSeams(FileSystemSeams seams)
    : seams_(std::move(seams)), previous_(g_seams) {
    g_seams = &seams_;
}

ScopedFileSystemSeams::~ScopedFileSystemSeams() {
    g_seams = previous_;
}

int UnlinkPath(const std::string& path) {
    if (g_seams && g_seams->unlinkPath)
        return g_seams->unlinkPath(path);
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

void FolderFileDone(const std::string& file) {
    if (g_seams && g_seams->folderFileDone)
        g_seams->folderFileDone(file);
}

void CopyWritten(const std::string& folder) {
    if (g_seams && g_seams->copyWritten)
        g_seams->copyWritten(folder);
}

int UnnamedFileFault(const std::string& folder) {
    return g_seams && g_seams->unnamedFileFault ? g_seams->unnamedFileFault(folder) : 0;
}

}  // namespace DP::delete_detail
