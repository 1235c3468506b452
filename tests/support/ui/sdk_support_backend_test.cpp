/*
 * Tests the Helmkit glue: the mapper that turns a ProductSupportConfig into the SDK's config, the
 * hook logger that forwards SDK log calls to ProductSupportHooks until it is detached, and
 * SdkSupportBackend's states and its answers from a FakeUpdateServer. The logger tests drive
 * threads directly and use promises to hold a hook call open, so a detach can be caught while that
 * call is still running. The backend tests initialize against the fake server and compare the
 * result fields the backend derives from each JSON answer.
 */
#include "helmview/sdk_support_backend.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <future>
#include <thread>

#include "fake_update_server.h"
#include "test_support.h"
#include "ui_test_support.h"

using dptest::FakeUpdateServer;
using Helmview::ProductSupportConfig;
using Helmview::SdkSupportBackend;
namespace Mapper = Helmview::SdkConfigMapper;

namespace {

// Fixed product id 9001, the fake server's base URL, and data and device-id paths inside the
// temporary folder.
ProductSupportConfig Config(const dptest::TempDir& dir, const FakeUpdateServer& server) {
    ProductSupportConfig c;
    c.productName = "Photo Tool";
    c.version = "5.0.2";
    c.serverProductId = "9001";
    c.serverBaseUrl = QString::fromStdString(server.BaseUrl());
    c.dataDir = QString::fromStdString((dir / "data").string());
    c.paths.deviceIdFile = QString::fromStdString((dir / "data/device_id.dat").string());
    return c;
}

// Hooks whose info line is held until released, to catch a detach in the act.
class SlowHooks : public uitest::RecordingHooks {
public:
    // On the message "slow" it signals entered, then blocks the calling thread until the test sets
    // released, keeping the logger busy inside a hook call.
    void logInfo(const QString& m) override {
        if (m == "slow") {
            entered.set_value();
            released.get_future().wait();
        }
        uitest::RecordingHooks::logInfo(m);
    }
    std::promise<void> entered;
    std::promise<void> released;
};

// Detaches its own logger from inside a hook call, to check that such a detach returns and the
// current line is still recorded.
class DetachingHooks : public uitest::RecordingHooks {
public:
    void logInfo(const QString& m) override {
        Mapper::detachHookLogger(logger);
        uitest::RecordingHooks::logInfo(m);
    }
    // Set after construction, since the logger is created from a pointer to this object.
    std::shared_ptr<helmkit::ILogger> logger;
};

}  // namespace

// Version and data-folder choices: a non-empty productInfo.version wins over version even when it
// is only spaces, and paths.dataDir wins over dataDir for cache_dir; product id, base URL and
// device-id file copy through unchanged and services stays null.
TEST(SdkConfigMapper, Table) {
    struct Case {
        QString version, infoVersion, dataDir, pathsDataDir;
        std::string expectVersion, expectCache;
    };
    const Case cases[] = {
        {"5.0.2", "", "/d", "", "5.0.2", "/d"},
        {"5.0.2", "5.1", "/d", "/p", "5.1", "/p"},
        {"5.0.2", "  ", "", "/p", "  ", "/p"},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        ProductSupportConfig config;
        config.version = c.version;
        config.productInfo.version = c.infoVersion;
        config.dataDir = c.dataDir;
        config.paths.dataDir = c.pathsDataDir;
        config.serverProductId = "42";
        config.serverBaseUrl = "https://u.example";
        config.paths.deviceIdFile = "/id";
        const auto m = Mapper::buildSupportManagerConfig(config);
        EXPECT_EQ(m.version, c.expectVersion);
        EXPECT_EQ(m.cache_dir, c.expectCache);
        EXPECT_EQ(m.product_id, "42");
        EXPECT_EQ(m.server_base_url, "https://u.example");
        EXPECT_EQ(m.device_id_file, "/id");
        EXPECT_EQ(m.services, nullptr);
    }
    // Both data folders empty: the SDK's own Init refuses.
    ProductSupportConfig empty;
    empty.serverProductId = "42";
    empty.version = "1.0";
    // A real SupportManager is used so the test shows the empty cache_dir produced by the mapper
    // reaching the SDK's own check.
    helmkit::SupportManager sdk;
    EXPECT_EQ(sdk.Init(Mapper::buildSupportManagerConfig(empty)).message,
              "SDKConfig.cache_dir must not be empty");
}

// A detach started while another thread is inside a hook must block until that call returns; the
// warning logged during the wait and the error logged after the detach both add no line.
TEST(HookLogger, DetachWaitsForCallsOnOtherThreads) {
    SlowHooks hooks;
    auto logger = Mapper::createHookLogger(&hooks);
    auto entered = hooks.entered.get_future();
    // This thread enters the hook and stays there until released is set.
    std::thread slow([&] { logger->LogInfo("slow"); });
    entered.wait();
    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        Mapper::detachHookLogger(logger);
        detached = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a detach that would not wait
    logger->LogWarning("meanwhile");
    EXPECT_FALSE(detached);  // still inside the slow hook
    hooks.released.set_value();
    slow.join();
    detacher.join();
    EXPECT_EQ(hooks.Lines(), QStringList{"info: slow"});
    logger->LogError("after");
    EXPECT_EQ(hooks.Lines().size(), 1);
}

// A logger detaching itself inside a hook keeps that line and drops the next one; a logger made
// for null hooks accepts calls; detach accepts it, a null pointer and a logger of another type;
// and LogDebug adds no line through RecordingHooks.
TEST(HookLogger, SelfDetachNullHooksAndDebug) {
    DetachingHooks self;
    self.logger = Mapper::createHookLogger(&self);
    self.logger->LogInfo("detaches itself");
    self.logger->LogInfo("dropped");
    EXPECT_EQ(self.Lines(), QStringList{"info: detaches itself"});

    auto none = Mapper::createHookLogger(nullptr);
    none->LogInfo("nowhere");
    Mapper::detachHookLogger(none);
    Mapper::detachHookLogger(nullptr);
    // A plain NullLogger, not made by createHookLogger, is expected to pass through detach without
    // effect.
    Mapper::detachHookLogger(std::make_shared<helmkit::NullLogger>());

    uitest::RecordingHooks plain;  // does not override logDebug
    auto logger = Mapper::createHookLogger(&plain);
    logger->LogDebug("debug");
    logger->LogInfo("info");
    EXPECT_EQ(plain.Lines(), QStringList{"info: info"});
}

// Walks the backend through its states: before initialize every call answers a fixed message, a
// missing module fails initialize and later calls repeat that error, a good module initializes and
// gives a device id, and a later failing initialize leaves it uninitialized with the SDK's
// message.
TEST(SdkSupportBackend, States) {
    uitest::App();
    dptest::TempDir dir;
    FakeUpdateServer server;
    SdkSupportBackend fresh;
    EXPECT_EQ(fresh.checkForUpdate().errorMessage, "Helmkit backend is not initialized.");
    EXPECT_EQ(fresh.reportInstall().message, "Helmkit backend is not initialized.");

    // The default module is the loaded Helmkit library.
    auto config = Config(dir, server);
    // The default path must be an existing file whose name begins with libHelmkit.so, so versioned
    // file names still match.
    const QString module = Helmview::detail::SdkModulePath(config);
    EXPECT_TRUE(QFileInfo(module).isFile()) << module.toStdString();
    EXPECT_TRUE(QFileInfo(module).fileName().startsWith("libHelmkit.so")) << module.toStdString();

    config.paths.sdkModulePath = QString::fromStdString((dir / "missing.so").string());
    SdkSupportBackend missing;
    QString error;
    EXPECT_FALSE(missing.initialize(config, &error));
    EXPECT_EQ(error, "Helmkit module was not found.");
    EXPECT_EQ(missing.checkForUpdate().errorMessage, "Helmkit module was not found.");
    EXPECT_EQ(missing.reportInstall().message, "Helmkit module was not found.");

    // A blank first path gives way to the second.
    config.paths.sdkModulePath = "   ";
    config.sdkModulePath = module;
    EXPECT_EQ(Helmview::detail::SdkModulePath(config), module);
    uitest::RecordingHooks hooks;
    SdkSupportBackend backend;
    // The overload taking hooks is used here, and their log must show the cache_dir taken from
    // dataDir.
    ASSERT_TRUE(backend.initialize(config, &hooks, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(hooks.Lines().contains("info: SDK init success, cache_dir=" + config.dataDir));
    EXPECT_TRUE(backend.deviceId().startsWith("win-"));

    // A later Init that fails leaves it uninitialised with the new text.
    auto bad = config;
    bad.version.clear();
    EXPECT_FALSE(backend.initialize(bad, &hooks, &error));
    EXPECT_EQ(error, "SDKConfig.version must not be empty");
    EXPECT_FALSE(backend.isInitialized());
    EXPECT_EQ(backend.checkForUpdate().errorMessage, "SDKConfig.version must not be empty");
}

// Check answers: code 400 with a version means available, with msg ignored and download_url
// copied, while code 500 is reported as a server rejection. Install answers: success follows
// allowed, alreadyRecorded is set only when msg is exactly "Installed", so case and punctuation
// matter, and a body without allowed is a schema error.
TEST(SdkSupportBackend, AnswersThroughTheServer) {
    uitest::App();
    dptest::TempDir dir;
    FakeUpdateServer server;
    SdkSupportBackend backend;
    QString error;
    // The overload without hooks is used, so nothing in this test depends on logging.
    ASSERT_TRUE(backend.initialize(Config(dir, server), &error)) << error.toStdString();

    server.SetCheckAnswer(R"({"code":400,"version":"5.1","msg":"ignored","download_url":"https://d/x.exe"})");
    auto r = backend.checkForUpdate();
    EXPECT_TRUE(r.available);
    EXPECT_EQ(r.version, "5.1");
    EXPECT_EQ(r.downloadUrl, "https://d/x.exe");
    EXPECT_TRUE(r.errorMessage.isEmpty());
    server.SetCheckAnswer(R"({"code":500})");
    r = backend.checkForUpdate();
    EXPECT_FALSE(r.available);
    EXPECT_EQ(r.errorMessage, "Server rejected update request");

    struct Case {
        std::string body;
        bool success, already;
        QString message;
    };
    const Case cases[] = {
        {R"({"code":400,"allowed":true,"msg":"Installed"})", true, true, "Installed"},
        {R"({"code":400,"allowed":true,"msg":"installed"})", true, false, "installed"},
        {R"({"code":400,"allowed":true,"msg":"Installed."})", true, false, "Installed."},
        {R"({"code":403,"allowed":false,"msg":"not allowed"})", false, false, "not allowed"},
        {R"({"code":400})", false, false, "invalid JSON or install response schema"},
    };
    for (const auto& c : cases) {
        server.SetInstallAnswer(c.body);
        const auto report = backend.reportInstall();
        EXPECT_EQ(report.success, c.success) << c.body;
        EXPECT_EQ(report.alreadyRecorded, c.already) << c.body;
        EXPECT_EQ(report.message, c.message) << c.body;
    }
}

// The check answer is delayed 3 s; detaching hooks while the request is in flight must return
// without waiting for it, and the answer that comes later still reaches the caller but adds no
// hook line.
TEST(SdkSupportBackend, DetachHooksWhileARequestRuns) {
    uitest::App();
    dptest::TempDir dir;
    FakeUpdateServer server;
    dptest::Reply slow = dptest::Reply::Json(R"({"code":400,"version":"6.0"})");
    slow.delay = std::chrono::seconds(3);
    server.Route(FakeUpdateServer::kCheckPath, slow);
    uitest::RecordingHooks hooks;
    SdkSupportBackend backend;
    QString error;
    ASSERT_TRUE(backend.initialize(Config(dir, server), &hooks, &error));
    // Runs the check on another thread so this one can detach while the request waits on the
    // server.
    auto check = std::async(std::launch::async, [&] { return backend.checkForUpdate(); });
    ASSERT_TRUE(server.WaitForCount(FakeUpdateServer::kCheckPath, 1, std::chrono::seconds(5)));
    backend.detachHooks();
    EXPECT_NE(check.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the detach waits for no answer";
    const int lines = hooks.Lines().size();
    EXPECT_TRUE(check.get().available);
    EXPECT_EQ(hooks.Lines().size(), lines);  // the answer's lines went nowhere
}
