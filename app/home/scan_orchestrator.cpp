/*
 * Runs one engine scan on a worker thread and passes its progress to the GUI thread. `start`
 * copies every request string into UTF-8 members and points the engine's run options at them. It
 * then writes the ignore and priority settings into the result database and creates the run
 * context. `run` makes the blocking engine call and releases the context afterwards. `run`,
 * `requestCancel` and the destructor share the context under `m_contextMutex`, and `m_scanActive`
 * marks a run from `start` until `run` returns. Each engine report is copied into a posted event
 * and handed to the tracker in `event`.
 */
#include "home/scan_orchestrator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QEvent>
#include <atomic>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_facade_service.h"
#include "home/scan_progress_tracker.h"
#include "storage_relocation.h"
#include "ui_log.h"

namespace {

// Limit on each wait for the worker thread, in `start` and in the destructor; after it the
// destructor waits without a limit.
constexpr unsigned long kWaitMs = 3000;

// `start` uses this to create each run's context; `setContextFactory(nullptr)` puts the engine's
// own creator back.
ScanOrchestrator::ContextFactory g_contextFactory = &DP::DeruravadCreateContext;

// Drops empty entries and converts the rest to UTF-8, so {"a", "", "b"} becomes {"a", "b"} for the
// database sync.
std::vector<std::string> nonEmptyUtf8(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(list.size()));
    for (const QString& entry : list) {
        if (!entry.isEmpty())
            out.push_back(entry.toStdString());
    }
    return out;
}

// The result database opens only an existing file: a first scan into a new path creates it (and its
// folder) so that the rules reach the engine on the very first run.
void ensureDatabaseFile(const QString& dbPath) {
    if (QFileInfo::exists(dbPath))
        return;
    // mkpath creates every missing parent folder; opening the file for writing then creates it
    // empty.
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    QFile file(dbPath);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

}  // namespace

// Held behind a pointer so the references returned by `runResult` and `runOptions` keep one
// address for the orchestrator's whole life.
struct ScanOrchestrator::RunState {
    DP::DeruravadContext* context = nullptr;
    DP::DeruravadRunResult result{};
    DP::DeruravadRunOptions options{};
};

void ScanOrchestrator::setContextFactory(ContextFactory factory) {
    g_contextFactory = factory ? factory : &DP::DeruravadCreateContext;
}

ScanOrchestrator::ScanOrchestrator(ScanProgressTracker* tracker, QObject* parent)
    : QThread(parent), m_tracker(tracker), m_state(std::make_unique<RunState>()) {
    // Zeroed here so `runResult` reads all zero until a run writes it.
    std::memset(&m_state->result, 0, sizeof(m_state->result));
    DP::DeruravadInitRunOptions(&m_state->options);
}

ScanOrchestrator::~ScanOrchestrator() {
    // Asks a running engine to stop first, so the waits below normally end once the engine
    // returns.
    if (m_scanActive.load())
        requestCancel();
    if (m_scanActive.load() || isRunning()) {
        if (!wait(kWaitMs)) {
            UiLog::error("[ScanOrchestrator] cancel wait timed out; waiting for engine thread to exit");
            wait();
        }
    }
    // Frees a context that `run` has not already released and cleared.
    if (m_state->context) {
        DP::DeruravadDestroyContext(m_state->context);
        m_state->context = nullptr;
    }
}

const DP::DeruravadRunResult& ScanOrchestrator::runResult() const {
    return m_state->result;
}

const DP::DeruravadRunOptions& ScanOrchestrator::runOptions() const {
    return m_state->options;
}

void ScanOrchestrator::start(const ScanRequest& r) {
    // exchange sets the flag and returns its old value, so a second call during a run returns
    // without touching the options the engine is reading.
    if (m_scanActive.exchange(true))
        return;
    // Lets the previous run's thread finish its last steps, because `run` clears the active flag
    // just before it emits and returns.
    wait(kWaitMs);

    // The options below keep raw pointers into these members. That is why they are members and not
    // locals: they must stay valid through the whole run, until the next `start`.
    m_mode = r.mode.toUtf8();
    m_sourceType = r.sourceType.toUtf8();
    m_rootPath = r.rootPath.toUtf8();

    const QString appData = QString::fromStdString(
        DP::ResolveAppDataDir(QCoreApplication::applicationDirPath().toStdString()).string());
    const QString dbPath = resolveResultDbPath(r.dbPath, appData);
    m_dbPath = dbPath.toUtf8();
    m_logDir = appData.toUtf8();
    m_cacheDir = QDir(appData).filePath(QStringLiteral("cache")).toUtf8();

    m_reportPath = r.reportPath.toUtf8();
    m_modelDir = r.modelDir.toUtf8();
    m_fileFormatText = r.fileFormatText.toUtf8();
    m_decodeMode = r.decodeMode.toUtf8();
    m_cloudProvider = r.cloudProvider.toUtf8();
    m_cloudAccountId = r.cloudAccountId.toUtf8();
    m_cloudRootId = r.cloudRootId.toUtf8();
    m_cloudRootPath = r.cloudRootPath.toUtf8();
    m_cloudRootsJson = r.cloudRootsJson.toUtf8();
    m_folderPriorityRules = r.folderPriorityRules.toUtf8();
    m_modelName = r.modelName.toUtf8();

    DP::DeruravadRunOptions& o = m_state->options;
    // Resets every option to the engine's defaults before filling it, so nothing carries over from
    // the previous run.
    DP::DeruravadInitRunOptions(&o);
    o.mode = m_mode.constData();
    o.source_type = m_sourceType.constData();
    o.root = m_rootPath.constData();
    o.cloud_provider = m_cloudProvider.constData();
    o.cloud_account = m_cloudAccountId.constData();
    o.cloud_root_id = m_cloudRootId.constData();
    o.cloud_root_path = m_cloudRootPath.constData();
    o.cloud_roots_json = m_cloudRootsJson.constData();
    o.db_path = m_dbPath.constData();
    o.report_path = m_reportPath.constData();
    o.model_path = m_modelDir.constData();
    o.cache_dir = m_cacheDir.constData();
    o.log_dir = m_logDir.constData();
    o.decode_mode = m_decodeMode.constData();
    o.threshold = static_cast<float>(r.threshold);
    o.topk = r.topK;
    o.batch_size = r.batchSize;
    o.hash_threads = r.hashThreads;
    o.use_feature_cache = r.useFeatureCache;
    o.model_name = m_modelName.constData();
    o.group_mode = r.groupMode;
    o.scan_tick = r.reserved1;
    o.selection_rule = r.presetSlot;
    o.duplicate_selection_rule = r.duplicateRule;
    o.similar_selection_rule = r.similarRule;
    o.folder_priority_rules = m_folderPriorityRules.constData();
    o.console_output = r.reserved0;
    o.cloud_thumbnail_threads = r.cloudThreadCount;
    o.cloud_allow_full_image_download = r.cloudAllowFullImageDownload;
    o.cloud_thumbnail_download_mode = r.cloudThumbnailDownloadMode;
    o.cloud_thumbnail_ignore_engine_cache = r.cloudThumbnailIgnoreEngineCache;
    o.file_type_filter = r.fileTypeMask;
    o.min_file_size_kb = r.minFileSizeKb;
    o.max_file_size_mb = r.maxFileSizeMb;
    o.file_format_mode = r.fileFormatMode;
    o.file_format_text = m_fileFormatText.constData();
    o.ignore_hidden = r.ignoreSystemHidden;
    o.force_tune = r.reserved2;

    // Runs before the context exists, so the rules are already in the database when the engine
    // opens it.
    syncRulesToDb(dbPath);

    std::memset(&m_state->result, 0, sizeof(m_state->result));
    if (m_tracker)
        m_tracker->reset(o.mode, o.source_type);

    {
        std::lock_guard<std::mutex> lock(m_contextMutex);
        // Created under the lock because `requestCancel` reads the context from another thread.
        m_state->context = g_contextFactory();
    }
    // If creation fails, the flag is cleared and the end is reported at once with exit code -1,
    // from the calling thread; no worker thread starts.
    if (!m_state->context) {
        m_scanActive.store(false);
        emit scanFinished(-1);
        return;
    }
    // Qualified because `start(const ScanRequest&)` hides QThread's own start.
    QThread::start(QThread::InheritPriority);
}

void ScanOrchestrator::syncRulesToDb(const QString& dbPath) {
    ensureDatabaseFile(dbPath);
    DP::DpuiFacadeService facade;
    DP::DpuiError error;
    const QByteArray path = dbPath.toUtf8();
    // A failed open or sync is only logged; the scan goes ahead either way.
    if (!facade.OpenResultDb(path.constData(), &error)) {
        UiLog::error("[ScanOrchestrator] OpenResultDb failed before sync: {} detail={}", error.message,
                     error.detail);
        return;
    }
    AppSettings* settings = AppSettings::instance();
    const auto ignored = nonEmptyUtf8(settings->getStringList(SettingKeys::GeneralIgnoredPaths));
    const auto priorities = nonEmptyUtf8(settings->getStringList(SettingKeys::DuplicatePriorityPaths));
    if (!facade.SyncSettingsToDb(ignored, priorities, &error))
        UiLog::error("[ScanOrchestrator] SyncSettingsToDb failed: {} detail={}", error.message, error.detail);
    facade.CloseResultDb();
}

void ScanOrchestrator::requestCancel() {
    // Under the lock: the scan thread frees the context when the run returns.
    std::lock_guard<std::mutex> lock(m_contextMutex);
    // Does nothing once the run has returned and cleared the context.
    if (m_scanActive.load() && m_state->context)
        DP::DeruravadRequestCancel(m_state->context);
}

void ScanOrchestrator::run() {
    // Blocks this worker thread until the engine finishes or honours a cancel. Progress arrives
    // through `engineProgressCallback`, with this object as the user data.
    const int32_t code = DP::DeruravadRunWithContext(m_state->context, &m_state->options, &m_state->result,
                                                     &ScanOrchestrator::engineProgressCallback, this);
    {
        std::lock_guard<std::mutex> lock(m_contextMutex);
        if (m_state->context) {
            DP::DeruravadDestroyContext(m_state->context);
            m_state->context = nullptr;
        }
    }
    // Cleared only after the context is gone, so a new `start` cannot create a context while this
    // one is still held.
    m_scanActive.store(false);
    // Emitted from the worker thread; the exit code is the engine's return value.
    emit scanFinished(code);
}

namespace {

// One engine report on its way to the GUI thread. Qt drops events still queued for an object that is
// deleted, so a report posted just before the orchestrator goes is never delivered.
class ProgressEvent : public QEvent {
public:
    explicit ProgressEvent(ScanProgressUpdate u) : QEvent(eventType()), update(std::move(u)) {}
    // Registered on first use; the static local gives every progress event the same type number.
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    ScanProgressUpdate update;
};

// Orders each report's copy before its delivery in a way that thread checkers see (the event queue's
// own lock is invisible to them).
std::atomic<uint64_t> g_reportsPosted{0};

}  // namespace

void ScanOrchestrator::engineProgressCallback(const DP::DeruravadProgressInfo* info, void* user) {
    if (!info || !user)
        return;
    // Every field is copied into the update, so the posted event never refers to the engine's
    // record after this callback returns; a null phase or message becomes an empty string.
    auto* self = static_cast<ScanOrchestrator*>(user);
    ScanProgressUpdate update;
    update.phase = QString::fromLatin1(info->phase ? info->phase : "");
    update.done = info->done;
    update.total = info->total;
    update.percent = info->percent;
    update.percentExact = info->percent_exact;
    update.message = QString::fromUtf8(info->message ? info->message : "");
    // Counter i is read from summary slot i + 2, so counter 0 comes from summary[2].
    for (size_t i = 0; i < update.counters.size(); ++i)
        update.counters[i] = info->summary[i + 2];
    auto* event = new ProgressEvent(std::move(update));
    g_reportsPosted.fetch_add(1, std::memory_order_release);
    // Qt takes ownership of the posted event and deletes it after `event` has handled it.
    QCoreApplication::postEvent(self, event);
}

bool ScanOrchestrator::event(QEvent* event) {
    g_reportsPosted.load(std::memory_order_acquire);
    if (event->type() == ProgressEvent::eventType()) {
        // Runs on the thread that owns the orchestrator object, so the tracker is only ever called
        // there.
        deliver(static_cast<ProgressEvent*>(event)->update);
        return true;
    }
    return QThread::event(event);
}

void ScanOrchestrator::deliver(const ScanProgressUpdate& update) {
    if (m_tracker)
        m_tracker->onProgress(update);
}
