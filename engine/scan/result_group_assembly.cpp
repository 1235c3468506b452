/*
 * Turns hashed files into exact-duplicate result groups, each with score 1.0.
 * BuildExactHashBuckets files entries by size, hash text and content key into a canonical list
 * plus a map from each canonical path to that content's members, and BuildGroups walks the
 * canonical list in order to emit a group for every content held two or more times. The
 * ScannedFile overloads instead gather lists of file indices sharing content and pass them to
 * GroupsOfContents, which orders them by first index and builds records. Each of these paths ends
 * in ShareImageDimensions, which spreads one known or probed picture size over the group. Cloud
 * groups are converted field by field.
 */
#include "scan/result_group_assembly.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/common_unit.h"
#include "core/file_category_service.h"
#include "scan/file_hasher.h"
#include "scan/worker_threads.h"

namespace DP {
namespace {

// Every exact group and every record in it carries this score, since their bytes are identical.
constexpr float kExactScore = 1.0f;

// The one spelling of a path used both as the members map key and as the record path, so lookups
// by ExactBucketKey match what BuildExactHashBuckets stored.
std::string Utf8Key(const std::filesystem::path& path) {
    return CommonUnit::PathToUtf8(path);
}

// Exact groups are made on this many threads once there are this many, a block at a time.
constexpr int kGroupThreads = 4;
constexpr std::size_t kParallelGroups = 4096;
constexpr std::size_t kGroupBlock = 256;

// Width and height are not set here; ShareImageDimensions fills them per group.
DPFileRecord MakeExactRecord(const FileEntry& entry) {
    DPFileRecord record;
    record.path = Utf8Key(entry.path);
    record.size = entry.size;
    record.score = kExactScore;
    record.mtime = static_cast<std::int64_t>(entry.mtime);
    return record;
}

// The scanned file already carries a UTF-8 path and an integer mtime, so no conversion is needed.
DPFileRecord MakeExactRecord(const ScannedFile& file) {
    DPFileRecord record;
    record.path = file.path;
    record.size = file.size;
    record.score = kExactScore;
    record.mtime = file.mtime;
    return record;
}

// Byte-identical copies share their picture size: the first known pair, else
// the first decodable member whose header can be read.
void ShareImageDimensions(std::vector<DPFileRecord>& records, const ImageSizeProbe& probe) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool found = false;
    // First choice: a member that already has both sizes, so the probe is never called when one is
    // known.
    for (const DPFileRecord& record : records) {
        if (record.width > 0 && record.height > 0) {
            width = record.width;
            height = record.height;
            found = true;
            break;
        }
    }
    if (!found) {
        // Members are probed in group order; a missing probe or a non-decodable extension skips
        // the member.
        for (const DPFileRecord& record : records) {
            if (!probe || !IsDecodableImagePath(record.path))
                continue;
            std::int32_t w = 0;
            std::int32_t h = 0;
            // The first probe that returns true ends the search even if it reports a zero size;
            // `found` then stays false and no member is changed.
            if (probe(record.path, w, h)) {
                found = w > 0 && h > 0;
                width = w;
                height = h;
                break;
            }
        }
    }
    if (!found)
        return;
    // Only members lacking a positive width or height are overwritten; members with their own size
    // keep it.
    for (DPFileRecord& record : records) {
        if (record.width < 1 || record.height < 1) {
            record.width = width;
            record.height = height;
        }
    }
}

// With `skip` null every content is considered; BuildRemainingExactDuplicateGroups passes its set
// to leave some out.
std::vector<SimilarImageGroup> BuildGroups(const ExactHashBuckets& buckets,
                                           const std::unordered_set<std::string>* skip,
                                           const ImageSizeProbe& probe) {
    std::vector<SimilarImageGroup> groups;
    groups.reserve(buckets.members.size());
    std::unordered_set<std::string> visited;
    for (const FileEntry& canonical : buckets.canonical) {
        // Unhashed entries sit in `canonical` only as single-member buckets and never form a
        // group.
        if (canonical.hashText.empty())
            continue;
        std::string key = Utf8Key(canonical.path);
        if (skip && skip->count(key))
            continue;
        auto it = buckets.members.find(key);
        // A content seen once has one member and yields no group.
        if (it == buckets.members.end() || it->second.size() < 2)
            continue;
        // Guards against emitting a group twice when the same canonical path appears more than
        // once in the list.
        if (!visited.insert(std::move(key)).second)
            continue;
        SimilarImageGroup group;
        group.score = kExactScore;
        group.files.reserve(it->second.size());
        for (const FileEntry& entry : it->second)
            group.files.push_back(MakeExactRecord(entry));
        ShareImageDimensions(group.files, probe);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace

// Combines the two text hashes, shifting the second by one bit so swapping hashText and contentKey
// changes the result.
std::size_t ExactContentKeyHash::operator()(const ExactContentKey& key) const noexcept {
    const std::size_t text =
        std::hash<std::string_view>{}(key.hashText) ^ (std::hash<std::string_view>{}(key.contentKey) << 1);
    // Mixes the size hash into the text hash in the style of a hash-combine step, so equal texts
    // with different sizes spread across buckets.
    return text ^ (std::hash<std::uint64_t>{}(key.size) + 0x9e3779b97f4a7c15ULL + (text << 6) + (text >> 2));
}

// Builds the buckets in one pass: the first entry of each content becomes canonical and later ones
// join its member list.
ExactHashBuckets BuildExactHashBuckets(const std::vector<FileEntry>& entries) {
    ExactHashBuckets buckets;
    buckets.canonical.reserve(entries.size());
    std::unordered_map<ExactContentKey, std::size_t, ExactContentKeyHash> positionByContent;
    positionByContent.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        // An entry without hash text is its own canonical entry and is never matched to another,
        // whatever its size.
        if (entry.hashText.empty()) {
            buckets.canonical.push_back(entry);
            buckets.members[Utf8Key(entry.path)].push_back(entry);
            continue;
        }
        // The key views strings inside `entries`, so the map is valid only while `entries` lives;
        // the mapped value is the index the entry would take in `canonical`.
        auto [it, inserted] = positionByContent.try_emplace(
            ExactContentKey{entry.size, entry.hashText, entry.contentKey}, buckets.canonical.size());
        // A repeat content: the entry joins the canonical entry's list and is counted as a
        // duplicate, so duplicate_count plus hashed_canonical equals the number of hashed entries.
        if (!inserted) {
            const FileEntry& canonical = buckets.canonical[it->second];
            buckets.members[Utf8Key(canonical.path)].push_back(entry);
            ++buckets.duplicate_count;
            continue;
        }
        buckets.canonical.push_back(entry);
        buckets.members[Utf8Key(entry.path)].push_back(entry);
        ++buckets.hashed_canonical;
    }
    return buckets;
}

std::vector<SimilarImageGroup> BuildExactDuplicateGroups(const ExactHashBuckets& buckets,
                                                         const ImageSizeProbe& probe) {
    return BuildGroups(buckets, nullptr, probe);
}

namespace {

// One group per list of file indices, in the order of each list's first file.
std::vector<SimilarImageGroup> GroupsOfContents(const std::vector<ScannedFile>& files,
                                                std::vector<std::vector<std::size_t>> contents,
                                                const ImageSizeProbe& probe) {
    // Each list is non-empty and ascending, so a[0] is its lowest file index; groups come out in
    // the order of their first file.
    std::sort(
        contents.begin(), contents.end(),
        [](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) { return a[0] < b[0]; });
    // The members' records are made on a few threads for a large result, each group in its own place; the
    // picture sizes are then shared on this thread, the only one that calls the probe.
    std::vector<SimilarImageGroup> groups(contents.size());
    // At 4096 or more groups the records are built on four threads in blocks of 256, otherwise on
    // one; each index k writes only groups[k].
    RunInBlocks(contents.size(), contents.size() >= kParallelGroups ? kGroupThreads : 1, kGroupBlock,
                [&](std::size_t k) {
                    SimilarImageGroup& group = groups[k];
                    group.score = kExactScore;
                    group.files.reserve(contents[k].size());
                    for (std::size_t i : contents[k])
                        group.files.push_back(MakeExactRecord(files[i]));
                });
    // Kept on the calling thread after the parallel step so the probe is never called
    // concurrently.
    for (SimilarImageGroup& group : groups)
        ShareImageDimensions(group.files, probe);
    return groups;
}

}  // namespace

std::vector<SimilarImageGroup> BuildExactDuplicateGroups(const std::vector<ScannedFile>& files,
                                                         const ImageSizeProbe& probe) {
    std::vector<std::size_t> hashed;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].hash.empty())
            hashed.push_back(i);
    // The numeric content comparison is tried first; when it returns no value, files are grouped
    // by candidate key, hash and content class instead.
    std::optional<std::vector<std::vector<std::size_t>>> numeric = FilesSharingContent(files, hashed, true);
    std::vector<std::vector<std::size_t>> contents =
        numeric ? std::move(*numeric) : FilesSharingKey(files, hashed, [](const ScannedFile& file) {
            return ContentKey{CandidateKeyOf(file), file.hash, file.contentClass};
        });
    return GroupsOfContents(files, std::move(contents), probe);
}

std::vector<SimilarImageGroup> BuildExactDuplicateGroups(
    const std::vector<ScannedFile>& files, std::vector<std::vector<std::size_t>> sharedHashLists,
    const ImageSizeProbe& probe) {
    std::vector<std::vector<std::size_t>> contents;
    contents.reserve(sharedHashLists.size());
    for (std::vector<std::size_t>& list : sharedHashLists) {
        // Captures `list` by reference and compares every member with the class of the list's
        // first file.
        const auto sameClass = [&](std::size_t i) {
            return files[i].contentClass == files[list[0]].contentClass;
        };
        // A list of two or more that shares one class is kept whole without copying.
        if (list.size() >= 2 && std::all_of(list.begin(), list.end(), sameClass)) {
            contents.push_back(std::move(list));
            continue;
        }
        // Byte-different contents behind one hash: one list per class, in the order of its first member.
        std::vector<std::vector<std::size_t>> classes;
        // Splits by class, keeping first-seen order; for example indices {3,5,9} with classes
        // A,B,A give {3,9} and {5}.
        for (const std::size_t i : list) {
            const auto found =
                std::find_if(classes.begin(), classes.end(), [&](const std::vector<std::size_t>& c) {
                    return files[c[0]].contentClass == files[i].contentClass;
                });
            if (found == classes.end())
                classes.push_back({i});
            else
                found->push_back(i);
        }
        // Only classes of two or more files become groups, so in that example {5} is dropped.
        for (std::vector<std::size_t>& c : classes)
            if (c.size() >= 2)
                contents.push_back(std::move(c));
    }
    // Releases the memory of the moved-from input lists before the groups are built.
    std::vector<std::vector<std::size_t>>().swap(sharedHashLists);
    return GroupsOfContents(files, std::move(contents), probe);
}

std::vector<SimilarImageGroup> BuildRemainingExactDuplicateGroups(const ExactHashBuckets& buckets,
                                                                  const std::unordered_set<std::string>& skip,
                                                                  const ImageSizeProbe& probe) {
    return BuildGroups(buckets, &skip, probe);
}

bool IsDecodableImagePath(const std::filesystem::path& path) {
    return IsDecodableImagePath(CommonUnit::PathToUtf8(path));
}

bool IsDecodableImagePath(const std::string& pathUtf8) {
    const std::string ext = CommonUnit::LowerExtensionWithoutDotOfText(pathUtf8);
    // A path with no extension is never decodable, so the category service is not asked.
    return !ext.empty() && FileCategoryService::IsDecodable(ext);
}

std::string ExactBucketKey(const std::filesystem::path& path) {
    return Utf8Key(path);
}

std::vector<SimilarImageGroup> BuildCloudDuplicateGroups(const std::vector<DPSimilarGroup>& groups) {
    std::vector<SimilarImageGroup> out;
    out.reserve(groups.size());
    for (const DPSimilarGroup& group : groups) {
        SimilarImageGroup converted;
        converted.score = group.score;
        converted.files.reserve(group.files.size());
        for (const DPSimilarGroupItem& item : group.files) {
            DPFileRecord record;
            record.path = item.path_utf8;
            // A negative or zero byte count becomes 0 instead of wrapping on the unsigned cast.
            record.size = item.size_bytes > 0 ? static_cast<std::uint64_t>(item.size_bytes) : 0;
            record.score = item.score;
            record.provider = item.provider;
            record.accountId = item.account_id;
            record.rootId = item.root_id;
            record.fileId = item.file_id;
            // An empty cache path leaves thumbnailPath as the record's default.
            if (!item.thumbnail_cache_path_utf8.empty())
                record.thumbnailPath = item.thumbnail_cache_path_utf8;
            converted.files.push_back(std::move(record));
        }
        // Only groups that still hold two or more items are handed back.
        if (converted.files.size() >= 2)
            out.push_back(std::move(converted));
    }
    return out;
}

}  // namespace DP
