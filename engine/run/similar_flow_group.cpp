// The grouping end of a similar run: similarity grouping of one record per content, exact copies merged
// back, duplicate folders when asked for, and the groups and report figures handed to the run.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <unordered_set>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/run_status.h"
#include "run/duplicate_flow.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow_stages.h"
#include "similar/image_decoder.h"
#include "similar/similar_groups.h"
#include "similar/similarity_grouping.h"

namespace DP {
namespace {

using Clock = std::chrono::steady_clock;

// Image files whose content the records cover: each canonical record stands for all its copies.
std::uint64_t CountCoveredImages(const std::vector<ImageEmbeddingRecord>& records,
                                 const ExactHashBuckets& imageBuckets) {
    // A record found in the buckets counts all its copies, while one found nowhere or with no
    // members counts only itself. Records for a content of three copies and for a unique image
    // give 4.
    std::uint64_t covered = 0;
    for (const ImageEmbeddingRecord& record : records) {
        auto it = imageBuckets.members.find(CommonUnit::PathToUtf8(record.path));
        covered += it == imageBuckets.members.end() || it->second.empty() ? 1 : it->second.size();
    }
    return covered;
}

}  // namespace

std::int32_t GroupSimilarImages(SimilarRun& run) {
    // With no records, similarGroups stays empty, so MergeExactCopies keeps every image content as
    // an exact group.
    if (run.allRecords.empty())
        return RunStatus::Ok;
    RunTaskContext& ctx = run.ctx;
    ProgressBridge* bridge = run.bridge;
    bridge->BeginPhase(RunPhase::Group, "Stage start: similarity grouping");
    const auto start = Clock::now();
    LogLine(spdlog::level::info, "[Perf][group_config] threshold={} group_mode={} records={}",
            ctx.options.threshold, ctx.grouping.group_mode, run.allRecords.size());
    // Cached and embedded records arrive in different orders. Sorting by path gives the grouping
    // the same input order for the same records.
    std::sort(run.allRecords.begin(), run.allRecords.end(),
              [](const ImageEmbeddingRecord& a, const ImageEmbeddingRecord& b) { return a.path < b.path; });
    // Reports counts on every call and returns false once the run is cancelled. Cancellation is
    // read before the report is made.
    const GroupingProgressCallback progress = [bridge](const DPProgressInfo& info) {
        const bool cancel = FlowCancelled(*bridge);
        bridge->ReportCounts(RunPhase::Group, info.current, info.total);
        return !cancel;
    };
    run.similarGroups = SimilarImageGrouping(ctx.grouping.algorithm)
                            .BuildGroups(run.allRecords, ctx.grouping, ctx.options.threshold, progress);
    // Cancel is checked after grouping returns. A stopped run outputs the exact groups of all
    // files, not the similar groups built so far.
    if (FlowCancelled(*run.bridge))
        return StopSimilarRun(run, std::move(run.exactGroupsOfAll), "Stopping grouping...");
    run.groupMs = RecordStageTime(ctx, RunPhase::Group, start);
    LogLine(spdlog::level::info, "[Perf][group] scan_tick={} canonical_records={} canonical_groups={} ms={}",
            ctx.scanTick, run.allRecords.size(), run.similarGroups.size(), run.groupMs);
    return RunStatus::Ok;
}

// Copies rejoin their similar groups; an image content in no similar group stays an exact group, so every
// file appears in at most one group.
std::int32_t MergeExactCopies(SimilarRun& run) {
    // Paths are collected before expansion, so they are only the canonical members.
    // BuildRemainingExactDuplicateGroups uses them to leave out contents that already sit in a
    // similar group.
    std::unordered_set<std::string> grouped;
    for (const SimilarImageGroup& group : run.similarGroups)
        for (const DPFileRecord& file : group.files)
            grouped.insert(file.path);
    std::vector<SimilarImageGroup> expanded =
        ExpandSimilarGroupsWithDuplicates(run.similarGroups, run.imageBuckets);
    std::vector<SimilarImageGroup> imageExactGroups =
        BuildRemainingExactDuplicateGroups(run.imageBuckets, grouped, ProbeImageSizeWithDecoder);
    // The final order is non-image exact groups, then image exact groups, then expanded similar
    // groups. The move empties otherExactGroups.
    run.finalGroups = std::move(run.otherExactGroups);
    run.finalGroups.insert(run.finalGroups.end(), std::make_move_iterator(imageExactGroups.begin()),
                           std::make_move_iterator(imageExactGroups.end()));
    run.finalGroups.insert(run.finalGroups.end(), std::make_move_iterator(expanded.begin()),
                           std::make_move_iterator(expanded.end()));
    return RunStatus::Ok;
}

// The folder groups and their time are taken even when the status is not Ok, and the status goes
// back to the stage runner.
std::int32_t GroupDuplicateFolders(SimilarRun& run) {
    FolderHashOutcome folders;
    const std::int32_t status =
        GroupRunFolders(run.ctx, *run.bridge, run.output, run.finalGroups, folders, FolderTiming::Timed);
    run.folderGroups = std::move(folders.groups);
    run.folderMs = folders.ms;
    return status;
}

void FinishSimilarOutput(SimilarRun& run) {
    const RunTaskContext& ctx = run.ctx;
    RunFlowOutput* output = &run.output;
    // The summary is sent before finalGroups is moved into the output below.
    SendResultSummary(*run.bridge, "Similarity grouping complete", run.finalGroups, run.folderGroups.size());
    const std::uint64_t processed = CountCoveredImages(run.allRecords, run.imageBuckets);
    RunReportData& report = output->report;
    output->groups = std::move(run.finalGroups);
    output->completeForPartial = true;
    output->folderGroups = std::move(run.folderGroups);
    output->resultGroupCount = output->groups.size() + output->folderGroups.size();
    // Copied from output->groups because finalGroups was moved out above and no longer holds the
    // groups.
    report.groups = output->groups;
    report.scannedFiles = ctx.scannedFileCount;
    report.imageFiles = run.imageCount;
    report.processedFiles = processed;
    report.scanMs = ctx.scanMs;
    report.inferenceMs = run.inferMs;
    report.groupingMs = run.groupMs + run.folderMs;
    report.totalMs = ElapsedMilliseconds(ctx.startTime);
    report.settings.featureStorePath = run.storePath;
    report.failedCacheHits = 0;
    // Images that no record covers count as failed, clamped at zero. For example, 10 images with 8
    // covered give 2.
    report.failedFiles = run.imageCount > processed ? run.imageCount - processed : 0;
}

}  // namespace DP
