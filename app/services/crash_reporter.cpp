/*
 * Holds the reporter's single state and turns calls into envelopes. InitCrashReporter parses the
 * DSN, sets up the sentry-db folder, starts the outbox, turns a crash marker left by an earlier
 * run into a fatal event and installs the signal handlers; close stops the outbox and removes the
 * handlers. captureFeedback, trackEvent and captureFatalMessage build JSON payloads on top of
 * EventBase, and Queue builds the envelope and adds it to the outbox, but only while the reporter
 * is initialized and no consent is required. InitCrashReporter and the CrashReporter functions
 * take the state's mutex, so the user id, config and flags are read consistently.
 */
#include "crash_reporter.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "crash_envelope.h"
#include "crash_outbox.h"
#include "crash_signal.h"
#include "deruravad/app_data.h"
#include "embedded_config.h"
#include "log_tail.h"
#include "platform/user_folders.h"
#include "ui_log.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDatabaseFolder[] = "sentry-db";
constexpr char kOutboxFolder[] = "outbox";
constexpr char kMarkerFile[] = "crash.marker";
constexpr auto kCloseBudget = std::chrono::milliseconds(1500);  // plus at most 0.5 s to abort a transfer
// vsnprintf keeps at most 1023 characters plus the terminator and cuts longer messages.
constexpr std::size_t kLogMessageBuffer = 1024;
constexpr char kDefaultContentType[] = "application/octet-stream";

// initialized and consentRequired together decide whether Queue sends; outbox and databaseDir are
// used by close even after initialized is cleared.
struct ReporterState {
    std::mutex mutex;
    bool initialized = false;
    bool consentRequired = false;
    CrashReporterConfig config;
    fs::path databaseDir;
    std::string user;
    CrashOutbox outbox;
};

ReporterState& State() {
    // Created on first use; initialising a static local is thread-safe.
    static ReporterState* state = new ReporterState();  // lives to the end: handlers and sender use it
    return *state;
}

// Every value becomes a JSON string, keyed by the map's key.
QJsonObject ToJson(const std::map<std::string, std::string>& values) {
    QJsonObject object;
    for (const auto& [key, value] : values)
        object.insert(QString::fromStdString(key), QString::fromStdString(value));
    return object;
}

// Returns three paths under logs, one per prefix in this order, whether or not the files exist;
// callers drop the ones that read as empty.
std::vector<fs::path> LogFilesForDate(const fs::path& appDataDir, const QDate& date) {
    const std::string day = date.toString(QStringLiteral("yyyyMMdd")).toStdString();
    std::vector<fs::path> files;
    for (const char* prefix : {"mainui", "engine_run", "engine_error"})
        files.push_back(appDataDir / "logs" / (std::string(prefix) + "_" + day + ".log"));
    return files;
}

// Fields every event carries; the caller holds the state's mutex.
QJsonObject EventBase(const ReporterState& s, const std::string& eventId, const char* level,
                      qint64 unixSeconds) {
    // The caller chooses the timestamp: the crash time for a marker, the current time otherwise.
    // user is added only when an id is set.
    QJsonObject event{
        {"event_id", QString::fromStdString(eventId)},
        {"timestamp", unixSeconds},
        {"platform", "native"},
        {"level", level},
        {"release", QString::fromStdString(s.config.release)},
        {"environment", QString::fromStdString(s.config.environment)},
        {"sdk", QJsonObject{{"name", "zazired.crash-reporter"}, {"version", kAppVersion}}},
    };
    if (!s.user.empty())
        event.insert("user", QJsonObject{{"id", QString::fromStdString(s.user)}});
    return event;
}

QJsonObject MessageEvent(const ReporterState& s, const std::string& eventId, const char* level,
                         const std::string& logger, const std::string& message) {
    QJsonObject event = EventBase(s, eventId, level, QDateTime::currentSecsSinceEpoch());
    event.insert("logger", QString::fromStdString(logger));
    event.insert("message", QJsonObject{{"formatted", QString::fromStdString(message)}});
    return event;
}

// Queues an envelope when reporting is on; the caller holds the state's mutex.
bool Queue(ReporterState& s, const std::string& eventId, const char* itemType, const QJsonObject& payload,
           const std::vector<EnvelopeAttachment>& attachments) {
    // Also returns false when the outbox cannot write the file.
    if (!s.initialized || s.consentRequired)
        return false;
    return s.outbox.add(BuildEnvelope(s.config.dsn, eventId, itemType, payload, attachments));
}

// Turns the marker of a run that crashed into a fatal event with that day's logs.
void SendCrashMarker(ReporterState& s, const fs::path& appDataDir, const fs::path& markerPath) {
    // The marker is removed before it is used, so a marker that fails to parse or to queue is not
    // sent again at the next start.
    const auto marker = ReadCrashMarker(markerPath);
    std::error_code ec;
    fs::remove(markerPath, ec);
    if (!marker)
        return;
    const std::string eventId = NewSentryEventId();
    QJsonObject event = EventBase(s, eventId, "fatal", marker->unixTime);
    event.insert("logger", "crash");
    event.insert("message", QJsonObject{{"formatted", QStringLiteral("Crash: %1 (signal %2)")
                                                          .arg(QString::fromStdString(marker->signalName))
                                                          .arg(marker->signal)}});
    event.insert("tags", QJsonObject{{"signal", QString::fromStdString(marker->signalName)}});
    event.insert("extra", QJsonObject{{"backtrace", QString::fromStdString(marker->backtrace)}});

    std::vector<EnvelopeAttachment> logs;
    // The day comes from the crash time in local time, so the attached logs are those of the crash
    // day rather than today.
    const QDate day = QDateTime::fromSecsSinceEpoch(marker->unixTime).date();
    for (const fs::path& file : LogFilesForDate(appDataDir, day)) {
        const QByteArray data = ReadLogTail(file);
        if (!data.isEmpty())
            logs.push_back({file.filename().string(), "text/plain", data.toStdString()});
    }
    UiLog::info("[CrashReporter] sending crash from an earlier run: {}", marker->signalName);
    // The result is not checked; with consent required this function is never reached.
    Queue(s, eventId, "event", event, logs);
}

}  // namespace

// Each optional field passes its current default to toString, so a missing or non-string value
// keeps it. dsn has no default, so a missing one leaves it empty and InitCrashReporter skips
// setup.
CrashReporterConfig LoadCrashReporterConfig(const QString& path) {
    CrashReporterConfig config;
    const QJsonObject root = ReadJsonObjectFile(path);
    const QJsonObject sentry = root.value("sentry").toObject();
    config.dsn = sentry.value("dsn").toString().toStdString();
    config.environment =
        sentry.value("environment").toString(QString::fromStdString(config.environment)).toStdString();
    config.release = sentry.value("release").toString(QString::fromStdString(config.release)).toStdString();
    config.requireUserConsent = sentry.value("require_user_consent").toBool(false);
    config.logLevel = root.value("logging")
                          .toObject()
                          .value("level")
                          .toString(QString::fromStdString(config.logLevel))
                          .toStdString();
    return config;
}

std::vector<fs::path> CrashAttachmentLogFiles(const fs::path& appDataDir) {
    return LogFilesForDate(appDataDir, QDate::currentDate());
}

// Formats a copy of args, so the caller's va_list stays usable.
void SentryLogCallback(int level, const char* format, va_list args, void*) {
    char buffer[kLogMessageBuffer];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    spdlog::level::level_enum mapped;
    switch (level) {
        case -1:
            mapped = spdlog::level::debug;
            break;
        case 0:
            mapped = spdlog::level::info;
            break;
        case 1:
            mapped = spdlog::level::warn;
            break;
        case 2:
        case 3:
            mapped = spdlog::level::err;
            break;
        // Levels outside -1 to 3 return without logging anything.
        default:
            return;
    }
    UiLog::log(mapped, "[sentry] {}", buffer);
}

void InitCrashReporter(const CrashReporterConfig& config) {
    // Called before the lock is taken, because close locks the same non-recursive mutex. A second
    // init stops the earlier sender and handlers before reconfiguring.
    CrashReporter::close();
    ReporterState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Cleared first, so each early return leaves reporting off.
    s.initialized = false;
    if (config.dsn.empty()) {
        UiLog::info("[CrashReporter] DSN is empty, skipping Sentry init");
        return;
    }
    const auto dsn = ParseSentryDsn(config.dsn);
    if (!dsn) {
        UiLog::error("[CrashReporter] DSN is not valid, skipping Sentry init");
        return;
    }
    const fs::path exeDir = platform::ExecutableFolder();
    const fs::path appData = DP::ResolveAppDataDir(exeDir);
    s.databaseDir = appData / kDatabaseFolder;
    UiLog::info("[CrashReporter] exe dir: {}", exeDir.string());
    UiLog::info("[CrashReporter] sentry db: {}", s.databaseDir.string());
    for (const fs::path& file : CrashAttachmentLogFiles(appData))
        UiLog::info("[CrashReporter] sentry attachment: {}", file.string());
    s.config = config;
    s.consentRequired = config.requireUserConsent;
    s.initialized = true;
    // With consent required the reporter counts as initialized, but Queue refuses everything. No
    // outbox is started, the marker is not read and no handlers are installed; close then finds no
    // thread and no handlers and returns from both.
    if (s.consentRequired) {
        UiLog::info("[CrashReporter] user consent required and not given: nothing is sent");
        UiLog::info("[CrashReporter] sentry_init returned: {}", 0);
        return;
    }
    const fs::path marker = s.databaseDir / kMarkerFile;
    // Started before SendCrashMarker, because add refuses envelopes until the outbox folder is
    // set.
    s.outbox.start(s.databaseDir / kOutboxFolder, dsn->envelopeUrl, dsn->authHeader);
    SendCrashMarker(s, appData, marker);
    // Installed after the marker has been read, because installing truncates the marker file.
    if (!InstallCrashSignalHandlers(marker))
        UiLog::error("[CrashReporter] crash marker cannot be opened: {}", marker.string());
    UiLog::info("[CrashReporter] sentry_init returned: {}", 0);
}

namespace CrashReporter {

bool isInitialized() {
    ReporterState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.initialized;
}

// Checks run in order: not initialized, then an empty message, then consent, each logged at debug
// level before returning false.
bool captureFeedback(const UserFeedback& feedback) {
    ReporterState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized) {
        UiLog::debug("[CrashReporter] captureFeedback skipped, Sentry is not initialized");
        return false;
    }
    if (feedback.message.empty()) {
        UiLog::debug("[CrashReporter] captureFeedback skipped, empty message");
        return false;
    }
    if (s.consentRequired) {
        UiLog::debug("[CrashReporter] captureFeedback skipped, user consent not given");
        return false;
    }
    const std::string eventId = NewSentryEventId();
    QJsonObject context{{"message", QString::fromStdString(feedback.message)}};
    if (!feedback.email.empty())
        context.insert("contact_email", QString::fromStdString(feedback.email));
    if (!feedback.name.empty())
        context.insert("name", QString::fromStdString(feedback.name));
    QJsonObject payload = EventBase(s, eventId, "info", QDateTime::currentSecsSinceEpoch());
    payload.insert("contexts", QJsonObject{{"feedback", context}});
    if (!feedback.tags.empty())
        payload.insert("tags", ToJson(feedback.tags));
    if (!feedback.extra.empty())
        payload.insert("extra", ToJson(feedback.extra));

    std::vector<EnvelopeAttachment> attachments;
    for (const FileAttachment& file : feedback.files) {
        const fs::path path(file.path);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;  // a file that cannot be read is skipped, like a refused attachment
        // An empty filename falls back to the path's own name; an empty content type falls back to
        // application/octet-stream.
        attachments.push_back({file.filename.empty() ? path.filename().string() : file.filename,
                               file.contentType.empty() ? kDefaultContentType : file.contentType,
                               std::string(std::istreambuf_iterator<char>(in), {})});
    }
    for (const ByteAttachment& bytes : feedback.bytes) {
        attachments.push_back({bytes.filename,
                               bytes.contentType.empty() ? kDefaultContentType : bytes.contentType,
                               std::string(bytes.data.begin(), bytes.data.end())});
    }
    return Queue(s, eventId, "feedback", payload, attachments);
}

// The empty-message check runs before locking. When the reporter is not initialized, Queue refuses
// silently after the info log. tags and extra are always inserted, as empty objects if needed.
void trackEvent(const FeatureEvent& event) {
    if (event.message.empty()) {
        UiLog::debug("[CrashReporter] trackEvent skipped, empty message");
        return;
    }
    UiLog::info("[CrashReporter] trackEvent logger={} message={}", event.logger, event.message);
    ReporterState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string eventId = NewSentryEventId();
    QJsonObject payload =
        MessageEvent(s, eventId, "info", event.logger.empty() ? "feature" : event.logger, event.message);
    payload.insert("tags", ToJson(event.tags));
    payload.insert("extra", ToJson(event.extra));
    Queue(s, eventId, "event", payload, {});
}

void captureFatalMessage(const std::string& logger, const std::string& message) {
    ReporterState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string eventId = NewSentryEventId();
    // Queue writes and renames the file before returning, so even if posting does not finish, the
    // envelope stays in the outbox for the next start.
    Queue(s, eventId, "event", MessageEvent(s, eventId, "fatal", logger, message), {});
}

void setUser(const std::string& id) {
    ReporterState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read by EventBase for every event built after this call.
    s.user = id;
}

// Clears initialized under the lock, so Queue refuses new envelopes, then releases the lock so
// that other callers do not wait through the send budget.
void close() {
    ReporterState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool wasInitialized = s.initialized;
    s.initialized = false;
    lock.unlock();
    if (!wasInitialized)
        return;
    // kCloseBudget is 1500 ms, and stop may add up to 500 ms to abort a transfer.
    s.outbox.stop(kCloseBudget);
    // Also unlinks the marker, so after a normal close the next start finds no crash to report.
    RemoveCrashSignalHandlers(s.databaseDir / kMarkerFile);
}

}  // namespace CrashReporter
