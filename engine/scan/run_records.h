#pragma once

// The records that travel through one engine run: its options, its state,
// what a flow hands back and the record the run report is written from.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/result_saving.h"
#include "core/scanned_file.h"
#include "deruravad/run_interface.h"
#include "scan/run_configuration.h"
#include "scan/run_option_table.h"
#include "scan/scan_roots.h"

namespace DP {

class DPDatabaseManager;

// The engine's run options: one field per row of the option table, with its default. Both entry points
// (C options, command line) start from these defaults.
struct CliOptions {
#define DP_CLI_OPTION_FIELD(kind, name, value, flag, usage) RunOptionTable::kind name = value;
    DP_RUN_OPTIONS(DP_CLI_OPTION_FIELD)
#undef DP_CLI_OPTION_FIELD
    bool decode_mode_set = false;  // a decode mode was given (else the quality geometry)
    bool help = false;
};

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
    std::uint64_t unreadableEntries = 0;  // folders, files and names the walk or the hash could not read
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
};

// One row of the report's per-format statistics.
struct FormatStatisticsRow {
    std::string format;
    std::uint64_t scanned = 0;
    std::uint64_t embedded = 0;
    std::uint64_t failed = 0;
    std::int64_t decodeMs = 0;
    std::int64_t preprocessMs = 0;
};

// The record the HTML run report is written from.
struct RunReportData {
    std::int32_t modeCode = 0;  // 1 for a "duplicate" run
    RuntimeConfig settings;
    std::int64_t scanMs = 0;
    std::int64_t decodeMs = 0;
    std::int64_t preprocessMs = 0;
    std::int64_t inferenceMs = 0;
    std::int64_t groupingMs = 0;
    std::int64_t reportMs = 0;
    std::int64_t totalMs = 0;
    std::uint64_t scannedFiles = 0;
    std::uint64_t unreadableEntries = 0;
    std::uint64_t sizeLimitedFiles = 0;
    std::uint64_t imageFiles = 0;
    std::uint64_t processedFiles = 0;
    std::uint64_t failedFiles = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t failedCacheHits = 0;
    std::string cacheVersion;
    std::vector<SimilarImageGroup> groups;  // empty: the page shows the groups the flow handed back
    std::filesystem::path reportPath;
    std::filesystem::path errorLogPath;
    std::filesystem::path runLogPath;
    std::vector<FormatStatisticsRow> formatRows;
    std::vector<std::pair<std::string, std::uint64_t>> failureReasons;
    std::vector<std::filesystem::path> pathList;
};

// What a flow hands back to the run task.
struct RunFlowOutput {
    std::vector<SimilarImageGroup> groups;
    std::vector<FolderDuplicateGroupInfo> folderGroups;
    RunReportData report;
    std::uint64_t resultGroupCount = 0;  // file plus folder groups; 0 = count them
    std::int64_t cloudReference = 0;
    bool reusedPreviousResult = false;
    std::int64_t reusedSessionId = 0;
    bool completeForPartial = false;
    // The `files` rows of the groups, written ahead in a transaction the save takes over (may be null).
    std::unique_ptr<FileRowsAhead> fileRowsAhead;
};

}  // namespace DP
