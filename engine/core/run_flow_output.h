#pragma once

// What a flow hands back to the run task, with the record the run report is written from. The local
// flows and the cloud scan fill them; the run task saves and reports from them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/file_rows_ahead.h"
#include "core/pipeline_records.h"
#include "core/result_group_records.h"

namespace DP {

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
    // A cloud run's session root text as its roots turned out (a folder given by id named by its path
    // once known); empty: the text the session was created with stands.
    std::string sessionRootPath;
    bool reusedPreviousResult = false;
    std::int64_t reusedSessionId = 0;
    bool completeForPartial = false;
    // The `files` rows of the groups, written ahead in a transaction the save takes over (may be null).
    std::unique_ptr<FileRowsAhead> fileRowsAhead;
};

}  // namespace DP
