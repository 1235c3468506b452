#pragma once

// One cloud duplicate scan from start to end: the session row, the provider session (stored account and
// access token), a complete listing of every selected root, the reconcile of unseen rows, the duplicate
// groups by provider hash with their members' thumbnails, and the final row. The run layer supplies the
// connection, the options and its progress channel, and saves the groups.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cloudscan/cloud_scan_tree.h"
#include "core/result_group_records.h"
#include "run/cloud_similar_flow.h"
#include "run/run_records.h"

struct sqlite3;

namespace DP {

struct CliOptions;

struct CloudScanRunRequest {
    sqlite3* database = nullptr;  // the run's result-database connection (cloud tables included)
    std::string mode;             // "duplicate" or "similar"
    std::string provider;
    std::string account;  // account id or e-mail
    std::string rootId;
    std::string rootPath;
    std::string rootsJson;
    std::string reportPath;
    std::int32_t listingWorkers = 0;  // 0 or less: 4
    std::uint32_t typeMask = 1;
    std::int32_t scanTick = 0;
    bool printToConsole = false;
    // Mode "similar": the result database (feature cache), the run's options (thumbnails, "--cache-dir")
    // and what the run layer decided for the similar-image flow.
    DPDatabaseManager* resultDatabase = nullptr;
    const CliOptions* options = nullptr;
    CloudSimilarSettings similar;
};

struct CloudScanRunResult {
    std::int32_t code = 0;  // 0, 2, 3, 9 or 11
    std::string message;
    std::vector<SimilarImageGroup> groups;
    std::int64_t cloudSessionId = 0;
    std::uint64_t scanned = 0;
    bool groupsFinal = false;  // the groups are complete for the mode
    bool failed = false;
    std::int64_t cloudElapsedMs = 0;
    bool similarRan = false;  // similarReport holds the similar flow's counters and times
    RunReportData similarReport;
    // The roots the run was given, a Dropbox folder given by id with the path it resolved to.
    std::vector<CloudScanRoot> roots;
};

std::int32_t RunCloudScan(const CloudScanRunRequest& request, ProgressChannel& channel,
                          CloudScanRunResult* result);

}  // namespace DP
