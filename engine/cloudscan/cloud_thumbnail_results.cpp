// Ready state, collections and failure summary of cloud thumbnails.
#include "cloudscan/cloud_thumbnail_results.h"

#include <algorithm>
#include <map>

#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "cloud/onedrive_requests.h"
#include "core/common_unit.h"
#include "core/run_flow_output.h"
#include "core/run_options.h"

namespace DP {
// The record's path is the thumbnail path, not the cloud file's. A negative size_bytes becomes 0
// rather than wrapping to a huge unsigned value.
DPFileRecord MakeCloudThumbnailRecord(const std::string& pathUtf8, const CloudFileSnapshot& s) {
    DPFileRecord r;
    r.path = pathUtf8;
    r.size = s.size_bytes > 0 ? static_cast<std::uint64_t>(s.size_bytes) : 0;
    r.mtime = s.mtime;
    r.width = s.image_width;
    r.height = s.image_height;
    r.provider = s.provider;
    r.accountId = s.account_id;
    r.rootId = s.root_id;
    r.fileId = s.file_id;
    return r;
}

// A null file does nothing. Error text, HTTP status and retry-after are cleared, so a thumbnail
// that failed before and is now ready carries no stale failure into
// BuildCloudThumbnailFailureSummary.
void ApplyCloudThumbnailReadyState(const std::string& cachePathUtf8, const std::string& source,
                                   CloudFileSnapshot* file) {
    if (!file)
        return;
    file->thumbnail_cache_path_utf8 = cachePathUtf8;
    file->thumbnail_state = "ready";
    file->thumbnail_source = source;
    file->thumbnail_error.clear();
    file->thumbnail_http_status = 0;
    file->thumbnail_retry_after_sec = 0;
}

void CollectReadyCloudThumbnailResults(const std::vector<CloudFileSnapshot>& files, std::vector<DPFileRecord>* records,
                                       CloudThumbnailPathIndex* byPath) {
    // If either output is null, both are left untouched; otherwise both are emptied first, so they
    // reflect only files.
    if (!records || !byPath)
        return;
    records->clear();
    byPath->clear();
    for (const CloudFileSnapshot& s : files) {
        if (s.thumbnail_state != "ready")
            continue;
        // The index key goes through CloudPathKey, so a lookup with backslashes in the path finds
        // the same snapshot.
        records->push_back(MakeCloudThumbnailRecord(s.thumbnail_cache_path_utf8, s));
        (*byPath)[CloudPathKey(s.thumbnail_cache_path_utf8)] = s;
    }
}

void CollectCloudThumbnailResults(const std::vector<CloudFileSnapshot>& files, const CliOptions& options,
                                  std::vector<DPFileRecord>* records, CloudThumbnailPathIndex* byPath) {
    if (!records || !byPath)
        return;
    records->clear();
    byPath->clear();
    for (const CloudFileSnapshot& s : files) {
        if (!IsCloudThumbnailCandidate(s))
            continue;
        // Every candidate, ready or not, is indexed under its computed cache path, so a lookup by
        // that path finds the snapshot before its thumbnail exists.
        const std::string cachePath = CommonUnit::PathToUtf8(ResolveCloudThumbnailCachePath(options, s));
        (*byPath)[CloudPathKey(cachePath)] = s;
        if (s.thumbnail_state != "ready")
            continue;
        // An empty stored path falls back to the computed one. When the stored path differs, the
        // snapshot ends up under both keys.
        const std::string path = s.thumbnail_cache_path_utf8.empty() ? cachePath : s.thumbnail_cache_path_utf8;
        records->push_back(MakeCloudThumbnailRecord(path, s));
        (*byPath)[CloudPathKey(path)] = s;
    }
}

std::string BuildCloudThumbnailFailureSummary(const std::vector<CloudFileSnapshot>& files, RunReportData* report) {
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t failed = 0;
    for (const CloudFileSnapshot& s : files) {
        if (s.thumbnail_state != "failed")
            continue;
        ++failed;
        // A failure without error text is counted as "thumbnail_unavailable".
        ++counts[s.thumbnail_error.empty() ? std::string("thumbnail_unavailable") : s.thumbnail_error];
    }
    // The report's list is cleared before the early return, so a run with no failures leaves it
    // empty rather than stale.
    if (report)
        report->failureReasons.clear();
    if (failed == 0)
        return {};
    // The map yields reasons in alphabetical order, and stable_sort by descending count keeps that
    // order among ties. Example: {auth:2, http_404:5, timeout:2} gives "http_404=5, auth=2,
    // timeout=2".
    std::vector<std::pair<std::string, std::uint64_t>> reasons(counts.begin(), counts.end());
    std::stable_sort(reasons.begin(), reasons.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string details;
    for (const auto& [reason, count] : reasons) {
        if (!details.empty())
            details += ", ";
        details += reason + "=" + std::to_string(count);
        if (report)
            report->failureReasons.emplace_back(reason, count);
    }
    return std::to_string(failed) + " images could not be compared due to missing thumbnails (" + details + ")";
}

std::string ExtractLargeThumbnailUrl(const std::string& json) {
    const auto parsed = ParseCloudJson(json);
    // Unparseable JSON yields an empty string.
    return parsed ? LargeThumbnailUrlOf(*parsed) : std::string();
}

std::string CloudPathKey(std::string path) {
    // Only backslashes change, and case is kept: "C:\a\b.jpg" becomes "C:/a/b.jpg".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace DP
