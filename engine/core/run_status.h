#pragma once

// The status numbers of a run, of its flows and of the cloud run (the runner's exit codes). Several
// situations share a number; each keeps its own name. The public run interface repeats the run's own
// numbers for callers (kRunStatus...), checked equal in run/run_interface.cpp.

#include <cstdint>

namespace DP {

struct RunStatus {
    // Unscoped inside the record, so that a status is the 32-bit number the flows return.
    enum Code : std::int32_t {
        Ok = 0,
        InvalidOptions = 2,
        DbOpenFailed = 3,
        ModelNotFound = 4,
        ModelMissing = 4,  // similar mode without "--model"
        InvalidMode = 5,
        FlowUnavailable = 6,
        PipelineInitFailed = 6,
        ReportFailed = 7,
        ModelFileNotFound = 7,
        Exception = 9,
        InvalidCall = 9,
        ThreadsFailed = 9,  // the hash workers could not be started
        Failed = 9,
        UnknownException = 10,
        Canceled = 11,
        SaveFailed = 12,
    };
};

}  // namespace DP
