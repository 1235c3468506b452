/*
 * Tests the progress bridge, which turns stage events from workers into observer callbacks
 * carrying a phase, counts and an overall percentage, rewrites one console line when console
 * output is on, copies cancellation from the run context, and for cloud runs persists progress
 * rows. Recorder collects every callback under a mutex. Make builds a bridge from the fixture's
 * options, context and scanned counter; BridgePtr destroys it through DestroyProgressBridge.
 * Overall percentages come from per-phase bands; the asserted values place local duplicate hashing
 * between 15 and 70, so 50 of 100 gives 15 + 55 × 0.5 = 42.5. Cloud tests install a recording
 * writer reached through a global pointer.
 */
#include "run/progress_bridge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cloud_database_manager.h"
#include "run/run_records.h"
#include "test_support.h"

namespace {

// One callback's fields copied out; message is optional because the info's message pointer may be
// null.
struct Report {
    std::string phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    int percent = 0;
    double exact = 0;
    std::optional<std::string> message;
};

struct Recorder {
    std::mutex mutex;
    std::vector<Report> reports;

    // Copies the info before locking, asserts every summary counter is zero, then appends under
    // the mutex because reports may arrive from worker threads.
    static void Callback(const DP::DeruravadProgressInfo* info, void* user) {
        auto* self = static_cast<Recorder*>(user);
        Report r{info->phase, info->done, info->total, info->percent, info->percent_exact, std::nullopt};
        if (info->message)
            r.message = info->message;
        for (std::uint64_t counter : info->summary)
            EXPECT_EQ(counter, 0u);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->reports.push_back(std::move(r));
    }
    // Valid only after at least one report has been recorded.
    const Report& last() const { return reports.back(); }
};

struct BridgeDeleter {
    void operator()(DP::ProgressBridge* b) const { DP::DestroyProgressBridge(b); }
};
using BridgePtr = std::unique_ptr<DP::ProgressBridge, BridgeDeleter>;

class ProgressBridgeTest : public ::testing::Test {
protected:
    // Options are fixture members, so a second Make in one test overwrites them; every bridge
    // reports into the same recorder, which FolderRunsUseTheFolderBands relies on when it reads
    // last() after building a second bridge.
    BridgePtr Make(const std::string& source, const std::string& mode, bool console, int typeFilter = 0) {
        options.source_type = source;
        options.mode = mode;
        options.console_output = console;
        options.file_type_filter = typeFilter;
        DP::RunObserver observer{&Recorder::Callback, &recorder};
        // scanned is passed by address; the bridge stores scan counts there, as
        // LocalScanHasNoKnownTotal checks with 1200.
        return BridgePtr(DP::CreateProgressBridge(options, context.get(), observer, &scanned));
    }

    DP::CliOptions options;
    std::unique_ptr<DP::DeruravadContext> context = std::make_unique<DP::DeruravadContext>();
    std::uint64_t scanned = 0;
    Recorder recorder;
};

TEST_F(ProgressBridgeTest, LocalDuplicateStageReportsAndConsoleLines) {
    auto bridge = Make("local", "duplicate", true);
    ::testing::internal::CaptureStdout();
    // Starting the hash stage reports the start of its band, 15, and prints 0% with "(1/3)" as the
    // console's stage counter.
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Hash, "Stage start: duplicate hashing");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\rHash Progress: 0% (1/3)");
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.last().phase, "hash");
    EXPECT_EQ(recorder.last().done, 0u);
    EXPECT_EQ(recorder.last().percent, 15);
    EXPECT_DOUBLE_EQ(recorder.last().exact, 15.0);
    EXPECT_EQ(recorder.last().message, "Stage start: duplicate hashing");

    // The bridge is handed to workers as a ScansProgress.
    ScansProgress* sink = bridge.get();
    ::testing::internal::CaptureStdout();
    // 50 of 100 gives an overall 42.5 (reported as 42), while the console shows the phase-local
    // 50%.
    sink->onStageProgress("hash", 50, 100);
    sink->onStageProgress("hash", 50, 100);
    // A repeated percentage is delivered again but printed once.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\rHash Progress: 50% (1/3)");
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.last().percent, 42);
    EXPECT_DOUBLE_EQ(recorder.last().exact, 42.5);
    EXPECT_EQ(recorder.last().total, 100u);
    EXPECT_FALSE(recorder.last().message.has_value());
    // A message inside the phase, or counts that a slower worker delivers late, keep the overall value.
    sink->onStage("Hashing files: 50/100");
    EXPECT_EQ(recorder.last().percent, 42);
    EXPECT_DOUBLE_EQ(recorder.last().exact, 42.5);
    // The late count of 49 updates done, but the overall value stays at 42.5, so it never moves
    // backwards.
    sink->onStageProgress("hash", 49, 100);
    EXPECT_EQ(recorder.last().done, 49u);
    EXPECT_DOUBLE_EQ(recorder.last().exact, 42.5);
    EXPECT_EQ(recorder.reports.size(), 5u);
    // Drops the two reports checked above; the rest of the test looks only at stdout.
    recorder.reports.resize(3);

    ::testing::internal::CaptureStdout();
    sink->onStageProgress("hash", 97, 100);
    // "Completed" lifts the line to 100%; the second "Completed" prints nothing because the
    // percentage has not changed.
    sink->onStage("Completed");
    sink->onStage("Completed");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\rHash Progress: 97% (1/3)\rHash Progress: 100% (1/3)");
}

TEST_F(ProgressBridgeTest, LocalScanHasNoKnownTotal) {
    auto bridge = Make("local", "duplicate", true);
    ::testing::internal::CaptureStdout();
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Scan, "Stage start: scanning files");
    // A total of 0 means the scan size is unknown, so the report carries -1 as both percentages.
    bridge->onStageProgress("scan", 1200, 0);
    bridge->onStage("Scan finished");
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Hash, "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The stage start of "scan" prints nothing itself; the final line makes the next one start on a new line.
    EXPECT_EQ(out, "\rScanning files: 1200\rScanning: 100%      \rScanning: 100%\n\rHash Progress: 0% (1/3)");
    EXPECT_EQ(scanned, 1200u);
    ASSERT_GE(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1].phase, "scan");
    EXPECT_EQ(recorder.reports[1].percent, -1);
    EXPECT_DOUBLE_EQ(recorder.reports[1].exact, -1.0);
    EXPECT_EQ(recorder.reports[0].percent, 0);  // message at stage start: start of the band
}

TEST_F(ProgressBridgeTest, ShorterLineBlanksTheRestOfTheLongerOne) {
    auto bridge = Make("local", "duplicate", true);
    ::testing::internal::CaptureStdout();
    // The 25-character line is overwritten by the 17-character one plus 8 spaces, then rewritten
    // plainly so the cursor ends right after the text.
    bridge->onStageProgress("scan", 123456789, 0);
    bridge->onStageProgress("scan", 5, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\rScanning files: 123456789\rScanning files: 5        \rScanning files: 5");
}

// The console flag only affects stdout; the reports and their 42 match the console-on run.
TEST_F(ProgressBridgeTest, ConsoleOffPrintsNothingButReportsTheSame) {
    auto bridge = Make("local", "duplicate", false);
    ::testing::internal::CaptureStdout();
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Hash, "x");
    bridge->onStageProgress("hash", 50, 100);
    bridge->onStage("Completed");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[1].percent, 42);
}

TEST_F(ProgressBridgeTest, PhasesWithoutBandsAndFoldedWork) {
    auto bridge = Make("local", "similar", false);
    // Before any stage the phase is "run" and the percentage is unknown (-1).
    bridge->onStage("before any stage");
    EXPECT_EQ(recorder.last().phase, "run");
    EXPECT_EQ(recorder.last().percent, -1);
    EXPECT_DOUBLE_EQ(recorder.last().exact, -1.0);

    // Feature-cache loading is held at the start of the inference band.
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Cache, "loading");
    // 40 of 50 still reports 15, since cache loading is held at the band start.
    bridge->onStageProgress("cache", 40, 50);
    EXPECT_EQ(recorder.last().percent, 15);
    // 50 of 100 gives 40, so in similar mode the inference band is 15 to 65: 15 + 50 × 0.5.
    bridge->onStageProgress("infer", 50, 100);
    EXPECT_EQ(recorder.last().percent, 40);
    // A bare percentage keeps the current phase and does not move the overall value.
    bridge->onPercent(50);
    EXPECT_EQ(recorder.last().phase, "infer");
    EXPECT_EQ(recorder.last().percent, 40);

    // The report phase has no band, so it reports -1.
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Report, "Stage start: writing html report");
    EXPECT_EQ(recorder.last().percent, -1);
    EXPECT_DOUBLE_EQ(recorder.last().exact, -1.0);
}

TEST_F(ProgressBridgeTest, FolderRunsUseTheFolderBands) {
    // Filter 32 alone gives folder hashing the 25–80 band; adding 2 narrows it to 65–70.
    auto bridge = Make("local", "duplicate", false, 32);
    bridge->onStageProgress("folder_hash", 1, 2);
    EXPECT_EQ(recorder.last().percent, 52);  // 25 + 55 * 0.5
    auto mixed = Make("local", "duplicate", false, 32 | 2);
    mixed->onStageProgress("folder_hash", 1, 2);
    EXPECT_EQ(recorder.last().percent, 67);  // 65 + 5 * 0.5
}

TEST_F(ProgressBridgeTest, CancelFlagIsCopiedFromTheContext) {
    auto bridge = Make("local", "duplicate", false);
    EXPECT_FALSE(DP::IsProgressCancelled(bridge.get()));
    DP::DeruravadRequestCancel(context.get());
    // isCancelled reads the context directly, while the cancelled field is copied from the context
    // only on the bridge's next event, here onStage.
    EXPECT_TRUE(bridge->isCancelled());
    EXPECT_FALSE(bridge->cancelled.load());
    bridge->onStage("tick");
    EXPECT_TRUE(bridge->cancelled.load());
    EXPECT_TRUE(DP::IsProgressCancelled(bridge.get()));
}

// Every entry point accepts a null bridge and does nothing.
TEST(ProgressBridgeNull, NullBridgeAndMissingOptionsAreHarmless) {
    DP::ProgressBridgeBeginStage(nullptr, DP::RunPhase::Hash, "x");
    DP::ProgressBridgeReportMessage(nullptr, "x");
    DP::ProgressBridgeReportStageCounts(nullptr, DP::RunPhase::Hash, 1, 2);
    DP::ProgressBridgeReportCloudScan(nullptr, 1, 1, 1, 1, "", 0, true);
    DP::ProgressBridgeFinishCloudProgress(nullptr, "completed");
    DP::DestroyProgressBridge(nullptr);
}

// --- cloud progress ---

struct PersistLog {
    // Rows the writer accepted; setting fail makes it reject writes.
    std::vector<DP::CloudScanProgressRecord> rows;
    bool fail = false;
};
// The writer is a plain function pointer with no user data, so it reaches the test's log through
// this global, which the fixture sets in SetUp and clears in TearDown.
PersistLog* g_persist = nullptr;

// Returns false when no log is installed or a failure is requested, leaving rows unchanged.
bool RecordPersist(DP::DpCloudDatabaseManager*, const DP::CloudScanProgressRecord& record) {
    if (!g_persist || g_persist->fail)
        return false;
    g_persist->rows.push_back(record);
    return true;
}

class CloudProgressTest : public ProgressBridgeTest {
protected:
    void SetUp() override { g_persist = &persist; }
    void TearDown() override { g_persist = nullptr; }
    // Sets the cloud fields under the bridge's own mutex, starts the throttle clock now, and
    // forces one write, so every cloud test begins with one persisted row unless the session id is
    // 0.
    void Attach(DP::ProgressBridge* bridge, std::int64_t session) {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->isCloud = true;
        bridge->cloudDatabase = reinterpret_cast<DP::DpCloudDatabaseManager*>(&fakeDatabase);
        bridge->cloudProgressWriter = &RecordPersist;
        bridge->sessionId = session;
        bridge->lastPersistTime = std::chrono::steady_clock::now();
        DP::ProgressBridgePersistCloudProgress(bridge, true);
    }
    PersistLog persist;
    int fakeDatabase = 0;
};

TEST_F(CloudProgressTest, ListingWithoutEstimateRisesPerThousandObjects) {
    auto bridge = Make("cloud", "duplicate", true);
    Attach(bridge.get(), 7);
    ::testing::internal::CaptureStdout();
    // Arguments give 2500 scanned objects, 2 pending folders, 14 pages and cursor "cur"; the phase
    // total becomes 40, the phase percentage 7 and the overall 3.
    DP::ProgressBridgeReportCloudScan(bridge.get(), 2500, 3, 2, 14, "cur", 0, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\rScanning files: 2500 (7%)");
    EXPECT_EQ(recorder.last().phase, "scan");
    EXPECT_EQ(recorder.last().percent, 3);
    EXPECT_EQ(recorder.last().total, 40u);
    EXPECT_EQ(recorder.last().message, "scanned=2500 pending_folders=2 pages=14");
    EXPECT_EQ(scanned, 2500u);
    // Two rows: the forced one from Attach and this report's.
    ASSERT_EQ(persist.rows.size(), 2u);
    EXPECT_EQ(persist.rows.back().sessionId, 7);
    EXPECT_EQ(persist.rows.back().overallPercent, 3);
    EXPECT_EQ(persist.rows.back().phasePercent, 7);
    EXPECT_EQ(persist.rows.back().phaseTotal, 40u);
    EXPECT_EQ(persist.rows.back().pageCursor, "cur");
}

TEST_F(CloudProgressTest, RetryRecomputesIndeterminateOverall) {
    auto bridge = Make("cloud", "duplicate", false);
    Attach(bridge.get(), 3);
    // The counters are then set directly under the mutex, so the retry recomputes the overall
    // value from them; pending folders stay 0.
    DP::ProgressBridgeBeginStage(bridge.get(), DP::RunPhase::Scan, "listing");
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        bridge->scannedObjectCount = 4000;
        bridge->apiPageCount = 10;
        bridge->completedFolderCount = 3;
    }
    DP::ProgressBridgeReportRetry(bridge.get(), DP::RunPhase::Scan, "");
    // min(100 + 20 + 12, 80) * 40 / 100
    EXPECT_EQ(persist.rows.back().overallPercent, 32);
    EXPECT_EQ(persist.rows.back().retryCount, 1u);
    EXPECT_EQ(persist.rows.back().lastProgressMessage, "scanned=4000 pending_folders=0 pages=10 retries=1");
}

TEST_F(CloudProgressTest, SimilarThumbnailsHoldTheStartOfInference) {
    auto bridge = Make("cloud", "similar", false);
    Attach(bridge.get(), 5);
    // Done is ready + failed + skipped, 10 + 2 + 3 = 15 of 30, giving a phase percentage of 50,
    // while the overall value stays at 15, the start of inference.
    DP::ProgressBridgeReportThumbnails(bridge.get(), 10, 2, 3, 30, true);
    EXPECT_EQ(recorder.last().phase, "thumbnail");
    EXPECT_EQ(recorder.last().done, 15u);
    EXPECT_EQ(recorder.last().total, 30u);
    EXPECT_EQ(recorder.last().percent, 15);
    EXPECT_EQ(recorder.last().message, "ready=10 failed=2 skipped=3 total=30");
    EXPECT_EQ(persist.rows.back().phasePercent, 50);
    EXPECT_EQ(persist.rows.back().overallPercent, 15);

    // Cache progress is held at the same 15.
    DP::ProgressBridgeReportCache(bridge.get(), 4, 1, 10);
    EXPECT_EQ(recorder.last().phase, "cache");
    EXPECT_EQ(recorder.last().message, "cached=4 missed=1 total=10");
    EXPECT_EQ(recorder.last().percent, 15);
}

TEST_F(CloudProgressTest, UnforcedWritesAreThrottled) {
    auto bridge = Make("cloud", "duplicate", false);
    Attach(bridge.get(), 9);
    ASSERT_EQ(persist.rows.size(), 1u);
    // Unforced reports are written only after enough activity or enough time since the last write.
    DP::ProgressBridgeReportCloudScan(bridge.get(), 100, 0, 0, 1, "", 0, false);
    EXPECT_EQ(persist.rows.size(), 1u);  // activity grew by less than 200 within 500 ms
    DP::ProgressBridgeReportCloudScan(bridge.get(), 300, 0, 0, 2, "", 0, false);
    EXPECT_EQ(persist.rows.size(), 2u);  // grew by 200 or more
    DP::ProgressBridgeReportCloudScan(bridge.get(), 301, 0, 0, 2, "", 0, false);
    EXPECT_EQ(persist.rows.size(), 2u);
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        // Moving the last write 600 ms into the past makes the next report due by time alone.
        bridge->lastPersistTime -= std::chrono::milliseconds(600);
    }
    DP::ProgressBridgeReportCloudScan(bridge.get(), 302, 0, 0, 2, "", 0, false);
    EXPECT_EQ(persist.rows.size(), 3u);

    // A failed write leaves the throttle state, so the next report tries again.
    persist.fail = true;
    DP::ProgressBridgeReportCloudScan(bridge.get(), 900, 0, 0, 3, "", 0, false);
    persist.fail = false;
    DP::ProgressBridgeReportCloudScan(bridge.get(), 901, 0, 0, 3, "", 0, false);
    EXPECT_EQ(persist.rows.size(), 4u);
}

TEST_F(CloudProgressTest, FinishWritesCompletion) {
    auto bridge = Make("cloud", "duplicate", false);
    Attach(bridge.get(), 9);
    // A failed finish stores -1 overall; "completed" stores 100 for both overall and phase.
    DP::ProgressBridgeFinishCloudProgress(bridge.get(), "failed");
    EXPECT_EQ(persist.rows.back().overallPercent, -1);
    DP::ProgressBridgeFinishCloudProgress(bridge.get(), "completed");
    EXPECT_EQ(persist.rows.back().overallPercent, 100);
    EXPECT_EQ(persist.rows.back().phasePercent, 100);
}

TEST_F(CloudProgressTest, NoSessionMeansNoWrites) {
    auto bridge = Make("cloud", "duplicate", false);
    // Session 0 suppresses every write, including Attach's forced one and a retry.
    Attach(bridge.get(), 0);
    DP::ProgressBridgeFinishCloudProgress(bridge.get(), "completed");
    DP::ProgressBridgeReportRetry(bridge.get(), DP::RunPhase::Scan, "again");
    EXPECT_TRUE(persist.rows.empty());
}

}  // namespace

// Without an installed writer, an attached bridge rewrites the session row's progress columns.
TEST_F(ProgressBridgeTest, CloudBridgeWritesTheSessionRow) {
    dptest::TempDir dir;
    sqlite3* db = nullptr;
    std::string error;
    ASSERT_TRUE(DP::OpenCloudConnection((dir / "local.db").string(), &db, &error)) << error;
    ASSERT_TRUE(DP::InitializeCloudSchema(db, &error));
    {
        // The block ends the bridge and then the manager, in reverse declaration order, before the
        // connection closes.
        DP::DpCloudDatabaseManager manager(db);
        DP::CloudScanSessionRecord session;
        session.provider = "dropbox";
        session.account_id = "a";
        session.status = "running";
        const std::int64_t id = manager.CreateScanSession(session);
        ASSERT_GT(id, 0);
        auto bridge = Make("cloud", "duplicate", false);
        {
            std::lock_guard<std::mutex> lock(bridge->mutex);
            bridge->isCloud = true;
            bridge->cloudDatabase = &manager;
            bridge->sessionId = id;
        }
        DP::ProgressBridgeReportCloudScan(bridge.get(), 2500, 3, 2, 14, "cur", 0, true);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(
                      db,
                      "SELECT scanned_object_count, api_page_count, pending_folder_count, page_cursor, "
                      "active_phase FROM cloud_scan_sessions WHERE session_id = ?;",
                      -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(stmt, 1, id);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // The stored counts are scanned objects 2500, pages 14 and pending folders 2, and the
        // active phase is "scan".
        EXPECT_EQ(sqlite3_column_int64(stmt, 0), 2500);
        EXPECT_EQ(sqlite3_column_int64(stmt, 1), 14);
        EXPECT_EQ(sqlite3_column_int64(stmt, 2), 2);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), "cur");
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4)), "scan");
        sqlite3_finalize(stmt);
    }
    DP::CloseCloudConnection(&db);
}
