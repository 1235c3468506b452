#pragma once

// The cloud source's flow of the run task: binds the cloud run to the run's context, progress bridge and
// output.

#include <cstdint>

namespace DP {

struct RunTaskContext;
struct ProgressBridge;
struct RunFlowOutput;

std::int32_t RunCloudScanFlow(RunTaskContext& context, ProgressBridge* bridge, RunFlowOutput& output);

}  // namespace DP
