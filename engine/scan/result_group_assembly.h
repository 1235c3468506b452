#pragma once

// Bookkeeping of byte-identical files and the result groups built from it:
// the canonical entry of each content and the exact-duplicate groups.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Entries share content when their size, hash text and content key are equal.
struct ExactHashBuckets {
    // One entry per distinct (size, hash text) (the first met) and every entry
    // without a hash, in input order.
    std::vector<FileEntry> canonical;
    // Canonical entry's UTF-8 path -> every entry of that content, canonical first.
    std::unordered_map<std::string, std::vector<FileEntry>> members;
    std::uint64_t duplicate_count = 0;
    std::uint64_t hashed_canonical = 0;
};

// The key under which files share content: size, whole-content hash text and
// the content key (kind, canonical extension, confirmed content class). It views
// the texts, which must outlive the key.
struct ExactContentKey {
    std::uint64_t size = 0;
    std::string_view hashText;
    std::string_view contentKey;
    bool operator==(const ExactContentKey&) const = default;
};
struct ExactContentKeyHash {
    std::size_t operator()(const ExactContentKey& key) const noexcept;
};

// Reads an image's header only; true with both sizes set on success.
using ImageSizeProbe =
    std::function<bool(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height)>;

// Raster, camera raw or HEIF by the path's extension.
bool IsDecodableImagePath(const std::filesystem::path& path);
bool IsDecodableImagePath(const std::string& pathUtf8);
// The key of ExactHashBuckets::members for a path.
std::string ExactBucketKey(const std::filesystem::path& path);

ExactHashBuckets BuildExactHashBuckets(const std::vector<FileEntry>& entries);

// One group (score 1.0) per content held by two or more entries, in the order
// of each content's first entry in the input; entries without a hash never group.
// Members without a picture size take the first known one, else what `probe`
// reads from the first decodable member.
std::vector<SimilarImageGroup> BuildExactDuplicateGroups(const ExactHashBuckets& buckets,
                                                         const ImageSizeProbe& probe = {});
// The same groups straight from scanned files (paths are unique in a scan list).
std::vector<SimilarImageGroup> BuildExactDuplicateGroups(const std::vector<ScannedFile>& files,
                                                         const ImageSizeProbe& probe = {});
// The same groups from the lists of files that share key and hash, as the byte check of HashCandidateFiles
// took them (each in ascending order) and left their content classes: each list split by class.
std::vector<SimilarImageGroup> BuildExactDuplicateGroups(
    const std::vector<ScannedFile>& files, std::vector<std::vector<std::size_t>> sharedHashLists,
    const ImageSizeProbe& probe = {});
// As BuildExactDuplicateGroups, skipping contents whose canonical path is in skip.
std::vector<SimilarImageGroup> BuildRemainingExactDuplicateGroups(const ExactHashBuckets& buckets,
                                                                  const std::unordered_set<std::string>& skip,
                                                                  const ImageSizeProbe& probe = {});

// Cloud duplicate groups as result groups: display path, size, score, the four identity texts and the
// local thumbnail as the second path; groups left with fewer than two members are dropped.
std::vector<SimilarImageGroup> BuildCloudDuplicateGroups(const std::vector<DPSimilarGroup>& groups);

}  // namespace DP
