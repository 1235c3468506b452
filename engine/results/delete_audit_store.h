#pragma once

// The delete journal over one result-database connection that it neither opens nor closes: one
// delete_operations row per run, one delete_operation_items row per target. A null connection fails every
// operation.
#include <cstdint>
#include <string>
#include <vector>

#include "core/sqlite_access.h"
#include "deruravad/delete_journal_records.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_result_mutation_service.h"

struct sqlite3;

namespace DP {

// Opens a delete run's connection: the existing database for reading and writing (never created), WAL,
// busy timeout 5000 ms, synchronous NORMAL. False, with *db null, when it cannot be opened.
bool OpenDeleteConnection(const std::string& pathUtf8, sqlite3** db);

class DeleteAuditStore {
public:
    using DeleteTarget = DpuiResultMutationService::DeleteTarget;

    explicit DeleteAuditStore(sqlite3* db) : db_(db) {}
    sqlite3* db() const { return db_; }

    bool CreateOperation(std::int64_t sessionId, const std::string& deletePolicy,
                         const std::string& sourceType, std::int64_t selectedCount, std::int64_t* operationId,
                         DpuiError* error);
    // All targets as "pending" items in one transaction, or none.
    bool PrepareItems(std::int64_t operationId, const std::vector<DeleteTarget>& targets, DpuiError* error);
    bool UpdateItemStatus(std::int64_t operationId, std::int64_t auditItemId, const std::string& status,
                          const std::string& category, const std::string& message, DpuiError* error);
    bool MarkPendingItemsTerminal(std::int64_t operationId, const std::string& status,
                                  const std::string& category, const std::string& message, DpuiError* error);
    // processed_count = deleted + failed. Reports no error record.
    bool FinishOperation(std::int64_t operationId, const std::string& status, std::int64_t deletedCount,
                         std::int64_t failedCount, std::int64_t permissionDeniedCount,
                         std::int64_t notFoundCount, std::int64_t rateLimitedCount, std::int64_t freedBytes,
                         const std::string& lastErrorCategory);
    bool GetOperationItems(std::int64_t operationId, std::vector<DeleteOperationItemRecord>* items,
                           DpuiError* error);
    // The session's 'db_update_failed' operations and its 'partially_completed' ones whose category is
    // 'db_update_failed' or a failed repair's "db_repair_failed: …", oldest first.
    bool ListDbUpdateFailedOperations(std::int64_t sessionId,
                                      std::vector<DpuiDeleteOperationSummary>* operations, DpuiError* error);
    // As ListDbUpdateFailedOperations, and also the 'interrupted' ones (cut off by a crash), and with
    // includeRunning the 'running' ones (for a caller that holds the delete lock: their runs are gone).
    bool ListRepairableOperations(std::int64_t sessionId, bool includeRunning,
                                  std::vector<DpuiDeleteOperationSummary>* operations, DpuiError* error);
    // An item that a run which ended with its marking committed ('completed', 'cancelled', or
    // 'partially_completed' without a database failure) journalled as removed but found already gone
    // (category 'not_found').
    struct AbsentFind {
        std::int64_t operationId = 0;
        std::int64_t fileId = 0;
        std::string pathUtf8;
    };
    bool ListAbsentFinds(std::int64_t sessionId, std::vector<AbsentFind>* finds, DpuiError* error);
    // The session's operation before `beforeOperation` that removed the item: the newest that journalled it
    // removed (not found already gone), else the newest that left it unconfirmed ('pending', or 'failed'
    // as not confirmed); 0 when none. A file is matched by its id, a folder (id below 1) by its path.
    std::int64_t RemovingOperation(std::int64_t sessionId, std::int64_t beforeOperation, std::int64_t fileId,
                                   const std::string& pathUtf8);
    // last_error_category = "db_repair_failed: " + detail; the status stays.
    bool MarkRepairFailed(std::int64_t operationId, const std::string& detail);
    // The folder that a move operation chose, kept so that the temporaries of its run can be found after a
    // crash; empty when none is recorded or it cannot be read.
    bool RecordDesignatedFolder(std::int64_t operationId, const std::string& folderUtf8);
    std::string DesignatedFolder(std::int64_t operationId);

    // One id per target, in target order: the target's file id the first time it appears (when above 0),
    // else -(position + 1), which no file id takes.
    static std::vector<std::int64_t> BuildAuditItemIds(const std::vector<DeleteTarget>& targets);

private:
    bool ListOperations(const char* sql, std::int64_t sessionId,
                        std::vector<DpuiDeleteOperationSummary>* operations, DpuiError* error);

    sqlite3* db_;
    SqliteStatement updateItem_;
};

}  // namespace DP
