// The body of a local delete run: journal set-up, the target loop, the result-database marking, the
// journal close, the result hand-over and the completion callback, always in this order.
#include <sqlite3.h>

#include "core/engine_log.h"
#include "core/image_feature_rows.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "delete/file_operation_outcome.h"
#include "delete/run_journal.h"
#include "delete/run_support.h"
#include "delete/target_checks.h"
#include "delete/trash_context.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "results/delete_audit_store.h"
#include "results/delete_run_lock.h"
#include "results/group_filter.h"
#include "results/move_temporaries.h"
#include "results/result_cache.h"

namespace DP {
namespace {

// The count resets on every success. Once it reaches this limit, the consecutive-failure callback
// decides whether the run goes on.
constexpr int kConsecutiveFailureLimit = 10;

std::int32_t Code(const DpuiError& error) {
    return static_cast<std::int32_t>(error.code);
}

}  // namespace

// Runs on the worker thread. Every exit path falls through to the result hand-over, EndRun and the
// completion callback, so a waiter is always released.
void DpuiDeleteOrchestrator::RunDelete(std::vector<DeleteTarget> targets, DeletePolicy policy,
                                       std::int64_t sessionId, DpuiGroupType groupType,
                                       std::string designatedDir) {
    using DFO = DpuiDeleteFileOperation;
    DeleteProgress progress;
    progress.totalCount = targets.size();

    std::shared_ptr<DeleteTrashContext> trash;
    // One trash context serves every target of the run and is released before the run lock. An
    // installed deleteFileFunc_ needs none.
    if (!deleteFileFunc_ && policy == DeletePolicy::MoveToTrash)
        trash = DFO::CreateTrashContext();

    const auto onFailure = [this](std::int32_t code, const std::string& message, const std::string& detail) {
        SetFailure(code, message, detail);
    };
    // Held until the journal and the result database are final; a second run fails here and touches nothing.
    DeleteRunLock runLock;
    const bool locked = delete_detail::TakeRunLock(runLock, dbPath_, "[DeleteOrchestrator]", onFailure);
    delete_detail::RunJournal journal(*journal_, "[DeleteOrchestrator]", onFailure);
    // If the lock is not taken or the journal cannot be set up, no target is touched, but the
    // marking, journal close and completion steps below still run.
    const bool setupFailed = !locked || !journal.SetUp(sessionId, policy, "local", targets);
    // The first progress report carries only the total.
    EmitProgress(progress);

    delete_detail::RunJournal::Counters counters;
    std::vector<DeleteTarget> removed;
    std::vector<DeleteItemProgress> failures;

    if (setupFailed) {
        // With setup failed, processedCount stays 0 and every target counts as skipped.
        progress.skippedCount = targets.size();
    } else {
        const std::filesystem::path cacheRoot =
            delete_detail::ResolveThumbnailCacheRoot(thumbnailCacheDir_, dbPath_);
        delete_detail::ThumbnailCleaner thumbnails(cacheRoot, sessionId);
        // Checks every target against the result database of this session and group type before
        // its file is touched.
        const delete_detail::TargetGuard guard(db_, sessionId, GroupTypeFlag(groupType), targets);
        std::string copyOwner;
        delete_detail::DesignatedFolder designated(designatedDir);
        if (policy == DeletePolicy::MoveToDesignated && !designatedDir.empty()) {
            // Under the delete lock every earlier run of this result has ended: their temporaries go.
            journal.RecordDesignatedFolder(designatedDir);
            // HoldExisting makes nothing, so with the folder missing there are no temporaries to
            // remove.
            if (const int folder = designated.HoldExisting(); folder >= 0)
                RemoveEndedMoveTemporaries(folder, dbPath_, journal.operationId());
            // Copies across file systems are tagged with this run's operation id, so a later run
            // can remove them once this one has ended.
            copyOwner = MoveTemporaryOwner(dbPath_, journal.operationId());
        }
        // The file operation of the policy, for a file target and for each matched file of a folder target:
        // on the file the checks examined, through its held folder.
        const auto single = [&](const delete_detail::RemovalSource& file) {
            // Captures designated and trash by reference, so every file of the run shares the one
            // held folder and the one trash context.
            if (policy == DeletePolicy::Permanent)
                return delete_detail::PermanentDeleteFile(file);
            if (policy == DeletePolicy::MoveToDesignated)
                return delete_detail::MoveToDesignatedDirFor(file, designated, copyOwner);
            return delete_detail::MoveFileToTrash(file, trash.get());
        };
        int consecutiveFailures = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const DeleteTarget& target = targets[i];
            // Checked before each target. For example, with 5 targets and a cancel after 2
            // processed, skippedCount becomes 3.
            if (cancel_) {
                LogInfo("[DeleteOrchestrator] cancelled at index={}/{}", progress.processedCount,
                        targets.size());
                progress.skippedCount = targets.size() - progress.processedCount;
                break;
            }
            progress.currentPath = target.path;
            // Sent before the operation, with items empty, so the path in progress is shown while
            // its file is handled.
            EmitProgress(progress);
            if (target.path.empty())
                LogWarn(
                    "[DeleteOrchestrator] empty delete target path entityFileId={} groupId={} itemIndex={}",
                    target.entityFileId, target.groupId, target.itemIndex);

            DeleteItemProgress outcome;
            delete_detail::HeldTarget held;
            // A refused target skips every file operation and goes on with the outcome as Check
            // left it. Otherwise deleteFileFunc_ wins over every policy.
            if (guard.Check(target, &outcome, &held) != delete_detail::TargetCheck::Refused) {
                if (deleteFileFunc_)
                    outcome = deleteFileFunc_(target.path);
                else if (target.isFolder && held.keptFolder.valid())
                    outcome = delete_detail::RemoveMatchedDirectFiles(target.path, held, single);
                else if (target.isFolder)  // an empty path, which the folder policy reports
                    outcome = policy == DeletePolicy::Permanent
                                  ? DFO::PermanentDeleteFolderDirectFiles(target.path)
                              : policy == DeletePolicy::MoveToDesignated
                                  ? DFO::MoveFolderDirectFilesToDesignatedDir(target.path, designatedDir)
                                  : DFO::DeleteFolderDirectFilesToRecycleBin(target.path, trash.get());
                else
                    outcome = single(held.File(target.path));
            }

            // A target already gone (an interrupted run removed it) is done for the trash and permanent
            // policies alike; a move reports it.
            const bool alreadyAbsent =
                !outcome.success &&
                (policy == DeletePolicy::MoveToTrash || policy == DeletePolicy::Permanent) &&
                !target.path.empty() && outcome.errorCategory == delete_detail::kNotFound &&
                delete_detail::AbsentPath(target.path);
            if (outcome.success || alreadyAbsent) {
                consecutiveFailures = 0;
                // A negative recorded size is clamped, so -1 becomes 0.
                if (outcome.sizeBytes == 0)
                    outcome.sizeBytes =
                        static_cast<std::uint64_t>(std::max<std::int64_t>(target.sizeBytes, 0));
                ++progress.deletedCount;
                // An absent target counts as deleted and as not found, but adds nothing to
                // freedBytes.
                if (alreadyAbsent) {
                    ++counters.notFound;
                    LogInfo(
                        "[DeleteOrchestrator] target already absent; treating delete as completed path={}",
                        LogSafe(target.path));
                    outcome.success = true;
                } else {
                    progress.freedBytes +=
                        static_cast<std::uint64_t>(std::max<std::int64_t>(target.sizeBytes, 0));
                }
                // The removed list feeds both the feature drop and MarkItemsDeleted below.
                removed.push_back(target);
                progress.items.push_back(outcome);
                // The journal keys each record by the target's index in the original list.
                journal.RecordDeleted(i, outcome);
                thumbnails.RemoveFor(target.entityFileId);
            } else {
                ++consecutiveFailures;
                ++progress.failedCount;
                if (outcome.errorCategory == delete_detail::kPermissionDenied)
                    ++counters.permissionDenied;
                else if (outcome.errorCategory == delete_detail::kNotFound)
                    ++counters.notFound;
                failures.push_back(outcome);
                progress.items.push_back(outcome);
                journal.RecordFailed(i, outcome);
                LogWarn("[DeleteOrchestrator] delete failed path={} category={} msg={}", LogSafe(target.path),
                        outcome.errorCategory, LogSafe(outcome.errorMessage));
                // For example, at the tenth failure in a row, a callback answer of false stops the
                // run, and true resets the count so it is asked again after ten more.
                if (consecutiveFailures >= kConsecutiveFailureLimit) {
                    LogWarn("[DeleteOrchestrator] {} consecutive failures detected", consecutiveFailures);
                    bool goOn = true;
                    {
                        // The callback runs while callbackMutex_ is held, so it must not call the
                        // callback setters, which take the same mutex.
                        std::lock_guard<std::mutex> lock(callbackMutex_);
                        if (consecutiveFailureCallback_)
                            goOn = consecutiveFailureCallback_(consecutiveFailures);
                    }
                    if (!goOn) {
                        LogInfo("[DeleteOrchestrator] stopped by consecutive failure callback");
                        cancel_ = true;
                        // The failing target counts as processed here because the break skips the
                        // increment at the end of the loop.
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
            // Cleared after each report, so every progress event carries only the outcome of the
            // target just handled.
            progress.items.clear();
        }
    }

    // Image features of the removed files; failures are not reported.
    if (!removed.empty()) {
        std::vector<std::string> removedPaths;
        removedPaths.reserve(removed.size());
        for (const DeleteTarget& target : removed)
            removedPaths.push_back(target.path);
        // Runs before the marking, and its failures do not change the run's result.
        ResultDbOps::dropImageFeaturesOfPaths(db_, removedPaths);
    }

    // The result database and the journal's end, in one commit.
    DpuiMutationRefreshHint hint;
    DpuiError markError;
    const bool marked = journal.MarkAndFinish(
        !removed.empty(),
        [&](DpuiError* error) {
            return resultWriter_->MarkItemsDeleted(sessionId, groupType, removed, &hint, error);
        },
        cancel_ || progress.skippedCount > 0, progress, counters, failures, &markError);
    if (!removed.empty()) {
        // The cache is invalidated whenever files were removed, even if the marking failed,
        // because the files are gone either way.
        InvalidateResultCacheForSession(sessionId);
        if (marked) {
            std::lock_guard<std::mutex> lock(resultMutex_);
            result_.refreshHint = hint;
            if (!journal.failed())
                result_.succeeded = true;
        } else {
            LogInfo("[DeleteOrchestrator] MarkItemsDeleted FAILED: code={} msg={} detail={}", Code(markError),
                    markError.message, LogSafe(markError.detail));
            SetFailure(Code(markError), markError.message, markError.detail);
        }
    }

    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        result_.deletedCount = progress.deletedCount;
        result_.failedCount = progress.failedCount;
        result_.freedBytes = progress.freedBytes;
        // result_.items keeps only the failures. Successful outcomes went out through the progress
        // events.
        result_.items = std::move(failures);
    }
    trash.reset();
    // The lock is released before the run is marked ended, so a run started once IsRunning turns
    // false does not fail at TakeRunLock.
    runLock.Release();
    delete_detail::EndRun({completionMutex_, completionSignal_, running_});
    delete_detail::CallCompletion(callbackMutex_, completionCallback_, resultMutex_, result_);
    LogInfo("[DeleteOrchestrator] completed deleted={} failed={} freedBytes={}", progress.deletedCount,
            progress.failedCount, progress.freedBytes);
}

}  // namespace DP
