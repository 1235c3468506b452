#pragma once

// What a cloud run in "similar" mode takes from the run: the model the run resolved, the cache switch,
// the threshold, the pipeline options and the grouping configuration of the run.

namespace DP {

struct RunTaskContext;
struct CloudScanRunRequest;

void BindCloudSimilarRun(const RunTaskContext& context, CloudScanRunRequest* request);

}  // namespace DP
