#include "run/run_task.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/dp_log_manager.h"
#include "core/log_text.h"
#include "run/cloud_scan_flow.h"
#include "run/duplicate_flow.h"
#include "run/model_file.h"
#include "run/progress_bridge.h"
#include "run/result_session_draft_builder.h"
#include "run/run_logs.h"
#include "run/run_option_checks.h"
#include "run/run_option_conversion.h"
#include "run/run_report.h"
#include "run/scan_source.h"
#include "run/similar_flow.h"
#include "scan/run_configuration.h"

#include <spdlog/spdlog.h>

namespace DP {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCloudSource = "cloud";
constexpr const char* kCanceledText = "canceled";
constexpr std::int32_t kSessionCompleted = 0;
constexpr std::int32_t kSessionCanceled = 1;
constexpr std::int32_t kSessionInterrupted = 2;
constexpr std::uint64_t kDefaultCores = 8;
constexpr auto kRunLockPoll = std::chrono::milliseconds(50);

std::mutex g_runMutex;

spdlog::logger* Log() {
    return DPLogManager::logger();
}

struct BridgeDeleter {
    void operator()(ProgressBridge* bridge) const { DestroyProgressBridge(bridge); }
};

bool IsCancelRequested(const DeruravadContext* context) {
    return context && context->cancel.load(std::memory_order_relaxed) != 0;
}

// The stored counts of a reused cloud session.
void ReadReusedSessionCounts(DPDatabaseManager& database, std::int64_t sessionId,
                             DeruravadRunResult& result) {
    ResultSessionCounts counts;
    if (database.readResultSessionCounts(sessionId, &counts)) {
        result.scanned_files = counts.scannedFiles;
        result.result_groups = counts.resultGroups;
        result.processed_files = counts.matchedFiles;
        if (auto* log = Log())
            log->info("[CloudRun] reused result populated scanned={} groups={}", result.scanned_files,
                      result.result_groups);
        return;
    }
    if (auto* log = Log())
        log->warn("[CloudRun] reused result DB read failed session_id={}", sessionId);
}

std::int32_t ScanTickFor(std::int32_t configured) {
    if (configured > 0)
        return configured;
    const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
    return static_cast<std::int32_t>(seconds & 0x7FFFFFFFu);
}

std::string AbsoluteUtf8(const fs::path& path) {
    if (path.empty())
        return {};
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).string();
}

std::string PipelineLine(const RunTaskContext& context) {
    const RunPipelineStats& p = context.pipelineStats;
    return "Pipeline: " + FormatPipelineCounters(p.counters, p.batch_size, p.decode_threads, p.intra_threads,
                                                 p.inter_threads, context.options.decoder,
                                                 context.decodeMode);
}

// One engine run; the steps follow the order of the run task.
class EngineRun {
public:
    EngineRun(DeruravadContext* context, const DeruravadRunOptions& options, DeruravadRunResult* result,
              DeruravadProgressCallback callback, void* user, const RunFlows& flows)
        : flows_(flows) {
        ctx_.context = context;
        ctx_.result = result;
        ctx_.observer = RunObserver{callback, user};
        ctx_.database = &database_;
        ctx_.options = ConvertRunOptions(options);
    }

    ~EngineRun() { database_.close(); }

    std::int32_t Execute();
    // A run stopped by an exception: finish a created session as failed.
    void FinishAfterException() {
        if (sessionId_ > 0)
            FinishSession(kSessionInterrupted);
        database_.close();
    }
    bool console() const { return ctx_.options.console_output; }
    // A line saying what failed has been printed on the error stream.
    bool failureShown() const { return failureShown_; }

private:
    const CliOptions& options() const { return ctx_.options; }
    bool isCloud() const { return options().source_type == kCloudSource; }
    std::int64_t ElapsedRunMs() const { return ElapsedMilliseconds(ctx_.startTime); }
    std::int32_t Fail(std::int32_t status, const std::string& message) {
        SetRunResultStatus(ctx_.result, status, message);
        database_.close();
        return status;
    }
    void FinishSession(std::int32_t outcome) {
        SetResultSessionStatus(&database_, sessionId_, outcome, ElapsedRunMs());
    }
    std::int64_t CreateSession() {
        return database_.createResultSession(ctx_.scanTick, options().mode, options().root,
                                             options().folder_priority_rules);
    }
    void LogRunStart();
    std::int32_t CancelAfterEnumeration();
    std::int32_t RunCloud(RunFlowFunction flow);
    std::int32_t AfterFlowFailure(std::int32_t status);
    void PartialSave();
    std::int32_t SaveAndFinish();
    ResultSessionDraft BuildCloudDraft(const CliOptions& options) const {
        return BuildCloudResultSessionDraft(options, flow_.groups, ctx_.scanTick, ctx_.scannedFileCount,
                                            BuildSessionRootPath(this->options()),
                                            this->options().cloud_provider, this->options().cloud_account);
    }
    void PrintSummary(std::uint64_t groupCount, std::int64_t totalMs);

    RunFlows flows_;
    RunTaskContext ctx_;
    DPDatabaseManager database_;
    std::unique_ptr<ProgressBridge, BridgeDeleter> bridge_;
    RunFlowOutput flow_;
    std::int64_t sessionId_ = 0;
    DPLogManager::InitOptions logPaths_;
    std::int64_t saveTotalMs_ = 0;
    bool failureShown_ = false;
    std::int64_t reportMs_ = 0;
};

void EngineRun::LogRunStart() {
    auto* log = Log();
    if (!log)
        return;
    const CliOptions& o = options();
    if (!isCloud()) {
        log->info("Program started...");
        log->info("{}", FormatSystemInfoLine());
    }
    log->info("[LogPaths] run_log={} error_log={} enable_error_file={}",
              LogSafe(logPaths_.runLogPath.string()), LogSafe(logPaths_.errorLogPath.string()),
              o.enable_error_file ? 1 : 0);
    log->info(
        "[Perf][run] start mode={} source={} root={} db={} report={} cores={} backend_arg={} decoder={} "
        "decode_mode={} scan_tick={}",
        LogSafe(o.mode), LogSafe(o.source_type), LogSafe(ctx_.roots.given), LogSafe(o.db_path),
        LogSafe(o.report_path), ctx_.cores, LogSafe(o.backend), LogSafe(o.decoder), LogSafe(o.decode_mode),
        ctx_.scanTick);
    const RunPerformanceConfig& p = ctx_.performance;
    log->info(
        "[Perf][config] storage={} storage_profile={} scan_threads={} hash_threads={} "
        "cloud_thumbnail_threads={} "
        "cloud_thumb_mode={} cloud_hydration={} allow_full_image_download={} cloud_ignore_cache={} "
        "decode_threads={} batch_size={} queue_size={} intra_threads={} inter_threads={}",
        StorageProfileDisplayName(static_cast<std::int32_t>(p.pipeline.storageClass)),
        CommonUnit::StorageProfileLogWord(static_cast<CommonUnit::StorageProfile>(p.storage_profile)),
        p.scan_threads, p.hash_threads, o.cloud_thumbnail_threads, o.cloud_thumbnail_download_mode,
        o.cloud_enable_local_hydration ? 1 : 0, o.cloud_allow_full_image_download ? 1 : 0,
        o.cloud_thumbnail_ignore_engine_cache ? 1 : 0, p.pipeline.decodeThreads, p.pipeline.batchSize,
        p.pipeline.maxQueueSize, p.pipeline.intraOpThreads, p.pipeline.interOpThreads);
    const FileFilterOptions& f = p.fileFilter;
    log->info(
        "[Perf][file_filter] type_mask={} min_kb={} max_mb={} format_mode={} format_text={} ignore_hidden={} "
        "folder_duplicate={} folder_only={}",
        f.type_mask, f.min_kb, f.max_mb, f.format_mode, LogSafe(f.format_text), f.ignore_hidden ? 1 : 0,
        f.folder_duplicate ? 1 : 0, f.folder_only ? 1 : 0);
}

std::int32_t EngineRun::Execute() {
    ctx_.startTime = Clock::now();
    if (console())
        std::printf("Program started...\n");

    // These checks print their own line on the error stream.
    std::string modelSource;
    if (!ResolveRunModelPath(ctx_.options, ctx_.result, &modelSource)) {
        failureShown_ = console();
        return kRunStatusModelNotFound;
    }
    if (!ValidateRunOptions(options(), ctx_.result)) {
        failureShown_ = console();
        return kRunStatusInvalidOptions;
    }
    ctx_.roots.given = ctx_.options.root;
    if (!isCloud()) {
        // Every root must be a readable folder: a run that cannot see a root fails before any session
        // exists, so an earlier result is never replaced by an empty one.
        ctx_.roots = ParseScanRoots(ctx_.options.root);
        if (const std::string problem = ctx_.roots.ProblemText(); !problem.empty())
            return Fail(kRunStatusInvalidOptions, problem);
        ctx_.options.root = ctx_.roots.Joined();
    }

    const unsigned hardware = std::thread::hardware_concurrency();
    ctx_.cores = hardware == 0 ? kDefaultCores : hardware;
    ctx_.options.cloud_thumbnail_threads = CapThreadCount(ctx_.options.cloud_thumbnail_threads, ctx_.cores);
    ctx_.performance = BuildRunPerformanceConfig(ctx_.cores, options());
    ctx_.grouping = ctx_.performance.similarity;
    ctx_.scanTick = ScanTickFor(options().scan_tick);
    if (ctx_.result)
        ctx_.result->scan_tick = ctx_.scanTick;

    logPaths_ = ResolveRunLogPaths(options().log_dir, options().error_log_dir, options().enable_error_file);
    logPaths_.enableErrorFile = options().enable_error_file;
    DPLogManager::init(logPaths_);
    LogRunStart();
    LogRunModelChoice(options(), modelSource);

    bridge_.reset(CreateProgressBridge(ctx_.options, ctx_.context, ctx_.observer, &ctx_.scannedFileCount));

    auto t = Clock::now();
    if (!database_.open(options().db_path)) {
        if (console())
            std::printf("\nFailed to open db: %s\n", options().db_path.c_str());
        return Fail(kRunStatusDbOpenFailed, database_.openError().empty()
                                                ? "Failed to open db: " + options().db_path
                                                : database_.openError());
    }
    if (auto* log = Log())
        log->info("[Perf][db_open] ms={}", ElapsedMilliseconds(t));

    // The mode is checked before anything is scanned or a session row exists.
    DuplicateFileScanMode duplicateMode(flows_.duplicate);
    SimilarImageScanMode similarMode(flows_.similar);
    IScanMode* mode = SelectScanMode(options().mode, duplicateMode, similarMode);
    if (!mode) {
        if (console())
            std::printf("\nInvalid --mode: %s\n", options().mode.c_str());
        return Fail(kRunStatusInvalidMode, "Invalid --mode: " + options().mode);
    }

    // A flow this build lacks fails before anything is scanned.
    const RunFlowFunction cloudFlow = flows_.cloudScan;
    if (isCloud() && !cloudFlow) {
        if (auto* log = Log())
            log->error("[CloudRun] {}", kCloudFlowUnavailableMessage);
        return Fail(kRunStatusFlowUnavailable, kCloudFlowUnavailableMessage);
    }
    std::int32_t status = 0;
    if (isCloud()) {
        status = RunCloud(cloudFlow);
    } else {
        t = Clock::now();
        LocalScanSource source;
        ScanSourceResult sourceResult;
        const std::int32_t enumerated = source.enumerate(ctx_, bridge_.get(), sourceResult);
        ctx_.scanMs = ElapsedMilliseconds(t);
        ctx_.stageTimings.push_back({"scan", ctx_.scanMs});
        if (auto* log = Log())
            log->info("[Perf][scan] files={} ms={} files_per_sec={:.2f}", ctx_.scannedFileCount, ctx_.scanMs,
                      static_cast<double>(ctx_.scannedFileCount) / SecondsForRate(ctx_.scanMs));
        if (bridge_->cancelled.load() || IsCancelRequested(ctx_.context))
            return CancelAfterEnumeration();
        if (enumerated != 0)
            return Fail(enumerated, "scan source enumeration failed");

        InitRunReportData(flow_.report, ctx_.grouping, ctx_.scannedFileCount, fs::path(options().report_path),
                          logPaths_.runLogPath, logPaths_.errorLogPath);
        sessionId_ = CreateSession();
        ctx_.sessionId = sessionId_;
        if (auto* log = Log())
            log->info("[LocalRun] result session id={}", sessionId_);

        if (ctx_.performance.fileFilter.folder_only) {
            status = RunFolderOnlyFlow(&ctx_, bridge_.get(), &flow_);
        } else {
            ScanModeOutput modeOutput;
            modeOutput.report = std::move(flow_.report);
            status = mode->run(ScanModeInput{&ctx_, bridge_.get()}, modeOutput);
            flow_ = std::move(static_cast<RunFlowOutput&>(modeOutput));
        }
    }

    if (status != 0)
        return AfterFlowFailure(status);
    if (IsCancelRequested(ctx_.context))
        return AfterFlowFailure(0);
    return SaveAndFinish();
}

std::int32_t EngineRun::RunCloud(RunFlowFunction flow) {
    const CliOptions& o = options();
    if (auto* log = Log())
        log->info(
            "[CloudRun] preparing result session mode={} provider={} account={} root_path_len={} "
            "roots_json_len={}",
            LogSafe(o.mode), LogSafe(o.cloud_provider), LogSafe(o.cloud_account), o.cloud_root_path.size(),
            o.cloud_roots_json.size());
    const std::string rootText = BuildSessionRootPath(o);
    if (auto* log = Log())
        log->info("[CloudRun] result root path={}", LogSafe(rootText));
    sessionId_ = database_.createResultSession(ctx_.scanTick, o.mode, rootText, o.folder_priority_rules);
    if (sessionId_ <= 0) {
        if (auto* log = Log())
            log->warn("Create cloud result session failed for scan_tick={}", ctx_.scanTick);
    } else {
        database_.updateResultSessionSourceType(sessionId_, kCloudSource);
    }
    ctx_.sessionId = sessionId_;
    if (auto* log = Log())
        log->info("[CloudRun] result session id={}", sessionId_);
    InitRunReportData(flow_.report, ctx_.grouping, ctx_.scannedFileCount, fs::path(o.report_path),
                      logPaths_.runLogPath, logPaths_.errorLogPath);
    return flow(ctx_, bridge_.get(), flow_);
}

std::int32_t EngineRun::CancelAfterEnumeration() {
    if (ctx_.context && !IsCancelRequested(ctx_.context))
        DeruravadRequestCancel(ctx_.context);
    ProgressBridgeReportMessage(bridge_.get(), "Stopping...");
    return Fail(kRunStatusCanceled, kCanceledText);
}

void EngineRun::PartialSave() {
    const auto t = Clock::now();
    const std::string& modeText = options().mode;
    auto countItems = [this]() {
        std::uint64_t items = CountGroupedFiles(flow_.groups);
        for (const FolderDuplicateGroupInfo& folder : flow_.folderGroups)
            items += folder.folders.size();
        return items;
    };
    const std::uint64_t groupTotal = flow_.groups.size() + flow_.folderGroups.size();
    const std::uint64_t items = countItems();
    auto* log = Log();
    if (groupTotal == 0 || items == 0 || !(flow_.completeForPartial || modeText == "similar")) {
        if (log)
            log->info("[PartialSave] skipped mode={} groups={} items={} complete_for_partial={}",
                      LogSafe(modeText), groupTotal, items, flow_.completeForPartial ? 1 : 0);
        flow_.groups.clear();
        flow_.folderGroups.clear();
        flow_.resultGroupCount = 0;
    } else {
        CapGroupsForPartialResult(&flow_.groups);
        flow_.folderGroups.clear();
        flow_.resultGroupCount = flow_.groups.size();
        const std::uint64_t savedItems = CountGroupedFiles(flow_.groups);
        const bool asDuplicate = modeText == "similar" && !flow_.completeForPartial;
        if (log) {
            if (flow_.groups.empty())
                log->info("[PartialSave] skipped after trim mode={} original_groups={} original_items={}",
                          LogSafe(modeText), groupTotal, items);
            else
                log->info(
                    "[PartialSave] trimming mode={} save_mode={} original_groups={} original_items={} "
                    "saved_groups={} saved_items={} complete_for_partial={}",
                    LogSafe(modeText), asDuplicate ? "duplicate" : LogSafe(modeText), groupTotal, items,
                    flow_.groups.size(), savedItems, flow_.completeForPartial ? 1 : 0);
        }
    }
    if (!flow_.groups.empty()) {
        CliOptions copy = options();
        if (copy.mode == "similar" && !flow_.completeForPartial)
            copy.mode = "duplicate";
        SaveResultSessionResult saved;
        if (isCloud()) {
            if (flow_.cloudReference > 0) {
                const ResultSessionDraft draft = BuildCloudDraft(copy);
                if (database_.SaveResultSessionToDb(draft, &saved, nullptr, sessionId_))
                    sessionId_ = saved.sessionId;
                else if (log)
                    log->warn("cloud partial result save failed for session_id={}", sessionId_);
            }
        } else {
            const ResultSessionDraft draft = BuildLocalResultSessionDraft(
                copy, flow_.groups, flow_.folderGroups, ctx_.scanTick, ctx_.scannedFileCount);
            if (database_.SaveResultSessionToDb(draft, &saved, nullptr, sessionId_))
                sessionId_ = saved.sessionId;
            else if (log)
                log->warn("partial result save failed for session_id={}", sessionId_);
        }
    }
    if (log)
        log->info("[Perf][save_partial_results] ms={}", ElapsedMilliseconds(t));
}

std::int32_t EngineRun::AfterFlowFailure(std::int32_t status) {
    // A flow that failed without saying so in the result still reports its status.
    if (status != 0 && ctx_.result && ctx_.result->status != status) {
        SetRunResultStatus(ctx_.result, status,
                           ctx_.result->message[0] != '\0'
                               ? std::string(ctx_.result->message)
                               : "scan flow failed with status " + std::to_string(status));
    }
    if (status != 0 && sessionId_ <= 0) {
        database_.close();
        return status;
    }
    if (status == 0) {
        status = kRunStatusCanceled;
        SetRunResultStatus(ctx_.result, status, kCanceledText);
    }
    if (sessionId_ <= 0)
        sessionId_ = CreateSession();
    if (isCloud() && flow_.reusedPreviousResult)
        sessionId_ = flow_.reusedSessionId;
    else if (sessionId_ > 0)
        PartialSave();
    FinishSession(status == kRunStatusCanceled ? kSessionCanceled : kSessionInterrupted);
    if (ctx_.result) {
        ctx_.result->session_id = sessionId_ > 0 ? sessionId_ : 0;
        ctx_.result->result_groups = static_cast<std::int64_t>(flow_.groups.size());
        ctx_.result->scanned_files = static_cast<std::int64_t>(ctx_.scannedFileCount);
        ctx_.result->elapsed_ms = ElapsedRunMs();
    }
    database_.close();
    return status;
}

std::int32_t EngineRun::SaveAndFinish() {
    auto* log = Log();
    const CliOptions& o = options();
    if (!flow_.reusedPreviousResult && sessionId_ <= 0) {
        sessionId_ = CreateSession();
        if (sessionId_ <= 0)
            return Fail(kRunStatusSaveFailed, "Scan did not create a result session");
    }

    if (isCloud() && flow_.reusedPreviousResult) {
        sessionId_ = flow_.reusedSessionId;
        if (log)
            log->info("[CloudRun] final save skipped, reusing previous result session_id={}", sessionId_);
    } else {
        auto t = Clock::now();
        ResultSessionDraft draft = isCloud()
                                       ? BuildCloudDraft(o)
                                       : BuildLocalResultSessionDraft(o, flow_.groups, flow_.folderGroups,
                                                                      ctx_.scanTick, ctx_.scannedFileCount);
        const std::int64_t draftMs = ElapsedMilliseconds(t);
        if (log)
            log->info("[Perf][draft_build] ms={}", draftMs);
        SaveResultSessionResult saved;
        t = Clock::now();
        const bool ok = database_.SaveResultSessionToDb(draft, &saved, bridge_.get(), sessionId_);
        draft = ResultSessionDraft();
        if (!ok) {
            if (log) {
                if (isCloud())
                    log->warn("[SaveResultSession] cloud save failed for scan_tick={}", ctx_.scanTick);
                else
                    log->warn("[SaveResultSession] save failed for scan_tick={}", ctx_.scanTick);
            }
            FinishSession(kSessionInterrupted);
            return Fail(kRunStatusSaveFailed,
                        isCloud() ? "Failed to save cloud scan results" : "Failed to save scan results");
        }
        const std::int64_t saveMs = ElapsedMilliseconds(t);
        if (log)
            log->info("[Perf][save_total] session_id={} ms={}", saved.sessionId, saveMs);
        sessionId_ = saved.sessionId;
        saveTotalMs_ = draftMs + saveMs;
    }

    bool reportOk = true;
    std::string reportPathText;
    if (!o.report_path.empty()) {
        ProgressBridgeBeginStage(bridge_.get(), RunPhase::Report, "Stage start: writing html report");
        const auto t = Clock::now();
        if (flow_.report.reportPath.empty())
            flow_.report.reportPath = fs::path(o.report_path);
        flow_.report.unreadableEntries = ctx_.unreadableEntries;
        reportOk = WriteRunReport(flow_.report, flow_.report.reportPath);
        reportMs_ = ElapsedMilliseconds(t);
        reportPathText = AbsoluteUtf8(flow_.report.reportPath);
        if (log) {
            if (reportOk)
                log->info("[Perf][report] path={} ms={}", LogSafe(reportPathText), reportMs_);
            else
                log->info("[Perf][report] path={} ms={} status=failed", LogSafe(reportPathText), reportMs_);
        }
        if (reportOk) {
            flow_.report.reportMs = reportMs_;
            flow_.report.totalMs = ElapsedRunMs();
        }
    }

    const std::uint64_t groupCount =
        flow_.resultGroupCount != 0 ? flow_.resultGroupCount : flow_.groups.size();
    auto t = Clock::now();
    // A report failure leaves the saved result intact: the session is finished and reported.
    if (sessionId_ > 0) {
        FinishSession(kSessionCompleted);
        if (log)
            log->info(
                "[Phase1][summary] session_id={} scan_tick={} mode={} scanned_files={} snapshot_groups={}",
                sessionId_, ctx_.scanTick, LogSafe(o.mode), ctx_.scannedFileCount, groupCount);
    }
    std::int64_t stepMs = ElapsedMilliseconds(t);
    if (log)
        log->info("[Perf][save_summary] ms={}", stepMs);
    saveTotalMs_ += stepMs;
    t = Clock::now();
    stepMs = ElapsedMilliseconds(t);
    if (log)
        log->info("[Perf][save_dpui_checks] ms={}", stepMs);
    saveTotalMs_ += stepMs;

    t = Clock::now();
    if (sessionId_ > 0 && !flow_.reusedPreviousResult) {
        database_.updateResultSessionMatched(sessionId_,
                                             static_cast<std::int64_t>(CountGroupedFiles(flow_.groups)),
                                             static_cast<std::int64_t>(SumGroupedFileBytes(flow_.groups)));
        FinishSession(kSessionCompleted);
        // Older results of the same roots are replaced only by a run that finished completely.
        if (reportOk)
            database_.cleanupPreviousResults(sessionId_, o.source_type, BuildSessionRootPath(o), o.mode);
    }
    stepMs = ElapsedMilliseconds(t);
    if (log)
        log->info("[Perf][save_matched] ms={}", stepMs);
    saveTotalMs_ += stepMs;
    ctx_.stageTimings.push_back({"save", saveTotalMs_});
    if (reportMs_ > 0)
        ctx_.stageTimings.push_back({"report", reportMs_});

    DeruravadRunResult* result = ctx_.result;
    if (result) {
        result->session_id = sessionId_;
        if (!flow_.reusedPreviousResult) {
            result->scanned_files = static_cast<std::int64_t>(flow_.report.scannedFiles);
            result->image_files = static_cast<std::int64_t>(flow_.report.imageFiles);
            result->processed_files = static_cast<std::int64_t>(flow_.report.processedFiles);
            result->failed_files = static_cast<std::int64_t>(flow_.report.failedFiles);
            result->result_groups = static_cast<std::int64_t>(groupCount);
        } else if (database_.connectionHandle()) {
            ReadReusedSessionCounts(database_, sessionId_, *result);
        }
        CopyRunResultText(reportPathText, result->report_path);
        CopyRunResultText(AbsoluteUtf8(flow_.report.runLogPath), result->run_log_path);
    }

    if (!reportOk) {
        if (log)
            log->info("[Perf][flow_wall] {}", FormatRunStageTimingSummary(ctx_.stageTimings, ElapsedRunMs()));
        if (result)
            result->elapsed_ms = ElapsedRunMs();
        return Fail(kRunStatusReportFailed, "Failed to write HTML report");
    }

    ProgressBridgeReportMessage(bridge_.get(), "Completed");
    if (bridge_->onStageProgress)
        bridge_->onStageProgress("completed", 1, 1);
    if (bridge_->onPercent)
        bridge_->onPercent(100);

    t = Clock::now();
    database_.close();
    if (log)
        log->info("[Perf][db_close] ms={}", ElapsedMilliseconds(t));
    const std::int64_t totalMs = ElapsedRunMs();
    if (log) {
        log->info("[Perf][flow_wall] {}", FormatRunStageTimingSummary(ctx_.stageTimings, totalMs));
        log->info("[Perf][run] done mode={} total_ms={} groups={}", LogSafe(o.mode), totalMs, groupCount);
    }
    if (result) {
        result->status = kRunStatusOk;
        result->elapsed_ms = totalMs;
        SetRunResultFailureSummary(result, flow_.report);
    }
    PrintSummary(groupCount, totalMs);
    return kRunStatusOk;
}

void EngineRun::PrintSummary(std::uint64_t groupCount, std::int64_t totalMs) {
    const RunReportData& report = flow_.report;
    const std::uint64_t processed = report.processedFiles != 0 ? report.processedFiles : report.scannedFiles;
    const std::uint64_t matchedFiles = CountGroupedFiles(flow_.groups);
    const std::string matchedSize = FormatByteSize(SumGroupedFileBytes(flow_.groups));
    const std::string elapsed = FormatDurationHms(totalMs);
    const std::string throughput = FormatFixed2(static_cast<double>(processed) / SecondsForRate(totalMs));
    const std::string modeName = ModeDisplayName(options().mode);
    const std::string reportPath = AbsoluteUtf8(report.reportPath);
    const char* backend = ctx_.usedGpu ? "DirectML GPU" : "CPU";
    if (auto* log = Log()) {
        log->info("Completed");
        log->info("Mode: {}", modeName);
        log->info("Scanned: {} files", report.scannedFiles);
        if (ctx_.unreadableEntries > 0)
            log->info("{}", UnreadableEntriesText(ctx_.unreadableEntries));
        log->info("Processed: {} images", processed);
        log->info("Groups: {}", groupCount);
        log->info("Matched Files: {}", matchedFiles);
        log->info("Matched Size: {}", matchedSize);
        log->info("Elapsed: {}", elapsed);
        log->info("Throughput: {} img/s", throughput);
        if (ctx_.pipelineRan) {
            log->info("Compute Backend: {}", backend);
            log->info("{}", PipelineLine(ctx_));
        }
        log->info("Report: {}", LogSafe(reportPath));
    }
    if (!console())
        return;
    std::printf("\nCompleted\n");
    std::printf("Mode: %s\n", modeName.c_str());
    std::printf("Scanned: %llu files\n", static_cast<unsigned long long>(report.scannedFiles));
    if (ctx_.unreadableEntries > 0)
        std::printf("%s\n", UnreadableEntriesText(ctx_.unreadableEntries).c_str());
    std::printf("Processed: %llu images\n", static_cast<unsigned long long>(processed));
    std::printf("Groups: %llu\n", static_cast<unsigned long long>(groupCount));
    std::printf("Matched Files: %llu\n", static_cast<unsigned long long>(matchedFiles));
    std::printf("Matched Size: %s\n", matchedSize.c_str());
    std::printf("Elapsed: %s\n", elapsed.c_str());
    std::printf("Throughput: %s img/s\n", throughput.c_str());
    if (ctx_.pipelineRan) {
        std::printf("Compute Backend: %s\n", backend);
        std::printf("%s\n", PipelineLine(ctx_).c_str());
    }
    std::printf("Report: %s\n", reportPath.c_str());
    std::fflush(stdout);
}

}  // namespace

std::int32_t RunDuplicateFlowStep(RunTaskContext& context, ProgressBridge* bridge, RunFlowOutput& output) {
    return RunDuplicateFlow(&context, bridge, &output);
}

std::int32_t RunSimilarFlowStep(RunTaskContext& context, ProgressBridge* bridge, RunFlowOutput& output) {
    return RunSimilarFlow(&context, bridge, &output);
}

RunFlows DefaultRunFlows() {
    RunFlows flows;
    flows.duplicate = &RunDuplicateFlowStep;
    flows.similar = &RunSimilarFlowStep;
    flows.cloudScan = &RunCloudScanFlow;
    return flows;
}

std::int32_t RunEngineTask(DeruravadContext* context, const DeruravadRunOptions* options,
                           DeruravadRunResult* result, DeruravadProgressCallback callback, void* user,
                           const RunFlows& flows) {
    DeruravadRunResult ownResult{};
    if (!result)
        result = &ownResult;
    std::memset(result, 0, sizeof(*result));
    DeruravadRunOptions defaults;
    DeruravadInitRunOptions(&defaults);
    const DeruravadRunOptions& runOptions = options ? *options : defaults;

    // Runs share the process-wide logger and are serialised; a waiting run can still be cancelled.
    std::unique_lock<std::mutex> runLock(g_runMutex, std::try_to_lock);
    if (!runLock.owns_lock()) {
        if (auto* log = Log())
            log->info("[RunTask] another engine run is in progress, waiting for it to finish");
        while (!runLock.try_lock()) {
            if (IsCancelRequested(context)) {
                SetRunResultStatus(result, kRunStatusCanceled, kCanceledText);
                return kRunStatusCanceled;
            }
            std::this_thread::sleep_for(kRunLockPoll);
        }
    }

    std::int32_t status = kRunStatusUnknownException;
    std::unique_ptr<EngineRun> run;
    bool console = runOptions.console_output != 0;
    bool failureShown = false;
    try {
        run = std::make_unique<EngineRun>(context, runOptions, result, callback, user, flows);
        console = run->console();
        status = run->Execute();
    } catch (const std::exception& error) {
        if (auto* log = Log())
            log->error("[Failure][cli] exception detail={}", LogSafe(error.what()));
        if (console)
            std::fprintf(stderr, "\n[Failure][cli] exception: %s\n", error.what());
        failureShown = true;
        SetRunResultStatus(result, kRunStatusException, error.what());
        status = kRunStatusException;
    } catch (...) {
        if (auto* log = Log())
            log->error("[Failure][cli] unknown_exception");
        if (console)
            std::fprintf(stderr, "\n[Failure][cli] unknown exception\n");
        failureShown = true;
        SetRunResultStatus(result, kRunStatusUnknownException, "unknown exception");
        status = kRunStatusUnknownException;
    }
    if (run && (status == kRunStatusException || status == kRunStatusUnknownException)) {
        try {
            run->FinishAfterException();
        } catch (...) {
        }
    }
    // A failed run says what failed on the error stream, once.
    if (run && run->failureShown())
        failureShown = true;
    if (status != kRunStatusOk && console && !failureShown) {
        const std::string message = result->message[0] != '\0'
                                        ? std::string(result->message)
                                        : "Run failed with status " + std::to_string(status);
        std::fflush(stdout);
        std::fprintf(stderr, "\n%s\n", message.c_str());
        std::fflush(stderr);
    }
    // The run's log is complete when the caller gets the result.
    DPLogManager::drain();
    return status;
}

}  // namespace DP
