/*
 * Records one delete run in the audit store. SetUp creates the operation and its items and keeps
 * the audit item ids in target order. RecordDeleted and RecordFailed each update one item by
 * target index, and Finish closes the items still pending and writes the operation's final status
 * and counters. Two flags steer the later calls: setupFailed_ stops item updates and the closing
 * of pending items, and failed_ marks a lost item write so that the run ends as a database
 * failure. MarkAndFinish wraps the caller's result marking and Finish in one transaction.
 */
#include "delete/run_journal.h"

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/sqlite_access.h"
#include "results/delete_audit_store.h"

namespace DP::delete_detail {
namespace {

constexpr const char* kEndBegin = "DeleteRunEnd BEGIN";
constexpr const char* kEndCommit = "DeleteRunEnd COMMIT";

}  // namespace

RunJournal::RunJournal(DeleteAuditStore& store, std::string tag, FailureSink onFailure)
    : store_(store), tag_(std::move(tag)), onFailure_(std::move(onFailure)) {}

void RunJournal::Fail(const char* what, std::int32_t code, const std::string& message,
                      const std::string& detail) {
    // Only the log line passes detail through LogSafe; the sink receives detail unchanged.
    LogError("{} {} failed: code={} msg={} detail={}", tag_, what, code, message, LogSafe(detail));
    if (onFailure_)
        onFailure_(code, message, detail);
}

bool RunJournal::SetUp(std::int64_t sessionId, DeletePolicy policy, const char* sourceType,
                       const std::vector<DpuiResultMutationService::DeleteTarget>& targets) {
    // The ids are built from the same targets as the items, so target i maps to auditIds_[i] in
    // Update.
    auditIds_ = DeleteAuditStore::BuildAuditItemIds(targets);
    DpuiError error;
    if (!store_.CreateOperation(sessionId, DeletePolicyText(policy), sourceType,
                                static_cast<std::int64_t>(targets.size()), &operationId_, &error)) {
        // A zero id makes every later call skip the store, FinishOperation included.
        operationId_ = 0;
        setupFailed_ = true;
        Fail("CreateOperation", static_cast<std::int32_t>(error.code), error.message, error.detail);
        return false;
    }
    if (!store_.PrepareItems(operationId_, targets, &error)) {
        // Here the operation exists and keeps its id, so Finish still closes it. The pending items
        // are left untouched because setupFailed_ is set.
        setupFailed_ = true;
        Fail("PrepareItems", static_cast<std::int32_t>(error.code), error.message, error.detail);
        return false;
    }
    LogInfo("{} audit operation prepared id={}", tag_, operationId_);
    return true;
}

void RunJournal::RecordDesignatedFolder(const std::string& folderUtf8) {
    // A store failure here is only logged: it sets neither failed_ nor the sink.
    if (operationId_ < 1 || setupFailed_)
        return;
    if (!store_.RecordDesignatedFolder(operationId_, folderUtf8))
        LogWarn("{} designated folder not recorded id={}", tag_, operationId_);
}

void RunJournal::Update(std::size_t index, const char* status, const DeleteItemProgress& outcome,
                        const char* what) {
    // An index beyond the prepared items is ignored without a log.
    if (operationId_ < 1 || setupFailed_ || index >= auditIds_.size())
        return;
    DpuiError error;
    // A success with no category stores an empty category and message. A success that carries a
    // category keeps both.
    const bool plain = outcome.success && outcome.errorCategory.empty();
    if (!store_.UpdateItemStatus(operationId_, auditIds_[index], status, plain ? "" : outcome.errorCategory,
                                 plain ? "" : outcome.errorMessage, &error)) {
        // failed_ later makes Finish close the pending items as failed and end the operation as
        // db_update_failed.
        failed_ = true;
        Fail(what, static_cast<std::int32_t>(error.code), error.message, error.detail);
    }
}

void RunJournal::RecordDeleted(std::size_t index, const DeleteItemProgress& outcome) {
    Update(index, "deleted", outcome, "UpdateItemStatus deleted");
}

void RunJournal::RecordFailed(std::size_t index, const DeleteItemProgress& outcome) {
    Update(index, "failed", outcome, "UpdateItemStatus failed item");
}

void RunJournal::Finish(bool cancelled, bool databaseFailed, const DeleteProgress& progress,
                        const Counters& counters, const std::vector<DeleteItemProgress>& failures) {
    // Pending items are closed only when the run stopped early or a write was lost. A cancelled
    // run marks them cancelled; any other run marks them failed with db_update_failed.
    if (operationId_ > 0 && !setupFailed_ && (cancelled || databaseFailed || failed_)) {
        DpuiError error;
        const bool ok =
            cancelled ? store_.MarkPendingItemsTerminal(operationId_, "cancelled", "cancelled",
                                                        "delete cancelled before item was processed", &error)
                      : store_.MarkPendingItemsTerminal(operationId_, "failed", "db_update_failed",
                                                        "delete audit item status was not confirmed", &error);
        if (!ok) {
            failed_ = true;
            Fail("MarkPendingItemsTerminal", static_cast<std::int32_t>(error.code), error.message,
                 error.detail);
        }
    }
    std::string status;
    // The precedence is a failed set-up first, then any database or journal failure, then the
    // run's outcome. Example: a run that is not cancelled, with no database failure and
    // failedCount 2, gives partially_completed. A cancelled run stays cancelled even when some
    // items failed.
    if (setupFailed_)
        status = "cancelled";
    else if (databaseFailed || failed_)
        status = "db_update_failed";
    else if (!cancelled)
        status = progress.failedCount > 0 ? "partially_completed" : "completed";
    else
        status = "cancelled";
    std::string lastCategory;
    // The last failure's category wins over a database failure, and a clean run leaves the
    // category empty.
    if (setupFailed_)
        lastCategory = "cancelled";  // nothing was touched: the category says what the status says
    else if (!failures.empty())
        lastCategory = failures.back().errorCategory;
    else if (databaseFailed || failed_)
        lastCategory = "db_update_failed";
    // The result of FinishOperation is not checked, so a failure here changes neither failed_ nor
    // any return value.
    if (operationId_ > 0)
        store_.FinishOperation(operationId_, status, static_cast<std::int64_t>(progress.deletedCount),
                               static_cast<std::int64_t>(progress.failedCount), counters.permissionDenied,
                               counters.notFound, counters.rateLimited,
                               static_cast<std::int64_t>(progress.freedBytes), lastCategory);
}

bool RunJournal::MarkAndFinish(bool hasRemovals, const std::function<bool(DpuiError*)>& mark, bool cancelled,
                               const DeleteProgress& progress, const Counters& counters,
                               const std::vector<DeleteItemProgress>& failures, DpuiError* markError) {
    if (!hasRemovals) {
        // No transaction is opened here. Passing setupFailed_ as databaseFailed adds nothing,
        // because Finish already decides by setupFailed_ first.
        Finish(cancelled, setupFailed_, progress, counters, failures);
        return true;
    }
    ScopedTransaction transaction(store_.db());
    if (const TransactionStep begun = transaction.Begin(kEndBegin); !begun) {
        SetDpuiError(markError, DpuiErrorCode::DbError, "begin mark deleted transaction failed",
                     begun.message);
        // When the transaction cannot begin, nothing is marked, and Finish records a database
        // failure outside any transaction.
        Finish(cancelled, true, progress, counters, failures);
        return false;
    }
    // The mark and the first Finish run inside the transaction, so either both commit or neither
    // does.
    const bool marked = mark(markError);
    Finish(cancelled, !marked, progress, counters, failures);
    if (const TransactionStep committed = transaction.Commit(kEndCommit); !committed) {
        // The rollback undoes both the marking and the first Finish, so Finish runs again to end
        // the operation as a database failure. markError is overwritten only when the mark
        // succeeded; otherwise the mark's own error stays.
        transaction.Rollback();
        if (marked)
            SetDpuiError(markError, DpuiErrorCode::DbError, "commit mark deleted transaction failed",
                         committed.message);
        Finish(cancelled, true, progress, counters, failures);
        return false;
    }
    return marked;
}

}  // namespace DP::delete_detail
