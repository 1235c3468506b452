// The run's side of a cloud similar-image run: settings as the local similar run reads them, and the
// progress bridge behind the feature cache reports (stage and thumbnail counts are bound by the cloud flow).
#include "run/cloud_similar_settings.h"

#include "cloudscan/cloud_scan_run.h"
#include "core/run_phase.h"
#include "run/progress_bridge.h"
#include "scan/run_records.h"

namespace DP {

void BindCloudSimilarRun(const RunTaskContext& ctx, ProgressBridge* bridge, CloudScanRunRequest* request,
                         CloudScanRunCallbacks* callbacks) {
    request->resultDatabase = ctx.database;
    request->options = &ctx.options;
    CloudSimilarSettings& s = request->similar;
    s.modelPath = ctx.options.model_path;  // resolved when the run started
    s.useCache = ctx.options.use_feature_cache;
    s.threshold = ctx.options.threshold;
    s.pipeline = ctx.performance.pipeline;
    s.grouping = ctx.grouping;
    s.scanTick = ctx.scanTick;

    callbacks->cacheCounts = [bridge](std::uint64_t cached, std::uint64_t missed, std::uint64_t total) {
        ProgressBridgeReportCache(bridge, cached, missed, total);
    };
}

}  // namespace DP
