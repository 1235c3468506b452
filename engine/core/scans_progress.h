#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/run_phase.h"

// Progress and cancel sink handed by pointer (may be null) to every long-running step of a run.
// The run's progress bridge begins with this record, so a pointer to the bridge serves as one.
struct ScansProgress {
    // Non-zero = the run is to stop. Writers may use exchange; readers load without a lock.
    std::atomic<bool> cancelled{false};
    std::function<void(int32_t percent)> onPercent;
    std::function<void(const std::string& message)> onStage;
    std::function<void(const std::string& stage, uint64_t done, uint64_t total)> onStageProgress;
    // Asked when the flag is clear.
    std::function<bool()> isCancelled;
};

namespace DP {

// True when the flag is set, or the flag is clear and the is-cancelled callback says so.
// A null progress is never cancelled.
inline bool IsProgressCancelled(const ScansProgress* progress) {
    if (!progress)
        return false;
    if (progress->cancelled.load(std::memory_order_relaxed))
        return true;
    return progress->isCancelled && progress->isCancelled();
}

inline void ReportProgressMessage(const ScansProgress* progress, const std::string& message) {
    if (progress && progress->onStage)
        progress->onStage(message);
}

inline void ReportStageProgress(const ScansProgress* progress, const std::string& stage, uint64_t done,
                                uint64_t total) {
    if (progress && progress->onStageProgress)
        progress->onStageProgress(stage, done, total);
}

inline void ReportStageProgress(const ScansProgress* progress, RunPhase stage, uint64_t done,
                                uint64_t total) {
    if (progress && progress->onStageProgress)
        progress->onStageProgress(RunPhaseName(stage), done, total);
}

inline void ReportProgressPercent(const ScansProgress* progress, int32_t percent) {
    if (progress && progress->onPercent)
        progress->onPercent(percent);
}

}  // namespace DP
