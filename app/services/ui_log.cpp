/*
 * Holds the process-wide UI logger in an atomic shared pointer that UiLogger reads from any
 * thread. UiLogInit swaps the old logger out, builds an asynchronous file logger, registers it
 * with spdlog and publishes it. UiLogSessionEnd swaps the logger out and flushes it. While the
 * pointer is null, UiLogger returns nothing, and the UiLog calls have no logger to write to.
 */
#include "ui_log.h"

#include <atomic>
#include <ctime>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "deruravad/app_data.h"

namespace {

constexpr char kLoggerName[] = "MAINUI";
constexpr char kPattern[] = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [T:%t] %v";

std::atomic<std::shared_ptr<spdlog::logger>>& Global() {
    static std::atomic<std::shared_ptr<spdlog::logger>> logger;
    return logger;
}

}  // namespace

std::filesystem::path MakeDailyLogPath(const std::filesystem::path& folder, const std::string& prefix) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of shared static storage, so concurrent
    // callers do not interfere.
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return folder / (prefix + "_" + date + ".log");
}

std::shared_ptr<spdlog::logger> UiLogger() {
    return Global().load(std::memory_order_acquire);
}

void UiLogInit(const UiLogConfig& config) {
    EnsureSpdlogThreadPool();
    // Clearing the pointer first makes concurrent log calls see a closed log while the logger is
    // rebuilt. The name is dropped because spdlog::register_logger throws when a logger with that
    // name is still registered.
    if (auto old = Global().exchange(nullptr))
        old->flush();
    spdlog::drop(kLoggerName);

    std::shared_ptr<spdlog::logger> logger;
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.path.string(), false);
        // The false argument appends to an existing file, and the block policy makes callers wait
        // when the queue is full instead of dropping messages. If construction throws, the pointer
        // stays null and the log stays closed.
        logger = std::make_shared<spdlog::async_logger>(kLoggerName, std::move(sink), spdlog::thread_pool(),
                                                        spdlog::async_overflow_policy::block);
    } catch (const spdlog::spdlog_ex& ex) {
        std::fprintf(stderr, "UI log initialization failed: %s\n", ex.what());
        return;
    }
    logger->set_level(spdlog::level::from_str(config.level.toStdString()));
    logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    Global().store(logger, std::memory_order_release);

    logger->info(std::string(64, '-'));
    logger->info("[UiLogInit] logPath={} level={}", config.path.string(), config.level);
    logger->info("[SessionStart]");
}

void UiLogSessionEnd() {
    if (auto logger = Global().exchange(nullptr)) {
        logger->info("[SessionEnd]");
        logger->flush();
    }
    spdlog::drop(kLoggerName);
}
