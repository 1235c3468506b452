#pragma once

// The one function behind every engine run (C interface and command line).

#include <cstdint>
#include <string>

#include "deruravad/export.h"
#include "deruravad/run_interface.h"
#include "scan/run_records.h"

namespace DP {

struct ProgressBridge;

// Runs one scan on the calling thread. `options` is the caller's complete
// copy laid over the defaults; context, result and callback may be null.
// Runs in one process are serialised: a second run waits for the first.
std::int32_t RunEngineTask(DeruravadContext* context, const DeruravadRunOptions* options,
                           DeruravadRunResult* result, DeruravadProgressCallback callback, void* user);

// The cloud scan lives above the scan engine and plugs its flow in here; until
// it does, a cloud run ends with kRunStatusFlowUnavailable before any session
// is created.
using CloudScanFlowHandler = std::int32_t (*)(RunTaskContext& context, ProgressBridge* bridge,
                                              RunFlowOutput& output);
DP_API void SetCloudScanFlowHandler(CloudScanFlowHandler handler);

inline constexpr const char* kCloudFlowUnavailableMessage =
    "Cloud scanning is not available: the cloud scan flow is not installed";

}  // namespace DP
