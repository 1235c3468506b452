#include <gtest/gtest.h>
#include <QDir>

#include "telemetry_text.h"

namespace {

TEST(TelemetryTextTest, TruncateUtf8) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {std::string(2000, 'a'), std::string(1024, 'a')},
        {std::string(1023, 'a') + "\xC3\xA9", std::string(1023, 'a')},
        {std::string(1021, 'a') + "\xE2\x82\xAC", std::string(1021, 'a') + "\xE2\x82\xAC"},
        {"\xC3\x28", fffd + "("},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xC0\xAF", fffd + fffd},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
        {"\xE2\x82", fffd + fffd},
        {std::string(1022, 'a') + "\xFF\xFF", std::string(1022, 'a')},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncateUtf8(c.input), c.expected) << c.input.substr(0, 40);
}

TEST(TelemetryTextTest, RedactRawError) {
    const std::pair<std::string, std::string> cases[] = {
        {"GET https://api.example.com/v1/files?access_token=abc&x=1 failed",
         "GET https://api.example.com/v1/files[redacted] failed"},
        {"see https://user:pa55@host.example/path", "see https://[redacted]@host.example/path"},
        {"Authorization: Bearer eyJhbGci.x.y, next", "Authorization: Bearer [redacted], next"},
        {"authorization : BEARER tok123", "authorization : BEARER [redacted]"},
        {R"({"access_token": "secret-value", "ok": 1})", R"({"access_token": "[redacted]", "ok": 1})"},
        {R"({"Access_Token":"v"})", R"({"Access_Token":"[redacted]"})"},
        {"grant=x&refresh_token=r1.r2&y=2", "grant=x&refresh_token=[redacted]&y=2"},
        {"Code: 4/abc; next", "Code: [redacted]; next"},
        {"mail John.Doe@Example.COM now", "mail [redacted-email] now"},
        {"plain text stays", "plain text stays"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(RedactRawError(input), expected) << input;
}

TEST(TelemetryTextTest, RedactionBoundsItsInputAndOutput) {
    EXPECT_EQ(RedactRawError(std::string(10000, 'x')), std::string(1024, 'x'));
    // The input is cut at 8192 bytes before matching: an address starting after that is never seen.
    const std::string late = std::string(8190, ' ') + "me@example.com";
    EXPECT_EQ(RedactRawError(late).find("redacted"), std::string::npos);
    // A long address query without blanks neither overflows the stack nor survives.
    const std::string query = "https://h.example/p?" + std::string(8192, 'q');
    EXPECT_EQ(RedactRawError(query), "https://h.example/p[redacted]");
    EXPECT_EQ(RegexReplaceAll("a1 B2", "([a-z])(\\d)", "$2$1"), "1a 2B");
}

TEST(TelemetryTextTest, ClassifyCloudAuthFailure) {
    const std::pair<const char*, const char*> cases[] = {
        {"TOKEN EXCHANGE returned 400", "token_exchange_failed"},
        {"request timed out", "oauth_timeout"},
        {"Network unreachable", "network_error"},
        {"", "unknown"},
        {"state mismatch after timeout", "state_mismatch"},
        {"bind/listen failed on 127.0.0.1:0", "local_server_bind_failed"},
        {"user canceled", "oauth_cancelled"},
        {"Authorization error: access_denied", "callback_invalid"},
        {"could not launch browser", "browser_launch_failed"},
        {"something else", "unknown"},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(Telemetry::classifyCloudAuthFailure(text), code) << text;
}

TEST(TelemetryTextTest, CountBucketsAndJoinCounts) {
    const std::pair<quint64, const char*> cases[] = {
        {0, "0"},          {1, "1"},           {2, "2_5"},         {5, "2_5"},
        {6, "6_20"},       {20, "6_20"},       {21, "21_100"},     {100, "21_100"},
        {101, "101_1000"}, {1000, "101_1000"}, {1001, "1000_plus"}};
    for (const auto& [count, label] : cases)
        EXPECT_EQ(CountBucket(count), label) << count;
    EXPECT_EQ(JoinCounts({{"b", 2}, {"a", 1}}), "a:1,b:2");
    EXPECT_EQ(JoinCounts({}), "");
}

TEST(TelemetryTextTest, DeleteFailureStagesAndCodes) {
    struct Case {
        const char* message;
        const char* stage;
        const char* code;
    };
    const Case cases[] = {
        {"same_drive_move: Win32 error 5 (Access is denied.)", "same_drive_move", "5"},
        {"same_drive_move Win32 error 5 (Access is denied.)", "unknown", "5"},
        {"source_delete: Win32 error unknown (x)", "source_delete", "unknown"},
        {"cross_drive_copy: Win32 error 28abc", "cross_drive_copy", "unknown"},
        {"database_update: Win32 error 13", "database_update", "13"},
        {"target_directory_create:Win32 error 17 (File exists)", "target_directory_create", "17"},
        {"Same_Drive_Move: Win32 error 2", "unknown", "2"},
        {"no code here", "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        Telemetry::DeleteFailureSummary summary;
        summary.addFailure("/a", "/b", "io", c.message);
        EXPECT_EQ(summary.stageCounts, (std::map<std::string, quint64>{{c.stage, 1}})) << c.message;
        EXPECT_EQ(summary.win32CodeCounts, (std::map<std::string, quint64>{{c.code, 1}})) << c.message;
    }
}

TEST(TelemetryTextTest, DeleteFailureSamplesAreBoundedRedactedAndHomeRelative) {
    Telemetry::DeleteFailureSummary summary;
    const std::string home = QDir::homePath().toStdString();
    for (int i = 0; i < 12; ++i) {
        summary.addFailure(home + "/Pictures/img" + std::to_string(i) + ".jpg", home + "x/other",
                           "permission_denied",
                           "source_delete: Win32 error 13 (denied) https://h/p?sig=secret owner@example.com");
    }
    const auto extra = summary.toExtra();
    EXPECT_EQ(extra.at("failure_sample_count"), "10");
    EXPECT_EQ(extra.at("failure_stage_counts"), "source_delete:12");
    EXPECT_EQ(extra.at("win32_error_code_counts"), "13:12");
    EXPECT_EQ(extra.at("failure_sample_0_source_path"), "~/Pictures/img0.jpg");
    EXPECT_EQ(extra.at("failure_sample_9_source_path"), "~/Pictures/img9.jpg");
    EXPECT_EQ(extra.count("failure_sample_10_source_path"), 0u);
    EXPECT_EQ(extra.at("failure_sample_0_target_directory"), home + "x/other") << "only whole folder names";
    EXPECT_EQ(extra.at("failure_sample_0_error_message"),
              "source_delete: Win32 error 13 (denied) https://h/p[redacted] [redacted-email]");
    EXPECT_EQ(extra.at("failure_sample_3_stage"), "source_delete");
    EXPECT_EQ(extra.at("failure_sample_3_win32_error_code"), "13");
    EXPECT_EQ(extra.at("failure_sample_3_error_category"), "permission_denied");
    EXPECT_EQ(extra.size(), 3u + 10u * 6u);
}

}  // namespace
