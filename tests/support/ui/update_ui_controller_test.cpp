/*
 * These tests drive UpdateUiController through a fixture that supplies an in-memory settings
 * store, recording hooks, a scripted backend and an installer opener that only records paths.
 * Callbacks passed to uitest::AnswerNext receive each dialog the controller shows and click its
 * buttons, so a whole check, offer, download and install flow runs inside one call. The tests
 * cover the startup gate built from the enabled flag, the last check time and the period, and the
 * stamping of check times. They also cover feedback on manual checks, skipped and forced versions,
 * a download from a FakeUpdateServer, cancellation, and keeping the event loop alive while the
 * backend is slow.
 */
#include "helmview/update_ui_controller.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "fake_update_server.h"
#include "helmview/update_dialogs.h"
#include "test_support.h"
#include "ui_test_support.h"

using Helmview::UpdateAvailableDialog;
using Helmview::UpdateCheckResult;
using Helmview::UpdateProgressDialog;
using Helmview::UpdateUiController;
namespace Keys = Helmview::SettingsKeys;

namespace {

// Buttons are matched by exact English text, so these tests assume no translator is installed. A
// text that matches nothing clicks nothing, which leaves the dialog open.
void Click(UpdateAvailableDialog* d, const QString& text) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == text)
            b->click();
}

// Members are destroyed in reverse order of declaration, so the controller goes first. It never
// outlives the store, hooks, backend or temp folder it was given.
class UpdateControllerTest : public ::testing::Test {
protected:
    UpdateControllerTest() {
        uitest::App();
        config.productName = "Photo Tool";
        config.version = "5.0.2";
        // Downloads land under this temp folder, in "updates/" as the install tests check.
        config.dataDir = QString::fromStdString(dir.path().string());
        controller = std::make_unique<UpdateUiController>(config, &store, &hooks);
        controller->setBackend(&backend);
        // This replaces the default opener, which refuses to launch an installer, with one that
        // records the path and reports success. No real installer ever starts.
        controller->setInstallerOpener([this](const QString& path) {
            opened << path;
            return true;
        });
    }

    UpdateCheckResult Offer(const QString& version, bool force = false) {
        UpdateCheckResult r;
        r.available = true;
        r.version = version;
        r.forceUpdate = force;
        r.downloadUrl = "mock://package";
        // The digest is the hex SHA-256 of the fixed bytes "mock update package payload".
        // FailedDownloadShowsTheWarningBox overwrites it with a value that is not a digest.
        r.sha256 = QString::fromLatin1(
            QCryptographicHash::hash("mock update package payload", QCryptographicHash::Sha256).toHex());
        return r;
    }

    // The backend offers version, downloadable from the server at path.
    void OfferFromServer(dptest::FakeUpdateServer& server, const QString& version, const std::string& path,
                         const std::string& payload, std::chrono::milliseconds delay) {
        server.ServePackage(path, payload, true, delay);
        // The offer points at the server's URL and carries the SHA-256 of exactly the bytes
        // served, so the downloaded file matches its checksum.
        backend.answer = Offer(version);
        backend.answer.downloadUrl = QString::fromStdString(server.Url(path));
        backend.answer.sha256 = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(payload), QCryptographicHash::Sha256).toHex());
    }

    dptest::TempDir dir;
    Helmview::ProductSupportConfig config;
    uitest::MemoryStore store;
    uitest::RecordingHooks hooks;
    uitest::ScriptedBackend backend;
    QStringList opened;
    std::unique_ptr<UpdateUiController> controller;
};

}  // namespace

TEST_F(UpdateControllerTest, StartupGate) {
    // Here now is 864000 seconds, which is ten days.
    const qint64 now = 10 * 86400;
    struct Case {
        QVariant enabled, last, period;
        bool check;
    };
    const QVariant none;
    // The default period is one day. A last check at now - 86400 gives an elapsed time of 86400
    // and checks, while one second later (elapsed 86399) it does not. A period of 3 moves the
    // boundary to 259200 seconds. A period of -4 acts like the one-day default. A missing, zero or
    // negative last time always checks, a last time in the future never does, and enabled=false
    // never checks.
    const Case cases[] = {
        {none, none, none, true},
        {none, qint64(0), none, true},
        {none, qint64(-7), none, true},
        {none, now - 86400, none, true},
        {none, now - 86400 + 1, none, false},
        {none, now - 3 * 86400, 3, true},
        {none, now - 3 * 86400 + 1, 3, false},
        {none, now - 86400, 0, true},
        {none, now - 86400 + 1, -4, false},
        {none, now + 100, none, false},  // the clock went back
        {false, none, none, false},
    };
    for (const auto& c : cases) {
        store.values.clear();
        if (c.enabled.isValid())
            store.values[Keys::UpdateEnabled] = c.enabled;
        if (c.last.isValid())
            store.values[Keys::UpdateLastCheckUnix] = c.last;
        if (c.period.isValid())
            store.values[Keys::UpdatePeriodDays] = c.period;
        EXPECT_EQ(controller->shouldCheckOnStartup(now), c.check)
            << c.last.toLongLong() << " " << c.period.toInt();
    }
    // A controller with no store never wants a startup check.
    EXPECT_FALSE(UpdateUiController(config, nullptr, &hooks).shouldCheckOnStartup(now));

    store.values.clear();
    store.values[Keys::UpdateEnabled] = false;
    QSignalSpy started(controller.get(), &UpdateUiController::updateCheckStarted);
    // With updates disabled, checkOnStartup returns before signalling, logging or calling the
    // backend.
    controller->checkOnStartup(nullptr);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(hooks.Lines().isEmpty());
    EXPECT_EQ(backend.calls, 0);
}

TEST_F(UpdateControllerTest, ChecksStampTheTimeAndReportErrors) {
    backend.answer.errorMessage = "service down";
    QSignalSpy errors(controller.get(), &UpdateUiController::updateErrorOccurred);
    QSignalSpy completed(controller.get(), &UpdateUiController::updateCheckCompleted);
    // The given time is stamped and the store synced once even when the backend reports an error.
    // Both the error signal and the completed signal carry the result.
    const auto r = controller->checkForUpdateNow(1234);
    EXPECT_EQ(r.errorMessage, "service down");
    EXPECT_EQ(store.values.value(Keys::UpdateLastCheckUnix).toLongLong(), 1234);
    EXPECT_EQ(store.syncs, 1);
    EXPECT_EQ(errors.count(), 1);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<UpdateCheckResult>().errorMessage, "service down");

    UpdateUiController unbacked(config, &store, &hooks);
    store.values.clear();
    // Without a backend, a fixed message comes back and no check time is stamped.
    EXPECT_EQ(unbacked.checkForUpdateNow(99).errorMessage, "Update backend is not configured.");
    EXPECT_FALSE(store.values.contains(Keys::UpdateLastCheckUnix));
}

TEST_F(UpdateControllerTest, ManualCheckFeedback) {
    bool boxShown = false;
    uitest::AnswerNext<QMessageBox>([&](QMessageBox* box) {
        boxShown =
            box->text() == "You are using the latest version." && box->windowTitle() == "Software Update";
        box->accept();
    });
    backend.answer.available = true;
    // An available result whose version is only blanks counts as no update. The manual check then
    // shows the "latest version" box and logs an info line.
    backend.answer.version = "   ";  // blanks only: no update
    controller->checkManually(nullptr);
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(hooks.Lines().contains("info: No update is available."));

    // A failed check shows no box: the error goes to the log and the signal.
    backend.answer = {};
    backend.answer.errorMessage = "offline";
    QStringList warnings;
    controller->setWarningCallback([&](QWidget*, const QString&, const QString& text) { warnings << text; });
    bool anyBox = false;
    // During the failed check a 20 ms timer looks for any visible dialog and rejects it. A wrongly
    // shown box therefore cannot block the test and is still recorded as anyBox.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) && w->isVisible()) {
                anyBox = true;
                static_cast<QDialog*>(w)->reject();
            }
    });
    watch.start(20);
    controller->checkManually(nullptr);
    watch.stop();
    EXPECT_FALSE(anyBox);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(hooks.Lines().contains("info: offline"));
}

TEST_F(UpdateControllerTest, SkippedVersion) {
    // The ignored version is stored with surrounding blanks, yet the startup check still matches
    // it against the offer "5.2".
    store.values[Keys::UpdateIgnoredVersion] = " 5.2 ";
    int dialogs = 0;
    const auto answerLater = [&] {
        uitest::AnswerNext<UpdateAvailableDialog>([&](UpdateAvailableDialog* d) {
            ++dialogs;
            Click(d, "Remind Me Later");
        });
    };
    backend.answer = Offer("5.2");
    controller->checkOnStartup(nullptr);
    // The predicate never succeeds, so this simply runs events for 100 ms, giving a late dialog
    // time to appear and be counted.
    uitest::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(backend.calls, 1);

    answerLater();
    // A manual check offers the skipped version anyway.
    controller->checkManually(nullptr);
    EXPECT_EQ(dialogs, 1);

    store.values.remove(Keys::UpdateLastCheckUnix);
    // "5.2.0" is not treated as the skipped "5.2", so the startup check offers it.
    backend.answer = Offer("5.2.0");
    answerLater();
    controller->checkOnStartup(nullptr);
    EXPECT_EQ(dialogs, 2);

    // A forced update is offered although skipped, and Skip then writes nothing.
    store.values.remove(Keys::UpdateLastCheckUnix);
    backend.answer = Offer("5.2", true);
    uitest::AnswerNext<UpdateAvailableDialog>([&](UpdateAvailableDialog* d) {
        ++dialogs;
        Click(d, "Skip This Version");
    });
    controller->checkOnStartup(nullptr);
    EXPECT_EQ(dialogs, 3);
    // After Skip on a forced offer, the stored value is still the original untrimmed " 5.2 ".
    EXPECT_EQ(store.values.value(Keys::UpdateIgnoredVersion).toString(), " 5.2 ");

    // Skipping an ordinary offer stores it trimmed.
    backend.answer = Offer(" 6.0 ");
    uitest::AnswerNext<UpdateAvailableDialog>(
        [&](UpdateAvailableDialog* d) { Click(d, "Skip This Version"); });
    controller->checkManually(nullptr);
    EXPECT_EQ(store.values.value(Keys::UpdateIgnoredVersion).toString(), "6.0");
}

TEST_F(UpdateControllerTest, InstallEndToEnd) {
    dptest::FakeUpdateServer server;
    // The payload is 200 KiB of random bytes served with a 2 ms delay, so progress is reported in
    // more than one step.
    const std::string payload = dptest::RandomBytes(200 * 1024, 5);
    OfferFromServer(server, "5.3", "/setup.exe", payload, std::chrono::milliseconds(2));
    QSignalSpy finished(controller.get(), &UpdateUiController::downloadFinished);
    QSignalSpy progress(controller.get(), &UpdateUiController::downloadProgressChanged);
    QSignalSpy errors(controller.get(), &UpdateUiController::updateErrorOccurred);
    uitest::AnswerNext<UpdateAvailableDialog>([](UpdateAvailableDialog* d) { Click(d, "Install Update"); });
    // A second check while the download runs is refused.
    uitest::AnswerNext<UpdateProgressDialog>(
        [this](UpdateProgressDialog*) { controller->checkManually(nullptr); });
    controller->checkManually(nullptr);

    ASSERT_EQ(finished.count(), 1);
    const QString installer = finished.at(0).at(0).toString();
    // The installer name is built from the product name with its space replaced: "Photo Tool" and
    // 5.3 give "Photo_Tool_5.3_Setup.exe".
    EXPECT_TRUE(installer.endsWith("/updates/Photo_Tool_5.3_Setup.exe"));
    EXPECT_EQ(opened, QStringList{installer});
    EXPECT_EQ(hooks.launched, 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(backend.calls, 1);
    // The check queued from the progress dialog is refused while the download runs, and the
    // backend stays at one call.
    EXPECT_TRUE(hooks.Lines().contains("info: An update check is already running."));
    ASSERT_GT(progress.count(), 0);
    int last = -1;
    // Progress values must rise strictly, stay at or below 100 and end at exactly 100.
    for (const auto& args : progress) {
        const int p = args.at(0).toInt();
        EXPECT_GT(p, last);
        EXPECT_LE(p, 100);
        last = p;
    }
    EXPECT_EQ(last, 100);
}

TEST_F(UpdateControllerTest, DefaultOpenerRefusesAndWarns) {
    // No installer opener is set here, so the controller's default one is used. It refuses, and
    // its reason is appended to the warning text after a blank line.
    UpdateUiController plain(config, &store, &hooks);
    plain.setBackend(&backend);
    backend.answer = Offer("5.3");
    QStringList warnings;
    plain.setWarningCallback(
        [&](QWidget*, const QString& title, const QString& text) { warnings << title + "|" + text; });
    uitest::AnswerNext<UpdateAvailableDialog>([](UpdateAvailableDialog* d) { Click(d, "Install Update"); });
    plain.checkManually(nullptr);
    EXPECT_EQ(
        warnings,
        QStringList{"Software Update|Failed to start update installer.\n\nFailed to launch installer."});
    EXPECT_EQ(hooks.launched, 0);
    EXPECT_TRUE(hooks.Lines().contains("warning: Failed to launch installer."));
}

TEST_F(UpdateControllerTest, ParentClosedMidDownloadCancels) {
    dptest::FakeUpdateServer server;
    const std::string payload = dptest::RandomBytes(512 * 1024, 6);
    // The payload is 512 KiB with a 20 ms delay, so the download is still running when the parent
    // is deleted 100 ms after the progress dialog appears.
    OfferFromServer(server, "5.4", "/slow.exe", payload, std::chrono::milliseconds(20));
    auto* parent = new QWidget;
    parent->show();
    QSignalSpy errors(controller.get(), &UpdateUiController::updateErrorOccurred);
    uitest::AnswerNext<UpdateAvailableDialog>([](UpdateAvailableDialog* d) { Click(d, "Install Update"); });
    uitest::AnswerNext<UpdateProgressDialog>(
        [parent](UpdateProgressDialog*) { QTimer::singleShot(100, [parent] { delete parent; }); });
    controller->checkManually(parent);
    EXPECT_EQ(hooks.launched, 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(hooks.Lines().contains("warning: Download was cancelled."));
    // After the cancelled download, the partial ".tmp" file must be gone.
    EXPECT_FALSE(QFile::exists(config.dataDir + "/updates/Photo_Tool_5.4_Setup.exe.tmp"));
}

TEST_F(UpdateControllerTest, SlowBackendKeepsTheEventLoopRunning) {
    // The backend takes 2000 ms and the timer ticks every 100 ms. Waiting on the backend must keep
    // events running, which allows about 20 ticks; ten leaves a margin. A blocking wait would
    // allow none, because the timer lives on the same thread.
    backend.delay = std::chrono::milliseconds(2000);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    controller->checkForUpdateNow(1);
    EXPECT_GE(ticks, 10);
}

TEST_F(UpdateControllerTest, DestroyedWhileWaitingForTheBackend) {
    backend.delay = std::chrono::milliseconds(300);
    // The controller is destroyed 50 ms into a 300 ms backend wait. The raw pointer is taken first
    // because reset clears the unique_ptr.
    QTimer::singleShot(50, [this] { controller.reset(); });
    auto* raw = controller.get();
    raw->checkForUpdateNow(1);
    EXPECT_EQ(controller, nullptr);
    // A check whose controller was destroyed while waiting stamps no time.
    EXPECT_FALSE(store.values.contains(Keys::UpdateLastCheckUnix));
}

TEST_F(UpdateControllerTest, FailedDownloadShowsTheWarningBox) {
    backend.answer = Offer("5.5");
    // A checksum that is not a digest makes the download fail, and the warning box shows the
    // reason.
    backend.answer.sha256 = "not a digest";
    QString shown;
    uitest::AnswerNext<UpdateAvailableDialog>([&](UpdateAvailableDialog* d) {
        Click(d, "Install Update");
        // This answerer is queued from inside the offer callback, so it is registered only once
        // Install is clicked. It then handles the warning box that follows the failed download.
        uitest::AnswerNext<QMessageBox>([&](QMessageBox* box) {
            shown = box->windowTitle() + "|" + box->text();
            box->accept();
        });
    });
    QSignalSpy errors(controller.get(), &UpdateUiController::updateErrorOccurred);
    controller->checkManually(nullptr);
    EXPECT_EQ(shown,
              "Software Update|Failed to download update.\n\nUpdate package checksum is missing or invalid.");
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(hooks.Lines().contains("warning: Update package checksum is missing or invalid."));
}
