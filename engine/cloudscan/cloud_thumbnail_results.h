#pragma once

// The thumbnail fields of cloud file snapshots: marking one ready, collecting the ready ones (and the
// path index the cloud similar-image flow looks them up by), summarising the failed ones, and reading
// the large thumbnail URL of a OneDrive answer.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/cloud_store_records.h"
#include "core/result_group_records.h"

namespace DP {

struct CliOptions;
struct RunReportData;

// Snapshots by thumbnail path in UTF-8 with every "\" as "/"; a later snapshot replaces an earlier one.
using CloudThumbnailPathIndex = std::unordered_map<std::string, CloudFileSnapshot>;

// The file record of a thumbnail: its path, the file's size, time, dimensions and identity.
DPFileRecord MakeCloudThumbnailRecord(const std::string& thumbnailPathUtf8, const CloudFileSnapshot& file);

void ApplyCloudThumbnailReadyState(const std::string& cachePathUtf8, const std::string& source,
                                   CloudFileSnapshot* file);
// Snapshots whose state is exactly "ready", by their stored cache path.
void CollectReadyCloudThumbnailResults(const std::vector<CloudFileSnapshot>& files, std::vector<DPFileRecord>* records,
                                       CloudThumbnailPathIndex* byPath);
// Every thumbnail candidate under its computed cache path; a ready one also under its stored path.
void CollectCloudThumbnailResults(const std::vector<CloudFileSnapshot>& files, const CliOptions& options,
                                  std::vector<DPFileRecord>* records, CloudThumbnailPathIndex* byPath);
// "<n> images could not be compared due to missing thumbnails (<reason>=<count>, ...)", "" when nothing
// failed; the report's reason list is replaced (cleared when nothing failed).
std::string BuildCloudThumbnailFailureSummary(const std::vector<CloudFileSnapshot>& files, RunReportData* report);
// The "large" URL of the first thumbnail set of a OneDrive answer (escapes decoded), "" when none.
std::string ExtractLargeThumbnailUrl(const std::string& json);

// A path with every backslash made a slash: the key that matches a thumbnail path to a member path.
std::string CloudPathKey(std::string path);

}  // namespace DP
