#pragma once

// The records that travel through one engine run: its options, its state,
// what a flow hands back and the record the run report is written from.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/scanned_file.h"
#include "deruravad/run_interface.h"
#include "scan/run_configuration.h"
#include "scan/scan_roots.h"

namespace DP {

class DPDatabaseManager;

// The engine's run options. Both entry points (C options, command line)
// start from these defaults.
struct CliOptions {
    std::string mode = "similar";
    std::string source_type = "local";
    std::string root;  // roots separated by ';'; no built-in default
    std::string cloud_provider;
    std::string cloud_account;
    std::string cloud_root_id;
    std::string cloud_root_path;
    std::string cloud_roots_json;
    std::string db_path = "test.db";
    std::string report_path = "report.html";
    std::string model_path = "models/model1.onnx";
    std::string cache_dir = "cache";
    std::string backend = "auto";
    std::string decoder = "vips";
    std::string decode_mode = "fast";
    bool decode_mode_set = false;
    float threshold = 0.6f;
    std::int32_t topk = 50;
    std::int32_t batch_size = 0;
    std::int32_t hash_threads = 0;
    std::int32_t cloud_thumbnail_threads = 8;
    bool cloud_enable_local_hydration = false;
    bool cloud_allow_full_image_download = false;
    std::int32_t cloud_thumbnail_download_mode = 0;
    bool cloud_thumbnail_ignore_engine_cache = false;
    std::string model_name = "model1.onnx";
    std::int32_t group_mode = 0;
    std::int32_t scan_tick = 0;
    bool help = false;
    bool use_feature_cache = false;
    bool console_output = true;
    std::string log_dir;
    std::string error_log_dir;
    bool enable_error_file = true;
    std::int32_t selection_rule = -1;
    std::int32_t duplicate_selection_rule = -1;
    std::int32_t similar_selection_rule = -1;
    std::string folder_priority_rules;
    std::int32_t file_type_filter = 0;
    std::int32_t min_file_size_kb = 0;
    std::int32_t max_file_size_mb = 100000;
    std::int32_t file_format_mode = 0;
    std::string file_format_text;
    bool ignore_hidden = true;
    bool force_tune = false;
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
    std::int64_t scanMs = 0;
    std::vector<ScannedFile> files;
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
    std::uint64_t imageFiles = 0;
    std::uint64_t processedFiles = 0;
    std::uint64_t failedFiles = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t failedCacheHits = 0;
    std::string cacheVersion;
    std::vector<SimilarImageGroup> groups;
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
};

}  // namespace DP
