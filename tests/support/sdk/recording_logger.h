/*
 * Records each ILogger call as one "level: message" string in arrival order, so LogWarning("x")
 * stores "warning: x". Tests read the records back through Lines, Last or Contains. A single mutex
 * guards the vector, so logging from other threads is serialized with these readers.
 */
#pragma once

// A logger for tests that keeps every line with its level.
#include <mutex>
#include <string>
#include <vector>

#include "helmkit/services.h"

namespace dptest {

class RecordingLogger : public helmkit::ILogger {
public:
    void LogDebug(const std::string& m) override { Add("debug", m); }
    void LogInfo(const std::string& m) override { Add("info", m); }
    void LogWarning(const std::string& m) override { Add("warning", m); }
    void LogError(const std::string& m) override { Add("error", m); }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        // The copy is taken under the lock, so callers can iterate it while other threads keep
        // logging.
        return lines_;
    }
    std::string Last() const {
        std::lock_guard lock(mutex_);
        // Gives an empty string when nothing has been logged yet.
        return lines_.empty() ? std::string() : lines_.back();
    }
    bool Contains(const std::string& line) const {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l == line)
                return true;
        return false;
    }

private:
    void Add(const char* level, const std::string& m) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(level) + ": " + m);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace dptest
