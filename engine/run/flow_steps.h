#pragma once

// What every flow wraps around its stages, written once: the cancel test, the stop that hands over the
// groups found so far, the summaries, the stage timing and the folder step.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result_group_records.h"
#include "core/run_phase.h"
#include "core/run_status.h"
#include "scan/run_records.h"

namespace DP {

struct ProgressBridge;

// The run's cancel flag or the bridge's own.
bool FlowCancelled(ProgressBridge& bridge);

// Ends the flow as cancelled: the stopping text, status 11 "canceled" and the groups handed over.
std::int32_t StopFlow(RunTaskContext& ctx, ProgressBridge& bridge, RunFlowOutput& output,
                      std::vector<SimilarImageGroup> groups, const char* stoppingText);

void SendHashSummary(ProgressBridge& bridge, const std::vector<SimilarImageGroup>& groups, const char* message);
void SendFolderSummary(ProgressBridge& bridge, std::uint64_t folderGroups);
// The closing summary: all groups, the file groups' files and bytes and the folder groups.
void SendResultSummary(ProgressBridge& bridge, const char* message, const std::vector<SimilarImageGroup>& fileGroups,
                       std::uint64_t folderGroups);

// Milliseconds since start, added to the run's stage timings under the phase's name.
std::int64_t RecordStageTime(RunTaskContext& ctx, RunPhase phase, std::chrono::steady_clock::time_point start);

// Hashes the folders of the scanned files under the run's roots, as phase FolderHash begun with
// `stageMessage`: the duplicate folder groups and the time it took.
struct FolderHashOutcome {
    std::vector<FolderDuplicateGroupInfo> groups;
    std::int64_t ms = 0;
};
FolderHashOutcome HashRunFolders(RunTaskContext& ctx, ProgressBridge& bridge, const char* stageMessage);

std::uint64_t CountGroupedFiles(const std::vector<SimilarImageGroup>& groups);
std::uint64_t SumGroupedFileBytes(const std::vector<SimilarImageGroup>& groups);

}  // namespace DP
