/*
 * Clears any given result and reports kRunStatusException with a "not built" message on every
 * call.
 */
#include "scan/run_task.h"

#include <cstring>

#include "scan/run_option_conversion.h"

namespace DP {

std::int32_t RunEngineTask(DeruravadContext*, const DeruravadRunOptions*, DeruravadRunResult* result,
                           DeruravadProgressCallback, void*) {
    if (result)
        std::memset(result, 0, sizeof(*result));
    SetRunResultStatus(result, kRunStatusException, "run task not built yet");
    return kRunStatusException;
}

}  // namespace DP
