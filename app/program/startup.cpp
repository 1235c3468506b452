/*
 * Runs the desktop program from process start to exit in a fixed order: crash-report
 * configuration, the QApplication, settings (loaded again when a configured storage folder moves
 * the settings file), the data folder and log, the instance lock, crash reporting and telemetry,
 * style, language and result database, then the main window, the event loop and a teardown. A
 * StartupState holds what went wrong before the log exists, so it can be reported once UiLogInit
 * has run. SIGTERM and SIGINT reach the GUI thread through a socket pair watched by a
 * QSocketNotifier, so the window closes through its normal close path. Qt's own messages reach the
 * UI log through QtMessageToLog only after the log is open.
 */
#include "startup.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <memory>

#include "app_settings.h"
#include "crash_reporter.h"
#include "deruravad/app_data.h"
#include "deruravad/db_diagnostics.h"
#include "instance_lock.h"
#include "language_manager.h"
#include "platform/registry.h"
#include "program_paths.h"
#include "shell/app_style.h"
#include "shell/main_window.h"
#include "storage_relocation.h"
#include "telemetry_events.h"
#include "telemetry_identity.h"
#include "window/main_window_scans.h"
#include "ui_log.h"

namespace {

const char kOrganization[] = "Vuradad";
const char kApplication[] = "Zazired Uvadevive Ruzere";
const char kProductRegistryKey[] = "SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere";
// The only language keys chooseLanguage accepts; any other value, from settings or from the
// installer, falls back to "en".
const QStringList kLanguages = {"en", "fr", "pt", "it", "de", "es", "ja", "zh"};

// Goes through QFile's file-name encoding, the inverse of fromPath below, so a path converted one
// way and back keeps its characters.
std::filesystem::path toPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
QString fromPath(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

// SIGTERM and SIGINT close the main window through its own close path.
int g_signalPipe[2] = {-1, -1};

// Runs inside the signal handler, so it only writes one byte to the socket pair, and write is
// async-signal-safe; the real work happens in the notifier's slot on the GUI thread. The write's
// result is discarded, so a full or closed pair just loses that wake-up.
void onTerminationSignal(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// The notifier is connected before the handlers are installed, so any signal that arrives is
// already watched. When socketpair fails it returns null and installs no handler, and the signals
// keep their default action. The caller keeps the notifier alive while the event loop runs and
// destroys it before the window.
std::unique_ptr<QSocketNotifier> watchTerminationSignals(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    // The window is the connection's context object, so the slot stops running once the window is
    // destroyed. Each activation reads one byte; two quick signals give two activations and two
    // close calls.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        (void)!::read(g_signalPipe[0], &byte, 1);
        UiLog::info("[main] termination signal: closing the main window");
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls that the signal interrupts instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return notifier;
}

// Facts gathered in steps 3 and 4, before the log exists, kept here to be logged after UiLogInit.
struct StartupState {
    bool settingsFileExisted = false;
    QString settingsLoadError;
    QString storageDirIgnoredReason;
};

// On a failed load the error text is kept and the settings drop to their defaults, so start-up
// goes on with defaults instead of a half-read file.
void loadSettings(AppSettings* settings, const QString& path, StartupState* state) {
    if (!settings->load(path)) {
        state->settingsLoadError = settings->lastError();
        settings->resetToDefaults();
    }
}

// The try with an empty catch means a failure while building the diagnostics line only loses that
// line and never stops start-up; an empty formatted line is not logged.
void logProcessStart() {
    try {
        DP::DbDiagnostics::ProcessStartDetails details;
        details.processId = static_cast<uint32_t>(QCoreApplication::applicationPid());
        details.instanceId = DP::DbDiagnostics::ProcessInstanceId();
        details.startTime =
            QDateTime::fromMSecsSinceEpoch(DP::DbDiagnostics::ProcessStartTimeUnixMillis(), Qt::UTC)
                .toString(Qt::ISODateWithMs)
                .toStdString();
        details.executablePath = QCoreApplication::applicationFilePath().toStdString();
        const std::string line = DP::DbDiagnostics::FormatProcessStart(details);
        if (!line.empty()) {
            UiLog::info("{}", line);
        }
    } catch (...) {
    }
}

// The saved language wins, except on a first run (no settings file before loading), where a
// non-empty installer language replaces it and is written back to settings. Example: no settings
// file and an installer value "de" gives "de"; a saved "xx" logs a warning and gives "en".
QString chooseLanguage(AppSettings* settings, const StartupState& state) {
    QString lang = settings->getString(SettingKeys::GeneralLanguage);
    if (!state.settingsFileExisted) {
        const QString installer = ReadInstallerLanguage();
        if (!installer.isEmpty()) {
            lang = installer;
            settings->setString(SettingKeys::GeneralLanguage, lang);
            UiLog::info("[main] first run, using installer language: {}", lang);
        }
    }
    if (!kLanguages.contains(lang)) {
        UiLog::warn("[main] invalid language key '{}', falling back to en", lang);
        lang = QStringLiteral("en");
    }
    return lang;
}

}  // namespace

// A missing registry value becomes an empty string through value_or, and only a non-empty one is
// logged.
QString ReadInstallerLanguage() {
    const QString language = QString::fromStdString(
        platform::RegistryFile(RegistryFilePath()).ReadString(kProductRegistryKey, "Language").value_or(""));
    if (!language.isEmpty()) {
        UiLog::info("[main] installer language from registry: {}", language);
    }
    return language;
}

// Info messages are dropped. For a fatal message the logger is flushed first, so the error line is
// written before the crash report is captured.
void QtMessageToLog(QtMsgType type, const QMessageLogContext&, const QString& message) {
    switch (type) {
        case QtDebugMsg:
            UiLog::debug("{}", message);
            break;
        case QtWarningMsg:
            UiLog::warn("{}", message);
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            UiLog::error("{}", message);
            if (type == QtFatalMsg) {
                if (auto logger = UiLogger()) {
                    logger->flush();
                }
                CrashReporter::captureFatalMessage("Qt", message.toStdString());
            }
            break;
        case QtInfoMsg:
            break;
    }
}

int RunProgram(int argc, char** argv) {
    // 1. Crash-report configuration (its defaults when the resource cannot be read).
    const CrashReporterConfig crashConfig = LoadCrashReporterConfig(QStringLiteral(":/appsettings.json"));

    // 2. The application object.
    auto app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
    // Set after the QApplication is built, since its construction can set the process locale; with
    // the numeric locale at "C", C-library number formatting and parsing use '.' as the decimal
    // point.
    std::setlocale(LC_NUMERIC, "C");
    const std::filesystem::path exeDir = toPath(QCoreApplication::applicationDirPath());

    // 3. Settings.
    StartupState state;
    AppSettings* settings = AppSettings::instance();
    QString settingsPath = AppSettings::settingsFilePath();
    // Recorded before loading, because chooseLanguage treats a missing file as the first run.
    state.settingsFileExisted = QFileInfo::exists(settingsPath);
    loadSettings(settings, settingsPath, &state);

    // 4. Storage folder.
    const QString configuredDir = settings->getString(SettingKeys::GeneralStorageDataDir);
    if (!configuredDir.isEmpty()) {
        QString resolved;
        QString reason;
        // When the configured folder is accepted its resolved form is stored. If the settings path
        // then differs and a file exists there, that file replaces the first load: it counts as
        // existing, the earlier load error is cleared and any new one is recorded.
        if (ApplyStorageDirAtStartup(configuredDir, &resolved, &reason)) {
            settings->setString(SettingKeys::GeneralStorageDataDir, resolved);
            const QString relocatedPath = AppSettings::settingsFilePath();
            if (relocatedPath != settingsPath && QFileInfo::exists(relocatedPath)) {
                settingsPath = relocatedPath;
                state.settingsFileExisted = true;
                state.settingsLoadError.clear();
                loadSettings(settings, settingsPath, &state);
            }
        } else {
            state.storageDirIgnoredReason = reason;
        }
    }

    // 5.-10. The data folder is final: open the log and report what happened so far.
    const std::filesystem::path appData = DP::ResolveAppDataDir(exeDir);
    EnsureSpdlogThreadPool();
    // The log file goes under the data folder's logs directory, and its level comes from the
    // crash-report configuration read in step 1.
    UiLogInit({MakeDailyLogPath(appData / "logs", "mainui"), QString::fromStdString(crashConfig.logLevel)});
    logProcessStart();
    UiLog::info("[main] userDataDir={} exeDir={}", appData.string(), exeDir.string());
    if (!state.settingsLoadError.isEmpty()) {
        UiLog::error("[main] AppSettings load failed path={} error={}", settingsPath,
                     state.settingsLoadError);
    }
    if (!state.storageDirIgnoredReason.isEmpty()) {
        UiLog::warn("[main] storage directory ignored: {}", state.storageDirIgnoredReason);
    }
    // Failing to get the lock only logs a warning; this instance still runs its window.
    if (!AcquireInstanceLock(fromPath(appData))) {
        UiLog::warn(
            "[main] another instance is running in this data folder; start-up clean-ups are left to it");
    }

    // 11.-14. Crash reports, the uninstall snapshot, Qt messages to the log, the start event.
    InitCrashReporter(crashConfig);
    if (!WriteUninstallTelemetrySnapshot(QString::fromLatin1(kUninstallTelemetryKey), QString())) {
        UiLog::warn("[Telemetry] failed to write uninstall telemetry snapshot");
    }
    // Installed only now that the log is open; Qt messages before this point go to Qt's default
    // handler.
    qInstallMessageHandler(QtMessageToLog);
    Telemetry::trackAppStart();

    // 15.-17. Style, language, result database.
    if (!ApplyApplicationStyle(*app)) {
        qWarning() << "Failed to load application style:" << kAppStyleSheetPath;
    }
    LanguageManager::instance()->setLanguage(chooseLanguage(settings, state));
    const QString dbPath = resolveResultDbPath(settings->getString(SettingKeys::PathDb), fromPath(appData));
    UseResultDatabase(dbPath);
    UiLog::info("[main] cloud db path: {}", dbPath);

    // 18.-19. The window and the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    auto window = std::make_unique<MainWindow>();
    new MainWindowScans(window.get());  // the window's pages and scans, owned by the window
    std::unique_ptr<QSocketNotifier> signalWatch = watchTerminationSignals(window.get());
    window->show();
    UiLog::info("[main] entering app.exec()");
    const int ret = QApplication::exec();

    // 20. Shutdown.
    signalWatch.reset();
    window.reset();
    UiLog::info("[main] exited app.exec() ret={}", ret);
    qInstallMessageHandler(nullptr);
    UiLogSessionEnd();
    CrashReporter::close();
    app.reset();
    return ret;
}
