#pragma once

// The stages of the similar-image run and the state they hand on. RunSimilarFlow calls them in order;
// each returns RunStatus::Ok to go on, any other status ends the run with it (the stage has set the
// run result and handed over the groups a stopped run keeps). Internal to the run layer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/run_status.h"
#include "run/flow_steps.h"
#include "run/run_records.h"
#include "run/similar_flow.h"
#include "scan/result_group_assembly.h"

namespace DP {

struct ProgressBridge;

struct SimilarRun {
    RunTaskContext& ctx;
    ProgressBridge* bridge;
    RunFlowOutput& output;

    // Exact copies.
    std::uint64_t hashedImages = 0;
    std::int64_t hashMs = 0;
    ExactHashBuckets imageBuckets;
    std::uint64_t imageCount = 0;
    std::uint64_t canonicalCount = 0;
    std::vector<SimilarImageGroup> exactGroupsOfAll;
    std::vector<SimilarImageGroup> otherExactGroups;
    // Model and feature cache.
    std::filesystem::path modelPath;
    std::filesystem::path storePath;
    std::string storeText;
    bool useCache = false;
    std::vector<ImageEmbeddingRecord> cachedRecords;
    std::vector<FileEntry> missingEntries;
    // One record per content, cached and embedded.
    std::vector<ImageEmbeddingRecord> allRecords;
    std::int64_t inferMs = 0;
    // Groups.
    std::vector<SimilarImageGroup> similarGroups;
    std::int64_t groupMs = 0;
    std::vector<SimilarImageGroup> finalGroups;
    std::vector<FolderDuplicateGroupInfo> folderGroups;
    std::int64_t folderMs = 0;
};

// Stages, in run order.
std::int32_t CheckSimilarRunInputs(SimilarRun& run);
std::int32_t HashImagesExactly(SimilarRun& run);
std::int32_t SplitExactCopies(SimilarRun& run);
std::int32_t CheckSimilarModelFile(SimilarRun& run);
std::int32_t LoadCachedFeatures(SimilarRun& run);
std::int32_t EmbedMissingImages(SimilarRun& run);
std::int32_t GroupSimilarImages(SimilarRun& run);
std::int32_t MergeExactCopies(SimilarRun& run);
std::int32_t GroupDuplicateFolders(SimilarRun& run);
// Hands the groups and the report figures to the run.
void FinishSimilarOutput(SimilarRun& run);

// Shared by the stages.
// Ends the run as cancelled, handing over `groups`.
std::int32_t StopSimilarRun(SimilarRun& run, std::vector<SimilarImageGroup> groups, const char* stoppingText);
void SimilarCheckpoint(const SimilarRun& run, const char* name, std::uint64_t cached, std::uint64_t missing);

// The pipeline options of the images to embed: the stored profile, the measuring passes of a forced run
// and the storage clamp.
PipelineOptions TuneSimilarPipeline(const RunTaskContext& ctx, std::uint64_t canonicalCount,
                                    const std::vector<FileEntry>& missing);
// The feature store of a model in the cache folder.
std::filesystem::path SimilarFeatureStorePath(const std::filesystem::path& cacheDir,
                                              const std::filesystem::path& modelPath);

}  // namespace DP
