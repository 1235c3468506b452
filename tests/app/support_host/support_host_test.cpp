// The program's host of the support UI: its store and hooks, the configuration, the controller's
// initialisation and checks, and the device identity as the crash-report user.
#include "support_host/support_host.h"

#include <gtest/gtest.h>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "../services/app_test_support.h"
#include "app_settings.h"
#include "fake_update_server.h"
#include "helmview/product_support_controller.h"
#include "helmview/update_ui_controller.h"
#include "platform/registry.h"
#include "qt_app_environment.h"
#include "support_addresses.h"
#include "support_host/device_id_user.h"
#include "telemetry_identity.h"

namespace {

namespace fs = std::filesystem;

// Matches a log line of the form "[level] [T:digits] text". The cheap find rejects logs without
// the prefix before any regex is built. Inside the text, the characters [ ] ( ) . * + ? are
// backslash-escaped through "$&", so they match literally.
bool HasLine(const std::string& log, const std::string& level, const std::string& text) {
    return log.find("[" + level + "] [T:") != std::string::npos &&
           std::regex_search(log,
                             std::regex("\\[" + level + "\\] \\[T:\\d+\\] " +
                                        std::regex_replace(text, std::regex(R"([\[\]().*+?])"), R"(\$&)")));
}

// Reads the SentryUserId value under the uninstall telemetry key from the registry file the host
// writes.
std::optional<std::string> SnapshotUser() {
    return platform::RegistryFile(RegistryFilePath()).ReadString(kUninstallTelemetryKey, "SentryUserId");
}

// Records the ids the applier hands to the crash reporter.
struct RecordingAction {
    // The applier is reset before and after, so ids remembered by earlier tests cannot suppress an
    // apply here. The previous action is kept and put back on destruction. The vector is guarded
    // by the mutex because applies can run on other threads. The fields are public so a
    // replacement action can push into them directly.
    RecordingAction() {
        ResetDeviceIdApplier();
        previous = SetDeviceIdApplyAction([this](const std::string& id) {
            std::lock_guard<std::mutex> lock(mutex);
            applied.push_back(id);
        });
    }
    ~RecordingAction() {
        SetDeviceIdApplyAction(previous);
        ResetDeviceIdApplier();
    }
    std::vector<std::string> ids() {
        std::lock_guard<std::mutex> lock(mutex);
        return applied;
    }
    std::mutex mutex;
    std::vector<std::string> applied;
    DeviceIdApplyAction previous;
};

// Members are initialised in declaration order, so local_ exists before localAppData_ reads its
// path. Every support data folder of a test therefore lands under local_. Settings are reset and
// support addresses are restored around each test.
class SupportHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings::instance()->resetToDefaults();
        saved_ = CurrentSupportAddresses();
    }
    void TearDown() override { SetSupportAddresses(saved_); }

    // Only the update service address is replaced; every other address keeps its saved value.
    void UseUpdateServer(const dptest::FakeUpdateServer& server) {
        SupportAddresses addresses = saved_;
        addresses.updateServiceUrl = QString::fromStdString(server.BaseUrl());
        SetSupportAddresses(addresses);
    }

    apptest::AppDataScope scope_;
    dptest::TempDir local_;
    dptest::ScopedEnv localAppData_{"LOCALAPPDATA", local_.path().c_str()};
    SupportAddresses saved_;
};

// The store trims the skipped version and writes it through to AppSettings. The last-check time
// and the period are dropped: reading them back returns the caller's default. After sync, the
// settings file holds the value under "ignoredUpdateVersion".
TEST_F(SupportHostTest, StoreKeepsOnlyTheSkippedVersion) {
    MainUiSupportSettingsStore store;
    store.setValue(Helmview::SettingsKeys::UpdateIgnoredVersion, QStringLiteral(" 5.1.0 "));
    EXPECT_EQ(AppSettings::instance()->getString(SettingKeys::LicenseIgnoredUpdateVersion), "5.1.0");
    EXPECT_EQ(store.value(Helmview::SettingsKeys::UpdateIgnoredVersion, QString()).toString(), "5.1.0");

    store.setValue(Helmview::SettingsKeys::UpdateLastCheckUnix, qint64(1700000000));
    store.setValue(Helmview::SettingsKeys::UpdatePeriodDays, 7);
    EXPECT_EQ(store.value(Helmview::SettingsKeys::UpdateLastCheckUnix, qint64(0)).toLongLong(), 0);
    EXPECT_EQ(store.value(Helmview::SettingsKeys::UpdatePeriodDays, 1).toInt(), 1);
    EXPECT_EQ(store.value(Helmview::SettingsKeys::UpdateEnabled, true).toBool(), true);

    store.sync();
    EXPECT_NE(dptest::ReadFile(scope_.settingsPath()).find("\"ignoredUpdateVersion\": \"5.1.0\""),
              std::string::npos);
}

// Each hook writes at its own level with a "[Helmview] " prefix. installerLaunched returns true
// and asks the application to quit. exec returning 0 rather than 7 shows that quit arrived before
// the 5 s fallback, and returned shows the caller's lambda finished first.
TEST_F(SupportHostTest, HooksLogAtTheirLevelAndQuitAfterTheCurrentEvent) {
    MainUiSupportHooks hooks;
    hooks.logDebug("d line");
    hooks.logInfo("i line");
    hooks.logWarning("w line");
    hooks.logError("e line");

    // The quit comes from the event loop after the hook's caller has finished its event.
    QObject context;
    bool returned = false;
    QTimer::singleShot(0, &context, [&] {
        EXPECT_TRUE(hooks.installerLaunched());
        returned = true;
    });
    QTimer::singleShot(5000, &context, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(returned);

    const std::string log = scope_.logText();
    EXPECT_TRUE(HasLine(log, "debug", "[Helmview] d line")) << log;
    EXPECT_TRUE(HasLine(log, "info", "[Helmview] i line"));
    EXPECT_TRUE(HasLine(log, "warning", "[Helmview] w line"));
    EXPECT_TRUE(HasLine(log, "error", "[Helmview] e line"));
    EXPECT_TRUE(HasLine(log, "info", "[Helmview] installer launched, application exit requested"));
}

// The folder comes from LOCALAPPDATA (trimmed), then XDG_DATA_HOME, then HOME/.local/share, with
// the product path appended. An empty LOCALAPPDATA falls through just like an absent one.
TEST_F(SupportHostTest, DataFolderAndConfiguration) {
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const std::string product = "/Vuradad/Support/Zazired Uvadevive Ruzere";
    for (const Case& c : {Case{" /l/app ", "/x/data", "/h", "/l/app" + product},
                          Case{"", "/x/data", "/h", "/x/data" + product},
                          Case{nullptr, nullptr, "/h", "/h/.local/share" + product}}) {
        dptest::ScopedEnv local("LOCALAPPDATA", c.local);
        dptest::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        dptest::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(SupportDataDir().toStdString(), c.expected) << (c.local ? c.local : "(unset)");
    }

    // The configuration uses the fixture's LOCALAPPDATA and the fake server. Updates and
    // device_id.dat sit under the data folder, no SDK module path is set, and the folder itself is
    // not created.
    dptest::FakeUpdateServer server;
    UseUpdateServer(server);
    const QString dir = QString::fromStdString(local_.path().string() + product);
    const Helmview::ProductSupportConfig config = BuildProductSupportConfig();
    EXPECT_EQ(config.productName, "Zazired Uvadevive Ruzere");
    EXPECT_EQ(config.serverProductId, "72");
    EXPECT_EQ(config.serverBaseUrl.toStdString(), server.BaseUrl());
    EXPECT_EQ(config.version, "5.0.2");
    EXPECT_EQ(config.productInfo.version, "5.0.2");
    EXPECT_EQ(config.productInfo.iconPath, ":/logo.ico");
    EXPECT_FALSE(config.productIcon.isNull());
    EXPECT_EQ(config.dataDir, dir);
    EXPECT_EQ(config.paths.dataDir, dir);
    EXPECT_EQ(config.paths.updatesDir, dir + "/updates");
    EXPECT_EQ(config.paths.deviceIdFile, dir + "/device_id.dat");
    EXPECT_EQ(config.paths.applicationFilePath, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(config.sdkModulePath.isEmpty());
    EXPECT_TRUE(config.paths.sdkModulePath.isEmpty());
    EXPECT_TRUE(config.supportUrl.endsWith("/support.html")) << config.supportUrl.toStdString();
    EXPECT_FALSE(fs::exists(dir.toStdString())) << "nothing is created by building the configuration";
}

// Before initialisation, a check with false (start-up) is silent, while one with true shows a
// critical box. The box callback collects the texts so none are shown.
TEST_F(SupportHostTest, ChecksBeforeAndAfterInitialisation) {
    dptest::FakeUpdateServer server;
    UseUpdateServer(server);
    QStringList boxes;
    SupportUiController controller;
    controller.setCriticalBox([&](QWidget*, const QString&, const QString& text) { boxes << text; });

    controller.checkForUpdates(nullptr, false);
    EXPECT_TRUE(boxes.isEmpty()) << "a start-up check before initialisation does nothing";
    controller.checkForUpdates(nullptr, true);
    EXPECT_EQ(boxes, QStringList{"Update UI is not initialized."});

    // A support folder that cannot be made: the failure is logged and shown, and may be retried.
    dptest::WriteFile(local_ / "file", "x");
    {
        // LOCALAPPDATA names a regular file, so a folder cannot be made beneath it. The block
        // scope restores the variable before the retry, which then uses the writable temp folder.
        dptest::ScopedEnv blocked("LOCALAPPDATA", (local_ / "file").c_str());
        EXPECT_FALSE(controller.initialize(nullptr));
    }
    EXPECT_FALSE(controller.isInitialized());
    EXPECT_EQ(controller.updater(), nullptr);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains("Failed to create cache directory")) << boxes[1].toStdString();
    EXPECT_TRUE(
        HasLine(scope_.logText(), "error", "Failed to initialize Helmview: " + boxes[1].toStdString()));

    // The recorder must exist before the successful initialise so it catches the reported id. A
    // second initialise returns true without a new box, since the count stays 2.
    RecordingAction action;
    ASSERT_TRUE(controller.initialize(nullptr));
    EXPECT_TRUE(controller.initialize(nullptr));
    ASSERT_NE(controller.updater(), nullptr);
    EXPECT_EQ(boxes.size(), 2);

    // The device identity the library learns becomes the crash-report user and the snapshot's user.
    ASSERT_TRUE(apptest::ProcessEventsUntil([&] { return !action.ids().empty(); }));
    const std::string id = action.ids().front();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(SnapshotUser(), id);
}

TEST_F(SupportHostTest, DeviceIdBecomesTheCrashReportUserOnce) {
    RecordingAction action;
    const fs::path registry = RegistryFilePath();

    UpdateSentryUserFromDeviceId("dev-1");
    EXPECT_EQ(SnapshotUser(), "dev-1");
    // Removing the file between equal ids shows the snapshot is written again even when nothing is
    // applied.
    fs::remove(registry);
    UpdateSentryUserFromDeviceId("dev-1");
    EXPECT_EQ(action.ids(), std::vector<std::string>{"dev-1"}) << "the same id is applied once";
    EXPECT_EQ(SnapshotUser(), "dev-1") << "but the snapshot is written again";

    // The length argument keeps the embedded NUL, so the string is five characters and not cut to
    // "dev". Blank, null and NUL-bearing ids are all skipped for apply, but the snapshot still
    // falls back to the client id.
    for (const QString& ignored : {QString("  "), QString(), QString::fromUtf8("dev\0x", 5)}) {
        fs::remove(registry);
        UpdateSentryUserFromDeviceId(ignored);
        EXPECT_TRUE(fs::exists(registry)) << "the snapshot is rewritten";
    }
    EXPECT_EQ(action.ids(), std::vector<std::string>{"dev-1"}) << "blank and NUL ids leave the user";
    EXPECT_EQ(SnapshotUser(), Telemetry::clientId()) << "a blank id falls back to the client id";

    UpdateSentryUserFromDeviceId("dev-2");
    EXPECT_EQ(action.ids(), (std::vector<std::string>{"dev-1", "dev-2"}));
}

TEST_F(SupportHostTest, AThrowingApplyIsLoggedAndTheProgramGoesOn) {
    RecordingAction recorder;
    int attempts = 0;
    // SetDeviceIdApplyAction returns the action it replaces, here the recorder's. Setting it back
    // at 419 routes the retry to the recorder.
    const DeviceIdApplyAction recording = SetDeviceIdApplyAction([&](const std::string& id) {
        ++attempts;
        throw std::runtime_error("user rejected: " + id);
    });
    // The throw is caught and logged with its message, and the snapshot is still written. The id
    // is not marked applied, so the identical call at 420 applies it again.
    UpdateSentryUserFromDeviceId("dev-bad");
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(SnapshotUser(), "dev-bad") << "the snapshot is still written";
    EXPECT_TRUE(HasLine(scope_.logText(), "error",
                        "[Helmview] crash-report user update failed: user rejected: dev-bad"));

    // The failed id is not remembered as applied or pending: it is tried again.
    SetDeviceIdApplyAction(recording);
    UpdateSentryUserFromDeviceId("dev-bad");
    EXPECT_EQ(recorder.ids(), std::vector<std::string>{"dev-bad"});
}

TEST_F(SupportHostTest, IdsFromTwoThreadsEndWithTheLastOneApplied) {
    RecordingAction recorder;
    std::mutex mutex;
    std::condition_variable wake;
    bool secondReturned = false;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // inside counts concurrent applies; any count above zero on entry sets overlapped.
    SetDeviceIdApplyAction([&](const std::string& id) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        if (id == "first") {  // hold the apply until the other thread's request has returned
            std::unique_lock<std::mutex> lock(mutex);
            // The 5 s bound ends the wait even if the second request never returns, so a failing
            // design cannot hang the test.
            wake.wait_for(lock, std::chrono::seconds(5), [&] { return secondReturned; });
        }
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.applied.push_back(id);
        }
        inside.fetch_sub(1);
    });

    std::thread first([] { UpdateSentryUserFromDeviceId("first"); });
    // The second request is only started once the first call is inside its apply, so it arrives
    // while an apply is running.
    while (inside.load() == 0)
        std::this_thread::yield();
    std::thread second([&] {
        UpdateSentryUserFromDeviceId("second");  // returns at once: the running call applies it
        std::lock_guard<std::mutex> lock(mutex);
        secondReturned = true;
        wake.notify_all();
    });
    second.join();
    first.join();
    EXPECT_EQ(recorder.ids(), (std::vector<std::string>{"first", "second"}));

    // Many requests from two threads: one apply at a time, and the last request wins.
    recorder.applied.clear();
    std::vector<std::thread> threads;
    for (const char* prefix : {"a", "b"})
        threads.emplace_back([prefix] {
            for (int i = 0; i < 25; ++i)
                UpdateSentryUserFromDeviceId(QString("%1%2").arg(prefix).arg(i));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlapped.load());
    const std::vector<std::string> ids = recorder.ids();
    ASSERT_FALSE(ids.empty());
    // Each thread's last request is index 24, and only the final apply is asserted: it must be one
    // of those. Intermediate ids may be skipped.
    EXPECT_TRUE(ids.back() == "a24" || ids.back() == "b24") << ids.back();
}

}  // namespace
