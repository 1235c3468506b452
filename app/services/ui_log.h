#pragma once

// The program's daily UI log ("MAINUI"): one asynchronous spdlog logger on the engine's shared logging
// thread. Every log call of the program goes through UiLog::*, which does nothing while the log is closed.
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

struct UiLogConfig {
    std::filesystem::path path;
    QString level;  // a spdlog level name ("debug", "warn", ...); any other name silences the log
};

// folder / "<prefix>_YYYYMMDD.log" with today's local date.
std::filesystem::path MakeDailyLogPath(const std::filesystem::path& folder, const std::string& prefix);

// (Re)creates the UI logger and writes the session-start lines.
void UiLogInit(const UiLogConfig& config);
// Writes "[SessionEnd]", flushes and closes the UI logger.
void UiLogSessionEnd();
// The UI logger, or null while the log is closed. Safe from any thread.
std::shared_ptr<spdlog::logger> UiLogger();

template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const QString& text, Context& ctx) const {
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<std::string_view>::format(std::string_view(utf8.constData(), utf8.size()), ctx);
    }
};

namespace UiLog {

template <typename... Args>
void log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
    if (auto logger = UiLogger())
        logger->log(level, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    log(spdlog::level::debug, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    log(spdlog::level::info, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    log(spdlog::level::warn, format, std::forward<Args>(args)...);
}
template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    log(spdlog::level::err, format, std::forward<Args>(args)...);
}

}  // namespace UiLog
