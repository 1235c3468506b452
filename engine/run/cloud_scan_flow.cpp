// The run task's cloud flow: the cloud run with its progress bound to the run's progress bridge.
#include "run/cloud_scan_flow.h"

#include <chrono>

#include "cloudscan/cloud_scan_run.h"
#include "core/database_manager.h"
#include "core/run_phase.h"
#include "run/cloud_similar_settings.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/run_option_conversion.h"
#include "run/run_task.h"
#include "scan/run_records.h"

namespace DP {
namespace {

// The run phase of a cloud stage name; the thumbnail pipeline's own stages ("thumbnail_phase5", ...)
// report as the thumbnail phase.
RunPhase CloudPhase(const std::string& name) {
    if (const auto phase = RunPhaseFromName(name))
        return *phase;
    return name.rfind("thumbnail", 0) == 0 ? RunPhase::Thumbnail : RunPhase::Scan;
}

}  // namespace

std::int32_t RunCloudScanFlow(RunTaskContext& ctx, ProgressBridge* bridge, RunFlowOutput& out) {
    if (!bridge)
        return 9;
    const CliOptions& o = ctx.options;
    CloudScanRunRequest request;
    request.database = ctx.database ? ctx.database->connectionHandle() : nullptr;
    request.mode = o.mode;
    request.provider = o.cloud_provider;
    request.account = o.cloud_account;
    request.rootId = o.cloud_root_id;
    request.rootPath = o.cloud_root_path;
    request.rootsJson = o.cloud_roots_json;
    request.reportPath = o.report_path;
    request.listingWorkers = o.cloud_thumbnail_threads;
    request.typeMask = ctx.performance.fileFilter.type_mask;
    request.scanTick = ctx.scanTick;
    request.printToConsole = o.console_output != 0;
    request.options = &o;
    request.cancelRequested = [&ctx, bridge] {
        return (ctx.context && DeruravadIsCancelRequested(ctx.context) != 0) || IsProgressCancelled(bridge);
    };

    CloudScanRunCallbacks callbacks;
    callbacks.isCanceled = request.cancelRequested;
    callbacks.message = [bridge](const std::string& text) { ProgressBridgeReportMessage(bridge, text); };
    callbacks.retry = [bridge](const std::string& phase, const std::string& text) {
        ProgressBridgeReportRetry(bridge, CloudPhase(phase), text);
    };
    callbacks.cloudScan = [bridge](std::uint64_t scanned, std::uint64_t folders, std::uint64_t pending,
                                   std::uint64_t pages, const std::string& cursor, std::uint64_t total, bool force) {
        ProgressBridgeReportCloudScan(bridge, scanned, folders, pending, pages, cursor,
                                      static_cast<std::int64_t>(total), force);
    };
    callbacks.beginStage = [bridge](const std::string& phase, const std::string& message) {
        ProgressBridgeBeginStage(bridge, CloudPhase(phase), message);
    };
    callbacks.stageCounts = [bridge](const std::string& phase, std::uint64_t done, std::uint64_t total) {
        ProgressBridgeReportStageCounts(bridge, CloudPhase(phase), done, total);
    };
    callbacks.thumbnails = [bridge](std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped,
                                    std::uint64_t total, bool force) {
        ProgressBridgeReportThumbnails(bridge, ready, failed, skipped, total, force);
    };
    callbacks.attachSession = [bridge](DpCloudDatabaseManager* manager, std::int64_t sessionId) {
        std::lock_guard lock(bridge->mutex);
        bridge->isCloud = manager != nullptr;
        bridge->cloudDatabase = manager;
        bridge->sessionId = manager ? sessionId : 0;
        bridge->lastPersistTime = std::chrono::steady_clock::now();
        if (manager)
            ProgressBridgePersistCloudProgress(bridge, true);
    };
    callbacks.finishProgress = [bridge](const std::string& status) { ProgressBridgeFinishCloudProgress(bridge, status); };
    const RunObserver* observer = &ctx.observer;
    callbacks.notify = [observer](const char* phase, std::int32_t percent, double exact, const std::string& message,
                                  const std::array<std::uint64_t, 7>& c) {
        NotifyRunObserver(observer, phase, 0, 0, percent, message, c[0], c[1], c[2], c[3], c[4], c[5], c[6], exact);
    };

    BindCloudSimilarRun(ctx, bridge, &request, &callbacks);

    CloudScanRunResult result;
    const std::int32_t code = RunCloudScan(request, callbacks, &result);
    out.groups = std::move(result.groups);
    out.cloudReference = result.cloudSessionId;
    out.completeForPartial = result.groupsFinal;
    out.reusedPreviousResult = false;
    ctx.scannedFileCount = result.scanned;
    if (result.similarRan) {
        const RunReportData& similar = result.similarReport;
        out.report.processedFiles = similar.processedFiles;
        out.report.imageFiles = similar.imageFiles;
        out.report.failedFiles = similar.failedFiles;
        out.report.inferenceMs = similar.inferenceMs;
        out.report.groupingMs = similar.groupingMs;
        out.report.cacheHits = similar.cacheHits;
        out.report.failedCacheHits = similar.failedCacheHits;
        out.report.failureReasons = similar.failureReasons;
        out.report.settings.featureStorePath = similar.settings.featureStorePath;
    } else {
        std::uint64_t files = 0;
        for (const auto& g : out.groups)
            files += g.files.size();
        out.report.processedFiles = files;
    }
    out.report.scannedFiles = result.scanned;
    out.report.groups = out.groups;
    out.report.scanMs = result.cloudElapsedMs;
    out.report.totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              ctx.startTime)
                             .count();
    if (code != 0)
        SetRunResultStatus(ctx.result, code, result.message);
    return code;
}

}  // namespace DP
