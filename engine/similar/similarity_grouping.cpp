/*
 * Groups image embeddings into similar-image groups in two stages. A vector index from the image
 * module finds candidate pairs, by top-k HNSW search or by exact range search at the threshold,
 * and every pair passing the colour guard is merged into a union-find forest; each connected
 * component is then split into groups by the configured group mode. Both searches copy the
 * embeddings into one matrix whose row, index label and forest slot are the record's position in
 * the input. A progress callback returning false cancels any stage, and the caller then gets no
 * groups.
 */
#include "similar/similarity_grouping.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "similar/imaging_entries.h"

namespace {

using Index = std::int32_t;
using Labels = std::int64_t;

// Copying and component building report at every 1024th record, the HNSW join loop at every 32nd;
// 256 is the number of HNSW queries per search call.
constexpr std::uint64_t kCopyReportEvery = 1024;
constexpr std::uint64_t kHnswReportEvery = 32;
constexpr std::uint64_t kHnswQueryBatch = 256;
constexpr std::uint64_t kComponentReportEvery = 1024;

// Records whose nonzero detail score is at most 0.035 are low-detail; pairs involving them need a
// score 0.03 above the threshold and average colours within 0.12 (both low) or 0.08 (one low).
constexpr float kLowDetailLimit = 0.035f;
constexpr float kLowDetailScoreMargin = 0.03f;
constexpr float kColourDistanceBothLow = 0.12f;
constexpr float kColourDistanceOneLow = 0.08f;

// NaN sorts below every number so that the sorts keep a strict weak order.
float SortKey(float score) {
    return std::isnan(score) ? -std::numeric_limits<float>::infinity() : score;
}

// The embeddings as one row-major n x d matrix; false when the callback cancelled.
bool CopyEmbeddings(const std::vector<ImageEmbeddingRecord>& records, std::size_t d,
                    const GroupingProgressCallback& progress, std::vector<float>* matrix) {
    const std::uint64_t n = records.size();
    // Rows start zero-filled: an embedding shorter than d (the first record's length) keeps zeros
    // in its tail, and a longer one is cut to d.
    matrix->assign(static_cast<std::size_t>(n) * d, 0.0f);
    for (std::uint64_t i = 0; i < n; ++i) {
        // The first report is at i = 0, so a callback can cancel before any copying; with 3000
        // records reports fall at 0, 1024 and 2048.
        if (i % kCopyReportEvery == 0 &&
            !SimilarImageGrouping::ReportProgress(progress, i, n, records[static_cast<std::size_t>(i)].path))
            return false;
        const std::vector<float>& e = records[static_cast<std::size_t>(i)].embedding;
        std::copy_n(e.begin(), std::min(e.size(), d), matrix->begin() + static_cast<std::ptrdiff_t>(i * d));
    }
    return true;
}

// An index of the image module, released with the object.
class VectorIndex {
public:
    // The index is created in the constructor and destroyed in the destructor, so every early
    // return or exception releases it; copying is deleted to keep a single owner of the handle.
    VectorIndex(const DP::ImagingEntries* imaging, std::size_t d, int hnswM, int efSearch)
        : imaging_(imaging), index_(imaging->indexCreate(d, hnswM, efSearch)) {}
    ~VectorIndex() { imaging_->indexDestroy(index_); }
    VectorIndex(const VectorIndex&) = delete;
    VectorIndex& operator=(const VectorIndex&) = delete;

    void* handle() const { return index_; }
    void add(Labels n, const float* vectors) { imaging_->indexAdd(index_, n, vectors); }
    void search(Labels n, const float* queries, Labels k, float* distances, Labels* labels) {
        imaging_->indexSearch(index_, n, queries, k, distances, labels);
    }

private:
    const DP::ImagingEntries* imaging_;
    void* index_;
};

// The image module, or an exception naming why it could not be loaded.
const DP::ImagingEntries& RequireImaging() {
    const DP::ImagingEntries* imaging = DP::Imaging();
    if (imaging == nullptr)
        throw std::runtime_error(DP::ImagingLoadError());
    return *imaging;
}

void Join(std::vector<Index>& parents, Index i, Index j) {
    // A node that is its own parent is already a root, which skips the FindRoot call; otherwise
    // FindRoot also compresses the path.
    const Index ri =
        parents[static_cast<std::size_t>(i)] == i ? i : SimilarImageGrouping::FindRoot(parents, i);
    const Index rj =
        parents[static_cast<std::size_t>(j)] == j ? j : SimilarImageGrouping::FindRoot(parents, j);
    // Union without ranks: the first root is hung under the second, and joining two nodes already
    // in one set changes nothing.
    if (ri != rj)
        parents[static_cast<std::size_t>(ri)] = rj;
}

// Every index starts as its own root, giving n singleton sets.
std::vector<Index> NewForest(std::size_t n) {
    std::vector<Index> parents(n);
    for (std::size_t i = 0; i < n; ++i)
        parents[i] = static_cast<Index>(i);
    return parents;
}

std::vector<SimilarImageGroup> RunGroupMode(const std::vector<ImageEmbeddingRecord>& records,
                                            const std::vector<Index>& forest, const RuntimeConfig& config,
                                            float threshold, const GroupingProgressCallback& progress) {
    // Only MediumRepresentative takes the representative mode; every other value, unknown ones
    // included, runs the tight mode.
    if (config.group_mode == static_cast<std::int32_t>(SimilarGroupMode::MediumRepresentative))
        return SimilarImageGrouping::GroupMediumRepresentative(records, forest, threshold, progress);
    return SimilarImageGrouping::GroupTightAllMembers(records, forest, threshold, progress);
}

DPFileRecord MakeMemberRecord(const ImageEmbeddingRecord& record, float score) {
    DPFileRecord file;
    file.path = DP::CommonUnit::PathToUtf8(record.path);
    file.size = record.size;
    file.mtime = static_cast<std::int64_t>(record.mtime);
    file.width = record.width;
    file.height = record.height;
    file.score = score;
    return file;
}

// One group under construction.
struct BuildingGroup {
    SimilarImageGroup group;
    // Index of the record that started the group; the medium mode compares candidates with this
    // founder's representative.
    Index founder = 0;
    std::vector<Index> members;  // joining order; kept by the tight mode only
};

void FoundGroup(std::vector<BuildingGroup>& groups, const ImageEmbeddingRecord& record, Index index,
                bool keepMembers) {
    BuildingGroup building;
    building.group.score = 1.0f;
    building.group.files.push_back(MakeMemberRecord(record, 1.0f));
    building.founder = index;
    if (keepMembers)
        building.members.push_back(index);
    groups.push_back(std::move(building));
}

void JoinGroup(BuildingGroup& building, const ImageEmbeddingRecord& record, float score) {
    building.group.files.push_back(MakeMemberRecord(record, score));
    // The group score is the highest member score; since founding sets it to 1.0, only a
    // similarity above 1.0 changes it.
    if (score > building.group.score)
        building.group.score = score;
}

// Path order of the members: native (UTF-8) bytes compared as unsigned bytes. Paths are used as they
// are, so a name that is not valid UTF-8 never ends the grouping.
void SortByPath(const std::vector<ImageEmbeddingRecord>& records, std::vector<Index>& members) {
    std::sort(members.begin(), members.end(), [&](Index a, Index b) {
        return records[static_cast<std::size_t>(a)].path.native() <
               records[static_cast<std::size_t>(b)].path.native();
    });
}

// The frame both group modes share: components, path order, placing, dropping groups of one, ordering.
template <class PlaceMember>
std::vector<SimilarImageGroup> GroupComponents(const std::vector<ImageEmbeddingRecord>& records,
                                               const std::vector<Index>& forest,
                                               const GroupingProgressCallback& progress, PlaceMember place) {
    const std::uint64_t n = records.size();
    if (!SimilarImageGrouping::ReportProgress(progress, 0, n, {}))
        return {};
    // Copied because FindRoot compresses paths in place and the caller's forest is const.
    std::vector<Index> parents = forest;
    // Components keyed by root, members ascending; a flat table keeps the root order without a map.
    std::vector<std::vector<Index>> components(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i % kComponentReportEvery == 0 &&
            !SimilarImageGrouping::ReportProgress(progress, i, n, records[static_cast<std::size_t>(i)].path))
            return {};
        const Index root = SimilarImageGrouping::FindRoot(parents, static_cast<Index>(i));
        // Components are later visited in the order of their root index, not of their first
        // member.
        components[static_cast<std::size_t>(root)].push_back(static_cast<Index>(i));
    }
    // Freed before the group pass, which needs only the component lists.
    parents.clear();
    parents.shrink_to_fit();

    std::vector<SimilarImageGroup> output;
    for (std::vector<Index>& members : components) {
        // Singletons have no partner and are skipped without placing or progress reports.
        if (members.size() < 2)
            continue;
        // Path order decides which member founds each group, so founders are chosen by path rather
        // than by record order.
        SortByPath(records, members);
        std::vector<BuildingGroup> groups;
        for (Index m : members) {
            // Progress carries the member's record index as current, so within a component it
            // follows path order and need not rise.
            if (!SimilarImageGrouping::ReportProgress(progress, static_cast<std::uint64_t>(m), n,
                                                      records[static_cast<std::size_t>(m)].path))
                return {};
            // place either joins m to a group of this component or founds a new one; groups never
            // span components.
            place(groups, m);
        }
        for (BuildingGroup& building : groups) {
            // Members the mode left alone in a group of their own are dropped.
            if (building.group.files.size() < 2)
                continue;
            // Members go by score, highest first; std::sort is not stable, so members with equal
            // scores have no fixed order.
            std::sort(building.group.files.begin(), building.group.files.end(),
                      [](const DPFileRecord& a, const DPFileRecord& b) {
                          return SortKey(a.score) > SortKey(b.score);
                      });
            output.push_back(std::move(building.group));
        }
    }
    // Larger groups come first and equal sizes go by group score, so a group of 5 precedes any
    // group of 3 whatever their scores.
    std::sort(output.begin(), output.end(), [](const SimilarImageGroup& a, const SimilarImageGroup& b) {
        if (a.files.size() != b.files.size())
            return a.files.size() > b.files.size();
        return SortKey(a.score) > SortKey(b.score);
    });
    return output;
}

// Runs of '/' count as one separator, as in a file-system path comparison.
std::string PathIdentity(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string key;
    key.reserve(text.size());
    for (char c : text) {
        // Only consecutive slashes merge, keeping the first: "a//b///c" becomes "a/b/c" and "//a"
        // becomes "/a"; a trailing slash and dot parts are kept.
        if (c == '/' && !key.empty() && key.back() == '/')
            continue;
        key.push_back(c);
    }
    return key;
}

}  // namespace

bool SimilarImageGrouping::ReportProgress(const GroupingProgressCallback& progress, std::uint64_t current,
                                          std::uint64_t total, const std::filesystem::path& path) {
    // Without a callback nothing can cancel; otherwise the callback's false is the cancel signal
    // every caller turns into an empty result.
    if (!progress)
        return true;
    DPProgressInfo info;
    info.current = current;
    info.total = total;
    info.currentPath = path;
    return progress(info);
}

bool SimilarImageGrouping::PassesColourGuard(const ImageEmbeddingRecord& a, const ImageEmbeddingRecord& b,
                                             float score, float threshold) {
    // A pair below the threshold fails at once, whatever its colours.
    if (threshold > score)
        return false;
    // A detail score of exactly zero never counts as low, so such a record alone is held only to
    // the threshold.
    const auto lowDetail = [](float detail) { return detail != 0.0f && detail <= kLowDetailLimit; };
    const bool lowA = lowDetail(a.detailScore);
    const bool lowB = lowDetail(b.detailScore);
    // Pairs where neither image is low-detail pass on the score alone.
    if (!lowA && !lowB)
        return true;
    const float dr = a.avgR - b.avgR;
    const float dg = a.avgG - b.avgG;
    const float db = a.avgB - b.avgB;
    const float distance = std::sqrt(dr * dr + dg * dg + db * db);
    const float bound = lowA && lowB ? kColourDistanceBothLow : kColourDistanceOneLow;
    // Example with threshold 0.90: one low-detail image needs a score of at least 0.93 and a
    // colour distance of at most 0.08, two need at least 0.93 and at most 0.12; a score of 0.92
    // fails either way.
    return score >= threshold + kLowDetailScoreMargin && distance <= bound;
}

std::int32_t SimilarImageGrouping::FindRoot(std::vector<std::int32_t>& parents, std::int32_t x) {
    Index root = x;
    // The first pass walks parent links to the root; the second points every node on that path
    // straight at the root, so later lookups take one step.
    while (parents[static_cast<std::size_t>(root)] != root)
        root = parents[static_cast<std::size_t>(root)];
    while (parents[static_cast<std::size_t>(x)] != root) {
        const Index next = parents[static_cast<std::size_t>(x)];
        parents[static_cast<std::size_t>(x)] = root;
        x = next;
    }
    return root;
}

float SimilarImageGrouping::ExactSimilarity(const ImageEmbeddingRecord& member,
                                            const ImageEmbeddingRecord& candidate) {
    // Dot product over the shared prefix when lengths differ; the sum is compared with the
    // threshold as a similarity score.
    const std::size_t d = std::min(member.embedding.size(), candidate.embedding.size());
    float sum = 0.0f;
    for (std::size_t k = 0; k < d; ++k)
        sum += member.embedding[k] * candidate.embedding[k];
    return sum;
}

std::vector<SimilarImageGroup> SimilarImageGrouping::GroupMediumRepresentative(
    const std::vector<ImageEmbeddingRecord>& records, const std::vector<std::int32_t>& forest,
    float threshold, const GroupingProgressCallback& progress) {
    // The representative of a group is the first record bearing its founder's path; with unique paths
    // that is the founder itself, found without a search.
    std::vector<Index> representativeOf;
    {
        // Keys are PathIdentity strings, so paths differing only in repeated slashes share one
        // representative; try_emplace keeps the first index seen for a key.
        std::unordered_map<std::string, Index> firstWithPath;
        firstWithPath.reserve(records.size());
        representativeOf.resize(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            representativeOf[i] =
                firstWithPath.try_emplace(PathIdentity(records[i].path), static_cast<Index>(i)).first->second;
    }
    return GroupComponents(records, forest, progress, [&](std::vector<BuildingGroup>& groups, Index m) {
        const ImageEmbeddingRecord& candidate = records[static_cast<std::size_t>(m)];
        // Groups are tried in founding order and the first whose representative passes takes the
        // candidate, even if a later group would score higher.
        for (BuildingGroup& building : groups) {
            const ImageEmbeddingRecord& representative = records[static_cast<std::size_t>(
                representativeOf[static_cast<std::size_t>(building.founder)])];
            const float s = ExactSimilarity(representative, candidate);
            // Only the representative is compared, so a member can join while far from the group's
            // other members; each candidate costs one comparison per existing group.
            if (PassesColourGuard(representative, candidate, s, threshold)) {
                JoinGroup(building, candidate, s);
                return;
            }
        }
        // No group accepted the candidate, so it founds one; the member list stays empty because
        // this mode never reads it.
        FoundGroup(groups, candidate, m, false);
    });
}

std::vector<SimilarImageGroup> SimilarImageGrouping::GroupTightAllMembers(
    const std::vector<ImageEmbeddingRecord>& records, const std::vector<std::int32_t>& forest,
    float threshold, const GroupingProgressCallback& progress) {
    return GroupComponents(records, forest, progress, [&](std::vector<BuildingGroup>& groups, Index m) {
        const ImageEmbeddingRecord& candidate = records[static_cast<std::size_t>(m)];
        // A candidate must pass the guard against every member already in a group, so members of
        // one group are pairwise similar; the cost grows with group size.
        for (BuildingGroup& building : groups) {
            float founderScore = 0.0f;
            bool accepted = true;
            for (Index x : building.members) {
                const ImageEmbeddingRecord& member = records[static_cast<std::size_t>(x)];
                const float s = ExactSimilarity(member, candidate);
                // The founder is first in members, so founderScore is set on the first comparison,
                // before any rejection can break out.
                if (x == building.founder)
                    founderScore = s;
                if (!PassesColourGuard(member, candidate, s, threshold)) {
                    accepted = false;
                    break;
                }
            }
            if (accepted) {
                // The member's score is its similarity to the founder, not to the other members.
                JoinGroup(building, candidate, founderScore);
                building.members.push_back(m);
                return;
            }
        }
        FoundGroup(groups, candidate, m, true);
    });
}

std::vector<SimilarImageGroup> SimilarImageGrouping::BuildGroupsHnsw(
    const std::vector<ImageEmbeddingRecord>& records, const RuntimeConfig& config, float threshold,
    const GroupingProgressCallback& progress) const {
    // Empty input returns before the image module is required, so it never throws.
    if (records.empty())
        return {};
    const std::uint64_t n = records.size();
    // The first record's embedding length sets the width of every row.
    const std::size_t d = records.front().embedding.size();
    std::vector<float> matrix;
    if (!CopyEmbeddings(records, d, progress, &matrix))
        return {};

    VectorIndex index(&RequireImaging(), d, static_cast<int>(config.hnswM), static_cast<int>(config.efSearch));
    // Progress with current 0 before and after adding all vectors gives two cancel points around
    // the index build.
    if (!ReportProgress(progress, 0, n, {}))
        return {};
    index.add(static_cast<Labels>(n), matrix.data());
    if (!ReportProgress(progress, 0, n, {}))
        return {};

    std::vector<Index> parents = NewForest(static_cast<std::size_t>(n));
    // No more neighbours than there are images (a huge topk would only size the result buffers).
    const Labels k = std::clamp<Labels>(static_cast<Labels>(config.topk), 1, static_cast<Labels>(n));
    // Queries go to faiss a batch at a time: its HNSW search starts an OpenMP team and a visited table per
    // thread for every call, which made one-query calls slower than the search itself. Each query's
    // neighbours do not depend on the batch, and they are joined in record order as before.
    const std::uint64_t batch = kHnswQueryBatch;
    // Buffers hold a full batch of k slots and are reused by every batch; with k = 10 that is 2560
    // distances and 2560 labels.
    std::vector<float> distances(static_cast<std::size_t>(batch * static_cast<std::uint64_t>(k)));
    std::vector<Labels> labels(distances.size());
    for (std::uint64_t start = 0; start < n; start += batch) {
        // With 600 records the batches cover 0 to 255, 256 to 511 and 512 to 599, the last with nq
        // = 88.
        const std::uint64_t nq = std::min(batch, n - start);
        index.search(static_cast<Labels>(nq), matrix.data() + start * d, k, distances.data(), labels.data());
        for (std::uint64_t q = 0; q < nq; ++q) {
            const std::uint64_t i = start + q;
            const ImageEmbeddingRecord& record = records[static_cast<std::size_t>(i)];
            for (Labels slot = 0; slot < k; ++slot) {
                const std::size_t at = static_cast<std::size_t>(q * static_cast<std::uint64_t>(k) + slot);
                const Labels label = labels[at];
                // A negative label is a slot with no neighbour and the record's own label is its
                // self-match; both are skipped. A pair found from both sides is simply joined
                // twice.
                if (label < 0 || static_cast<std::uint64_t>(label) == i)
                    continue;
                // The value returned in distances is passed as the similarity score, so larger
                // means closer and the threshold is a lower bound.
                if (PassesColourGuard(record, records[static_cast<std::size_t>(label)], distances[at],
                                      threshold))
                    Join(parents, static_cast<Index>(i), static_cast<Index>(label));
            }
            // Reports at every 32nd record and after the last one, naming the record just joined.
            if ((i % kHnswReportEvery == 0 || i + 1 == n) && !ReportProgress(progress, i + 1, n, record.path))
                return {};
        }
    }
    return RunGroupMode(records, parents, config, threshold, progress);
}

std::vector<SimilarImageGroup> SimilarImageGrouping::BuildGroupsExact(
    const std::vector<ImageEmbeddingRecord>& records, const RuntimeConfig& config, float threshold,
    const GroupingProgressCallback& progress) const {
    if (records.empty())
        return {};
    const std::uint64_t n = records.size();
    const std::size_t d = records.front().embedding.size();
    std::vector<float> matrix;
    if (!CopyEmbeddings(records, d, progress, &matrix))
        return {};

    const DP::ImagingEntries& imaging = RequireImaging();
    // This index is queried only by range search through its handle, not through
    // VectorIndex::search.
    VectorIndex index(&imaging, d, 0, 0);
    if (!ReportProgress(progress, 0, n, {}))
        return {};
    index.add(static_cast<Labels>(n), matrix.data());
    if (!ReportProgress(progress, 0, n, {}))
        return {};

    std::vector<Index> parents = NewForest(static_cast<std::size_t>(n));
    // A rangeBatch of zero or less still gives one query per call.
    const std::uint64_t batch = static_cast<std::uint64_t>(std::max<std::int64_t>(config.rangeBatch, 1));
    std::vector<std::size_t> lims;
    std::vector<Labels> hitLabels;
    std::vector<float> hitDistances;
    for (std::uint64_t start = 0; start < n; start += batch) {
        if (!ReportProgress(progress, start, n, records[static_cast<std::size_t>(start)].path))
            return {};
        const std::uint64_t nq = std::min(batch, n - start);
        // The threshold is the range limit; the loop below reads query q's hits from position
        // lims[q] up to lims[q+1].
        imaging.indexRangeSearch(index.handle(), static_cast<Labels>(nq), matrix.data() + start * d, threshold,
                                 &lims, &hitLabels, &hitDistances);
        for (std::uint64_t q = 0; q < nq; ++q) {
            const std::uint64_t i = start + q;
            for (std::size_t r = lims[q]; r < lims[q + 1]; ++r) {
                const Labels label = hitLabels[r];
                if (label < 0 || static_cast<std::uint64_t>(label) == i)
                    continue;
                // Every hit is rechecked by the colour guard, which adds the low-detail rules on
                // top of the threshold.
                if (PassesColourGuard(records[static_cast<std::size_t>(i)],
                                      records[static_cast<std::size_t>(label)], hitDistances[r],
                                      threshold))
                    Join(parents, static_cast<Index>(i), static_cast<Index>(label));
            }
        }
        const std::uint64_t end = start + nq;
        // Progress is reported at each batch's start and again at its end, so 600 records with
        // rangeBatch 256 report 0, 256, 256, 512, 512 and 600.
        if (!ReportProgress(progress, end, n, records[static_cast<std::size_t>(end - 1)].path))
            return {};
    }
    return RunGroupMode(records, parents, config, threshold, progress);
}

std::vector<SimilarImageGroup> SimilarImageGrouping::BuildGroups(
    const std::vector<ImageEmbeddingRecord>& records, const RuntimeConfig& config, float threshold,
    const GroupingProgressCallback& progress) const {
    // The exact path runs outside the catch, so its exceptions, a failed image-module load
    // included, reach the caller unlogged.
    if (algorithm_ == static_cast<std::int32_t>(SimilarityAlgorithm::ExactInnerProduct))
        return BuildGroupsExact(records, config, threshold, progress);
    // HNSW exceptions are logged and rethrown unchanged, so the caller still sees the original
    // exception.
    try {
        return BuildGroupsHnsw(records, config, threshold, progress);
    } catch (const std::exception& e) {
        DP::LogLine(spdlog::level::info, "HNSW C++ exception: {}", e.what());
        throw;
    } catch (...) {
        DP::LogLine(spdlog::level::info, "HNSW unknown exception");
        throw;
    }
}

const char* SimilarityAlgorithmName(std::int32_t algorithm) {
    // Any value other than ExactInnerProduct is named HNSW, the same split BuildGroups uses.
    return algorithm == static_cast<std::int32_t>(SimilarityAlgorithm::ExactInnerProduct) ? "IndexFlatIP" : "HNSW";
}

const char* SimilarGroupModeName(std::int32_t groupMode) {
    // Names go by raw value; every value besides 0 and 1 gets the third name.
    switch (groupMode) {
    case 0:
        return "Medium Representative";
    case 1:
        return "Tight All Members";
    default:
        return "Loose Connected";
    }
}
