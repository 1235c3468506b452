// Moves to the freedesktop trash (policy "move_to_trash").
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "delete/file_operation_outcome.h"
#include "delete/trash_context.h"
#include "deruravad/delete_file_operation.h"

namespace DP {
namespace {

using namespace delete_detail;

// A failed trash move as an outcome: its category and its text.
DeleteItemProgress TrashFailureOutcome(const std::string& path, const platform::TrashFailure& failure) {
    const char* category = kUnknown;
    switch (failure.kind) {
        case platform::TrashErrorKind::NotFound:
            category = kNotFound;
            break;
        case platform::TrashErrorKind::PermissionDenied:
            category = kPermissionDenied;
            break;
        case platform::TrashErrorKind::Busy:
            category = kFileInUse;
            break;
        case platform::TrashErrorKind::NameTooLong:
            category = kPathTooLong;
            break;
        case platform::TrashErrorKind::Other:
            break;
    }
    return MakeFailure(path, category, failure.message);
}

// The trash's record keeps an absolute path.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    return ec ? path : absolute;
}

}  // namespace

std::shared_ptr<DeleteTrashContext> DpuiDeleteFileOperation::CreateTrashContext() {
    return std::make_shared<DeleteTrashContext>();
}

namespace delete_detail {

// A file the run checked is confirmed right before the move, which leaves its held folder by a rename into
// the trash folder that the context holds: no path is looked up between the two.
DeleteItemProgress MoveFileToTrash(const RemovalSource& file, DeleteTrashContext* context) {
    const std::string& path = file.path();
    if (path.empty())
        return MakeFailure(path, kNotFound, "empty path");
    if (!context)
        return MakeFailure(path, kUnknown, "trash context is null");
    if (!ConvertsToSystemPath(ToLongPath(path)))
        return MakeFailure(path, kUnknown, kPathConversionFailed);
    if (const char* refusal = file.Confirm())
        return MakeFailure(path, kUnknown, refusal);
    struct stat st {};
    platform::UniqueFd opened;
    int folder = -1;
    std::string name;
    int error = file.Examine(&st);
    if (error == 0)
        error = file.Entry(&opened, &folder, &name);
    if (error != 0)
        return MakeFailure(path, CategorizeWin32Error(error), FormatWin32Error("path_validation", error));
    platform::TrashFailure failure;
    if (!context->MoveToTrash(folder, name, AbsolutePath(path), st.st_dev, &failure))
        return TrashFailureOutcome(path, failure);
    return MakeResult(path, true, "", "");
}

}  // namespace delete_detail

DeleteItemProgress DpuiDeleteFileOperation::DeleteToRecycleBin(const std::string& path,
                                                               DeleteTrashContext* context) {
    return MoveFileToTrash(RemovalSource::AtPath(path), context);
}

DeleteItemProgress DpuiDeleteFileOperation::DeleteToRecycleBin(const std::string& path) {
    DeleteTrashContext context;
    return DeleteToRecycleBin(path, &context);
}

DeleteItemProgress DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin(const std::string& folderPath,
                                                                                DeleteTrashContext* context) {
    return ForEachDirectFile(
        folderPath, [context](const std::string& file) { return DeleteToRecycleBin(file, context); });
}

}  // namespace DP
