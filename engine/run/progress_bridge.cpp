/*
 * Turns engine progress into observer callbacks, console lines and, for cloud runs, persisted
 * progress state. Member methods and the `std::function` hooks set up in `CreateProgressBridge`
 * all lead to the free `ProgressBridge...` functions. Each report refreshes the cancel copy, reads
 * or sets the current phase under `mutex`, and maps the phase percent to an overall value with
 * `OverallPercent`. It then passes that value through `HoldPhaseOverall` so it cannot fall back
 * within the phase, and delivers it with `Notify`. `ProgressBridgeBeginStage` resets the per-phase
 * state and should open each phase before its counts arrive.
 */
#include "run/progress_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/engine_log.h"
#include "run/progress_bridge_parts.h"
#include "run/run_logs.h"
#include "run/run_records.h"

#include <spdlog/spdlog.h>

namespace DP {

using namespace progress_detail;

namespace {

void RefreshCancel(ProgressBridge* bridge) {
    // A cancel request is never taken back, so the copy only ever turns on.
    if (bridge->context && bridge->context->cancel.load(std::memory_order_relaxed) != 0)
        bridge->cancelled.exchange(true);
}

// Keeps the overall value of the current phase from going back: reports
// without a percentage of their own would fall back to the band start, and
// workers on several threads may deliver their counts out of order.
double HoldPhaseOverall(ProgressBridge* bridge, RunPhase phase, double overallExact) {
    std::lock_guard<std::mutex> lock(bridge->mutex);
    // The hold applies only to the current phase. A negative (unknown) value passes through
    // without touching the stored value. For example, with 40.0 stored a report of 35.0 returns
    // 40.0, and a report of 45.0 stores 45.0.
    if (bridge->currentPhase != phase || overallExact < 0.0)
        return overallExact;
    if (bridge->phaseOverallExact > overallExact)
        return bridge->phaseOverallExact;
    bridge->phaseOverallExact = overallExact;
    return overallExact;
}

}  // namespace

namespace progress_detail {

void Notify(const ProgressBridge* bridge, RunPhase phase, std::uint64_t done, std::uint64_t total,
            std::int32_t percent, double exact, const std::string& message) {
    // Without a callback, no info is built.
    if (!bridge->observer.callback)
        return;
    DeruravadProgressInfo info{};
    info.phase = RunPhaseName(phase);
    info.done = done;
    info.total = total;
    info.percent = percent;
    // A negative exact value falls back to the whole percent.
    info.percent_exact = exact < 0.0 ? static_cast<double>(percent) : exact;
    // An empty message is sent as null. Otherwise the pointer points into the caller's string and
    // is valid only during the callback.
    info.message = message.empty() ? nullptr : message.c_str();
    bridge->observer.callback(&info, bridge->observer.user);
}

}  // namespace progress_detail

ProgressBridge* CreateProgressBridge(const CliOptions& options, DeruravadContext* context,
                                     const RunObserver& observer, std::uint64_t* scannedCounter) {
    // The bridge is allocated with `new` and must be released with `DestroyProgressBridge`. The
    // hooks capture the raw pointer, and `options` is held by pointer, so the options must outlive
    // the bridge and the hooks must not run after it is destroyed.
    auto* bridge = new ProgressBridge();
    bridge->options = &options;
    bridge->context = context;
    bridge->observer = observer;
    bridge->scannedCounter = scannedCounter;
    // This starts from the options, and `AttachCloudSession` can change it later.
    bridge->isCloud = IsCloud(&options);
    bridge->lastPersistTime = std::chrono::steady_clock::now();
    bridge->onPercent = [bridge](std::int32_t percent) { ProgressBridgeReportPercent(bridge, percent); };
    bridge->onStage = [bridge](const std::string& message) { ProgressBridgeReportMessage(bridge, message); };
    // Every stage reports a phase of the table; another name is not a phase of the run.
    bridge->onStageProgress = [bridge](const std::string& name, std::uint64_t done, std::uint64_t total) {
        // A name that `RunPhaseFromName` does not know is dropped without a report.
        if (const std::optional<RunPhase> phase = RunPhaseFromName(name))
            ProgressBridgeReportStageCounts(bridge, *phase, done, total);
    };
    bridge->isCancelled = [bridge]() {
        // This reads the context flag directly rather than the copy kept by `RefreshCancel`.
        return bridge->context && bridge->context->cancel.load(std::memory_order_relaxed) != 0;
    };
    return bridge;
}

void DestroyProgressBridge(ProgressBridge* bridge) {
    delete bridge;
}

void ProgressBridge::BeginPhase(RunPhase phase, const std::string& message) {
    ProgressBridgeBeginStage(this, phase, message);
}

void ProgressBridge::ReportCounts(RunPhase phase, std::uint64_t done, std::uint64_t total) {
    ProgressBridgeReportStageCounts(this, phase, done, total);
}

void ProgressBridge::ReportMessage(const std::string& message) {
    ProgressBridgeReportMessage(this, message);
}

void ProgressBridge::ReportRetry(RunPhase phase, const std::string& detail) {
    ProgressBridgeReportRetry(this, phase, detail);
}

void ProgressBridge::ReportListing(const CloudListingCounts& counts, bool force) {
    ProgressBridgeReportCloudScan(this, counts.scanned, counts.foldersDone, counts.pendingFolders, counts.pages,
                                  counts.cursor, static_cast<std::int64_t>(counts.estimate), force);
}

void ProgressBridge::ReportThumbnails(std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped,
                                      std::uint64_t total, bool force) {
    ProgressBridgeReportThumbnails(this, ready, failed, skipped, total, force);
}

void ProgressBridge::ReportCache(std::uint64_t cached, std::uint64_t missed, std::uint64_t total) {
    ProgressBridgeReportCache(this, cached, missed, total);
}

void ProgressBridge::ReportSummary(const RunSummary& summary) {
    constexpr std::int32_t kSummaryPercent = 100;
    constexpr double kSummaryExactPercent = 100.0;
    // The seven counters are passed in the order `Counters` returns them. A summary bypasses
    // `Notify` and the phase hold, and always reports 100 with done and total at 0.
    const std::array<std::uint64_t, 7> c = summary.Counters();
    NotifyRunObserver(&observer, RunSummaryKey(summary.kind), 0, 0, kSummaryPercent, summary.message, c[0], c[1],
                      c[2], c[3], c[4], c[5], c[6], kSummaryExactPercent);
}

void ProgressBridge::AttachCloudSession(DpCloudDatabaseManager* manager, std::int64_t session) {
    std::lock_guard lock(mutex);
    // Attaching null turns cloud mode off and zeroes the session. The first persist is forced, and
    // it runs with `mutex` held, as it also does in the stage functions.
    isCloud = manager != nullptr;
    cloudDatabase = manager;
    sessionId = manager ? session : 0;
    lastPersistTime = std::chrono::steady_clock::now();
    if (manager)
        ProgressBridgePersistCloudProgress(this, true);
}

void ProgressBridge::FinishCloudSession(const std::string& status) {
    ProgressBridgeFinishCloudProgress(this, status);
}

bool ProgressBridge::Cancelled() {
    return IsProgressCancelled(this);
}

void ProgressBridgeReportStage(ProgressBridge* bridge, RunPhase phase, std::uint64_t done,
                               std::uint64_t total, std::int32_t percent, const std::string& detail,
                               bool force, double exactPercent) {
    // A null bridge is ignored, as in every free report function here.
    if (!bridge)
        return;
    RefreshCancel(bridge);
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        // A new phase clears the held value, so its overall value starts from its own reports.
        if (bridge->currentPhase != phase)
            bridge->phaseOverallExact = -1.0;
        bridge->currentPhase = phase;
        if (bridge->isCloud) {
            bridge->activePhase = phase;
            bridge->phaseCurrent = done;
            bridge->phaseTotal = total;
            // A negative percent is stored as -1, and anything above 100 is cut to 100.
            bridge->phasePercent = percent < 0 ? -1 : std::min(percent, 100);
            bridge->isIndeterminate = phase == RunPhase::Scan && total == 0;
            // With no detail, the cloud message falls back to the counters text.
            bridge->lastProgressMessage = detail.empty() ? CloudCountersText(bridge) : detail;
            bridge->overallPercent = CloudOverallPercent(bridge);
            ProgressBridgePersistCloudProgress(bridge, force);
        }
    }
    // A caller's exact percent is preferred; otherwise the whole percent is used, which may be
    // negative.
    const double at = exactPercent >= 0.0 ? exactPercent : static_cast<double>(percent);
    double overallExact = OverallPercent(bridge->options, phase, at);
    std::int32_t overall = WholePercent(overallExact);
    // A local scan with no total has no overall value. It is marked negative so the hold passes it
    // through.
    if (phase == RunPhase::Scan && total == 0 && !IsCloud(bridge->options)) {
        overallExact = -1.0;
        overall = -1;
    }
    overallExact = HoldPhaseOverall(bridge, phase, overallExact);
    overall = WholePercent(overallExact);
    Notify(bridge, phase, done, total, overall, overallExact, detail);

    if (!ConsoleOn(bridge))
        return;
    // Scan lines are printed on every report. Other phases print only when the whole percent is
    // non-negative and differs from the last one printed.
    if (phase == RunPhase::Scan) {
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

void ProgressBridgeReportStageCounts(ProgressBridge* bridge, RunPhase phase, std::uint64_t done,
                                     std::uint64_t total) {
    if (!bridge)
        return;
    std::int32_t percent = PercentFromCounts(done, total);
    double exact = ExactPercentFromCounts(done, total);
    const bool cloud = IsCloud(bridge->options);
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        // A cloud scan without a total reuses the percent and total stored by the earlier cloud
        // reports.
        if (total == 0 && phase == RunPhase::Scan && cloud) {
            percent = bridge->phasePercent;
            exact = static_cast<double>(percent);
            total = bridge->phaseTotal;
        }
        // The stored cloud message is reused only when it belongs to the same phase.
        if (cloud && bridge->activePhase == phase)
            detail = bridge->lastProgressMessage;
    }
    if (phase == RunPhase::Scan && bridge->scannedCounter)
        std::atomic_ref<std::uint64_t>(*bridge->scannedCounter).store(done, std::memory_order_relaxed);
    ProgressBridgeReportStage(bridge, phase, done, total, percent, detail, false, exact);
}

void ProgressBridgeReportPercent(ProgressBridge* bridge, std::int32_t percent) {
    if (!bridge)
        return;
    RefreshCancel(bridge);
    // A bare percent belongs to whatever phase is current, and it is reported with done and total
    // at 0.
    RunPhase phase = RunPhase::Run;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        phase = bridge->currentPhase;
    }
    const double exact =
        HoldPhaseOverall(bridge, phase, OverallPercent(bridge->options, phase, static_cast<double>(percent)));
    Notify(bridge, phase, 0, 0, WholePercent(exact), exact, std::string());
}

void ProgressBridgeReportMessage(ProgressBridge* bridge, const std::string& text) {
    if (!bridge)
        return;
    RefreshCancel(bridge);
    RunPhase phase = RunPhase::Run;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        phase = bridge->currentPhase;
    }
    // A message carries no percent of its own, so -1 is given and the hold keeps the phase from
    // dropping below its last value.
    const double exact = HoldPhaseOverall(bridge, phase, OverallPercent(bridge->options, phase, -1.0));
    Notify(bridge, phase, 0, 0, WholePercent(exact), exact, text);
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        if (bridge->lastMessage != text)
            bridge->lastMessage = text;
    }
    if (!ConsoleOn(bridge))
        return;
    // Only these exact texts close console lines: "Scan finished" prints a final 100% scan line,
    // and "Completed" finishes the open stage line.
    if (text == "Scan finished")
        PrintFinalLine(bridge, "Scanning: 100%");
    else if (text == "Completed")
        FinishStageLine(bridge);
}

void ProgressBridgeBeginStage(ProgressBridge* bridge, RunPhase phase, const std::string& message) {
    if (!bridge)
        return;
    LogLine(spdlog::level::info, "[ProgressStageStart] phase={}", RunPhaseName(phase));
    const bool console = ConsoleOn(bridge);
    // Leaving a phase finishes its line. A line still open and not final then gets a newline, so
    // the new stage starts on a fresh line.
    if (phase != RunPhase::Scan && console) {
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
        // The state is reset before the closing message report, so that message is counted under
        // the new phase and the cloud progress is persisted at once.
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->consolePercent = -1;
        bridge->currentPhase = phase;
        bridge->phaseOverallExact = -1.0;
        if (bridge->isCloud) {
            bridge->activePhase = phase;
            bridge->phaseCurrent = 0;
            bridge->phaseTotal = 0;
            bridge->phasePercent = -1;
            bridge->isIndeterminate = phase == RunPhase::Scan;
            bridge->lastProgressMessage = CloudCountersText(bridge);
            bridge->overallPercent = CloudOverallPercent(bridge);
            ProgressBridgePersistCloudProgress(bridge, true);
        }
    }
    if (phase != RunPhase::Scan && console) {
        PrintOpenLine(bridge, StageLine(bridge, phase, 0));
        std::lock_guard<std::mutex> lock(bridge->mutex);
        // Setting 0 after printing the 0% line keeps a first 0% report from printing it again.
        bridge->consolePercent = 0;
    }
    ProgressBridgeReportMessage(bridge, message);
}

}  // namespace DP
