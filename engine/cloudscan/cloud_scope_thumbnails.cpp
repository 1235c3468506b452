// Thumbnails of the duplicate group members of a cloud run.
#include "cloudscan/cloud_scope_thumbnails.h"

#include <unordered_map>
#include <unordered_set>

#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_thumbnail_pipeline.h"
#include "cloudscan/cloud_thumbnail_urls.h"
#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"

namespace DP {
namespace {

// Sets the error text only when a target was given and always returns false, so every failure path
// can return its result directly.
bool Fail(std::string* error, const char* text) {
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool DownloadScopeThumbnails(const CliOptions& options, ProgressChannel* progress,
                             DpCloudDatabaseManager* manager, std::int64_t sessionId, const std::string& provider,
                             const std::string& accountId, const std::vector<std::string>& rootIds,
                             std::string* accessToken, std::vector<SimilarImageGroup>* groups, std::string* error,
                             const std::filesystem::path& registryFile) {
    if (!manager || !groups)
        return Fail(error, "Missing required context for duplicate thumbnail download");
    if (!accessToken || accessToken->empty())
        return Fail(error, "Missing cloud access token for thumbnail download");

    // Keys are CloudFileKey(rootId, fileId), so members that share one cloud file need only one
    // thumbnail; members without a file id are never looked up.
    std::unordered_set<std::string> wanted;
    for (const auto& group : *groups) {
        for (const auto& member : group.files) {
            if (!member.fileId.empty())
                wanted.insert(CloudFileKey(member.rootId, member.fileId));
        }
    }
    if (wanted.empty())
        return true;

    std::string readError;
    // A read error is only logged; the run goes on with whatever files came back, and none
    // matching simply ends with true below.
    const std::vector<CloudFileSnapshot> scopeFiles =
        manager->GetImageCandidatesInScopes(provider, accountId, rootIds, &readError);
    if (!readError.empty())
        LogWarn("[CloudScan][duplicate_thumbnails] reading scope files failed: {}", LogSafe(readError));
    std::vector<CloudFileSnapshot> selected;
    for (const auto& file : scopeFiles) {
        if (wanted.count(CloudFileKey(file.root_id, file.file_id)))
            selected.push_back(file);
    }
    // These are indices into selected, not into scopeFiles, because the pipeline is handed
    // selected together with these indices.
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t i = 0; i < selected.size(); ++i) {
        if (IsCloudThumbnailCandidate(selected[i]))
            candidates.push_back(i);
    }
    if (candidates.empty())
        return true;
    LogInfo("[CloudScan][duplicate_thumbnails] session_id={} candidates={} scope_snapshots={}", sessionId,
            candidates.size(), scopeFiles.size());

    // The pipeline does nothing without a progress channel.
    ProgressChannel& channel = progress ? *progress : SilentProgressChannel();
    channel.BeginPhase(RunPhase::Thumbnail, "Stage start: downloading duplicate group thumbnails");
    CloudThumbnailWorkerResult result;
    // The outcome of each file is read back from the entries of selected below; the access token
    // may be replaced here by a refresh.
    RunCloudThumbnailPipeline(&result, selected, candidates, options, provider, accountId, sessionId, &channel,
                              accessToken, {}, candidates.size(), registryFile);

    // States are written before the cancel check, so a cancelled pipeline still keeps what it
    // finished.
    if (!manager->UpdateCloudThumbnailStateBatch(selected)) {
        LogWarn("[CloudScan][duplicate_thumbnails] UpsertFileBatch failed");
        return Fail(error, "Failed to persist cloud thumbnail states");
    }

    // Only files that are ready and have a cache path are mapped; every member with that key gets
    // the path, so updated counts members, not files, and one file in two groups adds 2.
    std::unordered_map<std::string, std::string> readyPaths;
    for (const auto& file : selected) {
        if (file.thumbnail_state == "ready" && !file.thumbnail_cache_path_utf8.empty())
            readyPaths[CloudFileKey(file.root_id, file.file_id)] = file.thumbnail_cache_path_utf8;
    }
    std::uint64_t updated = 0;
    for (auto& group : *groups) {
        for (auto& member : group.files) {
            const auto it = readyPaths.find(CloudFileKey(member.rootId, member.fileId));
            if (it == readyPaths.end())
                continue;
            member.thumbnailPath = it->second;
            ++updated;
        }
    }
    const auto ready = result.readyCount.load();
    const auto failed = result.failedCount.load();
    LogInfo("[CloudScan][duplicate_thumbnails] session_id={} items_updated={} ready={} failed={}", sessionId, updated,
            ready, failed);
    // The total passed is the candidate count, not the number of group members.
    channel.ReportThumbnails(static_cast<std::uint64_t>(ready), static_cast<std::uint64_t>(failed),
                             static_cast<std::uint64_t>(result.skippedCount.load()), candidates.size(), true);
    // Cancel is checked last, so member paths are already filled when "canceled" is returned.
    if (result.cancelled.load())
        return Fail(error, "canceled");
    return true;
}

}  // namespace DP
