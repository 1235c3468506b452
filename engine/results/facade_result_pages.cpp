// The facade's read operations: opening a result, paging groups and items, sessions, statistics,
// thumbnails, and deleting a session.

#include <sqlite3.h>

#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "deruravad/dpui_facade_service.h"
#include "results/db_slots.h"
#include "results/facade_call.h"
#include "results/group_items_query.h"
#include "results/group_lookups.h"
#include "results/group_page_query.h"
#include "results/query_support.h"
#include "results/session_service.h"
#include "results/statistics_cache.h"
#include "results/thumbnail_service.h"

namespace DP {
namespace {

// Provides the facade's read operations and session deletion. Each public call runs inside
// GuardedFacadeCall, validates its arguments, then runs its body inside a connection scope: both
// connections, query only, mutation only, or the local statistics guard. OpenResultPage assembles
// a full page: session lookup, a status check that admits only completed or canceled sessions,
// overview and category statistics, the first group page, the selection summary and, on request,
// the first group's items. It builds this in a local state that is copied out only when every step
// succeeds. QueryGroupList, FocusGroup and QueryGroupItems reuse the same filter and page defaults
// for narrower reads.
bool IsOpenableStatus(const std::string& status) {
    return status == "completed" || status == "canceled";
}

// The groups a result page lists: the request's filter, or the active groups of its category.
DpuiGroupFilter PageFilterOf(const DpuiOpenResultPageRequest& request) {
    if (request.useFilter)
        return request.filter;
    DpuiGroupFilter filter;
    filter.category = request.category;
    filter.onlyActive = true;
    return filter;
}

DpuiPageOption PageOptionOf(const DpuiOpenResultPageRequest& request) {
    DpuiPageOption page = request.page;
    // A zero limit means unset: a request with limit 0 pages with kDefaultGroupPageLimit, while a
    // limit of 25 stays 25.
    if (page.limit == 0)
        page.limit = kDefaultGroupPageLimit;
    return page;
}

// The session's status; NotFound, as GetSession answers, when there is no such session.
bool ReadSessionStatus(sqlite3* db, int64_t sessionId, std::string* status, DpuiError* error) {
    auto stmt = PrepareOrFail(db, "SELECT status FROM scan_sessions WHERE session_id = ? LIMIT 1;",
                              "prepare get session failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    // Any result other than a row, including a step error, is reported as NotFound.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "session not found", "");
        return false;
    }
    *status = ResultDbDetail::ColumnText(stmt.get(), 0);
    return true;
}

}  // namespace

bool DpuiFacadeService::OpenResultPage(const DpuiOpenResultPageRequest& request, DpuiResultPageState* state,
                                       DpuiError* error) const {
    return GuardedFacadeCall("OpenResultPage", error, [&] {
        // sessionId must be 1 or more, and a null state is rejected before any connection is
        // touched.
        if (!state || request.sessionId < 1) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid open result page request", "");
            return false;
        }
        return WithResultDbPair(error, [&](sqlite3* queryDb, sqlite3*) {
            // Built in a local so that *state stays unchanged when any step fails partway.
            DpuiResultPageState page;
            if (!DpuiSessionService(queryDb, queryDb).GetSession(request.sessionId, &page.session, error))
                return false;
            // The rejected status text travels in the error's second field.
            if (!IsOpenableStatus(page.session.status)) {
                SetDpuiError(error, DpuiErrorCode::InvalidArgument, "result session is not completed",
                             page.session.status);
                return false;
            }
            // These loads take no connection argument; they run inside the slot scope that
            // WithResultDbPair opened.
            if (!LoadOverviewStats(request.sessionId, &page.overview, error) ||
                !LoadCategoryStats(request.sessionId, &page.categories, error))
                return false;
            if (!QueryGroupPage(&queryDb, request.sessionId, request.groupType, PageFilterOf(request),
                                request.sort, PageOptionOf(request), &page.groups, &page.groupPage, error) ||
                !RefreshSelectionSummary(request.sessionId, &page.selection, error))
                return false;
            // With an empty page, firstGroupId and firstGroupItems keep their defaults.
            if (!page.groups.empty()) {
                page.firstGroupId = page.groups.front().groupId;
                // The first group's items are read only when the request asks for them.
                if (request.loadFirstGroupItems &&
                    !ReadFirstItems(queryDb, request.sessionId, request.groupType, page.firstGroupId,
                                    &page.firstGroupItems, error))
                    return false;
            }
            *state = std::move(page);
            return true;
        });
    });
}

bool DpuiFacadeService::QueryGroupList(const DpuiOpenResultPageRequest& request,
                                       std::vector<DpuiGroupListItem>* groups, DpuiPageResult* page,
                                       DpuiError* error) const {
    return GuardedFacadeCall("QueryGroupList", error, [&] {
        // groups is required and page is optional.
        if (!groups || request.sessionId < 1) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid open result page request", "");
            return false;
        }
        return WithResultDbPair(error, [&](sqlite3* queryDb, sqlite3*) {
            std::string status;
            // Only the status is read, not a full session, since nothing else is needed for the
            // check.
            if (!ReadSessionStatus(queryDb, request.sessionId, &status, error))
                return false;
            if (!IsOpenableStatus(status)) {
                SetDpuiError(error, DpuiErrorCode::InvalidArgument, "result session is not completed",
                             status);
                return false;
            }
            std::vector<DpuiGroupListItem> rows;
            DpuiPageResult result;
            if (!QueryGroupPage(&queryDb, request.sessionId, request.groupType, PageFilterOf(request),
                                request.sort, PageOptionOf(request), &rows, &result, error))
                return false;
            *groups = std::move(rows);
            // Outputs are written only after the whole query succeeds; rows are moved, and the
            // page result is copied only if requested.
            if (page)
                *page = result;
            return true;
        });
    });
}

bool DpuiFacadeService::FocusGroup(const DpuiFocusGroupRequest& request, DpuiGroupListItem* group,
                                   std::vector<DpuiGroupItemView>* items, DpuiSelectionSummary* summary,
                                   DpuiError* error) const {
    return GuardedFacadeCall("FocusGroup", error, [&] {
        // A groupId of 0 is accepted and only negative ids are invalid; summary is optional.
        if (!group || !items || request.sessionId < 1 || request.groupId < 0) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid focus group request", "");
            return false;
        }
        return WithResultDbPair(error, [&](sqlite3* queryDb, sqlite3*) {
            // The chain short-circuits, so the first failing read stops the rest and its error
            // stays in place.
            return GetGroupListItem(nullptr, request.sessionId, request.groupType, request.groupId, group,
                                    error) &&
                   ReadFirstItems(queryDb, request.sessionId, request.groupType, request.groupId, items,
                                  error) &&
                   (!summary || RefreshSelectionSummary(request.sessionId, summary, error));
        });
    });
}

bool DpuiFacadeService::QueryGroupItems(int64_t sessionId, int32_t groupType, int64_t groupId,
                                        const DpuiItemFilter& filter, const DpuiSortOption& sort,
                                        const DpuiPageOption& page, DpuiGroupListItem* group,
                                        std::vector<DpuiGroupItemView>* items, DpuiPageResult* pageResult,
                                        DpuiSelectionSummary* summary, DpuiError* error) const {
    return GuardedFacadeCall("QueryGroupItems", error, [&] {
        // Only items is required; group, pageResult and summary are optional.
        if (!items || sessionId < 1 || groupId < 0) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid query group items request", "");
            return false;
        }
        return WithResultDbPair(error, [&](sqlite3* queryDb, sqlite3*) {
            // Each optional output is read only when its pointer is given.
            return (!group || GetGroupListItem(nullptr, sessionId, groupType, groupId, group, error)) &&
                   QueryGroupItemsPage(&queryDb, sessionId, groupType, groupId, filter, sort, page, items,
                                       pageResult, error) &&
                   (!summary || RefreshSelectionSummary(sessionId, summary, error));
        });
    });
}

bool DpuiFacadeService::GetSession(int64_t sessionId, DpuiSessionInfo* session, DpuiError* error) const {
    return GuardedFacadeCall("GetSession", error, [&] {
        return WithQueryDb(error, [&](sqlite3* queryDb, sqlite3*) {
            // Uses the query connection only and applies no status check, so a session in any
            // status is returned.
            return DpuiSessionService(queryDb, queryDb).GetSession(sessionId, session, error);
        });
    });
}

bool DpuiFacadeService::ListRecentSessions(uint32_t limit, std::vector<DpuiSessionInfo>* sessions,
                                           DpuiError* error) const {
    return GuardedFacadeCall("ListRecentSessions", error, [&] {
        return WithQueryDb(error, [&](sqlite3* queryDb, sqlite3*) {
            return DpuiSessionService(queryDb, queryDb).ListRecentSessions(limit, sessions, error);
        });
    });
}

namespace {

// The guard of the two statistics reads: the query connection, then the mutation connection.
template <typename Load>
bool WithStatisticsConnections(sqlite3* queryDb, sqlite3* mutationDb, DpuiError* error, Load load) {
    // Null means RequireQueryDb failed and already set the error, so it returns without
    // overwriting it.
    if (!queryDb)
        return false;
    // The mutation handle comes straight from the member without a guard, so its open state is
    // tested here.
    if (!mutationDb) {
        SetDpuiError(error, DpuiErrorCode::DbError, "mutation database is not open", "");
        return false;
    }
    ScopedDbSlots slots(DbSlotUse::Both, queryDb, mutationDb);
    return load();
}

}  // namespace

bool DpuiFacadeService::GetOverviewStats(int64_t sessionId, DpuiOverviewStats* stats,
                                         DpuiError* error) const {
    return GuardedFacadeCall("GetOverviewStats", error, [&] {
        // The owner-thread check runs through RequireQueryDb.
        return WithStatisticsConnections(RequireQueryDb(error), mutationDb_.handle(), error,
                                         [&] { return LoadOverviewStats(sessionId, stats, error); });
    });
}

bool DpuiFacadeService::GetCategoryStats(int64_t sessionId, std::vector<DpuiCategoryStat>* stats,
                                         DpuiError* error) const {
    return GuardedFacadeCall("GetCategoryStats", error, [&] {
        return WithStatisticsConnections(RequireQueryDb(error), mutationDb_.handle(), error,
                                         [&] { return LoadCategoryStats(sessionId, stats, error); });
    });
}

bool DpuiFacadeService::GetSelectionSummary(int64_t sessionId, DpuiSelectionSummary* summary,
                                            DpuiError* error) const {
    return GuardedFacadeCall("GetSelectionSummary", error, [&] {
        // Both connections are required even though the body ignores the handles;
        // RefreshSelectionSummary runs inside the slot scope.
        return WithResultDbPair(
            error, [&](sqlite3*, sqlite3*) { return RefreshSelectionSummary(sessionId, summary, error); });
    });
}

bool DpuiFacadeService::GetThumbnail(int64_t sessionId, int64_t fileId, int32_t width, int32_t height,
                                     DpuiThumbnailResult* result, DpuiError* error) const {
    return GuardedFacadeCall("GetThumbnail", error, [&] {
        return WithQueryDb(error, [&](sqlite3* queryDb, sqlite3*) {
            // A read-only call on the query connection; the size and id checks are left to
            // GetThumbnailForItem.
            return GetThumbnailForItem(queryDb, sessionId, fileId, width, height, result, error);
        });
    });
}

// Returns an empty string on every failure: a nonpositive id, the wrong thread, a closed database,
// a failed prepare or a missing row. No error is reported.
std::string DpuiFacadeService::GetFilePathFromFileId(int64_t fileId) const {
    return GuardedFacadeCall("GetFilePathFromFileId", nullptr, [&]() -> std::string {
        // Only the owner thread reads: another thread could race a close of the connection.
        if (fileId <= 0 || !CheckOwnerThread(nullptr) || !queryDb_.isOpen())
            return {};
        auto stmt = PrepareStatement(queryDb_.handle(), "SELECT path FROM files WHERE id = ? LIMIT 1;");
        if (!stmt)
            return {};
        sqlite3_bind_int64(stmt.get(), 1, fileId);
        return sqlite3_step(stmt.get()) == SQLITE_ROW ? ResultDbDetail::ColumnText(stmt.get(), 0)
                                                      : std::string();
    });
}

bool DpuiFacadeService::DeleteSession(int64_t sessionId, DpuiError* error) const {
    return GuardedFacadeCall("DeleteSession", error, [&] {
        // Deletion uses only the mutation connection, passed for both roles of the session
        // service.
        return WithMutationDb(error, [&](sqlite3*, sqlite3* mutationDb) {
            return DpuiSessionService(mutationDb, mutationDb).DeleteSession(sessionId, error);
        });
    });
}

}  // namespace DP
