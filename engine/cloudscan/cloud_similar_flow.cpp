// The cloud similar-image flow: thumbnail inputs with the feature cache, one inference worker fed while
// thumbnails arrive, write-back of new embeddings, grouping and the remap to cloud files.
#include "cloudscan/cloud_similar_flow.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "cloudscan/cloud_feature_cache.h"
#include "cloudscan/cloud_inference_state.h"
#include "cloudscan/cloud_similar_grouping.h"
#include "cloudscan/cloud_similar_inputs.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/file_category_service.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "similar/image_pipeline_engine.h"
#include "similar/imaging_entries.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

namespace fs = std::filesystem;
using ResultDbDetail::LogError;
using ResultDbDetail::LogInfo;
using ResultDbDetail::LogWarn;
using Clock = std::chrono::steady_clock;

// These texts become the caller's error string; kCanceledText marks a cancelled run.
constexpr const char* kCanceledText = "canceled";
constexpr const char* kInvalidContextText = "Invalid cloud similar context";
constexpr const char* kMissingTokenText = "Missing cloud access token";
constexpr const char* kInferenceFailedText = "cloud inference pipeline failed";
constexpr const char* kEngineRunFailedText = "image inference pipeline failed";
// Hash groups with fewer members than this are dropped in SplitHashGroups.
constexpr std::size_t kMinGroupMembers = 2;
// How often a waiting worker looks at the run's cancel flag, which is set without a wake-up.
constexpr auto kWorkerWaitSlice = std::chrono::milliseconds(50);

// Uses the steady clock, so wall-clock changes during a run do not distort the logged timings.
std::int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A group is an image group when its first member's extension (from the last ".") names an image.
bool IsImageGroup(const SimilarImageGroup& group) {
    // front() needs a non-empty group; SplitHashGroups only calls this after its size check.
    // "a/b.JPG" gives ".JPG", "x.tar.gz" gives ".gz", a path with no dot gives an empty extension,
    // and "dir.v2/file" gives ".v2/file".
    const std::string& path = group.files.front().path;
    const std::size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    return FileCategoryService::GetCategory(extension) == FileCategory::Image;
}

// Image groups are kept aside for similarity grouping, and the others are passed through.
// hashGroups is cleared so its moved-from groups cannot be read again.
void SplitHashGroups(std::vector<SimilarImageGroup>& hashGroups, std::vector<SimilarImageGroup>* imageGroups,
                     std::vector<SimilarImageGroup>* otherGroups) {
    for (SimilarImageGroup& group : hashGroups) {
        if (group.files.size() < kMinGroupMembers)
            continue;
        (IsImageGroup(group) ? imageGroups : otherGroups)->push_back(std::move(group));
    }
    hashGroups.clear();
}

// The output gets non-image groups first, then the image hash groups, in place of similarity
// groups.
void RestoreCloudHashGroups(const std::vector<SimilarImageGroup>& otherGroups,
                            const std::vector<SimilarImageGroup>& imageGroups, CloudSimilarOutput* output) {
    output->groups = otherGroups;
    output->groups.insert(output->groups.end(), imageGroups.begin(), imageGroups.end());
}

void EnqueueReadyCloudThumbnail(CloudInferenceState& state, const DPFileRecord& record,
                                const CloudFileSnapshot& file) {
    // Only paths marked as needing inference are queued; any other ready thumbnail is not passed
    // to the worker.
    if (state.needInference.count(record.path) == 0)
        return;
    // A negative mtime is clamped to 0 before the unsigned cast, so -5 becomes 0 rather than a
    // huge value.
    FileEntry entry{std::filesystem::path(record.path),
                    record.size,
                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, record.mtime)),
                    file.provider_hash,
                    {}};
    {
        std::lock_guard lock(state.mutex);
        state.queue.push_back(std::move(entry));
    }
    state.wake.notify_one();
}

void FailWorker(CloudInferenceState& state, const char* text) {
    {
        std::lock_guard lock(state.mutex);
        // Set under the lock, and all waiters are woken, so NextBatch returns an empty batch and
        // the worker ends.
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
        // The wait is cut into kWorkerWaitSlice steps because a cancel raises no notification; a
        // waiter sees it within about 50 ms.
        while (!state.failed && !state.done && state.queue.empty() && !canceled())
            state.wake.wait_for(lock, kWorkerWaitSlice);
        // Failure or cancel ends the worker even while records are still queued.
        if (state.failed || canceled())
            return batch;
        while (batch.size() < batchSize && !state.queue.empty()) {
            batch.push_back(std::move(state.queue.front()));
            state.queue.pop_front();
        }
        // Once done is set without failure, queued records are still drained batch by batch, and
        // only an empty queue ends the worker.
        if (!batch.empty() || state.done)
            return batch;
    }
}

void RunCloudInferenceWorker(CloudInferenceState& state, const CloudSimilarRequest& request,
                             ProgressChannel& progress) {
    const std::function<bool()> canceled = [&progress] { return progress.Cancelled(); };
    DPImagePipelineEngine engine;
    engine.SetCancelCallback(canceled);
    // An init failure is recorded in the state, and Run reports it after the inputs stage; records
    // queued meanwhile are never inferred.
    if (!engine.Init(fs::u8path(request.settings.modelPath), state.pipelineOptions)) {
        LogError("[Phase2][cloud_similar] {} model={}", kCloudSimilarInitFailed,
                 LogSafe(request.settings.modelPath));
        FailWorker(state, kCloudSimilarInitFailed);
        return;
    }
    // The engine's count is within the current batch, so it is added to earlier batches: processed
    // 64 plus done 10 reports 74 of totalToInfer.
    engine.SetProgressCallback([&state, &progress](std::uint64_t done, std::uint64_t) {
        progress.ReportCounts(RunPhase::Infer, state.processed.load() + done, state.totalToInfer.load());
    });
    // The batch size is at least 1, even when the options hold 0 or a negative value.
    const std::size_t batchSize = static_cast<std::size_t>(std::max(1, state.pipelineOptions.batchSize));
    // An empty store text runs the engine without the feature store, which makes stored false for
    // every batch.
    const std::string storeText = state.storeReady ? CommonUnit::PathToUtf8(state.storePath) : std::string();
    for (;;) {
        const std::vector<FileEntry> batch = NextBatch(state, batchSize, canceled);
        if (batch.empty())
            return;
        const std::vector<ImageEmbeddingRecord> results = engine.Run(batch, storeText);
        // Results of a batch that finished after a cancel are dropped.
        if (canceled())
            return;
        if (engine.state.load() == PipelineState::Failed) {
            LogError("[Phase2][cloud_similar] {}", kEngineRunFailedText);
            FailWorker(state, kEngineRunFailedText);
            return;
        }
        // Persistence needs one feature offset per result. A single batch without them turns
        // persistOk off for the rest of the run and clears what was collected, and later batches
        // never turn it on again.
        const bool stored =
            !storeText.empty() && engine.featureStoreActive && engine.featureOffsets.size() == results.size();
        std::vector<ImageEmbeddingRecord> persist;
        std::vector<std::uint64_t> indices;
        if (stored)
            CollectEmbeddingRecords(results, &engine.featureOffsets, state.buckets, &persist, &indices);
        // Records for grouping are collected whether or not the batch was stored.
        std::vector<ImageEmbeddingRecord> grouped = CollectEmbeddingRecordsForCloud(results, state.buckets);
        {
            std::lock_guard lock(state.mutex);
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
            state.allRecords.insert(state.allRecords.end(), std::make_move_iterator(grouped.begin()),
                                    std::make_move_iterator(grouped.end()));
        }
        // processed is atomic and is advanced outside the lock; the progress callback reads it.
        state.processed += batch.size();
    }
}

// The inference worker thread: started at construction, told that no more records come and joined by
// Finish or, on any other way out, by the destructor.
class InferenceWorker {
public:
    // The thread starts here and captures references, so state, request and progress must outlive
    // the worker. state_ is declared before thread_, so it is bound before the thread runs.
    InferenceWorker(CloudInferenceState& state, const CloudSimilarRequest& request,
                    ProgressChannel& progress)
        : state_(state),
          thread_([&state, &request, &progress] { RunCloudInferenceWorker(state, request, progress); }) {}
    // Joining in the destructor means no early return or exception can leave the thread running
    // over state_.
    ~InferenceWorker() { Finish(false); }
    InferenceWorker(const InferenceWorker&) = delete;
    InferenceWorker& operator=(const InferenceWorker&) = delete;

    // failed: the records queued so far are discarded.
    void Finish(bool failed) {
        // A second call, such as the destructor's after an explicit Finish, returns here because
        // the thread is already joined.
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(state_.mutex);
            state_.done = true;
            if (failed)
                state_.failed = true;
        }
        state_.wake.notify_all();
        thread_.join();
    }

private:
    CloudInferenceState& state_;
    std::thread thread_;
};

// Holds references to the request and the channel and dereferences output, so output must be
// non-null, which RunCloudSimilarFlow checks.
class CloudSimilarRun {
public:
    CloudSimilarRun(const CloudSimilarRequest& request, ProgressChannel& progress,
                    CloudSimilarOutput* output, std::string* error)
        : request_(request), progress_(progress), output_(*output), error_(error) {}

    bool Run(std::vector<SimilarImageGroup> hashGroups);

private:
    bool Canceled() const { return progress_.Cancelled(); }
    bool Fail(const std::string& text) {
        if (error_)
            *error_ = text;
        return false;
    }
    // Hands over the hash groups instead of similar ones.
    bool FailRestoring(const std::string& text) {
        // Callers get the untouched hash groups rather than an empty result when a later stage
        // fails.
        RestoreCloudHashGroups(otherGroups_, imageGroups_, &output_);
        return Fail(text);
    }
    // Reports the stopping message, then fails with "canceled" and the restored hash groups.
    bool StopCanceled(const char* stoppingText) {
        progress_.ReportMessage(stoppingText);
        return FailRestoring(kCanceledText);
    }
    void PrepareStore();
    void ReportThumbnailOutcome(const CloudSimilarInputs& inputs);
    bool GroupAndFill(const CloudSimilarInputs& inputs, std::int64_t inferenceMs);

    const CloudSimilarRequest& request_;
    ProgressChannel& progress_;
    CloudSimilarOutput& output_;
    std::string* error_;
    std::vector<SimilarImageGroup> imageGroups_;
    std::vector<SimilarImageGroup> otherGroups_;
    CloudInferenceState state_;
};

void CloudSimilarRun::PrepareStore() {
    const CliOptions& options = *request_.options;
    // The store path depends on the cache folder, provider, account and model path. A failed
    // folder creation throws nothing here; PrepareCloudFeatureStoreForWrite decides readiness.
    state_.storePath = BuildCloudFeatureStorePath(options.cache_dir, request_.provider, request_.accountId,
                                                  request_.settings.modelPath);
    std::error_code ec;
    fs::create_directories(state_.storePath.parent_path(), ec);
    state_.storeReady =
        PrepareCloudFeatureStoreForWrite(*request_.database, state_.storePath, request_.settings.useCache);
    if (request_.settings.useCache && !state_.storeReady)
        LogWarn("[FeatureStore] fallback_to_memory source=cloud stage=prepare_generation path={}",
                LogSafe(CommonUnit::PathToUtf8(state_.storePath)));
    // persistOk starts as storeReady; afterwards only the worker changes it, and only to false.
    state_.persistOk = state_.storeReady;
    state_.pipelineOptions = request_.settings.pipeline;
}

void CloudSimilarRun::ReportThumbnailOutcome(const CloudSimilarInputs& inputs) {
    // Failed is candidates minus ready and skipped, floored at zero: 10 candidates with 6 ready
    // and 1 skipped gives 3; 5 candidates with 6 settled gives 0.
    const std::uint64_t settled = inputs.readyCount + inputs.skipped;
    const std::uint64_t failed = settled < inputs.candidates ? inputs.candidates - settled : 0;
    progress_.ReportThumbnails(inputs.readyCount, failed, inputs.skipped, inputs.candidates, true);
    // The candidates are read again from the cloud database to build the failure summary, whose
    // reasons go into the report.
    const std::vector<CloudFileSnapshot> candidates =
        request_.cloudDb->GetImageCandidatesInScopes(request_.provider, request_.accountId, request_.rootIds);
    RunReportData summaryReport;
    const std::string summary = BuildCloudThumbnailFailureSummary(candidates, &summaryReport);
    output_.report.failureReasons = summaryReport.failureReasons;
    if (!summary.empty())
        LogInfo("[Phase2][cloud_thumbnails] session_id={} warning={}", request_.sessionId, LogSafe(summary));
}

bool CloudSimilarRun::GroupAndFill(const CloudSimilarInputs& inputs, std::int64_t inferenceMs) {
    progress_.BeginPhase(RunPhase::Group, "Stage start: cloud similarity grouping");
    const auto start = Clock::now();
    const RuntimeConfig& config = request_.settings.grouping;
    const float threshold = request_.settings.threshold;
    // A reference, so the sort below reorders state_.allRecords in place.
    std::vector<ImageEmbeddingRecord>& records = state_.allRecords;
    LogInfo("[Phase2][cloud_group_config] session_id={} threshold={} algorithm={} group_mode={} records={}",
            request_.sessionId, threshold, SimilarityAlgorithmName(config.algorithm),
            SimilarGroupModeName(config.group_mode), records.size());
    // The grouping input must not depend on the order in which thumbnails and batches finished.
    std::sort(records.begin(), records.end(),
              [](const ImageEmbeddingRecord& a, const ImageEmbeddingRecord& b) { return a.path < b.path; });
    // Counts are reported even on cancel; returning false asks the grouping to stop, and
    // Canceled() is checked again after it returns.
    const GroupingProgressCallback onProgress = [this](const DPProgressInfo& info) {
        const bool cancel = Canceled();
        progress_.ReportCounts(RunPhase::Group, info.current, info.total);
        return !cancel;
    };
    std::vector<SimilarImageGroup> groups;
    try {
        groups = BuildCloudSimilarityGroups(records, config, threshold, onProgress);
    } catch (const std::exception& e) {
        LogError("[Phase2][cloud_similar] grouping failed: {}", LogSafe(e.what()));
        return FailRestoring(std::string("cloud similarity grouping failed: ") + e.what());
    }
    if (Canceled())
        return StopCanceled("Stopping cloud grouping...");
    const std::int64_t groupMs = MillisecondsSince(start);

    // Grouped paths are inference paths; byPath maps them back to the cloud files shown to the
    // user.
    RemapGroupedPathsToCloudDisplay(inputs.byPath, &groups);
    std::uint64_t items = 0;
    // With no groups the logged minimum is 0; otherwise it starts at 1 and falls to the lowest
    // member score.
    double minScore = groups.empty() ? 0.0 : 1.0;
    for (const SimilarImageGroup& group : groups) {
        items += group.files.size();
        for (const DPFileRecord& member : group.files)
            minScore = std::min(minScore, static_cast<double>(member.score));
    }
    LogInfo("[Phase2][cloud_group_result] session_id={} groups={} items={} min_score={} ms={}",
            request_.sessionId, groups.size(), items, minScore, groupMs);

    // Similarity groups come first, then non-image hash groups; the image hash groups are replaced
    // by the similarity result.
    groups.insert(groups.end(), otherGroups_.begin(), otherGroups_.end());
    output_.groups = std::move(groups);
    RunReportData& report = output_.report;
    const std::uint64_t recordCount = records.size();
    report.groups = output_.groups;
    report.processedFiles = recordCount;
    report.imageFiles = recordCount;
    // Candidates that produced no record count as failed: 120 candidates and 100 records give 20,
    // never a negative count.
    report.failedFiles = inputs.candidates > recordCount ? inputs.candidates - recordCount : 0;
    report.inferenceMs = inferenceMs;
    report.groupingMs = groupMs;
    report.settings.featureStorePath = state_.storePath;
    report.cacheHits = state_.cachedRecords.size();
    report.failedCacheHits = 0;
    LogInfo(
        "[Phase2][cloud_similar] session_id={} candidates={} thumbnails_ready={} canonical={} records={} "
        "groups={} non_image_hash_groups={}",
        request_.sessionId, inputs.candidates, inputs.readyCount, state_.buckets.canonical.size(),
        recordCount, output_.groups.size(), otherGroups_.size());
    return true;
}

bool CloudSimilarRun::Run(std::vector<SimilarImageGroup> hashGroups) {
    // Context checks run before any phase begins; the token check runs only after the thumbnail
    // phase is announced.
    if (!request_.database || !request_.cloudDb || !request_.options)
        return Fail(kInvalidContextText);
    if (request_.settings.modelPath.empty())
        return Fail(kCloudSimilarModelRequired);
    // Decoding, embedding and grouping all need the image module.
    if (Imaging() == nullptr)
        return Fail(ImagingLoadError());
    // After the split hashGroups is empty; every later restore uses the two member lists.
    SplitHashGroups(hashGroups, &imageGroups_, &otherGroups_);
    progress_.BeginPhase(RunPhase::Thumbnail, "Stage start: downloading cloud thumbnails");
    if (!request_.accessToken)
        return Fail(kMissingTokenText);

    // Must run before the worker starts, because the worker reads the store path, readiness and
    // pipeline options on entry.
    PrepareStore();
    const CloudFeatureCacheContext cacheContext{request_.database, request_.settings.useCache,
                                                request_.settings.scanTick, request_.sessionId, &progress_};
    const auto start = Clock::now();
    CloudSimilarInputs inputs;
    {
        // The scope ensures the worker is joined before state_ is read below.
        InferenceWorker worker(state_, request_, progress_);
        CloudSimilarInputsRequest call;
        call.provider = request_.provider;
        call.accountId = request_.accountId;
        call.rootIds = request_.rootIds;
        call.options = request_.options;
        call.cloudDb = request_.cloudDb;
        call.sessionId = request_.sessionId;
        call.accessToken = request_.accessToken;
        call.progress = &progress_;
        // Record batches go through the feature cache stage, and each ready thumbnail is offered
        // to the inference worker as it arrives.
        call.onRecords = [this, &cacheContext](const std::vector<FileEntry>& records) {
            RunCloudFeatureCacheStage(state_, records, cacheContext);
        };
        call.onReady = [this](const DPFileRecord& record, const CloudFileSnapshot& file) {
            EnqueueReadyCloudThumbnail(state_, record, file);
        };
        call.needThumbnail = &state_.needThumbnail;
        // A request-supplied stage replaces PrepareCloudSimilarInputs when set.
        const CloudSimilarInputsStage stage =
            request_.inputsStage ? request_.inputsStage : CloudSimilarInputsStage(PrepareCloudSimilarInputs);
        // The stage sets the error text itself; the worker is stopped as failed and the hash
        // groups are handed back.
        if (!stage(call, &inputs, error_)) {
            worker.Finish(true);
            RestoreCloudHashGroups(otherGroups_, imageGroups_, &output_);
            return false;
        }
        // Lets the worker drain everything queued before the join, so all ready thumbnails are
        // inferred.
        worker.Finish(false);
    }
    // A worker failure takes precedence over a cancel when both happened.
    if (state_.failed)
        return FailRestoring(state_.errorText.empty() ? std::string(kInferenceFailedText) : state_.errorText);
    if (Canceled())
        return StopCanceled("Stopping cloud inference...");

    ReportThumbnailOutcome(inputs);
    // The timing covers the whole overlap of thumbnail download and inference, from start until
    // now.
    const std::int64_t inferenceMs = MillisecondsSince(start);
    // New embeddings are written before grouping, which then reorders allRecords.
    PersistCloudFeatures(state_, cacheContext);
    return GroupAndFill(inputs, inferenceMs);
}

}  // namespace

bool RunCloudSimilarFlow(const CloudSimilarRequest& request, ProgressChannel& progress,
                         CloudSimilarOutput* output, std::string* error,
                         std::vector<SimilarImageGroup> hashGroups) {
    // Checked here because CloudSimilarRun dereferences output on construction.
    if (!output) {
        if (error)
            *error = kInvalidContextText;
        return false;
    }
    CloudSimilarRun run(request, progress, output, error);
    return run.Run(std::move(hashGroups));
}

}  // namespace DP
