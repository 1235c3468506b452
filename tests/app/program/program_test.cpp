// The desktop program as a child process: start-up order, settings, storage folder, language, shutdown.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <memory>
#include <thread>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kProduct = "Zazired Uvadevive Ruzere";

QString programPath() {
    return QString::fromLocal8Bit(qgetenv("DP_BINARY_DIR")) + "/app/program/zazired-uvadevive-ruzere";
}

std::string readAll(const fs::path& dir) {  // every UI log file below dir/logs
    std::string text;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "logs", ec)) {
        text += dptest::ReadFile(e.path());
    }
    return text;
}

// The lines the main thread of one process wrote (spdlog's "[T:<thread id>]" equals the pid there).
std::string linesOf(const std::string& log, qint64 pid) {
    const std::string tag = "[T:" + std::to_string(pid) + "]";
    std::string out;
    size_t pos = 0;
    while (pos < log.size()) {
        const size_t end = log.find('\n', pos);
        const std::string line =
            log.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        if (line.find(tag) != std::string::npos) {
            out += line;
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return out;
}

class Program {
public:
    Program(const fs::path& localAppData, const fs::path& logDir, const fs::path& workDir = {}) : logDir_(logDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", QString::fromStdString(localAppData.string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The analytics collector defaults to a public host: any request not aimed at a fake peer of the
        // test goes to a closed loopback port instead.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            env.insert(name, "http://127.0.0.1:9");
        }
        env.insert("no_proxy", "127.0.0.1");
        env.insert("NO_PROXY", "127.0.0.1");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!workDir.empty())
            process_.setWorkingDirectory(QString::fromStdString(workDir.string()));
        process_.start(programPath(), {});
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    qint64 pid() const { return process_.processId(); }
    // Waits for the start-up to reach the event loop; the limit is generous for a busy machine.
    bool waitRunning() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (linesOf(readAll(logDir_), pid_ = pid_ ? pid_ : pid()).find("[main] entering app.exec()") !=
                std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits until this process's log holds `text`.
    bool waitLogged(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int terminate() {  // SIGTERM, then the exit code
        process_.terminate();
        EXPECT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        return process_.exitCode();
    }
    std::string log() const { return linesOf(readAll(logDir_), pid_); }

private:
    QProcess process_;
    fs::path logDir_;
    qint64 pid_ = 0;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "program_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        fs::create_directories(data());
    }
    fs::path data() const { return tmp.path() / kProduct; }
    void writeSettings(const QJsonObject& root, const fs::path& dir) {
        fs::create_directories(dir);
        dptest::WriteFile(dir / "settings.json", QJsonDocument(root).toJson().toStdString());
    }
    void writeRegistryLanguage(const char* language) {
        QJsonObject values{{"Language", language}};
        QJsonObject root{{"SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere", values}};
        dptest::WriteFile(data() / "registry.json", QJsonDocument(root).toJson().toStdString());
    }
    QJsonObject savedSettings(const fs::path& dir) const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(dptest::ReadFile(dir / "settings.json")))
            .object();
    }
    // Runs the program until it is up, terminates it and returns its log lines.
    std::string runOnce(const fs::path& logDir) {
        Program program(tmp.path(), logDir);
        EXPECT_TRUE(program.waitRunning()) << readAll(logDir);
        EXPECT_EQ(program.terminate(), 0);
        return program.log();
    }
    std::string runOnce() { return runOnce(data()); }

    dptest::TempDir tmp;
};

bool has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

TEST_F(ProgramTest, StartsAndShutsDownCleanly) {
    const std::string log = runOnce();
    EXPECT_TRUE(has(log, "[main] userDataDir=" + data().string() + " exeDir=")) << log;
    EXPECT_TRUE(has(log, "[main] cloud db path: " + (data() / "local.db").string() + "\n")) << log;
    EXPECT_TRUE(has(log, "[main] termination signal: closing the main window")) << log;
    EXPECT_TRUE(has(log, "[main] exited app.exec() ret=0")) << log;
    EXPECT_FALSE(has(log, "first run, using installer language")) << log;
    EXPECT_EQ(savedSettings(data())["general"].toObject()["language"].toString(), "en");
}

TEST_F(ProgramTest, LanguageChoice) {
    struct Case {
        const char* name;
        const char* registry;  // nullptr: none
        std::string settings;  // empty: no settings.json
        std::vector<std::string> lines;
        std::string saved;
    };
    const Case cases[] = {
        {"first run takes the installer's language",
         "de",
         "",
         {"[main] installer language from registry: de", "[main] first run, using installer language: de",
          "[LanguageManager] loaded from QRC: :/translations/app_de.qm"},
         "de"},
        {"a stored language wins over the installer's",
         "de",
         R"({"general": {"language": "fr"}})",
         {"[LanguageManager] loaded from QRC: :/translations/app_fr.qm"},
         "fr"},
        {"codes are case-sensitive",
         nullptr,
         R"({"general": {"language": "EN"}})",
         {"[main] invalid language key 'EN', falling back to en",
          "[LanguageManager] source language (en), no .qm needed"},
         "en"},
        {"a broken file: defaults, installer not asked, file kept aside",
         "de",
         "{ broken",
         {"[main] AppSettings load failed path=" + (fs::path("DATA") / "settings.json").string() +
          " error=json parse failed: "},
         "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data());
        fs::create_directories(data());
        if (c.registry) {
            writeRegistryLanguage(c.registry);
        }
        if (!c.settings.empty()) {
            dptest::WriteFile(data() / "settings.json", c.settings);
        }
        const std::string log = runOnce();
        for (std::string line : c.lines) {
            const size_t at = line.find("DATA");
            if (at != std::string::npos) {
                line.replace(at, 4, data().string());
            }
            EXPECT_TRUE(has(log, line)) << line << "\n" << log;
        }
        EXPECT_EQ(has(log, "first run"), c.settings.empty());
        EXPECT_EQ(savedSettings(data())["general"].toObject()["language"].toString().toStdString(), c.saved);
    }
    bool keptAside = false;
    for (const auto& e : fs::directory_iterator(data())) {
        keptAside |= e.path().filename().string().rfind("settings.json.broken-", 0) == 0 &&
                     dptest::ReadFile(e.path()) == "{ broken";
    }
    EXPECT_TRUE(keptAside);
}

TEST_F(ProgramTest, AHostileRegistryFileIsSetAsideAndTheProgramStarts) {
    const std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    const std::string large = "{\"a\": \"" + std::string(64 << 20, 'x') + "\"}";
    for (const std::string* hostile : {&deep, &large}) {
        SCOPED_TRACE(hostile->size());
        fs::remove_all(data());
        fs::create_directories(data());
        dptest::WriteFile(data() / "registry.json", *hostile);
        runOnce();
        EXPECT_TRUE(dptest::ReadFile(data() / "registry.json.broken") == *hostile);
        const QJsonObject registry =
            QJsonDocument::fromJson(QByteArray::fromStdString(dptest::ReadFile(data() / "registry.json")))
                .object();
        EXPECT_EQ(registry.keys(), QStringList{"SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere\\UninstallTelemetry"});
    }
}

TEST_F(ProgramTest, ResultDatabasePath) {
    struct Case {
        QString setting;
        std::string expected;
    };
    const Case cases[] = {
        {"", (data() / "local.db").string()},
        {"sub/results.db", (data() / "sub" / "results.db").string()},
        {QString::fromStdString((tmp.path() / "abs" / "r.db").string()),
         (tmp.path() / "abs" / "r.db").string()},
    };
    for (const Case& c : cases) {
        writeSettings(QJsonObject{{"path", QJsonObject{{"db", c.setting}}}}, data());
        const std::string log = runOnce();
        EXPECT_TRUE(has(log, "[main] cloud db path: " + c.expected + "\n")) << c.expected << "\n" << log;
    }
}

TEST_F(ProgramTest, StorageFolder) {
    // A storage folder that holds its own settings: they are the ones used, and the log lives there.
    const fs::path custom = tmp.path() / "custom" / kProduct;
    writeSettings(
        QJsonObject{{"general",
                     QJsonObject{{"storageDataDir", QString::fromStdString((tmp.path() / "custom").string())},
                                 {"language", "en"}}}},
        data());
    writeSettings(QJsonObject{{"general", QJsonObject{{"language", "it"}}}}, custom);
    std::string log = runOnce(custom);
    EXPECT_TRUE(has(log, "[main] userDataDir=" + custom.string() + " exeDir=")) << log;
    EXPECT_TRUE(has(log, "app_it.qm")) << log;
    EXPECT_TRUE(has(log, "[main] cloud db path: " + (custom / "local.db").string())) << log;
    EXPECT_EQ(savedSettings(custom)["general"].toObject()["language"].toString(), "it");

    // An uncreatable one: a warning and the default folder; the setting is left as it was.
    dptest::WriteFile(tmp.path() / "file", "not a folder");
    const QString bad = QString::fromStdString((tmp.path() / "file" / "sub").string());
    writeSettings(QJsonObject{{"general", QJsonObject{{"storageDataDir", bad}}}}, data());
    log = runOnce();
    EXPECT_TRUE(has(log, "[main] storage directory ignored: Failed to create cache directory: " +
                             (tmp.path() / "file" / "sub" / kProduct).string()))
        << log;
    EXPECT_TRUE(has(log, "[main] userDataDir=" + data().string() + " exeDir=")) << log;
    EXPECT_EQ(savedSettings(data())["general"].toObject()["storageDataDir"].toString(), bad);
}

TEST_F(ProgramTest, OnlyTheFirstOfTwoRunningProgramsIsPrimary) {
    const std::string notPrimary = "another instance is running";
    Program first(tmp.path(), data());
    ASSERT_TRUE(first.waitRunning());
    {
        Program second(tmp.path(), data());
        ASSERT_TRUE(second.waitRunning());
        EXPECT_EQ(second.terminate(), 0);
        EXPECT_TRUE(has(second.log(), notPrimary)) << second.log();
    }
    EXPECT_EQ(first.terminate(), 0);
    EXPECT_FALSE(has(first.log(), notPrimary)) << first.log();
    const std::string third = runOnce();
    EXPECT_FALSE(has(third, notPrimary)) << third;
}

TEST_F(ProgramTest, ReportingStartsBeforeTheWindow) {
    const std::string log = runOnce();

    // The shipped configuration has no crash-report address: the reporter says so and sends nothing.
    EXPECT_TRUE(has(log, "[CrashReporter] DSN is empty, skipping Sentry init")) << log;
    EXPECT_FALSE(fs::exists(data() / "sentry-db" / "outbox"));

    // The uninstall snapshot lands in the registry file of the data folder.
    const QJsonObject registry =
        QJsonDocument::fromJson(QByteArray::fromStdString(dptest::ReadFile(data() / "registry.json"))).object();
    const QJsonObject snapshot =
        registry["SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere\\UninstallTelemetry"].toObject();
    EXPECT_EQ(snapshot["SchemaVersion"].toInt(), 1) << QJsonDocument(registry).toJson().toStdString();
    EXPECT_EQ(snapshot["SentryUserId"].toString(), "anon_" + snapshot["ClientId"].toString());
    EXPECT_EQ(snapshot["TelemetryEnabled"].toInt(), 1);
    EXPECT_FALSE(has(log, "failed to write uninstall telemetry snapshot")) << log;

    // The start event is sent after the reporter and before the window (to the closed loopback proxy).
    const size_t reporter = log.find("[CrashReporter] DSN is empty");
    const size_t start = log.find("[Ga4Client] sending event=app_start");
    const size_t window = log.find("[main] entering app.exec()");
    EXPECT_LT(log.find("[main] userDataDir="), reporter);
    EXPECT_LT(reporter, start);
    EXPECT_LT(start, window) << log;
}

// A new install started twice before its first scan, offline: the first start leaves a database without
// results (the account list makes it), which the second start reads as no history and no interrupted
// delete. No line of either start is at error level or says the history or the journal cannot be read;
// the analytics send of each start fails with a warning. That warning comes after the start-up check,
// whose turn was queued before the event loop ran.
TEST_F(ProgramTest, ANewInstallsSecondStartReadsNoHistoryAndLogsNoError) {
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Program program(tmp.path(), data());
        ASSERT_TRUE(program.waitRunning()) << readAll(data());
        EXPECT_TRUE(program.waitLogged("[warning] [T:" + std::to_string(program.pid()) +
                                       "] [Ga4Client] send failed event=app_start"))
            << program.log();
        EXPECT_EQ(program.terminate(), 0);
    }
    ASSERT_TRUE(fs::exists(data() / "local.db"));
    const std::string log = readAll(data());
    for (const char* text : {"] [error] ", "] [critical] ", "cannot be read", "no such table"})
        EXPECT_FALSE(has(log, text)) << text << "\n" << log;
}

// Started from a folder of its own by a user with a fresh data folder, the program has its model where the
// engine looks first: in "models" beside its executable (the current and the data folder hold none).
TEST_F(ProgramTest, ItsModelLiesBesideTheExecutableWhereverItIsStarted) {
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    Program program(tmp.path(), data(), elsewhere);
    ASSERT_TRUE(program.waitRunning()) << readAll(data());
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/cwd"), elsewhere);
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(fs::is_regular_file(exe.parent_path() / "models" / "model1.onnx")) << exe;
    EXPECT_FALSE(fs::exists(elsewhere / "models"));
    EXPECT_FALSE(fs::exists(data() / "models"));
}

}  // namespace
