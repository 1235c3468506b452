#pragma once

// The "similar" mode of a cloud scan: thumbnails of the scanned images are fetched into the cloud
// thumbnail cache and embedded on one inference worker while they still arrive, embeddings of unchanged
// files come from the account's feature store, and the similar groups are mapped back to the cloud files
// they show. On a failure or a cancel once the worker has started, the exact hash groups stand instead.

#include <cstdint>
#include <string>
#include <vector>

#include "cloudscan/cloud_similar_inputs.h"
#include "core/pipeline_records.h"
#include "core/progress_channel.h"
#include "core/result_group_records.h"
#include "core/run_flow_output.h"
#include "core/run_options.h"

namespace DP {

class DPDatabaseManager;
class DpCloudDatabaseManager;

// What the run layer decides for a cloud similar run: the resolved model, the cache switch, the
// threshold, the pipeline options and the grouping configuration of the run.
struct CloudSimilarSettings {
    std::string modelPath;  // UTF-8
    bool useCache = true;
    float threshold = 0.6f;
    PipelineOptions pipeline;
    RuntimeConfig grouping;
    std::int32_t scanTick = 0;
};

struct CloudSimilarRequest {
    DPDatabaseManager* database = nullptr;  // the result database: feature-cache tables
    DpCloudDatabaseManager* cloudDb = nullptr;
    std::int64_t sessionId = 0;
    std::string provider;
    std::string accountId;  // the resolved account id
    std::vector<std::string> rootIds;
    std::string* accessToken = nullptr;   // shared with the thumbnail downloads, which may refresh it
    const CliOptions* options = nullptr;  // run options of the thumbnail machinery and "--cache-dir"
    CloudSimilarSettings settings;
    CloudSimilarInputsStage inputsStage;  // empty: PrepareCloudSimilarInputs
};

struct CloudSimilarOutput {
    std::vector<SimilarImageGroup> groups;
    RunReportData report;
};

inline constexpr const char* kCloudSimilarModelRequired = "--model is required for cloud similar mode";

// True when similar groups were made: output holds them, followed by the exact groups of non-image
// files. False with error set otherwise; once the inference worker started, output holds the hash groups
// (non-image groups first). Groups of fewer than two members are dropped from every result.
bool RunCloudSimilarFlow(const CloudSimilarRequest& request, ProgressChannel& progress,
                         CloudSimilarOutput* output, std::string* error,
                         std::vector<SimilarImageGroup> hashGroups);

}  // namespace DP
