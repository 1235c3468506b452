#pragma once

// The one function behind every engine run (C interface and command line).

#include <cstdint>

#include "deruravad/run_interface.h"

namespace DP {

// Runs one scan on the calling thread. `options` is the caller's complete
// copy laid over the defaults; context, result and callback may be null.
// Runs in one process are serialised: a second run waits for the first.
std::int32_t RunEngineTask(DeruravadContext* context, const DeruravadRunOptions* options,
                           DeruravadRunResult* result, DeruravadProgressCallback callback, void* user);

}  // namespace DP
