#pragma once

// The program's entry point to result sessions: one facade owns a read-only query connection and a
// read-write mutation connection to one result database and serves the thread that constructed it.
// No operation throws; each answers false (or an empty value) and fills the caller's error record.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/delete_journal_records.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_result_db_service.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "deruravad/dpui_result_records.h"
#include "deruravad/dpui_selection_records.h"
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
    // Brings the database to the current schema (missing tables, columns and indexes, older rows filled),
    // the step the settings sync takes first; the program takes it when it opens a result.
    bool InitializeResultSchema(DpuiError* error) const;
    // Replaces the 'file_path' ignore rules and every folder priority rule in one write. A rule entry is
    // "<priority>\t<folder>", or the folder alone with its 1-based position as priority.
    bool SyncSettingsToDb(const std::vector<std::string>& ignoredPaths,
                          const std::vector<std::string>& folderRules, DpuiError* error) const;

    // --- result pages and sessions (facade_result_pages.cpp)
    // The session, its statistics, the first group page, the selected totals and, when asked, the first
    // group's items, in one call; the session must be "completed" or "canceled". `state` is written only on
    // success.
    bool OpenResultPage(const DpuiOpenResultPageRequest& request, DpuiResultPageState* state,
                        DpuiError* error) const;
    // One group page of an openable session, without the session's statistics and selected totals that
    // OpenResultPage reads beside it; the same rows, page and errors as OpenResultPage's group page.
    bool QueryGroupList(const DpuiOpenResultPageRequest& request, std::vector<DpuiGroupListItem>* groups,
                        DpuiPageResult* page, DpuiError* error) const;
    bool FocusGroup(const DpuiFocusGroupRequest& request, DpuiGroupListItem* group,
                    std::vector<DpuiGroupItemView>* items, DpuiSelectionSummary* summary,
                    DpuiError* error) const;
    bool QueryGroupItems(int64_t sessionId, int32_t groupType, int64_t groupId, const DpuiItemFilter& filter,
                         const DpuiSortOption& sort, const DpuiPageOption& page, DpuiGroupListItem* group,
                         std::vector<DpuiGroupItemView>* items, DpuiPageResult* pageResult,
                         DpuiSelectionSummary* summary, DpuiError* error) const;
    bool GetSession(int64_t sessionId, DpuiSessionInfo* session, DpuiError* error) const;
    // Newest first; limit 0 lists 16. A database without a sessions table yet lists none.
    bool ListRecentSessions(uint32_t limit, std::vector<DpuiSessionInfo>* sessions, DpuiError* error) const;
    bool GetOverviewStats(int64_t sessionId, DpuiOverviewStats* stats, DpuiError* error) const;
    bool GetCategoryStats(int64_t sessionId, std::vector<DpuiCategoryStat>* stats, DpuiError* error) const;
    bool GetSelectionSummary(int64_t sessionId, DpuiSelectionSummary* summary, DpuiError* error) const;
    // A PNG of the item at the requested size, cached beside the database.
    bool GetThumbnail(int64_t sessionId, int64_t fileId, int32_t width, int32_t height,
                      DpuiThumbnailResult* result, DpuiError* error) const;
    // The local path of a `files` row; empty when unknown, when closed or from another thread.
    std::string GetFilePathFromFileId(int64_t fileId) const;
    // Deletes the session with its result rows, delete journal and cached thumbnails.
    bool DeleteSession(int64_t sessionId, DpuiError* error) const;

    // --- selection and ignore (facade_selection.cpp); each write drops the cached item pages it touched
    using ProgressFunction = DpuiResultMutationService::ProgressFunction;
    bool SetItemSelection(const DpuiSetItemSelectionRequest& request, DpuiMutationRefreshHint* hint,
                          DpuiError* error) const;
    bool ApplyGroupSelection(const DpuiGroupSelectionRequest& request, DpuiMutationRefreshHint* hint,
                             DpuiError* error) const;
    // Chunks of 500 groups; the progress function runs on this thread between chunks and may call this
    // facade (a close is deferred to the end, an open or another scoped selection answers Busy).
    bool ApplyScopedSelection(const DpuiScopedSelectionRequest& request, DpuiMutationRefreshHint* hint,
                              DpuiError* error) const;
    bool ApplyScopedSelection(const DpuiScopedSelectionRequest& request, DpuiMutationRefreshHint* hint,
                              DpuiError* error, const ProgressFunction& progress) const;
    bool ApplyBatchSelection(const DpuiBatchSelectionRequest& request, DpuiMutationRefreshHint* hint,
                             DpuiError* error) const;
    bool IgnoreItemMutation(const DpuiItemIgnoreMutationRequest& request, DpuiMutationRefreshHint* hint,
                            DpuiError* error) const;
    bool IgnoreGroupMutation(const DpuiGroupIgnoreMutationRequest& request, DpuiMutationRefreshHint* hint,
                             DpuiError* error) const;
    bool IgnoreFileMutation(int64_t sessionId, int32_t groupType, int64_t groupId, int64_t fileId,
                            DpuiMutationRefreshHint* hint, DpuiError* error) const;
    // The text an ignore of the file records: a local file's path, a cloud file's display path (the text
    // the cloud scan matches ignore rules on). NotFound when the file has no active item in the group.
    bool GetIgnorePathOfFile(int64_t sessionId, int32_t groupType, int64_t groupId, int64_t fileId,
                             std::string* path, DpuiError* error) const;
    // Group id 0 updates every normal group and answers only the session totals in `state.summary`.
    bool UpdateGroupSelection(const DpuiUpdateGroupSelectionRequest& request, DpuiGroupSelectionState* state,
                              DpuiError* error) const;
    // One transaction for all entries; PartialFailure (first skipped file id in the detail) when some
    // entries were skipped, NotFound when none applied.
    bool BatchUpdateSelection(const DpuiBatchUpdateSelectionRequest& request, DpuiGroupSelectionState* state,
                              DpuiError* error) const;
    bool UpdateMultipleGroupsSelection(int64_t sessionId, int32_t groupType,
                                       const std::vector<int64_t>& groupIds, int32_t action, int32_t rule,
                                       DpuiSelectionSummary* summary, DpuiError* error) const;
    bool UpdateCurrentFilterSelection(int64_t sessionId, int32_t groupType, const DpuiGroupFilter& filter,
                                      int32_t action, int32_t rule, DpuiSelectionSummary* summary,
                                      DpuiError* error) const;
    bool IgnoreGroupAndRefresh(const DpuiIgnoreGroupRequest& request, DpuiIgnoreResponse* response,
                               DpuiError* error) const;
    bool IgnoreFileAndRefresh(const DpuiIgnoreFileRequest& request, DpuiIgnoreResponse* response,
                              DpuiError* error) const;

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
    // True with the newest 'running' or not yet repaired operation in summary (ten fields filled); false,
    // the error untouched, for none and for a database without a journal yet.
    bool CheckInterruptedDelete(DpuiDeleteOperationSummary* summary, DpuiError* error) const;
    // 'running' operations (left by an earlier process) become 'interrupted'.
    bool MarkInterruptedDeleteResolved(DpuiError* error) const;
    // Marks the items that journalled deletes removed but the result database does not show yet; the
    // hint's repairedBytes counts those of runs that never reported their end (a removal that a later run
    // found gone counts only when the repair has committed its run's end).
    bool RepairDeletedItemsDbState(int64_t sessionId, DpuiGroupType groupType, DpuiMutationRefreshHint* hint,
                                   DpuiError* error) const;

private:
    friend class DpuiFacadeServiceTestAccess;

    bool CheckOwnerThread(DpuiError* error) const;
    sqlite3* RequireQueryDb(DpuiError* error) const;
    sqlite3* RequireMutationDb(DpuiError* error) const;
    bool RequireResultDbPair(sqlite3** queryDb, sqlite3** mutationDb, DpuiError* error) const;
    bool OpenResultDbPair(const std::string& pathUtf8, DpuiError* error) const;
    void CloseResultDbPair() const;

    // Run the body after the named guard with the thread's slots set to this facade's connections (the
    // slot of the role, or both), restored afterwards. The body receives the handles it may use.
    using DbBody = std::function<bool(sqlite3* queryDb, sqlite3* mutationDb)>;
    bool WithResultDbPair(DpuiError* error, const DbBody& body) const;
    bool WithQueryDb(DpuiError* error, const DbBody& body) const;
    bool WithMutationDb(DpuiError* error, const DbBody& body) const;
    // The mutation guard, then the query connection must be open ("query database is not open"); both slots.
    bool WithMutationThenQueryDb(DpuiError* error, const DbBody& body) const;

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
