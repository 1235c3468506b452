/*
 * Tests the run's log-path and text helpers. It covers daily log file names under a logs folder,
 * size, duration and rate formatting, the merged stage-timing summary, the system information
 * line, copying messages into the fixed-size run result, and NotifyRunObserver filling a progress
 * record for a C callback. The CurrentFolder fixture moves the working directory into a temporary
 * folder, so paths resolved from an empty base land there, and moves it back afterwards.
 */
#include "run/run_logs.h"
#include "run/run_option_conversion.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Local date as YYYYMMDD, computed independently so the test can rebuild the expected log file
// names.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Eight digits plus the terminator fit easily in 16 bytes.
    char buffer[16];
    std::strftime(buffer, sizeof(buffer), "%Y%m%d", &local);
    return buffer;
}

// Switches the working directory into a fresh temporary folder for each test. TearDown restores
// the previous directory so later tests are unaffected.
class CurrentFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    dptest::TempDir dir_;
    fs::path previous_;
};

TEST_F(CurrentFolder, DailyLogPathsLieInTheLogsFolder) {
    // An empty base resolves to the working directory's logs folder, which gets created. The
    // expected path is canonicalised because the temporary folder's path may contain symlinks.
    const DP::DPLogManager::InitOptions empty = DP::ResolveRunLogPaths("", "", true);
    const fs::path logs = fs::canonical(dir_.path()) / "logs";
    EXPECT_EQ(empty.runLogPath, logs / ("engine_run_" + Today() + ".log"));
    EXPECT_EQ(empty.errorLogPath, logs / ("engine_error_" + Today() + ".log"));
    EXPECT_TRUE(fs::is_directory(logs));

    const auto base = dir_ / "base";
    const auto errors = dir_ / "errors";
    // A run-log base and an error-log base each get their own logs subfolder.
    const DP::DPLogManager::InitOptions given = DP::ResolveRunLogPaths(base.string(), errors.string(), true);
    EXPECT_EQ(given.runLogPath, base / "logs" / ("engine_run_" + Today() + ".log"));
    EXPECT_EQ(given.errorLogPath, errors / "logs" / ("engine_error_" + Today() + ".log"));
    EXPECT_TRUE(fs::is_directory(errors / "logs"));

    // With the error file disabled, the error path is left empty.
    const DP::DPLogManager::InitOptions noErrorFile =
        DP::ResolveRunLogPaths(base.string(), errors.string(), false);
    EXPECT_TRUE(noErrorFile.errorLogPath.empty());
    // A relative base is still made absolute.
    EXPECT_TRUE(DP::BuildDailyLogPath("rel", "x").is_absolute());
}

TEST(RunTexts, NumberFormats) {
    // Below 1024 the size is printed as plain bytes, and above that with two decimals. TB is the
    // largest unit, so 2^50 bytes shows as 1024.00 TB.
    EXPECT_EQ(DP::FormatByteSize(0), "0 B");
    EXPECT_EQ(DP::FormatByteSize(1023), "1023 B");
    EXPECT_EQ(DP::FormatByteSize(1536), "1.50 KB");
    EXPECT_EQ(DP::FormatByteSize(5ull << 30), "5.00 GB");
    EXPECT_EQ(DP::FormatByteSize(1ull << 50), "1024.00 TB");
    // Milliseconds are cut to whole seconds, negatives clamp to zero, and hours do not wrap at 24.
    EXPECT_EQ(DP::FormatDurationHms(-5), "00:00:00");
    EXPECT_EQ(DP::FormatDurationHms(999), "00:00:00");
    EXPECT_EQ(DP::FormatDurationHms(61000), "00:01:01");
    EXPECT_EQ(DP::FormatDurationHms((25LL * 3600 + 61) * 1000), "25:01:01");
    // 2.005 is stored as a double slightly below 2.005, so it prints as 2.00.
    EXPECT_EQ(DP::FormatFixed2(2.005), "2.00");
    EXPECT_EQ(DP::FormatFixed2(3.14159), "3.14");
    EXPECT_EQ(DP::ModeDisplayName("similar"), "Similar");
    EXPECT_EQ(DP::ModeDisplayName("duplicate"), "Duplicate");
    EXPECT_EQ(DP::ModeDisplayName("other"), "other");
    // Zero milliseconds still gives 0.001 seconds, never zero, and 1500 ms gives 1.5.
    EXPECT_DOUBLE_EQ(DP::SecondsForRate(0), 0.001);
    EXPECT_DOUBLE_EQ(DP::SecondsForRate(1500), 1.5);
    // The start is backdated by 1500 ms, so at least that much must be reported.
    const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
    EXPECT_GE(DP::ElapsedMilliseconds(start), 1500);
    // The length argument covers all five bytes of the path.
    EXPECT_EQ(DP::PathFromUtf8("/a/\xc3\xa9", 5), fs::path("/a/\xc3\xa9"));
}

TEST(RunTexts, StageTimingSummaryMergesStagesInFirstSeenOrder) {
    const std::vector<DP::RunStageTiming> timings = {
        {"hash", 120}, {"infer_wall", 3400}, {"", 999}, {"group", 50}, {"hash", 30}};
    // Same-named stages are summed in first-seen order (hash 120 + 30 = 150), and the unnamed
    // entry is dropped. stage_sum_ms adds the kept stages (150 + 3400 + 50 = 3600), while
    // accounted_ms is passed through.
    EXPECT_EQ(DP::FormatRunStageTimingSummary(timings, 4000),
              "hash_ms=150 infer_wall_ms=3400 group_ms=50 accounted_ms=4000 stage_sum_ms=3600");
    EXPECT_EQ(DP::FormatRunStageTimingSummary({}, 4000), "accounted_ms=4000 stage_sum_ms=0");
}

TEST(RunTexts, SystemLine) {
    const std::string line = DP::FormatSystemInfoLine();
    // Expects a Linux build: the line must start with this prefix and contain each field below.
    EXPECT_EQ(line.rfind("[System] platform=Linux ", 0), 0u);
    for (const char* field : {" arch=", " logical_processors=", " page_size=", " memory_total=", " cwd="})
        EXPECT_NE(line.find(field), std::string::npos) << field;
}

TEST(RunResultTexts, MessagesAreCutAt1023Bytes) {
    DP::DeruravadRunResult result{};
    // A 2000-byte message is cut to 1023 bytes.
    DP::SetRunResultStatus(&result, 11, std::string(2000, 'm'));
    EXPECT_EQ(result.status, 11);
    EXPECT_EQ(std::string(result.message), std::string(1023, 'm'));
    // Null result and null target pointers are ignored.
    DP::SetRunResultStatus(nullptr, 3, "ignored");
    DP::CopyRunResultText("short", nullptr);

    DP::RunReportData report;
    report.failedFiles = 3;
    // With no failure reasons listed, the summary is empty even though failedFiles is 3.
    EXPECT_EQ(DP::BuildMissingThumbnailSummary(report), "");
    report.failureReasons = {{"a", 2}, {"b", 1}};
    // Reasons appear in the given order as name=count.
    EXPECT_EQ(DP::BuildMissingThumbnailSummary(report),
              "3 images could not be compared due to missing thumbnails (a=2, b=1)");
    DP::SetRunResultFailureSummary(&result, report);
    EXPECT_STREQ(result.message, "3 images could not be compared due to missing thumbnails (a=2, b=1)");
    report.failedFiles = 0;
    // Zero failed files clears any earlier message.
    DP::SetRunResultFailureSummary(&result, report);
    EXPECT_STREQ(result.message, "");
}

TEST(RunObserverNotification, FillsTheRecordForTheCallback) {
    struct Seen {
        int calls = 0;
        std::string phase;
        double exact = 0;
        bool nullMessage = false;
        std::uint64_t summary[7] = {};
    } seen;
    DP::RunObserver observer;
    observer.user = &seen;
    // Captureless lambda, so it converts to the plain function pointer the callback needs. The
    // state travels through user.
    observer.callback = [](const DP::DeruravadProgressInfo* info, void* user) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->phase = info->phase;
        s->exact = info->percent_exact;
        s->nullMessage = info->message == nullptr;
        std::copy(std::begin(info->summary), std::end(info->summary), std::begin(s->summary));
    };
    // With -1.0 as the last argument, percent_exact reads 100.0, the fifth argument. The empty
    // message arrives as a null pointer, and the seven summary values arrive in order.
    DP::NotifyRunObserver(&observer, "hash_summary", 0, 0, 100, "", 1, 2, 3, 4, 5, 6, 7, -1.0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.phase, "hash_summary");
    EXPECT_DOUBLE_EQ(seen.exact, 100.0);
    EXPECT_TRUE(seen.nullMessage);
    EXPECT_EQ(seen.summary[6], 7u);
    DP::NotifyRunObserver(&observer, "x", 0, 0, 10, "m", 0, 0, 0, 0, 0, 0, 0, 12.5);
    EXPECT_DOUBLE_EQ(seen.exact, 12.5);
    EXPECT_FALSE(seen.nullMessage);

    // An observer without a callback, or no observer at all, triggers no call, so the count stays
    // at 2.
    DP::RunObserver empty;
    DP::NotifyRunObserver(&empty, "x", 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0, 0);
    DP::NotifyRunObserver(nullptr, "x", 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(seen.calls, 2);
}

}  // namespace
