// The configured result database path, the engine logs beside it, and short-lived cloud connections.
#include <sqlite3.h>

#include <ctime>
#include <iterator>
#include <filesystem>
#include <mutex>

#include "core/cloud_database_manager.h"
#include "core/database_connection.h"
#include "core/dp_log_manager.h"

namespace DP {
namespace {

constexpr const char* kCloudRole = "cloud";
constexpr int kCloudBusyTimeoutMs = 5000;
constexpr int kCloudOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr const char* kCloudPragmas[] = {"PRAGMA journal_mode = WAL;"};

// Process-wide state. The one mutex guards both strings, so the stored path and the folder the
// logs were last set up in change together.
struct CloudDbPathState {
    std::mutex mutex;
    std::string dbPath;
    std::string logFolder;
};

// A function-local static is constructed on first use, and C++ makes that first construction
// thread-safe.
CloudDbPathState& PathState() {
    static CloudDbPathState state;
    return state;
}

// Gives the local date as eight digits (year, month, day); the 16-byte buffer leaves room for them
// and the terminator.
std::string LocalDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// Re-initialises the engine logs in "logs" beside the database; called under the path mutex.
void ConfigureLogsBeside(CloudDbPathState& state, const std::string& pathUtf8) {
    if (pathUtf8.empty())
        return;
    const std::filesystem::path path(pathUtf8);
    std::error_code ec;
    // A bare file name has no parent, so the logs go under the working directory. If that lookup
    // fails, ec is set and the folder is empty, which leaves a relative "logs" path.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::current_path(ec);
    const std::filesystem::path logs = folder / "logs";
    const std::string logsUtf8 = logs.string();
    // Setting a path in the same folder again does not re-initialise the logs. Because of that,
    // the date in the log file names stays the one taken at the last real init.
    if (logsUtf8.empty() || logsUtf8 == state.logFolder)
        return;
    const std::string date = LocalDateText();
    DPLogManager::InitOptions options;
    options.runLogPath = logs / ("engine_run_" + date + ".log");
    options.errorLogPath = logs / ("engine_error_" + date + ".log");
    options.enableErrorFile = true;
    DPLogManager::init(options);
    // The folder is recorded only after init, so the next call compares against the folder
    // actually in use.
    state.logFolder = logsUtf8;
}

}  // namespace

// An empty path is stored as given, but the logs keep their current folder.
void SetCloudDbPathUtf8(const std::string& pathUtf8) {
    auto& state = PathState();
    std::lock_guard lock(state.mutex);
    state.dbPath = pathUtf8;
    ConfigureLogsBeside(state, pathUtf8);
}

std::string GetCloudDbPathUtf8() {
    auto& state = PathState();
    std::lock_guard lock(state.mutex);
    return state.dbPath;
}

bool OpenCloudConnection(const std::string& pathUtf8, sqlite3** handle, std::string* error) {
    const auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    // With no output pointer there is nowhere to put a handle, so the call fails before touching
    // anything. The error text is written only when error is non-null.
    if (!handle)
        return fail("Missing database output");
    *handle = nullptr;
    const std::filesystem::path path(pathUtf8);
    std::error_code ec;
    // The parent folder is created so that SQLITE_OPEN_CREATE can create the file. A failure here
    // is only recorded in ec and shows up later as an open failure.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // This check comes after the directory step, which is harmless because an empty path has no
    // parent to create.
    if (pathUtf8.empty())
        return fail("Failed to convert database path");
    DatabaseOpenRequest request;
    request.pathUtf8 = pathUtf8;
    request.flags = kCloudOpenFlags;
    request.busyTimeoutMs = kCloudBusyTimeoutMs;
    request.role = kCloudRole;
    request.pragmas = kCloudPragmas;
    request.pragmaCount = static_cast<int>(std::size(kCloudPragmas));
    DatabaseOpenResult opened = OpenDatabaseConnection(request);
    // A refusal passes its reason through unchanged. Every other status that is not Opened gets
    // the prefix, plus a fallback text when the reason is empty.
    if (opened.status == DatabaseOpenStatus::Refused)
        return fail(std::move(opened.reason));
    if (opened.status != DatabaseOpenStatus::Opened)
        return fail("Failed to open cloud connection: " +
                    (opened.reason.empty() ? std::string("sqlite3_open16 failed") : opened.reason));
    *handle = opened.db;
    return true;
}

void CloseCloudConnection(sqlite3** handle) {
    // A null pointer or an already-closed handle is a no-op. Nulling the handle afterwards makes a
    // second close do nothing.
    if (!handle || !*handle)
        return;
    CloseDatabaseConnection(*handle, kCloudRole);
    *handle = nullptr;
}

bool InitializeCloudSchema(sqlite3* db, std::string* error) {
    if (!db) {
        if (error)
            *error = "Database not open";
        return false;
    }
    // The manager only borrows db; the caller still owns the connection and must close it.
    DpCloudDatabaseManager manager(db);
    if (!manager.InitializeSchema()) {
        if (error)
            *error = "Cloud schema initialization failed";
        return false;
    }
    return true;
}

}  // namespace DP
