#include "run/similar_flow.h"

#include <cstdio>

#include "core/dp_log_manager.h"
#include "core/run_status.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow_stages.h"
#include "similar/imaging_entries.h"

namespace DP {
namespace {

constexpr const char* kModelRequiredText = "--model is required for similar mode";
constexpr const char* kNoDatabaseText = "scan database is not initialized";

}  // namespace

std::int32_t StopSimilarRun(SimilarRun& run, std::vector<SimilarImageGroup> groups,
                            const char* stoppingText) {
    return StopFlow(run.ctx, *run.bridge, run.output, std::move(groups), stoppingText);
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
        SetRunResultStatus(run.ctx.result, RunStatus::ModelMissing, kModelRequiredText);
        return RunStatus::ModelMissing;
    }
    if (!run.ctx.database) {
        SetRunResultStatus(run.ctx.result, RunStatus::Failed, kNoDatabaseText);
        return RunStatus::Failed;
    }
    // Decoding, embedding and grouping all need the image module: without it the run stops here.
    if (Imaging() == nullptr) {
        SetRunResultStatus(run.ctx.result, RunStatus::Failed, ImagingLoadError());
        return RunStatus::Failed;
    }
    return RunStatus::Ok;
}

std::int32_t RunSimilarFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return RunStatus::Failed;
    using Stage = std::int32_t (*)(SimilarRun&);
    constexpr Stage kStages[] = {
        &CheckSimilarRunInputs,  // model given, database open, image module loaded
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
    if (const std::int32_t status = RunFlowStages(run, kStages); status != RunStatus::Ok)
        return status;
    FinishSimilarOutput(run);
    return RunStatus::Ok;
}

}  // namespace DP
