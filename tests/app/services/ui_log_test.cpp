#include <gtest/gtest.h>
#include <QString>
#include <regex>
#include <thread>

#include "app_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadLog(const fs::path& path) {
    apptest::DrainLogQueue();
    return dptest::ReadFile(path);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

TEST(UiLogTest, DailyPathUsesPrefixAndTodaysDate) {
    const fs::path path = MakeDailyLogPath("/data/logs", "mainui");
    EXPECT_EQ(path.parent_path(), fs::path("/data/logs"));
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(mainui_20\d{6}\.log)")));
}

TEST(UiLogTest, InitCreatesTheFolderAndEachSessionAppendsItsOpeningLines) {
    dptest::TempDir dir;
    const fs::path path = MakeDailyLogPath(dir / "new folder ü" / "logs", "mainui");
    UiLogInit({path, "info"});
    UiLog::info("[Test] first {}", QString::fromUtf8("ünïcode"));
    UiLogInit({path, "info"});
    UiLog::info("[Test] second");
    UiLogSessionEnd();
    EXPECT_EQ(UiLogger(), nullptr);

    const std::string text = ReadLog(path);
    const std::string opening = std::string(64, '-') + "\n";
    EXPECT_EQ(Count(text, opening), 2);
    EXPECT_EQ(Count(text, "[UiLogInit] logPath=" + path.string() + " level=info\n"), 2);
    EXPECT_EQ(Count(text, "[SessionStart]\n"), 2);
    EXPECT_EQ(Count(text, "[SessionEnd]\n"), 1);
    EXPECT_NE(text.find("[Test] first ünïcode"), std::string::npos);
    EXPECT_LT(text.find("[Test] first"), text.rfind("[UiLogInit]"));
    // The first line of the file is the dashed line in the program's layout.
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_TRUE(std::regex_match(
        first, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[T:\d+\] -{64})")))
        << first;
}

TEST(UiLogTest, LevelNameDecidesWhatIsWritten) {
    struct Case {
        const char* level;
        bool debugShown, infoShown, warnShown;
    };
    for (const Case& c : {Case{"debug", true, true, true}, Case{"warn", false, false, true},
                          Case{"warning", false, false, true}, Case{"verbose", false, false, false}}) {
        SCOPED_TRACE(c.level);
        dptest::TempDir dir;
        const fs::path path = dir / "logs" / "ui.log";
        UiLogInit({path, c.level});
        UiLog::debug("[Test] debug line");
        UiLog::info("[Test] info line");
        UiLog::warn("[Test] warn line");
        UiLogSessionEnd();
        const std::string text = ReadLog(path);
        EXPECT_EQ(text.find("debug line") != std::string::npos, c.debugShown);
        EXPECT_EQ(text.find("info line") != std::string::npos, c.infoShown);
        EXPECT_EQ(text.find("warn line") != std::string::npos, c.warnShown);
        if (!c.warnShown) {
            EXPECT_EQ(text, "") << "an unknown level writes nothing, not even the session lines";
        }
    }
}

TEST(UiLogTest, LoggingAfterSessionEndDoesNothingOnAnyThread) {
    dptest::TempDir dir;
    const fs::path path = dir / "ui.log";
    UiLogInit({path, "debug"});
    UiLogSessionEnd();
    const std::string closed = ReadLog(path);
    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            UiLog::error("[Test] after end {}", i);
    });
    worker.join();
    EXPECT_EQ(ReadLog(path), closed);
}

}  // namespace
