// Image candidates, thumbnail records and the cache-aware thumbnail download of cloud similar runs.
#include "cloudscan/cloud_similar_inputs.h"

#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_thumbnail_pipeline.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/engine_log.h"

namespace DP {
namespace {

// Always returns false, so callers can return it directly. The text is written only when an error
// target is given.
bool SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool PrepareCloudSimilarInputs(const CloudSimilarInputsRequest& request, CloudSimilarInputs* inputs,
                               std::string* error) {
    // Validation comes before *inputs is reset, so on a missing target the caller's inputs stay
    // untouched.
    if (!request.cloudDb || !request.options || !inputs)
        return SetError(error, "Missing cloud similar input target");
    *inputs = CloudSimilarInputs{};
    const CliOptions& options = *request.options;

    std::string readError;
    std::vector<CloudFileSnapshot> candidates = request.cloudDb->GetImageCandidatesInScopes(
        request.provider, request.accountId, request.rootIds, &readError);
    if (!readError.empty())
        return SetError(error, "Failed to read cloud image candidates: " + readError);
    inputs->candidates = CountCloudThumbnailCandidates(candidates);

    std::vector<std::uint64_t> indices;
    std::vector<FileEntry> records;
    // Fills two parallel vectors. indices[k] is the candidates position of records[k], which lets
    // the needThumbnail filter map a record back to its snapshot. Non-candidates are marked
    // "unsupported" in place and are still written by the state batch at the end.
    for (std::uint64_t i = 0; i < candidates.size(); ++i) {
        CloudFileSnapshot& s = candidates[i];
        if (!IsCloudThumbnailCandidate(s)) {
            s.thumbnail_capability = "unsupported";
            s.thumbnail_state = "unsupported";
            s.thumbnail_error.clear();
            continue;
        }
        indices.push_back(i);
        // Each record is the cache path its thumbnail would have, with negative size and mtime
        // clamped to zero and the provider hash as content hash.
        records.push_back({ResolveCloudThumbnailCachePath(options, s),
                           s.size_bytes > 0 ? static_cast<std::uint64_t>(s.size_bytes) : 0,
                           s.mtime > 0 ? static_cast<std::uint64_t>(s.mtime) : 0,
                           s.provider_hash,
                           {}});
    }
    // onRecords is what fills needThumbnail, so it must run before the filter below and before any
    // download.
    if (request.onRecords)
        request.onRecords(records);

    // Images whose embedding is cached need no thumbnail, unless every one is cached.
    if (request.needThumbnail && !request.needThumbnail->empty()) {
        // Keeps only candidates whose thumbnail path is in the needed set. For example, 100
        // candidates with 30 needed give skipped = 70 and only 30 downloads. An empty set filters
        // nothing.
        std::vector<std::uint64_t> kept;
        for (std::size_t k = 0; k < indices.size(); ++k)
            if (request.needThumbnail->count(CommonUnit::PathToUtf8(records[k].path)))
                kept.push_back(indices[k]);
        LogInfo(
            "[Phase2][cloud_feature_cache] session_id={} skip_thumbnail_download={} need_thumbnail={} "
            "total_candidates={}",
            request.sessionId, indices.size() - kept.size(), kept.size(), inputs->candidates);
        inputs->skipped = indices.size() - kept.size();
        indices = std::move(kept);
    }

    if (!indices.empty()) {
        CloudThumbnailWorkerResult result;
        // Without a caller channel, the silent channel is used for the pipeline.
        ProgressChannel* progress = request.progress ? request.progress : &SilentProgressChannel();
        RunCloudThumbnailPipeline(&result, candidates, indices, options, request.provider, request.accountId,
                                  request.sessionId, progress, request.accessToken, request.onReady,
                                  indices.size());
        // A cancel returns before results are collected or states written, so the in-memory
        // snapshot changes are not persisted.
        if (result.cancelled.load())
            return SetError(error, "canceled");
        // The signed ready count is clamped at zero before the unsigned cast.
        inputs->readyCount = static_cast<std::uint64_t>(std::max<std::int64_t>(0, result.readyCount.load()));
    }

    // Results are collected over every candidate, not just the indices that went through the
    // pipeline.
    CollectCloudThumbnailResults(candidates, options, &inputs->ready, &inputs->byPath);
    // Thumbnail states are written for all candidates, including those marked unsupported above.
    // An empty candidate list skips the write.
    if (!candidates.empty() && !request.cloudDb->UpdateCloudThumbnailStateBatch(candidates))
        return SetError(error, "Failed to persist cloud thumbnail states");
    LogInfo(
        "[Phase2][cloud_thumbnails] session_id={} duplicate_image_candidates={} ready={} total_snapshots={}",
        request.sessionId, inputs->candidates, inputs->readyCount, candidates.size());
    return true;
}

}  // namespace DP
