/*
 * Spreads work done once per distinct image content to every exact copy of that content, using
 * ExactHashBuckets whose members map a key to the FileEntry copies that share it.
 * CollectEmbeddingRecords and CollectEmbeddingRecordsForCloud repeat each canonical embedding
 * record once per copy, and the first can carry a parallel vector of values along.
 * ExpandSimilarGroupsWithDuplicates widens groups already built over canonical images so that
 * every copy appears, with clusters of copies placed first. BackfillEmbeddingDimensions fills
 * missing widths and heights through a probe, which by default is the image decoder's header
 * probe.
 */
#include "similar/similar_groups.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/common_unit.h"
#include "similar/image_decoder.h"

namespace DP {
namespace {

// Score given to the records of the leading cluster of copies in an expanded group.
constexpr float kExactScore = 1.0f;

// Keeps the canonical record's embedding and dimensions but takes the copy's own path, size and
// mtime, so each copy reports as its own file.
ImageEmbeddingRecord CopyForEntry(const ImageEmbeddingRecord& record, const FileEntry& entry) {
    ImageEmbeddingRecord copy = record;
    copy.path = entry.path;
    copy.size = entry.size;
    copy.mtime = entry.mtime;
    return copy;
}

}  // namespace

bool ProbeImageSizeWithDecoder(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height) {
    int w = 0;
    int h = 0;
    const bool ok = DPVipsImageDecoder::Instance().ProbeImageSize(path, w, h);
    // Both sizes are assigned whether or not the probe succeeded, so callers must go by the
    // returned flag.
    width = w;
    height = h;
    return ok;
}

std::vector<SimilarImageGroup> ExpandSimilarGroupsWithDuplicates(const std::vector<SimilarImageGroup>& groups,
                                                                 const ExactHashBuckets& imageBuckets) {
    // One member's share of the expanded group: its records (the member alone or its copies), the
    // member's score, and its position in the input group, which breaks ties in the sort and marks
    // the group's first member.
    struct Part {
        std::vector<DPFileRecord> records;
        float memberScore = 0.0f;
        std::size_t position = 0;
    };

    std::vector<SimilarImageGroup> output;
    output.reserve(groups.size());
    for (const SimilarImageGroup& group : groups) {
        // Keys of files already placed in this group, so a copy reachable from two members, or a
        // member listed twice, appears only once.
        std::unordered_set<std::string> seen;
        std::vector<Part> multi;
        std::vector<Part> single;
        for (std::size_t p = 0; p < group.files.size(); ++p) {
            const DPFileRecord& member = group.files[p];
            std::string key = member.path;
            auto it = imageBuckets.members.find(key);
            if (it != imageBuckets.members.end() && !it->second.empty()) {
                Part part;
                part.memberScore = member.score;
                part.position = p;
                for (const FileEntry& entry : it->second) {
                    if (!seen.insert(ExactBucketKey(entry.path)).second)
                        continue;
                    DPFileRecord record;
                    record.path = CommonUnit::PathToUtf8(entry.path);
                    record.size = entry.size;
                    record.mtime = static_cast<std::int64_t>(entry.mtime);
                    // Every copy inherits the member's score and dimensions, since they share its
                    // content.
                    record.score = member.score;
                    record.width = member.width;
                    record.height = member.height;
                    part.records.push_back(std::move(record));
                }
                // All of this member's copies were already placed by an earlier member, so it adds
                // nothing.
                if (part.records.empty())
                    continue;
                // Only a member that still brings two or more distinct copies forms a cluster; one
                // that brings a single file is handled like an unduplicated member.
                if (it->second.size() >= 2 && part.records.size() >= 2)
                    multi.push_back(std::move(part));
                else
                    single.push_back(std::move(part));
            } else if (seen.insert(std::move(key)).second) {
                Part part;
                part.memberScore = member.score;
                part.position = p;
                part.records.push_back(member);
                single.push_back(std::move(part));
            }
        }
        std::stable_sort(multi.begin(), multi.end(), [](const Part& a, const Part& b) {
            if (a.memberScore != b.memberScore)
                return a.memberScore > b.memberScore;
            return a.position < b.position;
        });
        const float firstClusterScore = multi.empty() ? kExactScore : multi.front().memberScore;

        SimilarImageGroup expanded;
        expanded.score = group.score;
        for (std::size_t i = 0; i < multi.size(); ++i) {
            for (DPFileRecord& record : multi[i].records) {
                // The top cluster's records score 1.0 as exact copies of each other; later
                // clusters keep their member's score.
                if (i == 0)
                    record.score = kExactScore;
                expanded.files.push_back(std::move(record));
            }
        }
        for (Part& part : single) {
            for (DPFileRecord& record : part.records) {
                // Example: group [A 1.0, B 0.9] where B has copies B1, B2, B3 gives B1, B2, B3 at
                // 1.0, then A rescored to 0.9, the lead cluster's member score, since A now
                // follows it.
                if (!multi.empty() && part.position == 0)
                    record.score = firstClusterScore;
                expanded.files.push_back(std::move(record));
            }
        }
        // Expansion can shrink a group to one file when its members collapse onto the same copies;
        // such groups are dropped.
        if (expanded.files.size() >= 2)
            output.push_back(std::move(expanded));
    }
    return output;
}

void CollectEmbeddingRecords(const std::vector<ImageEmbeddingRecord>& canonicalRecords,
                             const std::vector<std::uint64_t>* values, const ExactHashBuckets& buckets,
                             std::vector<ImageEmbeddingRecord>* outRecords,
                             std::vector<std::uint64_t>* outValues) {
    if (!outRecords || !outValues)
        return;
    outRecords->clear();
    outValues->clear();
    // Only a reserve estimate; push_back still grows the vectors if the real count differs.
    const std::size_t expected = buckets.members.size() + buckets.duplicate_count;
    outRecords->reserve(expected);
    const bool withValues = values && !values->empty();
    if (withValues)
        outValues->reserve(expected);
    for (std::size_t i = 0; i < canonicalRecords.size(); ++i) {
        const ImageEmbeddingRecord& record = canonicalRecords[i];
        // A value follows a record only while the canonical index is within values; a null or
        // empty values vector leaves outValues empty.
        const bool hasValue = withValues && i < values->size();
        auto it = buckets.members.find(ExactBucketKey(record.path));
        // A record with a bucket is replaced by one copy per entry, each carrying the same value;
        // a record without one passes through unchanged.
        if (it != buckets.members.end() && !it->second.empty()) {
            for (const FileEntry& entry : it->second) {
                outRecords->push_back(CopyForEntry(record, entry));
                if (hasValue)
                    outValues->push_back((*values)[i]);
            }
        } else {
            outRecords->push_back(record);
            if (hasValue)
                outValues->push_back((*values)[i]);
        }
    }
}

std::vector<ImageEmbeddingRecord> CollectEmbeddingRecordsForCloud(
    const std::vector<ImageEmbeddingRecord>& canonicalRecords, const ExactHashBuckets& buckets) {
    std::vector<ImageEmbeddingRecord> output;
    output.reserve(buckets.members.size() + buckets.duplicate_count);
    // Same fan-out as CollectEmbeddingRecords, without values.
    for (const ImageEmbeddingRecord& record : canonicalRecords) {
        auto it = buckets.members.find(ExactBucketKey(record.path));
        if (it != buckets.members.end() && !it->second.empty()) {
            for (const FileEntry& entry : it->second)
                output.push_back(CopyForEntry(record, entry));
        } else {
            output.push_back(record);
        }
    }
    return output;
}

std::uint64_t BackfillEmbeddingDimensions(std::vector<ImageEmbeddingRecord>* records,
                                          const ImageSizeProbe& probe) {
    if (!records)
        return 0;
    std::uint64_t filled = 0;
    for (ImageEmbeddingRecord& record : *records) {
        // Records that already have both dimensions are left alone; only those missing one are
        // probed.
        if (record.width > 0 && record.height > 0)
            continue;
        if (!probe || !IsDecodableImagePath(record.path))
            continue;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // Only a successful probe with two positive sizes fills the record and counts; anything
        // else leaves it as it was.
        if (probe(record.path, width, height) && width > 0 && height > 0) {
            record.width = width;
            record.height = height;
            ++filled;
        }
    }
    return filled;
}

}  // namespace DP
