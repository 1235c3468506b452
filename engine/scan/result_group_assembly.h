#pragma once

// Bookkeeping of byte-identical files and the result groups built from it:
// exact-duplicate groups, the fan-out of canonical embeddings to every copy and
// the widening of similar groups by the copies of their members.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cloud_store_records.h"
#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/scanned_file.h"

namespace DP {

// Entries share content when both their size and their hash text are equal.
struct ExactHashBuckets {
    // One entry per distinct (size, hash text) (the first met) and every entry
    // without a hash, in input order.
    std::vector<FileEntry> canonical;
    // Canonical entry's UTF-8 path -> every entry of that content, canonical first.
    std::unordered_map<std::string, std::vector<FileEntry>> members;
    std::uint64_t duplicate_count = 0;
    std::uint64_t hashed_canonical = 0;
};

// The key under which files share content: size and whole-content hash text.
// It views the hash text, which must outlive the key.
struct ExactContentKey {
    std::uint64_t size = 0;
    std::string_view hashText;
    bool operator==(const ExactContentKey&) const = default;
};
struct ExactContentKeyHash {
    std::size_t operator()(const ExactContentKey& key) const noexcept;
};

ExactHashBuckets BuildExactHashBuckets(const std::vector<FileEntry>& entries);

// One group (score 1.0) per content held by two or more entries, in the order
// of each content's first entry in the input; entries without a hash never group.
std::vector<SimilarImageGroup> BuildExactDuplicateGroups(const ExactHashBuckets& buckets);
// The same groups straight from scanned files (paths are unique in a scan list).
std::vector<SimilarImageGroup> BuildExactDuplicateGroups(const std::vector<ScannedFile>& files);
// As BuildExactDuplicateGroups, skipping contents whose canonical path is in skip.
std::vector<SimilarImageGroup> BuildRemainingExactDuplicateGroups(
    const ExactHashBuckets& buckets, const std::unordered_set<std::string>& skip);

// Cloud duplicate groups as result groups: display path, size, score, the four identity texts and the
// local thumbnail as the second path; groups left with fewer than two members are dropped.
std::vector<SimilarImageGroup> BuildCloudDuplicateGroups(const std::vector<DPSimilarGroup>& groups);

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
std::uint64_t BackfillEmbeddingDimensions(std::vector<ImageEmbeddingRecord>* records);

}  // namespace DP
