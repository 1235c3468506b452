#pragma once

// The one function behind every engine run (C interface and command line).

#include <cstdint>
#include <string>

#include "core/run_status.h"
#include "deruravad/run_interface.h"
#include "run/run_records.h"

namespace DP {

struct ProgressBridge;

// The flows a run calls; a null cloud flow ends a cloud run with RunStatus::FlowUnavailable before any
// session is created.
using RunFlowFunction = std::int32_t (*)(RunTaskContext& context, ProgressBridge* bridge,
                                         RunFlowOutput& output);
struct RunFlows {
    RunFlowFunction duplicate = nullptr;
    RunFlowFunction similar = nullptr;
    RunFlowFunction cloudScan = nullptr;
};
// The engine's own flows.
RunFlows DefaultRunFlows();

// Runs one scan on the calling thread. `options` is the caller's complete
// copy laid over the defaults; context, result and callback may be null.
// Runs in one process are serialised: a second run waits for the first.
std::int32_t RunEngineTask(DeruravadContext* context, const DeruravadRunOptions* options,
                           DeruravadRunResult* result, DeruravadProgressCallback callback, void* user,
                           const RunFlows& flows = DefaultRunFlows());

inline constexpr const char* kCloudFlowUnavailableMessage =
    "Cloud scanning is not available: the cloud scan flow is not installed";

}  // namespace DP
