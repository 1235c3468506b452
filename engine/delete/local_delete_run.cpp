// The body of a local delete run: journal set-up, the target loop, the result-database marking, the
// journal close, the result hand-over and the completion callback, always in this order.
#include <sqlite3.h>

#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "delete/file_operation_outcome.h"
#include "delete/run_support.h"
#include "delete/trash_context.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "results/delete_audit_store.h"
#include "results/group_filter.h"
#include "results/result_cache.h"

namespace DP {
namespace {

using ResultDbDetail::LogError;
using ResultDbDetail::LogInfo;
using ResultDbDetail::LogWarn;

constexpr int kConsecutiveFailureLimit = 10;
constexpr const char* kKeptCopyMissing = "kept copy missing";

std::int32_t Code(const DpuiError& error) {
    return static_cast<std::int32_t>(error.code);
}

}  // namespace

void DpuiDeleteOrchestrator::RunDelete(std::vector<DeleteTarget> targets, DeletePolicy policy,
                                       std::int64_t sessionId, DpuiGroupType groupType,
                                       std::string designatedDir) {
    using DFO = DpuiDeleteFileOperation;
    DeleteProgress progress;
    progress.totalCount = targets.size();

    std::shared_ptr<DeleteTrashContext> trash;
    if (!deleteFileFunc_ && policy == DeletePolicy::MoveToTrash)
        trash = DFO::CreateTrashContext();

    // Journal set-up.
    std::int64_t operationId = 0;
    bool setupFailed = false;
    DpuiError error;
    if (!journal_->CreateOperation(sessionId, DeletePolicyText(policy), "local",
                                   static_cast<std::int64_t>(targets.size()), &operationId, &error)) {
        LogError("[DeleteOrchestrator] CreateOperation failed: code={} msg={} detail={}", Code(error),
                 error.message, LogSafe(error.detail));
        SetFailure(Code(error), error.message, error.detail);
        setupFailed = true;
        operationId = 0;
    } else if (!journal_->PrepareItems(operationId, targets, &error)) {
        LogError("[DeleteOrchestrator] PrepareItems failed: code={} msg={} detail={}", Code(error),
                 error.message, LogSafe(error.detail));
        SetFailure(Code(error), error.message, error.detail);
        setupFailed = true;
    } else {
        LogInfo("[DeleteOrchestrator] audit operation prepared id={}", operationId);
    }
    EmitProgress(progress);

    const std::vector<std::int64_t> auditIds = DeleteAuditStore::BuildAuditItemIds(targets);
    bool journalFailed = false;
    bool databaseFailed = false;
    std::int64_t permissionDenied = 0;
    std::int64_t notFound = 0;
    std::vector<DeleteTarget> removed;
    std::vector<DeleteItemProgress> failures;
    auto journalItem = [&](std::size_t index, const char* status, const DeleteItemProgress& outcome,
                           const char* failureLine) {
        if (operationId < 1)
            return;
        DpuiError itemError;
        const bool plain = outcome.success && outcome.errorCategory.empty();
        if (!journal_->UpdateItemStatus(operationId, auditIds[index], status,
                                        plain ? "" : outcome.errorCategory, plain ? "" : outcome.errorMessage,
                                        &itemError)) {
            LogError(fmt::runtime(failureLine), Code(itemError), itemError.message,
                     LogSafe(itemError.detail));
            journalFailed = true;
            SetFailure(Code(itemError), itemError.message, itemError.detail);
        }
    };

    if (setupFailed) {
        progress.skippedCount = targets.size();
    } else {
        const std::filesystem::path cacheRoot =
            delete_detail::ResolveThumbnailCacheRoot(thumbnailCacheDir_, dbPath_);
        delete_detail::ThumbnailCleaner thumbnails(cacheRoot, sessionId);
        const delete_detail::KeptCopyGuard keptCopies(db_, sessionId, GroupTypeFlag(groupType), targets);
        int consecutiveFailures = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const DeleteTarget& target = targets[i];
            if (cancel_) {
                LogInfo("[DeleteOrchestrator] cancelled at index={}/{}", progress.processedCount,
                        targets.size());
                progress.skippedCount = targets.size() - progress.processedCount;
                break;
            }
            progress.currentPath = target.path;
            EmitProgress(progress);
            if (target.path.empty())
                LogWarn(
                    "[DeleteOrchestrator] empty delete target path entityFileId={} groupId={} itemIndex={}",
                    target.entityFileId, target.groupId, target.itemIndex);

            DeleteItemProgress outcome;
            if (!keptCopies.KeptCopyPresent(target))
                outcome = delete_detail::MakeFailure(target.path, delete_detail::kUnknown, kKeptCopyMissing);
            else if (deleteFileFunc_)
                outcome = deleteFileFunc_(target.path);
            else if (target.isFolder)
                outcome = policy == DeletePolicy::Permanent
                              ? DFO::PermanentDeleteFolderDirectFiles(target.path)
                          : policy == DeletePolicy::MoveToDesignated
                              ? DFO::MoveFolderDirectFilesToDesignatedDir(target.path, designatedDir)
                              : DFO::DeleteFolderDirectFilesToRecycleBin(target.path, trash.get());
            else
                outcome = policy == DeletePolicy::Permanent ? DFO::PermanentDelete(target.path)
                          : policy == DeletePolicy::MoveToDesignated
                              ? DFO::MoveToDesignatedDir(target.path, designatedDir)
                              : DFO::DeleteToRecycleBin(target.path, trash.get());

            const bool alreadyAbsent = !outcome.success && policy == DeletePolicy::MoveToTrash &&
                                       !target.path.empty() &&
                                       outcome.errorCategory == delete_detail::kNotFound;
            if (outcome.success || alreadyAbsent) {
                consecutiveFailures = 0;
                if (outcome.sizeBytes == 0)
                    outcome.sizeBytes =
                        static_cast<std::uint64_t>(std::max<std::int64_t>(target.sizeBytes, 0));
                ++progress.deletedCount;
                if (alreadyAbsent) {
                    ++notFound;
                    LogInfo(
                        "[DeleteOrchestrator] target already absent; treating delete as completed path={}",
                        LogSafe(target.path));
                    outcome.success = true;
                } else {
                    progress.freedBytes +=
                        static_cast<std::uint64_t>(std::max<std::int64_t>(target.sizeBytes, 0));
                }
                removed.push_back(target);
                progress.items.push_back(outcome);
                journalItem(i, "deleted", outcome,
                            "[DeleteOrchestrator] UpdateItemStatus deleted failed: code={} msg={} detail={}");
                thumbnails.RemoveFor(target.entityFileId);
            } else {
                ++consecutiveFailures;
                ++progress.failedCount;
                if (outcome.errorCategory == delete_detail::kPermissionDenied)
                    ++permissionDenied;
                else if (outcome.errorCategory == delete_detail::kNotFound)
                    ++notFound;
                failures.push_back(outcome);
                progress.items.push_back(outcome);
                journalItem(
                    i, "failed", outcome,
                    "[DeleteOrchestrator] UpdateItemStatus failed item failed: code={} msg={} detail={}");
                LogWarn("[DeleteOrchestrator] delete failed path={} category={} msg={}", LogSafe(target.path),
                        outcome.errorCategory, LogSafe(outcome.errorMessage));
                if (consecutiveFailures >= kConsecutiveFailureLimit) {
                    LogWarn("[DeleteOrchestrator] {} consecutive failures detected", consecutiveFailures);
                    bool goOn = true;
                    {
                        std::lock_guard<std::mutex> lock(callbackMutex_);
                        if (consecutiveFailureCallback_)
                            goOn = consecutiveFailureCallback_(consecutiveFailures);
                    }
                    if (!goOn) {
                        LogInfo("[DeleteOrchestrator] stopped by consecutive failure callback");
                        cancel_ = true;
                        ++progress.processedCount;
                        progress.skippedCount = targets.size() - progress.processedCount;
                        EmitProgress(progress);
                        progress.items.clear();
                        break;
                    }
                    consecutiveFailures = 0;
                }
            }
            ++progress.processedCount;
            EmitProgress(progress);
            progress.items.clear();
        }
    }

    // Image features of the removed files, in one transaction; failures are not reported.
    if (!removed.empty() && ResultDbDetail::Exec(db_, "BEGIN IMMEDIATE;")) {
        SqliteStatement dropFeatures = PrepareStatement(db_, "DELETE FROM image_features WHERE path = ?;");
        for (const DeleteTarget& target : removed) {
            if (!dropFeatures)
                break;
            sqlite3_reset(dropFeatures.get());
            sqlite3_bind_text(dropFeatures.get(), 1, target.path.c_str(),
                              static_cast<int>(target.path.size()), SQLITE_TRANSIENT);
            sqlite3_step(dropFeatures.get());
        }
        dropFeatures.reset();
        if (!ResultDbDetail::Exec(db_, "COMMIT;"))
            ResultDbDetail::Rollback(db_);
    }

    // The result database.
    if (!removed.empty()) {
        DpuiMutationRefreshHint hint;
        DpuiError markError;
        const bool marked = resultWriter_->MarkItemsDeleted(sessionId, groupType, removed, &hint, &markError);
        InvalidateResultCacheForSession(sessionId);
        if (marked) {
            std::lock_guard<std::mutex> lock(resultMutex_);
            result_.refreshHint = hint;
            if (!journalFailed)
                result_.succeeded = true;
        } else {
            LogInfo("[DeleteOrchestrator] MarkItemsDeleted FAILED: code={} msg={} detail={}", Code(markError),
                    markError.message, LogSafe(markError.detail));
            SetFailure(Code(markError), markError.message, markError.detail);
            databaseFailed = true;
        }
    } else {
        databaseFailed = setupFailed;
    }

    // Left-over journal items and the operation's close. A set-up that failed touched nothing: its
    // operation is closed as cancelled, not as a database failure that no repair could ever mend.
    const bool cancelled = cancel_ || progress.skippedCount > 0;
    if (operationId > 0 && !setupFailed && (cancelled || databaseFailed || journalFailed)) {
        DpuiError pendingError;
        const bool ok = cancelled
                            ? journal_->MarkPendingItemsTerminal(operationId, "cancelled", "cancelled",
                                                                 "delete cancelled before item was processed",
                                                                 &pendingError)
                            : journal_->MarkPendingItemsTerminal(operationId, "failed", "db_update_failed",
                                                                 "delete audit item status was not confirmed",
                                                                 &pendingError);
        if (!ok) {
            LogError("[DeleteOrchestrator] MarkPendingItemsTerminal failed: code={} msg={} detail={}",
                     Code(pendingError), pendingError.message, LogSafe(pendingError.detail));
            SetFailure(Code(pendingError), pendingError.message, pendingError.detail);
            journalFailed = true;
        }
    }
    std::string status;
    if (setupFailed)
        status = "cancelled";
    else if (databaseFailed || journalFailed)
        status = "db_update_failed";
    else if (!cancel_ && progress.skippedCount == 0)
        status = progress.failedCount > 0 ? "partially_completed" : "completed";
    else
        status = "cancelled";
    std::string lastCategory;
    if (!failures.empty())
        lastCategory = failures.back().errorCategory;
    else if (databaseFailed || journalFailed)
        lastCategory = "db_update_failed";
    if (operationId > 0)
        journal_->FinishOperation(operationId, status, static_cast<std::int64_t>(progress.deletedCount),
                                  static_cast<std::int64_t>(progress.failedCount), permissionDenied, notFound,
                                  0, static_cast<std::int64_t>(progress.freedBytes), lastCategory);

    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        result_.deletedCount = progress.deletedCount;
        result_.failedCount = progress.failedCount;
        result_.freedBytes = progress.freedBytes;
        result_.items = std::move(failures);
    }
    trash.reset();
    {
        std::lock_guard<std::mutex> lock(completionMutex_);
        running_ = false;
    }
    completionSignal_.notify_all();
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (completionCallback_) {
            DeleteResult copy;
            {
                std::lock_guard<std::mutex> resultLock(resultMutex_);
                copy = result_;
            }
            completionCallback_(copy);
        }
    }
    LogInfo("[DeleteOrchestrator] completed deleted={} failed={} freedBytes={}", progress.deletedCount,
            progress.failedCount, progress.freedBytes);
}

}  // namespace DP
