#pragma once

// Per-situation tuning profiles of the embedding pipeline: what a finished similar run used and how fast it
// was, with a proposal for the next run on solid-state storage, and the per-storage clamp of pipeline sizes.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/pipeline_records.h"
#include "core/run_options.h"
#include "core/run_performance_config.h"

namespace DP {

struct RuntimeTuningProfile {
    std::string key;
    std::int32_t batch_size = 16;
    std::int32_t decode_threads = 2;
    std::int32_t max_queue_size = 32;
    std::int32_t intra_threads = 1;
    std::int32_t inter_threads = 1;
    std::string decode_mode = "quality";
    double throughput = 0.0;
    std::uint64_t quick_probe_rejected = 0;
    std::uint64_t decode_failures = 0;
    std::int32_t adaptive_version = 1;
    std::int32_t trial_count = 0;
    std::int32_t stable_count = 0;
    bool locked = false;
    std::int32_t next_batch_size = 0;
    std::int32_t next_decode_threads = 0;
    std::int32_t next_max_queue_size = 0;
};

// What the similar flow hands to the save after a finished pipeline run.
struct RuntimeTuningRunSummary {
    std::uint64_t processed = 0;
    std::uint64_t reader_us = 0;
    std::uint64_t decode_us = 0;
    std::uint64_t preprocess_us = 0;
    std::uint64_t infer_us = 0;
    std::uint64_t feature_write_us = 0;
    std::uint64_t quick_probe_rejected = 0;
    std::uint64_t decode_failures = 0;
    std::uint64_t reader_bytes = 0;
};

// "hdd", "ssd", ... of a PipelineOptions storage class; "unknown" for any other value.
const char* PipelineStorageClassWord(std::int32_t storageClass);

// The model path or root text in weakly canonical absolute form; the text unchanged when that fails.
std::string NormalizeTuningPathText(const std::string& text);

std::string BuildRuntimeTuningKey(const CliOptions& options, const PipelineOptions& pipeline,
                                  std::uint64_t imageCount);
std::filesystem::path RuntimeTuningProfilePath(const CliOptions& options, const std::string& key);

bool ReadRuntimeTuningProfile(const std::filesystem::path& path, const std::string& expectedKey,
                              RuntimeTuningProfile* profile);
bool WriteRuntimeTuningProfile(const std::filesystem::path& path, const RuntimeTuningProfile& profile);

void LoadRuntimeTuningProfile(const CliOptions& options, std::uint64_t imageCount,
                              RunPerformanceConfig* config);
void SaveRuntimeTuningProfile(const CliOptions& options, const PipelineOptions& used,
                              const RuntimeTuningRunSummary& summary, std::uint64_t imageCount);

void ClampTuningByStorage(PipelineOptions* options);

}  // namespace DP
