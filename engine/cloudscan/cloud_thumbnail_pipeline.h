#pragma once

// The cloud thumbnail pipeline: gives every candidate image of a cloud scan a JPEG in the engine's cloud
// thumbnail cache, cheapest source first: cache, local synced copy and CDN link (phases 2-4), the
// providers' thumbnail APIs (phase 5), the full image decoded to a thumbnail (phase 7). Candidates no
// allowed phase serves end "failed". Persisting the states is left to the caller.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cloudscan/cloud_thumbnail_phase.h"

namespace DP {

// Whether a failed image may still be downloaded whole ("--cloud-allow-full-image-download").
struct CloudThumbnailFallbackPolicy {
    std::int32_t reserved = 0;
    bool allowFullImageDownload = false;
};
CloudThumbnailFallbackPolicy DecideCloudThumbnailFallbackPolicy(const CliOptions& options,
                                                                const CloudFileSnapshot& file);

// Runs the phases the options allow over snapshots[candidates]. progress null: returns at once. The
// access token (may be null) is shared with phase 5, which replaces it after a refresh, and read by
// phase 7. onReady (may be empty) is called on worker threads for each thumbnail that becomes ready.
// totalCandidates is the count shown in progress and logs. registryFile locates the OneDrive sync
// folders ("registry.json" of the application data folder when empty).
void RunCloudThumbnailPipeline(CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
                               const std::vector<std::uint64_t>& candidates, const CliOptions& options,
                               const std::string& provider, const std::string& accountId, std::int64_t sessionId,
                               ProgressChannel* progress, std::string* accessToken,
                               const CloudThumbnailReadyCallback& onReady, std::uint64_t totalCandidates,
                               const std::filesystem::path& registryFile = {});

// Phase 7: downloads each remaining file whole, decodes it to at most 512 x 512 at its cache path and
// removes the download; returns the indices still without a thumbnail.
std::vector<std::uint64_t> RunThumbnailPhaseFullImage(
    CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
    const std::vector<std::uint64_t>& remaining, const CliOptions& options, const std::string& provider,
    const std::string& accountId, std::int64_t sessionId, ProgressChannel& progress,
    std::string* accessToken, const CloudThumbnailReadyCallback& onReady, std::uint64_t totalCandidates);

}  // namespace DP
