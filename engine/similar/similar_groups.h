#pragma once

// Similar-image groups and exact copies: the fan-out of canonical embeddings to
// every copy and the widening of similar groups by the copies of their members.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "scan/result_group_assembly.h"

namespace DP {

// The image decoder's header probe, as an ImageSizeProbe.
bool ProbeImageSizeWithDecoder(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height);

// Widens groups built over canonical images to every copy of their members.
std::vector<SimilarImageGroup> ExpandSimilarGroupsWithDuplicates(const std::vector<SimilarImageGroup>& groups,
                                                                 const ExactHashBuckets& imageBuckets);

// Copies each canonical record to every entry of its content; values (may be
// null) are the records' feature-store offsets and follow the records. Nothing
// happens when an output is null.
void CollectEmbeddingRecords(const std::vector<ImageEmbeddingRecord>& canonicalRecords,
                             const std::vector<std::uint64_t>* values, const ExactHashBuckets& buckets,
                             std::vector<ImageEmbeddingRecord>* outRecords,
                             std::vector<std::uint64_t>* outValues);
std::vector<ImageEmbeddingRecord> CollectEmbeddingRecordsForCloud(
    const std::vector<ImageEmbeddingRecord>& canonicalRecords, const ExactHashBuckets& buckets);

// Probes decodable images without dimensions; gives the number filled.
std::uint64_t BackfillEmbeddingDimensions(std::vector<ImageEmbeddingRecord>* records,
                                          const ImageSizeProbe& probe = ProbeImageSizeWithDecoder);

}  // namespace DP
