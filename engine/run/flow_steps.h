#pragma once

// What every flow wraps around its stages, written once: the stage loop, the cancel test, the stop that
// hands over the groups found so far, the summaries, the stage timing and the folder step.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result_group_records.h"
#include "core/run_phase.h"
#include "core/run_status.h"
#include "run/run_records.h"

namespace DP {

class ProgressChannel;
struct ProgressBridge;

// Runs the stages (functions or members taking the run) in order; the first status other than
// RunStatus::Ok ends the flow with it (the stage has set the run result and handed over what a stopped
// run keeps).
template <typename Run, typename Stage, std::size_t N>
std::int32_t RunFlowStages(Run& run, const Stage (&stages)[N]) {
    for (const Stage stage : stages) {
        if (const std::int32_t status = std::invoke(stage, run); status != RunStatus::Ok)
            return status;
    }
    return RunStatus::Ok;
}

// The cancel test of every stage: the run's channel.
bool FlowCancelled(ProgressChannel& channel);

// Whether the groups a stopped flow hands over are complete for a partial result.
enum class StoppedGroups : std::uint8_t { Partial, Complete };

// Ends the flow as cancelled: status 11 "canceled" in the run result.
std::int32_t CancelFlow(RunTaskContext& ctx);
// Ends the flow as cancelled after the stopping text, handing over the groups.
std::int32_t StopFlow(RunTaskContext& ctx, ProgressChannel& channel, RunFlowOutput& output,
                      std::vector<SimilarImageGroup> groups, const char* stoppingText,
                      StoppedGroups handed = StoppedGroups::Partial);

void SendHashSummary(ProgressChannel& channel, const std::vector<SimilarImageGroup>& groups,
                     const char* message);
void SendFolderSummary(ProgressChannel& channel, std::uint64_t folderGroups);
// The closing summary: all groups, the file groups' files and bytes and the folder groups.
void SendResultSummary(ProgressChannel& channel, const char* message,
                       const std::vector<SimilarImageGroup>& fileGroups, std::uint64_t folderGroups);

// Stage timings that name no phase of the table: the embedding's wall time and the whole save.
inline constexpr const char* kInferWallTiming = "infer_wall";
inline constexpr const char* kSaveTiming = "save";

// Milliseconds since start, added to the run's stage timings under the phase's name.
std::int64_t RecordStageTime(RunTaskContext& ctx, RunPhase phase, std::chrono::steady_clock::time_point start);
void RecordStageMs(RunTaskContext& ctx, RunPhase phase, std::int64_t ms);

// Hashes the folders of the scanned files under the run's roots, as phase FolderHash begun with
// `stageMessage`: the duplicate folder groups and the time it took.
struct FolderHashOutcome {
    std::vector<FolderDuplicateGroupInfo> groups;
    std::int64_t ms = 0;
};
FolderHashOutcome HashRunFolders(RunTaskContext& ctx, ProgressBridge& bridge, const char* stageMessage);

// Whether the folder step's time joins the run's stage timings.
enum class FolderTiming : std::uint8_t { Untimed, Timed };

// The folder step of a flow that found `fileGroups`: when folders are asked for, the folders are hashed
// into `folders` ("Stopping folder grouping..." on a cancel, handing over `fileGroups` complete) and
// summarised; a folder-only run keeps no file groups.
std::int32_t GroupRunFolders(RunTaskContext& ctx, ProgressBridge& bridge, RunFlowOutput& output,
                             std::vector<SimilarImageGroup>& fileGroups, FolderHashOutcome& folders,
                             FolderTiming timing);

std::uint64_t CountGroupedFiles(const std::vector<SimilarImageGroup>& groups);
std::uint64_t SumGroupedFileBytes(const std::vector<SimilarImageGroup>& groups);

}  // namespace DP
