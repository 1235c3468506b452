// The facade's selection and ignore operations: the mutation service's writes on the mutation connection,
// the cache invalidation they call for, scoped selections through the registry, and the state the window
// shows next.

#include <sqlite3.h>

#include "core/result_db_detail.h"
#include "deruravad/dpui_facade_service.h"
#include "results/facade_call.h"
#include "results/group_filter.h"
#include "results/group_items_query.h"
#include "results/group_lookups.h"
#include "results/keep_order.h"
#include "results/query_support.h"
#include "results/result_cache.h"
#include "results/scoped_selection.h"
#include "results/session_source.h"

namespace DP {
namespace {

// Maps a window action to a selection operation: both apply-rule actions give kApplyRule,
// select-all gives kSelectAll, and every other value, unknown ones included, falls through to
// kClearAll.
int32_t OperationOf(int32_t action) {
    switch (action) {
        case kActionApplyRule:
        case kActionApplyRuleAgain:
            return kApplyRule;
        case kActionSelectAll:
            return kSelectAll;
        default:
            return kClearAll;
    }
}

// Binds parameters 1 to 4 of a lookup of a file's item: session, group type, group, file.
void BindFileItemKey(sqlite3_stmt* stmt, int64_t sessionId, int32_t groupType, int64_t groupId,
                     int64_t fileId) {
    // Both lookups below share this binding, so their placeholders must stay in the order session,
    // group type, group, file; the group type is bound as GroupTypeFlag of the value, so the
    // column is matched against that form rather than the raw type.
    sqlite3_bind_int64(stmt, 1, sessionId);
    sqlite3_bind_int(stmt, 2, GroupTypeFlag(groupType));
    sqlite3_bind_int64(stmt, 3, groupId);
    sqlite3_bind_int64(stmt, 4, fileId);
}

// The item of a file in one group, on the given connection.
bool ResolveFileItem(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId, int64_t fileId,
                     int64_t* itemIndex, DpuiError* error) {
    // Only file items not yet ignored match, so a file already ignored in this group reads as not
    // found; LIMIT 1 takes a single row should the key match more than one.
    auto stmt = PrepareOrFail(
        db,
        "SELECT item_index FROM result_group_items WHERE session_id = ? AND group_type = ? AND "
        "group_id = ? AND entity_file_id = ?   AND item_kind = 'file' AND is_ignored = 0 LIMIT 1;",
        "resolve file to item failed", error);
    if (!stmt)
        return false;
    BindFileItemKey(stmt.get(), sessionId, groupType, groupId, fileId);
    // StepForRow reports a failed step and an empty result under separate messages; on either,
    // itemIndex is left untouched.
    if (!StepForRow(db, stmt.get(), "resolve file to item failed", "file not found in result group", error))
        return false;
    *itemIndex = sqlite3_column_int64(stmt.get(), 0);
    return true;
}

// What an ignore of a file item records: a local file's path, or a cloud file's display path (the text
// the cloud scan compares ignore rules with). A cloud item's id names a `cloud_files` row, never a `files`
// row.
bool ReadIgnorePath(sqlite3* db, int64_t sessionId, int32_t groupType, int64_t groupId, int64_t fileId,
                    std::string* path, DpuiError* error) {
    // When the cloud_files table does not exist the cloud branch becomes the literal NULL, so the
    // statement still prepares on a database without that table and a cloud item then yields a
    // NULL column.
    const std::string cloudPath = TableExists(db, "cloud_files")
                                      ? "(SELECT cf.display_path_utf8 FROM cloud_files cf WHERE cf.id = "
                                        "i.entity_file_id)"
                                      : "NULL";
    // The CASE picks the source per item by source_type, so one query serves local and cloud
    // items; the WHERE clause is the same key and not-ignored filter as in ResolveFileItem.
    auto stmt = PrepareOrFail(
        db,
        "SELECT CASE WHEN i.source_type = 'cloud' THEN " + cloudPath +
            " ELSE (SELECT f.path FROM files f WHERE f.id = i.entity_file_id) END FROM result_group_items i "
            "WHERE i.session_id = ? AND i.group_type = ? AND i.group_id = ? AND i.entity_file_id = ? AND "
            "i.item_kind = 'file' AND i.is_ignored = 0 LIMIT 1;",
        "read ignore path failed", error);
    if (!stmt)
        return false;
    BindFileItemKey(stmt.get(), sessionId, groupType, groupId, fileId);
    if (!StepForRow(db, stmt.get(), "read ignore path failed", "file not found in result group", error))
        return false;
    *path = ResultDbDetail::ColumnText(stmt.get(), 0);
    return true;
}

// Builds a scoped request limited to active groups, with the operation mapped by OperationOf;
// callers then add the group list or replace the whole filter, which also replaces the onlyActive
// set here.
DpuiScopedSelectionRequest ScopedRequest(int64_t sessionId, int32_t groupType, int32_t scope, int32_t action,
                                         int32_t rule) {
    DpuiScopedSelectionRequest request;
    request.sessionId = sessionId;
    request.groupType = groupType;
    request.scope = scope;
    request.filter.onlyActive = true;
    request.op = OperationOf(action);
    request.rule = rule;
    return request;
}

// A session whose source cannot be resolved counts as not cloud, since the resolve's error is
// dropped and the result is then false.
bool IsCloudSession(int64_t sessionId) {
    SessionSource source;
    return ResolveSessionSource(sessionId, &source, nullptr) && source.isCloud;
}

// Finishes the registry entry of a scoped selection on every way out.
template <typename Finish>
struct ScopeExit {
    Finish finish;
    ~ScopeExit() { finish(); }
};
// The deduction guide lets `ScopeExit finish{lambda}` deduce its own type, as ApplyScopedSelection
// does.
template <typename Finish>
ScopeExit(Finish) -> ScopeExit<Finish>;

}  // namespace

// Writes one item's selection through the mutation service on the second connection WithMutationDb
// hands over, then drops cached pages: each group the write reports, or the request's own group
// when it reports none. The caller's hint is filled only after a successful write.
bool DpuiFacadeService::SetItemSelection(const DpuiSetItemSelectionRequest& request,
                                         DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return GuardedFacadeCall("SetItemSelection", error, [&] {
        return WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            DpuiMutationRefreshHint written;
            if (!DpuiResultMutationService(db).SetItemSelection(request, &written, error))
                return false;
            // An empty affected list falls back to the request's group, so at least that group's
            // pages are dropped.
            if (written.affectedGroupIds.empty())
                InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            for (const int64_t groupId : written.affectedGroupIds)
                InvalidateResultCacheForGroup(request.sessionId, request.groupType, groupId);
            if (hint)
                *hint = written;
            return true;
        });
    });
}

// Applies a whole-group operation and hands the hint pointer straight to the service; only the
// request's group is invalidated, and only after the write succeeded.
bool DpuiFacadeService::ApplyGroupSelection(const DpuiGroupSelectionRequest& request,
                                            DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return GuardedFacadeCall("ApplyGroupSelection", error, [&] {
        return WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            if (!DpuiResultMutationService(db).ApplyGroupSelection(request, hint, error))
                return false;
            InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            return true;
        });
    });
}

// Runs the scoped selection without progress reports.
bool DpuiFacadeService::ApplyScopedSelection(const DpuiScopedSelectionRequest& request,
                                             DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return ApplyScopedSelection(request, hint, error, {});
}

// Clears the hint and error first, so a refusal by the owner-thread check or by
// BeginScopedSelectionMutation leaves an empty hint and that check's error. Once begun, the
// registry entry is finished on every way out, and the written hint reaches the caller even when
// the apply fails, so groups written before a failure are still reported.
bool DpuiFacadeService::ApplyScopedSelection(const DpuiScopedSelectionRequest& request,
                                             DpuiMutationRefreshHint* hint, DpuiError* error,
                                             const ProgressFunction& progress) const {
    return GuardedFacadeCall("ApplyScopedSelection", error, [&] {
        if (hint)
            *hint = DpuiMutationRefreshHint();
        SetDpuiError(error, DpuiErrorCode::Ok, "", "");
        if (!CheckOwnerThread(error) || !BeginScopedSelectionMutation(error))
            return false;
        // Declared only after Begin succeeded, so a failed Begin is never followed by a Finish.
        ScopeExit finish{[this] { FinishScopedSelectionMutation(); }};
        DpuiMutationRefreshHint written;
        const bool ok = WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            // Between chunks the pages of the session are dropped before the caller hears of progress.
            const ProgressFunction wrapped = [&](uint64_t done, uint64_t total) {
                if (!written.affectedGroupIds.empty())
                    InvalidateResultCacheForSession(request.sessionId);
                if (progress)
                    progress(done, total);
            };
            const bool applied =
                DpuiResultMutationService(db).ApplyScopedSelection(request, &written, error, wrapped);
            // Runs after the last chunk and even when the apply failed, since groups written
            // before the failure would otherwise keep stale pages.
            if (!written.affectedGroupIds.empty())
                InvalidateResultCacheForSession(request.sessionId);
            return applied;
        });
        if (hint)
            *hint = written;
        return ok;
    });
}

bool DpuiFacadeService::ApplyBatchSelection(const DpuiBatchSelectionRequest& request,
                                            DpuiMutationRefreshHint* hint, DpuiError* error) const {
    // A batch request is turned into a scoped one, so it passes the same owner-thread and registry
    // checks and gets the same invalidation as ApplyScopedSelection.
    return ApplyScopedSelection(ScopedFromBatch(request), hint, error, {});
}

// Ignores one item by index; the request's group is invalidated only after the service succeeds.
bool DpuiFacadeService::IgnoreItemMutation(const DpuiItemIgnoreMutationRequest& request,
                                           DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return GuardedFacadeCall("IgnoreItemMutation", error, [&] {
        return WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            if (!DpuiResultMutationService(db).IgnoreItem(request, hint, error))
                return false;
            InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            return true;
        });
    });
}

// Ignores a whole group; on success only that group's cached pages are dropped.
bool DpuiFacadeService::IgnoreGroupMutation(const DpuiGroupIgnoreMutationRequest& request,
                                            DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return GuardedFacadeCall("IgnoreGroupMutation", error, [&] {
        return WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            if (!DpuiResultMutationService(db).IgnoreGroup(request, hint, error))
                return false;
            InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            return true;
        });
    });
}

// Resolves the file to its item index on the mutation connection, then ignores that item through
// IgnoreItemMutation. The two steps run as separate WithMutationDb calls, and a file absent from
// the group or already ignored there fails at the first.
bool DpuiFacadeService::IgnoreFileMutation(int64_t sessionId, int32_t groupType, int64_t groupId,
                                           int64_t fileId, DpuiMutationRefreshHint* hint,
                                           DpuiError* error) const {
    return GuardedFacadeCall("IgnoreFileMutation", error, [&] {
        int64_t itemIndex = 0;
        const bool resolved = WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            return ResolveFileItem(db, sessionId, groupType, groupId, fileId, &itemIndex, error);
        });
        return resolved && IgnoreItemMutation({sessionId, groupType, groupId, itemIndex}, hint, error);
    });
}

// Reads, on the first connection WithQueryDb hands over, the text an ignore of this file would
// record; a null output is refused before any connection is taken.
bool DpuiFacadeService::GetIgnorePathOfFile(int64_t sessionId, int32_t groupType, int64_t groupId,
                                            int64_t fileId, std::string* path, DpuiError* error) const {
    return GuardedFacadeCall("GetIgnorePathOfFile", error, [&] {
        if (!path) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "path output is null", "");
            return false;
        }
        return WithQueryDb(error, [&](sqlite3* db, sqlite3*) {
            return ReadIgnorePath(db, sessionId, groupType, groupId, fileId, path, error);
        });
    });
}

// Applies an action to one group, or with groupId 0 to every active group of the type, and fills
// state for the window. Session ids below 1, negative group ids and a null state are refused
// before any database work.
bool DpuiFacadeService::UpdateGroupSelection(const DpuiUpdateGroupSelectionRequest& request,
                                             DpuiGroupSelectionState* state, DpuiError* error) const {
    return GuardedFacadeCall("UpdateGroupSelection", error, [&] {
        if (!state || request.sessionId < 1 || request.groupId < 0) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid update group selection request", "");
            return false;
        }
        return WithMutationThenQueryDb(error, [&](sqlite3*, sqlite3* db) {
            DpuiResultMutationService service(db);
            const int32_t op = OperationOf(request.action);
            // With groupId 0 only state->summary is filled; the other fields of state stay as the
            // caller passed them.
            if (request.groupId == 0) {
                // Every normal group: the whole session's pages go; there is no one group to read back.
                DpuiBatchSelectionRequest all;
                all.sessionId = request.sessionId;
                all.groupType = request.groupType;
                all.scope = kScopeActiveGroups;
                all.filter.onlyActive = true;
                all.op = op;
                all.rule = request.rule;
                if (!service.ApplyBatchSelection(all, nullptr, error))
                    return false;
                InvalidateResultCacheForSession(request.sessionId);
                // The totals are read on the same connection right after the batch write and the
                // session-wide invalidation.
                ReadSessionSelectionTotals(db, request.sessionId, &state->summary, error);
                return true;
            }
            if (!service.ApplyGroupSelection(
                    {request.sessionId, request.groupType, request.groupId, op, request.rule}, nullptr,
                    error))
                return false;
            InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            // LoadGroupSelectionState is given no connection here, unlike
            // LoadGroupSelectionStateOnConnection in BatchUpdateSelection; it runs after the
            // invalidation above.
            if (!LoadGroupSelectionState(request.sessionId, request.groupType, request.groupId, state, error))
                return false;
            ReadSessionSelectionTotals(db, request.sessionId, &state->summary, error);
            return true;
        });
    });
}

// Sets the selection of several files of one group in one service call. Files not found in the
// group are skipped, and so are items the service itself skips; the first skipped file id is
// reported as a PartialFailure in error while the call still returns true, so callers must check
// the error code on success too. For entries for files 7, 9 and 12 where 9 is not in the group,
// items for 7 and 12 are written and the detail reads file_id=9.
bool DpuiFacadeService::BatchUpdateSelection(const DpuiBatchUpdateSelectionRequest& request,
                                             DpuiGroupSelectionState* state, DpuiError* error) const {
    return GuardedFacadeCall("BatchUpdateSelection", error, [&] {
        if (!state || request.sessionId < 1 || request.groupId < 0 || request.entries.empty()) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid batch update selection request", "");
            return false;
        }
        return WithMutationThenQueryDb(error, [&](sqlite3*, sqlite3* db) {
            std::vector<DpuiSetItemSelectionRequest> items;
            std::vector<int64_t> itemFiles;
            int64_t firstSkipped = 0;
            // Each file is resolved on the write connection; firstSkipped of 0 means nothing has
            // been skipped yet.
            for (const auto& entry : request.entries) {
                int64_t itemIndex = 0;
                // A local error keeps the NotFound of a skipped file out of the caller's error.
                DpuiError resolveError;
                if (!ResolveFileItem(db, request.sessionId, request.groupType, request.groupId, entry.fileId,
                                     &itemIndex, &resolveError)) {
                    // Any failure other than NotFound aborts the whole batch before anything is
                    // written.
                    if (resolveError.code != DpuiErrorCode::NotFound) {
                        if (error)
                            *error = resolveError;
                        return false;
                    }
                    if (firstSkipped == 0)
                        firstSkipped = entry.fileId;
                    continue;
                }
                DpuiSetItemSelectionRequest item;
                item.sessionId = request.sessionId;
                item.groupType = request.groupType;
                item.groupId = request.groupId;
                item.itemIndex = itemIndex;
                item.selected = entry.selected;
                item.fileId = entry.fileId;
                items.push_back(item);
                // itemFiles runs parallel to items, so an index the service reports as skipped
                // maps back to its file id.
                itemFiles.push_back(entry.fileId);
            }
            // When every entry was skipped there is nothing to write, and the call fails with
            // NotFound.
            if (items.empty()) {
                SetDpuiError(error, DpuiErrorCode::NotFound, "no selectable items found", "");
                return false;
            }
            std::vector<size_t> skipped;
            if (!DpuiResultMutationService(db).SetItemSelections(items, &skipped, nullptr, error))
                return false;
            // A skip during resolution takes precedence; otherwise the first index the service
            // skipped names the file.
            if (firstSkipped == 0 && !skipped.empty())
                firstSkipped = itemFiles[skipped.front()];
            InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            // State is read on this same connection, after the write and the invalidation.
            if (!LoadGroupSelectionStateOnConnection(db, request.sessionId, request.groupType,
                                                     request.groupId, state, error))
                return false;
            ReadSessionSelectionTotals(db, request.sessionId, &state->summary, error);
            // Set last, so it overwrites whatever the state and totals reads left in error; the
            // call still returns true.
            if (firstSkipped != 0)
                SetDpuiError(error, DpuiErrorCode::PartialFailure, "some selection entries were skipped",
                             "file_id=" + std::to_string(firstSkipped));
            return true;
        });
    });
}

// Applies an action to a listed set of groups as a scoped selection, then reads the session totals
// on the mutation connection. An empty list touches no database and returns a zeroed summary.
bool DpuiFacadeService::UpdateMultipleGroupsSelection(int64_t sessionId, int32_t groupType,
                                                      const std::vector<int64_t>& groupIds, int32_t action,
                                                      int32_t rule, DpuiSelectionSummary* summary,
                                                      DpuiError* error) const {
    return GuardedFacadeCall("UpdateMultipleGroupsSelection", error, [&] {
        if (groupIds.empty()) {
            if (summary)
                *summary = DpuiSelectionSummary{};
            return true;
        }
        DpuiScopedSelectionRequest request =
            ScopedRequest(sessionId, groupType, kScopeListedGroups, action, rule);
        request.groupIds = groupIds;
        // The totals are read only after the scoped selection succeeded, through a separate
        // WithMutationDb call.
        return ApplyScopedSelection(request, nullptr, error) &&
               WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
                   ReadSessionSelectionTotals(db, sessionId, summary, error);
                   return true;
               });
    });
}

// Applies an action to the groups the window's filter selects, then reads the session totals.
bool DpuiFacadeService::UpdateCurrentFilterSelection(int64_t sessionId, int32_t groupType,
                                                     const DpuiGroupFilter& filter, int32_t action,
                                                     int32_t rule, DpuiSelectionSummary* summary,
                                                     DpuiError* error) const {
    return GuardedFacadeCall("UpdateCurrentFilterSelection", error, [&] {
        DpuiScopedSelectionRequest request =
            ScopedRequest(sessionId, groupType, kScopeFilteredGroups, action, rule);
        // The caller's filter replaces the one ScopedRequest built, so onlyActive is whatever the
        // caller set.
        request.filter = filter;
        return ApplyScopedSelection(request, nullptr, error) &&
               WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
                   ReadSessionSelectionTotals(db, sessionId, summary, error);
                   return true;
               });
    });
}

namespace {

// What an ignore-and-refresh shows next: the page, then the group that keeps the focus and its items.
struct RefreshPage {
    int64_t sessionId;
    int32_t groupType;
    int32_t category;
    bool useFilter;
    // filter, sort and page are references into the request a RefreshPage is built from, so it
    // must not outlive that request.
    const DpuiGroupFilter& filter;
    const DpuiSortOption& sort;
    const DpuiPageOption& page;
    // The group the caller wants kept in focus; ChooseFocusGroupId weighs it against the groups on
    // the new page.
    int64_t focusGroupId;
    bool loadFocusedItems;
};

// Opens the result page without its first group's items, picks the focus group among the page's
// groups, records it as firstGroupId and, when asked and the focus is a group id of 1 or more,
// loads that group's first items. response is replaced only when every step succeeded, so a
// failure leaves it as it was.
bool ShowPageAfterIgnore(const DpuiFacadeService& facade, const RefreshPage& refresh,
                         DpuiIgnoreResponse* response, DpuiError* error) {
    DpuiOpenResultPageRequest open;
    open.sessionId = refresh.sessionId;
    open.groupType = refresh.groupType;
    open.category = refresh.category;
    open.useFilter = refresh.useFilter;
    open.filter = refresh.filter;
    open.sort = refresh.sort;
    open.page = refresh.page;
    // Items are loaded below for the chosen focus group, which need not be the first group of the
    // page.
    open.loadFirstGroupItems = false;
    DpuiIgnoreResponse page;
    if (!facade.OpenResultPage(open, &page, error))
        return false;
    const int64_t focus = ChooseFocusGroupId(refresh.focusGroupId, page.groups);
    page.firstGroupId = focus;
    // The empty filter and sort options and the page {0, kFirstItemPageLimit} ask for the focus
    // group's first items.
    if (focus >= 1 && refresh.loadFocusedItems) {
        if (!facade.QueryGroupItems(refresh.sessionId, refresh.groupType, focus, {}, {},
                                    {0, kFirstItemPageLimit}, nullptr, &page.firstGroupItems, nullptr,
                                    nullptr, error))
            return false;
    }
    *response = std::move(page);
    return true;
}

}  // namespace

// Ignores a group on the mutation connection and drops its cached pages, then, after that database
// call returns, reopens the page the window shows. Cloud sessions are refused as Unsupported
// before any write; a null response, a session id below 1 or a negative group id is refused before
// any database work.
bool DpuiFacadeService::IgnoreGroupAndRefresh(const DpuiIgnoreGroupRequest& request,
                                              DpuiIgnoreResponse* response, DpuiError* error) const {
    return GuardedFacadeCall("IgnoreGroupAndRefresh", error, [&] {
        if (!response || request.sessionId < 1 || request.groupId < 0) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid ignore group request", "");
            return false;
        }
        const bool ignored = WithMutationThenQueryDb(error, [&](sqlite3*, sqlite3* db) {
            if (IsCloudSession(request.sessionId)) {
                SetDpuiError(error, DpuiErrorCode::Unsupported, "cloud session ignore is not yet supported",
                             "");
                return false;
            }
            if (!DpuiResultMutationService(db).IgnoreGroup(
                    {request.sessionId, request.groupType, request.groupId}, nullptr, error))
                return false;
            InvalidateResultCacheForGroup(request.sessionId, request.groupType, request.groupId);
            return true;
        });
        // The page is rebuilt only when the ignore succeeded.
        return ignored && ShowPageAfterIgnore(*this,
                                              {request.sessionId, request.groupType, request.category,
                                               request.useFilter, request.filter, request.sort, request.page,
                                               request.focusGroupId, request.loadFocusedItems},
                                              response, error);
    });
}

// Ignores one file, found anywhere in the session by ResolveFileToGroup, then reopens the page.
// Cloud sessions are refused as Unsupported, and session and file ids below 1 are refused up
// front.
bool DpuiFacadeService::IgnoreFileAndRefresh(const DpuiIgnoreFileRequest& request,
                                             DpuiIgnoreResponse* response, DpuiError* error) const {
    return GuardedFacadeCall("IgnoreFileAndRefresh", error, [&] {
        if (!response || request.sessionId < 1 || request.fileId < 1) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid ignore file request", "");
            return false;
        }
        // Starts as the requested type; ResolveFileToGroup may overwrite it with the type of the
        // group it finds, and that value is used for the invalidation and for the page.
        int32_t groupType = request.groupType;
        const bool ignored = WithMutationThenQueryDb(error, [&](sqlite3*, sqlite3* db) {
            if (IsCloudSession(request.sessionId)) {
                SetDpuiError(error, DpuiErrorCode::Unsupported, "cloud session ignore is not yet supported",
                             "");
                return false;
            }
            int64_t groupId = 0;
            int64_t itemIndex = 0;
            if (!ResolveFileToGroup(db, request.sessionId, request.fileId, &groupType, &groupId, &itemIndex,
                                    error) ||
                !DpuiResultMutationService(db).IgnoreItem({request.sessionId, groupType, groupId, itemIndex},
                                                          nullptr, error))
                return false;
            InvalidateResultCacheForGroup(request.sessionId, groupType, groupId);
            return true;
        });
        // The page and the focused items are those of the ignored item's group type.
        return ignored && ShowPageAfterIgnore(*this,
                                              {request.sessionId, groupType, request.category,
                                               request.useFilter, request.filter, request.sort, request.page,
                                               request.focusGroupId, request.loadFocusedItems},
                                              response, error);
    });
}

}  // namespace DP
