// The run's sequence: options and roots, configuration and logs, database, mode, scan and flow.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "run/duplicate_flow.h"
#include "run/flow_steps.h"
#include "run/model_file.h"
#include "run/run_configuration.h"
#include "run/run_option_checks.h"
#include "run/run_option_conversion.h"
#include "run/run_report.h"
#include "run/run_task_steps.h"

#include <spdlog/spdlog.h>

namespace DP {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used when hardware_concurrency reports 0, meaning the count is unknown.
constexpr std::uint64_t kDefaultCores = 8;

// A positive configured tick is used as given. Otherwise the current time in seconds is masked to
// its low 31 bits so the int32 is never negative, e.g. 0x80000005 seconds gives 5.
std::int32_t ScanTickFor(std::int32_t configured) {
    if (configured > 0)
        return configured;
    const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
    return static_cast<std::int32_t>(seconds & 0x7FFFFFFFu);
}

}  // namespace

// A null context never asks for a cancel; the flag is read on its own, so a relaxed load is used.
bool IsRunCancelRequested(const DeruravadContext* context) {
    return context && context->cancel.load(std::memory_order_relaxed) != 0;
}

// For example, reason "disk full" gives "Scan did not create a result session: disk full".
std::string NoSessionText(const std::string& reason) {
    const std::string text = "Scan did not create a result session";
    return reason.empty() ? text : text + ": " + reason;
}

// An empty path gives empty text. When the path cannot be made absolute, the path as given is
// returned.
std::string AbsolutePathText(const fs::path& path) {
    if (path.empty())
        return {};
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).string();
}

// Only records the caller's context, result and callback and converts the options. Nothing is
// opened here; ctx_.database points at this run's database so the flows use the same connection.
EngineRun::EngineRun(DeruravadContext* context, const DeruravadRunOptions& options,
                     DeruravadRunResult* result, DeruravadProgressCallback callback, void* user,
                     const RunFlows& flows)
    : flows_(flows) {
    ctx_.context = context;
    ctx_.result = result;
    ctx_.observer = RunObserver{callback, user};
    ctx_.database = &database_;
    ctx_.options = ConvertRunOptions(options);
}

// Called by RunEngineTask after an exception, which swallows anything thrown here. Rows written
// ahead are dropped before the database closes, and a session row is marked interrupted only if
// one was made.
void EngineRun::FinishAfterException() {
    flow_.fileRowsAhead.reset();
    if (sessionId_ > 0)
        FinishSession(kSessionInterrupted);
    database_.close();
}

bool EngineRun::isCloud() const {
    return options().source_type == kCloudSource;
}

// Records the status and message in the result and closes the database. It does not finish a
// session row; where one exists, the callers here finish it first.
std::int32_t EngineRun::Fail(std::int32_t status, const std::string& message) {
    SetRunResultStatus(ctx_.result, status, message);
    database_.close();
    return status;
}

void EngineRun::FinishSession(std::int32_t outcome) {
    SetResultSessionStatus(&database_, sessionId_, outcome, ElapsedRunMs());
}

// For a local run, options().root is the joined root list set in Prepare. The cloud session is
// made in CreateCloudSession with cloudRootPath_ instead.
std::int64_t EngineRun::CreateSession(std::string* error) {
    return database_.createResultSession(ctx_.scanTick, options().mode, options().root,
                                         options().folder_priority_rules, error);
}

// The mode comes from the given options, which may be PartialSave's copy with mode duplicate.
// Provider and account always come from the run's own options.
ResultSessionDraft EngineRun::BuildCloudDraft(const CliOptions& options) const {
    return BuildCloudResultSessionDraft(options, flow_.groups, ctx_.scanTick, ctx_.scannedFileCount,
                                        cloudRootPath_, this->options().cloud_provider,
                                        this->options().cloud_account);
}

// Steps run in this order: options and logs, progress bridge, database, mode, cloud flow check,
// session and scan or cloud flow. Then a failure or a cancel goes to AfterFlowFailure, and an Ok
// run goes to SaveAndFinish. Each early return gives its status.
std::int32_t EngineRun::Execute() {
    ctx_.startTime = Clock::now();
    if (console())
        std::printf("Program started...\n");
    if (const std::optional<std::int32_t> ended = Prepare())
        return *ended;
    // The bridge exists only once Prepare succeeds; everything below uses it.
    bridge_.reset(CreateProgressBridge(ctx_.options, ctx_.context, ctx_.observer, &ctx_.scannedFileCount));
    if (const std::optional<std::int32_t> ended = OpenDatabase())
        return *ended;

    // The mode is checked before anything is scanned or a session row exists.
    DuplicateFileScanMode duplicateMode(flows_.duplicate);
    SimilarImageScanMode similarMode(flows_.similar);
    // Null for an unknown mode text. The mode objects live on this stack and are used only within
    // this call.
    IScanMode* mode = SelectScanMode(options().mode, duplicateMode, similarMode);
    if (!mode) {
        if (console())
            std::printf("\nInvalid --mode: %s\n", options().mode.c_str());
        return Fail(RunStatus::InvalidMode, "Invalid --mode: " + options().mode);
    }

    // A flow this build lacks fails before anything is scanned.
    const RunFlowFunction cloudFlow = flows_.cloudScan;
    // Checked before the cloud session row is made, so no row is left behind.
    if (isCloud() && !cloudFlow) {
        LogLine(spdlog::level::err, "[CloudRun] {}", kCloudFlowUnavailableMessage);
        return Fail(RunStatus::FlowUnavailable, kCloudFlowUnavailableMessage);
    }
    std::int32_t status = RunStatus::Ok;
    if (isCloud()) {
        if (const std::optional<std::int32_t> ended = CreateCloudSession())
            return *ended;
        status = RunCloud(cloudFlow);
    } else {
        if (const std::optional<std::int32_t> ended = EnumerateLocal())
            return *ended;
        status = RunLocalFlow(*mode);
    }

    if (status != RunStatus::Ok)
        return AfterFlowFailure(status);
    // A flow that returned Ok after a cancel still goes the partial-save route, finished as
    // canceled.
    if (FlowCancelled(*bridge_))
        return AfterFlowFailure(0);
    return SaveAndFinish();
}

// Model, options and roots, then the configuration, the scan tick and the run logs.
std::optional<std::int32_t> EngineRun::Prepare() {
    // These checks print their own line on the error stream.
    std::string modelSource;
    // The check prints its own line, so failureShown_ stops RunEngineTask from printing a second
    // one on a console run. These two checks return before logs are set up or the database is
    // opened.
    if (!ResolveRunModelPath(ctx_.options, ctx_.result, &modelSource)) {
        failureShown_ = console();
        return RunStatus::ModelNotFound;
    }
    if (!ValidateRunOptions(options(), ctx_.result)) {
        failureShown_ = console();
        return RunStatus::InvalidOptions;
    }
    // The raw root text is kept for the start log line before it is parsed.
    ctx_.roots.given = ctx_.options.root;
    if (!isCloud()) {
        // Every root must be a readable folder: a run that cannot see a root fails before any session
        // exists, so an earlier result is never replaced by an empty one.
        ctx_.roots = ParseScanRoots(ctx_.options.root);
        if (const std::string problem = ctx_.roots.ProblemText(); !problem.empty())
            return Fail(RunStatus::InvalidOptions, problem);
        // The root option becomes the joined form of the parsed roots, and that text goes into the
        // session row.
        ctx_.options.root = ctx_.roots.Joined();
    }

    const unsigned hardware = std::thread::hardware_concurrency();
    ctx_.cores = hardware == 0 ? kDefaultCores : hardware;
    // Cloud thumbnail threads are capped at the core count.
    ctx_.options.cloud_thumbnail_threads = CapThreadCount(ctx_.options.cloud_thumbnail_threads, ctx_.cores);
    ctx_.performance = BuildRunPerformanceConfig(ctx_.cores, options(), ctx_.roots);
    ctx_.grouping = ctx_.performance.similarity;
    // The result gets the tick even if the run fails later.
    ctx_.scanTick = ScanTickFor(options().scan_tick);
    if (ctx_.result)
        ctx_.result->scan_tick = ctx_.scanTick;

    logPaths_ = ResolveRunLogPaths(options().log_dir, options().error_log_dir, options().enable_error_file);
    // The flag is copied from the option over whatever ResolveRunLogPaths set.
    logPaths_.enableErrorFile = options().enable_error_file;
    DPLogManager::init(logPaths_);
    LogRunStart();
    LogRunModelChoice(options(), modelSource);
    return std::nullopt;
}

// Returns early when logging is off. Cloud runs skip the start and system-info lines.
void EngineRun::LogRunStart() {
    if (!LogEnabled())
        return;
    const CliOptions& o = options();
    if (!isCloud()) {
        LogInfo("Program started...");
        LogInfo("{}", FormatSystemInfoLine());
    }
    LogInfo("[LogPaths] run_log={} error_log={} enable_error_file={}", LogSafe(logPaths_.runLogPath.string()),
            LogSafe(logPaths_.errorLogPath.string()), o.enable_error_file ? 1 : 0);
    LogInfo(
        "[Perf][run] start mode={} source={} root={} db={} report={} cores={} backend_arg={} decoder={} "
        "decode_mode={} scan_tick={}",
        LogSafe(o.mode), LogSafe(o.source_type), LogSafe(ctx_.roots.given), LogSafe(o.db_path),
        LogSafe(o.report_path), ctx_.cores, LogSafe(o.backend), LogSafe(o.decoder), LogSafe(o.decode_mode),
        ctx_.scanTick);
    const RunPerformanceConfig& p = ctx_.performance;
    LogInfo(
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
    LogInfo(
        "[Perf][file_filter] type_mask={} min_kb={} max_mb={} format_mode={} format_text={} ignore_hidden={} "
        "folder_duplicate={} folder_only={}",
        f.type_mask, f.min_kb, f.max_mb, f.format_mode, LogSafe(f.format_text), f.ignore_hidden ? 1 : 0,
        f.folder_duplicate ? 1 : 0, f.folder_only ? 1 : 0);
}

// The database's own open error text is used when it has one.
std::optional<std::int32_t> EngineRun::OpenDatabase() {
    const auto t = Clock::now();
    if (!database_.open(options().db_path)) {
        if (console())
            std::printf("\nFailed to open db: %s\n", options().db_path.c_str());
        return Fail(RunStatus::DbOpenFailed, database_.openError().empty()
                                                ? "Failed to open db: " + options().db_path
                                                : database_.openError());
    }
    LogLine(spdlog::level::info, "[Perf][db_open] ms={}", ElapsedMilliseconds(t));
    return std::nullopt;
}

// The run's session, then the local files. A database that cannot take the session row (read-only, full)
// fails the run before the walk, with SQLite's reason.
std::optional<std::int32_t> EngineRun::EnumerateLocal() {
    // No session row exists yet, so there is nothing to finish on a cancel here.
    if (FlowCancelled(*bridge_))
        return CancelAfterEnumeration();
    std::string sessionError;
    // The row is made before the walk, so a database that cannot take it fails the run before any
    // file is read.
    sessionId_ = CreateSession(&sessionError);
    // Flows read the session id from the shared context.
    ctx_.sessionId = sessionId_;
    if (sessionId_ <= 0)
        return Fail(RunStatus::SaveFailed, NoSessionText(sessionError));
    LogLine(spdlog::level::info, "[LocalRun] result session id={}", sessionId_);

    const auto t = Clock::now();
    LocalScanSource source;
    ScanSourceResult sourceResult;
    const std::int32_t enumerated = source.enumerate(ctx_, bridge_.get(), sourceResult);
    // Scan time is recorded even when the walk was cancelled or failed.
    ctx_.scanMs = RecordStageTime(ctx_, RunPhase::Scan, t);
    LogLine(spdlog::level::info, "[Perf][scan] files={} ms={} files_per_sec={:.2f}", ctx_.scannedFileCount,
            ctx_.scanMs, static_cast<double>(ctx_.scannedFileCount) / SecondsForRate(ctx_.scanMs));
    // A cancel during the walk marks the new row canceled before the run ends.
    if (FlowCancelled(*bridge_)) {
        FinishSession(kSessionCanceled);
        return CancelAfterEnumeration();
    }
    // A nonzero enumeration status becomes the run's own status.
    if (enumerated != 0) {
        FinishSession(kSessionInterrupted);
        return Fail(enumerated, "scan source enumeration failed");
    }
    // A root lost during the walk would stand for a folder it did not see: the run fails as at the start
    // and the earlier result of the roots stays.
    if (!ctx_.folderNotes.lostRoots.empty()) {
        FinishSession(kSessionInterrupted);
        return Fail(RunStatus::InvalidOptions,
                    "Scan root was lost during the scan: " + ctx_.folderNotes.lostRoots.front());
    }

    // Report data is set up only after a clean walk, with the final scanned count.
    InitRunReportData(flow_.report, ctx_.grouping, ctx_.scannedFileCount, fs::path(options().report_path),
                      logPaths_.runLogPath, logPaths_.errorLogPath);
    return std::nullopt;
}

// A folder-only filter bypasses the chosen mode and writes into flow_ directly. Otherwise the
// report data goes into the mode's output and comes back with it.
std::int32_t EngineRun::RunLocalFlow(IScanMode& mode) {
    if (ctx_.performance.fileFilter.folder_only)
        return RunFolderOnlyFlow(&ctx_, bridge_.get(), &flow_);
    ScanModeOutput modeOutput;
    modeOutput.report = std::move(flow_.report);
    const std::int32_t status = mode.run(ScanModeInput{&ctx_, bridge_.get()}, modeOutput);
    // Only the RunFlowOutput part of the mode output is kept; anything else in ScanModeOutput is
    // dropped.
    flow_ = std::move(static_cast<RunFlowOutput&>(modeOutput));
    return status;
}

// The cloud run's result session, before anything is listed. A database that cannot take the row
// (read-only, full) fails the run at once, with SQLite's reason.
std::optional<std::int32_t> EngineRun::CreateCloudSession() {
    const CliOptions& o = options();
    // Only the lengths of the cloud root path and roots JSON are logged, not their text.
    LogLine(spdlog::level::info,
            "[CloudRun] preparing result session mode={} provider={} account={} root_path_len={} "
            "roots_json_len={}",
            LogSafe(o.mode), LogSafe(o.cloud_provider), LogSafe(o.cloud_account), o.cloud_root_path.size(),
            o.cloud_roots_json.size());
    cloudRootPath_ = BuildSessionRootPath(o, ctx_.roots);
    LogLine(spdlog::level::info, "[CloudRun] result root path={}", LogSafe(cloudRootPath_));
    std::string sessionError;
    sessionId_ = database_.createResultSession(ctx_.scanTick, o.mode, cloudRootPath_, o.folder_priority_rules,
                                               &sessionError);
    ctx_.sessionId = sessionId_;
    if (sessionId_ <= 0) {
        LogLine(spdlog::level::warn, "[CloudRun] result session not created for scan_tick={}: {}",
                ctx_.scanTick, LogSafe(sessionError));
        return Fail(RunStatus::SaveFailed, NoSessionText(sessionError));
    }
    // The return value is ignored: a failed update does not end the run.
    database_.updateResultSessionSourceType(sessionId_, kCloudSource, o.cloud_provider, o.cloud_account);
    LogLine(spdlog::level::info, "[CloudRun] result session id={}", sessionId_);
    return std::nullopt;
}

std::int32_t EngineRun::RunCloud(RunFlowFunction flow) {
    // Report data is set up before the flow runs, with whatever scanned count the context holds at
    // this moment.
    InitRunReportData(flow_.report, ctx_.grouping, ctx_.scannedFileCount, fs::path(options().report_path),
                      logPaths_.runLogPath, logPaths_.errorLogPath);
    const std::int32_t status = flow(ctx_, bridge_.get(), flow_);
    // The row was written before sign-in: a folder the flow has looked up since (a Dropbox folder given by
    // id) is named by its path in the row, the save and the clean-up.
    const std::string& settled = flow_.sessionRootPath;
    // The row is renamed only when the flow settled on a different path and the update succeeds.
    // Only then does cloudRootPath_ change, which the cloud draft and the clean-up of earlier
    // results use.
    if (!settled.empty() && settled != cloudRootPath_ &&
        database_.updateResultSessionRootPath(sessionId_, settled)) {
        cloudRootPath_ = settled;
        LogLine(spdlog::level::info, "[CloudRun] result root path={}", LogSafe(cloudRootPath_));
    }
    return status;
}

std::int32_t EngineRun::CancelAfterEnumeration() {
    // Sets the cancel flag on the caller's context when it is not already set, so the context
    // reflects the cancel too.
    if (ctx_.context && !IsRunCancelRequested(ctx_.context))
        DeruravadRequestCancel(ctx_.context);
    bridge_->ReportMessage("Stopping...");
    return Fail(RunStatus::Canceled, kRunCanceledText);
}

}  // namespace DP
