// Selection and ignore writes of DpuiResultMutationService: one immediate transaction per operation that
// keeps item flags, group sums, session totals and the session's cached statistics consistent; the hint is
// filled after the commit.

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "results/group_aggregates.h"
#include "results/group_filter.h"
#include "results/item_selection.h"
#include "results/keep_order.h"
#include "results/query_support.h"
#include "results/scoped_selection.h"
#include "results/smart_selection_steps.h"
#include "results/statistics_cache.h"

namespace DP {
namespace {

using ResultDbDetail::ErrorText;

// The two error messages a write reports when its BEGIN or its COMMIT fails. RunWrite takes one of
// the constants below, so each public method reports its own wording.
struct TransactionWords {
    const char* begin;
    const char* commit;
};

constexpr TransactionWords kItemSelectionWords = {"begin set item selection transaction failed",
                                                  "commit set item selection transaction failed"};
constexpr TransactionWords kGroupSelectionWords = {"begin group selection transaction failed",
                                                   "commit group selection transaction failed"};
constexpr TransactionWords kBatchSelectionWords = {"begin batch selection transaction failed",
                                                   "commit batch selection transaction failed"};
constexpr TransactionWords kIgnoreItemWords = {"begin ignore item transaction failed",
                                               "commit ignore item transaction failed"};
constexpr TransactionWords kIgnoreGroupWords = {"begin ignore group transaction failed",
                                                "commit ignore group transaction failed"};

// The sense is inverted: true means no connection, with DbError already set, and the caller must
// return false at once.
bool RefuseClosed(sqlite3* db, DpuiError* error) {
    if (db)
        return false;
    SetDpuiError(error, DpuiErrorCode::DbError, kDatabaseNotOpen, "");
    return true;
}

// BEGIN IMMEDIATE, the steps, COMMIT. A failed step or commit rolls back quietly, keeping the step's error.
bool RunWrite(sqlite3* db, const TransactionWords& words, DpuiError* error,
              const std::function<bool()>& steps) {
    ScopedTransaction transaction(db);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        SetDpuiError(error, DpuiErrorCode::DbError, words.begin, begun.message);
        return false;
    }
    // The steps set their own error before returning false, and RunWrite does not overwrite it.
    if (!steps())
        return false;
    if (const TransactionStep committed = transaction.Commit(); !committed) {
        SetDpuiError(error, DpuiErrorCode::DbError, words.commit, committed.message);
        return false;
    }
    return true;
}

// Every public method calls this only after a successful commit, so success leaves an Ok record
// with empty texts instead of a stale error from an earlier call.
void ResetError(DpuiError* error) {
    SetDpuiError(error, DpuiErrorCode::Ok, "", "");
}

// Adds (sign 1) or takes away (sign -1) the selected totals of the groups, by category.
bool AddCategorySelection(sqlite3* db, int64_t sessionId, int32_t groupType, const std::vector<int64_t>& ids,
                          int64_t sign, CategorySelection* sums, DpuiError* error) {
    // The ids are split into chunks of kSelectionChunkGroups so that one IN list never has more
    // placeholders than that. If the chunk size were 500, then 1,200 ids would run three
    // statements with 500, 500 and 200 placeholders.
    for (size_t start = 0; start < ids.size(); start += kSelectionChunkGroups) {
        const size_t end = std::min(start + kSelectionChunkGroups, ids.size());
        // The listed groups are looked up by their key: the order indexes hold these columns too, and
        // without the hint SQLite reads one of them over the whole session. Summed here for the same
        // reason (a GROUP BY would read the session in category order).
        const auto sql = [&](const char* hint) {
            return std::string("SELECT category, selected_count, selected_bytes FROM result_groups ") + hint +
                   "WHERE session_id=? AND group_type=? AND group_id IN (" + BuildPlaceholders(end - start) +
                   ");";
        };
        // The hinted form is tried first without touching the error record. If it cannot be
        // prepared, as when that index does not exist, the plain query is prepared instead, and
        // only its failure is reported.
        SqliteStatement stmt =
            PrepareStatement(db, sql("INDEXED BY sqlite_autoindex_result_groups_1 ").c_str());
        if (!stmt)
            stmt = PrepareOrFail(db, sql(""), "prepare category selection query failed", error);
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt.get(), 1, sessionId);
        sqlite3_bind_int(stmt.get(), 2, GroupTypeFlag(groupType));
        // Parameters 1 and 2 hold the session and the type, so ids[start] binds to parameter 3 and
        // the last id of the chunk binds to parameter end - start + 2.
        for (size_t i = start; i < end; ++i)
            sqlite3_bind_int64(stmt.get(), static_cast<int>(i - start) + 3, ids[i]);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            // operator[] starts an unseen category at a zero pair, so the sums build up across
            // chunks and across both calls of RefreshGroupSelections. For example, a group whose
            // category reads 100 selected bytes before and 40 after contributes -100 and then +40,
            // a change of -60.
            auto& sum = (*sums)[ResultDbDetail::ColumnText(stmt.get(), 0)];
            sum.first += sign * sqlite3_column_int64(stmt.get(), 1);
            sum.second += sign * sqlite3_column_int64(stmt.get(), 2);
        }
        // Any code other than DONE after the row loop, such as BUSY, is a failure, and the chunks
        // not yet read are skipped.
        if (rc != SQLITE_DONE) {
            SetDpuiError(error, DpuiErrorCode::DbError, "category selection query failed", ErrorText(db));
            return false;
        }
    }
    return true;
}

// Group sums of the groups; what they change in the selected totals goes into `change`.
bool RefreshGroupSelections(sqlite3* db, int64_t sessionId, int32_t groupType, const AffectedGroups& groups,
                            CategorySelection* change, DpuiError* error) {
    // The old sums are taken away before the refresh and the new ones added after it. If the
    // refresh ran first, both reads would see the new values and the change would be zero.
    const std::vector<int64_t> ids(groups.begin(), groups.end());
    if (!AddCategorySelection(db, sessionId, groupType, ids, -1, change, error))
        return false;
    // One prepared statement for all the groups of the write.
    GroupAggregateRefresher refresher(db, sessionId, GroupTypeFlag(groupType),
                                      GroupAggregateMode::SelectionOnly);
    for (const int64_t groupId : ids) {
        std::string detail;
        // The loop stops at the first group that fails, and false from here makes RunWrite end
        // without a commit.
        if (!refresher.Refresh(groupId, &detail)) {
            SetDpuiError(error, DpuiErrorCode::DbError, "refresh group selection stats failed", detail);
            return false;
        }
    }
    return AddCategorySelection(db, sessionId, groupType, ids, 1, change, error);
}

// The session totals and the session's cached statistics after a selection change, once per write.
bool FinishSelectionChange(sqlite3* db, int64_t sessionId, const CategorySelection& change,
                           DpuiError* error) {
    // The session totals are recomputed first. Then each category's count and byte changes are
    // passed on, including a category whose changes cancel to zero.
    if (!RefreshSessionSelectionStats(db, sessionId, error))
        return false;
    for (const auto& [category, sum] : change) {
        if (!AddSelectionToStatisticsCaches(db, sessionId, category, sum.first, sum.second, error))
            return false;
    }
    return true;
}

// Group sums of the groups, the session totals and the session's cached statistics.
bool RefreshSelectionSums(sqlite3* db, int64_t sessionId, int32_t groupType, const AffectedGroups& groups,
                          DpuiError* error) {
    CategorySelection change;
    // The short circuit keeps the session totals and the caches untouched when a group refresh
    // failed.
    return RefreshGroupSelections(db, sessionId, groupType, groups, &change, error) &&
           FinishSelectionChange(db, sessionId, change, error);
}

// One item's new state; a folder item carries the files directly inside its folder along.
bool SetOneItem(sqlite3* db, const DpuiSetItemSelectionRequest& request, AffectedGroups* affected,
                DpuiError* error) {
    ItemIdentity identity;
    // The error this leaves is what SetItemSelections checks: an item is skipped only when the
    // code is NotFound.
    if (!LoadItemIdentity(db, request, &identity, error))
        return false;
    // The request's group is recorded before any write, so its sums get refreshed. The folder
    // branch can add further groups through `affected`.
    affected->insert(request.groupId);
    if (identity.itemKind == "file")
        return SetFileItemSelection(db, request, error);
    if (identity.itemKind == "folder")
        return SetFolderSelfSelection(db, request, error) &&
               SetFolderDirectFilesSelection(db, request, identity.folderName, affected, error);
    // Any other kind is InvalidArgument, which the batch method does not skip, so the whole write
    // fails.
    SetDpuiError(error, DpuiErrorCode::InvalidArgument, "unsupported item kind for selection",
                 identity.itemKind);
    return false;
}

// Every form changes only file items of one group, bound as session, type and group. SelectAll,
// Invert and ApplyRule leave ignored items alone, while ClearAll clears ignored items too. An
// unknown op gives an empty string, which the caller reports as an error.
std::string GroupSelectionSql(sqlite3* db, const DpuiGroupSelectionRequest& request) {
    const char* where = "WHERE session_id=? AND group_type=? AND group_id=?   AND item_kind = 'file'";
    switch (request.op) {
        case kSelectAll:
            return std::string("UPDATE result_group_items SET is_selected_for_delete = 1 ") + where +
                   " AND is_ignored=0;";
        case kClearAll:
            return std::string("UPDATE result_group_items SET is_selected_for_delete = 0 ") + where + ";";
        // The CASE always leaves a representative unselected. For the other items, selected 1
        // becomes 0 and 0 becomes 1.
        case kInvert:
            return std::string(
                       "UPDATE result_group_items SET is_selected_for_delete = CASE   WHEN is_representative "
                       "= 1 "
                       "THEN 0   WHEN is_selected_for_delete = 1 THEN 0   ELSE 1 END ") +
                   where + " AND is_ignored=0;";
        case kApplyRule:
            // The kept item comes from one ranking of the group's items (the same order as the rule's
            // sub-select, computed once rather than per row).
            return BuildKeepItemsByGroup(db, request.rule, 0, 1) +
                   "UPDATE result_group_items SET is_selected_for_delete = CASE WHEN item_index = (SELECT "
                   "keep.item_index FROM keep WHERE keep.group_id = result_group_items.group_id) THEN 0 ELSE "
                   "1 "
                   "END " +
                   where + " AND is_ignored=0;";
        default:
            return {};
    }
}

// Binds the three consecutive parameters starting at `first`, so a `first` of 4 fills 4, 5 and 6.
// The type goes through the same GroupTypeFlag conversion as the other queries here.
void BindGroup(sqlite3_stmt* stmt, int first, int64_t sessionId, int32_t groupType, int64_t groupId) {
    sqlite3_bind_int64(stmt, first, sessionId);
    sqlite3_bind_int(stmt, first + 1, GroupTypeFlag(groupType));
    sqlite3_bind_int64(stmt, first + 2, groupId);
}

// Runs the bound ignore statement, then the group's aggregates in `mode`, the session totals and the drop of
// its cached statistics.
bool MarkIgnoredAndRefresh(sqlite3* db, sqlite3_stmt* mark, const char* markMessage, int64_t sessionId,
                           int32_t groupType, int64_t groupId, GroupAggregateMode mode,
                           const char* summaryMessage, DpuiError* error) {
    // Rows changed are not checked, so an update that matches nothing still goes on to the
    // refreshes.
    if (sqlite3_step(mark) != SQLITE_DONE) {
        SetDpuiError(error, DpuiErrorCode::DbError, markMessage, ErrorText(db));
        return false;
    }
    std::string detail;
    if (!RefreshGroupAggregates(db, sessionId, GroupTypeFlag(groupType), groupId, mode, &detail)) {
        SetDpuiError(error, DpuiErrorCode::DbError, summaryMessage, detail);
        return false;
    }
    // No change per category is computed here, so the session's cached statistics are dropped
    // instead of adjusted as selection writes adjust them.
    return RefreshSessionSelectionStats(db, sessionId, error) && DropStatisticsCaches(db, sessionId, error);
}

// The progress function never stops a selection: what it throws is logged once per chunk.
void ReportProgress(const DpuiResultMutationService::ProgressFunction& progress, uint64_t done,
                    uint64_t total) {
    // An empty function is skipped without a call.
    if (!progress)
        return;
    // The catch keeps an exception from unwinding through RunWrite's steps, which would leave the
    // whole batch uncommitted.
    try {
        progress(done, total);
    } catch (const std::exception&) {
        LogWarn(
            "[DpuiSelection] progress callback failed completed_groups={} total_groups={} reason=exception",
            done, total);
    } catch (...) {
        LogWarn("[DpuiSelection] progress callback failed completed_groups={} total_groups={} reason=unknown",
                done, total);
    }
}

}  // namespace

bool DpuiResultMutationService::SetItemSelection(const DpuiSetItemSelectionRequest& request,
                                                 DpuiMutationRefreshHint* hint, DpuiError* error) {
    if (RefuseClosed(db_, error))
        return false;
    // Sessions and groups are numbered from 1 and item indexes from 0. A bad request is refused
    // before any transaction opens.
    if (request.sessionId < 1 || request.groupId < 1 || request.itemIndex < 0) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid set item selection request", "");
        return false;
    }
    AffectedGroups affected;
    if (!RunWrite(db_, kItemSelectionWords, error, [&] {
            return SetOneItem(db_, request, &affected, error) &&
                   RefreshSelectionSums(db_, request.sessionId, request.groupType, affected, error);
        }))
        return false;
    // The hint is optional and is filled only after the commit. It lists every affected group,
    // including the extra ones a folder item brings in.
    if (hint)
        hint->MarkAll(request.sessionId, static_cast<DpuiGroupType>(request.groupType),
                      std::vector<int64_t>(affected.begin(), affected.end()));
    ResetError(error);
    return true;
}

bool DpuiResultMutationService::SetItemSelections(const std::vector<DpuiSetItemSelectionRequest>& requests,
                                                  std::vector<size_t>* skipped, DpuiMutationRefreshHint* hint,
                                                  DpuiError* error) {
    if (RefuseClosed(db_, error))
        return false;
    // The type is read from the first request, so an empty list is refused before it is used.
    if (requests.empty() || requests.front().sessionId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid set item selection request", "");
        return false;
    }
    const int64_t sessionId = requests.front().sessionId;
    const int32_t groupType = requests.front().groupType;
    // One refresh runs for all the groups under a single session and type, so any request that
    // differs from the first rejects the whole batch.
    for (const auto& request : requests) {
        if (request.sessionId != sessionId || request.groupType != groupType || request.groupId < 1 ||
            request.itemIndex < 0) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid set item selection request", "");
            return false;
        }
    }
    AffectedGroups affected;
    std::vector<size_t> notSelectable;
    if (!RunWrite(db_, kItemSelectionWords, error, [&] {
            for (size_t i = 0; i < requests.size(); ++i) {
                // Each item writes into its own error record. For example, with three requests
                // where only index 1 is NotFound, `skipped` ends as {1} and the call succeeds.
                DpuiError itemError;
                if (SetOneItem(db_, requests[i], &affected, &itemError))
                    continue;
                if (itemError.code != DpuiErrorCode::NotFound) {
                    if (error)
                        *error = itemError;
                    return false;
                }
                notSelectable.push_back(i);
            }
            // When every request was skipped, the call fails with NotFound and nothing is
            // committed.
            if (notSelectable.size() == requests.size()) {
                SetDpuiError(error, DpuiErrorCode::NotFound, "no selectable items found", "");
                return false;
            }
            return RefreshSelectionSums(db_, sessionId, groupType, affected, error);
        }))
        return false;
    // `skipped` is written only after a successful commit. A failed call leaves it as the caller
    // had it.
    if (skipped)
        *skipped = std::move(notSelectable);
    if (hint)
        hint->MarkAll(sessionId, static_cast<DpuiGroupType>(groupType),
                      std::vector<int64_t>(affected.begin(), affected.end()));
    ResetError(error);
    return true;
}

bool DpuiResultMutationService::ApplyGroupSelection(const DpuiGroupSelectionRequest& request,
                                                    DpuiMutationRefreshHint* hint, DpuiError* error) {
    if (RefuseClosed(db_, error) || !ValidateGroupSelectionRequest(request, error))
        return false;
    if (!RunWrite(db_, kGroupSelectionWords, error, [&] {
            // The SQL is built inside the transaction because the rule form reads the database to
            // build its ranking.
            const std::string sql = GroupSelectionSql(db_, request);
            if (sql.empty()) {
                SetDpuiError(error, DpuiErrorCode::DbError, "prepare group selection failed",
                             "unknown group selection operation " + std::to_string(request.op));
                return false;
            }
            auto stmt = PrepareOrFail(db_, sql, "prepare group selection failed", error);
            if (!stmt)
                return false;
            // The ranking of the rule form takes (session, type, group) before the UPDATE's own three.
            BindGroup(stmt.get(), 1, request.sessionId, request.groupType, request.groupId);
            if (request.op == kApplyRule)
                BindGroup(stmt.get(), 4, request.sessionId, request.groupType, request.groupId);
            if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
                SetDpuiError(error, DpuiErrorCode::DbError, "group selection update failed", ErrorText(db_));
                return false;
            }
            // Zero rows matched counts as NotFound and rolls the write back. For example,
            // SelectAll on a group whose file items are all ignored fails this way.
            if (sqlite3_changes(db_) == 0) {
                SetDpuiError(error, DpuiErrorCode::NotFound, "selectable group items not found", "");
                return false;
            }
            return RefreshSelectionSums(db_, request.sessionId, request.groupType, {request.groupId}, error);
        }))
        return false;
    FillRefreshHint(hint, request.sessionId, request.groupType, request.groupId);
    ResetError(error);
    return true;
}

bool DpuiResultMutationService::ApplyBatchSelection(const DpuiBatchSelectionRequest& request,
                                                    DpuiMutationRefreshHint* hint, DpuiError* error) {
    // The batch request is turned into a scoped request and run with no progress function.
    return ApplyScopedSelection(ScopedFromBatch(request), hint, error, {});
}

bool DpuiResultMutationService::ApplyScopedSelection(const DpuiScopedSelectionRequest& request,
                                                     DpuiMutationRefreshHint* hint, DpuiError* error) {
    return ApplyScopedSelection(request, hint, error, {});
}

bool DpuiResultMutationService::ApplyScopedSelection(const DpuiScopedSelectionRequest& request,
                                                     DpuiMutationRefreshHint* hint, DpuiError* error,
                                                     const ProgressFunction& progress) {
    // The hint is cleared first, so a failed call, or one that changes nothing, leaves a default
    // hint instead of a stale one.
    if (hint)
        *hint = DpuiMutationRefreshHint();
    if (RefuseClosed(db_, error) || !ValidateScopedSelectionRequest(request, error))
        return false;
    std::vector<int64_t> ids;
    // The groups of the scope are resolved before the transaction opens.
    if (!ResolveScopedGroupIds(db_, request, &ids, error))
        return false;
    if (ids.empty()) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "batch selection groups not found", "");
        return false;
    }
    const bool smart = request.op == kApplyRule && request.rule == kSmartSelectionRule;
    if (smart && !CheckSmartSelectionSnapshot(db_, request.sessionId, error))
        return false;
    if (request.exactDuplicatesOnly == 1) {
        std::vector<int64_t> exact;
        if (!FilterExactDuplicateGroups(db_, request, ids, &exact, error))
            return false;
        ids = std::move(exact);
        // A scope left with no exact duplicates succeeds with no write, and the hint stays
        // default. This differs from an empty scope, which fails above.
        if (ids.empty()) {
            ResetError(error);
            return true;
        }
    }
    // One transaction for every group of the scope, with progress after each run of groups; the changed
    // groups' sums, the session's totals and cached statistics are brought up to date once at the end,
    // before the last report.
    const uint64_t total = ids.size();
    std::vector<int64_t> changed;
    const bool committed = RunWrite(db_, kBatchSelectionWords, error, [&] {
        // Each chunk is followed by a report except the last, whose report comes after the
        // refresh. If the chunk size were 100 and there were 250 groups, the reports would be
        // 100/250, 200/250 and then 250/250.
        for (size_t start = 0; start < ids.size(); start += kSelectionChunkGroups) {
            const size_t end = std::min(start + kSelectionChunkGroups, ids.size());
            // A group's sums move only with its items' flags: the groups whose flags changed are refreshed.
            if (smart) {
                std::vector<int64_t> decided;
                if (!ApplySmartSelectionRange(db_, request, ids, start, end, &decided, &changed, error))
                    return false;
            } else if (!ApplyBatchSelectionUpdate(db_, request, ids, start, end, &changed, error)) {
                return false;
            }
            if (end < total)
                ReportProgress(progress, end, total);
        }
        // If no group's flags changed, nothing is refreshed and the hint is not marked, but the
        // call still succeeds.
        if (!changed.empty()) {
            CategorySelection change;
            std::string detail;
            // A clear of every item leaves no file item of its groups selected; one of the exact copies
            // only may leave similar items selected.
            const bool noFileSelected = request.op == kClearAll && request.exactDuplicatesOnly != 1;
            if (!RefreshGroupSelectionsTogether(db_, request.sessionId, GroupTypeFlag(request.groupType),
                                                changed, noFileSelected, &change, &detail)) {
                SetDpuiError(error, DpuiErrorCode::DbError, "refresh group selection stats failed", detail);
                return false;
            }
            if (!FinishSelectionChange(db_, request.sessionId, change, error))
                return false;
        }
        // This last report runs inside the transaction, before the commit. Reaching the total does
        // not mean the write is saved, because the commit can still fail.
        ReportProgress(progress, total, total);
        return true;
    });
    if (!committed)
        return false;
    // `changed` is moved into the hint here and is not read again.
    if (hint && !changed.empty())
        hint->MarkAll(request.sessionId, static_cast<DpuiGroupType>(request.groupType), std::move(changed));
    ResetError(error);
    return true;
}

bool DpuiResultMutationService::IgnoreItem(const DpuiItemIgnoreMutationRequest& request,
                                           DpuiMutationRefreshHint* hint, DpuiError* error) {
    if (RefuseClosed(db_, error))
        return false;
    // The request is checked before the transaction opens.
    if (request.sessionId < 1 || request.groupId < 1 || request.itemIndex < 0) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid ignore item request", "");
        return false;
    }
    // Binds the group's three parameters, then the item index as parameter 4, in the column order
    // shared by the lookup and the update.
    auto bindItem = [&](sqlite3_stmt* stmt) {
        BindGroup(stmt, 1, request.sessionId, request.groupType, request.groupId);
        sqlite3_bind_int64(stmt, 4, request.itemIndex);
    };
    if (!RunWrite(db_, kIgnoreItemWords, error, [&] {
            // A session counts as cloud only when the cloud_files table exists, the probe
            // prepares, and the session's row says source_type 'cloud'. In every other case,
            // including a missing session row, the local query is used.
            bool cloud = false;
            if (TableExists(db_, "cloud_files")) {
                auto test = PrepareStatement(
                    db_, "SELECT source_type = 'cloud' FROM scan_sessions WHERE session_id = ? LIMIT 1;");
                if (test) {
                    sqlite3_bind_int64(test.get(), 1, request.sessionId);
                    cloud = sqlite3_step(test.get()) == SQLITE_ROW && sqlite3_column_int(test.get(), 0) != 0;
                }
            }
            {
                // The cloud form uses an inner join, so an item without a cloud_files row is not
                // found. The local form uses a left join, so the path may be null. Both forms find
                // only unignored items.
                auto target = PrepareOrFail(
                    db_,
                    cloud ? "SELECT i.entity_file_id, i.folder_name_utf8, cf.display_path_utf8 AS path FROM "
                            "result_group_items i JOIN cloud_files cf ON cf.id = i.entity_file_id WHERE "
                            "i.session_id = "
                            "? AND i.group_type = ? AND i.group_id = ? AND i.item_index = ?   AND "
                            "i.is_ignored = 0;"
                          : "SELECT i.entity_file_id, i.folder_name_utf8, f.path FROM result_group_items i "
                            "LEFT JOIN "
                            "files f ON f.id = i.entity_file_id WHERE i.session_id = ? AND i.group_type = ? "
                            "AND "
                            "i.group_id = ? AND i.item_index = ?   AND i.is_ignored = 0;",
                    "prepare ignore target query failed", error);
                if (!target)
                    return false;
                bindItem(target.get());
                const bool found = sqlite3_step(target.get()) == SQLITE_ROW;
                // An entity id below 1 takes folder_name_utf8, column 1; any other id takes the
                // path, column 2. An empty text, including a missing row or an item that is
                // already ignored, fails with NotFound.
                const std::string path =
                    !found ? std::string()
                           : ResultDbDetail::ColumnText(target.get(),
                                                        sqlite3_column_int64(target.get(), 0) < 1 ? 1 : 2);
                if (path.empty()) {
                    SetDpuiError(error, DpuiErrorCode::NotFound, "ignore target not found or has no path",
                                 "");
                    return false;
                }
            }
            // The lookup statement's block has ended before this update is prepared. The update
            // clears the selection together with the ignore, so an ignored item is never left
            // selected.
            auto mark = PrepareOrFail(
                db_,
                "UPDATE result_group_items SET is_ignored = 1, is_selected_for_delete = 0 WHERE "
                "session_id = ? AND group_type = ? AND group_id = ? AND item_index = ?;",
                "prepare mark item ignored failed", error);
            if (!mark)
                return false;
            bindItem(mark.get());
            // Full mode refreshes all of the group's aggregates, not only its selection sums.
            return MarkIgnoredAndRefresh(db_, mark.get(), "mark item ignored failed", request.sessionId,
                                         request.groupType, request.groupId, GroupAggregateMode::Full,
                                         "refresh group summary failed", error);
        }))
        return false;
    FillRefreshHint(hint, request.sessionId, request.groupType, request.groupId);
    ResetError(error);
    return true;
}

bool DpuiResultMutationService::IgnoreGroup(const DpuiGroupIgnoreMutationRequest& request,
                                            DpuiMutationRefreshHint* hint, DpuiError* error) {
    if (RefuseClosed(db_, error))
        return false;
    if (request.sessionId < 1 || request.groupId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid ignore group request", "");
        return false;
    }
    if (!RunWrite(db_, kIgnoreGroupWords, error, [&] {
            // This update has no item_kind filter, so every item of the group is marked, folders
            // as well as files. A group with no items still succeeds, because the change count is
            // not checked.
            auto mark = PrepareOrFail(
                db_,
                "UPDATE result_group_items SET is_ignored = 1, is_selected_for_delete = 0 WHERE "
                "session_id = ? AND group_type = ? AND group_id = ?;",
                "prepare mark group items ignored failed", error);
            if (!mark)
                return false;
            BindGroup(mark.get(), 1, request.sessionId, request.groupType, request.groupId);
            return MarkIgnoredAndRefresh(db_, mark.get(), "mark group items ignored failed",
                                         request.sessionId, request.groupType, request.groupId,
                                         GroupAggregateMode::IgnoredGroup,
                                         "clear ignored group summary failed", error);
        }))
        return false;
    FillRefreshHint(hint, request.sessionId, request.groupType, request.groupId);
    ResetError(error);
    return true;
}

}  // namespace DP
