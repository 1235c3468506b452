#pragma once

// Phase 5 of the cloud thumbnail pipeline: thumbnails through the providers' APIs for the images the
// cache, local copy and CDN phase left. OneDrive: the large-thumbnail URLs in Graph $batch requests of
// 20, then one download per item (CDN link, else the single-item request). Other providers: batches of
// 25 through the provider's batch thumbnail download.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cloudscan/cloud_thumbnail_phase.h"

namespace DP {

// One batch of the batch way; the three vectors have equal length (at most 25).
struct ThumbnailApiBatch {
    std::vector<std::uint64_t> itemIndices;
    std::vector<const CloudFileSnapshot*> items;
    std::vector<std::filesystem::path> targets;
};

// Returns the pending indices still without a thumbnail. The access token is shared: read and replaced
// (after a refresh) only under the phase's token mutex. forceGraphApi: OneDrive's single-item download
// does not use a stored CDN link.
std::vector<std::uint64_t> RunThumbnailPhaseApiGraph(
    CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
    const std::vector<std::uint64_t>& pending, const CliOptions& options, const std::string& provider,
    const std::string& accountId, std::int64_t sessionId, ProgressChannel& progress,
    std::string* accessToken, bool forceGraphApi, const CloudThumbnailReadyCallback& onReady,
    std::uint64_t totalCandidates);

}  // namespace DP
