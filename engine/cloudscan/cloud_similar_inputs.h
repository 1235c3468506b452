#pragma once

// The thumbnail inputs of a cloud similar run: the stored images of the scanned roots, each described by
// the thumbnail file it has in the cache; the feature cache decides which still need an embedding, only
// those (and the files sharing their content hash) go through the thumbnail pipeline, every thumbnail
// that becomes ready is streamed to the flow, and the thumbnail states are written back.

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
#include "core/run_options.h"

namespace DP {

class DpCloudDatabaseManager;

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

// True when the stage completed (also without images); false with "canceled" after a cancel in the
// pipeline (states not written) or when the candidates or states cannot be read or written.
bool PrepareCloudSimilarInputs(const CloudSimilarInputsRequest& request, CloudSimilarInputs* inputs,
                               std::string* error);

}  // namespace DP
