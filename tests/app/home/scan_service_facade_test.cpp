// The scan service driving real engine runs over generated trees.
#include <gtest/gtest.h>

// glib (under libvips) names a field "signals": it comes before Qt's keywords.
#include "photo_corpus.h"

#include <QPointer>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "home/scan_orchestrator.h"
#include "home/scan_progress_tracker.h"
#include "home/scan_service_facade.h"
#include "qt_app_environment.h"
#include "scan_home_test_support.h"
#include "setting_keys.h"

namespace fs = std::filesystem;
using hometest::Rows;

namespace {

// The model is looked for under DP_SOURCE_DIR when that variable is set, otherwise under the
// current working directory, at models/model1.onnx.
fs::path ModelPath() {
    const char* dir = std::getenv("DP_SOURCE_DIR");
    return (dir ? fs::path(dir) : fs::current_path()) / "models" / "model1.onnx";
}

// The facade's signals as tokens; runs of progress signals fold into one "progress".
struct SignalLog {
    // One token per signal, in arrival order, with runs of progress tokens collapsed by add.
    std::vector<std::string> tokens;
    std::vector<double> percents;
    std::vector<QString> phases;
    int finishedCount = 0;
    // -999 marks "no scanFinished seen yet", since real exit codes include 0 and -1.
    int exitCode = -999;
    int failedCount = 0;
    QString failedMessage;

    // Collapsing consecutive "progress" tokens lets tests compare the exact signal order without
    // depending on how many progress events the engine sends.
    void add(const std::string& token) {
        if (token == "progress" && !tokens.empty() && tokens.back() == "progress")
            return;
        tokens.push_back(token);
    }
    // Progress, file-count, phase and phase-progress signals are all logged as "progress". State
    // changes are logged as "state:N", where N is the integer value of ScanLifecycleState.
    explicit SignalLog(ScanServiceFacade& f) {
        QObject::connect(&f, &ScanServiceFacade::stateChanged,
                         [this](ScanLifecycleState s) { add("state:" + std::to_string(static_cast<int>(s))); });
        QObject::connect(&f, &ScanServiceFacade::scanStarted, [this] { add("started"); });
        QObject::connect(&f, &ScanServiceFacade::progressUpdated,
                         [this](double p, uint64_t, uint64_t, uint64_t, uint64_t) {
                             percents.push_back(p);
                             add("progress");
                         });
        QObject::connect(&f, &ScanServiceFacade::scanFileCountUpdated, [this](uint64_t) { add("progress"); });
        QObject::connect(&f, &ScanServiceFacade::phaseChanged, [this](const QString& p) {
            phases.push_back(p);
            add("progress");
        });
        QObject::connect(&f, &ScanServiceFacade::phaseProgressChanged,
                         [this](const QString&, uint64_t, uint64_t) { add("progress"); });
        QObject::connect(&f, &ScanServiceFacade::scanFailed, [this](const QString& m) {
            ++failedCount;
            failedMessage = m;
            add("failed");
        });
        QObject::connect(&f, &ScanServiceFacade::scanFinished, [this](int code) {
            ++finishedCount;
            exitCode = code;
            add("finished:" + std::to_string(code));
        });
    }
    bool finished() const { return finishedCount > 0; }
    // Counts exact token matches, for example how many times "state:3" appeared.
    int count(const std::string& token) const { return static_cast<int>(std::count(tokens.begin(), tokens.end(), token)); }
};

// data_ is the program's data folder, where the default local.db lives. tree_ is a temporary
// folder holding the files to scan.
class ScanServiceFacadeTest : public ::testing::Test {
protected:
    hometest::DataFolder data_;
    dptest::TempDir tree_;
    fs::path LocalDb() const { return data_.path() / "local.db"; }
};


}  // namespace

// A plain duplicate scan of three files must emit exactly this token sequence. It must finish in
// Completed with one group, report percentages that never decrease and end at 100, and record one
// completed session.
TEST_F(ScanServiceFacadeTest, DuplicateScanSignalsInOrderAndOutcome) {
    hometest::MakeThreeFiles(tree_.path());
    ScanServiceFacade facade;
    SignalLog log(facade);
    facade.start(hometest::LocalRequest(tree_.path()));
    // WaitUntil polls until scanFinished arrives. ASSERT stops the test if it times out, rather
    // than checking a run that never ended.
    ASSERT_TRUE(hometest::WaitUntil([&] { return log.finished(); }));
    EXPECT_EQ(log.tokens, (std::vector<std::string>{"state:1", "started", "state:2", "progress", "state:4",
                                                    "state:5", "finished:0"}));
    EXPECT_EQ(facade.state(), ScanLifecycleState::Completed);
    ASSERT_FALSE(log.percents.empty());
    for (size_t i = 1; i < log.percents.size(); ++i)
        EXPECT_GE(log.percents[i], log.percents[i - 1]) << "at " << i;
    EXPECT_DOUBLE_EQ(log.percents.back(), 100.0);

    const ScanError outcome = facade.lastError();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.groupCount, 1);
    EXPECT_EQ(outcome.scannedFiles, 3);
    EXPECT_TRUE(outcome.message.isEmpty()) << outcome.message.toStdString();
    // An empty database path is "local.db" in the data folder.
    const auto sessions = Rows(LocalDb(), "SELECT session_id FROM scan_sessions WHERE status = 'completed';");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0][0], std::to_string(outcome.sessionId));
}

// A similar-mode scan needs modelDir pointing at the model. The run must finish with code 0,
// announce an "infer" phase among its phases and find at least two groups.
TEST_F(ScanServiceFacadeTest, SimilarScanReportsItsInferPhase) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libvips and GLib run their own uninstrumented thread pools";
#endif
    photocorpus::MakeCorpus(tree_.path() / "photos", 2, 1, 320, 240);
    ScanRequest request = hometest::LocalRequest(tree_.path() / "photos", {}, QStringLiteral("similar"));
    request.modelDir = QString::fromStdString(ModelPath().string());
    ScanServiceFacade facade;
    SignalLog log(facade);
    facade.start(request);
    ASSERT_TRUE(hometest::WaitUntil([&] { return log.finished(); }));
    EXPECT_EQ(log.exitCode, 0) << facade.lastError().message.toStdString();
    EXPECT_NE(std::find(log.phases.begin(), log.phases.end(), QStringLiteral("infer")), log.phases.end());
    EXPECT_GE(facade.lastError().groupCount, 2);
}

TEST_F(ScanServiceFacadeTest, RulesReachTheEngineOnAFreshRelativeDatabase) {
    hometest::MakeThreeFiles(tree_.path());
    const QString ignored = QString::fromStdString((tree_.path() / "sub" / "b.bin").string());
    // Blank entries in both settings lists must be filtered out before they reach the engine.
    AppSettings::instance()->setStringList(SettingKeys::GeneralIgnoredPaths, {QString(), ignored, QString()});
    AppSettings::instance()->setStringList(SettingKeys::DuplicatePriorityPaths,
                                           {QStringLiteral("3\t/data/a"), QString(), QStringLiteral("/data/b")});
    // A relative path lies under the data folder, as everywhere else in the program; the folder and
    // the file do not exist yet.
    const fs::path db = data_.path() / "nested" / "mine.db";
    // The database and its folder must be created by the run itself.
    ASSERT_FALSE(fs::exists(db));
    ScanRequest request = hometest::LocalRequest(tree_.path(), QStringLiteral("nested/mine.db"));
    ScanServiceFacade facade;
    SignalLog log(facade);
    facade.start(request);
    // The threshold is read right after start returns, while the run may still be going. It must
    // equal the float value of 0.85 exactly, not only within tolerance.
    EXPECT_FLOAT_EQ(facade.orchestrator()->runOptions().threshold, 0.85f);
    EXPECT_EQ(facade.orchestrator()->runOptions().threshold, static_cast<float>(0.85));
    ASSERT_TRUE(hometest::WaitUntil([&] { return log.finished(); }));
    ASSERT_EQ(log.exitCode, 0) << facade.lastError().message.toStdString();
    // Naming another database must leave the default local.db uncreated.
    EXPECT_FALSE(fs::exists(LocalDb()));

    // Only the one non-blank ignored path is stored as a file_path rule. The tab-less "/data/b"
    // entry is stored with priority 2, beside "/data/a" at its own 3.
    EXPECT_EQ(Rows(db, "SELECT match_value FROM ignore_rules WHERE rule_type = 'file_path';"),
              (std::vector<std::vector<std::string>>{{ignored.toStdString()}}));
    EXPECT_EQ(Rows(db, "SELECT folder_path_utf8, priority FROM folder_priority_rules ORDER BY priority;"),
              (std::vector<std::vector<std::string>>{{"/data/b", "2"}, {"/data/a", "3"}}));
    // The ignored copy is not scanned, so its twin has no group.
    EXPECT_EQ(facade.lastError().groupCount, 0);
    EXPECT_EQ(facade.lastError().scannedFiles, 2);
    EXPECT_TRUE(Rows(db, "SELECT path FROM files WHERE path LIKE '%b.bin';").empty());
    // A clean run writes no orchestrator log lines.
    EXPECT_EQ(hometest::CountOf(data_.logText(), "[ScanOrchestrator]"), 0);
}

// The database path lies under a regular file, so it cannot be created. start still returns in
// Running; the failure comes from the engine, and the run ends in Failed with a non-zero exit
// code.
TEST_F(ScanServiceFacadeTest, DatabaseBelowARegularFileFailsWithTheEnginesMessage) {
    hometest::MakeThreeFiles(tree_.path());
    dptest::WriteFile(data_.temp() / "plain", "not a folder");
    const QString db = QString::fromStdString((data_.temp() / "plain" / "x.db").string());
    ScanServiceFacade facade;
    SignalLog log(facade);
    facade.start(hometest::LocalRequest(tree_.path(), db));
    EXPECT_EQ(facade.state(), ScanLifecycleState::Running) << "the engine still runs";
    ASSERT_TRUE(hometest::WaitUntil([&] { return log.finished(); }));
    EXPECT_NE(log.exitCode, 0);
    EXPECT_EQ(facade.state(), ScanLifecycleState::Failed);
    // The last four tokens must be the failure ending. This assumes at least four tokens were
    // logged.
    const std::vector<std::string> tail(log.tokens.end() - 4, log.tokens.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"state:4", "state:6", "failed", "finished:" + std::to_string(log.exitCode)}));
    EXPECT_FALSE(log.failedMessage.isEmpty());
    // The message carried by scanFailed must equal the one stored in lastError, and the stored
    // status must equal the exit code.
    EXPECT_EQ(log.failedMessage, facade.lastError().message);
    EXPECT_EQ(facade.lastError().status, log.exitCode);
    // The orchestrator logs the database-open failure exactly once.
    EXPECT_EQ(hometest::CountOf(data_.logText(), "[ScanOrchestrator] OpenResultDb failed before sync: "), 1);
}

// A context factory that returns null makes start fail at once on the calling thread. The whole
// sequence, ending "finished:-1" with an empty message, is already logged when start returns,
// without any waiting. The factory is reset right after start so later tests get the default
// context.
TEST_F(ScanServiceFacadeTest, NoRunContextFailsDuringStartWithoutAThread) {
    ScanOrchestrator::setContextFactory([]() -> DP::DeruravadContext* { return nullptr; });
    ScanServiceFacade facade;
    SignalLog log(facade);
    facade.start(hometest::LocalRequest(tree_.path()));
    ScanOrchestrator::setContextFactory(nullptr);
    EXPECT_EQ(log.tokens, (std::vector<std::string>{"state:1", "started", "state:4", "state:6", "failed",
                                                    "finished:-1"}));
    EXPECT_TRUE(log.failedMessage.isEmpty());
    EXPECT_EQ(facade.state(), ScanLifecycleState::Failed);
    EXPECT_FALSE(facade.orchestrator()->isRunning());
    EXPECT_FALSE(facade.orchestrator()->isScanActive());
    // Nothing to cancel afterwards.
    facade.cancel();
    EXPECT_EQ(log.tokens.size(), 6u);
}

// cancel before any start emits no signal. lastError is then all zeros with an empty message.
TEST_F(ScanServiceFacadeTest, CancelOutsideARunAndFreshOutcome) {
    ScanServiceFacade facade;
    SignalLog log(facade);
    facade.cancel();
    EXPECT_TRUE(log.tokens.empty());
    const ScanError e = facade.lastError();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.sessionId, 0);
    EXPECT_EQ(e.groupCount, 0);
    EXPECT_EQ(e.scannedFiles, 0);
    EXPECT_TRUE(e.message.isEmpty());
}

// cancel is called twice from inside the "hash" phase handler. Only one "state:3" may appear, so
// the second call has no effect. The run ends in Stopped with kRunStatusCanceled, with no
// scanFailed, and the session row reads "canceled".
TEST_F(ScanServiceFacadeTest, CancelWhileHashingEndsStopped) {
    ScanServiceFacade facade;
    SignalLog log(facade);
    QObject::connect(&facade, &ScanServiceFacade::phaseChanged, [&](const QString& phase) {
        if (phase == QLatin1String("hash")) {
            facade.cancel();
            facade.cancel();
        }
    });
    facade.start(hometest::LocalRequest(hometest::LargeTreeRoot()));
    ASSERT_TRUE(hometest::WaitUntil([&] { return log.finished(); }));
    EXPECT_EQ(log.count("state:3"), 1);
    EXPECT_EQ(log.failedCount, 0);
    EXPECT_EQ(log.exitCode, DP::kRunStatusCanceled);
    EXPECT_EQ(facade.state(), ScanLifecycleState::Stopped);
    const std::vector<std::string> tail(log.tokens.end() - 3, log.tokens.end());
    // "finished:11" must match the kRunStatusCanceled exit code asserted above.
    EXPECT_EQ(tail, (std::vector<std::string>{"state:4", "state:7", "finished:11"}));
    EXPECT_EQ(Rows(LocalDb(), "SELECT status FROM scan_sessions;"),
              (std::vector<std::vector<std::string>>{{"canceled"}}));
}

// reset runs the facade's destructor in the middle of hashing. The destructor must block until the
// engine returns. The QPointer going null shows the orchestrator was deleted along with the
// facade.
TEST_F(ScanServiceFacadeTest, DeletingTheFacadeMidRunWaitsForTheEngine) {
    auto facade = std::make_unique<ScanServiceFacade>();
    bool hashing = false;
    QObject::connect(facade.get(), &ScanServiceFacade::phaseChanged,
                     [&](const QString& phase) { hashing = hashing || phase == QLatin1String("hash"); });
    facade->start(hometest::LocalRequest(hometest::LargeTreeRoot()));
    QPointer<ScanOrchestrator> orchestrator = facade->orchestrator();
    ASSERT_TRUE(hometest::WaitUntil([&] { return hashing; }));
    facade.reset();
    EXPECT_TRUE(orchestrator.isNull());
    // The engine has returned: its canceled session is saved before the destructor came back.
    EXPECT_EQ(Rows(LocalDb(), "SELECT status FROM scan_sessions;"),
              (std::vector<std::vector<std::string>>{{"canceled"}}));
    // Reports still queued for the deleted orchestrator are dropped.
    QCoreApplication::processEvents();
}

// The orchestrator is driven directly with its own tracker. A second start while the first run is
// busy must be ignored.
TEST_F(ScanServiceFacadeTest, ASecondStartOfABusyOrchestratorChangesNothing) {
    ScanProgressTracker tracker;
    ScanOrchestrator orchestrator(&tracker);
    int finished = 0;  // counted on the GUI thread (the tracker lives there)
    // The tracker is the receiver context, so the count is taken on the GUI thread.
    QObject::connect(&orchestrator, &ScanOrchestrator::scanFinished, &tracker, [&](int) { ++finished; });
    orchestrator.start(hometest::LocalRequest(hometest::LargeTreeRoot()));
    const std::string root = orchestrator.runOptions().root;
    // The root pointer is kept to prove the options storage is not rebuilt by the second start,
    // not only that the text is equal.
    const void* rootPointer = orchestrator.runOptions().root;
    orchestrator.start(hometest::LocalRequest(tree_.path(), QStringLiteral("other.db")));
    EXPECT_EQ(orchestrator.runOptions().root, rootPointer);
    EXPECT_EQ(std::string(orchestrator.runOptions().root), root);
    // The database path must still be the first request's default local.db.
    EXPECT_EQ(std::string(orchestrator.runOptions().db_path), LocalDb().string());
    orchestrator.requestCancel();
    ASSERT_TRUE(hometest::WaitUntil([&] { return finished > 0; }));
    // Pending queued events are delivered so that any extra scanFinished would be counted before
    // the check that exactly one arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    // The second request's database must never be created.
    EXPECT_FALSE(fs::exists(data_.path() / "other.db"));
}
