#pragma once

// The configuration of one run: storage profile, thread counts, pipeline
// sizes, similarity settings, file filter and the model file of a similar run.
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

struct ModelFileRequest {
    std::string explicitPath;
    std::string executableDir;
    std::string appDataDir;
    std::string modelName;
};

struct ModelFileResolution {
    bool found = false;
    std::string path;
    std::string error;
};

// Mode texts as the engine knows them; "similar_image" is taken as "similar".
std::string NormalizeRunMode(const std::string& mode);
void NormalizeRunOptions(CliOptions& options);

// Finds the model file of a similar run and stores it in the options. False
// (status 4 in the result, when given) when there is none. `source` receives
// how it was found ("explicit", "folder", "lookup"; empty when no model is used).
bool ResolveRunModelPath(CliOptions& options, DeruravadRunResult* result, std::string* source = nullptr);
// Logs the model a run uses; call once the run log is open.
void LogRunModelChoice(const CliOptions& options, const std::string& source);
ModelFileResolution ResolveModelFile(const ModelFileRequest& request);
std::string CanonicalModelFileName(const std::string& name);
std::filesystem::path GetExecutableDirectory();

bool IsFolderOnlyLocalRun(const CliOptions& options);

RunPerformanceConfig BuildRunPerformanceConfig(std::uint64_t cores, const CliOptions& options);
FileFilterOptions BuildFileFilterOptions(const CliOptions& options);
RuntimeConfig BuildRuntimeConfig(const CliOptions& options);
void ApplyModelBatchSettings(const CliOptions& options, PipelineOptions& pipeline);

// The most conservative storage profile over the ';'-separated roots.
std::int32_t ProbeRootsStorageProfile(const std::string& rootList);

bool IsBaselineOverrideEnabled();
// The profile named by DP_BASELINE_STORAGE, when it names one.
std::optional<std::int32_t> ReadBaselineStorageProfile();

}  // namespace DP
