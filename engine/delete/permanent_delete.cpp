// Permanent deletes (policy "permanent"): unlink, which needs the folder's write right and not the file's,
// so read-only files go without a step of their own.
#include "delete/file_operation_outcome.h"
#include "deruravad/delete_file_operation.h"

namespace DP {

using namespace delete_detail;

namespace delete_detail {

DeleteItemProgress PermanentDeleteFile(const RemovalSource& file) {
    const std::string& path = file.path();
    if (path.empty())
        return MakeFailure(path, kNotFound, "empty path");
    if (!ConvertsToSystemPath(ToLongPath(path)))
        return MakeFailure(path, kUnknown, kPathConversionFailed);
    if (const char* refusal = file.Confirm())
        return MakeFailure(path, kUnknown, refusal);
    // unlink never removes a folder (EISDIR), and removes a symbolic link as itself.
    if (const int error = file.Unlink(); error != 0)
        return MakeFailure(path, CategorizeWin32Error(error), SystemMessage(error));
    return MakeResult(path, true, "", "");
}

}  // namespace delete_detail

DeleteItemProgress DpuiDeleteFileOperation::PermanentDelete(const std::string& path) {
    return PermanentDeleteFile(RemovalSource::AtPath(path));
}

DeleteItemProgress DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles(const std::string& folderPath) {
    return ForEachDirectFile(folderPath, [](const std::string& file) { return PermanentDelete(file); });
}

}  // namespace DP
