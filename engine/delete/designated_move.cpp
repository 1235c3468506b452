// Moves into a designated folder (policy "move_to_designated"), named relative to the folder held open. A
// free name is claimed by the move itself: a rename that never replaces (RENAME_NOREPLACE) tries the file's
// own name and then the numbered ones, so a file that appears meanwhile is never overwritten. Across file
// systems the file is first copied into the folder under no name (or, where the file system cannot, a
// hidden temporary named by its run), which is then linked under a free name the same way; the source goes
// last, and any failure leaves it in place with no copy behind.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include <fcntl.h>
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

// "a.txt", then "a_1.txt" ... "a_999.txt" (the extension from the last dot; ".bashrc" has none and becomes
// ".bashrc_1"): names in the designated folder.
class FreeNameCandidates {
public:
    explicit FreeNameCandidates(const std::string& sourcePath) {
        const std::filesystem::path name = std::filesystem::path(sourcePath).filename();
        fileName_ = name.string();
        stem_ = name.stem().string();
        extension_ = name.extension().string();
    }
    std::string Candidate(int n) const {
        return n == 0 ? fileName_ : stem_ + "_" + std::to_string(n) + extension_;
    }

private:
    std::string fileName_, stem_, extension_;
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

// The copy is made and named in the held folder; when the source cannot go after all, the copy is taken
// back from that folder, and only while its name still holds it.
DeleteItemProgress MoveAcrossFileSystems(const RemovalSource& source, int folder,
                                         const std::string& folderPath, const FreeNameCandidates& names,
                                         const std::string& copyOwner) {
    const std::string& path = source.path();
    if (const char* refusal = source.Confirm())
        return MakeFailure(path, kUnknown, refusal);
    platform::FolderCopy copy;
    if (const int error = source.CopyInto(copy, folder, copyOwner, UnnamedFileFault(folderPath)); error != 0)
        return MakeFailure(path, kUnknown,
                           error == ESTALE ? kChangedSinceScan : FormatWin32Error(kCopyStage, error));
    CopyWritten(folderPath);
    std::string named;
    const int error = ClaimFreeName(
        names, [&copy](const std::string& name) { return copy.Name(name); }, &named);
    if (error != 0)
        return MakeFailure(path, kUnknown, FormatWin32Error(kCopyStage, error));
    platform::SyncFolder(folder);
    CopyNamed(folderPath);
    // The copy goes again unless the source is still the file copied and goes.
    const char* refusal = source.Confirm();
    const int unlinked = refusal ? 0 : source.Unlink();
    if (refusal || unlinked != 0) {
        copy.TakeBack();
        return refusal ? MakeFailure(path, kUnknown, refusal)
                       : MakeFailure(path, CategorizeWin32Error(unlinked),
                                     FormatWin32Error(kSourceDeleteStage, unlinked));
    }
    return MakeResult(path, true, "", "");
}

}  // namespace

namespace delete_detail {

int DesignatedFolder::HoldExisting() {
    struct stat st {};
    if (!folder_.valid() && ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        DeleteItemProgress ignored;
        return Hold(path_, &ignored);
    }
    return folder_.get();
}

int DesignatedFolder::Hold(const std::string& sourcePath, DeleteItemProgress* failure) {
    if (folder_.valid())
        return folder_.get();
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        *failure = MakeFailure(sourcePath, kPermissionDenied,
                               FormatUnknownWin32Error(kValidationStage, "target path is not a directory"));
        return -1;
    }
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    // A link the user named, as the folder or on its way, is followed here once.
    if (!ec)
        folder_.reset(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (ec || !folder_.valid() || ::fstat(folder_.get(), &st) != 0) {
        const int error = ec ? ec.value() : errno;
        folder_.reset();
        *failure = MakeFailure(sourcePath, kPermissionDenied, FormatWin32Error(kCreateStage, error));
        return -1;
    }
    device_ = st.st_dev;
    return folder_.get();
}

DeleteItemProgress MoveToDesignatedDirFor(const RemovalSource& source, DesignatedFolder& designated,
                                          const std::string& copyOwner) {
    const std::string& sourcePath = source.path();
    if (sourcePath.empty())
        return MakeFailure(sourcePath, kNotFound,
                           FormatUnknownWin32Error(kValidationStage, "empty source path"));
    if (designated.path().empty())
        return MakeFailure(sourcePath, kUnknown,
                           FormatUnknownWin32Error(kValidationStage, "empty target directory"));
    if (!ConvertsToSystemPath(ToLongPath(sourcePath)) || !ConvertsToSystemPath(ToLongPath(designated.path())))
        return MakeFailure(sourcePath, kUnknown,
                           FormatUnknownWin32Error(kValidationStage, kPathConversionFailed));
    DeleteItemProgress failure;
    const int folder = designated.Hold(sourcePath, &failure);
    if (folder < 0)
        return failure;

    const FreeNameCandidates names(sourcePath);
    // Same file system or not by device; a source that cannot be examined is reported by the rename.
    struct stat sourceSt {};
    const bool examined = source.Examine(&sourceSt) == 0;
    if (examined && sourceSt.st_dev != designated.device())
        return MoveAcrossFileSystems(source, folder, designated.path(), names, copyOwner);
    if (const char* refusal = source.Confirm())
        return MakeFailure(sourcePath, kUnknown, refusal);
    std::string taken;
    const int error = ClaimFreeName(
        names, [&](const std::string& name) { return source.RenameInto(folder, name); }, &taken);
    if (error == EXDEV)  // one file system mounted twice
        return MoveAcrossFileSystems(source, folder, designated.path(), names, copyOwner);
    if (error != 0)
        return MakeFailure(sourcePath, CategorizeMoveError(error),
                           FormatWin32Error(kSameFileSystemStage, error));
    return MakeResult(sourcePath, true, "", "");
}

}  // namespace delete_detail

DeleteItemProgress DpuiDeleteFileOperation::MoveToDesignatedDir(const std::string& sourcePath,
                                                                const std::string& designatedDir) {
    delete_detail::DesignatedFolder designated(designatedDir);
    return delete_detail::MoveToDesignatedDirFor(delete_detail::RemovalSource::AtPath(sourcePath), designated,
                                                 "");
}

DeleteItemProgress DpuiDeleteFileOperation::MoveFolderDirectFilesToDesignatedDir(
    const std::string& folderPath, const std::string& designatedDir) {
    return ForEachDirectFile(folderPath, [&designatedDir](const std::string& file) {
        return MoveToDesignatedDir(file, designatedDir);
    });
}

}  // namespace DP
