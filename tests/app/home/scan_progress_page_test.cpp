// The scan progress page over real engine runs: ring, counters, stop question, outcome and telemetry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "queued_answer_server.h"
#include "home/round_progress_bar.h"
#include "home/scan_progress_page.h"
#include "qt_app_environment.h"
#include "scan_home_test_support.h"
#include "setting_keys.h"

namespace fs = std::filesystem;
using hometest::Rows;
using Json = nlohmann::json;

namespace {

// Sends two synthetic mouse moves straight to the ring, first near its top-left corner and then at
// (169, 169), so the ring sees the pointer come in from elsewhere; the tests then expect the stop
// or return overlay to be visible.
void HoverCentre(RoundProgressBar* ring) {
    for (const QPoint pos : {QPoint(2, 2), QPoint(169, 169)}) {
        // Both the local position and its global equivalent from mapToGlobal are filled in, so the
        // ring gets the same point whichever one it reads.
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), ring->mapToGlobal(QPointF(pos)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ring, &move);
    }
}

// One record per scanCompleted emission, with fields in the signal's argument order; the
// connection in SetUp fills all eleven fields, so the defaults here never reach a test.
struct Completed {
    qlonglong sessionId = 0;
    QString dbPath;
    int groupCount = 0;
    uint64_t scannedFiles = 0;
    QString mode;
    bool wasStopped = false;
    QString rootPath;
    uint64_t matchedItems = 0;
    uint64_t matchedBytes = 0;
    int exitCode = -999;
    QString message;
};

// Members are built in declaration order, so data_ points LOCALAPPDATA at a temporary folder and
// resets the settings before page_ exists, and page_ is destroyed before that folder goes away.
class ScanProgressPageTest : public ::testing::Test {
protected:
    // Telemetry is pointed at the local collector before any scan starts, so every scan_result
    // event of a test reaches collector_.
    void SetUp() override {
        hometest::SendTelemetryTo(collector_.baseUrl());
        page_.resize(800, 600);
        page_.show();
        // Copies all eleven arguments into completed_; RunEnds and the assertions read only this
        // list.
        QObject::connect(&page_, &ScanProgressPage::scanCompleted,
                         [this](qlonglong id, const QString& db, int groups, uint64_t files, const QString& mode,
                                bool stopped, const QString& root, uint64_t items, uint64_t bytes, int code,
                                const QString& message) {
                             completed_.push_back({id, db, groups, files, mode, stopped, root, items, bytes, code,
                                                   message});
                         });
        // Records every announced phase text, including the page's own "Stopping...", so tests can
        // count how often a phase appeared.
        QObject::connect(&page_, &ScanProgressPage::phaseChanged,
                         [this](const QString& phase) { phases_.push_back(phase); });
    }

    // Uses WaitUntil's 60-second default, because a real engine run can take longer than the
    // services tests' usual wait.
    bool RunEnds() {
        return hometest::WaitUntil([&] { return !completed_.empty(); });
    }
    // The "scan_result" events the collector received.
    std::vector<Json> ScanEvents(size_t atLeast) {
        // The result is ignored, so if fewer requests arrive in 10 seconds the returned list is
        // just shorter and the caller's size check fails.
        hometest::WaitUntil([&] { return collector_.requests().size() >= atLeast; }, std::chrono::seconds(10));
        // The condition is never true, so this only pumps events for 200 ms, letting a late extra
        // request arrive before the exact-count checks.
        hometest::WaitUntil([] { return false; }, std::chrono::milliseconds(200));
        std::vector<Json> events;
        for (const auto& r : collector_.requests()) {
            // Parsing without exceptions turns a malformed body into a discarded value, which is
            // skipped instead of aborting the test.
            const Json body = Json::parse(r.body, nullptr, false);
            // Only the first event of each request is inspected; its params object is what the
            // tests compare.
            if (!body.is_discarded() && body["events"][0]["name"] == "scan_result")
                events.push_back(body["events"][0]["params"]);
        }
        return events;
    }
    // Counts exact matches among the recorded phase texts, e.g. 0 for "Stopping..." when a run
    // ends on its own.
    int Count(const QString& phase) const { return static_cast<int>(std::count(phases_.begin(), phases_.end(), phase)); }

    hometest::DataFolder data_;
    dptest::QueuedAnswerServer collector_;
    dptest::TempDir tree_;
    ScanProgressPage page_;
    std::vector<Completed> completed_;
    std::vector<QString> phases_;
};


}  // namespace

// a.bin and sub/b.bin share seed 1 and size 4096, so the run should find exactly one duplicate
// group.
TEST_F(ScanProgressPageTest, ScanWithDuplicatesFillsTheRingAndReportsTheSession) {
    hometest::MakeThreeFiles(tree_.path());
    RoundProgressBar* ring = page_.ring();
    std::vector<double> percents;
    std::vector<QString> files;
    const ScanRequest request = hometest::LocalRequest(tree_.path());
    page_.startScan(request);
    EXPECT_EQ(ring->mode(), RoundProgressBar::Scanning);
    EXPECT_EQ(ring->percentLabel()->text(), "0.00%");
    EXPECT_EQ(ring->filesValueLabel()->text(), "0");
    // Both probes are connected after startScan, so the "0.00%" and "0" checks above see the
    // labels before any engine report.
    QObject::connect(page_.facade(), &ScanServiceFacade::progressUpdated,
                     [&](double, uint64_t, uint64_t, uint64_t, uint64_t) {
                         // Drops the trailing '%' so "37.50%" is read as 37.5.
                         percents.push_back(ring->percentLabel()->text().chopped(1).toDouble());
                     });
    QObject::connect(page_.facade(), &ScanServiceFacade::scanFileCountUpdated,
                     [&](uint64_t) { files.push_back(ring->filesValueLabel()->text()); });
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files.back(), "3");
    ASSERT_FALSE(percents.empty());
    // The displayed percent must never step back between reports.
    for (size_t i = 1; i < percents.size(); ++i)
        EXPECT_GE(percents[i], percents[i - 1]);
    EXPECT_EQ(ring->percentLabel()->text(), "100.00%");
    EXPECT_EQ(Count(QStringLiteral("Stopping...")), 0) << "a normal end is not a stop";

    const Completed& c = completed_[0];
    // LocalRequest leaves dbPath empty, so the session is read from local.db in the data folder,
    // and the signal's dbPath is expected to stay empty too.
    const auto row = Rows(data_.path() / "local.db",
                          "SELECT session_id, scanned_file_count, result_group_count, matched_file_count, "
                          "matched_total_bytes, mode, root_path FROM scan_sessions WHERE status = 'completed';");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(std::to_string(c.sessionId), row[0][0]);
    EXPECT_EQ(c.dbPath, request.dbPath);
    EXPECT_EQ(std::to_string(c.scannedFiles), row[0][1]);
    EXPECT_EQ(std::to_string(c.groupCount), row[0][2]);
    EXPECT_EQ(c.groupCount, 1);
    EXPECT_EQ(std::to_string(c.matchedItems), row[0][3]);
    EXPECT_EQ(std::to_string(c.matchedBytes), row[0][4]);
    EXPECT_EQ(c.mode, "duplicate");
    EXPECT_FALSE(c.wasStopped);
    EXPECT_EQ(c.rootPath, request.rootPath);
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_TRUE(c.message.isEmpty());

    const auto events = ScanEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["result"], "success");
    EXPECT_EQ(events[0]["source_type"], "local");
}

TEST_F(ScanProgressPageTest, ScanWithoutDuplicatesShowsTheReturnOverlay) {
    // The two files differ in size (3 and 4 bytes), so no duplicate group can form.
    dptest::WriteFile(tree_.path() / "a.txt", "one");
    dptest::WriteFile(tree_.path() / "b.txt", "two!");
    QSignalSpy returns(&page_, &ScanProgressPage::returnToHomeRequested);
    page_.startScan(hometest::LocalRequest(tree_.path()));
    // A duplicate count beyond 32 bits, reported just before the end, is capped.
    QObject::connect(page_.facade(), &ScanServiceFacade::stateChanged, [&](ScanLifecycleState s) {
        // Entering Finishing injects 3,000,000,000 duplicates, more than the largest signed 32-bit
        // value 2,147,483,647, which is what the signal and the label are expected to carry.
        if (s == ScanLifecycleState::Finishing)
            emit page_.facade()->progressUpdated(50.0, 0, 0, 3000000000ULL, 10);
    });
    ASSERT_TRUE(RunEnds());
    RoundProgressBar* ring = page_.ring();
    EXPECT_EQ(ring->mode(), RoundProgressBar::NoResult);
    EXPECT_TRUE(ring->countersPanel()->isHidden());
    EXPECT_EQ(completed_[0].groupCount, 0);
    EXPECT_EQ(completed_[0].matchedItems, 2147483647u);
    EXPECT_EQ(ring->duplicatesValueLabel()->text(), RoundProgressBar::formatCount(2147483647));

    HoverCentre(ring);
    EXPECT_TRUE(ring->returnOverlay()->isVisible());
    // Two clicks must give two requests: the overlay stays usable after the first.
    ring->returnOverlay()->click();
    ring->returnOverlay()->click();
    EXPECT_EQ(returns.count(), 2);
    EXPECT_EQ(ScanEvents(1).at(0)["result"], "no_result");
}

TEST_F(ScanProgressPageTest, FailingRunFreezesTheRingAndClassifiesTheReason) {
    hometest::MakeThreeFiles(tree_.path());
    // "plain" is a regular file, so the database path below it cannot be opened and the run must
    // fail with the db_open_failed reason.
    dptest::WriteFile(data_.temp() / "plain", "x");
    const QString db = QString::fromStdString((data_.temp() / "plain" / "x.db").string());
    page_.startScan(hometest::LocalRequest(tree_.path(), db));
    ASSERT_TRUE(RunEnds());
    const Completed& c = completed_[0];
    EXPECT_NE(c.exitCode, 0);
    EXPECT_FALSE(c.message.isEmpty());
    EXPECT_FALSE(c.wasStopped);
    EXPECT_EQ(c.dbPath, db);
    // A failed run leaves the ring in Stopped mode rather than a result mode.
    EXPECT_EQ(page_.ring()->mode(), RoundProgressBar::Stopped);
    const auto events = ScanEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["result"], "failed");
    EXPECT_EQ(events[0]["failure_reason"], "db_open_failed") << c.message.toStdString();
}

TEST_F(ScanProgressPageTest, StopAskedDuringHashing) {
    // Two sparse 64 GiB files of one size: hashing them lasts minutes, far longer than the questions
    // below take on a busy machine, and a cancel ends it between two reads.
    dptest::TempDir held;
    for (const char* name : {"a.bin", "b.bin"}) {
        dptest::WriteFile(held / name, "");
        // 64 shifted left by 30 is 68,719,476,736 bytes; resize_file extends the empty file
        // without writing any data.
        fs::resize_file(held / name, std::uintmax_t(64) << 30);
    }
    // Latches once any "hash" phase is seen, so later phase changes cannot clear it before the
    // wait below checks.
    bool hashing = false;
    QObject::connect(&page_, &ScanProgressPage::phaseChanged,
                     [&](const QString& phase) { hashing = hashing || phase == QLatin1String("hash"); });
    page_.startScan(hometest::LocalRequest(held.path()));
    ASSERT_TRUE(hometest::WaitUntil([&] { return hashing; }));
    RoundProgressBar* ring = page_.ring();

    // "Continue" leaves the run going.
    HoverCentre(ring);
    ASSERT_TRUE(ring->stopOverlay()->isVisible());
    // The answer is armed before the click, so its 5 ms polling timer is already running when the
    // modal question opens.
    hometest::AnswerQuestion(QStringLiteral("Continue"));
    ring->stopOverlay()->click();
    EXPECT_TRUE(completed_.empty());
    EXPECT_EQ(page_.facade()->state(), ScanLifecycleState::Running);
    // The log line is the only visible trace that the question was asked and declined.
    EXPECT_NE(data_.logText().find("[ScanProgressPage] stopScan canceled by user"), std::string::npos);

    // "Stop" announces the stop at once and the engine ends as canceled.
    hometest::AnswerQuestion(QStringLiteral("Stop"));
    // Right after "Stop" the page has already announced "Stopping..." and switched the ring,
    // before the engine has ended.
    ring->stopOverlay()->click();
    ASSERT_FALSE(phases_.empty());
    EXPECT_EQ(phases_.back(), "Stopping...");
    EXPECT_EQ(ring->mode(), RoundProgressBar::Stopping);
    ASSERT_TRUE(RunEnds());
    // A user-canceled run is expected to end with exit code 11 and wasStopped set.
    EXPECT_EQ(completed_[0].exitCode, 11);
    EXPECT_TRUE(completed_[0].wasStopped);
    EXPECT_EQ(ring->mode(), RoundProgressBar::Stopped);
    EXPECT_EQ(ScanEvents(1).at(0)["result"], "cancelled");
}

TEST_F(ScanProgressPageTest, StopConfirmedAfterTheRunEndedChangesNothing) {
    dptest::WriteFile(tree_.path() / "only.txt", "one");
    page_.startScan(hometest::LocalRequest(tree_.path()));
    // The run is Running right after startScan, so stopScan below takes the path that asks the
    // question.
    ASSERT_EQ(page_.facade()->state(), ScanLifecycleState::Running);
    // "Stop" is clicked only once a completion is recorded, so the confirmation arrives after the
    // run has ended.
    hometest::AnswerQuestion(QStringLiteral("Stop"), [&] { return !completed_.empty(); });
    page_.stopScan();  // the question stays open until the run has ended
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(page_.ring()->mode(), RoundProgressBar::NoResult);
    EXPECT_EQ(page_.facade()->state(), ScanLifecycleState::Completed);
    EXPECT_FALSE(completed_[0].wasStopped);
    EXPECT_EQ(Count(QStringLiteral("Stopping...")), 0);
    // Pumps events for 100 ms to catch any late second completion or extra telemetry event.
    hometest::WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(completed_.size(), 1u);
    EXPECT_EQ(ScanEvents(1).size(), 1u);
    const std::string log = data_.logText();
    // Exactly one stopScan line: the call while running was logged once, and the check below
    // expects the call after the end to add none.
    EXPECT_EQ(hometest::CountOf(log, "[ScanProgressPage] stopScan"), 1) << log;
    // A click after the end asks nothing.
    page_.stopScan();
    EXPECT_EQ(hometest::CountOf(data_.logText(), "[ScanProgressPage] stopScan"), 1);
}
