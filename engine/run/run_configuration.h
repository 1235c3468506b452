#pragma once

// Builds the configuration of one run from its options, the processor count and the storage of its
// roots.

#include <cstdint>
#include <optional>
#include <string>

#include "core/pipeline_records.h"
#include "core/run_performance_config.h"

namespace DP {

struct CliOptions;
struct ScanRoots;

bool IsFolderOnlyLocalRun(const CliOptions& options);

// The sizes follow the storage of the run's usable roots (`roots`, parsed at its start; a cloud run's
// are not read).
RunPerformanceConfig BuildRunPerformanceConfig(std::uint64_t cores, const CliOptions& options,
                                               const ScanRoots& roots);
// As above, for a caller without parsed roots: the storage of every root the options' list names.
RunPerformanceConfig BuildRunPerformanceConfig(std::uint64_t cores, const CliOptions& options);
FileFilterOptions BuildFileFilterOptions(const CliOptions& options);
RuntimeConfig BuildRuntimeConfig(const CliOptions& options);
void ApplyModelBatchSettings(const CliOptions& options, PipelineOptions& pipeline);

// The most conservative storage profile over the usable roots' canonical paths; the profile of an empty
// path when there is none.
std::int32_t ProbeRootsStorageProfile(const ScanRoots& roots);
// As above, over the ';'-separated roots of a list.
std::int32_t ProbeRootsStorageProfile(const std::string& rootList);

// A requested worker count held to what the machine can use: at most 4 per logical processor and 256.
std::int32_t CapThreadCount(std::int64_t requested, std::uint64_t cores);

bool IsBaselineOverrideEnabled();
// The profile named by DP_BASELINE_STORAGE, when it names one.
std::optional<std::int32_t> ReadBaselineStorageProfile();

}  // namespace DP
