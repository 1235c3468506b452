/*
 * Saves a result-session draft (groups of local or cloud items) into SQLite. It validates the
 * draft, writes or takes over the `files` rows of local items or resolves cloud identities to file
 * ids, creates or resets the session header, inserts groups and items through chunked multi-row
 * INSERTs, and writes the session summary. All writes go into one transaction: the save's own when
 * the connection is in autocommit or rows written ahead are taken over, otherwise a savepoint
 * inside the caller's transaction. Stage progress is reported as it goes, and cancellation is
 * checked between insert statements.
 */
#include "core/result_saving.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "core/result_saving_detail.h"
#include "core/result_sessions.h"
#include "core/scans_progress.h"
#include "core/sqlite_access.h"
#include "core/text_order.h"

namespace DP {

using ResultDbDetail::BindText;
using ResultDbDetail::BindTextNoCopy;
using ResultDbDetail::CurrentTimestampText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::FileNamePart;
using ResultDbDetail::InsertRowsChunked;
using ResultDbDetail::ResetStatement;

namespace {

// The only two source types ValidateDraft accepts; any other value fails the save before anything
// is written.
constexpr const char* kSourceLocal = "local";
constexpr const char* kSourceCloud = "cloud";
// The one mode that GroupTypeCode maps to group_type 1; every other mode maps to 0.
constexpr const char* kModeSimilar = "similar";
// Groups with this category hold folder items: they get no `files` rows, no cover file id, and are
// numbered after all file groups.
constexpr const char* kFolderCategory = "folder";
// item_kind texts stored per row; bound without a copy since they are string literals.
constexpr const char* kItemKindFolder = "folder";
constexpr const char* kItemKindFile = "file";

// Progress stages; kStageDone is passed as both value and total to mark a stage complete.
constexpr RunPhase kStageSaveFiles = RunPhase::SaveFiles;
constexpr RunPhase kStageSaveSession = RunPhase::SaveSession;
constexpr RunPhase kStageSaveGroups = RunPhase::SaveGroups;
constexpr RunPhase kStageSaveItems = RunPhase::SaveItems;
constexpr uint64_t kStageDone = 100;

// Groups report progress at positions 0, 100, 200…; items after every 5000th row written.
constexpr size_t kGroupProgressEvery = 100;
constexpr uint64_t kItemProgressEvery = 5000;
// Rows per INSERT statement of groups and items.
constexpr size_t kRowsPerStatement = 256;

// The save's savepoint inside a transaction of the caller.
constexpr TransactionKind kSaveSavepoint{"SAVEPOINT save_result_session;", "RELEASE save_result_session;",
                                         "ROLLBACK TO save_result_session; RELEASE save_result_session;"};

// For example, mode "similar" gives 1, and "exact" or any other text gives 0.
int GroupTypeCode(const std::string& mode) {
    return mode == kModeSimilar ? 1 : 0;
}

// Key into CloudFileIdMap in provider, account, root, file order; the same order is used to build
// and to look up the map.
CloudFileIdentity IdentityOf(const ResultItemDraft& item) {
    return {item.cloudProviderId, item.cloudAccount, item.cloudRootId, item.cloudFileId};
}

// Only provider and file id are required here, so an identity with an empty account or root is
// still looked up.
bool HasCloudKey(const ResultItemDraft& item) {
    return !item.cloudProviderId.empty() && !item.cloudFileId.empty();
}

// Rolls the save's savepoint back (when it opened one) and passes the failure text on to the message
// callback.
bool FailSave(ScopedTransaction& savepoint, ScansProgress* progress, const std::string& failureText = {}) {
    // The savepoint is only open when the save runs inside the caller's transaction; in its own
    // transaction the caller of FailSave rolls back the outer transaction instead.
    if (savepoint.IsOpen()) {
        if (const TransactionStep rolledBack = savepoint.Rollback(); !rolledBack)
            LogError("[SaveResultSession] rollback failed: {}", rolledBack.message);
    }
    if (!failureText.empty())
        ReportProgressMessage(progress, failureText);
    return false;
}

// Stops at the first problem and logs it. Local items need a path in every group, folder groups
// included; cloud items need all four identity parts except in folder groups.
bool ValidateDraft(const ResultSessionDraft& draft, bool cloud) {
    if (draft.sourceType != kSourceLocal && draft.sourceType != kSourceCloud) {
        LogError("[SaveResultSession] unsupported sourceType '{}'", LogSafe(draft.sourceType));
        return false;
    }
    const bool anyEmptyGroupType =
        std::any_of(draft.groups.begin(), draft.groups.end(),
                    [](const ResultGroupDraft& group) { return group.groupType.empty(); });
    // An empty mode also fails here, under the groupType message.
    if (draft.mode.empty() || anyEmptyGroupType) {
        LogError("[SaveResultSession] groupType must not be empty");
        return false;
    }
    for (const ResultGroupDraft& group : draft.groups) {
        const bool folderGroup = group.category == kFolderCategory;
        for (const ResultItemDraft& item : group.items) {
            if (!cloud && item.pathUtf8.empty()) {
                LogError("[SaveResultSession] item missing pathUtf8");
                return false;
            }
            if (cloud && !folderGroup &&
                (item.cloudProviderId.empty() || item.cloudAccount.empty() || item.cloudRootId.empty() ||
                 item.cloudFileId.empty())) {
                LogError("[SaveResultSession] cloud item missing identity path={}", LogSafe(item.pathUtf8));
                return false;
            }
        }
    }
    return true;
}

// Row ids of `files` by path: the rows in path order, each path once, and their ids. The paths are views of
// the draft's item paths.
struct PathIds {
    // Kept sorted by path bytes so Find can binary-search; `ids` is parallel to it and is filled
    // by writeLocalPathRows or by the rows written ahead.
    std::vector<LocalPathRow> rows;
    std::vector<int64_t> ids;

    // Returns 0 when the path is not among the rows, the same value itemIds use for an item
    // without a row.
    int64_t Find(std::string_view path) const {
        const auto found =
            std::lower_bound(rows.begin(), rows.end(), path,
                             [](const LocalPathRow& row, std::string_view p) { return row.path < p; });
        return found != rows.end() && found->path == path ? ids[static_cast<size_t>(found - rows.begin())]
                                                          : 0;
    }
    // The number of path rows; SaveResultSessionToDb reports it as the entity count of a local
    // save.
    size_t size() const { return rows.size(); }
};

// The `files` rows of a local draft: every path of the items of the non-folder groups once, in path order,
// and for each of those items in draft order the index of its row (kNoRow for an item without a path).
// A path listed twice takes the values of its last item.
constexpr size_t kNoRow = static_cast<size_t>(-1);

struct LocalRows {
    PathIds pathIds;
    // One entry per item of LocalItems, indexing into pathIds.rows; SaveLocalFiles turns it into
    // row ids and frees it.
    std::vector<size_t> rowOfItem;
};

// Pointers into the draft, so they are only valid while the draft lives. The order (draft groups,
// folder groups skipped) is the same one NumberGroups gives file groups and InsertItems walks,
// which lets items share the local ids by position.
std::vector<const ResultItemDraft*> LocalItems(const ResultSessionDraft& draft) {
    std::vector<const ResultItemDraft*> items;
    for (const ResultGroupDraft& group : draft.groups) {
        if (group.category == kFolderCategory)
            continue;
        for (const ResultItemDraft& item : group.items)
            items.push_back(&item);
    }
    return items;
}

// The size is cast to int64 for the column; width and height form the picture dimensions pair.
LocalPathRow RowOf(const ResultItemDraft& item) {
    return {item.pathUtf8, static_cast<int64_t>(item.sizeBytes), item.mtime, {item.width, item.height}};
}

// Example: items "b", "a", "b", "" sort to order [1, 0, 2]; the rows become "a", "b" with the
// second "b" giving the values, and rowOfItem is [1, 0, 1, kNoRow].
LocalRows CollectLocalRows(const ResultSessionDraft& draft) {
    const std::vector<const ResultItemDraft*> items = LocalItems(draft);
    std::vector<size_t> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i]->pathUtf8.empty())
            order.push_back(i);
    SortByTextBytes(order, [&items](size_t i) { return std::string_view(items[i]->pathUtf8); });

    // Equal paths are next to each other in draft order: the last of them gives the row's values.
    LocalRows local;
    // An item without a path keeps kNoRow and later gets row id 0.
    local.rowOfItem.assign(items.size(), kNoRow);
    std::vector<LocalPathRow>& rows = local.pathIds.rows;
    rows.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const LocalPathRow row = RowOf(*items[order[k]]);
        // Consecutive equal paths overwrite the last row instead of adding one, so each path
        // appears once.
        if (rows.empty() || rows.back().path != row.path)
            rows.push_back(row);
        else
            rows.back() = row;
        local.rowOfItem[order[k]] = rows.size() - 1;
    }
    return local;
}

// The local rows from rows written ahead, when the draft's items name exactly their paths: the rows come in
// the order they were written (path order), with their ids, and the transaction is the caller's.
bool TakeLocalRowsAhead(const ResultSessionDraft& draft, FileRowsAhead& ahead, LocalRows& local,
                        ScopedTransaction& transaction) {
    // Paths are listed in draft order with their item positions; Take gives back, for the k-th
    // path, the position of its row in write order, plus the ids of those rows. On failure the
    // caller abandons the rows ahead and builds the rows itself.
    const std::vector<const ResultItemDraft*> items = LocalItems(draft);
    std::vector<std::string_view> paths;
    std::vector<size_t> itemOfPath;
    paths.reserve(items.size());
    itemOfPath.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i]->pathUtf8.empty()) {
            paths.push_back(items[i]->pathUtf8);
            itemOfPath.push_back(i);
        }
    std::vector<size_t> rowOfPath;
    // The caller's ScopedTransaction is passed so the transaction the rows were written in becomes
    // the save's own.
    if (!ahead.Take(paths, rowOfPath, local.pathIds.ids, transaction))
        return false;
    local.rowOfItem.assign(items.size(), kNoRow);
    local.pathIds.rows.resize(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        // The row values come from the draft item, placed at the position the rows were written
        // in, so `rows` and `ids` stay parallel.
        local.pathIds.rows[rowOfPath[k]] = RowOf(*items[itemOfPath[k]]);
        local.rowOfItem[itemOfPath[k]] = rowOfPath[k];
    }
    return true;
}

// Rows written ahead were written without picture sizes: those the draft knows are set now, as an update
// of an existing row would set them.
bool SetPictureSizes(sqlite3* db, const PathIds& pathIds) {
    // Prepared lazily, only once a row has a positive side; a draft with no picture sizes runs no
    // statement at all.
    SqliteStatement stmt;
    // One timestamp serves every updated row; it outlives each step, so it is bound without a
    // copy.
    const std::string now = CurrentTimestampText();
    for (size_t i = 0; i < pathIds.rows.size(); ++i) {
        const ImageDimensions& size = pathIds.rows[i].dimensions;
        // A row with both sides non-positive is skipped; with one positive side, e.g. (640, 0),
        // the CASE sets the width and keeps the stored height.
        if (size.first <= 0 && size.second <= 0)
            continue;
        if (!stmt) {
            stmt =
                PrepareStatement(db,
                                 "UPDATE files SET image_width=CASE WHEN ?1>0 THEN ?1 ELSE image_width END, "
                                 "image_height=CASE WHEN ?2>0 THEN ?2 ELSE image_height END, updated_at=?3 "
                                 "WHERE id=?4;");
            if (!stmt) {
                LogError("[SaveResultSession] picture size UPDATE prepare failed: {}", ErrorText(db));
                return false;
            }
        }
        // Resetting lets the single prepared statement be rebound and stepped again for each row.
        ResetStatement(stmt.get());
        sqlite3_bind_int(stmt.get(), 1, size.first);
        sqlite3_bind_int(stmt.get(), 2, size.second);
        BindTextNoCopy(stmt.get(), 3, now);
        sqlite3_bind_int64(stmt.get(), 4, pathIds.ids[i]);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            LogError("[SaveResultSession] picture size UPDATE failed: {}", ErrorText(db));
            return false;
        }
    }
    return true;
}

// The rows of `files` for the local rows (unless `writtenAhead`: their ids are then in place and only the
// picture sizes are set). `itemIds` gets the row id of each item of the non-folder groups in draft order
// (0 for an item without a path), the order in which the items are written.
bool SaveLocalFiles(sqlite3* db, LocalRows& local, bool writtenAhead, ScansProgress* progress,
                    std::vector<int64_t>& itemIds) {
    PathIds& pathIds = local.pathIds;
    // Both branches fail with the same log text; with rows ahead only the picture sizes are
    // written, since the ids are already in place.
    if (writtenAhead ? !SetPictureSizes(db, pathIds)
                     : !ResultDbOps::writeLocalPathRows(db, pathIds.rows, &pathIds.ids, progress)) {
        LogError("[SaveResultSession] upsertLocalPaths failed");
        return false;
    }
    // Example: rowOfItem [1, 0, 1, kNoRow] with ids [11, 12] gives itemIds [12, 11, 12, 0].
    itemIds.assign(local.rowOfItem.size(), 0);
    for (size_t i = 0; i < local.rowOfItem.size(); ++i)
        if (local.rowOfItem[i] != kNoRow)
            itemIds[i] = pathIds.ids[local.rowOfItem[i]];
    // Swapping with an empty vector frees the memory; rowOfItem is empty from here on and must not
    // be read again.
    std::vector<size_t>().swap(local.rowOfItem);
    ReportStageProgress(progress, kStageSaveFiles, kStageDone, kStageDone);
    return true;
}

// Collects the identity of every item with a cloud key, folder groups included, resolves them in
// one call, and fails the save if any identity has no file id. It runs before the save's
// transaction begins.
bool ResolveCloudItems(sqlite3* db, const ResultSessionDraft& draft, CloudFileIdMap& resolved) {
    std::vector<CloudFileIdentity> identities;
    size_t itemCount = 0;
    size_t cloudItems = 0;
    for (const ResultGroupDraft& group : draft.groups) {
        itemCount += group.items.size();
        for (const ResultItemDraft& item : group.items) {
            // Counts items with a provider id, logged under the label cloud_draft_groups.
            if (!item.cloudProviderId.empty())
                ++cloudItems;
            if (HasCloudKey(item))
                identities.push_back(IdentityOf(item));
        }
    }
    LogWarn("[SaveResultSession] building identities groups={} items={} cloud_draft_groups={}",
            draft.groups.size(), itemCount, cloudItems);
    if (!identities.empty()) {
        const CloudFileIdentity& first = identities.front();
        LogWarn("[SaveResultSession] sample identity provider={} account={} root={} file={}",
                LogSafe(first.provider), LogSafe(first.accountId), LogSafe(first.rootId),
                LogSafe(first.fileId));
    }
    // The map is replaced as a whole; an identity listed more than once is checked once per
    // listing below.
    resolved = ResultDbOps::resolveCloudFileIds(db, identities);
    LogInfo("[SaveResultSession] resolved {} cloud file ids for {} identities", resolved.size(),
            identities.size());
    for (const CloudFileIdentity& identity : identities) {
        if (!resolved.contains(identity)) {
            LogError(
                "[SaveResultSession] cloud identity could not be resolved provider={} account={} root={} "
                "file={}",
                LogSafe(identity.provider), LogSafe(identity.accountId), LogSafe(identity.rootId),
                LogSafe(identity.fileId));
            return false;
        }
    }
    return true;
}

bool SessionRowExists(sqlite3* db, int64_t sessionId) {
    // A failed prepare reads as "no row", which sends the caller into RepairSessionHeader.
    SqliteStatement stmt = PrepareStatement(db, "SELECT 1 FROM scan_sessions WHERE session_id=? LIMIT 1;");
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// Puts the header of an existing session back: inserts it with the given id and an empty rule snapshot.
// On failure `failureText` holds the text for the caller's message callback (empty when none).
bool RepairSessionHeader(sqlite3* db, const ResultSessionDraft& draft, int64_t sessionId,
                         std::string& failureText) {
    // The header is written as 'running'; WriteSummary later sets it to 'completed' and fills in
    // the counts.
    LogWarn("[SaveResultSession] repairing missing scan_sessions header session_id={}", sessionId);
    SqliteStatement insert = PrepareStatement(db,
                                              "INSERT INTO scan_sessions(session_id, scan_tick, mode, "
                                              "source_type, root_path, status) VALUES(?, ?, ?, ?, ?, "
                                              "'running');");
    if (!insert) {
        LogError("[SaveResultSession] repair session prepare failed: {}", ErrorText(db));
        // The error text is taken right after the failure, before a rollback could replace it.
        failureText = ErrorText(db);
        return false;
    }
    sqlite3_bind_int64(insert.get(), 1, sessionId);
    sqlite3_bind_int64(insert.get(), 2, draft.scanTick);
    BindText(insert.get(), 3, draft.mode);
    BindText(insert.get(), 4, draft.sourceType);
    BindText(insert.get(), 5, draft.rootPath);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
        LogError("[SaveResultSession] repair session insert failed: {}", ErrorText(db));
        failureText = ErrorText(db);
        return false;
    }
    // The rule snapshot is stored as an empty string.
    if (!ResultDbOps::persistSessionRuleSnapshot(db, sessionId, std::string())) {
        failureText = ErrorText(db);
        LogError("[SaveResultSession] repair session snapshot failed: {}", failureText);
        return false;
    }
    return true;
}

bool DeleteSessionRows(sqlite3* db, int64_t sessionId) {
    // Items are deleted before their groups; a failed prepare and a failed step both log the same
    // message and fail the save.
    for (const char* sql : {"DELETE FROM result_group_items WHERE session_id = ?;",
                            "DELETE FROM result_groups WHERE session_id = ?;"}) {
        SqliteStatement stmt = PrepareStatement(db, sql);
        if (stmt)
            sqlite3_bind_int64(stmt.get(), 1, sessionId);
        if (!stmt || sqlite3_step(stmt.get()) != SQLITE_DONE) {
            LogError("[SaveResultSession] clearing old groups failed: {}", ErrorText(db));
            return false;
        }
    }
    return true;
}

// The cover written with a group; fileId 0 means the cover has no file row.
struct GroupCover {
    int64_t fileId = 0;
    std::string path;
    std::string title;
};

// `itemIds` holds the row ids of the group's items from `firstItem` on. A cover is most often one of the
// group's own items; any other path is looked up.
GroupCover LocalCover(const ResultGroupDraft& group, size_t firstItem, const std::vector<int64_t>& itemIds,
                      const PathIds& pathIds) {
    // Folder groups and groups without a cover path keep fileId 0; the title is still the
    // file-name part of the cover path.
    GroupCover cover;
    cover.path = group.coverPathUtf8;
    if (group.category != kFolderCategory && !cover.path.empty()) {
        // Stops at the first item whose path is the cover; the bounds check keeps an item past the
        // end of itemIds from being read.
        for (size_t k = 0; k < group.items.size() && cover.fileId == 0; ++k)
            if (group.items[k].pathUtf8 == cover.path && firstItem + k < itemIds.size())
                cover.fileId = itemIds[firstItem + k];
        if (cover.fileId == 0)
            cover.fileId = pathIds.Find(cover.path);
    }
    cover.title = FileNamePart(cover.path);
    return cover;
}

// The first resolved item with a cached thumbnail gives the cover file and its path replaces the
// draft's cover path; without one, the first resolved item gives the file and the draft path is
// kept. With no resolved item the id is 0 and the title empty.
GroupCover CloudCover(sqlite3* db, const ResultGroupDraft& group, const CloudFileIdMap& resolved) {
    GroupCover cover;
    cover.path = group.coverPathUtf8;
    std::optional<int64_t> firstCandidate;
    bool found = false;
    for (const ResultItemDraft& item : group.items) {
        if (!HasCloudKey(item))
            continue;
        const auto id = resolved.find(IdentityOf(item));
        if (id == resolved.end())
            continue;
        if (!firstCandidate)
            firstCandidate = id->second;
        std::string thumbnail = ResultDbOps::cloudThumbnailCachePath(db, id->second);
        if (!thumbnail.empty()) {
            cover.fileId = id->second;
            cover.path = std::move(thumbnail);
            found = true;
            break;
        }
    }
    if (!found)
        cover.fileId = firstCandidate.value_or(0);
    cover.title = cover.fileId > 0 ? ResultDbOps::cloudFileName(db, cover.fileId) : std::string();
    return cover;
}

struct NumberedGroup {
    const ResultGroupDraft* group = nullptr;
    // The 1-based position of the group in NumberGroups order, used as group_id for both groups
    // and items.
    int64_t groupId = 0;
    size_t firstItem = 0;  // file groups: the position of the first item among the items of file groups
};

// File groups first, in draft order, then the folder groups.
std::vector<NumberedGroup> NumberGroups(const ResultSessionDraft& draft) {
    // Example: groups F1 (3 items), D1 (folder), F2 (2 items) give F1 id 1 firstItem 0, F2 id 2
    // firstItem 3, D1 id 3 firstItem 5; a folder group's firstItem is never read.
    std::vector<NumberedGroup> numbered;
    numbered.reserve(draft.groups.size());
    size_t fileItems = 0;
    for (const bool folderPass : {false, true}) {
        for (const ResultGroupDraft& group : draft.groups) {
            if ((group.category == kFolderCategory) != folderPass)
                continue;
            numbered.push_back({&group, static_cast<int64_t>(numbered.size() + 1), fileItems});
            if (!folderPass)
                fileItems += group.items.size();
        }
    }
    return numbered;
}

// Filled by InsertItems as each statement succeeds and written into the session row by
// WriteSummary.
struct SaveTotals {
    int64_t items = 0;
    int64_t bytes = 0;
    int64_t selected = 0;
    int64_t selectedBytes = 0;
};

bool InsertGroups(sqlite3* db, const ResultSessionDraft& draft, const std::vector<NumberedGroup>& groups,
                  int64_t sessionId, bool cloud, const PathIds& pathIds,
                  const std::vector<int64_t>& localItemIds, const CloudFileIdMap& resolved,
                  ScansProgress* progress) {
    // Each group row binds 14 variables, so a full statement of 256 rows binds 3584; the limit
    // raised in SaveResultSessionToDb must allow this.
    const int groupType = GroupTypeCode(draft.mode);
    const std::string now = CurrentTimestampText();
    const auto bindGroup = [&](sqlite3_stmt* stmt, int p, size_t position) {
        const ResultGroupDraft& group = *groups[position].group;
        // The cover is worked out while the row is bound; for cloud groups that runs database
        // reads between the binds.
        const GroupCover cover = cloud ? CloudCover(db, group, resolved)
                                       : LocalCover(group, groups[position].firstItem, localItemIds, pathIds);
        sqlite3_bind_int64(stmt, p, sessionId);
        sqlite3_bind_int(stmt, p + 1, groupType);
        sqlite3_bind_int64(stmt, p + 2, groups[position].groupId);
        BindText(stmt, p + 3, group.category);
        sqlite3_bind_int64(stmt, p + 4, static_cast<int64_t>(group.itemCount));
        sqlite3_bind_int64(stmt, p + 5, static_cast<int64_t>(group.totalSizeBytes));
        sqlite3_bind_int64(stmt, p + 6, cover.fileId);
        BindText(stmt, p + 7, cover.path);
        BindText(stmt, p + 8, cover.title);
        sqlite3_bind_int64(stmt, p + 9, static_cast<int64_t>(group.selectedCount));
        sqlite3_bind_int64(stmt, p + 10, static_cast<int64_t>(group.selectedBytes));
        sqlite3_bind_int(stmt, p + 11, group.isIgnored ? 1 : 0);
        BindTextNoCopy(stmt, p + 12, now);
        BindTextNoCopy(stmt, p + 13, now);
        // Reports position + 1 of the total, e.g. 1 of 250, then 101 of 250.
        if (position % kGroupProgressEvery == 0)
            ReportStageProgress(progress, kStageSaveGroups, position + 1, groups.size());
    };
    // Returns true to go on with the next statement and false to stop once progress is cancelled.
    const auto cancelled = [&](size_t) {
        if (!IsProgressCancelled(progress))
            return true;
        LogInfo("[SaveResultSession] cancelled during groups insert");
        return false;
    };
    if (!InsertRowsChunked(
            db,
            "INSERT INTO result_groups(session_id, group_type, group_id, category, item_count, "
            "total_size_bytes, cover_file_id, cover_path_utf8, cover_title, group_state, "
            "selected_count, selected_bytes, is_ignored, created_at, updated_at) VALUES ",
            "(?,?,?,?,?,?,?,?,?,'normal',?,?,?,?,?)", 14, groups.size(), kRowsPerStatement, bindGroup,
            cancelled)) {
        // A cancellation stops the insert without an error log; the caller's fail records the
        // failure text.
        if (!IsProgressCancelled(progress))
            LogError("[SaveResultSession] result_groups insert failed: {}", ErrorText(db));
        return false;
    }
    ReportStageProgress(progress, kStageSaveGroups, kStageDone, kStageDone);
    return true;
}

struct NumberedItem {
    const NumberedGroup* group = nullptr;
    const ResultItemDraft* item = nullptr;
    // The item's position within its group, counting from 0 and restarting in each group.
    int64_t index = 0;
    int64_t entityId = 0;  // local items: the `files` row id
};

bool InsertItems(sqlite3* db, const ResultSessionDraft& draft, const std::vector<NumberedGroup>& groups,
                 int64_t sessionId, bool cloud, const std::vector<int64_t>& localItemIds,
                 const CloudFileIdMap& resolved, ScansProgress* progress, SaveTotals& totals) {
    // File groups come first, in draft order: their items take the local row ids in turn.
    std::vector<NumberedItem> items;
    // Walks the groups in NumberGroups order, so the k-th file-group item takes localItemIds[k];
    // folder items and all cloud items start with id 0.
    size_t localItem = 0;
    for (const NumberedGroup& numbered : groups) {
        const bool folderGroup = numbered.group->category == kFolderCategory;
        int64_t index = 0;
        for (const ResultItemDraft& item : numbered.group->items) {
            int64_t entityId = 0;
            if (!folderGroup && !cloud) {
                entityId = localItem < localItemIds.size() ? localItemIds[localItem] : 0;
                ++localItem;
            }
            items.push_back({&numbered, &item, index++, entityId});
        }
    }
    const uint64_t totalItems = items.size();
    const int groupType = GroupTypeCode(draft.mode);
    const auto bindItem = [&](sqlite3_stmt* stmt, int p, size_t position) {
        const NumberedItem& numbered = items[position];
        const ResultItemDraft& item = *numbered.item;
        const bool folderGroup = numbered.group->group->category == kFolderCategory;
        int64_t entityId = numbered.entityId;
        // Cloud file items take their id from the resolved map; an item without a cloud key keeps
        // 0.
        if (!folderGroup && cloud && HasCloudKey(item)) {
            const auto found = resolved.find(IdentityOf(item));
            entityId = found == resolved.end() ? 0 : found->second;
        }
        // A folder item with an empty folder name stores its path as the folder text.
        const std::string& folderText =
            folderGroup && item.folderNameUtf8.empty() ? item.pathUtf8 : item.folderNameUtf8;
        sqlite3_bind_int64(stmt, p, sessionId);
        sqlite3_bind_int(stmt, p + 1, groupType);
        sqlite3_bind_int64(stmt, p + 2, numbered.group->groupId);
        sqlite3_bind_int64(stmt, p + 3, numbered.index);
        // The texts below live in the draft or are constants: bound without a copy.
        BindTextNoCopy(stmt, p + 4, folderGroup ? kItemKindFolder : kItemKindFile);
        BindTextNoCopy(stmt, p + 5, draft.sourceType);
        sqlite3_bind_int64(stmt, p + 6, entityId);
        sqlite3_bind_int64(stmt, p + 7, static_cast<int64_t>(item.sizeBytes));
        BindTextNoCopy(stmt, p + 8, folderText);
        sqlite3_bind_double(stmt, p + 9, item.score);
        sqlite3_bind_int(stmt, p + 10, item.isIgnored ? 1 : 0);
        sqlite3_bind_int(stmt, p + 11, item.isSelectedForDelete ? 1 : 0);
        sqlite3_bind_int(stmt, p + 12, item.isRepresentative ? 1 : 0);
        sqlite3_bind_int64(stmt, p + 13, item.mtime);
    };
    // Counts the items already added to the totals; `written` is the number of rows written so
    // far, so each item is counted exactly once across statements.
    uint64_t reported = 0;
    const auto afterStatement = [&](size_t written) {
        for (; reported < written; ++reported) {
            const ResultItemDraft& item = *items[reported].item;
            ++totals.items;
            totals.bytes += static_cast<int64_t>(item.sizeBytes);
            if (item.isSelectedForDelete) {
                ++totals.selected;
                totals.selectedBytes += static_cast<int64_t>(item.sizeBytes);
            }
            // For example, with 12000 items this reports 5000 and 10000 of 12000 before the final
            // 100 of 100.
            if ((reported + 1) % kItemProgressEvery == 0)
                ReportStageProgress(progress, kStageSaveItems, reported + 1, totalItems);
        }
        // Cancellation is checked after every statement, so a statement already running completes
        // first.
        if (!IsProgressCancelled(progress))
            return true;
        LogInfo("[SaveResultSession] cancelled during items insert");
        return false;
    };
    if (!InsertRowsChunked(
            db,
            "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, "
            "item_kind, source_type, entity_file_id, total_size_bytes, folder_name_utf8, score, "
            "is_ignored, is_selected_for_delete, is_representative, mtime) VALUES ",
            "(?,?,?,?,?,?,?,?,?,?,?,?,?,?)", 14, items.size(), kRowsPerStatement, bindItem, afterStatement)) {
        if (!IsProgressCancelled(progress))
            LogError("[SaveResultSession] result_group_items insert failed: {}", ErrorText(db));
        return false;
    }
    ReportStageProgress(progress, kStageSaveItems, kStageDone, kStageDone);
    return true;
}

// Marks the session completed with the totals; elapsed_ms is the time since created_at, converted
// from days to milliseconds in SQL.
bool WriteSummary(sqlite3* db, const ResultSessionDraft& draft, int64_t sessionId, int64_t groupCount,
                  const SaveTotals& totals) {
    SqliteStatement stmt = PrepareStatement(
        db,
        "UPDATE scan_sessions SET source_type=?, cloud_provider=?, cloud_account_id=?, cloud_roots_json=?, "
        "result_group_count=?, matched_file_count=?, matched_total_bytes=?, current_selected_files=?, "
        "current_selected_bytes=?, scanned_file_count=?, elapsed_ms=CAST((julianday('now') - "
        "julianday(created_at)) "
        "* 86400000 AS INTEGER), status='completed', updated_at=CURRENT_TIMESTAMP WHERE session_id=?;");
    if (!stmt) {
        LogError("[SaveResultSession] summary prepare failed: {}", ErrorText(db));
        return false;
    }
    BindText(stmt.get(), 1, draft.sourceType);
    BindText(stmt.get(), 2, draft.cloudProvider);
    BindText(stmt.get(), 3, draft.cloudAccountId);
    BindText(stmt.get(), 4, draft.cloudRootsJson);
    sqlite3_bind_int64(stmt.get(), 5, groupCount);
    sqlite3_bind_int64(stmt.get(), 6, totals.items);
    sqlite3_bind_int64(stmt.get(), 7, totals.bytes);
    sqlite3_bind_int64(stmt.get(), 8, totals.selected);
    sqlite3_bind_int64(stmt.get(), 9, totals.selectedBytes);
    sqlite3_bind_int64(stmt.get(), 10, static_cast<int64_t>(draft.scannedFileCount));
    sqlite3_bind_int64(stmt.get(), 11, sessionId);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LogError("[SaveResultSession] summary update failed: {}", ErrorText(db));
        return false;
    }
    // Exactly one row must change, so a session id with no header row fails the save instead of
    // passing silently.
    const int changed = sqlite3_changes(db);
    if (changed != 1) {
        LogError("[SaveResultSession] summary update affected {} rows for session_id={}", changed, sessionId);
        return false;
    }
    return true;
}

}  // namespace

namespace ResultDbOps {

// Runs the save on one connection and returns true only after the session is committed or its
// savepoint released. `failure` gets the first failure text, `result` is filled only on success,
// and rows written ahead are either taken into the save's transaction or abandoned.
bool SaveResultSessionToDb(sqlite3* db, const ResultSessionDraft& draft, SaveResultSessionResult* result,
                           ScansProgress* progress, int64_t sessionId, FileRowsAhead* ahead,
                           std::string* failure) {
    // Keeps only the first failure text, so later rollback errors do not overwrite the real
    // reason.
    const auto note = [failure](const std::string& text) {
        if (failure && failure->empty())
            *failure = text;
    };
    // Rows written ahead are never left open: a save that does not take them rolls them back first.
    const auto abandonAhead = [ahead] {
        if (ahead && ahead->IsOpen())
            ahead->Abandon();
        return false;
    };
    // Nothing is written and `result` is left untouched when the connection or result is null.
    if (!db || !result)
        return abandonAhead();
    *result = SaveResultSessionResult{};
    const bool cloud = draft.sourceType == kSourceCloud;
    if (!ValidateDraft(draft, cloud))
        return abandonAhead();

    // Constructed without beginning; it is either begun below or taken over by the rows written
    // ahead.
    ScopedTransaction transaction(db);
    LocalRows local;
    PathIds& pathIds = local.pathIds;
    // Only a local save with open rows ahead whose paths Take accepts uses them; every other case
    // builds the rows itself.
    const bool writtenAhead =
        !cloud && ahead && ahead->IsOpen() && TakeLocalRowsAhead(draft, *ahead, local, transaction);
    if (!writtenAhead) {
        // When Take refused the rows ahead they may still be open, so they are abandoned before
        // the save writes its own rows.
        abandonAhead();
        if (!cloud)
            local = CollectLocalRows(draft);
    }
    CloudFileIdMap resolved;
    // Cloud ids are resolved before the write lock is taken; a failure here leaves no transaction
    // to roll back.
    if (cloud && !ResolveCloudItems(db, draft, resolved))
        return false;

    // The chunked inserts bind 14 variables per row, up to 3584 per statement, which the
    // per-statement variable limit must allow.
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, kSaveVariableLimit);
    const SaveCacheBound cacheBound(db);
    // The save takes the write lock before it reads anything: a transaction that began with a read could
    // not wait for another connection's write, it would fail at once with "database is locked". Rows
    // written ahead came in such a transaction, which is now the save's own.
    const bool ownTransaction = writtenAhead || sqlite3_get_autocommit(db) != 0;
    // A transaction taken over from the rows ahead is already open, so Begin runs only for a fresh
    // own transaction.
    if (ownTransaction && !writtenAhead) {
        if (const TransactionStep begun = transaction.Begin("SaveResultSession BEGIN"); !begun) {
            note(begun.message);
            LogError("[SaveResultSession] begin failed: {}", begun.message);
            ReportProgressMessage(progress, begun.message);
            return false;
        }
    }
    // Inside the caller's transaction the save rolls back to a savepoint of its own. In its own transaction
    // a rollback undoes it all: a savepoint there would only keep a copy of every page the save changes.
    ScopedTransaction savepoint(db, kSaveSavepoint);
    // Every failure after the transaction or savepoint opens goes through here, undoing the
    // savepoint if open and then the own transaction if open.
    const auto fail = [&](const std::string& failureText = {}) {
        // The failed statement's reason, taken before the rollback replaces it.
        note(failureText.empty() ? ErrorText(db) : failureText);
        FailSave(savepoint, progress, failureText);
        if (transaction.IsOpen()) {
            if (const TransactionStep rolledBack = transaction.Rollback(); !rolledBack)
                LogError("[SaveResultSession] rollback failed: {}", rolledBack.message);
        }
        return false;
    };
    if (!ownTransaction) {
        if (const TransactionStep opened = savepoint.Begin(); !opened) {
            note(opened.message);
            LogError("[SaveResultSession] savepoint failed: {}", opened.message);
            ReportProgressMessage(progress, opened.message);
            return false;
        }
    }

    // The file rows go into the same transaction as the groups that point at them.
    std::vector<int64_t> localItemIds;
    // Local file rows are written first because groups and items store their ids.
    if (!cloud && !SaveLocalFiles(db, local, writtenAhead, progress, localItemIds))
        return fail();

    // An existing session is reused: a missing header is put back, and its old groups and items
    // are deleted so the save replaces them.
    if (sessionId > 0) {
        std::string failureText;
        if (!SessionRowExists(db, sessionId) && !RepairSessionHeader(db, draft, sessionId, failureText))
            return fail(failureText);
        if (!DeleteSessionRows(db, sessionId))
            return fail();
    } else {
        // A new session is created inside the same transaction, so a later failure rolls its
        // header back too.
        sessionId = createResultSession(db, draft.scanTick, draft.mode, draft.rootPath, std::string());
        if (sessionId <= 0) {
            LogError("[SaveResultSession] createResultSession failed");
            return fail();
        }
    }
    ReportStageProgress(progress, kStageSaveSession, kStageDone, kStageDone);

    // Groups and items both use this numbering, so group ids match between the two tables.
    const std::vector<NumberedGroup> groups = NumberGroups(draft);
    if (!InsertGroups(db, draft, groups, sessionId, cloud, pathIds, localItemIds, resolved, progress))
        return fail();
    // The items take their ids from localItemIds: the path rows are no longer needed.
    const auto entityCount = static_cast<int64_t>(cloud ? resolved.size() : pathIds.size());
    // Frees the path rows; `pathIds` still refers to `local` and is empty from here on.
    local = LocalRows();
    SaveTotals totals;
    if (!InsertItems(db, draft, groups, sessionId, cloud, localItemIds, resolved, progress, totals))
        return fail();
    // Counts every group, folder groups included.
    const auto groupCount = static_cast<int64_t>(groups.size());
    if (!WriteSummary(db, draft, sessionId, groupCount, totals))
        return fail();

    // Releasing the savepoint leaves the writes to the caller's commit; a failed release goes
    // through fail, which rolls back to the savepoint.
    if (!ownTransaction) {
        if (const TransactionStep released = savepoint.Commit(); !released) {
            LogError("[SaveResultSession] release failed: {}", released.message);
            return fail(released.message);
        }
    }
    if (ownTransaction) {
        if (const TransactionStep committed = transaction.Commit("SaveResultSession COMMIT"); !committed) {
            note(committed.message);
            LogError("[SaveResultSession] commit failed: {}", committed.message);
            // The rollback result is not checked; the commit failure is the reported reason.
            transaction.Rollback();
            ReportProgressMessage(progress, committed.message);
            return false;
        }
    }

    // Item count and matched file count are the same total, folder items included.
    result->sessionId = sessionId;
    result->entityCount = entityCount;
    result->groupCount = groupCount;
    result->itemCount = totals.items;
    result->matchedFileCount = totals.items;
    result->matchedTotalBytes = totals.bytes;
    LogInfo("[Perf][save_total] session_id={} groups={} items={} entities={} total_bytes={}", sessionId,
            groupCount, totals.items, result->entityCount, totals.bytes);
    return true;
}

}  // namespace ResultDbOps

// Runs the save on the manager's own connection, with all arguments passed through unchanged.
bool DPDatabaseManager::SaveResultSessionToDb(const ResultSessionDraft& draft,
                                              SaveResultSessionResult* result, ScansProgress* progress,
                                              int64_t sessionId, FileRowsAhead* ahead, std::string* failure) {
    return ResultDbOps::SaveResultSessionToDb(connection_, draft, result, progress, sessionId, ahead,
                                              failure);
}

}  // namespace DP
