// The one entry of every engine run: runs are serialised, exceptions end a run with their status, a failed
// console run says what failed once, and the run log is complete when the caller gets the result. The
// run's own steps are in run_task_steps.h.
#include "run/run_task.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "run/cloud_scan_flow.h"
#include "run/duplicate_flow.h"
#include "run/run_task_steps.h"
#include "run/similar_flow.h"

#include <spdlog/spdlog.h>

namespace DP {
namespace {

constexpr auto kRunLockPoll = std::chrono::milliseconds(50);

std::mutex g_runMutex;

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
        LogLine(spdlog::level::info, "[RunTask] another engine run is in progress, waiting for it to finish");
        while (!runLock.try_lock()) {
            if (IsRunCancelRequested(context)) {
                SetRunResultStatus(result, RunStatus::Canceled, kRunCanceledText);
                return RunStatus::Canceled;
            }
            std::this_thread::sleep_for(kRunLockPoll);
        }
    }

    std::int32_t status = RunStatus::UnknownException;
    std::unique_ptr<EngineRun> run;
    bool console = runOptions.console_output != 0;
    bool failureShown = false;
    try {
        run = std::make_unique<EngineRun>(context, runOptions, result, callback, user, flows);
        console = run->console();
        status = run->Execute();
    } catch (const std::exception& error) {
        LogLine(spdlog::level::err, "[Failure][cli] exception detail={}", LogSafe(error.what()));
        if (console)
            std::fprintf(stderr, "\n[Failure][cli] exception: %s\n", error.what());
        failureShown = true;
        SetRunResultStatus(result, RunStatus::Exception, error.what());
        status = RunStatus::Exception;
    } catch (...) {
        LogLine(spdlog::level::err, "[Failure][cli] unknown_exception");
        if (console)
            std::fprintf(stderr, "\n[Failure][cli] unknown exception\n");
        failureShown = true;
        SetRunResultStatus(result, RunStatus::UnknownException, "unknown exception");
        status = RunStatus::UnknownException;
    }
    if (run && (status == RunStatus::Exception || status == RunStatus::UnknownException)) {
        try {
            run->FinishAfterException();
        } catch (...) {
        }
    }
    // A failed run says what failed on the error stream, once.
    if (run && run->failureShown())
        failureShown = true;
    if (status != RunStatus::Ok && console && !failureShown) {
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
