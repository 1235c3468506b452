// The facade's operations around a delete: its targets, the marking of removed items, the start-up check
// for an interrupted delete, and the repair of deletes whose result-database update did not happen.
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "deruravad/dpui_facade_service.h"
#include "results/db_slots.h"
#include "results/delete_audit_store.h"
#include "results/delete_run_lock.h"
#include "results/facade_call.h"
#include "results/folder_walk.h"
#include "results/group_filter.h"
#include "results/kept_copy_rows.h"
#include "results/move_temporaries.h"
#include "results/query_support.h"
#include "results/result_cache.h"

namespace DP {
namespace {

using ResultDbDetail::ColumnText;
using ResultDbDetail::ErrorText;

// The journal's category of a target that its run found already gone: removed, but nothing freed.
constexpr const char* kAlreadyAbsent = "not_found";

constexpr const char* kRequiredRepairTables[] = {"result_group_items", "result_groups", "scan_sessions",
                                                 "delete_operations", "delete_operation_items"};

bool HasTable(sqlite3* db, const char* table) {
    SqliteStatement stmt =
        PrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? LIMIT 1;");
    if (!stmt)
        return false;
    sqlite3_bind_text(stmt.get(), 1, table, -1, SQLITE_STATIC);
    return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// A path counts as gone only when the test says so; a test that fails (unreachable volume, link loop)
// counts as present.
bool LocalPathIsGone(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec)
        return ec == std::errc::no_such_file_or_directory;
    return status.type() == std::filesystem::file_type::not_found;
}

// Whether a folder of the path is missing or is no folder, seen with lstat from the top down to the first
// link, which it leaves undecided.
bool AFolderOfThePathIsGone(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();  // a trailing slash would have lstat follow a link
    for (std::size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
        const std::string step = cut == std::string::npos ? path : path.substr(0, cut);
        struct stat st {};
        if (::lstat(step.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR;
        if (S_ISLNK(st.st_mode))
            return false;
        if (!S_ISDIR(st.st_mode))
            return true;
        if (cut == std::string::npos)
            return false;
    }
}

// A folder target's item is done with once its folder is gone, is no longer a folder, or holds no direct
// regular file: a folder delete removes only the folder's matched direct files, so the folder may stay. A
// folder whose entries cannot all be examined counts as holding files. An item its run never confirmed is
// gone when a folder of its path is missing or is no folder; otherwise it is seen as the run sees its
// target: a path that is now a link, or is reached through one, was not emptied.
bool FolderIsDoneWith(const std::string& path, bool confirmed, const SessionRoots& roots) {
    if (!confirmed) {
        if (AFolderOfThePathIsGone(path))
            return true;
        int error = 0;
        const SessionRoots::Walk walk = roots.FolderWalk(path, &error);
        if (walk == SessionRoots::Walk::Linked || walk == SessionRoots::Walk::Unreadable)
            return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISDIR(st.st_mode))
        return true;
    std::vector<DirectFile> files;
    DirectFilesFailure failure;
    return ListDirectFiles(path, false, &files, &failure) && files.empty();
}

bool IsRemovedStatus(const std::string& status) {
    return status == "deleted" || status == "success";
}

// An item whose outcome the journal never confirmed: still pending when its run ended without a close (a
// crash), or closed as not confirmed after a journal failure. Its file decides.
bool IsUnconfirmedStatus(const DeleteOperationItemRecord& item) {
    return item.status == "pending" || (item.status == "failed" && item.errorCategory == "db_update_failed");
}

using DeleteTarget = DpuiResultMutationService::DeleteTarget;

bool OfRepairType(DpuiGroupType groupType, int rowType) {
    return !(groupType == kGroupTypeDuplicate && rowType != 0) &&
           !(groupType == kGroupTypeSimilar && rowType != 1);
}

// The rows of the session that still list a removed item: those in groups of the repair's type (any type
// unless 0 or 1) as targets, and whether groups of another type list it too.
struct ListedRows {
    std::vector<DeleteTarget> ofType;
    bool otherType = false;

    bool any() const { return !ofType.empty() || otherType; }
};

// Steps the bound statement, whose columns are group type, group id, item index, size, source and, for a
// file, its file id, into targets of the item: a file (with its journalled path and cloud ids), or a removed
// folder target, journalled with a synthetic negative id and its folder's path.
ListedRows ReadListedRows(sqlite3_stmt* rows, DpuiGroupType groupType, const DeleteOperationItemRecord& item,
                          bool folder) {
    ListedRows listed;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        if (!OfRepairType(groupType, sqlite3_column_int(rows, 0))) {
            listed.otherType = true;
            continue;
        }
        DeleteTarget t;
        t.groupId = sqlite3_column_int64(rows, 1);
        t.itemIndex = sqlite3_column_int64(rows, 2);
        t.sizeBytes = sqlite3_column_int64(rows, 3);
        t.sourceType = ColumnText(rows, 4);
        t.path = item.pathUtf8;
        t.isFolder = folder;
        if (!folder) {
            t.entityFileId = sqlite3_column_int64(rows, 5);
            t.provider = item.provider;
            t.accountId = item.accountId;
            t.providerFileId = item.providerFileId;
        }
        listed.ofType.push_back(std::move(t));
    }
    return listed;
}

ListedRows FileRows(sqlite3_stmt* rows, int64_t sessionId, DpuiGroupType groupType,
                    const DeleteOperationItemRecord& item) {
    sqlite3_reset(rows);
    sqlite3_bind_int64(rows, 1, sessionId);
    sqlite3_bind_int64(rows, 2, item.fileId);
    return ReadListedRows(rows, groupType, item, false);
}

ListedRows FolderRows(sqlite3_stmt* rows, int64_t sessionId, DpuiGroupType groupType,
                      const DeleteOperationItemRecord& item) {
    sqlite3_reset(rows);
    sqlite3_bind_int64(rows, 1, sessionId);
    ResultDbDetail::BindText(rows, 2, item.pathUtf8);
    return ReadListedRows(rows, groupType, item, true);
}

// The targets of a repair, each item once however many runs journalled it, and the bytes removed by runs
// that never ended, each removal once.
class RepairTargets {
public:
    // counted: the target's bytes went by a run that reported them to no one. A file listed in several
    // groups went once.
    void AddFile(std::vector<DeleteTarget> rows, bool counted) {
        for (DeleteTarget& t : rows) {
            Add(std::move(t), counted);
            counted = false;
        }
    }
    // A folder's matched files went once, whatever groups list it.
    void AddFolder(std::vector<DeleteTarget> items, bool counted) {
        for (DeleteTarget& t : items) {
            const bool first = counted && countedFolders_.insert(t.path).second;
            Add(std::move(t), first);
        }
    }
    // Bytes that a run which never ended removed and a later run marked as already gone, once per removal
    // (key: the file id or the folder path): what crediting it adds, 0 for a removal credited before.
    int64_t Credit(const std::string& key, int64_t bytes) {
        return credited_.insert(key).second ? std::max<int64_t>(bytes, 0) : 0;
    }
    const std::vector<DeleteTarget>& targets() const { return targets_; }
    // Bytes of the targets that count as removed now.
    int64_t removedBytes() const { return removedBytes_; }

private:
    void Add(DeleteTarget target, bool counted) {
        if (!listed_.insert({target.groupId, target.itemIndex}).second)
            return;
        if (counted)
            removedBytes_ += std::max<int64_t>(target.sizeBytes, 0);
        targets_.push_back(std::move(target));
    }

    std::vector<DeleteTarget> targets_;
    std::set<std::pair<int64_t, int64_t>> listed_;
    std::set<std::string> countedFolders_;
    std::set<std::string> credited_;
    int64_t removedBytes_ = 0;
};

// For a repair: the removals of runs that never ended which a later run, ending with its marking, found
// already gone and marked without counting them. Read from the journal once, when first asked.
class LaterAbsentFinds {
public:
    LaterAbsentFinds(DeleteAuditStore& journal, sqlite3* db, int64_t sessionId)
        : journal_(journal), db_(db), sessionId_(sessionId) {}

    // The key and the bytes to credit to the operation for its removed item, whose rows are all marked: a
    // later run found it already gone, and this operation is the one that removed it. False otherwise.
    bool CreditFor(int64_t operationId, const DeleteOperationItemRecord& item, std::string* key,
                   int64_t* bytes) {
        Load();
        *key = item.fileId >= 1 ? "f" + std::to_string(item.fileId) : "d" + item.pathUtf8;
        const auto found = laterFinds_.find(*key);
        if (found == laterFinds_.end())
            return false;
        const auto later = found->second.upper_bound(operationId);
        if (later == found->second.end() ||
            journal_.RemovingOperation(sessionId_, *later, item.fileId, item.pathUtf8) != operationId)
            return false;
        *bytes = ListedSize(item);
        return true;
    }

private:
    void Load() {
        if (loaded_)
            return;
        loaded_ = true;
        std::vector<DeleteAuditStore::AbsentFind> finds;
        if (!journal_.ListAbsentFinds(sessionId_, &finds, nullptr))
            return;
        for (const DeleteAuditStore::AbsentFind& f : finds)
            laterFinds_[f.fileId >= 1 ? "f" + std::to_string(f.fileId) : "d" + f.pathUtf8].insert(
                f.operationId);
    }
    // The size its result recorded for the item.
    int64_t ListedSize(const DeleteOperationItemRecord& item) const {
        SqliteStatement stmt = PrepareStatement(
            db_, item.fileId >= 1
                     ? "SELECT MAX(total_size_bytes) FROM result_group_items WHERE session_id = ? "
                       "AND entity_file_id = ? AND item_kind = 'file';"
                     : "SELECT MAX(total_size_bytes) FROM result_group_items WHERE session_id = ? "
                       "AND folder_name_utf8 = ? AND item_kind = 'folder';");
        if (!stmt)
            return 0;
        sqlite3_bind_int64(stmt.get(), 1, sessionId_);
        if (item.fileId >= 1)
            sqlite3_bind_int64(stmt.get(), 2, item.fileId);
        else
            ResultDbDetail::BindText(stmt.get(), 2, item.pathUtf8);
        return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
    }

    DeleteAuditStore& journal_;
    sqlite3* db_;
    int64_t sessionId_;
    bool loaded_ = false;
    std::map<std::string, std::set<int64_t>> laterFinds_;
};

// Ends the operations, 'completed_repaired', in one transaction. False with SQLite's text when their ends
// were not committed (another connection held the write lock past the busy timeout): none ended, and the
// next repair reads them all again.
bool EndOperations(sqlite3* db, const std::vector<int64_t>& operations, std::string* failure) {
    if (operations.empty())
        return true;
    ScopedTransaction transaction(db);
    if (TransactionStep begun = transaction.Begin(); !begun) {
        *failure = begun.message;
        return false;
    }
    SqliteStatement done = PrepareStatement(db,
                                            "UPDATE delete_operations SET status = 'completed_repaired', "
                                            "updated_at = CURRENT_TIMESTAMP WHERE delete_op_id = ?;");
    if (!done) {
        *failure = ErrorText(db);
        return false;
    }
    for (const int64_t op : operations) {
        sqlite3_bind_int64(done.get(), 1, op);
        if (sqlite3_step(done.get()) != SQLITE_DONE) {
            *failure = ErrorText(db);
            return false;
        }
        sqlite3_reset(done.get());
    }
    done.reset();
    if (TransactionStep committed = transaction.Commit(); !committed) {
        *failure = committed.message;
        return false;
    }
    return true;
}

// The bytes credited to the ending operations when their ends were committed; 0 with a warning otherwise
// (the next repair credits them).
int64_t CreditOnEnd(sqlite3* db, const std::vector<int64_t>& ending, int64_t credited, int64_t sessionId) {
    std::string failure;
    if (EndOperations(db, ending, &failure))
        return credited;
    LogWarn(
        "[DeleteRepair] ending {} operations failed for sessionId={}: {}; {} bytes wait for the next repair",
        ending.size(), sessionId, LogSafe(failure), credited);
    return 0;
}

// For a holder of the delete lock: the temporaries that killed moves of these operations left in the
// folders they chose.
void RemoveTemporariesOfEndedMoves(DeleteAuditStore& journal,
                                   const std::vector<DpuiDeleteOperationSummary>& operations,
                                   const std::string& dbPath) {
    std::set<std::string> folders;
    for (const DpuiDeleteOperationSummary& op : operations)
        if (op.deletePolicy == "move_to_designated")
            if (std::string folder = journal.DesignatedFolder(op.deleteOpId); !folder.empty())
                folders.insert(std::move(folder));
    for (const std::string& folder : folders)
        RemoveEndedMoveTemporaries(folder, dbPath, 0);
}

std::string MainDatabasePath(sqlite3* db) {
    const char* path = sqlite3_db_filename(db, "main");
    return path ? path : "";
}

// Takes the database's delete lock for a step that treats 'running' operations as ended. True when no run
// can hold it: taken, or a lock file that cannot be made and that nobody holds (no run could take it).
bool TakeLockOfEndedRuns(DeleteRunLock& lock, const std::string& dbPath) {
    const DeleteRunLock::Outcome outcome = lock.TryTake(dbPath, nullptr);
    return outcome == DeleteRunLock::Outcome::Taken ||
           (outcome == DeleteRunLock::Outcome::Failed && !DeleteRunLock::IsHeld(dbPath));
}

}  // namespace

bool DpuiFacadeService::QuerySelectedForDelete(int64_t sessionId, DpuiGroupType groupType, int64_t groupId,
                                               std::vector<DeleteTarget>* targets, DpuiError* error) const {
    return GuardedFacadeCall("QuerySelectedForDelete", error, [&] {
        sqlite3* db = RequireQueryDb(error);
        if (!db)
            return false;
        ScopedDbSlots slots(DbSlotUse::Query, db, nullptr);
        return DpuiResultMutationService(db).QuerySelectedForDelete(sessionId, groupType, groupId, targets,
                                                                    error);
    });
}

bool DpuiFacadeService::QuerySingleDeleteTarget(int64_t sessionId, DpuiGroupType groupType, int64_t groupId,
                                                int64_t fileId, DeleteTarget* target,
                                                DpuiError* error) const {
    return GuardedFacadeCall("QuerySingleDeleteTarget", error, [&] {
        if (!target) {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "target output is null", "");
            return false;
        }
        sqlite3* db = RequireQueryDb(error);
        if (!db)
            return false;
        ScopedDbSlots slots(DbSlotUse::Query, db, nullptr);
        const bool folder = fileId < 0;
        std::string sql;
        if (folder) {
            sql =
                "SELECT i.item_index, i.folder_name_utf8, i.total_size_bytes, COALESCE(NULLIF(i.source_type, "
                "''), "
                "'local') FROM result_group_items i WHERE i.session_id = ? AND i.group_type = ?   AND "
                "i.group_id = "
                "? AND i.item_kind = 'folder'   AND -(i.group_id * 1000000 + i.item_index + 1) = ?   AND "
                "i.is_ignored = 0 LIMIT 1;";
        } else {
            sql = HasTable(db, "cloud_files")
                      ? "SELECT i.item_index, i.entity_file_id, COALESCE(f.path, cf.display_path_utf8, '') "
                        "AS path, "
                        "COALESCE(f.size, cf.size_bytes, 0) AS size, i.source_type, cf.provider, "
                        "cf.account_id, "
                        "cf.file_id FROM result_group_items i LEFT JOIN files f ON f.id = i.entity_file_id   "
                        "AND "
                        "(i.source_type IS NULL OR i.source_type = '' OR i.source_type = 'local') LEFT JOIN "
                        "cloud_files cf ON cf.id = i.entity_file_id AND i.source_type = 'cloud' "
                      : "SELECT i.item_index, i.entity_file_id, COALESCE(f.path, '') AS path, "
                        "COALESCE(f.size, 0) AS "
                        "size, i.source_type, '' AS provider, '' AS account_id, '' AS file_id FROM "
                        "result_group_items i LEFT JOIN files f ON f.id = i.entity_file_id   AND "
                        "(i.source_type IS "
                        "NULL OR i.source_type = '' OR i.source_type = 'local') ";
            sql +=
                "WHERE i.session_id = ? AND i.group_type = ?   AND i.group_id = ? AND i.entity_file_id = ?   "
                "AND "
                "i.is_ignored = 0 LIMIT 1;";
        }
        SqliteStatement stmt = PrepareStatement(db, sql.c_str());
        if (!stmt) {
            SetDpuiError(
                error, DpuiErrorCode::DbError,
                folder ? "prepare single folder target query failed" : "prepare single target query failed",
                ErrorText(db));
            return false;
        }
        sqlite3_bind_int64(stmt.get(), 1, sessionId);
        sqlite3_bind_int(stmt.get(), 2, GroupTypeFlag(groupType));
        sqlite3_bind_int64(stmt.get(), 3, groupId);
        sqlite3_bind_int64(stmt.get(), 4, fileId);
        if (!StepForRow(
                db, stmt.get(), folder ? "single folder target query failed" : "single target query failed",
                folder ? "single folder delete target not found" : "single delete target not found", error))
            return false;
        sqlite3_stmt* s = stmt.get();
        DeleteTarget t;
        t.groupId = groupId;
        t.itemIndex = sqlite3_column_int64(s, 0);
        if (folder) {
            t.path = ColumnText(s, 1);
            t.sizeBytes = sqlite3_column_int64(s, 2);
            t.sourceType = ColumnText(s, 3);
            t.isFolder = true;
        } else {
            t.entityFileId = sqlite3_column_int64(s, 1);
            t.path = ColumnText(s, 2);
            t.sizeBytes = sqlite3_column_int64(s, 3);
            t.sourceType = ColumnText(s, 4);
            t.provider = ColumnText(s, 5);
            t.accountId = ColumnText(s, 6);
            t.providerFileId = ColumnText(s, 7);
        }
        *target = std::move(t);
        return true;
    });
}

bool DpuiFacadeService::MarkItemsDeleted(int64_t sessionId, DpuiGroupType groupType,
                                         const std::vector<DeleteTarget>& targets,
                                         DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return GuardedFacadeCall("MarkItemsDeleted", error, [&] {
        sqlite3* db = RequireMutationDb(error);
        if (!db)
            return false;
        ScopedDbSlots slots(DbSlotUse::Mutation, nullptr, db);
        if (!DpuiResultMutationService(db).MarkItemsDeleted(sessionId, groupType, targets, hint, error))
            return false;
        InvalidateResultCacheForSession(sessionId);
        return true;
    });
}

bool DpuiFacadeService::CheckInterruptedDelete(DpuiDeleteOperationSummary* summary, DpuiError* error) const {
    if (!summary)
        return false;
    return GuardedFacadeCall("CheckInterruptedDelete", error, [&] {
        sqlite3* db = RequireQueryDb(error);
        if (!db)
            return false;
        ScopedDbSlots slots(DbSlotUse::Query, db, nullptr);
        // A database without a journal yet holds no interrupted delete.
        if (TableIsMissing(db, "delete_operations"))
            return false;
        // A 'running' operation is interrupted only while no run holds the delete lock.
        const bool runHolds = DeleteRunLock::IsHeld(MainDatabasePath(db));
        SqliteStatement stmt =
            PrepareStatement(db, runHolds ? "SELECT delete_op_id, session_id, delete_policy, "
                                            "source_type, status, selected_count, deleted_count, "
                                            "failed_count, freed_bytes, created_at FROM "
                                            "delete_operations WHERE status = "
                                            "'db_update_failed' OR (status = 'partially_completed' AND "
                                            "last_error_category = 'db_update_failed') "
                                            "ORDER BY delete_op_id DESC LIMIT 1;"
                                          : "SELECT delete_op_id, session_id, delete_policy, "
                                            "source_type, status, selected_count, deleted_count, "
                                            "failed_count, freed_bytes, created_at FROM "
                                            "delete_operations WHERE status = 'running' OR status = "
                                            "'db_update_failed' OR (status = 'partially_completed' AND "
                                            "last_error_category = 'db_update_failed') "
                                            "ORDER BY delete_op_id DESC LIMIT 1;");
        if (!stmt) {
            SetDpuiError(error, DpuiErrorCode::DbError, "query interrupted delete failed", ErrorText(db));
            return false;
        }
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE)
            return false;  // none: the error record stays as it was
        if (rc != SQLITE_ROW) {
            SetDpuiError(error, DpuiErrorCode::DbError, "query interrupted delete failed", ErrorText(db));
            return false;
        }
        sqlite3_stmt* s = stmt.get();
        summary->deleteOpId = sqlite3_column_int64(s, 0);
        summary->sessionId = sqlite3_column_int64(s, 1);
        summary->deletePolicy = ColumnText(s, 2);
        summary->sourceType = ColumnText(s, 3);
        summary->status = ColumnText(s, 4);
        summary->selectedCount = sqlite3_column_int64(s, 5);
        summary->deletedCount = sqlite3_column_int64(s, 6);
        summary->failedCount = sqlite3_column_int64(s, 7);
        summary->freedBytes = sqlite3_column_int64(s, 8);
        summary->createdAt = ColumnText(s, 9);
        return true;
    });
}

bool DpuiFacadeService::MarkInterruptedDeleteResolved(DpuiError* error) const {
    return GuardedFacadeCall("MarkInterruptedDeleteResolved", error, [&] {
        sqlite3* db = RequireMutationDb(error);
        if (!db)
            return false;
        ScopedDbSlots slots(DbSlotUse::Mutation, nullptr, db);
        DeleteRunLock lock;
        if (!TakeLockOfEndedRuns(lock, MainDatabasePath(db))) {
            LogInfo("[DeleteRepair] a delete is running; its operation is not interrupted");
            return true;
        }
        char* message = nullptr;
        if (sqlite3_exec(
                db,
                "UPDATE delete_operations SET status='interrupted', updated_at=CURRENT_TIMESTAMP WHERE "
                "status='running';",
                nullptr, nullptr, &message) != SQLITE_OK) {
            SetDpuiError(error, DpuiErrorCode::DbError, "mark interrupted failed",
                         message ? message : ErrorText(db));
            sqlite3_free(message);
            return false;
        }
        return true;
    });
}

bool DpuiFacadeService::RepairDeletedItemsDbState(int64_t sessionId, DpuiGroupType groupType,
                                                  DpuiMutationRefreshHint* hint, DpuiError* error) const {
    return GuardedFacadeCall("RepairDeletedItemsDbState", error, [&] {
        sqlite3* mutationDb = RequireMutationDb(error);
        if (!mutationDb)
            return false;
        sqlite3* queryDb = queryDb_.handle();
        if (!queryDb) {
            SetDpuiError(error, DpuiErrorCode::DbError, "result query database is not open", "");
            return false;
        }
        for (const char* table : kRequiredRepairTables) {
            if (!HasTable(queryDb, table)) {
                SetDpuiError(error, DpuiErrorCode::DbError,
                             std::string("required table missing for repair: ") + table, "");
                return false;
            }
        }
        // While this holds the delete lock, a 'running' operation is one whose process is gone.
        const std::string dbPath = MainDatabasePath(queryDb);
        DeleteRunLock lock;
        const bool runsEnded = TakeLockOfEndedRuns(lock, dbPath);
        DeleteAuditStore journal(queryDb);
        std::vector<DpuiDeleteOperationSummary> operations;
        if (!journal.ListRepairableOperations(sessionId, runsEnded, &operations, error))
            return false;
        if (runsEnded)
            RemoveTemporariesOfEndedMoves(journal, operations, dbPath);
        if (operations.empty()) {
            LogInfo("[DeleteRepair] no db_update_failed operations for sessionId={}", sessionId);
            SetDpuiError(error, DpuiErrorCode::Ok, "", "");
            return true;
        }
        SqliteStatement fileRows =
            PrepareStatement(queryDb,
                             "SELECT i.group_type, i.group_id, i.item_index, i.total_size_bytes, "
                             "i.source_type, i.entity_file_id FROM result_group_items i WHERE "
                             "i.session_id = ? AND i.entity_file_id = ? AND i.item_kind = 'file' AND "
                             "i.is_ignored = 0;");
        if (!fileRows)
            LogWarn("[DeleteRepair] prepare join query failed: {}", LogSafe(ErrorText(queryDb)));
        SqliteStatement folderRows =
            PrepareStatement(queryDb,
                             "SELECT group_type, group_id, item_index, total_size_bytes, source_type FROM "
                             "result_group_items WHERE session_id = ? AND item_kind = 'folder' AND "
                             "folder_name_utf8 = ? AND is_ignored = 0;");
        if (!folderRows)
            LogWarn("[DeleteRepair] prepare folder query failed: {}", LogSafe(ErrorText(queryDb)));
        const SessionRoots roots(KeptCopyRows(queryDb).SessionRootPath(sessionId));
        LaterAbsentFinds laterFinds(journal, queryDb, sessionId);
        RepairTargets targets;
        // An operation ends once none of its removals is left unmarked, with or without a target of it now,
        // when the marking is done ('running' ones are left for the start-up notice to show).
        std::vector<int64_t> repaired;
        std::vector<int64_t> examined;
        // Operations of which an item becomes a target now, ending or not: a failed marking is recorded on
        // them.
        std::vector<int64_t> marking;
        // What later runs found already gone of the ending operations' removals: counted once their ends are
        // committed.
        int64_t endingCredits = 0;
        for (const DpuiDeleteOperationSummary& op : operations) {
            std::vector<DeleteOperationItemRecord> items;
            if (!journal.GetOperationItems(op.deleteOpId, &items, nullptr))
                continue;
            // A run that ended reported its freed bytes to its caller; one that never ended did not.
            const bool unreported = op.status == "running" || op.status == "interrupted";
            // A run that ended keeps its operation while a removal it journalled is listed, on disk or not.
            const bool retried = !unreported;
            bool leftUnmarked = false;
            bool opRepaired = false;
            // Removals of this run whose rows were all marked before this repair.
            std::vector<const DeleteOperationItemRecord*> markedBefore;
            for (const DeleteOperationItemRecord& item : items) {
                const bool local = op.sourceType.empty() || op.sourceType == "local";
                const bool confirmed = IsRemovedStatus(item.status);
                if (!confirmed && !(local && IsUnconfirmedStatus(item)))
                    continue;
                const bool counted = unreported && item.errorCategory != kAlreadyAbsent;
                // A folder, or a file that its run was given twice, has an id below 1.
                const bool folder = item.fileId < 1;
                if (folder && !local)
                    continue;
                if (!folder && !local && op.sourceType != "cloud") {
                    LogInfo("[DeleteRepair] unknown source_type={}, skipping fileId={}",
                            LogSafe(op.sourceType), item.fileId);
                    continue;
                }
                sqlite3_stmt* rowsStmt = folder ? folderRows.get() : fileRows.get();
                if (!rowsStmt) {
                    leftUnmarked = true;
                    continue;
                }
                ListedRows rows = folder ? FolderRows(rowsStmt, sessionId, groupType, item)
                                         : FileRows(rowsStmt, sessionId, groupType, item);
                if (!rows.any()) {
                    if (counted)
                        markedBefore.push_back(&item);
                    continue;
                }
                // Any policy, moves included: a file gone from its place is no longer listed.
                const bool stillThere = folder ? !FolderIsDoneWith(item.pathUtf8, confirmed, roots)
                                               : local && !LocalPathIsGone(item.pathUtf8);
                if (stillThere) {
                    if (!confirmed)
                        continue;  // not reached by its run: still selected, deleted again later
                    LogWarn("[DeleteRepair] local path still exists, skipping: {}", LogSafe(item.pathUtf8));
                    leftUnmarked = leftUnmarked || retried;
                    continue;
                }
                // Passed by for its group type: left for the repair of that type.
                leftUnmarked = leftUnmarked || rows.otherType;
                if (rows.ofType.empty())
                    continue;
                if (folder)
                    targets.AddFolder(std::move(rows.ofType), counted);
                else
                    targets.AddFile(std::move(rows.ofType), counted);
                opRepaired = true;
            }
            if (op.status == "running")
                continue;
            if (opRepaired)
                marking.push_back(op.deleteOpId);
            if (leftUnmarked)
                continue;
            // Ending now: what later runs found already gone of this run's removals counts here, once.
            for (const DeleteOperationItemRecord* item : markedBefore) {
                std::string key;
                int64_t bytes = 0;
                if (laterFinds.CreditFor(op.deleteOpId, *item, &key, &bytes))
                    endingCredits += targets.Credit(key, bytes);
            }
            (opRepaired ? repaired : examined).push_back(op.deleteOpId);
        }
        fileRows.reset();
        folderRows.reset();
        ScopedDbSlots slots(DbSlotUse::Mutation, nullptr, mutationDb);
        if (targets.targets().empty()) {
            const int64_t credited = CreditOnEnd(mutationDb, examined, endingCredits, sessionId);
            if (hint)
                hint->repairedBytes = credited;
            LogInfo("[DeleteRepair] no repairable targets for sessionId={}", sessionId);
            SetDpuiError(error, DpuiErrorCode::Ok, "", "");
            return true;
        }
        DpuiError markError;
        if (!DpuiResultMutationService(mutationDb)
                 .MarkItemsDeleted(sessionId, groupType, targets.targets(), hint, &markError)) {
            LogError("[DeleteRepair] MarkItemsDeleted failed: code={} msg={} detail={}",
                     static_cast<int32_t>(markError.code), markError.message, LogSafe(markError.detail));
            DeleteAuditStore mutationJournal(mutationDb);
            for (const int64_t op : marking)
                mutationJournal.MarkRepairFailed(
                    op, std::to_string(static_cast<int32_t>(markError.code)) + ": " + markError.message);
            if (error)
                *error = markError;
            return false;
        }
        std::vector<int64_t> ending = repaired;
        ending.insert(ending.end(), examined.begin(), examined.end());
        const int64_t credited = CreditOnEnd(mutationDb, ending, endingCredits, sessionId);
        if (hint)
            hint->repairedBytes = targets.removedBytes() + credited;
        InvalidateResultCacheForSession(sessionId);
        LogInfo("[DeleteRepair] repaired {} targets across {} operations for sessionId={}",
                targets.targets().size(), marking.size(), sessionId);
        SetDpuiError(error, DpuiErrorCode::Ok, "", "");
        return true;
    });
}

}  // namespace DP
