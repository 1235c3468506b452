#include "run/progress_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "core/cloud_database_manager.h"
#include "core/dp_log_manager.h"
#include "run/scan_phase_plan.h"
#include "scan/run_records.h"

#include <spdlog/spdlog.h>

namespace DP {

static void ReportStageNamed(ProgressBridge* bridge, const std::string& phase, std::uint64_t done,
                             std::uint64_t total, std::int32_t percent, const std::string& detail, bool force,
                             double exactPercent);
static void ReportStageCountsNamed(ProgressBridge* bridge, const std::string& phase, std::uint64_t done,
                                   std::uint64_t total);
namespace {

constexpr const char* kCloudSource = "cloud";
constexpr std::uint32_t kFolderTypeBit = 32;
constexpr std::int64_t kPersistIntervalNs = 500'000'000;
constexpr std::uint64_t kPersistActivityStep = 200;
constexpr std::uint64_t kCloudScanObjectsPerPoint = 1000;

bool IsCloud(const CliOptions* options) {
    return options && options->source_type == kCloudSource;
}

bool ConsoleOn(const ProgressBridge* bridge) {
    return bridge->options && bridge->options->console_output;
}

void RefreshCancel(ProgressBridge* bridge) {
    // A cancel request is never taken back, so the copy only ever turns on.
    if (bridge->context && bridge->context->cancel.load(std::memory_order_relaxed) != 0)
        bridge->cancelled.exchange(true);
}

std::int32_t PercentFromCounts(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return -1;
    if (done >= total)
        return 100;
    const auto value = static_cast<std::int32_t>(done * 100 / total);
    if (value < 0)
        return -1;
    return std::min(value, 100);
}

double ExactPercentFromCounts(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return -1.0;
    if (done >= total)
        return 100.0;
    return std::clamp(static_cast<double>(done) * 100.0 / static_cast<double>(total), 0.0, 100.0);
}

std::vector<ScanPhaseRule> RuntimePlan(const CliOptions& options) {
    const auto filter = static_cast<std::uint32_t>(options.file_type_filter);
    const bool withFolders = (filter & kFolderTypeBit) != 0;
    const bool folderOnly = options.source_type == "local" && options.file_type_filter == 32;
    return BuildRuntimeScanPhasePlan(options.source_type, options.mode, withFolders, folderOnly);
}

// Overall percentage of a reported phase at a phase percentage (negative: unknown).
double OverallPercent(const ProgressBridge* bridge, const std::string& phase, double phasePercent) {
    if (!bridge->options)
        return -1.0;
    const CliOptions& options = *bridge->options;
    const std::string resolved = ResolveProgressPlanPhase(options.source_type, options.mode, phase);
    const std::vector<ScanPhaseRule> plan = RuntimePlan(options);
    const std::int32_t start = PhaseStartPercent(plan, resolved);
    if (start < 0)
        return -1.0;
    // Work folded into inference holds the overall value at the start of its band.
    if (resolved == ScanPhase::kInfer && phase != ScanPhase::kInfer)
        return start;
    if (phasePercent < 0.0)
        return start;
    return ComputeOverallPercentExact(plan, resolved, phasePercent);
}

// Keeps the overall value of the current phase from going back: reports
// without a percentage of their own would fall back to the band start, and
// workers on several threads may deliver their counts out of order.
double HoldPhaseOverall(ProgressBridge* bridge, const std::string& phase, double overallExact) {
    std::lock_guard<std::mutex> lock(bridge->mutex);
    if (bridge->currentPhase != phase || overallExact < 0.0)
        return overallExact;
    if (bridge->phaseOverallExact > overallExact)
        return bridge->phaseOverallExact;
    bridge->phaseOverallExact = overallExact;
    return overallExact;
}

std::int32_t WholePercent(double exact) {
    return exact < 0.0 ? -1 : static_cast<std::int32_t>(exact);
}

void Notify(const ProgressBridge* bridge, const std::string& phase, std::uint64_t done, std::uint64_t total,
            std::int32_t percent, double exact, const std::string& message) {
    if (!bridge->observer.callback)
        return;
    DeruravadProgressInfo info{};
    info.phase = phase.c_str();
    info.done = done;
    info.total = total;
    info.percent = percent;
    info.percent_exact = exact < 0.0 ? static_cast<double>(percent) : exact;
    info.message = message.empty() ? nullptr : message.c_str();
    bridge->observer.callback(&info, bridge->observer.user);
}

// --- cloud state (callers hold the mutex) ---

std::string CloudCountersText(const ProgressBridge* bridge) {
    std::string text;
    auto add = [&text](const char* key, std::uint64_t value) {
        if (!text.empty())
            text += ' ';
        text += key;
        text += '=';
        text += std::to_string(value);
    };
    const std::string& phase = bridge->activePhase;
    if (phase == "scan") {
        add("scanned", bridge->scannedObjectCount);
        add("pending_folders", bridge->pendingFolderCount);
        add("pages", bridge->apiPageCount);
        if (bridge->estimatedTotal != 0)
            add("estimated_total", bridge->estimatedTotal);
        if (bridge->retryCount != 0)
            add("retries", bridge->retryCount);
    } else if (phase == "thumbnail") {
        add("ready", bridge->thumbnailsReady);
        add("failed", bridge->thumbnailsFailed);
        add("skipped", bridge->thumbnailsSkipped);
        add("total", bridge->thumbnailTotal);
    } else if (phase == "cache") {
        add("cached", bridge->cacheHits);
        add("missed", bridge->cacheMisses);
        add("total", bridge->phaseTotal);
    } else if (bridge->retryCount != 0) {
        add("retries", bridge->retryCount);
    }
    return text;
}

std::int32_t CloudOverallPercent(const ProgressBridge* bridge) {
    if (!bridge->options)
        return -1;
    const CliOptions& options = *bridge->options;
    const bool similar = options.mode == "similar";
    const std::string resolved =
        ResolveProgressPlanPhase(kCloudSource, similar ? "similar" : "duplicate", bridge->activePhase);
    std::int64_t start = 0;
    std::int64_t span = 0;
    if (IsCloud(&options)) {
        const std::vector<ScanPhaseRule> plan = RuntimePlan(options);
        const std::int32_t bandStart = PhaseStartPercent(plan, resolved);
        const std::int32_t bandEnd = PhaseEndPercent(plan, resolved);
        if (bandStart >= 0) {
            start = bandStart;
            span = bandEnd >= bandStart ? bandEnd - bandStart : 0;
        }
    }
    if (span <= 0)
        return -1;
    std::int64_t q = bridge->phasePercent < 0 ? -1 : std::min<std::int64_t>(bridge->phasePercent, 100);
    if (similar && resolved == ScanPhase::kInfer && bridge->activePhase != ScanPhase::kInfer)
        q = 0;
    if (bridge->activePhase == ScanPhase::kScan && bridge->isIndeterminate) {
        const std::uint64_t estimate =
            bridge->scannedObjectCount / 40 + 2 * bridge->apiPageCount + 4 * bridge->completedFolderCount;
        q = static_cast<std::int64_t>(std::min<std::uint64_t>(estimate, 80));
    }
    if (q < 0)
        q = 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(start + q * span / 100, 0, 100));
}

// --- console display ---

const char* StageLabel(bool cloud, const std::string& phase) {
    struct Label {
        const char* phase;
        const char* cloud;
        const char* local;
    };
    static constexpr Label kLabels[] = {
        {"scan", "Scan", "Run"},         {"hash", "Run", "Hash"},     {"thumbnail", "Thumbnail", "Run"},
        {"cache", "Cache", "Infer"},     {"infer", "Infer", "Infer"}, {"group", "Group", "Group"},
        {"folder_hash", "Run", "Group"}, {"report", "Run", "Report"},
    };
    for (const Label& label : kLabels) {
        if (phase == label.phase)
            return cloud ? label.cloud : label.local;
    }
    return "Run";
}

std::pair<int, int> StageStep(const CliOptions& options, const std::string& phase) {
    struct Step {
        const char* phase;
        int index;
    };
    auto find = [&phase](std::initializer_list<Step> steps, int count) {
        for (const Step& step : steps) {
            if (phase == step.phase)
                return std::make_pair(step.index, count);
        }
        return std::make_pair(0, count);
    };
    const bool cloud = IsCloud(&options);
    if (cloud && options.mode == "similar")
        return find({{"scan", 1}, {"thumbnail", 2}, {"cache", 3}, {"infer", 4}, {"group", 5}}, 5);
    if (cloud)
        return find({{"scan", 1}, {"group", 2}}, 2);
    if (options.source_type == "local" && options.file_type_filter == 32)
        return find({{"folder_hash", 1}, {"report", 2}}, 2);
    if (options.mode == "similar")
        return find({{"hash", 1}, {"cache", 2}, {"infer", 2}, {"group", 3}, {"report", 4}}, 4);
    if (options.mode == "duplicate")
        return find({{"hash", 1}, {"folder_hash", 2}, {"report", 3}}, 3);
    return {0, 0};
}

std::string StageLine(const ProgressBridge* bridge, const std::string& phase, std::int32_t percent) {
    const CliOptions& options = *bridge->options;
    std::string line = StageLabel(IsCloud(&options), phase);
    line += " Progress: ";
    line += std::to_string(percent);
    line += '%';
    const auto [index, count] = StageStep(options, phase);
    if (index >= 1 && count >= 1)
        line += " (" + std::to_string(index) + "/" + std::to_string(count) + ")";
    return line;
}

void PrintLineLocked(ProgressBridge* bridge, const std::string& line) {
    std::printf("\r%s", line.c_str());
    if (bridge->consoleLineLength > line.size()) {
        const std::string blanks(bridge->consoleLineLength - line.size(), ' ');
        std::printf("%s", blanks.c_str());
        std::printf("\r%s", line.c_str());
    }
    std::fflush(stdout);
    bridge->consoleLineLength = line.size();
    bridge->consoleLineOpen = true;
}

void PrintOpenLine(ProgressBridge* bridge, const std::string& line) {
    std::lock_guard<std::mutex> lock(bridge->mutex);
    if (bridge->consoleLineFinal) {
        std::printf("\n");
        bridge->consoleLineLength = 0;
        bridge->consoleLineOpen = false;
        bridge->consoleLineFinal = false;
    }
    PrintLineLocked(bridge, line);
}

void PrintFinalLine(ProgressBridge* bridge, const std::string& line) {
    std::lock_guard<std::mutex> lock(bridge->mutex);
    PrintLineLocked(bridge, line);
    bridge->consoleLineOpen = true;
    bridge->consoleLineFinal = true;
}

void FinishStageLine(ProgressBridge* bridge) {
    if (!ConsoleOn(bridge))
        return;
    std::string phase;
    std::int32_t percent = -1;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        phase = bridge->consolePhase;
        percent = bridge->consolePercent;
    }
    if (phase.empty() || phase == ScanPhase::kScan || percent < 0 || percent > 99)
        return;
    PrintOpenLine(bridge, StageLine(bridge, phase, 100));
    std::lock_guard<std::mutex> lock(bridge->mutex);
    bridge->consolePercent = 100;
}

std::string ScanLine(std::uint64_t done, std::int32_t percent) {
    std::string line = "Scanning files: " + std::to_string(done);
    if (percent >= 0)
        line += " (" + std::to_string(percent) + "%)";
    return line;
}

// Under the bridge mutex: the counts of a counted cloud phase, the counters text and the overall value.
std::string SetCloudCountedPhaseLocked(ProgressBridge* bridge, std::uint64_t done, std::uint64_t total,
                                       std::int32_t percent) {
    bridge->phaseCurrent = done;
    bridge->phaseTotal = total;
    bridge->phasePercent = percent;
    bridge->isIndeterminate = false;
    bridge->lastProgressMessage = CloudCountersText(bridge);
    bridge->overallPercent = CloudOverallPercent(bridge);
    return bridge->lastProgressMessage;
}

}  // namespace

namespace {

// The default writer: the session row's progress columns.
bool WriteProgressToSessionRow(DpCloudDatabaseManager* database, const CloudScanProgressRecord& progress) {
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
    return database->UpdateScanSessionProgress(row);
}

}  // namespace

ProgressBridge* CreateProgressBridge(const CliOptions& options, DeruravadContext* context,
                                     const RunObserver& observer, std::uint64_t* scannedCounter) {
    auto* bridge = new ProgressBridge();
    bridge->options = &options;
    bridge->context = context;
    bridge->observer = observer;
    bridge->scannedCounter = scannedCounter;
    bridge->isCloud = IsCloud(&options);
    bridge->lastPersistTime = std::chrono::steady_clock::now();
    bridge->onPercent = [bridge](std::int32_t percent) { ProgressBridgeReportPercent(bridge, percent); };
    bridge->onStage = [bridge](const std::string& message) { ProgressBridgeReportMessage(bridge, message); };
    bridge->onStageProgress = [bridge](const std::string& phase, std::uint64_t done, std::uint64_t total) {
        ReportStageCountsNamed(bridge, phase, done, total);
    };
    bridge->isCancelled = [bridge]() {
        return bridge->context && bridge->context->cancel.load(std::memory_order_relaxed) != 0;
    };
    return bridge;
}

void DestroyProgressBridge(ProgressBridge* bridge) {
    delete bridge;
}

static void ReportStageNamed(ProgressBridge* bridge, const std::string& phase, std::uint64_t done,
                             std::uint64_t total, std::int32_t percent, const std::string& detail, bool force,
                             double exactPercent) {
    if (!bridge)
        return;
    RefreshCancel(bridge);
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        if (bridge->currentPhase != phase)
            bridge->phaseOverallExact = -1.0;
        bridge->currentPhase = phase;
        if (bridge->isCloud) {
            bridge->activePhase = phase;
            bridge->phaseCurrent = done;
            bridge->phaseTotal = total;
            bridge->phasePercent = percent < 0 ? -1 : std::min(percent, 100);
            bridge->isIndeterminate = phase == ScanPhase::kScan && total == 0;
            bridge->lastProgressMessage = detail.empty() ? CloudCountersText(bridge) : detail;
            bridge->overallPercent = CloudOverallPercent(bridge);
            ProgressBridgePersistCloudProgress(bridge, force);
        }
    }
    const double at = exactPercent >= 0.0 ? exactPercent : static_cast<double>(percent);
    double overallExact = OverallPercent(bridge, phase, at);
    std::int32_t overall = WholePercent(overallExact);
    if (phase == ScanPhase::kScan && total == 0 && !IsCloud(bridge->options)) {
        overallExact = -1.0;
        overall = -1;
    }
    overallExact = HoldPhaseOverall(bridge, phase, overallExact);
    overall = WholePercent(overallExact);
    Notify(bridge, phase, done, total, overall, overallExact, detail);

    if (!ConsoleOn(bridge))
        return;
    if (phase == ScanPhase::kScan) {
        PrintOpenLine(bridge, ScanLine(done, percent));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        if (percent < 0 || percent == bridge->consolePercent)
            return;
        bridge->consolePercent = percent;
        bridge->consolePhase = phase;
    }
    PrintOpenLine(bridge, StageLine(bridge, phase, percent));
}

static void ReportStageCountsNamed(ProgressBridge* bridge, const std::string& phase, std::uint64_t done,
                                   std::uint64_t total) {
    if (!bridge)
        return;
    std::int32_t percent = PercentFromCounts(done, total);
    double exact = ExactPercentFromCounts(done, total);
    const bool cloud = IsCloud(bridge->options);
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        if (total == 0 && phase == ScanPhase::kScan && cloud) {
            percent = bridge->phasePercent;
            exact = static_cast<double>(percent);
            total = bridge->phaseTotal;
        }
        if (cloud && bridge->activePhase == phase)
            detail = bridge->lastProgressMessage;
    }
    if (phase == ScanPhase::kScan && bridge->scannedCounter)
        std::atomic_ref<std::uint64_t>(*bridge->scannedCounter).store(done, std::memory_order_relaxed);
    ReportStageNamed(bridge, phase, done, total, percent, detail, false, exact);
}

void ProgressBridgeReportPercent(ProgressBridge* bridge, std::int32_t percent) {
    if (!bridge)
        return;
    RefreshCancel(bridge);
    std::string phase;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        phase = bridge->currentPhase;
    }
    const double exact =
        HoldPhaseOverall(bridge, phase, OverallPercent(bridge, phase, static_cast<double>(percent)));
    Notify(bridge, phase, 0, 0, WholePercent(exact), exact, std::string());
}

void ProgressBridgeReportMessage(ProgressBridge* bridge, const std::string& text) {
    if (!bridge)
        return;
    RefreshCancel(bridge);
    std::string phase;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        phase = bridge->currentPhase;
    }
    const double exact = HoldPhaseOverall(bridge, phase, OverallPercent(bridge, phase, -1.0));
    Notify(bridge, phase, 0, 0, WholePercent(exact), exact, text);
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        if (bridge->lastMessage != text)
            bridge->lastMessage = text;
    }
    if (!ConsoleOn(bridge))
        return;
    if (text == "Scan finished")
        PrintFinalLine(bridge, "Scanning: 100%");
    else if (text == "Completed")
        FinishStageLine(bridge);
}

static void BeginStageNamed(ProgressBridge* bridge, const std::string& phase, const std::string& message) {
    if (!bridge)
        return;
    if (auto* log = DPLogManager::logger())
        log->info("[ProgressStageStart] phase={}", phase);
    const bool console = ConsoleOn(bridge);
    if (phase != ScanPhase::kScan && console) {
        FinishStageLine(bridge);
        std::lock_guard<std::mutex> lock(bridge->mutex);
        if (bridge->consoleLineOpen && !bridge->consoleLineFinal) {
            std::printf("\n");
            std::fflush(stdout);
            bridge->consoleLineLength = 0;
            bridge->consoleLineOpen = false;
        }
        bridge->consolePhase = phase;
    }
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->consolePercent = -1;
        bridge->currentPhase = phase;
        bridge->phaseOverallExact = -1.0;
        if (bridge->isCloud) {
            bridge->activePhase = phase;
            bridge->phaseCurrent = 0;
            bridge->phaseTotal = 0;
            bridge->phasePercent = -1;
            bridge->isIndeterminate = phase == ScanPhase::kScan;
            bridge->lastProgressMessage = CloudCountersText(bridge);
            bridge->overallPercent = CloudOverallPercent(bridge);
            ProgressBridgePersistCloudProgress(bridge, true);
        }
    }
    if (phase != ScanPhase::kScan && console) {
        PrintOpenLine(bridge, StageLine(bridge, phase, 0));
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->consolePercent = 0;
    }
    ProgressBridgeReportMessage(bridge, message);
}

void ProgressBridgeReportCloudScan(ProgressBridge* bridge, std::uint64_t scanned,
                                   std::uint64_t completedFolders, std::uint64_t pendingFolders,
                                   std::uint64_t pages, const std::string& cursor, std::int64_t estimate,
                                   bool force) {
    if (!bridge)
        return;
    const bool similar = bridge->options && bridge->options->mode == "similar";
    const std::uint64_t width = similar ? 15 : 40;
    std::int32_t percent = -1;
    std::int32_t overall = -1;
    double overallExact = -1.0;
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->activePhase = ScanPhase::kScan;
        bridge->scannedObjectCount = scanned;
        bridge->completedFolderCount = completedFolders;
        bridge->pendingFolderCount = pendingFolders;
        bridge->apiPageCount = pages;
        bridge->pageCursor = cursor;
        if (estimate != 0) {
            const auto estimateCount = static_cast<std::uint64_t>(estimate);
            percent = PercentFromCounts(scanned, estimateCount);
            const double exact = ExactPercentFromCounts(scanned, estimateCount);
            bridge->estimatedTotal = estimateCount;
            overall = WholePercent(OverallPercent(bridge, ScanPhase::kScan, percent));
            overallExact = OverallPercent(bridge, ScanPhase::kScan, exact);
        } else {
            const std::uint64_t value = std::min(scanned / kCloudScanObjectsPerPoint + 1, width);
            overall = static_cast<std::int32_t>(value);
            overallExact = static_cast<double>(value);
            percent = value >= width ? 100 : static_cast<std::int32_t>(value * 100 / width);
            bridge->estimatedTotal = 0;
        }
        bridge->isIndeterminate = false;
        bridge->phaseCurrent = scanned;
        bridge->phaseTotal = width;
        bridge->phasePercent = percent;
        bridge->lastProgressMessage = CloudCountersText(bridge);
        bridge->overallPercent = overall;
        detail = bridge->lastProgressMessage;
        ProgressBridgePersistCloudProgress(bridge, force);
    }
    if (bridge->scannedCounter)
        std::atomic_ref<std::uint64_t>(*bridge->scannedCounter).store(scanned, std::memory_order_relaxed);
    Notify(bridge, ScanPhase::kScan, scanned, width, overall, overallExact, detail);
    if (ConsoleOn(bridge))
        PrintOpenLine(bridge, ScanLine(scanned, percent));
}

void ProgressBridgeReportThumbnails(ProgressBridge* bridge, std::uint64_t ready, std::uint64_t failed,
                                    std::uint64_t skipped, std::uint64_t total, bool force) {
    if (!bridge)
        return;
    const std::uint64_t done = ready + failed + skipped;
    const std::int32_t percent = PercentFromCounts(done, total);
    const double exact = ExactPercentFromCounts(done, total);
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->activePhase = ScanPhase::kThumbnail;
        bridge->thumbnailTotal = total;
        bridge->thumbnailsReady = ready;
        bridge->thumbnailsFailed = failed;
        bridge->thumbnailsSkipped = skipped;
        detail = SetCloudCountedPhaseLocked(bridge, done, total, percent);
        ProgressBridgePersistCloudProgress(bridge, force);
    }
    ReportStageNamed(bridge, ScanPhase::kThumbnail, done, total, percent, detail, force, exact);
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
        bridge->activePhase = RunPhaseName(RunPhase::Cache);
        bridge->cacheHits = cached;
        bridge->cacheMisses = missed;
        detail = SetCloudCountedPhaseLocked(bridge, done, total, percent);
        ProgressBridgePersistCloudProgress(bridge, true);
    }
    ReportStageNamed(bridge, RunPhaseName(RunPhase::Cache), done, total, percent, detail, true, exact);
}

static void ReportRetryNamed(ProgressBridge* bridge, const std::string& phase, const std::string& detail) {
    if (!bridge)
        return;
    std::lock_guard<std::mutex> lock(bridge->mutex);
    bridge->activePhase = phase;
    ++bridge->retryCount;
    bridge->lastProgressMessage = detail.empty() ? CloudCountersText(bridge) : detail;
    bridge->overallPercent = CloudOverallPercent(bridge);
    ProgressBridgePersistCloudProgress(bridge, true);
}

void ProgressBridgeFinishCloudProgress(ProgressBridge* bridge, const std::string& status) {
    if (!bridge)
        return;
    std::lock_guard<std::mutex> lock(bridge->mutex);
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
    const std::uint64_t activity = bridge->scannedObjectCount + bridge->apiPageCount + bridge->retryCount +
                                   bridge->thumbnailTotal + bridge->thumbnailsReady +
                                   bridge->thumbnailsFailed + bridge->thumbnailsSkipped + bridge->cacheHits +
                                   bridge->cacheMisses;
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
    record.activePhase = bridge->activePhase;
    record.phaseCurrent = bridge->phaseCurrent;
    record.phaseTotal = bridge->phaseTotal;
    record.phasePercent = bridge->phasePercent;
    record.overallPercent = bridge->overallPercent;
    record.isIndeterminate = bridge->isIndeterminate;
    record.pendingFolderCount = bridge->pendingFolderCount;
    record.apiPageCount = bridge->apiPageCount;
    record.retryCount = bridge->retryCount;
    record.lastProgressMessage = bridge->lastProgressMessage;
    if (!writer(bridge->cloudDatabase, record))
        return;
    bridge->lastPersistTime = now;
    bridge->lastPersistedActivity = activity;
    bridge->persistedOnce = true;
}

void ProgressBridgeBeginStage(ProgressBridge* bridge, RunPhase phase, const std::string& message) {
    BeginStageNamed(bridge, RunPhaseName(phase), message);
}

void ProgressBridgeReportStageCounts(ProgressBridge* bridge, RunPhase phase, std::uint64_t done,
                                     std::uint64_t total) {
    ReportStageCountsNamed(bridge, RunPhaseName(phase), done, total);
}

void ProgressBridgeReportStage(ProgressBridge* bridge, RunPhase phase, std::uint64_t done,
                               std::uint64_t total, std::int32_t percent, const std::string& detail,
                               bool force, double exactPercent) {
    ReportStageNamed(bridge, RunPhaseName(phase), done, total, percent, detail, force, exactPercent);
}

void ProgressBridgeReportRetry(ProgressBridge* bridge, RunPhase phase, const std::string& detail) {
    ReportRetryNamed(bridge, RunPhaseName(phase), detail);
}

}  // namespace DP
