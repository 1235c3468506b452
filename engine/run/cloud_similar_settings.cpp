// The run's side of a cloud similar-image run: settings as the local similar run reads them.
#include "run/cloud_similar_settings.h"

#include "run/cloud_scan_run.h"
#include "run/run_records.h"

namespace DP {

void BindCloudSimilarRun(const RunTaskContext& ctx, CloudScanRunRequest* request) {
    request->resultDatabase = ctx.database;
    request->options = &ctx.options;
    CloudSimilarSettings& s = request->similar;
    s.modelPath = ctx.options.model_path;  // resolved when the run started
    s.useCache = ctx.options.use_feature_cache;
    s.threshold = ctx.options.threshold;
    s.pipeline = ctx.performance.pipeline;
    s.grouping = ctx.grouping;
    s.scanTick = ctx.scanTick;
}

}  // namespace DP
