#pragma once

// Helpers of the program-services tests: the Qt application object, a private application data folder
// and waiting for the asynchronous UI log.
#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "deruravad/app_data.h"
#include "test_support.h"
#include "ui_log.h"

namespace apptest {

inline void EnsureApp() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_services_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// A temporary application data folder for the scope (settings.json, logs) with the UI log open in it.
class AppDataScope {
public:
    explicit AppDataScope(const char* level = "debug") {
        EnsureApp();
        DP::SetAppDataDirOverride(dir_.path());
        logPath_ = dir_.path() / "logs" / "mainui_test.log";
        UiLogInit({logPath_, QString::fromLatin1(level)});
    }
    ~AppDataScope() {
        UiLogSessionEnd();
        DP::ClearAppDataDirOverride();
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path settingsPath() const { return dir_.path() / "settings.json"; }
    // The UI log's text once every line queued so far has been written.
    std::string logText() const;

private:
    dptest::TempDir dir_;
    std::filesystem::path logPath_;
};

// Waits until the one shared logging thread has written every line queued before the call: a marker
// logger on the same thread pool is written after them.
inline void DrainLogQueue() {
    dptest::TempDir marker;
    const auto path = marker / "marker.log";
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false);
    auto logger = std::make_shared<spdlog::async_logger>("DRAIN", sink, spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->info("drained");
    logger->flush();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dptest::ReadFile(path).find("drained") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Runs the GUI thread's event loop until the condition holds; false on timeout.
template <typename Condition>
bool ProcessEventsUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string AppDataScope::logText() const {
    if (auto logger = UiLogger())
        logger->flush();  // lines below info are not flushed one by one
    DrainLogQueue();
    return dptest::ReadFile(logPath_);
}

}  // namespace apptest
