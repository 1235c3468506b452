#pragma once

// Thumbnails for the members of a cloud run's duplicate groups: the group members' image files of the
// run's scopes go through the cloud thumbnail pipeline, their thumbnail states are written back to
// cloud_files, and each member whose file ended with a ready thumbnail gets its path.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cloudscan/cloud_thumbnail_phase.h"
#include "core/result_group_records.h"

namespace DP {

struct CliOptions;
class DpCloudDatabaseManager;

// True when done or nothing was to do; false for a missing argument or token, a failed state write or a
// cancelled pipeline ("canceled"; the states and the finished members' paths are written first), with
// the error text set when given. The access token is shared with the pipeline, which replaces it after a
// refresh. progress may be null. registryFile locates the OneDrive sync folders (the application data
// folder's when empty).
bool DownloadScopeThumbnails(const CliOptions& options, ProgressChannel* progress,
                             DpCloudDatabaseManager* manager, std::int64_t sessionId, const std::string& provider,
                             const std::string& accountId, const std::vector<std::string>& rootIds,
                             std::string* accessToken, std::vector<SimilarImageGroup>* groups, std::string* error,
                             const std::filesystem::path& registryFile = {});

}  // namespace DP
