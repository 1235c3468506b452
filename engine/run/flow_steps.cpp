#include "run/flow_steps.h"

#include "core/progress_channel.h"
#include "core/run_status.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/run_option_conversion.h"
#include "scan/folder_hasher.h"

namespace DP {
namespace {

constexpr const char* kCanceledText = "canceled";

}  // namespace

bool FlowCancelled(ProgressBridge& bridge) {
    return bridge.Cancelled();
}

std::int32_t StopFlow(RunTaskContext& ctx, ProgressBridge& bridge, RunFlowOutput& output,
                      std::vector<SimilarImageGroup> groups, const char* stoppingText) {
    bridge.ReportMessage(stoppingText);
    SetRunResultStatus(ctx.result, RunStatus::Canceled, kCanceledText);
    output.groups = std::move(groups);
    return RunStatus::Canceled;
}

void SendHashSummary(ProgressBridge& bridge, const std::vector<SimilarImageGroup>& groups, const char* message) {
    const std::uint64_t bytes = SumGroupedFileBytes(groups);
    bridge.ReportSummary({.kind = RunSummaryKind::Hash,
                          .message = message,
                          .groups = groups.size(),
                          .groupBytes = bytes,
                          .duplicateFiles = CountGroupedFiles(groups),
                          .duplicateBytes = bytes});
}

void SendFolderSummary(ProgressBridge& bridge, std::uint64_t folderGroups) {
    bridge.ReportSummary(
        {.kind = RunSummaryKind::Folder, .message = "Duplicate folder grouping complete", .folderGroups = folderGroups});
}

void SendResultSummary(ProgressBridge& bridge, const char* message, const std::vector<SimilarImageGroup>& fileGroups,
                       std::uint64_t folderGroups) {
    const std::uint64_t bytes = SumGroupedFileBytes(fileGroups);
    bridge.ReportSummary({.kind = RunSummaryKind::Result,
                          .message = message,
                          .groups = fileGroups.size() + folderGroups,
                          .groupBytes = bytes,
                          .matchedFiles = CountGroupedFiles(fileGroups),
                          .matchedBytes = bytes,
                          .folderGroups = folderGroups});
}

std::int64_t RecordStageTime(RunTaskContext& ctx, RunPhase phase, std::chrono::steady_clock::time_point start) {
    const std::int64_t ms = ElapsedMilliseconds(start);
    ctx.stageTimings.push_back({RunPhaseName(phase), ms});
    return ms;
}

FolderHashOutcome HashRunFolders(RunTaskContext& ctx, ProgressBridge& bridge, const char* stageMessage) {
    bridge.BeginPhase(RunPhase::FolderHash, stageMessage);
    const auto start = std::chrono::steady_clock::now();
    DFFolderHasher hasher;
    hasher.computeFolderHashes(ctx.performance.hash_threads,
                               static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile),
                               ctx.files, &bridge, ctx.roots.Paths(), &ctx.folderNotes);
    FolderHashOutcome outcome;
    outcome.ms = ElapsedMilliseconds(start);
    outcome.groups = std::move(hasher.groups);
    return outcome;
}

std::uint64_t CountGroupedFiles(const std::vector<SimilarImageGroup>& groups) {
    std::uint64_t count = 0;
    for (const SimilarImageGroup& group : groups)
        count += group.files.size();
    return count;
}

std::uint64_t SumGroupedFileBytes(const std::vector<SimilarImageGroup>& groups) {
    std::uint64_t bytes = 0;
    for (const SimilarImageGroup& group : groups)
        for (const DPFileRecord& file : group.files)
            bytes += file.size;
    return bytes;
}

}  // namespace DP
