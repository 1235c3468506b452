// The end of a run whose flow finished: the result save, the HTML report, the session rows, the run result
// and the closing lines.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "run/duplicate_flow.h"
#include "run/flow_steps.h"
#include "run/report_ahead.h"
#include "run/run_option_checks.h"
#include "run/run_report.h"
#include "run/run_task_steps.h"

#include <spdlog/spdlog.h>

namespace DP {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kReportFailedText = "Failed to write HTML report";

}  // namespace

std::int32_t EngineRun::SaveAndFinish() {
    // File rows the flow wrote ahead: their transaction is the save's, and it ends within this call, on
    // every way out.
    std::unique_ptr<FileRowsAhead> rowsAhead = std::move(flow_.fileRowsAhead);
    // The page is written while the result is saved; it reads the groups and the report data, which
    // nothing changes until it is taken.
    std::optional<ReportAhead> ahead;
    if (!options().report_path.empty()) {
        PrepareReportData();
        ahead.emplace(flow_.report, ReportGroups(), flow_.report.reportPath);
    }
    if (const std::optional<std::int32_t> ended = SaveResults(std::move(rowsAhead)))
        return *ended;
    std::string reportPathText;
    const bool reportOk = WriteReport(&reportPathText, ahead ? &*ahead : nullptr);
    const std::uint64_t groupCount =
        flow_.resultGroupCount != 0 ? flow_.resultGroupCount : flow_.groups.size();
    FinishSessionRows(reportOk, groupCount);
    FillRunResult(groupCount, reportPathText);
    if (!reportOk) {
        LogLine(spdlog::level::info, "[Perf][flow_wall] {}",
                FormatRunStageTimingSummary(ctx_.stageTimings, ElapsedRunMs()));
        if (ctx_.result)
            ctx_.result->elapsed_ms = ElapsedRunMs();
        return Fail(RunStatus::ReportFailed, reportError_.empty()
                                                ? std::string(kReportFailedText)
                                                : std::string(kReportFailedText) + ": " + reportError_);
    }
    return Complete(groupCount);
}

// The groups into the session (a reused cloud result keeps its stored session).
std::optional<std::int32_t> EngineRun::SaveResults(std::unique_ptr<FileRowsAhead> rowsAhead) {
    const CliOptions& o = options();
    if (isCloud() || sessionId_ <= 0)
        rowsAhead.reset();
    if (!flow_.reusedPreviousResult && sessionId_ <= 0) {
        std::string sessionError;
        sessionId_ = CreateSession(&sessionError);
        if (sessionId_ <= 0)
            return Fail(RunStatus::SaveFailed, NoSessionText(sessionError));
    }

    if (isCloud() && flow_.reusedPreviousResult) {
        sessionId_ = flow_.reusedSessionId;
        LogLine(spdlog::level::info, "[CloudRun] final save skipped, reusing previous result session_id={}",
                sessionId_);
        return std::nullopt;
    }
    auto t = Clock::now();
    ResultSessionDraft draft = isCloud() ? BuildCloudDraft(o)
                                         : BuildLocalResultSessionDraft(o, flow_.groups, flow_.folderGroups,
                                                                        ctx_.scanTick, ctx_.scannedFileCount);
    const std::int64_t draftMs = ElapsedMilliseconds(t);
    LogLine(spdlog::level::info, "[Perf][draft_build] ms={}", draftMs);
    SaveResultSessionResult saved;
    std::string failure;
    t = Clock::now();
    const bool ok =
        database_.SaveResultSessionToDb(draft, &saved, bridge_.get(), sessionId_, rowsAhead.get(), &failure);
    rowsAhead.reset();
    draft = ResultSessionDraft();
    if (!ok) {
        if (isCloud())
            LogLine(spdlog::level::warn, "[SaveResultSession] cloud save failed for scan_tick={}",
                    ctx_.scanTick);
        else
            LogLine(spdlog::level::warn, "[SaveResultSession] save failed for scan_tick={}", ctx_.scanTick);
        FinishSession(kSessionInterrupted);
        const std::string text =
            isCloud() ? "Failed to save cloud scan results" : "Failed to save scan results";
        return Fail(RunStatus::SaveFailed, failure.empty() ? text : text + ": " + failure);
    }
    const std::int64_t saveMs = ElapsedMilliseconds(t);
    LogLine(spdlog::level::info, "[Perf][save_total] session_id={} ms={}", saved.sessionId, saveMs);
    sessionId_ = saved.sessionId;
    saveTotalMs_ = draftMs + saveMs;
    return std::nullopt;
}

void EngineRun::PrepareReportData() {
    if (flow_.report.reportPath.empty())
        flow_.report.reportPath = fs::path(options().report_path);
    flow_.report.unreadableEntries = ctx_.UnreadableTotal();
    flow_.report.sizeLimitedFiles = ctx_.sizeLimitedFiles;
}

// A flow that left the report without groups lends its own for the page instead of a copy.
const std::vector<SimilarImageGroup>& EngineRun::ReportGroups() const {
    return flow_.report.groups.empty() ? flow_.groups : flow_.report.groups;
}

// Writes the HTML report when the run asked for one; true when there is none to write. The report data
// is prepared before the save. A page written ahead is taken when it is there; the time counted is what
// the run waited for it.
bool EngineRun::WriteReport(std::string* reportPathText, ReportAhead* ahead) {
    const CliOptions& o = options();
    if (o.report_path.empty())
        return true;
    bridge_->BeginPhase(RunPhase::Report, "Stage start: writing html report");
    const auto t = Clock::now();
    const bool reportOk = (ahead && ahead->Take()) || WriteRunReport(flow_.report, ReportGroups(),
                                                                     flow_.report.reportPath, &reportError_);
    reportMs_ = ElapsedMilliseconds(t);
    *reportPathText = AbsolutePathText(flow_.report.reportPath);
    if (reportOk)
        LogLine(spdlog::level::info, "[Perf][report] path={} ms={}", LogSafe(*reportPathText), reportMs_);
    else
        LogLine(spdlog::level::info, "[Perf][report] path={} ms={} status=failed", LogSafe(*reportPathText),
                reportMs_);
    if (reportOk) {
        flow_.report.reportMs = reportMs_;
        flow_.report.totalMs = ElapsedRunMs();
    }
    return reportOk;
}

// A report failure leaves the saved result intact: the session is finished and reported.
void EngineRun::FinishSessionRows(bool reportOk, std::uint64_t groupCount) {
    const CliOptions& o = options();
    auto t = Clock::now();
    if (sessionId_ > 0) {
        FinishSession(kSessionCompleted);
        LogLine(spdlog::level::info,
                "[Phase1][summary] session_id={} scan_tick={} mode={} scanned_files={} snapshot_groups={}",
                sessionId_, ctx_.scanTick, LogSafe(o.mode), ctx_.scannedFileCount, groupCount);
    }
    std::int64_t stepMs = ElapsedMilliseconds(t);
    LogLine(spdlog::level::info, "[Perf][save_summary] ms={}", stepMs);
    saveTotalMs_ += stepMs;
    t = Clock::now();
    stepMs = ElapsedMilliseconds(t);
    LogLine(spdlog::level::info, "[Perf][save_dpui_checks] ms={}", stepMs);
    saveTotalMs_ += stepMs;

    t = Clock::now();
    if (sessionId_ > 0 && !flow_.reusedPreviousResult) {
        database_.updateResultSessionMatched(sessionId_,
                                             static_cast<std::int64_t>(CountGroupedFiles(flow_.groups)),
                                             static_cast<std::int64_t>(SumGroupedFileBytes(flow_.groups)));
        FinishSession(kSessionCompleted);
        // A run that could not read every entry below its roots says so in its row: it then replaces
        // only older results that are incomplete too, never a complete one.
        const std::uint64_t unreadable = ctx_.UnreadableTotal();
        const bool marked = unreadable == 0 || database_.updateResultSessionUnreadable(
                                                   sessionId_, static_cast<std::int64_t>(unreadable));
        if (reportOk && marked)
            database_.cleanupPreviousResults(sessionId_, o.source_type,
                                             isCloud() ? cloudRootPath_ : BuildSessionRootPath(o, ctx_.roots),
                                             o.mode);
    }
    stepMs = ElapsedMilliseconds(t);
    LogLine(spdlog::level::info, "[Perf][save_matched] ms={}", stepMs);
    saveTotalMs_ += stepMs;
    ctx_.stageTimings.push_back({kSaveTiming, saveTotalMs_});
    if (reportMs_ > 0)
        RecordStageMs(ctx_, RunPhase::Report, reportMs_);
}

void EngineRun::FillRunResult(std::uint64_t groupCount, const std::string& reportPathText) {
    DeruravadRunResult* result = ctx_.result;
    if (!result)
        return;
    result->session_id = sessionId_;
    if (!flow_.reusedPreviousResult) {
        result->scanned_files = static_cast<std::int64_t>(flow_.report.scannedFiles);
        result->image_files = static_cast<std::int64_t>(flow_.report.imageFiles);
        result->processed_files = static_cast<std::int64_t>(flow_.report.processedFiles);
        result->failed_files = static_cast<std::int64_t>(flow_.report.failedFiles);
        result->result_groups = static_cast<std::int64_t>(groupCount);
    } else if (database_.connectionHandle()) {
        // The stored counts of a reused cloud session.
        ResultSessionCounts counts;
        if (database_.readResultSessionCounts(sessionId_, &counts)) {
            result->scanned_files = counts.scannedFiles;
            result->result_groups = counts.resultGroups;
            result->processed_files = counts.matchedFiles;
            LogLine(spdlog::level::info, "[CloudRun] reused result populated scanned={} groups={}",
                    result->scanned_files, result->result_groups);
        } else {
            LogLine(spdlog::level::warn, "[CloudRun] reused result DB read failed session_id={}", sessionId_);
        }
    }
    CopyRunResultText(reportPathText, result->report_path);
    CopyRunResultText(AbsolutePathText(flow_.report.runLogPath), result->run_log_path);
}

// The closing progress, the database closed, the last log lines and the summary.
std::int32_t EngineRun::Complete(std::uint64_t groupCount) {
    bridge_->ReportMessage("Completed");
    bridge_->ReportCounts(RunPhase::Completed, 1, 1);
    ProgressBridgeReportPercent(bridge_.get(), 100);

    const auto t = Clock::now();
    database_.close();
    LogLine(spdlog::level::info, "[Perf][db_close] ms={}", ElapsedMilliseconds(t));
    const std::int64_t totalMs = ElapsedRunMs();
    LogLine(spdlog::level::info, "[Perf][flow_wall] {}",
            FormatRunStageTimingSummary(ctx_.stageTimings, totalMs));
    LogLine(spdlog::level::info, "[Perf][run] done mode={} total_ms={} groups={}", LogSafe(options().mode),
            totalMs, groupCount);
    if (DeruravadRunResult* result = ctx_.result) {
        result->status = RunStatus::Ok;
        result->elapsed_ms = totalMs;
        SetRunResultFailureSummary(result, flow_.report);
    }
    PrintSummary(groupCount, totalMs);
    return RunStatus::Ok;
}

}  // namespace DP
