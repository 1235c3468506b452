#pragma once

// Groups of visually similar images from their embeddings: candidate pairs from faiss (exact inner-product
// range search or HNSW), a colour guard for images of low detail, a union-find forest over the accepted
// pairs, and a group mode that cuts every connected component into compact groups.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/pipeline_records.h"
#include "core/result_group_records.h"

enum class SimilarityAlgorithm : std::int32_t {
    Hnsw = 0,  // every value other than 1
    ExactInnerProduct = 1,
};

enum class SimilarGroupMode : std::int32_t {
    MediumRepresentative = 0,
    TightAllMembers = 1,  // every value other than 0
    LooseConnected = 2,   // groups as TightAllMembers
};

inline constexpr std::int32_t kGroupingProgressStage = 4;

// Names shown in logs and reports: "IndexFlatIP" for algorithm 1, else "HNSW"; "Medium Representative"
// for mode 0, "Tight All Members" for 1, else "Loose Connected".
const char* SimilarityAlgorithmName(std::int32_t algorithm);
const char* SimilarGroupModeName(std::int32_t groupMode);

// Argument of the grouping's progress callback.
struct DPProgressInfo {
    std::int32_t stage = kGroupingProgressStage;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::filesystem::path currentPath;
};

// Returns false to cancel; an empty callback never cancels.
using GroupingProgressCallback = std::function<bool(const DPProgressInfo&)>;

class SimilarImageGrouping {
public:
    explicit SimilarImageGrouping(std::int32_t algorithm = 0) : algorithm_(algorithm) {}

    // Groups of at least two members, larger groups first; empty for empty input, when no pair is
    // accepted and when the callback cancels. HNSW errors are logged and rethrown.
    std::vector<SimilarImageGroup> BuildGroups(const std::vector<ImageEmbeddingRecord>& records,
                                               const RuntimeConfig& config, float threshold,
                                               const GroupingProgressCallback& progress) const;

    static bool ReportProgress(const GroupingProgressCallback& progress, std::uint64_t current,
                               std::uint64_t total, const std::filesystem::path& path);
    // Threshold test plus the stricter colour rule for images of low detail.
    static bool PassesColourGuard(const ImageEmbeddingRecord& a, const ImageEmbeddingRecord& b, float score,
                                  float threshold);
    // Root of x with full path compression; iterative, so a chain as long as the input is fine.
    static std::int32_t FindRoot(std::vector<std::int32_t>& parents, std::int32_t x);
    // Single-precision dot product over the first record's embedding length.
    static float ExactSimilarity(const ImageEmbeddingRecord& member, const ImageEmbeddingRecord& candidate);

    // Group modes over a finished forest (left unchanged): mode 0 and every other mode.
    static std::vector<SimilarImageGroup> GroupMediumRepresentative(
        const std::vector<ImageEmbeddingRecord>& records, const std::vector<std::int32_t>& forest,
        float threshold, const GroupingProgressCallback& progress);
    static std::vector<SimilarImageGroup> GroupTightAllMembers(
        const std::vector<ImageEmbeddingRecord>& records, const std::vector<std::int32_t>& forest,
        float threshold, const GroupingProgressCallback& progress);

    std::vector<SimilarImageGroup> BuildGroupsHnsw(const std::vector<ImageEmbeddingRecord>& records,
                                                   const RuntimeConfig& config, float threshold,
                                                   const GroupingProgressCallback& progress) const;
    std::vector<SimilarImageGroup> BuildGroupsExact(const std::vector<ImageEmbeddingRecord>& records,
                                                    const RuntimeConfig& config, float threshold,
                                                    const GroupingProgressCallback& progress) const;

    std::int32_t algorithm() const { return algorithm_; }

private:
    std::int32_t algorithm_ = 0;
};
