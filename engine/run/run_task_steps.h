#pragma once

// One engine run, step by step: the sequence (run_task_sequence.cpp), the partial result of a stopped
// run (run_task_partial_result.cpp), the final save with report and session finish (run_task_save.cpp)
// and the summary (run_task_summary.cpp). Internal to the run task.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/database_manager.h"
#include "core/dp_log_manager.h"
#include "run/progress_bridge.h"
#include "run/result_session_draft_builder.h"
#include "run/run_logs.h"
#include "run/run_records.h"
#include "run/run_task.h"
#include "run/scan_source.h"

namespace DP {

inline constexpr const char* kRunCanceledText = "canceled";
// Outcomes of a run's session row.
inline constexpr std::int32_t kSessionCompleted = 0;
inline constexpr std::int32_t kSessionCanceled = 1;
inline constexpr std::int32_t kSessionInterrupted = 2;

bool IsRunCancelRequested(const DeruravadContext* context);
// "Scan did not create a result session", with SQLite's reason when there is one.
std::string NoSessionText(const std::string& reason);
// The absolute form of a path as text; the path itself when it cannot be made absolute; empty for empty.
std::string AbsolutePathText(const std::filesystem::path& path);

class ReportAhead;

class EngineRun {
public:
    EngineRun(DeruravadContext* context, const DeruravadRunOptions& options, DeruravadRunResult* result,
              DeruravadProgressCallback callback, void* user, const RunFlows& flows);
    ~EngineRun() {
        flow_.fileRowsAhead.reset();  // its transaction ends before the connection
        database_.close();
    }

    std::int32_t Execute();
    // A run stopped by an exception: finish a created session as failed.
    void FinishAfterException();
    bool console() const { return ctx_.options.console_output; }
    // A line saying what failed has been printed on the error stream.
    bool failureShown() const { return failureShown_; }

private:
    struct BridgeDeleter {
        void operator()(ProgressBridge* bridge) const { DestroyProgressBridge(bridge); }
    };

    const CliOptions& options() const { return ctx_.options; }
    bool isCloud() const;
    std::int64_t ElapsedRunMs() const { return ElapsedMilliseconds(ctx_.startTime); }
    std::int32_t Fail(std::int32_t status, const std::string& message);
    void FinishSession(std::int32_t outcome);
    std::int64_t CreateSession(std::string* error = nullptr);
    ResultSessionDraft BuildCloudDraft(const CliOptions& options) const;

    // Sequence. A step returning a status ends the run with it.
    std::optional<std::int32_t> Prepare();
    void LogRunStart();
    std::optional<std::int32_t> OpenDatabase();
    std::optional<std::int32_t> EnumerateLocal();
    std::int32_t RunLocalFlow(IScanMode& mode);
    std::optional<std::int32_t> CreateCloudSession();
    std::int32_t RunCloud(RunFlowFunction flow);
    std::int32_t CancelAfterEnumeration();
    // Partial result.
    std::int32_t AfterFlowFailure(std::int32_t status);
    void PartialSave();
    // Final save, report, session finish.
    std::int32_t SaveAndFinish();
    std::optional<std::int32_t> SaveResults(std::unique_ptr<FileRowsAhead> rowsAhead);
    void PrepareReportData();
    const std::vector<SimilarImageGroup>& ReportGroups() const;
    bool WriteReport(std::string* reportPathText, ReportAhead* ahead);
    void FinishSessionRows(bool reportOk, std::uint64_t groupCount);
    void FillRunResult(std::uint64_t groupCount, const std::string& reportPathText);
    std::int32_t Complete(std::uint64_t groupCount);
    // Summary.
    void PrintSummary(std::uint64_t groupCount, std::int64_t totalMs);

    RunFlows flows_;
    RunTaskContext ctx_;
    DPDatabaseManager database_;
    std::unique_ptr<ProgressBridge, BridgeDeleter> bridge_;
    RunFlowOutput flow_;
    std::int64_t sessionId_ = 0;
    std::string cloudRootPath_;  // a cloud session's root text as stored in its row
    DPLogManager::InitOptions logPaths_;
    std::int64_t saveTotalMs_ = 0;
    bool failureShown_ = false;
    std::int64_t reportMs_ = 0;
    std::string reportError_;
};

}  // namespace DP
