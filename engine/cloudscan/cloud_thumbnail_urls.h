#pragma once

// Stores the providers' large-thumbnail URLs in cloud_files for the image files a cloud run wants
// thumbnails of, so that the thumbnail pipeline can fetch them straight from the provider's CDN. Per
// parent folder it either lists the folder (children with their thumbnails, page by page) or asks for
// each wanted file, whichever needs fewer requests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cloudscan/cloud_scan_tree.h"
#include "core/result_group_records.h"

namespace DP {

struct CliOptions;
class DpCloudProvider;
class DpCloudDatabaseManager;

// What one parent folder needs.
struct ThumbnailUrlFolderPlan {
    std::string parentId;
    std::uint64_t fileCount = 0;    // scope files (any type) in the folder
    std::uint64_t wantedCount = 0;  // of those, wanted image files
    std::vector<std::string> wantedFileIds;
};

// One unit of work: list a folder (kind 0) or ask for one file (kind 1).
struct ThumbnailUrlWorkItem {
    std::int32_t kind = 0;
    std::string id;
};

// Entries per page of the thumbnail listing (the provider asks for as many).
inline constexpr std::uint64_t kThumbnailUrlPageEntries = 999;

// The folder work of one call: per plan, one listing when ceil(files / 999) pages are not more than its
// wanted files, else one request per wanted file. *total receives the planned number of requests.
std::vector<ThumbnailUrlWorkItem> PlanThumbnailUrlWork(const std::vector<ThumbnailUrlFolderPlan>& plans,
                                                       std::uint64_t* total);

// Wanted files are the image members of the groups that lie in the scopes (with fallback and no such
// member: every image of the scopes). False only for a missing argument or a failed URL write (error
// text set when given); request failures are logged and skipped. An empty access token does nothing.
// refresh replaces a rejected token (the stored account's fresh token when empty).
bool FetchThumbnailUrls(const CliOptions& options, ProgressChannel* progress,
                        DpCloudDatabaseManager* manager, std::int64_t sessionId, const std::string& provider,
                        const std::string& accountId, const std::vector<std::string>& rootIds,
                        DpCloudProvider* providerObject, const std::string& accessToken,
                        const std::vector<SimilarImageGroup>& groups, std::string* error, bool fallback,
                        CloudTokenRefresher refresh = {});

// "rootId|fileId": the key of a cloud file across the roots of a run.
std::string CloudFileKey(const std::string& rootId, const std::string& fileId);

}  // namespace DP
