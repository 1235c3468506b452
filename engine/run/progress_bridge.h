#pragma once

// Progress and cancel hub of one engine run. A ProgressBridge is a
// ScansProgress, so it is passed wherever a ScansProgress pointer is expected
// (scanner, hashing, database writers), and the run's ProgressChannel, which
// the flows and the cloud stages take; the bridge turns every report into an
// overall percentage and forwards it to the caller's observer, the console and,
// for an attached cloud scan session, the session's progress columns.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/progress_channel.h"
#include "core/run_phase.h"
#include "core/scans_progress.h"
#include "deruravad/run_interface.h"

namespace DP {

struct CliOptions;
class DpCloudDatabaseManager;

// The progress columns of one cloud scan session row.
struct CloudScanProgressRecord {
    std::int64_t sessionId = 0;
    std::string pageCursor;
    std::uint64_t scannedObjectCount = 0;
    std::string activePhase;
    std::uint64_t phaseCurrent = 0;
    std::uint64_t phaseTotal = 0;
    std::int32_t phasePercent = -1;
    std::int32_t overallPercent = -1;
    bool isIndeterminate = false;
    std::uint64_t pendingFolderCount = 0;
    std::uint64_t apiPageCount = 0;
    std::uint64_t retryCount = 0;
    std::string lastProgressMessage;
};

// Writes one progress record to the cloud session row; true on success. Without one set, the record
// goes to DpCloudDatabaseManager::UpdateScanSessionProgress.
using CloudProgressWriter = bool (*)(DpCloudDatabaseManager* database, const CloudScanProgressRecord& record);

struct ProgressBridge : ScansProgress, ProgressChannel {
    void BeginPhase(RunPhase phase, const std::string& message) override;
    void ReportCounts(RunPhase phase, std::uint64_t done, std::uint64_t total) override;
    void ReportMessage(const std::string& message) override;
    void ReportRetry(RunPhase phase, const std::string& detail) override;
    void ReportListing(const CloudListingCounts& counts, bool force) override;
    void ReportThumbnails(std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped, std::uint64_t total,
                          bool force) override;
    void ReportCache(std::uint64_t cached, std::uint64_t missed, std::uint64_t total) override;
    void ReportSummary(const RunSummary& summary) override;
    void AttachCloudSession(DpCloudDatabaseManager* manager, std::int64_t sessionId) override;
    void FinishCloudSession(const std::string& status) override;
    // The run's cancel flag or the bridge's own.
    bool Cancelled() override;

    const CliOptions* options = nullptr;
    DeruravadContext* context = nullptr;
    RunObserver observer;
    std::uint64_t* scannedCounter = nullptr;

    std::mutex mutex;
    RunPhase currentPhase = RunPhase::Run;
    std::string lastMessage;
    // The highest overall percentage reported in currentPhase; later reports of
    // the phase never go below it.
    double phaseOverallExact = -1.0;

    std::int32_t consolePercent = -1;
    std::uint64_t consoleLineLength = 0;
    bool consoleLineOpen = false;
    bool consoleLineFinal = false;
    std::optional<RunPhase> consolePhase;  // the stage the console line shows

    bool isCloud = false;
    DpCloudDatabaseManager* cloudDatabase = nullptr;
    // Set by the cloud run with cloudDatabase; without it nothing is persisted.
    CloudProgressWriter cloudProgressWriter = nullptr;
    std::int64_t sessionId = 0;
    std::string pageCursor;
    std::uint64_t scannedObjectCount = 0;
    std::uint64_t completedFolderCount = 0;
    std::uint64_t pendingFolderCount = 0;
    std::uint64_t apiPageCount = 0;
    std::uint64_t retryCount = 0;
    std::uint64_t thumbnailTotal = 0;
    std::uint64_t thumbnailsReady = 0;
    std::uint64_t thumbnailsFailed = 0;
    std::uint64_t thumbnailsSkipped = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
    std::uint64_t estimatedTotal = 0;
    std::uint64_t lastPersistedActivity = 0;
    RunPhase activePhase = RunPhase::Run;
    std::string lastProgressMessage;
    std::uint64_t phaseCurrent = 0;
    std::uint64_t phaseTotal = 0;
    std::int32_t phasePercent = -1;
    std::int32_t overallPercent = -1;
    bool isIndeterminate = false;
    bool persistedOnce = false;
    std::chrono::steady_clock::time_point lastPersistTime;
};

// Options, context and counter are not owned and must outlive the bridge.
ProgressBridge* CreateProgressBridge(const CliOptions& options, DeruravadContext* context,
                                     const RunObserver& observer, std::uint64_t* scannedCounter);
void DestroyProgressBridge(ProgressBridge* bridge);

void ProgressBridgeBeginStage(ProgressBridge* bridge, RunPhase phase, const std::string& message);
void ProgressBridgeReportMessage(ProgressBridge* bridge, const std::string& text);
void ProgressBridgeReportPercent(ProgressBridge* bridge, std::int32_t percent);
void ProgressBridgeReportStageCounts(ProgressBridge* bridge, RunPhase phase, std::uint64_t done,
                                     std::uint64_t total);
void ProgressBridgeReportStage(ProgressBridge* bridge, RunPhase phase, std::uint64_t done,
                               std::uint64_t total, std::int32_t percent, const std::string& detail,
                               bool force, double exactPercent);
void ProgressBridgeReportCloudScan(ProgressBridge* bridge, std::uint64_t scanned,
                                   std::uint64_t completedFolders, std::uint64_t pendingFolders,
                                   std::uint64_t pages, const std::string& cursor, std::int64_t estimate,
                                   bool force);
void ProgressBridgeReportThumbnails(ProgressBridge* bridge, std::uint64_t ready, std::uint64_t failed,
                                    std::uint64_t skipped, std::uint64_t total, bool force);
void ProgressBridgeReportCache(ProgressBridge* bridge, std::uint64_t cached, std::uint64_t missed,
                               std::uint64_t total);
void ProgressBridgeReportRetry(ProgressBridge* bridge, RunPhase phase, const std::string& detail);
void ProgressBridgeFinishCloudProgress(ProgressBridge* bridge, const std::string& status);
// Must be called with bridge->mutex held.
void ProgressBridgePersistCloudProgress(ProgressBridge* bridge, bool force);

}  // namespace DP
