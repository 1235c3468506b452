/*
 * Keeps two long-lived asynchronous spdlog loggers, the engine run log and the optional error log,
 * each writing through a RunFileSink whose file can be swapped. init shuts both down, prepares the
 * files, opens the sinks and then publishes the raw logger pointers through atomics; shutdown
 * withdraws those pointers, drains the loggers and closes the files. Draining queues a marker line
 * behind everything already queued and waits until the worker reaches it. The helpers that write
 * tagged lines copy the owning shared_ptr under the state mutex before they write. The file also
 * resolves the app-data folder from an override, LOCALAPPDATA or the platform's user data home.
 */
#include "core/dp_log_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "core/log_text.h"
#include "platform/user_folders.h"

namespace {

// Lines waiting for the writer. Every slot is built when the pool starts (about 400 bytes each): a run writes
// few lines, and a burst beyond the queue waits for the writer.
constexpr std::size_t kLogQueueSize = 1024;
// A single worker takes lines in queue order, which the counting of drain markers depends on.
constexpr std::size_t kLogWorkerThreads = 1;
constexpr const char* kEngineLoggerName = "DP_CORE";
constexpr const char* kErrorLoggerName = "DP_ERROR_FILE";
// Only the run log shows the writing thread (%t); the error log pattern omits it.
constexpr const char* kRunPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [T:%t] %v";
constexpr const char* kErrorPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";
constexpr const char* kSeparator = "----------------------------------------------------------------";
// Drain gives up after this long and returns whether or not its marker was reached.
constexpr auto kDrainTimeout = std::chrono::seconds(5);
// A line the run sinks never write: it marks how far the queue has been written.
constexpr std::string_view kDrainMarker =
    "\x1f"
    "dp-log-drain";

std::once_flag g_poolOnce;

// An appending file sink whose file can be changed while loggers use it. Lines are formatted and written
// by the spdlog worker; a closed sink drops them.
class RunFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Holds base_sink's mutex_, which sink_it_ also holds, so no line lands between closing the
    // old file and opening the new one. The false argument opens the file for appending rather
    // than truncating it.
    void Open(const std::filesystem::path& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        CloseLocked();
        file_.open(path.string(), false);
        open_ = true;
    }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        CloseLocked();
    }

    // Waits until every line queued before this call has reached the file: a marker line is queued behind
    // them and the sink, which takes lines in queue order, counts the markers it meets.
    void Drain(spdlog::logger& logger) {
        // Markers are numbered in the order they are queued, so markersSeen_ >= target means this
        // marker and all earlier ones have been handled.
        std::uint64_t target;
        {
            std::lock_guard<std::mutex> lock(flushMutex_);
            target = ++markersQueued_;
        }
        try {
            // Critical level keeps the marker above both logger levels (debug and info), so the
            // level filter never drops it.
            logger.log(spdlog::level::critical, kDrainMarker);
        } catch (const spdlog::spdlog_ex&) {
            return;  // the worker is gone (process exit): nothing left to wait for
        }
        std::unique_lock<std::mutex> lock(flushMutex_);
        // The predicate guards against spurious wakeups and against a marker handled before the
        // wait began.
        flushed_.wait_for(lock, kDrainTimeout, [&] { return markersSeen_ >= target; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The marker is matched by its exact payload and is never written to the file. It is
        // handled even while the sink is closed, so a waiting Drain is still released.
        if (msg.payload.size() == kDrainMarker.size() &&
            std::string_view(msg.payload.data(), msg.payload.size()) == kDrainMarker) {
            if (open_)
                file_.flush();
            {
                std::lock_guard<std::mutex> lock(flushMutex_);
                ++markersSeen_;
            }
            flushed_.notify_all();
            return;
        }
        // Lines that reach a closed sink are dropped.
        if (!open_)
            return;
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        file_.write(formatted);
    }

    void flush_() override {
        if (open_)
            file_.flush();
    }

private:
    void CloseLocked() {
        if (open_) {
            file_.flush();
            file_.close();
            open_ = false;
        }
    }

    spdlog::details::file_helper file_;
    bool open_ = false;
    std::mutex flushMutex_;
    std::condition_variable flushed_;
    std::uint64_t markersQueued_ = 0;
    std::uint64_t markersSeen_ = 0;
};

// One long-lived logger and its sink; `published` is what engine code reads.
struct ManagedLogger {
    // Held apart from the logger so that Open, Close and Drain can reach the concrete sink.
    std::shared_ptr<RunFileSink> sink;
    std::shared_ptr<spdlog::async_logger> owner;
    // Null while this log is off; readers load it without taking a lock.
    std::atomic<spdlog::logger*> published{nullptr};
};

struct LogState {
    std::mutex mutex;
    ManagedLogger engine;
    ManagedLogger error;
    std::mutex appDataMutex;
    std::filesystem::path appDataOverride;

    // The static state drains and closes both logs when the program is torn down.
    ~LogState() { ShutdownLocked(); }

    void ShutdownLocked() {
        for (ManagedLogger* m : {&engine, &error}) {
            // Withdrawing the pointer first means that new callers see logging as off before the
            // drain starts.
            m->published.store(nullptr, std::memory_order_release);
            if (m->owner) {
                m->sink->Drain(*m->owner);
                m->sink->Close();
            }
        }
        spdlog::drop(kEngineLoggerName);
        spdlog::drop(kErrorLoggerName);
    }
};

// Function-local statics are destroyed in reverse order of construction, so touching the registry
// first makes it outlive the state.
LogState& State() {
    // The registry (and the thread pool it owns) must outlive the state, which flushes on destruction.
    static spdlog::details::registry& registry = spdlog::details::registry::instance();
    (void)registry;
    static LogState state;
    return state;
}

// Each logger and sink is created once and reused by every later init, which keeps published
// pointers valid for the process. flush_on(off) means lines are flushed only by explicit flushes
// or drains.
void EnsureLogger(ManagedLogger& m, const char* name, const char* pattern, spdlog::level::level_enum level) {
    if (m.owner)
        return;
    m.sink = std::make_shared<RunFileSink>();
    m.owner = std::make_shared<spdlog::async_logger>(name, m.sink, spdlog::thread_pool(),
                                                     spdlog::async_overflow_policy::block);
    m.owner->set_pattern(pattern);
    m.owner->set_level(level);
    m.owner->flush_on(spdlog::level::off);
}

// Creates the parent folder and touches the file so that it exists before the sink opens it.
void PrepareLogFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // Opening in append mode creates an empty file without truncating an existing one; failures
    // are ignored here.
    std::ofstream touch(path, std::ios::binary | std::ios::app);
}

std::shared_ptr<spdlog::async_logger> CopyOwner(ManagedLogger& m) {
    std::lock_guard<std::mutex> lock(State().mutex);
    // Returns null while this log is off. The copied shared_ptr keeps the logger alive while the
    // caller writes.
    if (!m.published.load(std::memory_order_acquire))
        return nullptr;
    return m.owner;
}

}  // namespace

void EnsureSpdlogThreadPool() {
    // Every init calls this, but only the first call creates the pool.
    std::call_once(g_poolOnce, [] { spdlog::init_thread_pool(kLogQueueSize, kLogWorkerThreads); });
}

namespace DP {

void DPLogManager::init(const InitOptions& options) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    try {
        EnsureSpdlogThreadPool();
        // The previous run's loggers are drained and closed first, so lines queued earlier reach
        // the old files.
        s.ShutdownLocked();

        // The error log is used only when it is enabled and given a path.
        const bool wantError = options.enableErrorFile && !options.errorLogPath.empty();
        if (!options.runLogPath.empty())
            PrepareLogFile(options.runLogPath);
        if (wantError)
            PrepareLogFile(options.errorLogPath);

        EnsureLogger(s.engine, kEngineLoggerName, kRunPattern, spdlog::level::debug);
        s.engine.sink->Open(options.runLogPath);
        // Only the engine logger is registered with spdlog by name; the error logger is reached
        // only through this manager.
        spdlog::register_logger(s.engine.owner);
        // Published only after its sink is open, so a reader never gets a logger with no file
        // behind it.
        s.engine.published.store(s.engine.owner.get(), std::memory_order_release);

        if (wantError) {
            EnsureLogger(s.error, kErrorLoggerName, kErrorPattern, spdlog::level::info);
            s.error.sink->Open(options.errorLogPath);
            s.error.published.store(s.error.owner.get(), std::memory_order_release);
        }

        // The separator marks the start of a new run inside an appended file.
        s.engine.owner->info(kSeparator);
        s.engine.owner->info("[LogInit] run_log={} error_log={} enable_error_file={}",
                             LogSafe(options.runLogPath.string()), LogSafe(options.errorLogPath.string()),
                             options.enableErrorFile ? 1 : 0);
        if (wantError) {
            s.error.owner->info(kSeparator);
            s.error.owner->info("[SessionStart] error_log={} enable_error_file=1",
                                LogSafe(options.errorLogPath.string()));
            // The session-start lines are flushed at once rather than waiting for a drain.
            s.error.owner->flush();
        }
    } catch (const spdlog::spdlog_ex& ex) {
        // Initialization failures go to stderr; a logger that was not yet published stays off.
        std::fprintf(stderr, "Log initialization failed: %s\n", ex.what());
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "Log initialization failed with std::exception: %s\n", ex.what());
    }
}

void DPLogManager::init(const std::string& runLogPathUtf8) {
    // This overload writes the run log only, with the error file off.
    init(InitOptions{std::filesystem::path(runLogPathUtf8), {}, false});
}

void DPLogManager::shutdown() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ShutdownLocked();
}

void DPLogManager::drain() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only published loggers are drained. The state mutex is held, so init and shutdown wait until
    // the drain is done.
    for (ManagedLogger* m : {&s.engine, &s.error})
        if (m->owner && m->published.load(std::memory_order_acquire))
            m->sink->Drain(*m->owner);
}

spdlog::logger* DPLogManager::logger() {
    return State().engine.published.load(std::memory_order_acquire);
}

spdlog::logger* DPLogManager::errorLogger() {
    return State().error.published.load(std::memory_order_acquire);
}

void DPLogManager::logDecodeFailure(const std::filesystem::path& path, const std::string& decoder,
                                    const std::string& message) {
    // Written only while the error file is on; otherwise this is a no-op.
    if (auto log = CopyOwner(State().error))
        log->error("[DecodeFailure] decoder={} path={} message={}", LogSafe(decoder), LogSafe(path.string()),
                   LogSafe(message));
}

void DPLogManager::logDecodeWorkerAbort(int worker, const std::filesystem::path& currentPath,
                                        const std::string& reason) {
    const std::string shownPath = currentPath.empty() ? std::string("<none>") : LogSafe(currentPath.string());
    // A worker abort goes to both logs, each followed by an explicit flush.
    if (auto log = CopyOwner(State().engine)) {
        log->critical("[DecodeWorkerAbort] worker={} current_path={} reason={}", worker, shownPath,
                      LogSafe(reason));
        log->flush();
    }
    if (auto log = CopyOwner(State().error)) {
        log->error("[DecodeWorkerAbort] worker={} current_path={} reason={}", worker, shownPath,
                   LogSafe(reason));
        log->flush();
    }
}

void DPLogManager::logSimilarRunCheckpoint(const std::string& checkpoint, int scanTick, std::uint64_t images,
                                           std::uint64_t canonical, std::uint64_t cached,
                                           std::uint64_t missing) {
    // The checkpoint goes to the run log only, followed by an explicit flush.
    if (auto log = CopyOwner(State().engine)) {
        log->info(
            "[SimilarRunCheckpoint] checkpoint={} scan_tick={} images={} canonical={} cached={} missing={}",
            LogSafe(checkpoint), scanTick, images, canonical, cached, missing);
        log->flush();
    }
}

void DPLogManager::logQuickProbeReject(const std::filesystem::path& path, std::uint64_t size,
                                       const std::string& extension, const std::string& reason,
                                       const std::string& detail) {
    if (auto log = CopyOwner(State().error))
        log->warn("[QuickProbe] REJECT reason={} ext={} size={} path={} detail={}", LogSafe(reason),
                  LogSafe(extension), size, LogSafe(path.string()), LogSafe(detail));
}

std::filesystem::path ResolveAppDataDir(const std::filesystem::path& fallback) {
    {
        LogState& s = State();
        std::lock_guard<std::mutex> lock(s.appDataMutex);
        // Precedence: the override, then a non-empty LOCALAPPDATA, then the platform's user data
        // home, then the caller's fallback.
        if (!s.appDataOverride.empty())
            return s.appDataOverride;
    }
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        return std::filesystem::path(local) / kAppDataFolderName;
    if (const auto dataHome = platform::UserDataHome(); !dataHome.empty())
        return dataHome / kAppDataFolderName;
    return fallback;
}

void SetAppDataDirOverride(const std::filesystem::path& path) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.appDataMutex);
    s.appDataOverride = path;
}

void ClearAppDataDirOverride() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.appDataMutex);
    s.appDataOverride.clear();
}

}  // namespace DP
