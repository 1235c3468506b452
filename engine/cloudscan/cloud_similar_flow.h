#pragma once

// The "similar" mode of a cloud scan: thumbnails of the scanned images are fetched into the cloud
// thumbnail cache and embedded on one inference worker while they still arrive, embeddings of unchanged
// files come from the account's feature store, and the similar groups are mapped back to the cloud files
// they show. On a failure or a cancel once the worker has started, the exact hash groups stand instead.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloudscan/cloud_thumbnail_phase.h"
#include "cloudscan/cloud_thumbnail_results.h"
#include "core/pipeline_records.h"
#include "core/progress_channel.h"
#include "core/result_group_records.h"
#include "scan/run_records.h"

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

// The thumbnail inputs stage: the image candidates of the roots, the records callback (run before any
// download), the ready callback (worker threads), and which thumbnail paths are still needed.
struct CloudSimilarInputsRequest {
    std::string provider;
    std::string accountId;
    std::vector<std::string> rootIds;
    const CliOptions* options = nullptr;
    DpCloudDatabaseManager* cloudDb = nullptr;
    std::int64_t sessionId = 0;
    std::string* accessToken = nullptr;
    ProgressChannel* progress = nullptr;  // null: nothing reported, never cancelled
    std::function<void(const std::vector<FileEntry>& records)> onRecords;
    CloudThumbnailReadyCallback onReady;
    // Filled by onRecords; empty or null: every image's thumbnail is fetched.
    const std::unordered_set<std::string>* needThumbnail = nullptr;
};

struct CloudSimilarInputs {
    std::vector<DPFileRecord> ready;  // thumbnails that are ready
    CloudThumbnailPathIndex byPath;   // thumbnail path -> cloud file
    std::uint64_t candidates = 0;     // image candidates
    std::uint64_t readyCount = 0;     // thumbnails the pipeline made ready
    std::uint64_t skipped = 0;        // images not downloaded: their embedding is cached
};

using CloudSimilarInputsStage = std::function<bool(const CloudSimilarInputsRequest& request,
                                                   CloudSimilarInputs* inputs, std::string* error)>;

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
inline constexpr const char* kCloudSimilarInitFailed = "DPImagePipelineEngine init failed";

// True when similar groups were made: output holds them, followed by the exact groups of non-image
// files. False with error set otherwise; once the inference worker started, output holds the hash groups
// (non-image groups first). Groups of fewer than two members are dropped from every result.
bool RunCloudSimilarFlow(const CloudSimilarRequest& request, ProgressChannel& progress,
                         CloudSimilarOutput* output, std::string* error,
                         std::vector<SimilarImageGroup> hashGroups);

}  // namespace DP
