/*
 * Wires a ScansProgress's three callbacks into mutex-guarded lists of stage messages, stage
 * progress triples and percents, so a test can run a scan on other threads and read what was
 * reported afterwards, taking lock itself when reading the lists directly.
 */
#pragma once

// Records the traffic of a ScansProgress, from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/scans_progress.h"

namespace dptest {

struct ProgressRecorder {
    ScansProgress progress;
    std::mutex lock;
    std::vector<std::string> messages;
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> stages;
    std::vector<std::int32_t> percents;
    // Called (outside the lock) after each message is recorded.
    std::function<void(const std::string&)> onMessage;

    ProgressRecorder() {
        // Each callback captures this, so the recorder must outlive any scan still reporting
        // through progress and must not be moved or copied once in use.
        progress.onStage = [this](const std::string& m) {
            {
                std::lock_guard<std::mutex> g(lock);
                messages.push_back(m);
            }
            // Running onMessage after the lock is released lets it call Count or read the lists
            // without deadlock.
            if (onMessage)
                onMessage(m);
        };
        progress.onStageProgress = [this](const std::string& s, std::uint64_t d, std::uint64_t t) {
            std::lock_guard<std::mutex> g(lock);
            stages.emplace_back(s, d, t);
        };
        progress.onPercent = [this](std::int32_t p) {
            std::lock_guard<std::mutex> g(lock);
            percents.push_back(p);
        };
    }

    // Counts exact matches among the recorded messages; zero when none were seen.
    int Count(const std::string& message) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& m : messages)
            n += m == message;
        return n;
    }
};

}  // namespace dptest
