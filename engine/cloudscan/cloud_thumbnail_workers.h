#pragma once

// What the thumbnail phases share: their worker pool (each thread registers the phase's stop flag as its
// cloud cancel flag), the cancel test, progress reports and the marking of a ready thumbnail.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "cloudscan/cloud_thumbnail_phase.h"

namespace DP {

// Runs work on count threads and joins them all; each thread's HTTP waits end once stop is set.
void RunCloudThumbnailWorkers(std::size_t count, const std::atomic<bool>& stop, const std::function<void()>& work);

// Worker threads per phase: "--cloud-thumbnail-threads", or 4 when that is below 1.
std::size_t CloudThumbnailThreadOption(const CliOptions& options);

// Reports readyCount, the given failed count and total.
void ReportCloudThumbnailProgress(ProgressChannel& progress, const CloudThumbnailWorkerResult& result,
                                  std::int64_t failed, std::uint64_t total);

// Sets the ready state with source (unless empty: already set), calls onReady and counts the thumbnail.
void MarkCloudThumbnailReady(CloudThumbnailWorkerResult* result, const std::filesystem::path& cachePath,
                             const std::string& source, CloudFileSnapshot* file,
                             const CloudThumbnailReadyCallback& onReady);

}  // namespace DP
