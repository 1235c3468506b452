// The cloud inference worker: batches of queued thumbnails through the image pipeline engine.
#include "cloudscan/cloud_inference_worker.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "cloudscan/cloud_feature_cache.h"
#include "cloudscan/cloud_similar_grouping.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "similar/image_pipeline_engine.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEngineRunFailedText = "image inference pipeline failed";
// How often a waiting worker looks at the run's cancel flag, which is set without a wake-up.
constexpr auto kWorkerWaitSlice = std::chrono::milliseconds(50);

// The flag and text are set under the lock before the wake, so a woken NextBatch always sees them.
void FailWorker(CloudInferenceState& state, const char* text) {
    {
        std::lock_guard lock(state.mutex);
        state.failed = true;
        state.errorText = text;
    }
    state.wake.notify_all();
}

// Takes up to batchSize queued records; empty when the worker is to end.
std::vector<FileEntry> NextBatch(CloudInferenceState& state, std::size_t batchSize,
                                 const std::function<bool()>& canceled) {
    std::vector<FileEntry> batch;
    std::unique_lock lock(state.mutex);
    for (;;) {
        // The wait is cut into slices because cancellation sets no wake. It ends on failure, done,
        // a queued record or a cancel.
        while (!state.failed && !state.done && state.queue.empty() && !canceled())
            state.wake.wait_for(lock, kWorkerWaitSlice);
        // Failure or cancel returns an empty batch even when records are still queued, which ends
        // the worker.
        if (state.failed || canceled())
            return batch;
        while (batch.size() < batchSize && !state.queue.empty()) {
            batch.push_back(std::move(state.queue.front()));
            state.queue.pop_front();
        }
        // Once done is set, the remaining queue is drained in batches. An empty result then ends
        // the worker.
        if (!batch.empty() || state.done)
            return batch;
    }
}

void RunCloudInferenceWorker(CloudInferenceState& state, const std::string& modelPath,
                             ProgressChannel& progress) {
    const std::function<bool()> canceled = [&progress] { return progress.Cancelled(); };
    DPImagePipelineEngine engine;
    engine.SetCancelCallback(canceled);
    if (!engine.Init(fs::u8path(modelPath), state.pipelineOptions)) {
        LogError("[Phase2][cloud_similar] {} model={}", kCloudSimilarInitFailed, LogSafe(modelPath));
        FailWorker(state, kCloudSimilarInitFailed);
        return;
    }
    // Reported progress is the count finished before this batch plus the engine's count within it,
    // out of totalToInfer.
    engine.SetProgressCallback([&state, &progress](std::uint64_t done, std::uint64_t) {
        progress.ReportCounts(RunPhase::Infer, state.processed.load() + done, state.totalToInfer.load());
    });
    // A batch size option of zero or below still yields batches of 1.
    const std::size_t batchSize = static_cast<std::size_t>(std::max(1, state.pipelineOptions.batchSize));
    // With the store not ready the path is empty. Every batch then counts as unstored, which
    // clears persistence below.
    const std::string storeText = state.storeReady ? CommonUnit::PathToUtf8(state.storePath) : std::string();
    for (;;) {
        const std::vector<FileEntry> batch = NextBatch(state, batchSize, canceled);
        if (batch.empty())
            return;
        const std::vector<ImageEmbeddingRecord> results = engine.Run(batch, storeText);
        // Results of a batch finished after a cancel are dropped, not grouped.
        if (canceled())
            return;
        if (engine.state.load() == PipelineState::Failed) {
            LogError("[Phase2][cloud_similar] {}", kEngineRunFailedText);
            FailWorker(state, kEngineRunFailedText);
            return;
        }
        // A batch counts as stored only when the engine kept its store active and gave one offset
        // per result.
        const bool stored =
            !storeText.empty() && engine.featureStoreActive && engine.featureOffsets.size() == results.size();
        std::vector<ImageEmbeddingRecord> persist;
        std::vector<std::uint64_t> indices;
        if (stored)
            CollectEmbeddingRecords(results, &engine.featureOffsets, state.buckets, &persist, &indices);
        std::vector<ImageEmbeddingRecord> grouped = CollectEmbeddingRecordsForCloud(results, state.buckets);
        {
            std::lock_guard lock(state.mutex);
            // A single unstored batch drops every persist record so far. Since nothing here sets
            // persistOk back to true, later stored batches are not appended either.
            if (!stored) {
                state.persistOk = false;
                state.persistRecords.clear();
                state.featureIndices.clear();
            } else if (state.persistOk) {
                state.persistRecords.insert(state.persistRecords.end(),
                                            std::make_move_iterator(persist.begin()),
                                            std::make_move_iterator(persist.end()));
                state.featureIndices.insert(state.featureIndices.end(), indices.begin(), indices.end());
            }
            // Records for grouping are always appended, whether or not the batch was stored.
            state.allRecords.insert(state.allRecords.end(), std::make_move_iterator(grouped.begin()),
                                    std::make_move_iterator(grouped.end()));
        }
        // processed is atomic and is raised outside the lock. It is read by the progress callback
        // above.
        state.processed += batch.size();
    }
}

}  // namespace

void EnqueueReadyCloudThumbnail(CloudInferenceState& state, const DPFileRecord& record,
                                const CloudFileSnapshot& file) {
    // Only canonical records that missed the cache are queued; copies and cached records are
    // skipped. needInference is read without the lock because it is complete before any download.
    if (state.needInference.count(record.path) == 0)
        return;
    // A negative mtime is clamped to 0 before the unsigned cast.
    FileEntry entry{std::filesystem::path(record.path),
                    record.size,
                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, record.mtime)),
                    file.provider_hash,
                    {}};
    {
        std::lock_guard lock(state.mutex);
        state.queue.push_back(std::move(entry));
    }
    // notify_one suffices because only the worker thread waits for queued records.
    state.wake.notify_one();
}

CloudInferenceWorker::CloudInferenceWorker(CloudInferenceState& state, const std::string& modelPath,
                                           ProgressChannel& progress)
    : state_(state),
      thread_([&state, &modelPath, &progress] { RunCloudInferenceWorker(state, modelPath, progress); }) {}

void CloudInferenceWorker::Finish(bool failed) {
    // After a join the thread is not joinable, so a second Finish and the destructor do nothing.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(state_.mutex);
        state_.done = true;
        // failed makes NextBatch return empty at once, so records still queued are never embedded.
        if (failed)
            state_.failed = true;
    }
    state_.wake.notify_all();
    thread_.join();
}

}  // namespace DP
