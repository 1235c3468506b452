#pragma once

// Sends the engine log of a test to a file of its own and hands back what was written.
#include <string>

#include "core/dp_log_manager.h"
#include "test_support.h"

namespace dptest {

class EngineLogCapture {
public:
    EngineLogCapture() { DP::DPLogManager::init(DP::DPLogManager::InitOptions{dir_ / "run.log", {}, false}); }
    ~EngineLogCapture() { DP::DPLogManager::shutdown(); }
    EngineLogCapture(const EngineLogCapture&) = delete;
    EngineLogCapture& operator=(const EngineLogCapture&) = delete;

    // Flushes and stops the log, then returns its text.
    std::string Finish() {
        DP::DPLogManager::shutdown();
        return ReadFile(dir_ / "run.log");
    }

private:
    TempDir dir_;
};

}  // namespace dptest
