/*
 * Each Report function below updates its phase's counters on the bridge under the mutex, rebuilds
 * the counters text and the overall value, and hands them to ProgressBridgePersistCloudProgress
 * while still holding the lock. Only after releasing the lock does it forward the result to the
 * observer and the console, through Notify or ProgressBridgeReportStage. Persisting needs a cloud
 * bridge, a database and a session id of 1 or more, and uses cloudProgressWriter or the row writer
 * below. Cache reports, retries and the finish always force the write; scan and thumbnail reports
 * pass their caller's force flag.
 */
#include <algorithm>
#include <atomic>

#include "core/cloud_database_manager.h"
#include "run/progress_bridge_parts.h"
#include "run/run_records.h"

// The cloud side of the progress bridge: the session's progress columns, kept under the bridge mutex and
// written to the session row at most every half second or 200 events unless forced.

namespace DP {

using namespace progress_detail;

namespace {

// Compared with the steady_clock gap since the last successful write, cast to nanoseconds.
constexpr std::int64_t kPersistIntervalNs = 500'000'000;
// Growth of the summed activity counters (see ProgressBridgePersistCloudProgress) that allows an
// unforced write before the interval has passed.
constexpr std::uint64_t kPersistActivityStep = 200;
// Without an estimate, one overall point is given per this many scanned objects, up to the scan
// width.
constexpr std::uint64_t kCloudScanObjectsPerPoint = 1000;

// Under the bridge mutex: the counts of a counted cloud phase, the counters text and the overall value.
std::string SetCloudCountedPhaseLocked(ProgressBridge* bridge, std::uint64_t done, std::uint64_t total,
                                       std::int32_t percent) {
    bridge->phaseCurrent = done;
    bridge->phaseTotal = total;
    bridge->phasePercent = percent;
    bridge->isIndeterminate = false;
    // CloudCountersText and CloudOverallPercent read the fields set above and the activePhase set
    // by the caller, so they must run after those assignments.
    bridge->lastProgressMessage = CloudCountersText(bridge);
    bridge->overallPercent = CloudOverallPercent(bridge);
    return bridge->lastProgressMessage;
}

// The default writer: the session row's progress columns.
bool WriteProgressToSessionRow(DpCloudDatabaseManager* database, const CloudScanProgressRecord& progress) {
    // The record's unsigned counts are narrowed with static_cast to the row's signed 64-bit
    // columns.
    CloudScanSessionRecord row;
    row.session_id = progress.sessionId;
    row.page_cursor = progress.pageCursor;
    row.scanned_object_count = static_cast<std::int64_t>(progress.scannedObjectCount);
    row.active_phase = progress.activePhase;
    row.phase_current = static_cast<std::int64_t>(progress.phaseCurrent);
    row.phase_total = static_cast<std::int64_t>(progress.phaseTotal);
    row.phase_percent = progress.phasePercent;
    row.overall_percent = progress.overallPercent;
    row.is_indeterminate = progress.isIndeterminate;
    row.pending_folder_count = static_cast<std::int64_t>(progress.pendingFolderCount);
    row.api_page_count = static_cast<std::int64_t>(progress.apiPageCount);
    row.retry_count = static_cast<std::int64_t>(progress.retryCount);
    row.last_progress_message = progress.lastProgressMessage;
    // The manager's result is returned unchanged, so a failed update leaves the bridge's
    // last-persist state untouched.
    return database->UpdateScanSessionProgress(row);
}

}  // namespace

namespace progress_detail {

// Builds space-separated key=value pairs for the active phase. For example, a scan with 1500
// objects, 3 pending folders, 2 pages, no estimate and no retries gives "scanned=1500
// pending_folders=3 pages=2".
std::string CloudCountersText(const ProgressBridge* bridge) {
    std::string text;
    auto add = [&text](const char* key, std::uint64_t value) {
        if (!text.empty())
            text += ' ';
        text += key;
        text += '=';
        text += std::to_string(value);
    };
    const RunPhase phase = bridge->activePhase;
    if (phase == RunPhase::Scan) {
        add("scanned", bridge->scannedObjectCount);
        add("pending_folders", bridge->pendingFolderCount);
        add("pages", bridge->apiPageCount);
        // The estimate and the retry count appear only when they are nonzero.
        if (bridge->estimatedTotal != 0)
            add("estimated_total", bridge->estimatedTotal);
        if (bridge->retryCount != 0)
            add("retries", bridge->retryCount);
    } else if (phase == RunPhase::Thumbnail) {
        add("ready", bridge->thumbnailsReady);
        add("failed", bridge->thumbnailsFailed);
        add("skipped", bridge->thumbnailsSkipped);
        add("total", bridge->thumbnailTotal);
    } else if (phase == RunPhase::Cache) {
        add("cached", bridge->cacheHits);
        add("missed", bridge->cacheMisses);
        add("total", bridge->phaseTotal);
    } else if (bridge->retryCount != 0) {
        add("retries", bridge->retryCount);
    }
    return text;
}

}  // namespace progress_detail

void ProgressBridgeReportCloudScan(ProgressBridge* bridge, std::uint64_t scanned,
                                   std::uint64_t completedFolders, std::uint64_t pendingFolders,
                                   std::uint64_t pages, const std::string& cursor, std::int64_t estimate,
                                   bool force) {
    if (!bridge)
        return;
    const bool similar = bridge->options && bridge->options->mode == "similar";
    // Width is the highest overall value an unestimated scan can reach, and it is also stored as
    // the phase total even when an estimate exists.
    const std::uint64_t width = similar ? 15 : 40;
    std::int32_t percent = -1;
    std::int32_t overall = -1;
    double overallExact = -1.0;
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->activePhase = RunPhase::Scan;
        bridge->scannedObjectCount = scanned;
        bridge->completedFolderCount = completedFolders;
        bridge->pendingFolderCount = pendingFolders;
        bridge->apiPageCount = pages;
        bridge->pageCursor = cursor;
        // With an estimate, the whole overall value comes from the whole percent and the exact
        // value from the exact percent. For example, 250 scanned of 1000 estimated gives 25% of
        // the scan band.
        if (estimate != 0) {
            const auto estimateCount = static_cast<std::uint64_t>(estimate);
            percent = PercentFromCounts(scanned, estimateCount);
            const double exact = ExactPercentFromCounts(scanned, estimateCount);
            bridge->estimatedTotal = estimateCount;
            overall = WholePercent(OverallPercent(bridge->options, RunPhase::Scan, percent));
            overallExact = OverallPercent(bridge->options, RunPhase::Scan, exact);
        } else {
            // Without an estimate, the value climbs one point per 1000 objects from 1 and is used
            // directly as the overall value, bypassing the plan. For example, 12,345 scanned at
            // width 40 gives 13 overall and a phase percent of 13*100/40 = 32; at 39,000 or more
            // it stops at 40 and the phase shows 100.
            const std::uint64_t value = std::min(scanned / kCloudScanObjectsPerPoint + 1, width);
            overall = static_cast<std::int32_t>(value);
            overallExact = static_cast<double>(value);
            percent = value >= width ? 100 : static_cast<std::int32_t>(value * 100 / width);
            bridge->estimatedTotal = 0;
        }
        // Scan reports always clear the indeterminate flag, so CloudOverallPercent's
        // estimated-scan branch does not apply to their values.
        bridge->isIndeterminate = false;
        bridge->phaseCurrent = scanned;
        bridge->phaseTotal = width;
        bridge->phasePercent = percent;
        bridge->lastProgressMessage = CloudCountersText(bridge);
        bridge->overallPercent = overall;
        detail = bridge->lastProgressMessage;
        // Called inside the lock, as ProgressBridgePersistCloudProgress requires.
        ProgressBridgePersistCloudProgress(bridge, force);
    }
    // The atomic_ref store lets other threads read the shared counter without tearing; relaxed
    // order gives no ordering with the other fields.
    if (bridge->scannedCounter)
        std::atomic_ref<std::uint64_t>(*bridge->scannedCounter).store(scanned, std::memory_order_relaxed);
    // Notify and the console run after the lock is released. PrintOpenLine takes the same
    // non-recursive mutex, so calling it inside the block would deadlock.
    Notify(bridge, RunPhase::Scan, scanned, width, overall, overallExact, detail);
    if (ConsoleOn(bridge))
        PrintOpenLine(bridge, ScanLine(scanned, percent));
}

void ProgressBridgeReportThumbnails(ProgressBridge* bridge, std::uint64_t ready, std::uint64_t failed,
                                    std::uint64_t skipped, std::uint64_t total, bool force) {
    if (!bridge)
        return;
    // Failed and skipped thumbnails count as done. The percentages depend only on the arguments,
    // so they are computed outside the lock.
    const std::uint64_t done = ready + failed + skipped;
    const std::int32_t percent = PercentFromCounts(done, total);
    const double exact = ExactPercentFromCounts(done, total);
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->activePhase = RunPhase::Thumbnail;
        bridge->thumbnailTotal = total;
        bridge->thumbnailsReady = ready;
        bridge->thumbnailsFailed = failed;
        bridge->thumbnailsSkipped = skipped;
        detail = SetCloudCountedPhaseLocked(bridge, done, total, percent);
        ProgressBridgePersistCloudProgress(bridge, force);
    }
    // ReportStage receives the caller's force flag and the exact percent and handles the observer
    // and console side.
    ProgressBridgeReportStage(bridge, RunPhase::Thumbnail, done, total, percent, detail, force, exact);
}

void ProgressBridgeReportCache(ProgressBridge* bridge, std::uint64_t cached, std::uint64_t missed,
                               std::uint64_t total) {
    if (!bridge)
        return;
    const std::uint64_t done = cached + missed;
    const std::int32_t percent = PercentFromCounts(done, total);
    const double exact = ExactPercentFromCounts(done, total);
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->activePhase = RunPhase::Cache;
        bridge->cacheHits = cached;
        bridge->cacheMisses = missed;
        detail = SetCloudCountedPhaseLocked(bridge, done, total, percent);
        // Cache counts are always persisted and reported with force.
        ProgressBridgePersistCloudProgress(bridge, true);
    }
    ProgressBridgeReportStage(bridge, RunPhase::Cache, done, total, percent, detail, true, exact);
}

// Retries update only the session columns; nothing goes to the observer or the console.
// phasePercent keeps whatever the last counted report set, and the overall value is recomputed
// from it for the given phase.
void ProgressBridgeReportRetry(ProgressBridge* bridge, RunPhase phase, const std::string& detail) {
    if (!bridge)
        return;
    std::lock_guard<std::mutex> lock(bridge->mutex);
    bridge->activePhase = phase;
    ++bridge->retryCount;
    // When the detail is empty, the counters text is used instead, and it now includes the retry
    // count.
    bridge->lastProgressMessage = detail.empty() ? CloudCountersText(bridge) : detail;
    bridge->overallPercent = CloudOverallPercent(bridge);
    ProgressBridgePersistCloudProgress(bridge, true);
}

void ProgressBridgeFinishCloudProgress(ProgressBridge* bridge, const std::string& status) {
    if (!bridge)
        return;
    std::lock_guard<std::mutex> lock(bridge->mutex);
    // Only "completed" sets the percentages to 100; any other status stores the last values as
    // they are.
    if (status == "completed") {
        bridge->phasePercent = 100;
        bridge->overallPercent = 100;
        bridge->isIndeterminate = false;
    }
    ProgressBridgePersistCloudProgress(bridge, true);
}

void ProgressBridgePersistCloudProgress(ProgressBridge* bridge, bool force) {
    if (!bridge || !bridge->isCloud || !bridge->cloudDatabase || bridge->sessionId < 1)
        return;
    CloudProgressWriter writer = bridge->cloudProgressWriter;
    if (!writer)
        writer = &WriteProgressToSessionRow;
    const auto now = std::chrono::steady_clock::now();
    // The activity value sums every counter that grows during the run, so progress in any cloud
    // phase counts toward the 200-event step.
    const std::uint64_t activity = bridge->scannedObjectCount + bridge->apiPageCount + bridge->retryCount +
                                   bridge->thumbnailTotal + bridge->thumbnailsReady +
                                   bridge->thumbnailsFailed + bridge->thumbnailsSkipped + bridge->cacheHits +
                                   bridge->cacheMisses;
    // The first write and forced writes skip the throttle. An unforced write is skipped only while
    // both the interval and the activity step are still short. For example, if the last write was
    // at activity 1000, a report 0.2 s later at 1150 is skipped, while one at 1200 is written.
    if (!force && bridge->persistedOnce) {
        const auto sinceLast =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - bridge->lastPersistTime).count();
        if (sinceLast < kPersistIntervalNs && activity < bridge->lastPersistedActivity + kPersistActivityStep)
            return;
    }
    CloudScanProgressRecord record;
    record.sessionId = bridge->sessionId;
    record.pageCursor = bridge->pageCursor;
    record.scannedObjectCount = bridge->scannedObjectCount;
    record.activePhase = RunPhaseName(bridge->activePhase);
    record.phaseCurrent = bridge->phaseCurrent;
    record.phaseTotal = bridge->phaseTotal;
    record.phasePercent = bridge->phasePercent;
    record.overallPercent = bridge->overallPercent;
    record.isIndeterminate = bridge->isIndeterminate;
    record.pendingFolderCount = bridge->pendingFolderCount;
    record.apiPageCount = bridge->apiPageCount;
    record.retryCount = bridge->retryCount;
    record.lastProgressMessage = bridge->lastProgressMessage;
    // The time and activity of the last write change only on success, so the throttle keeps
    // measuring from the last write that succeeded.
    if (!writer(bridge->cloudDatabase, record))
        return;
    bridge->lastPersistTime = now;
    bridge->lastPersistedActivity = activity;
    bridge->persistedOnce = true;
}

}  // namespace DP
