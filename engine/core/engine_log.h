#pragma once

// The engine's way to write a line to its run log. Nothing is written while logging is off.

#include <utility>

#include <spdlog/spdlog.h>

#include "core/dp_log_manager.h"

namespace DP {

// False while logging is off: lets a caller skip building lines nobody will read.
inline bool LogEnabled() {
    return DPLogManager::logger() != nullptr;
}

template <typename... Args>
void LogLine(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format, Args&&... args) {
    if (spdlog::logger* log = DPLogManager::logger())
        log->log(level, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogInfo(spdlog::format_string_t<Args...> format, Args&&... args) {
    LogLine(spdlog::level::info, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogWarn(spdlog::format_string_t<Args...> format, Args&&... args) {
    LogLine(spdlog::level::warn, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogError(spdlog::format_string_t<Args...> format, Args&&... args) {
    LogLine(spdlog::level::err, format, std::forward<Args>(args)...);
}

}  // namespace DP
