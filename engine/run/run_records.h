#pragma once

// The records that travel through one engine run: its options, its state,
// what a flow hands back and the record the run report is written from.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/result_saving.h"
#include "core/run_flow_output.h"
#include "core/run_options.h"
#include "core/run_performance_config.h"
#include "core/scanned_file.h"
#include "deruravad/run_interface.h"
#include "scan/scan_roots.h"

namespace DP {

// Source type of a run over cloud accounts (the other is "local").
constexpr const char* kCloudSource = "cloud";
// Error text of a run the user canceled.
constexpr const char* kCanceledText = "canceled";

class DPDatabaseManager;

// One timed stage of a run ("scan", "hash", "folder_hash", "infer_wall",
// "group", "save", "report").
struct RunStageTiming {
    std::string stage;
    std::int64_t milliseconds = 0;
};

// The embedding pipeline's counters and the options it ran with.
struct RunPipelineStats {
    PipelineRunStats counters;
    std::int32_t batch_size = 0;
    std::int32_t decode_threads = 0;
    std::int32_t intra_threads = 0;
    std::int32_t inter_threads = 0;
};

// One run's state, owned by the run task and handed to sources, modes and flows.
struct RunTaskContext {
    DeruravadContext* context = nullptr;  // its byte is the cancel flag
    DeruravadRunResult* result = nullptr;
    RunObserver observer;
    DPDatabaseManager* database = nullptr;
    CliOptions options;  // a local run's root text is roots.Joined()
    ScanRoots roots;     // the local roots, parsed once at the start of the run
    std::uint64_t cores = 0;
    std::int32_t scanTick = 0;
    std::int64_t sessionId = 0;
    std::uint64_t scannedFileCount = 0;
    std::uint64_t unreadableEntries = 0;       // folders, files and names the walk could not read
    std::vector<std::size_t> unreadableFiles;  // files the hashing could not read (sorted indices into files)
    std::uint64_t sizeLimitedFiles = 0;   // files left out by the minimum or maximum size
    std::int64_t scanMs = 0;
    std::vector<ScannedFile> files;
    ScanFolderNotes folderNotes;  // what the walk saw of the folders
    std::chrono::steady_clock::time_point startTime{};
    RunPerformanceConfig performance;
    RuntimeConfig grouping;  // copy of performance.similarity
    std::vector<RunStageTiming> stageTimings;
    bool pipelineRan = false;
    RunPipelineStats pipelineStats;
    bool usedGpu = false;
    std::string decodeMode;  // "fast" or "quality" as the pipeline used it

    // Everything below the roots the run could not read, in the walk and in the hashing.
    std::uint64_t UnreadableTotal() const { return unreadableEntries + unreadableFiles.size(); }
};

}  // namespace DP
