// Inference thread and feature writer of the embedding pipeline: batches through the model, unit-length
// embeddings, appends to the feature store and the run's results.

#include <algorithm>
#include <exception>
#include <utility>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "similar/image_pipeline_engine.h"

// Runs a stage loop on the calling thread. Any exception becomes AbortWithFailure plus an error
// log, so a throwing stage stops the whole run instead of leaving the thread. The stage's wall
// time is added to wallStat on every exit, including after an exception.
void DPImagePipelineEngine::RunStageGuarded(void (DPImagePipelineEngine::*loop)(), const char* name,
                                            PipelineStat wallStat) {
    const Clock::time_point start = Clock::now();
    try {
        (this->*loop)();
    } catch (const std::exception& e) {
        AbortWithFailure();
        DP::LogLine(spdlog::level::err, "{} exception: {}", name, DP::LogSafe(e.what()));
    } catch (...) {
        AbortWithFailure();
        DP::LogLine(spdlog::level::err, "{} unknown exception", name);
    }
    AddMs(wallStat, start);
}

void DPImagePipelineEngine::InferenceWorker(DPImagePipelineEngine* engine) {
    engine->RunStageGuarded(&DPImagePipelineEngine::InferenceLoop, "InferenceWorker", kStatInferWallMs);
}

// Takes up to batchSize decoded records and packs their input tensors into one buffer, then runs
// the model. Each output row is made unit length, and the batch goes to the writer through
// embeddedQueue_. Once decoding is done and its queue is empty, sets inferenceDone_.
void DPImagePipelineEngine::InferenceLoop() {
    // Negative sizes from the embedder clamp to 0, and the batch size and queue bound clamp to at
    // least 1. For example, batchSize 0 becomes 1.
    const std::size_t elements =
        static_cast<std::size_t>(std::max<std::int64_t>(embedder.inputElementCount, 0));
    const std::size_t dim = static_cast<std::size_t>(std::max<std::int64_t>(embedder.outputDim, 0));
    const std::size_t batchSize = static_cast<std::size_t>(std::max<std::int32_t>(options.batchSize, 1));
    const std::size_t queueBound = static_cast<std::size_t>(std::max<std::int32_t>(options.maxQueueSize, 1));
    // One reused buffer; slot i starts at i × elements. Only the first count slots are passed to
    // the model.
    std::vector<float> batchBuffer(batchSize * elements, 0.0f);
    std::vector<ImageEmbeddingRecord> batch;
    batch.reserve(batchSize);

    while (true) {
        CancelPoll();
        if (stopRequested_.load())
            return;
        batch.clear();
        const Clock::time_point buildStart = Clock::now();
        std::unique_lock<std::mutex> lock(decodedMutex_);
        // Waits while a full batch is not yet available and the queue is below its bound, decoding
        // is still running and no stop is requested. For example, with batchSize 8, five queued
        // and decoding running, it keeps waiting; once decoding ends, the five form an underfilled
        // batch.
        WaitInSlices(lock, decodedCv_, kStatInferWaitInputMs, [&] {
            return decodedQueue_.size() < batchSize && decodedQueue_.size() < queueBound &&
                   !decodeDone_.load() && !stopRequested_.load();
        });
        while (!decodedQueue_.empty() && batch.size() < batchSize) {
            ImageEmbeddingRecord& record = decodedQueue_.front();
            // The record's embedding field holds the decoded input at this point. It is truncated
            // to elements, and a shorter input leaves the rest of its slot holding earlier data.
            const std::size_t copy = std::min(elements, record.embedding.size());
            std::copy_n(record.embedding.begin(), copy, batchBuffer.begin() + batch.size() * elements);
            batch.push_back(std::move(record));
            decodedQueue_.pop_front();
        }
        lock.unlock();
        // Wakes any thread waiting on decodedCv_ now that the queue has shrunk.
        decodedCv_.notify_all();
        AddUs(kStatBatchBuildUs, buildStart);

        // An empty take ends the loop only once decoding is done or a stop is requested; otherwise
        // the loop waits again.
        if (batch.empty()) {
            if (decodeDone_.load() || stopRequested_.load())
                break;
            continue;
        }
        if (stopRequested_.load())
            return;

        const std::size_t count = batch.size();
        // The output is sized count × dim before the call; a reply of any other size fails the run
        // below.
        std::vector<float> output(count * dim);
        const Clock::time_point inferStart = Clock::now();
        // hooks_.infer, when set, replaces embedder.InferBatch with the same arguments.
        const bool ok =
            hooks_.infer ? hooks_.infer(batchBuffer.data(), static_cast<std::int32_t>(count), &output)
                         : embedder.InferBatch(batchBuffer.data(), static_cast<std::int32_t>(count), &output);
        if (!ok || output.size() != count * dim) {
            // A failed batch fails the run: a partial result must never look complete.
            DP::LogLine(spdlog::level::err, "InferBatch failed");
            AbortWithFailure();
            return;
        }
        const std::uint64_t inferUs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - inferStart).count());
        Add(kStatInferUs, inferUs);
        // The embedder's per-call timings are clamped at 0, added to the stats, then cleared so
        // the next batch starts from zero.
        Add(kStatInputCopyUs, static_cast<std::uint64_t>(std::max<std::int64_t>(embedder.inputCopyUs, 0)));
        Add(kStatOrtRunUs, static_cast<std::uint64_t>(std::max<std::int64_t>(embedder.ortRunUs, 0)));
        Add(kStatOutputCopyUs, static_cast<std::uint64_t>(std::max<std::int64_t>(embedder.outputCopyUs, 0)));
        embedder.ClearTimings();

        Add(kStatInferBatches);
        Add(kStatInferItems, count);
        // A stored 0 means no batch has been recorded yet, so the first batch sets the minimum
        // directly. For example, sizes 8 and then 3 leave min 3 and max 8.
        const std::uint64_t batchMin = stats_[kStatInferBatchMin].load();
        stats_[kStatInferBatchMin] = batchMin == 0 ? count : std::min<std::uint64_t>(batchMin, count);
        stats_[kStatInferBatchMax] = std::max<std::uint64_t>(stats_[kStatInferBatchMax].load(), count);
        if (count < batchSize)
            Add(kStatInferBatchUnderfilled);
        const std::uint64_t usMin = stats_[kStatInferUsMin].load();
        stats_[kStatInferUsMin] = usMin == 0 ? inferUs : std::min(usMin, inferUs);
        stats_[kStatInferUsMax] = std::max(stats_[kStatInferUsMax].load(), inferUs);

        const Clock::time_point normalizeStart = Clock::now();
        for (std::size_t i = 0; i < count; ++i)
            NormalizeEmbeddingL2(output.data() + i * dim, dim);
        AddUs(kStatNormalizeUs, normalizeStart);

        // Back-pressure: waits while embeddedQueue_ holds queueBound batches or more, until the
        // writer takes one or a stop is requested.
        lock = std::unique_lock<std::mutex>(embeddedMutex_);
        WaitInSlices(lock, embeddedCv_, kStatInferWaitOutputMs,
                     [&] { return embeddedQueue_.size() >= queueBound && !stopRequested_.load(); });
        if (stopRequested_.load())
            return;
        embeddedQueue_.push_back(EmbeddedBatch{std::move(batch), std::move(output), count});
        // The moved-from vector has no guaranteed capacity, so it is reset and reserved again.
        batch = {};
        batch.reserve(batchSize);
        lock.unlock();
        embeddedCv_.notify_one();
        decodedCv_.notify_all();
    }
    {
        // The flag is set under the writer's mutex, so the writer cannot test its wait condition
        // and then miss this notify.
        std::lock_guard<std::mutex> lock(embeddedMutex_);
        inferenceDone_ = true;
    }
    embeddedCv_.notify_all();
}

void DPImagePipelineEngine::FeatureWriterWorker(DPImagePipelineEngine* engine) {
    engine->RunStageGuarded(&DPImagePipelineEngine::WriterLoop, "FeatureWriterWorker", kStatWriterWallMs);
}

// Takes embedded batches in queue order and appends their rows to the feature store while it is
// active. Each row is then copied into its record, and the records are appended to results_.
// Returns when the queue is empty and inference is done, or on a stop.
void DPImagePipelineEngine::WriterLoop() {
    const std::uint64_t dim = static_cast<std::uint64_t>(std::max<std::int64_t>(embedder.outputDim, 0));
    while (true) {
        CancelPoll();
        std::unique_lock<std::mutex> lock(embeddedMutex_);
        WaitInSlices(lock, embeddedCv_, kStatWriterWaitInputMs, [this] {
            return embeddedQueue_.empty() && !inferenceDone_.load() && !stopRequested_.load();
        });
        if (embeddedQueue_.empty()) {
            if (inferenceDone_.load() || stopRequested_.load())
                return;
            continue;
        }
        EmbeddedBatch batch = std::move(embeddedQueue_.front());
        embeddedQueue_.pop_front();
        // The lock is released before the store write, so inference can keep queuing batches in
        // the meantime.
        lock.unlock();
        if (stopRequested_.load())
            return;
        if (hooks_.beforeWrite)
            hooks_.beforeWrite();

        if (featureStoreActive && !batch.embeddings.empty()) {
            const Clock::time_point writeStart = Clock::now();
            std::vector<std::uint64_t> indices;
            // On success the store indices are appended in batch order. On failure the store is
            // closed and featureOffsets cleared, so the run goes on with embeddings kept only in
            // results_.
            if (featureStore_.Append(batch.embeddings.data(), batch.count, &indices)) {
                featureOffsets.insert(featureOffsets.end(), indices.begin(), indices.end());
            } else {
                DP::LogLine(
                    spdlog::level::warn,
                    "[FeatureStore] fallback_to_memory stage=append reason={} win32_error={} count={} "
                    "dim={}",
                    featureStore_.lastError, featureStore_.win32Error, batch.count, dim);
                featureStore_.Close();
                featureStoreActive = false;
                featureOffsets.clear();
            }
            AddUs(kStatFeatureWriteUs, writeStart);
        }

        // Each record gets its own dim-float row, replacing the input tensor it carried; the
        // smaller of the two counts bounds the loop.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(batch.items.size(), batch.count));
        for (std::size_t i = 0; i < n; ++i) {
            ImageEmbeddingRecord& record = batch.items[i];
            const float* embedding = batch.embeddings.data() + i * dim;
            record.embedding.assign(embedding, embedding + dim);
            results_.push_back(std::move(record));
        }
        writtenCount_.fetch_add(n);
        ReportProgress();
        // Wakes the inference thread if it is waiting for room in embeddedQueue_.
        embeddedCv_.notify_all();
    }
}
