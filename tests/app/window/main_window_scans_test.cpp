// The main window's scan flow over real engine runs: requests from the settings, local starts, the
// outcome of a scan turned into history and the result window, cloud checks and the sign-in dialog.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "../home/fake_cloud_backend.h"
#include "../home/scan_home_test_support.h"
#include "home/cloud_account_service.h"
#include "home/cloud_reauth_dialog.h"
#include "home/home_page_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_progress_page.h"
#include "home/scan_session_store.h"
#include "button_text_fit.h"
#include "qt_app_environment.h"
#include "queued_answer_server.h"
#include "results/result_data_service.h"
#include "results/scan_result_window.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/main_window.h"
#include "shell/widgets/pill_button_group.h"
#include "window/main_window_scans.h"

namespace fs = std::filesystem;

namespace {

// One message box the scans object asked to show, caught by the box shower hook instead of being
// shown, so tests read boxes_ without a modal loop blocking them.
struct Box {
    QString title, text;
};

// What the result window opener was called with: the group type and the session id read from the
// data service it was handed.
struct Opened {
    int groupType = -1;
    qint64 sessionId = 0;
};

// Each test gets a fresh MainWindow and MainWindowScans whose message boxes and result windows go
// through recording hooks, and whose cloud backends all share the fixture's cloud_ state, so a
// test can steer the fake from outside.
class MainWindowScansTest : public ::testing::Test {
protected:
    // Telemetry is pointed at the local collector and the settings are written before the window
    // and scans object exist, so both read this configuration from their start.
    MainWindowScansTest() {
        hometest::SendTelemetryTo(collector_.baseUrl());
        // The relative "local.db" resolves into the data folder, which is what dbPath() returns
        // and what recorded entries are compared against.
        AppSettings::instance()->setString(SettingKeys::PathDb, QStringLiteral("local.db"));
        AppSettings::instance()->setBool(SettingKeys::SimilarEnable, false);  // no model needed
        // The session store is shared by all tests; clearing it here and in the destructor lets
        // each test count entries from zero.
        ScanSessionStore::instance().clear();
        window_ = std::make_unique<MainWindow>();
        // The factory captures a copy of the shared_ptr, so every backend it makes works on the
        // same FakeBackendState as the fixture.
        scans_ = new MainWindowScans(window_.get(), [state = cloud_] {
            return std::make_unique<hometest::FakeCloudBackend>(state);
        });
        scans_->setBoxShower([this](QWidget*, const QString& title, const QString& text) {
            boxes_.push_back({title, text});
        });
        // Instead of a ScanResultWindow, a plain top-level widget is made under the given parent
        // and the data service is reparented to it, so the service is destroyed with that widget;
        // opened_ records the call.
        scans_->setResultWindowOpener([this](ResultDataService* service, int groupType, QWidget* parent) {
            opened_.push_back({groupType, service->sessionId()});
            auto* w = new QWidget(parent, Qt::Window);
            service->setParent(w);
            return w;
        });
        // The size that the no-result test expects back after the window takes its scan size.
        window_->resize(1000, 700);
        window_->show();
    }
    // The window goes first, then the store is cleared again, so entries added while it is torn
    // down do not reach the next test.
    ~MainWindowScansTest() override {
        window_.reset();
        ScanSessionStore::instance().clear();
    }

    QString dbPath() const { return QString::fromStdString((data_.path() / "local.db").string()); }
    // QDir::cleanPath drops the trailing separator that tree_ / "" gives, so root() is the bare
    // tree folder and root("a/b") a normalised path, as the scan records and logs its roots.
    QString root(const char* sub = "") const {
        return QDir::cleanPath(QString::fromStdString((tree_.path() / sub).string()));
    }
    // The predicate never holds, so this pumps events for the full ms; tests use it to show that
    // nothing more happens afterwards, such as a second open of one outcome.
    void Settle(int ms) {
        hometest::WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
    }

    hometest::DataFolder data_;
    dptest::QueuedAnswerServer collector_;
    dptest::TempDir tree_;
    std::shared_ptr<hometest::FakeBackendState> cloud_ = std::make_shared<hometest::FakeBackendState>();
    std::unique_ptr<MainWindow> window_;
    MainWindowScans* scans_ = nullptr;
    std::vector<Box> boxes_;
    std::vector<Opened> opened_;
};

}  // namespace

// Each row sets three settings and reloads the rules; presetSlot stays -1 in every row, and the
// priority text is filled only in rows flagged for it.
TEST_F(MainWindowScansTest, SelectionRulesFollowTheSettingsTable) {
    auto* s = AppSettings::instance();
    // Stored as "1\t/keep"; the loaded rules give it as "/keep=1", the path followed by "=" and
    // the number before the tab.
    s->setStringList(SettingKeys::DuplicatePriorityPaths, {QStringLiteral("1\t/keep")});
    const struct {
        int duplicatePreset;
        bool similarSelect;
        int similarPreset;
        int duplicateRule, similarRule;
        bool priorityText;
    } rows[] = {
        {0, false, 1, -1, -1, false}, {1, false, 1, 0, -1, false}, {2, false, 0, 2, -1, false},
        {3, false, 0, 3, -1, false},  {4, false, 0, 1, -1, true},   {5, false, 0, 10, -1, true},
        {9, false, 0, 0, -1, false},  {1, true, 1, 0, 7, false},    {1, true, 2, 0, 9, false},
        {1, true, 3, 0, 6, false},    {1, true, 4, 0, 8, false},    {5, true, 0, 10, 10, true},
        {2, true, 0, 2, 2, false},    {0, true, 3, -1, 6, false},
    };
    for (const auto& row : rows) {
        s->setInt(SettingKeys::DuplicatePresetRule, row.duplicatePreset);
        s->setBool(SettingKeys::SimilarSelectForRemoval, row.similarSelect);
        s->setInt(SettingKeys::SimilarPresetRule, row.similarPreset);
        const SelectionRuleSettings rules = MainWindowScans::loadSelectionRuleSettings();
        // Names the row, as duplicate preset / similar flag / similar preset, when an expectation
        // inside the loop fails.
        SCOPED_TRACE(testing::Message() << row.duplicatePreset << "/" << row.similarSelect << "/" << row.similarPreset);
        EXPECT_EQ(rules.presetSlot, -1);
        EXPECT_EQ(rules.duplicateRule, row.duplicateRule);
        EXPECT_EQ(rules.similarRule, row.similarRule);
        EXPECT_EQ(rules.folderPriorityRules, row.priorityText ? QStringLiteral("/keep=1") : QString());
    }
}

// An empty setting gives data/local.db, a relative one is joined to the data folder, and an
// absolute one is kept unchanged.
TEST_F(MainWindowScansTest, DatabasePathsAndRescanOptions) {
    auto* s = AppSettings::instance();
    const QString data = QString::fromStdString(data_.path().string());
    const struct {
        QString setting, expected;
    } rows[] = {{QString(), data + "/local.db"},
                {QStringLiteral("sub/x.db"), data + "/sub/x.db"},
                {QStringLiteral("/results/x.db"), QStringLiteral("/results/x.db")}};
    for (const auto& row : rows) {
        s->setString(SettingKeys::PathDb, row.setting);
        EXPECT_EQ(MainWindowScans::configuredDbPath(), row.expected) << row.setting.toStdString();
    }
    // For a rescan an absolute stored path is kept, while a relative one such as "rel.db" is
    // dropped for the configured path, here data/sub/x.db; mask and threshold come from the
    // current settings.
    s->setString(SettingKeys::PathDb, QStringLiteral("sub/x.db"));
    s->setInt(SettingKeys::GeneralFileTypeFilterCloud, 6);
    s->setFloat(SettingKeys::SimilarThreshold, 0.75f);
    ScanSessionEntry entry;
    entry.dbPath = QStringLiteral("/stored/abs.db");
    EXPECT_EQ(MainWindowScans::buildRescanOptions(entry).dbPath, "/stored/abs.db");
    entry.dbPath = QStringLiteral("rel.db");
    const ScanOptions options = MainWindowScans::buildRescanOptions(entry);
    EXPECT_EQ(options.dbPath, data + "/sub/x.db") << "a relative stored path is replaced, not resolved";
    EXPECT_EQ(options.fileTypeMask, 6);
    EXPECT_DOUBLE_EQ(options.threshold, 0.75);
    // No setting here touches the thread count; 4 is expected regardless.
    EXPECT_EQ(options.cloudThreadCount, 4);
}

// By the rows, the mode's own type is chosen when it has groups or both counts are zero, and the
// other type when only the other count is non-zero: "duplicate" with 0 and 5 gives 1, "similar"
// with 4 and 0 gives 0.
TEST_F(MainWindowScansTest, GroupTypeFollowsModeAndCounts) {
    const struct {
        const char* mode;
        qint64 duplicates, similar;
        int expected;
    } rows[] = {{"duplicate", 0, 5, 1}, {"duplicate", 3, 5, 0}, {"duplicate", 0, 0, 0},
                {"similar", 4, 0, 0},   {"similar", 0, 0, 1},   {"similar", 4, 2, 1}};
    for (const auto& row : rows)
        EXPECT_EQ(MainWindowScans::resolveGroupType(row.mode, row.duplicates, row.similar), row.expected)
            << row.mode << " " << row.duplicates << "/" << row.similar;
}

// Two roots where a/b lies inside a: the log shows both as requested and only a as effective, and
// the recorded entry's rootPath is a.
TEST_F(MainWindowScansTest, LocalScanWithDuplicatesIsRecordedAndOpened) {
    hometest::MakeThreeFiles(tree_.path() / "a");
    fs::create_directories(tree_.path() / "a" / "b");
    AppSettings::instance()->setBool(SettingKeys::SimilarEnable, false);
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilter, 1);

    emit scans_->homePage()->localScanRequested(QString(), root("a") + ";" + root("a/b") + ";");
    // Busy straight after the emit, before any event-loop wait, so the request itself sets the
    // status bar.
    EXPECT_TRUE(window_->statusBar()->isBusy());
    ASSERT_TRUE(hometest::WaitUntil([&] { return !opened_.empty(); }));
    const std::string log = data_.logText();
    EXPECT_NE(log.find("local scan roots normalized requested=" + root("a").toStdString() + ";" +
                       root("a/b").toStdString() + "; effective=" + root("a").toStdString()),
              std::string::npos)
        << log;
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].groupType, 0);
    EXPECT_FALSE(window_->isVisible()) << "the main window hides behind the result window";
    ASSERT_EQ(ScanSessionStore::instance().size(), 1);
    const ScanSessionEntry entry = ScanSessionStore::instance().first();
    EXPECT_EQ(entry.rootPath, root("a"));
    EXPECT_EQ(entry.sessionId, opened_[0].sessionId);
    EXPECT_EQ(entry.dbPath, dbPath());
    // Counting the log line catches an outcome that was handled twice.
    EXPECT_EQ(hometest::CountOf(data_.logText(), "[MainWindow] scanCompleted sessionId="), 1);

    // Back brings the window back; a second scan's outcome is handled once, too.
    scans_->returnFromResultWindow();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(scans_->resultWindow(), nullptr);
    emit scans_->homePage()->localScanRequested(QString(), root("a"));
    ASSERT_TRUE(hometest::WaitUntil([&] { return opened_.size() == 2; }));
    // Waits past the second open: a late duplicate handling would add a third open, entry or log
    // line.
    Settle(200);
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_EQ(ScanSessionStore::instance().size(), 2);
    EXPECT_EQ(hometest::CountOf(data_.logText(), "[MainWindow] scanCompleted sessionId="), 2);
}

// Both cases stop before any scan: the progress page gets no facade and the window keeps the size
// that a started scan would change.
TEST_F(MainWindowScansTest, NoRootsAndACancelledChooserStartNothing) {
    // An empty string from the folder asker stands for a cancelled chooser.
    scans_->setFolderAsker([](QWidget*) { return QString(); });
    const QSize before = window_->size();
    scans_->startLocalScan(QString());
    Settle(400);
    EXPECT_NE(data_.logText().find("[MainWindow] localScanRequested but no directory selected, aborting"),
              std::string::npos);
    EXPECT_EQ(window_->size(), before);
    EXPECT_EQ(scans_->progressPage()->facade(), nullptr) << "no scan started";

    // A chosen folder whose path holds ";" would reach the engine as two roots: refused by name.
    fs::create_directories(tree_.path() / "holiday;2020");
    const QString semicolon = root("holiday;2020");
    scans_->setFolderAsker([&](QWidget*) { return semicolon; });
    QString message;
    // The callback reads the text of the active modal QMessageBox; the refusal must name the
    // chosen path.
    hometest::AnswerQuestion("OK", [&] {
        message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text();
        return true;
    });
    scans_->startLocalScan(QString());
    EXPECT_TRUE(message.contains(semicolon)) << message.toStdString();
    EXPECT_EQ(scans_->progressPage()->facade(), nullptr) << "no scan started";
    EXPECT_EQ(window_->size(), before);
}

// A single file forms no group, so the scan ends in the NoResult state: nothing recorded or
// opened, and the window stays at 600 x 500 until the progress page asks to go home, which
// restores the fixture's 1000 x 700.
TEST_F(MainWindowScansTest, ScanWithoutGroupsWaitsForTheUserAndRecordsNothing) {
    dptest::WriteFile(tree_.path() / "only.bin", dptest::RandomBytes(2048, 3));
    scans_->startLocalScan(root());
    ASSERT_TRUE(hometest::WaitUntil(
        [&] { return data_.logText().find("[MainWindow] NoResult state, waiting for user to return") != std::string::npos; }));
    EXPECT_TRUE(ScanSessionStore::instance().isEmpty());
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(hometest::WaitUntil([&] { return window_->size() == QSize(600, 500); }, std::chrono::seconds(2)))
        << "the window keeps its scan size until Back";
    emit scans_->progressPage()->returnToHomeRequested();
    ASSERT_TRUE(hometest::WaitUntil([&] { return window_->size() == QSize(1000, 700); }, std::chrono::seconds(3)));
    EXPECT_NE(data_.logText().find("returnToHomeRequested from NoResult"), std::string::npos);
}

// The database path runs through "plain", a regular file, so no database can be made under it and
// the scan fails; the box title and status text show the failure and no entry is kept.
TEST_F(MainWindowScansTest, FailedScanShowsTheClassifiedReasonAndRecordsNothing) {
    hometest::MakeThreeFiles(tree_.path());
    dptest::WriteFile(data_.temp() / "plain", "x");
    AppSettings::instance()->setString(SettingKeys::PathDb,
                                       QString::fromStdString((data_.temp() / "plain" / "x.db").string()));
    scans_->startLocalScan(root());
    ASSERT_TRUE(hometest::WaitUntil([&] { return !boxes_.empty(); }));
    EXPECT_EQ(boxes_[0].title, "Scan Failed");
    EXPECT_FALSE(boxes_[0].text.isEmpty());
    EXPECT_EQ(window_->statusBar()->shownStatusText(), "Failed");
    EXPECT_TRUE(ScanSessionStore::instance().isEmpty());
}

// A real scan supplies a session that exists in the database; the store and opened_ are then
// cleared so each handleScanCompleted call below is judged alone.
TEST_F(MainWindowScansTest, CompletionTablesOverAFixtureDatabase) {
    // A real session with groups: 0 in the signal, groups in the database → opened.
    hometest::MakeThreeFiles(tree_.path());
    scans_->startLocalScan(root());
    ASSERT_TRUE(hometest::WaitUntil([&] { return !opened_.empty(); }));
    const qint64 session = opened_[0].sessionId;
    ScanSessionStore::instance().clear();
    opened_.clear();

    ScanCompletionContext local;
    local.sourceType = QStringLiteral("local");
    // One open and one entry follow from the database's groups for this session.
    scans_->handleScanCompleted(local, {session, dbPath(), 0, 3, "duplicate", false, root(), 2, 8192, 0, {}});
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(ScanSessionStore::instance().size(), 1);

    // A session the database does not know: an "interrupted" entry of its own.
    ScanSessionStore::instance().clear();
    // A session the database lacks, session + 100, still gets its own entry, with resultCount
    // taken from the 7 in the completion and start and finish set to one time.
    scans_->handleScanCompleted(local, {session + 100, dbPath(), 4, 9, "duplicate", false, root(), 7, 100, 0, {}});
    ASSERT_EQ(ScanSessionStore::instance().size(), 1);
    const ScanSessionEntry e = ScanSessionStore::instance().first();
    EXPECT_EQ(e.status, "interrupted");
    EXPECT_EQ(e.resultCount, 7);
    EXPECT_EQ(e.startedAt, e.finishedAt);
    EXPECT_FALSE(e.logId.isEmpty());
    EXPECT_FALSE(e.logId.contains('{'));

    // Stopped without a result: the session row goes.
    scans_->handleScanCompleted(local, {0, dbPath(), 0, 0, "duplicate", true, root(), 0, 0, 11, {}});
    EXPECT_NE(data_.logText().find("stopped with no saved result, deleted sessionId=0"), std::string::npos);
}

TEST_F(MainWindowScansTest, OpenResultWindowGuardsAndRetries) {
    hometest::MakeThreeFiles(tree_.path());
    scans_->startLocalScan(root());
    ASSERT_TRUE(hometest::WaitUntil([&] { return !opened_.empty(); }));
    const qint64 session = opened_[0].sessionId;

    // Session 0: no window; an unreadable database: the note box.
    scans_->openResultWindow(dbPath(), 0, "duplicate");
    // Session 0 is refused before the opener runs, so opened_ keeps its single entry.
    EXPECT_EQ(opened_.size(), 1u);
    // 4096 bytes of 'x' are not a SQLite database, so the open fails and the "Note" box appears
    // instead of a window.
    dptest::WriteFile(data_.temp() / "garbage.db", std::string(4096, 'x'));
    scans_->openResultWindow(QString::fromStdString((data_.temp() / "garbage.db").string()), session, "duplicate");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Note");
    EXPECT_TRUE(boxes_[0].text.startsWith("Cannot open the scan result database.")) << boxes_[0].text.toStdString();

    // A relative path that does not exist here is the data folder's (not the program folder's).
    scans_->openResultWindow(QStringLiteral("local.db"), session, "duplicate");
    ASSERT_EQ(opened_.size(), 2u) << data_.logText();
    EXPECT_NE(data_.logText().find("converted relative dbPath local.db -> " + dbPath().toStdString()),
              std::string::npos);
    // Closes this window so the next open starts with no result window.
    scans_->returnFromResultWindow();

    // A window that refuses to close is asked again every 50 ms.
    struct Refusing : QWidget {
        int refusals = 3;
        void closeEvent(QCloseEvent* e) override {
            if (refusals-- > 0)
                e->ignore();
        }
    };
    // The replacement opener makes a Refusing window, so the open after it must wait for that
    // window to close.
    scans_->setResultWindowOpener([this](ResultDataService* service, int groupType, QWidget* parent) {
        opened_.push_back({groupType, service->sessionId()});
        auto* w = new Refusing;
        w->setParent(parent, Qt::Window);
        service->setParent(w);
        return w;
    });
    scans_->openResultWindow(dbPath(), session, "duplicate");
    QPointer<QWidget> refusing = scans_->resultWindow();
    ASSERT_NE(refusing, nullptr);
    // From a worker thread the call is queued to the GUI thread.
    QThread* worker = QThread::create([&] { scans_->openResultWindow(dbPath(), session, "duplicate"); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(opened_.size(), 3u);
    ASSERT_TRUE(hometest::WaitUntil([&] { return opened_.size() == 4; }, std::chrono::seconds(3)));
    EXPECT_NE(data_.logText().find("openResultWindow waiting for pending mutations to drain"), std::string::npos);
    EXPECT_NE(data_.logText().find("openResultWindow queued to UI thread"), std::string::npos);
    // The QPointer turns null once the refusing window is finally destroyed.
    EXPECT_TRUE(hometest::WaitUntil([&] { return refusing.isNull(); }, std::chrono::seconds(2)));

    // Back restores a maximised window.
    scans_->returnFromResultWindow();
    // Maximised before the open hides it, the main window must come back maximised after Back.
    window_->showMaximized();
    scans_->openResultWindow(dbPath(), session, "duplicate");
    ASSERT_TRUE(hometest::WaitUntil([&] { return opened_.size() == 5; }, std::chrono::seconds(3)));
    scans_->returnFromResultWindow();
    EXPECT_TRUE(window_->isMaximized());
}

// Without a selected account the cloud start stops at a box; a cloud history entry holding only
// provider and e-mail, without root fields, stops at another; neither starts a scan.
TEST_F(MainWindowScansTest, CloudStartsRefuseWithoutAccountOrRoots) {
    scans_->startCloudScan();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Please select a cloud account first");

    ScanSessionEntry entry;
    entry.logId = QStringLiteral("cloud-1");
    entry.sessionId = 5;
    entry.sourceType = QStringLiteral("cloud");
    entry.cloudProvider = QStringLiteral("dropbox");
    entry.cloudAccountEmail = QStringLiteral("one@example.com");
    entry.resultCount = 3;
    ScanSessionStore::instance().append(entry);
    scans_->rescanHistoryEntry(QStringLiteral("cloud-1"));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, "Cannot rescan this cloud session. Please select the cloud folder again.");
    EXPECT_EQ(scans_->progressPage()->facade(), nullptr) << "no scan started";
}

TEST_F(MainWindowScansTest, HomeSettingsCommandReappliesBothMasks) {
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilter, 0);
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilterCloud, 6);
    // The runner returns 0 without showing the dialog; afterwards the local card shows mask 1 for
    // a stored 0, and the cloud card 6 for 6.
    window_->setDialogRunner([](QDialog*) { return 0; });
    emit scans_->homePage()->settingsRequested();
    EXPECT_EQ(scans_->homePage()->localCard()->filterGroup()->selectedMask(), 1);
    EXPECT_EQ(scans_->homePage()->cloudCard()->filterGroup()->selectedMask(), 6);
}

namespace {

// Account status as the fake says, "expired" by default.
class ExpiringBackend : public hometest::FakeCloudBackend {
public:
    using FakeCloudBackend::FakeCloudBackend;
    // Every field comes from the fake except status, which is overwritten on each call whatever
    // the fake answered.
    CloudAccountStatusResult getAccountStatus(const QString& provider, const QString& accountId) override {
        CloudAccountStatusResult r = FakeCloudBackend::getAccountStatus(provider, accountId);
        r.status = QStringLiteral("expired");
        return r;
    }
};

}  // namespace

// A real local scan yields an entry whose database and session exist; a copy relabelled as a cloud
// entry of an expired account is put first in the history.
TEST_F(MainWindowScansTest, AnExpiredCloudAccountIsOfferedSignInBeforeTheResultOpens) {
    hometest::MakeThreeFiles(tree_.path());
    scans_->startLocalScan(root());
    ASSERT_TRUE(hometest::WaitUntil([&] { return !opened_.empty(); }));
    scans_->returnFromResultWindow();
    ScanSessionEntry entry = ScanSessionStore::instance().first();
    entry.logId = QStringLiteral("cloud-entry");
    entry.sourceType = QStringLiteral("cloud");
    entry.cloudProvider = QStringLiteral("dropbox");
    entry.cloudAccountEmail = QStringLiteral("one@example.com");
    ScanSessionStore::instance().prepend(entry);

    scans_->setCloudBackendFactory([state = cloud_] { return std::make_unique<ExpiringBackend>(state); });
    QStringList reauths;
    // The runner only records provider/id/email and returns, which acts as Skip: the result still
    // opens.
    scans_->setReauthRunner([&](const QString& provider, const QString& id, const QString& email, QWidget*) {
        reauths << provider + "/" + id + "/" + email;  // Skip
    });
    scans_->openHistoryEntry(QStringLiteral("cloud-entry"));
    ASSERT_TRUE(hometest::WaitUntil([&] { return opened_.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(reauths, QStringList{"dropbox/id-1/one@example.com"});

    // A connected account opens without the dialog (the shown home page reloaded the history).
    scans_->returnFromResultWindow();
    ScanSessionStore::instance().prepend(entry);
    // The plain fake reports no expiry, so the second open must not call the runner again.
    scans_->setCloudBackendFactory([state = cloud_] { return std::make_unique<hometest::FakeCloudBackend>(state); });
    scans_->openHistoryEntry(QStringLiteral("cloud-entry"));
    ASSERT_TRUE(hometest::WaitUntil([&] { return opened_.size() == 3; }, std::chrono::seconds(5))) << data_.logText();
    EXPECT_EQ(reauths.size(), 1);
}

namespace {

// Each dialog gets a service factory that counts calls in services_, so a test sees how many
// sign-in attempts made a CloudAccountService; every service wraps a fake backend on the shared
// state_.
class ReauthDialogTest : public ::testing::Test {
protected:
    ReauthDialogTest() {
        hometest::SendTelemetryTo(collector_.baseUrl());
    }
    // Replacing dialog_ destroys the previous dialog, so each step works on one live dialog.
    CloudReauthDialog* Make(const QString& provider = QStringLiteral("dropbox")) {
        dialog_ = std::make_unique<CloudReauthDialog>(provider, QStringLiteral("id-1"), QStringLiteral("one@example.com"),
                                                      nullptr, [this](QObject* parent) {
                                                          ++services_;
                                                          return new CloudAccountService(
                                                              std::make_unique<hometest::FakeCloudBackend>(state_), parent);
                                                      });
        dialog_->show();
        return dialog_.get();
    }
    // The re-authorisation events the collector received.
    std::vector<nlohmann::json> Events(size_t atLeast) {
        hometest::WaitUntil([&] { return collector_.requests().size() >= atLeast; }, std::chrono::seconds(5));
        hometest::WaitUntil([] { return false; }, std::chrono::milliseconds(200));
        std::vector<nlohmann::json> events;
        for (const auto& r : collector_.requests()) {
            const auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (!body.is_discarded() && body["events"][0]["name"] == "cloud_auth_result")
                events.push_back(body["events"][0]["params"]);
        }
        return events;
    }

    hometest::DataFolder data_;
    dptest::QueuedAnswerServer collector_;
    std::shared_ptr<hometest::FakeBackendState> state_ = std::make_shared<hometest::FakeBackendState>();
    std::unique_ptr<CloudReauthDialog> dialog_;
    int services_ = 0;
};

}  // namespace

// Each provider's icon path is read from the label's "iconPath" property; the dialog keeps a fixed
// 400 x 220.
TEST_F(ReauthDialogTest, IconsByProvider) {
    EXPECT_EQ(Make("dropbox")->iconLabel()->property("iconPath").toString(), ":/icons/dropbox.svg");
    EXPECT_FALSE(dialog_->iconLabel()->pixmap().isNull());
    EXPECT_EQ(Make("googledrive")->iconLabel()->property("iconPath").toString(), ":/icons/onedrive.svg");
    EXPECT_EQ(dialog_->size(), QSize(400, 220));
}

// The buttons keep their size (120 x 32 for Re-authorize) where the text allows, and grow to a longer text.
TEST_F(ReauthDialogTest, ButtonTextsFitInEveryLanguage) {
    // A new dialog is built for every language, so each check sees texts laid out in that language
    // alone.
    dptest::ForEachProgramLanguage([&](const std::string& language) {
        CloudReauthDialog* d = Make();
        dptest::ExpectFixedWidthButtonsFit(d, language);
        EXPECT_GE(d->reauthButton()->width(), 120);
        EXPECT_EQ(d->reauthButton()->height(), 32);
        EXPECT_EQ(d->size(), QSize(400, 220));
    });
}

// A second start while the first sign-in is pending must not make another service; cancelling
// through the fake fails that attempt, and a new click starts a second one that succeeds.
TEST_F(ReauthDialogTest, FailureThenSuccessWithOneSignInPerAttempt) {
    CloudReauthDialog* d = Make();
    d->reauthButton()->click();
    // Invoked by name through the meta-object system, as a repeated click would reach it.
    QMetaObject::invokeMethod(d, "startReauth");  // a second click while pending
    ASSERT_TRUE(hometest::WaitUntil([&] { return state_->connectIsWaiting(); }, std::chrono::seconds(3)));
    EXPECT_EQ(services_, 1);
    EXPECT_FALSE(d->skipButton()->isEnabled());
    EXPECT_EQ(d->messageLabel()->text(), "Opening browser for authorization...");

    // The fake's timeout-free failure: cancel through the backend, which answers "oauth_cancelled".
    {
        // The flag is set under the fake's mutex and the waiters on `changed` are woken, so the
        // pending connect sees it.
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->changed.notify_all();
    }
    ASSERT_TRUE(hometest::WaitUntil([&] { return d->reauthButton()->isEnabled(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(d->messageLabel()->text().startsWith("Authorization failed: "));
    EXPECT_TRUE(d->messageLabel()->text().endsWith("\nPlease try again or click Skip."));
    EXPECT_TRUE(d->isVisible());

    d->reauthButton()->click();
    ASSERT_TRUE(hometest::WaitUntil([&] { return state_->connectIsWaiting(); }, std::chrono::seconds(3)));
    EXPECT_EQ(services_, 2);
    // Lets the second attempt's connect finish, after which the dialog hides itself with Accepted.
    state_->releaseConnect();
    ASSERT_TRUE(hometest::WaitUntil([&] { return !d->isVisible(); }, std::chrono::seconds(3)));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The two events are posted apart and may arrive in either order.
    const auto events = Events(2);
    ASSERT_EQ(events.size(), 2u);
    // Comparing as a multiset ignores the order in which the two events arrived.
    std::multiset<std::string> results{events[0]["result"].get<std::string>(), events[1]["result"].get<std::string>()};
    EXPECT_EQ(results, (std::multiset<std::string>{"failed", "success"}));
}

// The connect is never released here, so destroying the dialog within 20 s shows that rejecting
// cancels the sign-in rather than waiting for it.
TEST_F(ReauthDialogTest, ClosingWhilePendingCancelsTheSignInAndShowsNothingLater) {
    CloudReauthDialog* d = Make();
    d->reauthButton()->click();
    ASSERT_TRUE(hometest::WaitUntil([&] { return state_->connectIsWaiting(); }, std::chrono::seconds(3)));
    d->reject();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    QElapsedTimer timer;
    timer.start();
    dialog_.reset();
    EXPECT_LT(timer.elapsed(), 20000) << "the sign-in is cancelled, not waited for";
    // Extra 200 ms before Events, which waits another 200 ms itself, so a late event would still
    // be seen.
    hometest::WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(Events(0).empty()) << "an abandoned attempt reports nothing";
}

TEST_F(MainWindowScansTest, RequestsCarryTheSettingsAndTheCloudChoice) {
    std::vector<ScanRequest> started;
    // The starter hook captures requests instead of running the engine, so each start is checked
    // field by field.
    scans_->setScanStarter([&](const ScanRequest& r) { started.push_back(r); });
    auto* s = AppSettings::instance();
    s->setInt(SettingKeys::GeneralFileTypeFilter, 2);
    s->setInt(SettingKeys::GeneralFileTypeFilterCloud, 6);
    s->setInt(SettingKeys::SimilarCloudThumbnailDownloadMode, 2);

    scans_->startLocalScan(root());
    ASSERT_EQ(started.size(), 1u);
    const ScanRequest& local = started[0];
    EXPECT_EQ(local.sourceType, "local");
    EXPECT_EQ(local.fileTypeMask, 2);
    EXPECT_EQ(local.dbPath, dbPath());
    // Cloud-only fields stay zero for a local request, although the cloud thumbnail mode setting
    // is 2.
    EXPECT_EQ(local.cloudThreadCount, 0);
    EXPECT_EQ(local.cloudThumbnailDownloadMode, 0);
    EXPECT_EQ(local.reserved0 + local.reserved1 + local.reserved2, 0);
    EXPECT_EQ(local.useFeatureCache, 1);
    EXPECT_EQ(local.decodeMode, "quality");

    // An account whose id is unknown: the e-mail stands in.
    MainWindow other;
    auto* otherScans = new MainWindowScans(&other, [state = cloud_] {
        return std::make_unique<hometest::FakeCloudBackend>(state);
    });
    otherScans->setScanStarter([&](const ScanRequest& r) { started.push_back(r); });
    otherScans->setCloudFolderAsker([](const QString&, const QString&, const QString&, QWidget*) {
        return UiCloudFolderList{{"r", "nobody@example.com", "/", true, false},
                                 {"p", "Photos", "/Photos", false, false},
                                 {"d", "Docs", "/Docs", false, false}};
    });
    ScanDirectorySelector* selector = otherScans->homePage()->cloudCard()->directorySelector();
    selector->setCloudAccountProvider("nobody@example.com|onedrive", "onedrive");
    selector->addDirectory("nobody@example.com|onedrive");
    ASSERT_EQ(otherScans->homePage()->selectedCloudAccount().email, "nobody@example.com");
    otherScans->startCloudScan();
    ASSERT_EQ(started.size(), 2u);
    const ScanRequest& cloud = started[1];
    EXPECT_EQ(cloud.sourceType, "cloud");
    EXPECT_EQ(cloud.rootPath, "cloud://onedrive/nobody@example.com/");
    EXPECT_EQ(cloud.cloudAccountId, "nobody@example.com");
    EXPECT_EQ(cloud.cloudRootId, "r");
    EXPECT_EQ(cloud.cloudRootPath, "/");
    // Every folder the asker returned is kept in its order, each with its keys sorted by name.
    EXPECT_EQ(cloud.cloudRootsJson,
              R"([{"display_name":"nobody@example.com","is_root":true,"root_id":"r","root_path":"/"},)"
              R"({"display_name":"Photos","is_root":false,"root_id":"p","root_path":"/Photos"},)"
              R"({"display_name":"Docs","is_root":false,"root_id":"d","root_path":"/Docs"}])");
    EXPECT_EQ(cloud.fileTypeMask, 6);
    EXPECT_EQ(cloud.cloudThreadCount, 4);
    EXPECT_EQ(cloud.cloudThumbnailDownloadMode, 2);
    EXPECT_EQ(cloud.dbPath, dbPath());

    // A local rescan runs the stored roots with the current settings.
    ScanSessionEntry entry;
    entry.logId = QStringLiteral("local-1");
    entry.sessionId = 3;
    entry.sourceType = QStringLiteral("local");
    entry.rootPath = root();
    entry.fileTypeMask = 32;
    ScanSessionStore::instance().append(entry);
    scans_->rescanHistoryEntry(QStringLiteral("local-1"));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].rootPath, root());
    EXPECT_EQ(started[2].fileTypeMask, 2);
    scans_->rescanHistoryEntry(QStringLiteral("unknown"));
    EXPECT_EQ(started.size(), 3u);
}

// Without an opener hook this MainWindowScans builds the real ScanResultWindow; the log shows one
// duplicate group and none similar resolved to the duplicate type, and backRequested shows the
// main window again and drops the result window.
TEST_F(MainWindowScansTest, TheRealResultWindowOpensOnTheResolvedTypeAndBackReturns) {
    MainWindow window;
    auto* scans = new MainWindowScans(&window, [state = cloud_] {
        return std::make_unique<hometest::FakeCloudBackend>(state);
    });
    scans->setBoxShower([this](QWidget*, const QString& title, const QString& text) { boxes_.push_back({title, text}); });
    window.show();
    hometest::MakeThreeFiles(tree_.path());
    AppSettings::instance()->setBool(SettingKeys::SimilarEnable, false);
    scans->startLocalScan(root());
    ASSERT_TRUE(hometest::WaitUntil([&] { return scans->resultWindow() != nullptr; })) << data_.logText();
    auto* result = qobject_cast<ScanResultWindow*>(scans->resultWindow());
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_NE(data_.logText().find("groupType resolved mode=duplicate duplicateGroups=1 similarGroups=0 groupType=duplicate"),
              std::string::npos)
        << data_.logText();
    emit result->backRequested();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(scans->resultWindow(), nullptr);
}
