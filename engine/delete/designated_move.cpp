// Moves into a designated folder (policy "move_to_designated"). A free name is claimed by the move
// itself: a rename that never replaces (RENAME_NOREPLACE) tries the file's own name and then the numbered
// ones, so a file that appears meanwhile is never overwritten. Across file systems the file is first
// copied into the folder under no name (or, where the file system cannot, a hidden temporary named by its
// run), which is then linked under a free name the same way; the source goes last, and any failure leaves
// it in place with no copy behind.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "delete/file_operation_outcome.h"
#include "deruravad/delete_file_operation.h"
#include "platform/file_moves.h"

namespace DP {
namespace {

using namespace delete_detail;

constexpr int kLastNumberedName = 999;
constexpr const char* kValidationStage = "target_directory_validation";
constexpr const char* kCreateStage = "target_directory_create";
constexpr const char* kSameFileSystemStage = "same_drive_move";
constexpr const char* kCopyStage = "cross_drive_copy";
constexpr const char* kSourceDeleteStage = "source_delete";

// The categories of a failed rename within one file system.
const char* CategorizeMoveError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kPermissionDenied;
        case ETXTBSY:
        case EBUSY:
            return kFileInUse;
        case ENOENT:
            return kNotFound;
        default:
            return kUnknown;
    }
}

// "a.txt" in the folder, then "a_1.txt" ... "a_999.txt" (the extension from the last dot; ".bashrc" has
// none and becomes ".bashrc_1").
class FreeNameCandidates {
public:
    FreeNameCandidates(const std::string& folder, const std::string& sourcePath) {
        const std::filesystem::path name = std::filesystem::path(sourcePath).filename();
        prefix_ = folder.back() == '/' ? folder : folder + "/";
        fileName_ = name.string();
        stem_ = name.stem().string();
        extension_ = name.extension().string();
    }
    std::string Candidate(int n) const {
        return n == 0 ? prefix_ + fileName_ : prefix_ + stem_ + "_" + std::to_string(n) + extension_;
    }

private:
    std::string prefix_, fileName_, stem_, extension_;
};

// Claims the first free candidate with claim (a rename or a link, which fail with EEXIST on a taken
// name): 0, or the errno of the first failure other than a taken name (EEXIST when all are taken). *taken
// receives the name claimed.
int ClaimFreeName(const FreeNameCandidates& names, const std::function<int(const std::string&)>& claim,
                  std::string* taken) {
    for (int n = 0; n <= kLastNumberedName; ++n) {
        const std::string candidate = names.Candidate(n);
        const int error = claim(candidate);
        if (error == 0) {
            *taken = candidate;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

DeleteItemProgress MoveAcrossFileSystems(const RemovalSource& source, const std::string& folder,
                                         const FreeNameCandidates& names, const std::string& copyOwner) {
    const std::string& path = source.path();
    if (const char* refusal = source.Confirm())
        return MakeFailure(path, kUnknown, refusal);
    platform::FolderCopy copy;
    if (const int error = source.CopyInto(copy, folder, copyOwner, UnnamedFileFault(folder)); error != 0)
        return MakeFailure(path, kUnknown,
                           error == ESTALE ? kChangedSinceScan : FormatWin32Error(kCopyStage, error));
    CopyWritten(folder);
    std::string named;
    const int error = ClaimFreeName(
        names, [&copy](const std::string& name) { return copy.Name(name); }, &named);
    if (error != 0)
        return MakeFailure(path, kUnknown, FormatWin32Error(kCopyStage, error));
    platform::SyncFolder(folder);
    // The copy goes again unless the source is still the file copied and goes.
    const char* refusal = source.Confirm();
    const int unlinked = refusal ? 0 : source.Unlink();
    if (refusal || unlinked != 0) {
        ::unlink(named.c_str());
        return refusal ? MakeFailure(path, kUnknown, refusal)
                       : MakeFailure(path, CategorizeWin32Error(unlinked),
                                     FormatWin32Error(kSourceDeleteStage, unlinked));
    }
    return MakeResult(path, true, "", "");
}

}  // namespace

namespace delete_detail {

DeleteItemProgress MoveToDesignatedDirFor(const RemovalSource& source, const std::string& designatedDir,
                                          const std::string& copyOwner) {
    const std::string& sourcePath = source.path();
    if (sourcePath.empty())
        return MakeFailure(sourcePath, kNotFound,
                           FormatUnknownWin32Error(kValidationStage, "empty source path"));
    if (designatedDir.empty())
        return MakeFailure(sourcePath, kUnknown,
                           FormatUnknownWin32Error(kValidationStage, "empty target directory"));
    const std::string& folder = ToLongPath(designatedDir);
    if (!ConvertsToSystemPath(ToLongPath(sourcePath)) || !ConvertsToSystemPath(folder))
        return MakeFailure(sourcePath, kUnknown,
                           FormatUnknownWin32Error(kValidationStage, kPathConversionFailed));
    struct stat folderSt {};
    if (::stat(folder.c_str(), &folderSt) == 0 && !S_ISDIR(folderSt.st_mode))
        return MakeFailure(sourcePath, kPermissionDenied,
                           FormatUnknownWin32Error(kValidationStage, "target path is not a directory"));

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::stat(folder.c_str(), &folderSt) != 0) {
        const int error = ec ? ec.value() : errno;
        return MakeFailure(sourcePath, kPermissionDenied, FormatWin32Error(kCreateStage, error));
    }

    const FreeNameCandidates names(folder, sourcePath);
    // Same file system or not by device; a source that cannot be examined is reported by the rename.
    struct stat sourceSt {};
    const bool examined = source.Examine(&sourceSt) == 0;
    if (examined && sourceSt.st_dev != folderSt.st_dev)
        return MoveAcrossFileSystems(source, folder, names, copyOwner);
    if (const char* refusal = source.Confirm())
        return MakeFailure(sourcePath, kUnknown, refusal);
    std::string taken;
    const int error = ClaimFreeName(
        names, [&source](const std::string& name) { return source.RenameNoReplace(name); }, &taken);
    if (error == EXDEV)  // one file system mounted twice
        return MoveAcrossFileSystems(source, folder, names, copyOwner);
    if (error != 0)
        return MakeFailure(sourcePath, CategorizeMoveError(error),
                           FormatWin32Error(kSameFileSystemStage, error));
    return MakeResult(sourcePath, true, "", "");
}

}  // namespace delete_detail

DeleteItemProgress DpuiDeleteFileOperation::MoveToDesignatedDir(const std::string& sourcePath,
                                                                const std::string& designatedDir) {
    return delete_detail::MoveToDesignatedDirFor(delete_detail::RemovalSource::AtPath(sourcePath),
                                                 designatedDir, "");
}

DeleteItemProgress DpuiDeleteFileOperation::MoveFolderDirectFilesToDesignatedDir(
    const std::string& folderPath, const std::string& designatedDir) {
    return ForEachDirectFile(folderPath, [&designatedDir](const std::string& file) {
        return MoveToDesignatedDir(file, designatedDir);
    });
}

}  // namespace DP
