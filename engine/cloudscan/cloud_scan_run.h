#pragma once

// One cloud duplicate scan from start to end: the session row, the provider session (stored account and
// access token), a complete listing of every selected root, the reconcile of unseen rows, the duplicate
// groups by provider hash with their members' thumbnails, and the final row. The run layer supplies the connection, the options and the
// progress callbacks, and saves the groups.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cloudscan/cloud_scan_tree.h"
#include "cloudscan/cloud_similar_flow.h"
#include "core/result_group_records.h"
#include "scan/run_records.h"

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
    std::function<bool()> cancelRequested;  // the run's cancel flag
    // Mode "similar": the result database (feature cache), the run's options (thumbnails, "--cache-dir")
    // and what the run layer decided for the similar-image flow.
    DPDatabaseManager* resultDatabase = nullptr;
    const CliOptions* options = nullptr;
    CloudSimilarSettings similar;
};

// The progress callbacks of a run; every member may be empty.
struct CloudScanRunCallbacks : CloudScanProgressSink {
    std::function<void(const std::string& phase, const std::string& message)> beginStage;
    // Ties progress to the session row (null manager: untie).
    std::function<void(DpCloudDatabaseManager* manager, std::int64_t sessionId)> attachSession;
    std::function<void(const std::string& status)> finishProgress;
    std::function<void(const std::string& phase, std::uint64_t done, std::uint64_t total)> stageCounts;
    std::function<void(std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped, std::uint64_t total,
                       bool force)>
        thumbnails;
    // A report straight to the caller's observer: phase, percent, exact percent, message, seven counters.
    std::function<void(const char* phase, std::int32_t percent, double exactPercent, const std::string& message,
                       const std::array<std::uint64_t, 7>& counters)>
        notify;
    // Mode "similar": counts of the feature cache (also from worker threads).
    std::function<void(std::uint64_t cached, std::uint64_t missed, std::uint64_t total)> cacheCounts;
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
};

std::int32_t RunCloudScan(const CloudScanRunRequest& request, const CloudScanRunCallbacks& callbacks,
                          CloudScanRunResult* result);

// The "hash_summary" report of the groups found by provider hash (sent even without groups).
void NotifyCloudHashSummary(const CloudScanRunCallbacks& callbacks, const std::vector<SimilarImageGroup>& groups);

}  // namespace DP
