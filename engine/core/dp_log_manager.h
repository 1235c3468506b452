#pragma once

// Process-wide engine logging: the "DP_CORE" run log and the optional "DP_ERROR_FILE" error log, both
// asynchronous on the one spdlog worker thread of the process.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <spdlog/logger.h>

#include "deruravad/app_data.h"
#include "deruravad/export.h"

namespace DP {

class DPLogManager {
public:
    struct InitOptions {
        std::filesystem::path runLogPath;
        std::filesystem::path errorLogPath;
        bool enableErrorFile = false;
    };

    // Points the loggers at the files of a run. Safe while other threads log: the logger objects live for
    // the whole process and only their files change, after every earlier queued line has been written.
    static void init(const InitOptions& options);
    static void init(const std::string& runLogPathUtf8);
    // Flushes both logs and turns logging off.
    static void shutdown();
    // Waits until every line logged so far has reached its file; the logs stay open.
    static void drain();

    // The engine logger, null while logging is off. The pointer stays valid for the whole process.
    static spdlog::logger* logger();
    // The error-file logger, null unless the error file is on.
    static spdlog::logger* errorLogger();

    static void logDecodeFailure(const std::filesystem::path& path, const std::string& decoder,
                                 const std::string& message);
    static void logDecodeWorkerAbort(int worker, const std::filesystem::path& currentPath,
                                     const std::string& reason);
    static void logSimilarRunCheckpoint(const std::string& checkpoint, int scanTick, std::uint64_t images,
                                        std::uint64_t canonical, std::uint64_t cached, std::uint64_t missing);
    static void logQuickProbeReject(const std::filesystem::path& path, std::uint64_t size,
                                    const std::string& extension, const std::string& reason,
                                    const std::string& detail);
};

}  // namespace DP
