#pragma once

// The program's entry point to result sessions: one facade owns a read-only query connection and a
// read-write mutation connection to one result database and serves the thread that constructed it.
// No operation throws; each answers false (or an empty value) and fills the caller's error record.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/delete_journal_records.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_result_db_service.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "deruravad/export.h"

struct sqlite3;

namespace DP {

class DP_API DpuiFacadeService {
public:
    DpuiFacadeService();
    ~DpuiFacadeService();
    DpuiFacadeService(const DpuiFacadeService&) = delete;
    DpuiFacadeService& operator=(const DpuiFacadeService&) = delete;

    // --- lifecycle (facade_lifecycle.cpp)
    // Opens the pair on an existing database in WAL mode; refused during a scoped selection mutation.
    bool OpenResultDb(const char* pathUtf8, DpuiError* error) const;
    // Closes the pair; allowed from any thread; deferred while a scoped selection mutation runs.
    void CloseResultDb() const;
    bool OpenDatabase(const char* pathUtf8, DpuiError* error) const { return OpenResultDb(pathUtf8, error); }
    void CloseDatabase() const { CloseResultDb(); }

    // --- settings sync (facade_settings_sync.cpp)
    // Replaces the 'file_path' ignore rules and every folder priority rule in one write. A rule entry is
    // "<priority>\t<folder>", or the folder alone with its 1-based position as priority.
    bool SyncSettingsToDb(const std::vector<std::string>& ignoredPaths,
                          const std::vector<std::string>& folderRules, DpuiError* error) const;

    // --- delete support (facade_delete_support.cpp)
    using DeleteTarget = DpuiResultMutationService::DeleteTarget;
    // The selected targets of a session (group id 0 or below: every group), on the query connection.
    bool QuerySelectedForDelete(int64_t sessionId, DpuiGroupType groupType, int64_t groupId,
                                std::vector<DeleteTarget>* targets, DpuiError* error) const;
    // One item as a target: a file by its file id, a folder by its negative item id
    // -(group id * 1000000 + item index + 1).
    bool QuerySingleDeleteTarget(int64_t sessionId, DpuiGroupType groupType, int64_t groupId, int64_t fileId,
                                 DeleteTarget* target, DpuiError* error) const;
    bool MarkItemsDeleted(int64_t sessionId, DpuiGroupType groupType,
                          const std::vector<DeleteTarget>& targets, DpuiMutationRefreshHint* hint,
                          DpuiError* error) const;
    // True with the newest 'running' or not yet repaired operation in summary (ten fields filled).
    bool CheckInterruptedDelete(DpuiDeleteOperationSummary* summary, DpuiError* error) const;
    // 'running' operations (left by an earlier process) become 'interrupted'.
    bool MarkInterruptedDeleteResolved(DpuiError* error) const;
    // Marks the items that journalled deletes removed but the result database does not show yet.
    bool RepairDeletedItemsDbState(int64_t sessionId, DpuiGroupType groupType, DpuiMutationRefreshHint* hint,
                                   DpuiError* error) const;

private:
    bool CheckOwnerThread(DpuiError* error) const;
    sqlite3* RequireQueryDb(DpuiError* error) const;
    sqlite3* RequireMutationDb(DpuiError* error) const;
    bool RequireResultDbPair(sqlite3** queryDb, sqlite3** mutationDb, DpuiError* error) const;
    bool OpenResultDbPair(const std::string& pathUtf8, DpuiError* error) const;
    void CloseResultDbPair() const;

    // Scoped selection mutations: the first refuses a nested one with Busy; the second runs on every
    // way out and performs a close that was deferred meanwhile.
    bool BeginScopedSelectionMutation(DpuiError* error) const;
    void FinishScopedSelectionMutation() const;

    mutable DpuiResultDbService queryDb_;
    mutable DpuiResultDbService mutationDb_;
    mutable std::string dbPath_;
    uint64_t ownerThreadId_ = 0;
};

}  // namespace DP
