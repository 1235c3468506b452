#pragma once

// The Microsoft Graph requests of the OneDrive provider and the thumbnail pipeline: collection pages,
// thumbnail URLs (one item or 20 per $batch), thumbnail pictures from the CDN or through Graph, full
// files, and batch deletes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_errors.h"
#include "cloud/json_fields.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {

class ProgressChannel;

struct OneDriveThumbnailDownloadResult {
    bool ok = false;
    CloudThumbnailErrorCode error_code = CloudThumbnailErrorCode::None;
    std::uint32_t http_status = 0;
    std::int32_t retry_after_sec = 0;
    std::string error;
    std::string source;  // "cdn_direct" or "graph_api"
};

bool FetchOneDriveListPage(const std::string& token, const std::string& pageUrl,
                           std::vector<std::string>* entries, std::string* nextLink, std::string* error);
bool FetchOneDriveItemThumbnailUrl(const std::string& token, const std::string& itemId, std::string* url,
                                   std::string* error);
OneDriveThumbnailDownloadResult DownloadOneDriveThumbnail(const std::string& token,
                                                          const CloudFileSnapshot& snapshot,
                                                          const std::filesystem::path& target,
                                                          bool allowProxy, CloudRateLimiter* limiter,
                                                          bool forceGraph);
bool DownloadOneDriveThumbnailSimple(const std::string& token, const CloudFileSnapshot& snapshot,
                                     const std::filesystem::path& target, std::string* error);
// The shared token is read and replaced only under tokenMutex (when given).
bool DownloadOneDriveThumbnailWithRefresh(const std::string& provider, const std::string& accountId,
                                          ProgressChannel* run, std::string* token,
                                          const CloudFileSnapshot& snapshot,
                                          const std::filesystem::path& target, bool allowProxy,
                                          std::mutex* tokenMutex, std::string* error, bool forceGraph);
bool FetchOneDriveThumbnailUrlsBatch(const std::string& token, const std::vector<std::string>& itemIds,
                                     std::map<std::string, std::string>* urls, std::string* error);
bool DownloadOneDriveFullFile(const std::string& token, const CloudFileSnapshot& snapshot,
                              const std::filesystem::path& destination, std::string* error);
bool ParseOneDriveDeleteBatchResponse(const std::string& body, std::size_t firstIndex,
                                             const std::vector<std::string>& itemIds,
                                             std::vector<CloudDeleteItemResult>* results);
std::uint64_t OneDriveDeleteItemsBatch(const std::string& token,
                                              const std::vector<std::string>& itemIds,
                                              std::vector<CloudDeleteItemResult>* results,
                                              std::string* error);

// The Graph address of a path ("/v1.0/...").
std::string GraphUrl(const std::string& path);
// The large thumbnail URL of a parsed item or $batch body: thumbnails[0].large.url, else value[0].large.url.
std::string LargeThumbnailUrlOf(const CloudJson& item);

}  // namespace DP
