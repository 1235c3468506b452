#pragma once

// Thumbnail downloads through the provider's own requests: one file by its provider key with one token
// refresh, a batch with one refresh and one rate-limit wait, and the readiness of one batch item.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/cloud_store_records.h"

namespace DP {

class ProgressChannel;

bool DownloadCloudThumbnailForProvider(const CloudFileSnapshot& snapshot, const std::string& provider,
                                       const std::string& accountId, ProgressChannel* run,
                                       std::string* token, const std::filesystem::path& target,
                                       std::mutex* tokenMutex, std::string* error, bool forceGraph,
                                       bool allowProxy);
// At most three provider calls; the caller's token is replaced under tokenMutex after a refresh.
std::uint64_t DownloadCloudThumbnailsBatchWithRetry(const std::string& provider, const std::string& accountId,
                                                    ProgressChannel* run, std::string* token,
                                                    const std::vector<const CloudFileSnapshot*>& snapshots,
                                                    const std::vector<std::filesystem::path>& targets,
                                                    std::mutex* tokenMutex,
                                                    std::vector<std::string>* itemErrors, std::string* error);
bool ResolveCloudThumbnailBatchItemReady(const std::vector<std::string>* itemErrors, std::size_t index,
                                                const std::filesystem::path& target,
                                                const std::string& batchError, std::string* error);

}  // namespace DP
