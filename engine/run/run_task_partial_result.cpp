// A run that stopped or failed after its session exists: the groups found so far are saved, trimmed to the
// partial-result limits, and the session is finished as canceled or interrupted.
#include <chrono>
#include <string>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "run/duplicate_flow.h"
#include "run/run_task_steps.h"

#include <spdlog/spdlog.h>

namespace DP {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Reached with a flow's failing status, or with Ok when the flow returned but the run was
// cancelled; Ok then becomes Canceled. A failure before any session row only closes the database.
// Otherwise the partial groups go into the session (a cancelled run without a row gets one made
// here), the row is finished as canceled or interrupted, and the result's counts are filled from
// what PartialSave left.
std::int32_t EngineRun::AfterFlowFailure(std::int32_t status) {
    // Rows written ahead belong to a finished run's save.
    flow_.fileRowsAhead.reset();
    // A flow that failed without saying so in the result still reports its status.
    if (status != RunStatus::Ok && ctx_.result && ctx_.result->status != status) {
        // The flow's own message is kept; only an empty one gets the generic text, e.g. status 5
        // gives "scan flow failed with status 5".
        SetRunResultStatus(ctx_.result, status,
                           ctx_.result->message[0] != '\0'
                               ? std::string(ctx_.result->message)
                               : "scan flow failed with status " + std::to_string(status));
    }
    if (status != RunStatus::Ok && sessionId_ <= 0) {
        database_.close();
        return status;
    }
    if (status == RunStatus::Ok) {
        status = RunStatus::Canceled;
        SetRunResultStatus(ctx_.result, status, kRunCanceledText);
    }
    // Only a cancelled run gets here without a session; if the row still cannot be made, nothing
    // is saved and the result reports session 0.
    if (sessionId_ <= 0)
        sessionId_ = CreateSession();
    // A reused cloud result keeps its stored session and is not saved over.
    if (isCloud() && flow_.reusedPreviousResult)
        sessionId_ = flow_.reusedSessionId;
    else if (sessionId_ > 0)
        PartialSave();
    FinishSession(status == RunStatus::Canceled ? kSessionCanceled : kSessionInterrupted);
    if (ctx_.result) {
        ctx_.result->session_id = sessionId_ > 0 ? sessionId_ : 0;
        // This is the count after PartialSave trimmed or cleared the groups, not the count the
        // flow found.
        ctx_.result->result_groups = static_cast<std::int64_t>(flow_.groups.size());
        ctx_.result->scanned_files = static_cast<std::int64_t>(ctx_.scannedFileCount);
        ctx_.result->elapsed_ms = ElapsedRunMs();
    }
    database_.close();
    return status;
}

// Saves only when there is at least one group with items and either the flow marked its groups
// complete or the mode is similar; every other case clears the groups. Folder groups are never
// saved. A failed save only logs and leaves sessionId_ as it was.
void EngineRun::PartialSave() {
    const auto t = Clock::now();
    const std::string& modeText = options().mode;
    auto countItems = [this]() {
        std::uint64_t items = CountGroupedFiles(flow_.groups);
        for (const FolderDuplicateGroupInfo& folder : flow_.folderGroups)
            items += folder.folders.size();
        return items;
    };
    const std::uint64_t groupTotal = flow_.groups.size() + flow_.folderGroups.size();
    const std::uint64_t items = countItems();
    // For example, mode duplicate with completeForPartial false and 3 groups is skipped and
    // cleared, while mode similar with the same flags is trimmed and then saved under mode
    // duplicate.
    if (groupTotal == 0 || items == 0 || !(flow_.completeForPartial || modeText == "similar")) {
        LogLine(spdlog::level::info,
                "[PartialSave] skipped mode={} groups={} items={} complete_for_partial={}", LogSafe(modeText),
                groupTotal, items, flow_.completeForPartial ? 1 : 0);
        flow_.groups.clear();
        flow_.folderGroups.clear();
        flow_.resultGroupCount = 0;
    } else {
        CapGroupsForPartialResult(&flow_.groups);
        flow_.folderGroups.clear();
        flow_.resultGroupCount = flow_.groups.size();
        const std::uint64_t savedItems = CountGroupedFiles(flow_.groups);
        const bool asDuplicate = modeText == "similar" && !flow_.completeForPartial;
        // Trimming can remove every group, and then nothing is saved.
        if (flow_.groups.empty())
            LogLine(spdlog::level::info,
                    "[PartialSave] skipped after trim mode={} original_groups={} original_items={}",
                    LogSafe(modeText), groupTotal, items);
        else
            LogLine(spdlog::level::info,
                    "[PartialSave] trimming mode={} save_mode={} original_groups={} original_items={} "
                    "saved_groups={} saved_items={} complete_for_partial={}",
                    LogSafe(modeText), asDuplicate ? "duplicate" : LogSafe(modeText), groupTotal, items,
                    flow_.groups.size(), savedItems, flow_.completeForPartial ? 1 : 0);
    }
    if (!flow_.groups.empty()) {
        CliOptions copy = options();
        if (copy.mode == "similar" && !flow_.completeForPartial)
            copy.mode = "duplicate";
        SaveResultSessionResult saved;
        if (isCloud()) {
            // A cloud run without a positive cloudReference saves nothing, though its groups stay
            // and are counted in the result.
            if (flow_.cloudReference > 0) {
                const ResultSessionDraft draft = BuildCloudDraft(copy);
                if (database_.SaveResultSessionToDb(draft, &saved, nullptr, sessionId_))
                    sessionId_ = saved.sessionId;
                else
                    LogLine(spdlog::level::warn, "cloud partial result save failed for session_id={}",
                            sessionId_);
            }
        } else {
            // folderGroups is always empty here: both branches above clear it.
            const ResultSessionDraft draft = BuildLocalResultSessionDraft(
                copy, flow_.groups, flow_.folderGroups, ctx_.scanTick, ctx_.scannedFileCount);
            if (database_.SaveResultSessionToDb(draft, &saved, nullptr, sessionId_))
                sessionId_ = saved.sessionId;
            else
                LogLine(spdlog::level::warn, "partial result save failed for session_id={}", sessionId_);
        }
    }
    LogLine(spdlog::level::info, "[Perf][save_partial_results] ms={}", ElapsedMilliseconds(t));
}

}  // namespace DP
