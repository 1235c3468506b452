/*
 * Tests DPLogManager's static logger through its full cycle: init, writing, re-init and shutdown.
 * Each test reads the resulting log files from a per-test temporary folder and checks the LogInit
 * header, the line pattern and when an error file is opened. It also checks that outside values
 * are escaped by LogSafe, that re-init is safe under concurrent writers, and the order
 * ResolveAppDataDir follows to pick the data folder. Tests assume init may be called again without
 * a shutdown in between, and that shutdown leaves logger() null.
 */
#include "core/dp_log_manager.h"

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "core/log_text.h"
#include "test_support.h"

namespace {

using DP::DPLogManager;

// Counts occurrences of needle, overlapping ones included, because each search restarts one
// character after the last hit; "aaa" holds "aa" twice.
std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

class LogManagerTest : public ::testing::Test {
protected:
    // The logger is process-wide static state, so every test ends with shutdown even when an
    // assertion stopped it early; otherwise the next test would inherit an open logger.
    void TearDown() override { DPLogManager::shutdown(); }
    dptest::TempDir dir_;
};

TEST_F(LogManagerTest, InitWritesPatternAndLogInitLinesAndCreatesFolders) {
    // Neither "logs" nor "nested" exists yet, so this checks that init creates the missing folders
    // itself.
    const auto runLog = dir_ / "logs/nested/engine_run.log";
    DPLogManager::init(DPLogManager::InitOptions{runLog, {}, false});
    ASSERT_NE(DPLogManager::logger(), nullptr);
    DPLogManager::logger()->info("[Test] hello {}", 42);
    // The file is read only after shutdown, which must also leave logger() null.
    DPLogManager::shutdown();
    EXPECT_EQ(DPLogManager::logger(), nullptr);

    const std::string text = dptest::ReadFile(runLog);
    // Each init block starts with a line of 64 dashes.
    EXPECT_NE(text.find(std::string(64, '-')), std::string::npos);
    // With no error path and the flag off, the header shows an empty error_log value and
    // enable_error_file=0.
    EXPECT_NE(text.find("[LogInit] run_log=" + runLog.string() + " error_log= enable_error_file=0"),
              std::string::npos);
    // Expected line layout: a bracketed timestamp with milliseconds, then the level, a thread id
    // tagged T:, and the message.
    const std::regex line(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[T:\d+\] \[Test\] hello 42)");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST_F(LogManagerTest, SecondInitAppendsNewBlockAndKeepsOneRegisteredLogger) {
    const auto runLog = dir_ / "run.log";
    DPLogManager::init(DPLogManager::InitOptions{runLog, {}, false});
    auto* first = DPLogManager::logger();
    // A second init on the same file must reuse the one logger registered under "DP_CORE" rather
    // than register a duplicate name.
    DPLogManager::init(DPLogManager::InitOptions{runLog, {}, false});
    EXPECT_EQ(DPLogManager::logger(), first);
    EXPECT_EQ(spdlog::get("DP_CORE").get(), first);
    DPLogManager::shutdown();
    // The second init appends rather than truncates, so the file holds two LogInit headers.
    EXPECT_EQ(CountOf(dptest::ReadFile(runLog), "[LogInit]"), 2u);
}

TEST_F(LogManagerTest, ErrorFileOnlyWithPathAndFlag) {
    struct Case {
        bool enable;
        bool withPath;
        bool expectErrorLogger;
        std::string expectLine;
    };
    const auto errLog = dir_ / "engine_error.log";
    // An error logger exists only when both a path and the flag are given; the header still
    // records the path and flag as passed.
    const std::vector<Case> cases = {
        {true, false, false, "error_log= enable_error_file=1"},
        {false, true, false, "error_log=" + errLog.string() + " enable_error_file=0"},
        {true, true, true, "error_log=" + errLog.string() + " enable_error_file=1"},
    };
    for (const auto& c : cases) {
        // Each case writes its own run log; std::to_string of a bool gives "0" or "1", so
        // enable=true with a path yields "run_11.log".
        const auto runLog = dir_ / ("run_" + std::to_string(c.enable) + std::to_string(c.withPath) + ".log");
        DPLogManager::init(
            DPLogManager::InitOptions{runLog, c.withPath ? errLog : std::filesystem::path{}, c.enable});
        EXPECT_EQ(DPLogManager::errorLogger() != nullptr, c.expectErrorLogger);
        DPLogManager::logQuickProbeReject(dir_ / "a.jpg", 12, "jpg", "bad_magic", "x");
        DPLogManager::logDecodeWorkerAbort(3, {}, "boom");
        DPLogManager::shutdown();
        const std::string text = dptest::ReadFile(runLog);
        EXPECT_NE(text.find(c.expectLine), std::string::npos) << text;
        EXPECT_NE(text.find("[DecodeWorkerAbort] worker=3 current_path=<none> reason=boom"),
                  std::string::npos);
    }
    // Only the third case opens the error file, so it holds exactly one session start and one
    // rejection line. The rejection line lists reason, extension and size, not the argument order.
    const std::string err = dptest::ReadFile(errLog);
    EXPECT_EQ(CountOf(err, "[SessionStart] error_log="), 1u);
    EXPECT_EQ(CountOf(err, "[QuickProbe] REJECT reason=bad_magic ext=jpg size=12"), 1u);
}

TEST_F(LogManagerTest, EmptyRunLogPathLeavesLoggingOff) {
    testing::internal::CaptureStderr();
    // Default options have an empty run-log path, so init reports the failure on stderr and leaves
    // logging off instead of throwing.
    DPLogManager::init(DPLogManager::InitOptions{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DPLogManager::logger(), nullptr);
    EXPECT_NE(err.find("Log initialization failed: "), std::string::npos);
}

TEST_F(LogManagerTest, OutsideValuesCannotForgeLines) {
    const auto runLog = dir_ / "run.log";
    DPLogManager::init(DPLogManager::InitOptions{runLog, {}, false});
    // The newline in the checkpoint value is written as the two characters backslash-n, so the
    // value cannot begin a line of its own.
    DPLogManager::logSimilarRunCheckpoint("a\nfake line", 1, 2, 3, 4, 5);
    DPLogManager::shutdown();
    const std::string text = dptest::ReadFile(runLog);
    EXPECT_NE(text.find("checkpoint=a\\nfake line scan_tick=1 images=2 canonical=3 cached=4 missing=5"),
              std::string::npos);
    // A tab becomes \t, other control or invalid bytes become \x with two upper-case hex digits,
    // and a backslash is doubled so escapes stay unambiguous. Valid UTF-8 such as the two-byte é
    // passes unchanged.
    EXPECT_EQ(DP::LogSafe("tab\there\x01\xff\\"), "tab\\there\\x01\\xFF\\\\");
    EXPECT_EQ(DP::LogSafe("caf\xc3\xa9"), "caf\xc3\xa9");
    // C1 controls in UTF-8 (NEL, CSI, OSC, ST, U+0080 and U+009F) are escaped byte by byte; U+00A0 is not
    // a control.
    EXPECT_EQ(DP::LogSafe("a\xc2\x85"
                          "b\xc2\x9b"
                          "c\xc2\x9d"
                          "d\xc2\x9c"
                          "\xc2\x80\xc2\x9f\xc2\xa0"),
              "a\\xC2\\x85b\\xC2\\x9Bc\\xC2\\x9Dd\\xC2\\x9C\\xC2\\x80\\xC2\\x9F\xc2\xa0");
}

// Re-initialisation while other threads log: no crash, no lost logger (run under ThreadSanitizer too).
TEST_F(LogManagerTest, ReinitWhileOtherThreadsLog) {
    // Writers fetch logger() on every pass and skip a null result, so they keep running while init
    // swaps files underneath them.
    std::atomic<bool> stop{false};
    DPLogManager::init(DPLogManager::InitOptions{dir_ / "run_0.log", {}, false});
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&stop, t] {
            for (int i = 0; !stop.load(); ++i)
                if (auto* log = DPLogManager::logger())
                    log->info("[Writer] t={} i={}", t, i);
        });
    }
    // round % 3 cycles the target through run_1, run_2 and run_0; seven of the twenty rounds (1,
    // 4, …, 19) target run_1.log, and the check asks for at least six LogInit blocks there.
    for (int round = 1; round <= 20; ++round)
        DPLogManager::init(
            DPLogManager::InitOptions{dir_ / ("run_" + std::to_string(round % 3) + ".log"), {}, false});
    stop = true;
    for (auto& w : writers)
        w.join();
    DPLogManager::shutdown();
    EXPECT_GE(CountOf(dptest::ReadFile(dir_ / "run_1.log"), "[LogInit]"), 6u);
}

// HOME is set throughout, so the "/fb" fallback argument is never the expected result here.
TEST(AppDataDir, OverrideThenLocalAppDataThenXdgThenFallback) {
    dptest::ScopedEnv home("HOME", "/home/someone");
    {
        dptest::ScopedEnv local("LOCALAPPDATA", "/tmp/lad ü");
        DP::SetAppDataDirOverride("/custom/store");
        EXPECT_EQ(DP::ResolveAppDataDir("/fb"), std::filesystem::path("/custom/store"));
        // The override is process-wide, so it is cleared before the next lookup and before later
        // tests run.
        DP::ClearAppDataDirOverride();
        EXPECT_EQ(DP::ResolveAppDataDir("/fb"), std::filesystem::path("/tmp/lad ü/Zazired Uvadevive Ruzere"));
    }
    {
        // An empty LOCALAPPDATA counts as unset, so XDG_DATA_HOME is used.
        dptest::ScopedEnv local("LOCALAPPDATA", "");
        dptest::ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(DP::ResolveAppDataDir("/fb"), std::filesystem::path("/xdg/data/Zazired Uvadevive Ruzere"));
    }
    {
        dptest::ScopedEnv local("LOCALAPPDATA", nullptr);
        dptest::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(DP::ResolveAppDataDir("/fb"),
                  std::filesystem::path("/home/someone/.local/share/Zazired Uvadevive Ruzere"));
    }
}

}  // namespace
