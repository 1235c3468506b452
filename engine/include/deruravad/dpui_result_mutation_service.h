#pragma once

// Writes of the result services on one open result-database connection (not owned): the delete targets
// of a session and the marking of deleted items.
#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_error.h"
#include "deruravad/dpui_mutation_refresh_hint.h"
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

    // Every selected, not ignored file item (by group, then item index), then every selected folder item
    // that holds none of those files directly. A group id of 0 or below means the whole session.
    bool QuerySelectedForDelete(std::int64_t sessionId, DpuiGroupType groupType, std::int64_t groupId,
                                std::vector<DeleteTarget>* targets, DpuiError* error) const;

    // In one immediate transaction: the targets' items become ignored and unselected, cloud rows
    // 'deleted', empty folders of fully removed folder items are removed and marked, the touched groups
    // are recomputed, the session's deleted and selected totals and cached statistics follow. Only item
    // rows this call changed count in the deleted totals.
    bool MarkItemsDeleted(std::int64_t sessionId, DpuiGroupType groupType,
                          const std::vector<DeleteTarget>& targets, DpuiMutationRefreshHint* hint,
                          DpuiError* error);

private:
    sqlite3* db_;
};

}  // namespace DP
