// The run task's cloud flow: the cloud run reporting through the run's progress bridge.
#include "run/cloud_scan_flow.h"

#include "core/database_manager.h"
#include "core/run_status.h"
#include "run/cloud_scan_run.h"
#include "run/cloud_similar_settings.h"
#include "run/flow_steps.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/run_option_checks.h"
#include "run/run_option_conversion.h"
#include "run/run_records.h"
#include "run/run_task.h"

namespace DP {

std::int32_t RunCloudScanFlow(RunTaskContext& ctx, ProgressBridge* bridge, RunFlowOutput& out) {
    // A null bridge returns before `out` or `ctx` is touched.
    if (!bridge)
        return RunStatus::InvalidCall;
    const CliOptions& o = ctx.options;
    CloudScanRunRequest request;
    // A missing database gives a null handle, which RunCloudScan rejects with InvalidCall.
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
    BindCloudSimilarRun(ctx, &request);

    CloudScanRunResult result;
    // The output is filled whatever the code, so a failed or canceled run still hands over the
    // groups and counts it gathered.
    const std::int32_t code = RunCloudScan(request, *bridge, &result);
    out.groups = std::move(result.groups);
    out.cloudReference = result.cloudSessionId;
    if (!result.roots.empty())
        out.sessionRootPath = CloudResultRootPath(o, result.roots);
    out.completeForPartial = result.groupsFinal;
    out.reusedPreviousResult = false;
    ctx.scannedFileCount = result.scanned;
    // When the similar flow ran, its report supplies the file counts and timings. Otherwise
    // processedFiles is the number of files across the hash groups.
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
        out.report.processedFiles = CountGroupedFiles(out.groups);
    }
    out.report.scannedFiles = result.scanned;
    out.report.groups = out.groups;
    out.report.scanMs = result.cloudElapsedMs;
    out.report.totalMs = ElapsedMilliseconds(ctx.startTime);
    // Only a non-OK code is recorded, with the run's message, so success leaves the result's
    // status as it was.
    if (code != RunStatus::Ok)
        SetRunResultStatus(ctx.result, code, result.message);
    return code;
}

}  // namespace DP
