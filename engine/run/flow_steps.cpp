/*
 * Supplies the shared pieces of a run flow: the cancel test, the stop that moves found groups into
 * the flow output, the summaries, the stage timing and the folder step. A stage that sees
 * `FlowCancelled` return true calls `StopFlow`, which reports its text, moves the groups into
 * `output` and ends with `CancelFlow`, which writes the cancelled status into the run result. The
 * summaries derive their counters from the groups through `CountGroupedFiles` and
 * `SumGroupedFileBytes`. Timings are appended to `ctx.stageTimings` in call order.
 * `GroupRunFolders` chains `HashRunFolders`, the optional timing, the cancel test and the folder
 * summary.
 */
#include "run/flow_steps.h"

#include "core/progress_channel.h"
#include "core/run_status.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/run_option_conversion.h"
#include "scan/folder_hasher.h"

namespace DP {
bool FlowCancelled(ProgressChannel& channel) {
    return channel.Cancelled();
}

// The status is written into the result and then returned, so a stage can return this call
// directly as its own status.
std::int32_t CancelFlow(RunTaskContext& ctx) {
    SetRunResultStatus(ctx.result, RunStatus::Canceled, kCanceledText);
    return RunStatus::Canceled;
}

// `groups` is taken by value and moved into `output.groups`, so the caller's vector is emptied
// when it is passed with `std::move`. `completeForPartial` is only ever set here, never cleared.
std::int32_t StopFlow(RunTaskContext& ctx, ProgressChannel& channel, RunFlowOutput& output,
                      std::vector<SimilarImageGroup> groups, const char* stoppingText, StoppedGroups handed) {
    channel.ReportMessage(stoppingText);
    output.groups = std::move(groups);
    if (handed == StoppedGroups::Complete)
        output.completeForPartial = true;
    return CancelFlow(ctx);
}

void SendHashSummary(ProgressChannel& channel, const std::vector<SimilarImageGroup>& groups,
                     const char* message) {
    // The byte total is computed once and used for both `groupBytes` and `duplicateBytes`. For
    // example, groups of 3 and 2 files of 10 bytes each give groups = 2, duplicateFiles = 5 and 50
    // bytes.
    const std::uint64_t bytes = SumGroupedFileBytes(groups);
    channel.ReportSummary({.kind = RunSummaryKind::Hash,
                           .message = message,
                           .groups = groups.size(),
                           .groupBytes = bytes,
                           .duplicateFiles = CountGroupedFiles(groups),
                           .duplicateBytes = bytes});
}

void SendFolderSummary(ProgressChannel& channel, std::uint64_t folderGroups) {
    channel.ReportSummary({.kind = RunSummaryKind::Folder,
                           .message = "Duplicate folder grouping complete",
                           .folderGroups = folderGroups});
}

void SendResultSummary(ProgressChannel& channel, const char* message,
                       const std::vector<SimilarImageGroup>& fileGroups, std::uint64_t folderGroups) {
    // `groups` adds the folder groups to the file groups, while the matched counters come from the
    // file groups alone. For example, 3 file groups and 2 folder groups report 5 groups.
    const std::uint64_t bytes = SumGroupedFileBytes(fileGroups);
    channel.ReportSummary({.kind = RunSummaryKind::Result,
                           .message = message,
                           .groups = fileGroups.size() + folderGroups,
                           .groupBytes = bytes,
                           .matchedFiles = CountGroupedFiles(fileGroups),
                           .matchedBytes = bytes,
                           .folderGroups = folderGroups});
}

std::int64_t RecordStageTime(RunTaskContext& ctx, RunPhase phase, std::chrono::steady_clock::time_point start) {
    // The elapsed time is measured once, so the recorded value and the returned value agree.
    const std::int64_t ms = ElapsedMilliseconds(start);
    RecordStageMs(ctx, phase, ms);
    return ms;
}

void RecordStageMs(RunTaskContext& ctx, RunPhase phase, std::int64_t ms) {
    // Each call appends a new entry, so recording one phase twice leaves two entries.
    ctx.stageTimings.push_back({RunPhaseName(phase), ms});
}

FolderHashOutcome HashRunFolders(RunTaskContext& ctx, ProgressBridge& bridge, const char* stageMessage) {
    bridge.BeginPhase(RunPhase::FolderHash, stageMessage);
    // The clock starts after `BeginPhase`, so the time covers the hashing only.
    const auto start = std::chrono::steady_clock::now();
    DFFolderHasher hasher;
    // Besides its groups, the hasher writes notes and unreadable files into `ctx` through the
    // pointers it is given, and it reports progress through `bridge`.
    hasher.computeFolderHashes(ctx.performance.hash_threads,
                               static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile),
                               ctx.files, &bridge, ctx.roots.Paths(), &ctx.folderNotes, &ctx.unreadableFiles);
    FolderHashOutcome outcome;
    outcome.ms = ElapsedMilliseconds(start);
    outcome.groups = std::move(hasher.groups);
    return outcome;
}

std::int32_t GroupRunFolders(RunTaskContext& ctx, ProgressBridge& bridge, RunFlowOutput& output,
                             std::vector<SimilarImageGroup>& fileGroups, FolderHashOutcome& folders,
                             FolderTiming timing) {
    // With folder grouping off, `folders` is left exactly as the caller passed it.
    if (ctx.performance.fileFilter.folder_duplicate) {
        folders = HashRunFolders(ctx, bridge, "Stage start: duplicate folder grouping");
        // An untimed step still carries its time in `folders.ms` for the caller.
        if (timing == FolderTiming::Timed)
            RecordStageMs(ctx, RunPhase::FolderHash, folders.ms);
        // The cancel test comes only after hashing has finished. On a cancel, the file groups are
        // handed over marked complete and no folder summary is sent.
        if (FlowCancelled(bridge))
            return StopFlow(ctx, bridge, output, std::move(fileGroups), "Stopping folder grouping...",
                            StoppedGroups::Complete);
        SendFolderSummary(bridge, folders.groups.size());
    }
    // This runs whether or not folder grouping ran, but it is not reached on a cancel, because
    // there the groups have already been moved into the output.
    if (ctx.performance.fileFilter.folder_only)
        fileGroups.clear();
    return RunStatus::Ok;
}

std::uint64_t CountGroupedFiles(const std::vector<SimilarImageGroup>& groups) {
    std::uint64_t count = 0;
    // Every member of a group is counted, including the first one.
    for (const SimilarImageGroup& group : groups)
        count += group.files.size();
    return count;
}

std::uint64_t SumGroupedFileBytes(const std::vector<SimilarImageGroup>& groups) {
    std::uint64_t bytes = 0;
    // An empty list, or groups with no files, gives 0.
    for (const SimilarImageGroup& group : groups)
        for (const DPFileRecord& file : group.files)
            bytes += file.size;
    return bytes;
}

}  // namespace DP
