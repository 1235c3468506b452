// Similarity grouping of cloud thumbnails and the remap of group members to their cloud files.
#include "cloudscan/cloud_similar_grouping.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "cloudscan/cloud_thumbnail_results.h"
#include "core/common_unit.h"
#include "core/engine_log.h"

namespace DP {
namespace {

// Groups smaller than this are erased after the remap. For example, a group of three thumbnails in
// which two have no index entry keeps one member and is removed.
constexpr std::size_t kMinGroupMembers = 2;

// Rewrites a grouped member from its thumbnail to the cloud file it shows. The thumbnail path has
// to move into thumbnailPath before path is overwritten with the display path. It is made absolute
// when the filesystem can resolve it and kept as given otherwise. Negative sizes and dimensions in
// the snapshot become zero.
void ApplyCloudFile(const CloudFileSnapshot& s, DPFileRecord* member) {
    if (!member->path.empty()) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(member->path, ec);
        member->thumbnailPath = ec ? member->path : CommonUnit::PathToUtf8(absolute);
    }
    member->path = s.display_path_utf8;
    member->size = s.size_bytes > 0 ? static_cast<std::uint64_t>(s.size_bytes) : 0;
    member->provider = s.provider;
    member->accountId = s.account_id;
    member->rootId = s.root_id;
    member->fileId = s.file_id;
    member->width = std::max(0, s.image_width);
    member->height = std::max(0, s.image_height);
}

}  // namespace

// Builds the engine's grouping object for the configured algorithm and passes the records,
// threshold and progress callback through unchanged.
std::vector<SimilarImageGroup> BuildCloudSimilarityGroups(const std::vector<ImageEmbeddingRecord>& records,
                                                          const RuntimeConfig& config, float threshold,
                                                          const GroupingProgressCallback& progress) {
    return SimilarImageGrouping(config.algorithm).BuildGroups(records, config, threshold, progress);
}

void RemapGroupedPathsToCloudDisplay(const CloudThumbnailPathIndex& byPath,
                                     std::vector<SimilarImageGroup>* groups) {
    if (!groups)
        return;
    std::uint64_t total = 0, matched = 0;
    for (SimilarImageGroup& group : *groups) {
        std::vector<DPFileRecord> kept;
        kept.reserve(group.files.size());
        for (DPFileRecord& member : group.files) {
            ++total;
            // The key is the normalized form of the thumbnail path that grouping produced. It must
            // match how the index was keyed when the thumbnail results were collected.
            const auto it = byPath.find(CloudPathKey(member.path));
            if (it == byPath.end())
                continue;
            ++matched;
            ApplyCloudFile(it->second, &member);
            // The member is moved out, and group.files is replaced right after the loop, so the
            // moved-from records are never read.
            kept.push_back(std::move(member));
        }
        group.files = std::move(kept);
    }
    // A member without a cloud identity cannot be addressed in the cloud, so it is never saved.
    groups->erase(
        std::remove_if(groups->begin(), groups->end(),
                       [](const SimilarImageGroup& g) { return g.files.size() < kMinGroupMembers; }),
        groups->end());
    // With no members there is nothing to log, and the rate below would divide by zero. For
    // example, 8 matched of 10 logs 80.0% and warns about 2 dropped.
    if (total == 0)
        return;
    LogInfo("[Phase2][cloud_remap] matched={} total={} match_rate={:.1f}%", matched, total,
            static_cast<double>(matched) * 100.0 / static_cast<double>(total));
    if (matched < total)
        LogWarn("[Phase2][cloud_remap] {} items unmatched, dropped without a cloud identity",
                total - matched);
}

}  // namespace DP
