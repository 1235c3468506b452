/*
 * Exercises ProductSupportController end to end against a local FakeUpdateServer: each test calls
 * initialize with a config, settings store and hooks, then observes hook log lines, relayed
 * signals and how many install-report requests the server received. The fixture gives every test a
 * fresh temporary folder, server, in-memory store and recording hooks. Asynchronous work is
 * observed by spinning the Qt event loop until a given log line appears or a timeout passes, so
 * assertions after WaitForLine rely on the report having finished.
 */
#include "helmview/product_support_controller.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

#include "fake_update_server.h"
#include "helmview/update_dialogs.h"
#include "helmview/update_ui_controller.h"
#include "test_support.h"
#include "ui_test_support.h"

using dptest::FakeUpdateServer;
using Helmview::ProductSupportConfig;
using Helmview::ProductSupportController;

namespace {

// Install-report keys are process-wide, so every test uses its own product id.
class ControllerTest : public ::testing::Test {
protected:
    // Touching App first makes sure the single QApplication exists before any dialog, timer or
    // event-loop spin in the tests.
    ControllerTest() { uitest::App(); }

    // Points the controller at this fixture's fake server and keeps data and the device-id file
    // inside the temporary folder; version defaults to 5.0.2 so a test can pass another one to
    // cause a new install report.
    ProductSupportConfig Config(const QString& productId, const QString& version = "5.0.2") const {
        ProductSupportConfig c;
        c.productName = "Photo Tool";
        c.version = version;
        c.serverProductId = productId;
        c.serverBaseUrl = QString::fromStdString(server.BaseUrl());
        c.dataDir = QString::fromStdString((dir / "data").string());
        c.paths.deviceIdFile = QString::fromStdString((dir / "data/device_id.dat").string());
        return c;
    }
    // Spins the event loop until the exact line is recorded, returning false after ms
    // milliseconds; the match is on the whole line, including its level prefix such as "info: ".
    bool WaitForLine(const QString& line, int ms = 5000) {
        return uitest::SpinUntil([&] { return hooks.Lines().contains(line); }, ms);
    }
    // Requests the fake server got on its install-report path, the tests' measure of how many
    // reports were really sent.
    std::size_t Reports() const { return server.CountFor(FakeUpdateServer::kInstallPath); }

    dptest::TempDir dir;
    FakeUpdateServer server;
    uitest::MemoryStore store;
    uitest::RecordingHooks hooks;
};

}  // namespace

// A null hooks pointer, and a default config with no product name, both make initialize fail; the
// first case also leaves no updater, relays no signal and logs nothing.
TEST_F(ControllerTest, RejectsMissingHooks) {
    ProductSupportController controller;
    QSignalSpy relayed(&controller, &ProductSupportController::updateCheckStarted);
    QString error;
    EXPECT_FALSE(controller.initialize(Config("100"), &store, nullptr, &error));
    EXPECT_EQ(error, "Product support requires productName, settings, and hooks.");
    EXPECT_EQ(controller.updater(), nullptr);
    EXPECT_FALSE(controller.initialize(ProductSupportConfig{}, &store, &hooks, &error));
    EXPECT_EQ(relayed.count(), 0);
    EXPECT_TRUE(hooks.Lines().isEmpty());
}

// A second initialize with the same id and version, and a second controller whose id differs only
// by surrounding spaces, must not send another report. Setting productInfo.version to 5.1 counts
// as a new version and sends a second report; a code 400 answer with msg "Installed" is logged as
// already recorded, and a 403 with allowed false is logged as a warning carrying the server's msg.
TEST_F(ControllerTest, OneReportPerProductAndVersion) {
    ProductSupportController controller;
    QString error;
    ASSERT_TRUE(controller.initialize(Config("101"), &store, &hooks, &error)) << error.toStdString();
    EXPECT_TRUE(hooks.Lines().contains("info: install report scheduled product_id=101 version=5.0.2"));
    ASSERT_TRUE(WaitForLine("info: install report succeeded"));
    ASSERT_TRUE(controller.initialize(Config("101"), &store, &hooks, &error));
    ProductSupportController second;
    ASSERT_TRUE(second.initialize(Config(" 101 "), &store, &hooks, &error));
    // A predicate that is never true makes SpinUntil just run the event loop for 200 ms, giving
    // any stray report time to arrive before counting.
    uitest::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Reports(), 1u);

    auto other = Config("101");
    // productInfo.version takes over from version for the report, as the version parameter of the
    // last request shows.
    other.productInfo.version = "5.1";
    server.SetInstallAnswer(R"({"code":400,"allowed":true,"msg":"Installed"})");
    ASSERT_TRUE(controller.initialize(other, &store, &hooks, &error));
    ASSERT_TRUE(WaitForLine("info: install report already recorded"));
    EXPECT_EQ(Reports(), 2u);
    const auto log = server.Requests();
    EXPECT_EQ(log.back().Param("version"), "5.1");

    server.SetInstallAnswer(R"({"code":403,"allowed":false,"msg":"blocked"})");
    ASSERT_TRUE(controller.initialize(Config("101", "5.2"), &store, &hooks, &error));
    EXPECT_TRUE(WaitForLine("warning: install report failed: blocked"));
}

// An empty base URL, an empty product id or an id of only spaces means no backend: initialize
// still succeeds and clears the error text, the updater answers checks with a "not configured"
// message, and no install report is ever sent.
TEST_F(ControllerTest, NoBackendWanted) {
    struct Case {
        QString productId, baseUrl;
    };
    for (const Case& c : {Case{"", "https://u.example"}, Case{"102", ""}, Case{"   ", "https://u.example"}}) {
        ProductSupportController controller;
        auto config = Config(c.productId);
        config.serverBaseUrl = c.baseUrl;
        // Preset to a non-empty value so the test proves initialize clears error on success
        // instead of leaving it alone.
        QString error = "untouched";
        EXPECT_TRUE(controller.initialize(config, &store, &hooks, &error));
        EXPECT_TRUE(error.isEmpty());
        ASSERT_NE(controller.updater(), nullptr);
        EXPECT_EQ(controller.updater()->checkForUpdateNow(1).errorMessage,
                  "Update backend is not configured.");
    }
    EXPECT_EQ(Reports(), 0u);
}

// An sdkModulePath pointing at a missing file fails initialize and logs the error through the
// hooks, yet an updater still exists and repeats that error on checks, and no report is sent.
TEST_F(ControllerTest, MissingModule) {
    ProductSupportController controller;
    auto config = Config("103");
    config.paths.sdkModulePath = QString::fromStdString((dir / "nothing.so").string());
    QString error;
    EXPECT_FALSE(controller.initialize(config, &store, &hooks, &error));
    EXPECT_EQ(error, "Helmkit module was not found.");
    EXPECT_TRUE(hooks.Lines().contains("error: Helmkit module was not found."));
    ASSERT_NE(controller.updater(), nullptr);
    EXPECT_EQ(controller.updater()->checkForUpdateNow(1).errorMessage, "Helmkit module was not found.");
    uitest::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(Reports(), 0u);
}

// deviceIdChanged must arrive exactly once, after initialize returns, and its value must match the
// device_id the server saw in the report request.
TEST_F(ControllerTest, DeviceIdArrivesOnceAfterInitialize) {
    ProductSupportController controller;
    QSignalSpy spy(&controller, &ProductSupportController::deviceIdChanged);
    QString error;
    ASSERT_TRUE(controller.initialize(Config("104"), &store, &hooks, &error));
    EXPECT_EQ(spy.count(), 0);  // queued: the program connects after initialize returns
    ASSERT_TRUE(WaitForLine("info: install report succeeded"));
    ASSERT_EQ(spy.count(), 1);
    const QString id = spy.at(0).at(0).toString();
    EXPECT_TRUE(id.startsWith("win-"));
    EXPECT_EQ(server.Requests().back().Param("device_id"), id.toStdString());
}

// Initializing twice must not duplicate the relayed updater signals: a single check afterwards
// gives exactly one started and one completed emission, and a code 400 answer with a version is
// reported as available.
TEST_F(ControllerTest, RelayedSignalsSurviveReinitialize) {
    ProductSupportController controller;
    QSignalSpy started(&controller, &ProductSupportController::updateCheckStarted);
    QSignalSpy completed(&controller, &ProductSupportController::updateCheckCompleted);
    QString error;
    ASSERT_TRUE(controller.initialize(Config("105"), &store, &hooks, &error));
    ASSERT_TRUE(controller.initialize(Config("105"), &store, &hooks, &error));
    server.SetCheckAnswer(R"({"code":400,"version":"9.0"})");
    const auto r = controller.updater()->checkForUpdateNow(1);
    EXPECT_TRUE(r.available);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(completed.count(), 1);
}

// The install answer is held for 2 s, so the controller is destroyed while its report request is
// still outstanding; once the thread pool drains, no further hook line may appear, so the late
// answer is not logged.
TEST_F(ControllerTest, DestroyedWhileAReportIsHeld) {
    dptest::Reply held = dptest::Reply::Json(R"({"code":400,"allowed":true})");
    held.delay = std::chrono::milliseconds(2000);
    server.Route(FakeUpdateServer::kInstallPath, held);
    {
        ProductSupportController controller;
        QString error;
        ASSERT_TRUE(controller.initialize(Config("106"), &store, &hooks, &error));
        // Waiting until the server has the request makes the destruction happen mid-request rather
        // than before it is sent.
        ASSERT_TRUE(server.WaitForCount(FakeUpdateServer::kInstallPath, 1, std::chrono::seconds(5)));
    }
    const int lines = hooks.Lines().size();
    // Waits for any pool work the destroyed controller left, then spins so queued callbacks would
    // run before the line count is compared.
    QThreadPool::globalInstance()->waitForDone(5000);
    uitest::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(hooks.Lines().size(), lines);
}

// Whole update path: the check finds 5.1.0 with a download URL and the matching SHA-256, the
// available dialog shows the notes and is answered with Install Update, the package downloads, and
// the injected opener receives the downloaded file. The assertions right after checkOnStartup
// expect all of this, one downloadFinished signal and one installerLaunched hook call, to be done
// when it returns.
TEST_F(ControllerTest, WholeRoad) {
    // 128 KiB of bytes from seed 9, hashed below so the check answer carries their correct sha256.
    const std::string payload = dptest::RandomBytes(128 * 1024, 9);
    server.ServePackage("/dl/setup.exe", payload);
    const std::string sha =
        QCryptographicHash::hash(QByteArray::fromStdString(payload), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    server.SetCheckAnswer(R"({"code":400,"version":"5.1.0","download_url":")" + server.Url("/dl/setup.exe") +
                          R"(","sha256":")" + sha + R"(","update_content":"Faster scans"})");
    ProductSupportController controller;
    QSignalSpy finished(&controller, &ProductSupportController::downloadFinished);
    QString error;
    ASSERT_TRUE(controller.initialize(Config("107"), &store, &hooks, &error)) << error.toStdString();
    QStringList opened;
    // Replaces real installer launching with a recorder that reports success, so nothing is
    // executed.
    controller.updater()->setInstallerOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    QString notes;
    // The timer answers the modal dialog that checkOnStartup opens, saving its release notes
    // before pressing Install Update.
    uitest::AnswerNext<Helmview::UpdateAvailableDialog>([&](Helmview::UpdateAvailableDialog* d) {
        notes = d->releaseNotes();
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == "Install Update")
                b->click();
    });
    controller.updater()->checkOnStartup(nullptr);
    EXPECT_EQ(notes, "Faster scans");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(opened, QStringList{finished.at(0).at(0).toString()});
    EXPECT_EQ(dptest::ReadFile(opened.value(0).toStdString()), payload);
    EXPECT_EQ(hooks.launched, 1);
}
