#pragma once

// The first thumbnail phase of a cloud scan: thumbnails already in the engine's cache, local synced
// copies, and OneDrive's CDN links stored by the listing, on worker threads; what none of them serves is
// handed back for the API phase.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cloud_store_records.h"
#include "core/progress_channel.h"
#include "core/result_group_records.h"

namespace DP {

struct CliOptions;

// Which thumbnail sources a run may use, from "--cloud-thumbnail-download-mode" (0 auto, 1 provider only,
// 2 local mapped only, 3 hydration only, 4 Graph API only) and the hydration and cache options.
struct CloudThumbnailStrategyPolicy {
    bool useEngineCache = true;
    bool useLocalMapped = false;
    bool useProviderApi = true;
    bool useFullImage = false;
    bool forceGraphApi = false;
};
CloudThumbnailStrategyPolicy ResolveCloudThumbnailStrategyPolicy(const CliOptions& options);

// Shared by the thumbnail phases of one run.
struct CloudThumbnailWorkerResult {
    std::atomic<std::int64_t> readyCount{0};
    std::atomic<std::int64_t> failedCount{0};
    std::atomic<std::int64_t> skippedCount{0};
    std::atomic<bool> cancelled{false};
};

// Called on worker threads for each image whose thumbnail became ready.
using CloudThumbnailReadyCallback = std::function<void(const DPFileRecord& record, const CloudFileSnapshot& file)>;

// True when the file's thumbnail is ready from the cache (stored or computed path) or, for OneDrive, from
// a readable local copy written to the cache path.
bool TryResolveReadyCloudThumbnailFromCacheOrLocal(const CliOptions& options,
                                                   const std::vector<std::filesystem::path>& oneDriveRoots,
                                                   const std::filesystem::path& cachePath, CloudFileSnapshot* file,
                                                   std::filesystem::path* localPath);

// Runs the phase over the candidate indices; returns the indices still without a thumbnail. The registry
// file locates the OneDrive sync folders.
std::vector<std::uint64_t> RunThumbnailWorkersCacheToCdn(
    CloudThumbnailWorkerResult* result, std::vector<CloudFileSnapshot>& snapshots,
    const std::vector<std::uint64_t>& candidates, const CliOptions& options, const std::string& provider,
    const std::string& accountId, std::int64_t sessionId, ProgressChannel& progress,
    const std::filesystem::path& registryFile, const CloudThumbnailReadyCallback& onReady,
    std::uint64_t totalCandidates);

}  // namespace DP
