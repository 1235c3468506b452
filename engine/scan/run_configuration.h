#pragma once

// The configuration of one run: storage profile, thread counts, pipeline
// sizes, similarity settings and file filter.
// Built once at the start of a run and only read afterwards.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/pipeline_records.h"
#include "scan/local_file_filter.h"

namespace DP {
struct CliOptions;
struct DeruravadRunResult;
}  // namespace DP

struct RunPerformanceConfig {
    RunPerformanceConfig();

    RuntimeConfig similarity;
    PipelineOptions pipeline;
    DP::FileFilterOptions fileFilter;
    // DP::CommonUnit::StorageProfile of the scanned roots: 0 unknown, 1 fixed
    // without seek penalty, 2 fixed with seek penalty, 3 removable, 4 network.
    std::int32_t storage_profile = 0;
    std::int32_t scan_threads = 1;
    std::int32_t hash_threads = 1;
};

namespace DP {

bool IsFolderOnlyLocalRun(const CliOptions& options);

RunPerformanceConfig BuildRunPerformanceConfig(std::uint64_t cores, const CliOptions& options);
FileFilterOptions BuildFileFilterOptions(const CliOptions& options);
RuntimeConfig BuildRuntimeConfig(const CliOptions& options);
void ApplyModelBatchSettings(const CliOptions& options, PipelineOptions& pipeline);

// The most conservative storage profile over the ';'-separated roots.
std::int32_t ProbeRootsStorageProfile(const std::string& rootList);

// A requested worker count held to what the machine can use: at most 4 per logical processor and 256.
std::int32_t CapThreadCount(std::int64_t requested, std::uint64_t cores);

bool IsBaselineOverrideEnabled();
// The profile named by DP_BASELINE_STORAGE, when it names one.
std::optional<std::int32_t> ReadBaselineStorageProfile();

}  // namespace DP
