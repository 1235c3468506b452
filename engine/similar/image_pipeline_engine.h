#pragma once

// The embedding pipeline: image files in, unit-length embeddings with colour statistics out. One reader
// thread (none in path-only mode), a set of decode workers, one inference thread and one feature writer
// thread, joined by three bounded queues; every thread is joined before Run returns.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/pipeline_records.h"
#include "similar/feature_store.h"
#include "similar/image_decoder.h"
#include "similar/image_probe.h"
#include "similar/image_reader_stage.h"
#include "similar/onnx_embedder.h"

// Run state of the engine.
enum class PipelineState : std::int32_t {
    Idle = 0,
    Running = 1,
    CancelRequested = 2,
    Finished = 3,
    Failed = 4,
};

// One batch from the inference thread to the writer: its records, count x outputDim floats.
struct EmbeddedBatch {
    std::vector<ImageEmbeddingRecord> items;
    std::vector<float> embeddings;
    std::uint64_t count = 0;
};

// Consecutive decode failures of one extension with the same text.
struct ExtensionFailureEntry {
    std::string lastReason;
    std::int32_t consecutiveFailures = 0;
};

// Place of each counter in PipelineRunStats.
enum PipelineStat : std::size_t {
    kStatReaderUs,
    kStatDecodeUs,
    kStatPreprocessUs,
    kStatInferUs,
    kStatFeatureWriteUs,
    kStatQuickProbeRejected,
    kStatQuickProbeIo,
    kStatQuickProbeTooSmall,
    kStatQuickProbeCorrupt,
    kStatQuickProbeMismatch,
    kStatQuickProbeUnknown,
    kStatReaderBytes,
    kStatReaderItems,
    kStatReaderSkippedLarge,
    kStatRawQueuePeak,
    kStatRawQueuedBytesPeak,
    kStatBufferDecodeOk,
    kStatPathFallbackOk,
    kStatPathDecodeOk,
    kStatPathDecodeFailed,
    kStatMemoryFallbackOk,
    kStatMemoryFallbackFailed,
    kStatAlphaFlattenCount,
    kStatColorspaceConvertCount,
    kStatFastThumbnailGeometryCount,
    kStatQualityResizeGeometryCount,
    kStatRawThumbnailAttempted,
    kStatRawThumbnailSucceeded,
    kStatRawFullDecodeUsed,
    kStatDecodeFailures,
    kStatDecodeReadFailures,
    kStatDecodeSourceFailures,
    kStatDecodeFallbackFailures,
    kStatDecodeFormatFailures,
    kStatInferBatches,
    kStatInferItems,
    kStatInferBatchMin,
    kStatInferBatchMax,
    kStatInferBatchUnderfilled,
    kStatInferUsMin,
    kStatInferUsMax,
    kStatPipelineWallMs,
    kStatReaderWallMs,
    kStatDecodeWallMs,
    kStatInferWallMs,
    kStatWriterWallMs,
    kStatDecodeWaitInputMs,
    kStatDecodeWaitOutputMs,
    kStatInferWaitInputMs,
    kStatInferWaitOutputMs,
    kStatWriterWaitInputMs,
    kStatBatchBuildUs,
    kStatInputCopyUs,
    kStatOrtRunUs,
    kStatOutputCopyUs,
    kStatNormalizeUs,
    kStatDecodeSkipped,
    kPipelineStatCount,
};
static_assert(sizeof(PipelineRunStats) == kPipelineStatCount * sizeof(std::uint64_t));

// Replacements for the decoder and the model, for tests only; empty members keep the real ones.
struct PipelineTestHooks {
    // bytes is null for a decode from the path.
    std::function<bool(const std::filesystem::path& path, const std::vector<std::uint8_t>* bytes, int width,
                       int height, DP::DPImageData& out)>
        decode;
    std::function<bool(const float* input, std::int32_t n, std::vector<float>* output)> infer;
    // Called by the writer before each batch.
    std::function<void()> beforeWrite;
    // Called before each pipeline thread is started, with its start position (0 first).
    std::function<void(int threadIndex)> beforeThreadStart;
};

class DPImagePipelineEngine {
public:
    DPImagePipelineEngine();
    ~DPImagePipelineEngine();
    DPImagePipelineEngine(const DPImagePipelineEngine&) = delete;
    DPImagePipelineEngine& operator=(const DPImagePipelineEngine&) = delete;

    // done and total inputs; called from the decode workers and the writer, also concurrently.
    void SetProgressCallback(std::function<void(std::uint64_t done, std::uint64_t total)> callback);
    // Polled by every worker thread, also while it holds a queue mutex; true means stop.
    void SetCancelCallback(std::function<bool()> callback);

    // Copies the options, sets the decoder's process-wide settings (unless keepVipsConcurrency) and loads
    // the model. False after logging "Engine init failed".
    bool Init(const std::filesystem::path& modelPath, const PipelineOptions& pipelineOptions);

    // Embeds the inputs; an empty featureStorePath keeps the embeddings in memory only. Blocks until every
    // pipeline thread has ended. Empty with state Failed when the run failed; a cancel ends Finished with
    // the records written before the stop.
    std::vector<ImageEmbeddingRecord> Run(const std::vector<FileEntry>& items,
                                          const std::string& featureStorePath);

    // Counters of the last run; meant for after Run.
    PipelineRunStats GetStats() const;
    void GetStats(PipelineRunStats& out) const;
    // The inputs of the last run whose file could not be opened or read (by the probe, the reader or the
    // decoder): they are neither skipped nor failed decodes. Meant for after Run.
    std::vector<std::filesystem::path> UnreadableInputs() const;

    // Floats per embedding of the loaded model (0 before a successful Init).
    std::uint64_t EmbeddingDim() const { return static_cast<std::uint64_t>(embedder.outputDim); }
    // True when the model runs on a GPU provider.
    bool UsesGpu() const { return embedder.usesDirectML; }

    // Inputs to the model tensor: 3 planes (R, G, B) of width x height floats, at most outCount floats
    // written. False (and a zero tensor) for missing pixels or fewer than 3 channels.
    bool PreprocessToTensor(const DP::DPImageData& image, float* out, std::size_t outCount) const;

    // Skip rules and the failure table of the current run.
    bool ShouldSkipDecode(const std::filesystem::path& path, std::string* reason);
    void NoteDecodeSuccess(const std::filesystem::path& path);
    void NoteDecodeFailure(const std::filesystem::path& path, const std::string& failureText);

    void RequestCancel();
    void AbortWithFailure();

    void SetTestHooks(PipelineTestHooks hooks);

    PipelineOptions options;
    OnnxEmbedder embedder;
    std::atomic<PipelineState> state{PipelineState::Idle};
    // Feature store record index of each result, in results order, while the store stays active.
    std::vector<std::uint64_t> featureOffsets;
    // True while (and after a run in which) every embedding went to the feature store file.
    bool featureStoreActive = false;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWaitSlice{25};

    static void ReaderWorker(DPImagePipelineEngine* engine);
    static void DecodeThreadMain(DPImagePipelineEngine* engine);
    static void InferenceWorker(DPImagePipelineEngine* engine);
    static void FeatureWriterWorker(DPImagePipelineEngine* engine);

    void RunReaderStage();
    bool QueuePathOnlyItem(const FileEntry& entry);
    void DecodeWorker(std::int32_t workerIndex, std::filesystem::path& currentPath);
    void ReaderFedLoop(std::filesystem::path& currentPath);
    void PathOnlyLoop(std::filesystem::path& currentPath);
    // Probe (when asked), skip rules, decode and queueing of one input; false when a stop was found while
    // queueing and the worker must end.
    bool ProcessInput(const std::filesystem::path& path, std::uint64_t size, std::uint64_t mtime,
                      const std::vector<std::uint8_t>* bytes, bool probeFirst,
                      std::filesystem::path& currentPath);
    bool Decode(const std::filesystem::path& path, const std::vector<std::uint8_t>* bytes,
                DP::DPImageData& out);
    void HandleDecodeFailure(const std::filesystem::path& path, std::string text);
    void NoteUnreadable(const std::filesystem::path& path);
    void InferenceLoop();
    void WriterLoop();
    // Runs a stage's loop; an exception fails the run and is logged as "<name> exception: <text>".
    void RunStageGuarded(void (DPImagePipelineEngine::*loop)(), const char* name, PipelineStat wallStat);

    void CancelPoll();
    void ReportProgress();
    // One input finished by a decode worker, whatever the outcome.
    void FinishInput();
    void Add(PipelineStat stat, std::uint64_t value = 1) {
        stats_[stat].fetch_add(value, std::memory_order_relaxed);
    }
    void AddMs(PipelineStat stat, Clock::time_point since);
    void AddUs(PipelineStat stat, Clock::time_point since);
    // Waits on cv in slices while keepWaiting() holds, adding each slice's whole milliseconds to waitStat
    // and polling for cancel after each.
    template <class KeepWaiting>
    void WaitInSlices(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, PipelineStat waitStat,
                      KeepWaiting keepWaiting) {
        while (keepWaiting()) {
            const Clock::time_point start = Clock::now();
            cv.wait_until(lock, start + kWaitSlice);
            AddMs(waitStat, start);
            CancelPoll();
        }
    }
    bool StartThread(std::thread& thread, void (*body)(DPImagePipelineEngine*), int& threadIndex);
    void JoinAll();

    std::vector<FileEntry> inputItems_;
    std::vector<ImageEmbeddingRecord> results_;
    std::uint64_t totalItems_ = 0;
    std::string featureStorePath_;
    FeatureStore featureStore_;
    bool pathOnly_ = false;

    DP::ImageReaderStage reader_;
    std::deque<ImageEmbeddingRecord> decodedQueue_;
    std::mutex decodedMutex_;
    std::condition_variable decodedCv_;
    std::deque<EmbeddedBatch> embeddedQueue_;
    std::mutex embeddedMutex_;
    std::condition_variable embeddedCv_;

    std::thread readerThread_;
    std::vector<std::thread> decodeThreads_;
    std::thread inferenceThread_;
    std::thread writerThread_;

    std::atomic<std::uint64_t> directNextIndex_{0};
    std::atomic<std::int32_t> workerNumbering_{0};
    std::atomic<std::uint64_t> decodedCount_{0};
    std::atomic<std::uint64_t> writtenCount_{0};
    std::array<std::atomic<std::uint64_t>, kPipelineStatCount> stats_{};

    std::atomic<bool> decodeDone_{false};
    std::atomic<bool> readerDone_{false};
    std::atomic<bool> inferenceDone_{false};
    std::atomic<bool> stopRequested_{false};

    std::function<void(std::uint64_t, std::uint64_t)> progressCallback_;
    std::function<bool()> cancelCallback_;
    PipelineTestHooks hooks_;

    std::unordered_map<std::string, ExtensionFailureEntry> failedExtensions_;
    std::mutex failedExtensionsMutex_;
    // Unreadable inputs of the decode workers (the reader stage keeps its own).
    std::vector<std::filesystem::path> unreadable_;
    mutable std::mutex unreadableMutex_;

    Clock::time_point runStartTime_{};
    std::atomic<bool> runActive_{false};
};

// Mean of channels 0..2 over 255 and the mean absolute neighbour difference over 255; all 0 for missing
// pixels, an empty picture or fewer than 3 channels. Any result pointer may be null.
void ComputeImageStatistics(const DP::DPImageData& image, float* avgR, float* avgG, float* avgB,
                            float* detailScore);

// Adds 1 to each of the four counters whose words the failure text holds (case-insensitive).
void ClassifyDecodeFailure(const std::string& failureText, std::atomic<std::uint64_t>& readFailures,
                           std::atomic<std::uint64_t>& sourceFailures,
                           std::atomic<std::uint64_t>& fallbackFailures,
                           std::atomic<std::uint64_t>& formatFailures);

struct SourceDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The calling thread's decoder source size when both are positive, else the decoded size; clears the
// thread's source and header sizes.
SourceDimensions TakeSourceDimensions(int decodedWidth, int decodedHeight);

// libvips threads per decode worker: hardware threads / max(decodeThreads, 2), clamped to 1..2.
int PipelineVipsConcurrency(unsigned hardwareThreads, std::int32_t decodeThreads);
