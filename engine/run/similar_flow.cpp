#include "run/similar_flow.h"

#include <cstdio>

#include "core/dp_log_manager.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow_stages.h"

namespace DP {
namespace {

constexpr const char* kCanceledText = "canceled";
constexpr const char* kModelRequiredText = "--model is required for similar mode";
constexpr const char* kNoDatabaseText = "scan database is not initialized";
constexpr std::int32_t kSummaryPercent = 100;
constexpr double kSummaryExactPercent = -1.0;

}  // namespace

bool SimilarRunCancelFlag(const RunTaskContext& ctx) {
    return ctx.context && ctx.context->cancel.load(std::memory_order_relaxed) != 0;
}

bool IsSimilarRunCancelled(const SimilarRun& run) {
    return SimilarRunCancelFlag(run.ctx) || run.bridge->cancelled.load(std::memory_order_relaxed);
}

std::int32_t StopSimilarRun(SimilarRun& run, std::vector<SimilarImageGroup> groups,
                            const char* stoppingText) {
    ProgressBridgeReportMessage(run.bridge, stoppingText);
    SetRunResultStatus(run.ctx.result, kSimilarFlowCanceled, kCanceledText);
    run.output.groups = std::move(groups);
    return kSimilarFlowCanceled;
}

void NotifySimilarSummary(const RunTaskContext& ctx, const char* phase, const std::string& message,
                          std::uint64_t c0, std::uint64_t c1, std::uint64_t c2, std::uint64_t c3,
                          std::uint64_t c4, std::uint64_t c5, std::uint64_t c6) {
    NotifyRunObserver(&ctx.observer, phase, 0, 0, kSummaryPercent, message, c0, c1, c2, c3, c4, c5, c6,
                      kSummaryExactPercent);
}

void SimilarCheckpoint(const SimilarRun& run, const char* name, std::uint64_t cached, std::uint64_t missing) {
    DPLogManager::logSimilarRunCheckpoint(name, run.ctx.scanTick, run.imageCount, run.canonicalCount, cached,
                                          missing);
}

std::int32_t CheckSimilarRunInputs(SimilarRun& run) {
    const CliOptions& options = run.ctx.options;
    if (options.model_path.empty()) {
        if (options.console_output)
            std::printf("\n%s\n", kModelRequiredText);
        SetRunResultStatus(run.ctx.result, kSimilarFlowModelMissing, kModelRequiredText);
        return kSimilarFlowModelMissing;
    }
    if (!run.ctx.database) {
        SetRunResultStatus(run.ctx.result, kSimilarFlowFailed, kNoDatabaseText);
        return kSimilarFlowFailed;
    }
    return kSimilarFlowDone;
}

std::int32_t RunSimilarFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return kSimilarFlowFailed;
    using Stage = std::int32_t (*)(SimilarRun&);
    constexpr Stage kStages[] = {
        &CheckSimilarRunInputs,  // model given, database open
        &HashImagesExactly,      // exact hashes, so that identical images are embedded once
        &SplitExactCopies,       // one canonical image per content; exact groups of all files
        &CheckSimilarModelFile,  //
        &LoadCachedFeatures,     // features of earlier runs
        &EmbedMissingImages,     // the pipeline embeds the rest
        &GroupSimilarImages,     // similarity grouping of one record per content
        &MergeExactCopies,       // copies rejoin their groups
        &GroupDuplicateFolders,  // when folders are asked for
    };
    SimilarRun run{*context, bridge, *output};
    for (const Stage stage : kStages) {
        if (const std::int32_t status = stage(run); status != kSimilarFlowDone)
            return status;
    }
    FinishSimilarOutput(run);
    return kSimilarFlowDone;
}

}  // namespace DP
