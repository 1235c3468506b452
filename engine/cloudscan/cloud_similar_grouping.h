#pragma once

// Grouping of cloud thumbnails' embeddings and the remap of the members, which are still thumbnail files,
// to the cloud files they show.

#include <cstdint>
#include <vector>

#include "cloudscan/cloud_thumbnail_results.h"
#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "similar/similarity_grouping.h"

namespace DP {

// The engine's grouping with the configuration's algorithm.
std::vector<SimilarImageGroup> BuildCloudSimilarityGroups(const std::vector<ImageEmbeddingRecord>& records,
                                                          const RuntimeConfig& config, float threshold,
                                                          const GroupingProgressCallback& progress);

// Each member found in the index (its path as UTF-8 with "\" as "/") takes the cloud file's display path,
// size, dimensions and identity, its thumbnail becoming the second path. A member without an entry has no
// cloud identity and is dropped, and so is a group left with fewer than two members.
void RemapGroupedPathsToCloudDisplay(const CloudThumbnailPathIndex& byPath,
                                     std::vector<SimilarImageGroup>* groups);

}  // namespace DP
