#pragma once

// What a cloud run in "similar" mode takes from the run: the model the run resolved, the cache switch,
// the threshold, the pipeline options and grouping configuration of the run, and the progress reports of
// its thumbnail, cache, inference and grouping stages.

namespace DP {

struct RunTaskContext;
struct ProgressBridge;
struct CloudScanRunRequest;
struct CloudScanRunCallbacks;

void BindCloudSimilarRun(const RunTaskContext& context, ProgressBridge* bridge, CloudScanRunRequest* request,
                         CloudScanRunCallbacks* callbacks);

}  // namespace DP
