#pragma once

// Local file operations of a delete run: move to the trash, delete permanently, move into a designated
// folder, each for one file or for the direct files of one folder. Every outcome is a
// DeleteItemProgress carrying the caller's path, size 0, and on failure a category word and a message;
// nothing is thrown. A symbolic link is handled as itself, never its target.
#include <memory>
#include <string>
#include <vector>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_delete_prechecks.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "deruravad/export.h"

namespace DP {

// Per-run state of the trash moves; opaque to callers.
class DeleteTrashContext;

class DP_API DpuiDeleteFileOperation {
public:
    DpuiDeleteFileOperation() = delete;

    // A trash context for a run of trash moves.
    static std::shared_ptr<DeleteTrashContext> CreateTrashContext();

    // Moves the file (a folder path: the folder as a whole) into the freedesktop trash of its file system;
    // a null context fails with "unknown".
    static DeleteItemProgress DeleteToRecycleBin(const std::string& path, DeleteTrashContext* context);
    // The same with a context of its own for this call.
    static DeleteItemProgress DeleteToRecycleBin(const std::string& path);
    // Every direct file of the folder to the trash; sub-folders and their contents stay.
    static DeleteItemProgress DeleteFolderDirectFilesToRecycleBin(const std::string& folderPath,
                                                                  DeleteTrashContext* context);

    // Unlinks the file at once; a folder is refused ("permission_denied") and stays.
    static DeleteItemProgress PermanentDelete(const std::string& path);
    static DeleteItemProgress PermanentDeleteFolderDirectFiles(const std::string& folderPath);

    // Moves the file into the designated folder (created when missing) under its own name or the first
    // free numbered one ("a.txt", "a_1.txt" ... "a_999.txt"); an existing file is never replaced.
    static DeleteItemProgress MoveToDesignatedDir(const std::string& sourcePath,
                                                  const std::string& designatedDir);
    static DeleteItemProgress MoveFolderDirectFilesToDesignatedDir(const std::string& folderPath,
                                                                   const std::string& designatedDir);

    // For MoveToTrash only (other policies: an empty result): the targets grouped by mount point; a mount
    // that is remote, read-only, or neither the home folder's file system nor one with a usable top-level
    // trash is listed without trash, with its count and bytes. The trash has no size limit, so no mount
    // is listed as full.
    static RecycleBinCheckResult CheckRecycleBinCapacity(
        const std::vector<DpuiResultMutationService::DeleteTarget>& targets, DeletePolicy policy);
};

}  // namespace DP
