/*
 * Runs the image embedding pipeline that is declared in the header. Init applies the decoder
 * settings and loads the model. Run then resets all per-run state, orders the inputs for the
 * reader and opens the optional feature store. It starts the reader, the decode workers, the
 * inference thread and the writer in that order, and joins them in the same order. All threads
 * share stopRequested_, decodeDone_ and the atomic state, so that a cancel or failure seen by any
 * one of them stops the rest. GetStats merges the engine's counters with the reader stage's
 * counters.
 */
#include "similar/image_pipeline_engine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/storage_class.h"

namespace {

// UTF-16 text of a path for ordering; a name that is not valid UTF-8 keeps its bytes as code units.
std::u16string OrderText(const std::filesystem::path& path) {
    // u16string() can throw when the narrow name cannot be converted; the catch keeps such names
    // sortable instead of failing the run.
    try {
        return path.u16string();
    } catch (const std::exception&) {
        const std::string& bytes = path.native();
        return std::u16string(bytes.begin(), bytes.end());
    }
}

// Reader order: files of one folder together, in name order, comparing UTF-16 code units.
void SortForReading(std::vector<FileEntry>& items) {
    // The text is converted once per entry, so the comparator does not convert paths on every
    // comparison; index leads back to the entry to move.
    struct Key {
        std::u16string parent;
        std::u16string path;
        std::size_t index = 0;
    };
    std::vector<Key> keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys[i] = Key{OrderText(items[i].path.parent_path()), OrderText(items[i].path), i};
    // Stable, so duplicate paths keep their input order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Comparing the parent first keeps a folder's files together. For example, /a/a.jpg,
        // /a/b/x.jpg and /a/c.jpg compared as full paths would put /a/b/x.jpg between the two /a
        // files, but here both /a files come first.
        if (a.parent != b.parent)
            return a.parent < b.parent;
        return a.path < b.path;
    });
    std::vector<FileEntry> sorted;
    sorted.reserve(items.size());
    // Each entry is moved out exactly once, because each index appears once in keys.
    for (const Key& key : keys)
        sorted.push_back(std::move(items[key.index]));
    items = std::move(sorted);
}

}  // namespace

// For example, 16 hardware threads and 4 decode threads give 16/4 = 4, which is clamped to 2. With
// 0 hardware threads (unknown) the core count is taken as 1, giving 1/2 = 0, which is clamped to
// 1.
int PipelineVipsConcurrency(unsigned hardwareThreads, std::int32_t decodeThreads) {
    const long long cores = hardwareThreads == 0 ? 1 : hardwareThreads;
    // A decodeThreads value of zero or less counts as 1, and the divisor is never below 2.
    const long long divisor = std::max<long long>(std::max<std::int32_t>(decodeThreads, 1), 2);
    return static_cast<int>(std::clamp<long long>(cores / divisor, 1, 2));
}

DPImagePipelineEngine::DPImagePipelineEngine() = default;

DPImagePipelineEngine::~DPImagePipelineEngine() {
    // Run joins every thread before it returns; this only guards against a missed join.
    JoinAll();
}

void DPImagePipelineEngine::SetProgressCallback(std::function<void(std::uint64_t, std::uint64_t)> callback) {
    progressCallback_ = std::move(callback);
}

void DPImagePipelineEngine::SetCancelCallback(std::function<bool()> callback) {
    cancelCallback_ = std::move(callback);
}

void DPImagePipelineEngine::SetTestHooks(PipelineTestHooks hooks) {
    hooks_ = std::move(hooks);
}

bool DPImagePipelineEngine::Init(const std::filesystem::path& modelPath,
                                 const PipelineOptions& pipelineOptions) {
    options = pipelineOptions;
    // A nonzero keepVipsConcurrency leaves the process-wide decoder settings as they are.
    if (options.keepVipsConcurrency == 0) {
        DP::DPVipsImageDecoder::EnsureVipsInitialized();
        const int concurrency =
            PipelineVipsConcurrency(std::thread::hardware_concurrency(), options.decodeThreads);
        DP::DPVipsImageDecoder::ApplyPipelineSettings(options.decodeMode, concurrency);
    }
    OnnxSessionOptions session;
    session.useGpu = options.useGpu;
    session.allowCpuFallback = true;
    session.intraOpThreads = options.intraOpThreads;
    session.interOpThreads = options.interOpThreads;
    bool ready = false;
    // An exception from the embedder takes the same logged false path as a plain failure.
    try {
        ready = embedder.Init(modelPath, session);
    } catch (const std::exception&) {
        ready = false;
    }
    if (ready)
        return true;
    DP::LogLine(spdlog::level::err, "Engine init failed");
    return false;
}

std::vector<ImageEmbeddingRecord> DPImagePipelineEngine::Run(const std::vector<FileEntry>& items,
                                                             const std::string& featureStorePath) {
    const PipelineState current = state.load();
    // The state check rejects a call while a run is in progress. The exchange below also rejects a
    // second caller that gets past this check before the first caller sets Running.
    if (current == PipelineState::Running || current == PipelineState::CancelRequested)
        return {};
    if (runActive_.exchange(true))
        return {};

    // On SSD storage no reader thread is started and the input order is kept as given.
    pathOnly_ = options.storageClass == static_cast<std::int32_t>(DP::StorageClass::Ssd);
    inputItems_ = items;
    if (!pathOnly_)
        SortForReading(inputItems_);

    // Every per-run field is reset here, because the same engine serves repeated runs.
    results_.clear();
    featureOffsets.clear();
    results_.reserve(inputItems_.size());
    featureOffsets.reserve(inputItems_.size());
    featureStoreActive = false;
    totalItems_ = inputItems_.size();

    directNextIndex_ = 0;
    workerNumbering_ = 0;
    decodedCount_ = 0;
    writtenCount_ = 0;
    for (auto& counter : stats_)
        counter.store(0);
    reader_.Reset();
    decodeDone_ = false;
    readerDone_ = false;
    inferenceDone_ = false;
    stopRequested_ = false;

    featureStorePath_ = featureStorePath;
    decodeThreads_.clear();
    {
        std::lock_guard<std::mutex> lock(failedExtensionsMutex_);
        failedExtensions_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(unreadableMutex_);
        unreadable_.clear();
    }
    decodedQueue_ = {};
    embeddedQueue_ = {};

    if (!featureStorePath_.empty()) {
        featureStore_.Close();
        if (featureStore_.Open(featureStorePath_,
                               static_cast<std::uint64_t>(std::max<std::int64_t>(embedder.outputDim, 0)))) {
            featureStoreActive = true;
        } else {
            DP::LogLine(spdlog::level::warn,
                        "[FeatureStore] fallback_to_memory stage=open reason={} win32_error={} path={}",
                        featureStore_.lastError, featureStore_.win32Error, DP::LogSafe(featureStorePath_));
            // Clearing the path makes the embeddings stay in memory and keeps the Close after the
            // joins from running.
            featureStorePath_.clear();
        }
    }

    state = PipelineState::Running;
    runStartTime_ = Clock::now();

    // A model must be loaded unless a test replaces it.
    if (!embedder.IsReady() && !hooks_.infer) {
        DP::LogLine(spdlog::level::err, "[Pipeline] run without a loaded model");
        // This sets stopRequested_, so started is false below and no thread is launched.
        AbortWithFailure();
    }

    // threadIndex grows by one per start attempt, so the hook sees 0 for the first thread started
    // (a decode worker in path-only mode). A failed start stops all later starts.
    int threadIndex = 0;
    bool started = !stopRequested_.load();
    if (started && !pathOnly_)
        started = StartThread(readerThread_, &DPImagePipelineEngine::ReaderWorker, threadIndex);
    // This is reached only when the run stopped before the reader started or its start failed; in
    // path-only mode the flag stays false.
    if (!started)
        readerDone_ = true;
    const std::int32_t decodeCount = std::max<std::int32_t>(options.decodeThreads, 1);
    for (std::int32_t i = 0; started && i < decodeCount; ++i) {
        decodeThreads_.emplace_back();
        started = StartThread(decodeThreads_.back(), &DPImagePipelineEngine::DecodeThreadMain, threadIndex);
    }
    if (started)
        started = StartThread(inferenceThread_, &DPImagePipelineEngine::InferenceWorker, threadIndex);
    if (started)
        StartThread(writerThread_, &DPImagePipelineEngine::FeatureWriterWorker, threadIndex);

    if (readerThread_.joinable())
        readerThread_.join();
    for (std::thread& thread : decodeThreads_)
        if (thread.joinable())
            thread.join();
    // decodeDone_ is set only after every decode worker has been joined, so the inference thread
    // cannot see the end while decoded items are still to come. The notifications wake waiters at
    // once instead of after a wait slice.
    decodeDone_ = true;
    decodedCv_.notify_all();
    embeddedCv_.notify_all();
    if (inferenceThread_.joinable())
        inferenceThread_.join();
    if (writerThread_.joinable())
        writerThread_.join();
    decodeThreads_.clear();

    if (!featureStorePath_.empty())
        featureStore_.Close();
    // The wall time is stored, not added, so it covers this run only.
    stats_[kStatPipelineWallMs] = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - runStartTime_).count());

    std::vector<ImageEmbeddingRecord> out;
    // A cancel keeps the records already produced. A failure discards all queued and collected
    // data, so no partial output survives.
    if (state.load() != PipelineState::Failed) {
        state = PipelineState::Finished;
        // This is a copy; results_ stays readable in the engine until the next run.
        out = results_;
    } else {
        {
            std::lock_guard<std::mutex> lock(reader_.queue().mutex);
            reader_.queue().items = {};
            reader_.queue().queuedBytes = 0;
        }
        decodedQueue_ = {};
        embeddedQueue_ = {};
        results_ = {};
        featureOffsets = {};
        featureStoreActive = false;
    }
    // runActive_ is released last, after the final state is set.
    runActive_ = false;
    return out;
}

bool DPImagePipelineEngine::StartThread(std::thread& thread, void (*body)(DPImagePipelineEngine*),
                                        int& threadIndex) {
    // The index is taken before the hook runs, so a hook that throws still uses up its index.
    const int index = threadIndex++;
    try {
        if (hooks_.beforeThreadStart)
            hooks_.beforeThreadStart(index);
        thread = std::thread(body, this);
        return true;
    } catch (const std::exception& e) {
        DP::LogLine(spdlog::level::err, "[Pipeline] thread {} could not start: {}", index,
                    DP::LogSafe(e.what()));
    } catch (...) {
        DP::LogLine(spdlog::level::err, "[Pipeline] thread {} could not start", index);
    }
    // The threads already running see the stop and end; Run joins them.
    AbortWithFailure();
    return false;
}

void DPImagePipelineEngine::JoinAll() {
    if (readerThread_.joinable())
        readerThread_.join();
    for (std::thread& thread : decodeThreads_)
        if (thread.joinable())
            thread.join();
    if (inferenceThread_.joinable())
        inferenceThread_.join();
    if (writerThread_.joinable())
        writerThread_.join();
}

void DPImagePipelineEngine::RequestCancel() {
    stopRequested_ = true;
    decodeDone_ = true;
    PipelineState current = state.load();
    // The CAS loop never replaces Failed with CancelRequested. No condition variable is notified
    // here; waiting workers see the stop when their current wait slice ends.
    while (current != PipelineState::Failed &&
           !state.compare_exchange_weak(current, PipelineState::CancelRequested)) {
    }
}

void DPImagePipelineEngine::AbortWithFailure() {
    stopRequested_ = true;
    decodeDone_ = true;
    // Failed is stored unconditionally, so it overrides Running or CancelRequested, and all three
    // queues' waiters are woken.
    state = PipelineState::Failed;
    reader_.queue().cv.notify_all();
    decodedCv_.notify_all();
    embeddedCv_.notify_all();
}

void DPImagePipelineEngine::CancelPoll() {
    // Once a stop is requested, the user callback is no longer called.
    if (!stopRequested_.load() && cancelCallback_ && cancelCallback_())
        RequestCancel();
}

void DPImagePipelineEngine::ReportProgress() {
    if (!progressCallback_)
        return;
    const std::uint64_t total = totalItems_;
    std::uint64_t done = 0;
    if (total != 0)
        done = std::min((decodedCount_.load() + writtenCount_.load()) / 2, total);
    progressCallback_(done, total);
}

void DPImagePipelineEngine::FinishInput() {
    decodedCount_.fetch_add(1);
    ReportProgress();
}

void DPImagePipelineEngine::AddMs(PipelineStat stat, Clock::time_point since) {
    // Only whole milliseconds are added, so each interval shorter than 1 ms adds 0.
    Add(stat, static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count()));
}

void DPImagePipelineEngine::AddUs(PipelineStat stat, Clock::time_point since) {
    Add(stat, static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count()));
}

PipelineRunStats DPImagePipelineEngine::GetStats() const {
    std::array<std::uint64_t, kPipelineStatCount> values{};
    for (std::size_t i = 0; i < kPipelineStatCount; ++i)
        values[i] = stats_[i].load();
    // The reader stage keeps its own counters; the workers count path-read probes into stats_.
    const DP::ImageReaderCounters& reader = reader_.counters();
    values[kStatReaderUs] += reader.readerUs.load();
    values[kStatReaderBytes] += reader.readerBytes.load();
    values[kStatReaderItems] += reader.readerItems.load();
    values[kStatReaderSkippedLarge] += reader.skippedLarge.load();
    values[kStatRawQueuePeak] += reader.queuePeak.load();
    values[kStatRawQueuedBytesPeak] += reader.queuedBytesPeak.load();
    values[kStatQuickProbeRejected] += reader.probeRejected.load();
    values[kStatQuickProbeIo] += reader.probeIo.load();
    values[kStatQuickProbeTooSmall] += reader.probeTooSmall.load();
    values[kStatQuickProbeCorrupt] += reader.probeCorrupt.load();
    values[kStatQuickProbeMismatch] += reader.probeMismatch.load();
    values[kStatQuickProbeUnknown] += reader.probeUnknown.load();
    PipelineRunStats out;
    static_assert(std::is_trivially_copyable_v<PipelineRunStats>);
    // The copy relies on PipelineRunStats holding kPipelineStatCount uint64 fields laid out in
    // PipelineStat order.
    std::memcpy(static_cast<void*>(&out), values.data(), sizeof(out));
    return out;
}

void DPImagePipelineEngine::GetStats(PipelineRunStats& out) const {
    out = GetStats();
}

std::vector<std::filesystem::path> DPImagePipelineEngine::UnreadableInputs() const {
    // The reader stage's paths come first, then the decode workers' paths; a path is not checked
    // for duplicates.
    std::vector<std::filesystem::path> inputs = reader_.unreadable();
    std::lock_guard<std::mutex> lock(unreadableMutex_);
    inputs.insert(inputs.end(), unreadable_.begin(), unreadable_.end());
    return inputs;
}
