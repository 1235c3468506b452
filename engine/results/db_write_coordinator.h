#pragma once

// Runs one named write action against one connection inside one BEGIN IMMEDIATE transaction: the start
// is retried while the database is busy, then the action's statements are committed or rolled back.
// Every outcome reaches the caller's error record, the engine log and the database diagnostics.

#include <cstdint>
#include <functional>

#include "deruravad/dpui_error.h"

struct sqlite3;

namespace DP {

class DpuiDbWriteCoordinator {
public:
    // True when every statement of the action succeeded; on false its record says why.
    using WriteAction = std::function<bool(sqlite3* db, DpuiError* error)>;

    static constexpr int32_t kMaxBeginAttempts = 4;
    static constexpr int32_t kBeginRetryWaitMs = 50;

    explicit DpuiDbWriteCoordinator(sqlite3* db);
    DpuiDbWriteCoordinator(const DpuiDbWriteCoordinator&) = delete;
    DpuiDbWriteCoordinator& operator=(const DpuiDbWriteCoordinator&) = delete;

    // True only when the action answered true and the commit succeeded. A failed action always leaves a
    // non-ok code in `error`. An exception of the action is rethrown after the rollback.
    bool ExecuteWrite(const char* writeName, const WriteAction& action, DpuiError* error);

private:
    sqlite3* db_;
    int32_t maxAttempts_ = kMaxBeginAttempts;
    int32_t retryWaitMs_ = kBeginRetryWaitMs;
    uint64_t connectionId_ = 0;
};

}  // namespace DP
