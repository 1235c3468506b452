#pragma once

// Writes of the result services on one open result-database connection (not owned): selection and
// ignore changes, the delete targets of a session and the marking of deleted items. Each write is one
// immediate transaction (a scoped selection one per 500 groups) that also keeps the group sums, the
// session totals and the session's cached statistics right; the hint is filled after the commit.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/dpui_error.h"
#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_selection_records.h"
#include "deruravad/export.h"

struct sqlite3;

namespace DP {

class DP_API DpuiResultMutationService {
public:
    // One file, cloud file or folder item to delete.
    struct DP_API DeleteTarget {
        std::int64_t groupId = 0;
        std::int64_t itemIndex = 0;
        std::int64_t entityFileId = 0;  // files.id or cloud_files.id; 0 for a folder item
        std::string path;               // local path, cloud display path, or the folder's path
        std::int64_t sizeBytes = 0;
        bool isFolder = false;
        std::string sourceType;  // "local", "cloud", possibly empty for old rows
        std::string provider;
        std::string accountId;
        std::string providerFileId;

        DeleteTarget();
        DeleteTarget(const DeleteTarget&);
        DeleteTarget(DeleteTarget&&) noexcept;
        DeleteTarget& operator=(const DeleteTarget&);
        DeleteTarget& operator=(DeleteTarget&&) noexcept;
        ~DeleteTarget();
    };

    explicit DpuiResultMutationService(sqlite3* db) : db_(db) {}

    bool isOpen() const { return db_ != nullptr; }

    // --- selection and ignore (mutation_operations.cpp)
    // Groups done and groups in all, after each committed chunk of a scoped selection.
    using ProgressFunction = std::function<void(std::uint64_t done, std::uint64_t total)>;

    // One file item, or a folder item with the files directly inside its folder in every group.
    bool SetItemSelection(const DpuiSetItemSelectionRequest& request, DpuiMutationRefreshHint* hint,
                          DpuiError* error);
    // Several items of one session and type in one transaction. `skipped` receives the indexes of the
    // requests whose item was not selectable; true when at least one item was set.
    bool SetItemSelections(const std::vector<DpuiSetItemSelectionRequest>& requests,
                           std::vector<size_t>* skipped, DpuiMutationRefreshHint* hint, DpuiError* error);
    bool ApplyGroupSelection(const DpuiGroupSelectionRequest& request, DpuiMutationRefreshHint* hint,
                             DpuiError* error);
    bool ApplyBatchSelection(const DpuiBatchSelectionRequest& request, DpuiMutationRefreshHint* hint,
                             DpuiError* error);
    bool ApplyScopedSelection(const DpuiScopedSelectionRequest& request, DpuiMutationRefreshHint* hint,
                              DpuiError* error);
    bool ApplyScopedSelection(const DpuiScopedSelectionRequest& request, DpuiMutationRefreshHint* hint,
                              DpuiError* error, const ProgressFunction& progress);
    bool IgnoreItem(const DpuiItemIgnoreMutationRequest& request, DpuiMutationRefreshHint* hint,
                    DpuiError* error);
    bool IgnoreGroup(const DpuiGroupIgnoreMutationRequest& request, DpuiMutationRefreshHint* hint,
                     DpuiError* error);

    // Every selected, not ignored file item (by group, then item index), then every selected folder item
    // that holds none of those files directly. A group id of 0 or below means the whole session.
    bool QuerySelectedForDelete(std::int64_t sessionId, DpuiGroupType groupType, std::int64_t groupId,
                                std::vector<DeleteTarget>* targets, DpuiError* error) const;

    // In one immediate transaction (a savepoint of the caller's transaction when one is open on the
    // connection): the targets' items become ignored and unselected, cloud rows 'deleted', empty folders
    // of fully removed folder items are removed and marked, the touched groups are recomputed, the
    // session's deleted and selected totals and cached statistics follow. Only item rows this call changed
    // count in the deleted totals.
    bool MarkItemsDeleted(std::int64_t sessionId, DpuiGroupType groupType,
                          const std::vector<DeleteTarget>& targets, DpuiMutationRefreshHint* hint,
                          DpuiError* error);

private:
    sqlite3* db_;
};

}  // namespace DP
