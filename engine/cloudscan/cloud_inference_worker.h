#pragma once

// The inference worker of a cloud similar run: one thread that embeds the thumbnails queued while they
// still arrive, in batches, and collects the records to group and to store.

#include <string>
#include <thread>

#include "cloudscan/cloud_inference_state.h"
#include "cloudscan/cloud_thumbnail_results.h"
#include "core/progress_channel.h"
#include "core/result_group_records.h"

namespace DP {

inline constexpr const char* kCloudSimilarInitFailed = "DPImagePipelineEngine init failed";

// Queues a ready thumbnail whose content still needs an embedding.
void EnqueueReadyCloudThumbnail(CloudInferenceState& state, const DPFileRecord& record,
                                const CloudFileSnapshot& file);

// Started at construction, told that no more records come and joined by Finish or, on any other way
// out, by the destructor. The model path, state and channel outlive the worker.
class CloudInferenceWorker {
public:
    CloudInferenceWorker(CloudInferenceState& state, const std::string& modelPath, ProgressChannel& progress);
    ~CloudInferenceWorker() { Finish(false); }
    CloudInferenceWorker(const CloudInferenceWorker&) = delete;
    CloudInferenceWorker& operator=(const CloudInferenceWorker&) = delete;

    // failed: the records queued so far are discarded.
    void Finish(bool failed);

private:
    CloudInferenceState& state_;
    std::thread thread_;
};

}  // namespace DP
