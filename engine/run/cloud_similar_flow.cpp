// The cloud similar-image flow: thumbnail inputs with the feature cache, one inference worker fed while
// thumbnails arrive, write-back of new embeddings, grouping and the remap to cloud files.
#include "run/cloud_similar_flow.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "cloudscan/cloud_feature_cache.h"
#include "cloudscan/cloud_inference_state.h"
#include "cloudscan/cloud_inference_worker.h"
#include "cloudscan/cloud_similar_grouping.h"
#include "cloudscan/cloud_similar_inputs.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/file_category_service.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "run/flow_steps.h"
#include "run/result_session_draft_builder.h"
#include "run/run_logs.h"
#include "similar/imaging_entries.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used both when output is null and when the database, cloud database or options are missing.
constexpr const char* kInvalidContextText = "Invalid cloud similar context";
constexpr const char* kMissingTokenText = "Missing cloud access token";
// Used when the inference state reports a failure without error text of its own.
constexpr const char* kInferenceFailedText = "cloud inference pipeline failed";

// A group is an image group when its first member's extension (from the last ".") names an image.
bool IsImageGroup(const SimilarImageGroup& group) {
    // Called only from SplitHashGroups after the member-count check, so the group is not empty
    // there. The extension runs from the last '.', so "a/photo.tar.jpg" gives ".jpg", and a path
    // with no dot gives an empty extension.
    const std::string& path = group.files.front().path;
    const std::size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    return FileCategoryService::GetCategory(extension) == FileCategory::Image;
}

// Groups with fewer than kMinGroupMembers members are dropped; the others are moved into one of
// the two lists. hashGroups is cleared afterwards so its moved-from groups cannot be read again.
void SplitHashGroups(std::vector<SimilarImageGroup>& hashGroups, std::vector<SimilarImageGroup>* imageGroups,
                     std::vector<SimilarImageGroup>* otherGroups) {
    for (SimilarImageGroup& group : hashGroups) {
        if (group.files.size() < kMinGroupMembers)
            continue;
        (IsImageGroup(group) ? imageGroups : otherGroups)->push_back(std::move(group));
    }
    hashGroups.clear();
}

// Copies rather than moves, since it is reached from several failure points. The non-image groups
// come first, then the image groups.
void RestoreCloudHashGroups(const std::vector<SimilarImageGroup>& otherGroups,
                            const std::vector<SimilarImageGroup>& imageGroups, CloudSimilarOutput* output) {
    output->groups = otherGroups;
    output->groups.insert(output->groups.end(), imageGroups.begin(), imageGroups.end());
}

class CloudSimilarRun {
public:
    // The request is held by reference and must outlive the run. output is dereferenced here,
    // which is why RunCloudSimilarFlow rejects a null output first. The cache context keeps a
    // pointer to progress.
    CloudSimilarRun(const CloudSimilarRequest& request, ProgressChannel& progress, CloudSimilarOutput* output,
                    std::string* error, std::vector<SimilarImageGroup> hashGroups)
        : request_(request),
          progress_(progress),
          output_(*output),
          error_(error),
          hashGroups_(std::move(hashGroups)),
          cacheContext_{request.database, request.settings.useCache, request.settings.scanTick,
                        request.sessionId, &progress} {}

    // True only when every stage returned Ok.
    bool Run();

private:
    // Stages, in run order.
    std::int32_t CheckInputs();
    std::int32_t PrepareThumbnailsAndStore();
    std::int32_t EmbedArrivingThumbnails();
    std::int32_t GroupAndFill();

    // Leaves output untouched, so a failure before the hash groups are restored (in CheckInputs or
    // at the token check) hands back no groups at all.
    std::int32_t Fail(const std::string& text) {
        if (error_)
            *error_ = text;
        return RunStatus::Failed;
    }
    // Hands over the hash groups instead of similar ones.
    std::int32_t FailRestoring(const std::string& text) {
        RestoreCloudHashGroups(otherGroups_, imageGroups_, &output_);
        return Fail(text);
    }
    // Hands over the hash groups with the cancel text as the error, but returns Canceled rather
    // than the Failed status that FailRestoring gives.
    std::int32_t StopCanceled(const char* stoppingText) {
        progress_.ReportMessage(stoppingText);
        FailRestoring(kCanceledText);
        return RunStatus::Canceled;
    }
    void PrepareStore();
    void ReportThumbnailOutcome();

    const CloudSimilarRequest& request_;
    ProgressChannel& progress_;
    CloudSimilarOutput& output_;
    std::string* error_;
    // Emptied by SplitHashGroups; from then on imageGroups_ holds the groups to embed and
    // otherGroups_ holds the non-image groups kept as they are.
    std::vector<SimilarImageGroup> hashGroups_;
    std::vector<SimilarImageGroup> imageGroups_;
    std::vector<SimilarImageGroup> otherGroups_;
    // Shared by the inference worker, the feature-cache stage, the thumbnail queue, the write-back
    // and the grouping, which reads allRecords.
    CloudInferenceState state_;
    const CloudFeatureCacheContext cacheContext_;
    CloudSimilarInputs inputs_;
    // Set in EmbedArrivingThumbnails and read only when GroupAndFill fills the report.
    std::int64_t inferenceMs_ = 0;
};

void CloudSimilarRun::PrepareStore() {
    const CliOptions& options = *request_.options;
    // The store path depends on cache dir, provider, account id and model, so each account and
    // model combination gets its own store.
    state_.storePath = BuildCloudFeatureStorePath(options.cache_dir, request_.provider, request_.accountId,
                                                  request_.settings.modelPath);
    std::error_code ec;
    // A failure to create the folder is ignored here; PrepareCloudFeatureStoreForWrite then
    // decides whether the store is ready.
    fs::create_directories(state_.storePath.parent_path(), ec);
    state_.storeReady =
        PrepareCloudFeatureStoreForWrite(*request_.database, state_.storePath, request_.settings.useCache);
    if (request_.settings.useCache && !state_.storeReady)
        LogWarn("[FeatureStore] fallback_to_memory source=cloud stage=prepare_generation path={}",
                LogSafe(CommonUnit::PathToUtf8(state_.storePath)));
    // Persisting starts as possible only when the store was prepared.
    state_.persistOk = state_.storeReady;
    state_.pipelineOptions = request_.settings.pipeline;
}

void CloudSimilarRun::ReportThumbnailOutcome() {
    const CloudSimilarInputs& inputs = inputs_;
    const std::uint64_t settled = inputs.readyCount + inputs.skipped;
    // Whatever is neither ready nor skipped counts as failed, clamped at zero: 100 candidates, 80
    // ready and 5 skipped give 15 failed.
    const std::uint64_t failed = settled < inputs.candidates ? inputs.candidates - settled : 0;
    progress_.ReportThumbnails(inputs.readyCount, failed, inputs.skipped, inputs.candidates, true);
    // The failure summary is built from the cloud database's image candidates in the scanned
    // roots; only its failure reasons reach the output report.
    const std::vector<CloudFileSnapshot> candidates =
        request_.cloudDb->GetImageCandidatesInScopes(request_.provider, request_.accountId, request_.rootIds);
    RunReportData summaryReport;
    const std::string summary = BuildCloudThumbnailFailureSummary(candidates, &summaryReport);
    output_.report.failureReasons = summaryReport.failureReasons;
    if (!summary.empty())
        LogInfo("[Phase2][cloud_thumbnails] session_id={} warning={}", request_.sessionId, LogSafe(summary));
}

// Context, model and image module.
std::int32_t CloudSimilarRun::CheckInputs() {
    // Checked in order: context pointers, then model, then the image module. The first missing one
    // sets the error.
    if (!request_.database || !request_.cloudDb || !request_.options)
        return Fail(kInvalidContextText);
    if (request_.settings.modelPath.empty())
        return Fail(kCloudSimilarModelRequired);
    // Decoding, embedding and grouping all need the image module.
    if (Imaging() == nullptr)
        return Fail(ImagingLoadError());
    return RunStatus::Ok;
}

// The image groups to embed set apart from the others, the access token and the feature store.
std::int32_t CloudSimilarRun::PrepareThumbnailsAndStore() {
    // Split before the token check; a missing token returns through plain Fail, so output gets no
    // hash groups.
    SplitHashGroups(hashGroups_, &imageGroups_, &otherGroups_);
    progress_.BeginPhase(RunPhase::Thumbnail, "Stage start: downloading cloud thumbnails");
    if (!request_.accessToken)
        return Fail(kMissingTokenText);
    PrepareStore();
    return RunStatus::Ok;
}

// The thumbnails' inputs stage feeds the inference worker while thumbnails arrive; the new embeddings
// are written back.
std::int32_t CloudSimilarRun::EmbedArrivingThumbnails() {
    // Times the inputs stage and the worker together; the write-back after ReportThumbnailOutcome
    // is not included.
    const auto start = Clock::now();
    {
        // The worker lives only inside this block, so it is gone before state_ is read below.
        CloudInferenceWorker worker(state_, request_.settings.modelPath, progress_);
        CloudSimilarInputsRequest call;
        call.provider = request_.provider;
        call.accountId = request_.accountId;
        call.rootIds = request_.rootIds;
        call.options = request_.options;
        call.cloudDb = request_.cloudDb;
        call.sessionId = request_.sessionId;
        call.accessToken = request_.accessToken;
        call.progress = &progress_;
        call.onRecords = [this](const std::vector<FileEntry>& records) {
            // Each batch of records goes through the feature-cache stage with the shared state.
            RunCloudFeatureCacheStage(state_, records, cacheContext_);
        };
        call.onReady = [this](const DPFileRecord& record, const CloudFileSnapshot& file) {
            // Each thumbnail that is ready is queued for the worker through the shared state.
            EnqueueReadyCloudThumbnail(state_, record, file);
        };
        call.needThumbnail = &state_.needThumbnail;
        // A request may supply its own inputs stage; an empty one means PrepareCloudSimilarInputs.
        const CloudSimilarInputsStage stage =
            request_.inputsStage ? request_.inputsStage : CloudSimilarInputsStage(PrepareCloudSimilarInputs);
        // The stage writes its own error text through error_, so this path restores the hash
        // groups directly instead of calling Fail.
        if (!stage(call, &inputs_, error_)) {
            worker.Finish(true);
            RestoreCloudHashGroups(otherGroups_, imageGroups_, &output_);
            return RunStatus::Failed;
        }
        worker.Finish(false);
    }
    // A worker failure is checked before a cancel, so it wins when both happened.
    if (state_.failed)
        return FailRestoring(state_.errorText.empty() ? std::string(kInferenceFailedText) : state_.errorText);
    if (FlowCancelled(progress_))
        return StopCanceled("Stopping cloud inference...");

    ReportThumbnailOutcome();
    inferenceMs_ = ElapsedMilliseconds(start);
    // Embeddings are written back only after a successful inference and no cancel.
    PersistCloudFeatures(state_, cacheContext_);
    return RunStatus::Ok;
}

std::int32_t CloudSimilarRun::GroupAndFill() {
    progress_.BeginPhase(RunPhase::Group, "Stage start: cloud similarity grouping");
    const auto start = Clock::now();
    const RuntimeConfig& config = request_.settings.grouping;
    const float threshold = request_.settings.threshold;
    std::vector<ImageEmbeddingRecord>& records = state_.allRecords;
    LogInfo("[Phase2][cloud_group_config] session_id={} threshold={} algorithm={} group_mode={} records={}",
            request_.sessionId, threshold, SimilarityAlgorithmName(config.algorithm),
            SimilarGroupModeName(config.group_mode), records.size());
    // The grouping input must not depend on the order in which thumbnails and batches finished.
    std::sort(records.begin(), records.end(),
              [](const ImageEmbeddingRecord& a, const ImageEmbeddingRecord& b) { return a.path < b.path; });
    // Reports progress on each call and returns false to ask the grouping to stop once the flow is
    // cancelled.
    const GroupingProgressCallback onProgress = [this](const DPProgressInfo& info) {
        const bool cancel = FlowCancelled(progress_);
        progress_.ReportCounts(RunPhase::Group, info.current, info.total);
        return !cancel;
    };
    std::vector<SimilarImageGroup> groups;
    try {
        groups = BuildCloudSimilarityGroups(records, config, threshold, onProgress);
    } catch (const std::exception& e) {
        LogError("[Phase2][cloud_similar] grouping failed: {}", LogSafe(e.what()));
        // A grouping exception becomes a failure that hands back the hash groups.
        return FailRestoring(std::string("cloud similarity grouping failed: ") + e.what());
    }
    // Checked again after grouping, since a stopped grouping may still return.
    if (FlowCancelled(progress_))
        return StopCanceled("Stopping cloud grouping...");
    const std::int64_t groupMs = ElapsedMilliseconds(start);

    // Grouped paths are mapped back to the cloud files they show, using the thumbnail-to-file map
    // from the inputs stage.
    RemapGroupedPathsToCloudDisplay(inputs_.byPath, &groups);
    std::uint64_t items = 0;
    // Starts at 1.0 so the smallest score wins (0.92 and 0.71 give 0.71); with no groups the log
    // shows 0.
    double minScore = groups.empty() ? 0.0 : 1.0;
    for (const SimilarImageGroup& group : groups) {
        items += group.files.size();
        for (const DPFileRecord& member : group.files)
            minScore = std::min(minScore, static_cast<double>(member.score));
    }
    LogInfo("[Phase2][cloud_group_result] session_id={} groups={} items={} min_score={} ms={}",
            request_.sessionId, groups.size(), items, minScore, groupMs);

    // The non-image hash groups follow the similar groups.
    groups.insert(groups.end(), otherGroups_.begin(), otherGroups_.end());
    output_.groups = std::move(groups);
    RunReportData& report = output_.report;
    const std::uint64_t recordCount = records.size();
    report.groups = output_.groups;
    report.processedFiles = recordCount;
    report.imageFiles = recordCount;
    // Candidates without a record count as failed, clamped at zero: 120 candidates and 110 records
    // give 10.
    report.failedFiles = inputs_.candidates > recordCount ? inputs_.candidates - recordCount : 0;
    report.inferenceMs = inferenceMs_;
    report.groupingMs = groupMs;
    report.settings.featureStorePath = state_.storePath;
    // Cache hits are the embeddings taken from the store; failed hits are always reported as zero.
    report.cacheHits = state_.cachedRecords.size();
    report.failedCacheHits = 0;
    LogInfo(
        "[Phase2][cloud_similar] session_id={} candidates={} thumbnails_ready={} canonical={} records={} "
        "groups={} non_image_hash_groups={}",
        request_.sessionId, inputs_.candidates, inputs_.readyCount, state_.buckets.canonical.size(),
        recordCount, output_.groups.size(), otherGroups_.size());
    return RunStatus::Ok;
}

bool CloudSimilarRun::Run() {
    using Stage = std::int32_t (CloudSimilarRun::*)();
    constexpr Stage kStages[] = {
        &CloudSimilarRun::CheckInputs,                // context, model and image module
        &CloudSimilarRun::PrepareThumbnailsAndStore,  // image groups set apart, token, feature store
        &CloudSimilarRun::EmbedArrivingThumbnails,  // thumbnails embedded as they arrive, cache written back
        &CloudSimilarRun::GroupAndFill,             // similarity grouping, remap to cloud files, report
    };
    // The table order is the run order, and the run succeeds only when RunFlowStages returns Ok.
    return RunFlowStages(*this, kStages) == RunStatus::Ok;
}

}  // namespace

bool RunCloudSimilarFlow(const CloudSimilarRequest& request, ProgressChannel& progress,
                         CloudSimilarOutput* output, std::string* error,
                         std::vector<SimilarImageGroup> hashGroups) {
    // Checked before construction, because the constructor dereferences output.
    if (!output) {
        if (error)
            *error = kInvalidContextText;
        return false;
    }
    CloudSimilarRun run(request, progress, output, error, std::move(hashGroups));
    return run.Run();
}

}  // namespace DP
