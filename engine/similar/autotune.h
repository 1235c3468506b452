#pragma once

// Measuring passes that pick pipeline sizes on a sample of the run's own images; forced runs only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pipeline_records.h"
#include "core/run_options.h"

struct AutotuneValueResult {
    std::int32_t value = 0;
    bool ok = false;
};

struct CpuExecTuneResult {
    PipelineOptions options;
    bool ok = false;
};

AutotuneValueResult AutoTuneGpuBatch(const DP::CliOptions& options, const PipelineOptions& pipeline,
                                     const std::vector<FileEntry>& items);
AutotuneValueResult AutoTuneDecodeThreads(const DP::CliOptions& options, const PipelineOptions& pipeline,
                                          const std::vector<FileEntry>& items);
// imagesPerTrial bounds the images each trial runs (0: the whole sample); tests keep the budget small.
CpuExecTuneResult AutoTuneCpuExecution(const DP::CliOptions& options, const PipelineOptions& pipeline,
                                       const std::vector<FileEntry>& items, std::size_t imagesPerTrial = 0);

namespace DP {

struct GpuBatchCandidates {
    bool ok = false;
    std::vector<std::int32_t> batchSizes;
};

struct GpuBatchSkipReason {
    std::string reason;
    std::string detail;
};

GpuBatchCandidates BuildGpuBatchCandidates(const CliOptions& options, const PipelineOptions& pipeline,
                                           std::uint64_t itemCount);
GpuBatchSkipReason ExplainGpuBatchSkip(const CliOptions& options, const PipelineOptions& pipeline,
                                       std::uint64_t itemCount);
// "ssd", "hdd", "removable", "network" or "unknown" for the volume under the path.
std::string StorageWordForPath(const std::string& pathUtf8);

}  // namespace DP
