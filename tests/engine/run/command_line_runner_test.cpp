/*
 * Checks the run command line at three levels. ParseRunCommandLine is checked against a table of
 * argument lists, each with an expected outcome and an optional check of the parsed fields.
 * ParseCliInt and ParseCliFloat are checked for exact number syntax, and RunImageCli for the exit
 * codes and text it prints on help and usage errors. Args turns each list of strings into the
 * argc/argv pair these functions take.
 */
#include "run/command_line_runner.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deruravad/command_line.h"
#include "test_support.h"

namespace {

using namespace DP;

// ptrs point into the buffers of storage's own strings, so an Args must stay alive and unchanged
// while argv() is in use.
struct Args {
    explicit Args(std::vector<std::string> a) : storage(std::move(a)) {
        for (auto& s : storage)
            ptrs.push_back(s.data());
    }
    int argc() const { return static_cast<int>(ptrs.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
};

TEST(CommandLineParser, OptionTable) {
    struct Case {
        std::vector<std::string> args;
        CliParseOutcome outcome;
        std::function<void(const CliOptions&)> check;
    };
    // Where a later option repeats an earlier one, the last value wins. Out-of-range counts are
    // clamped rather than refused: thread count 0 becomes 1, and download mode 7 becomes 3 while
    // -4 becomes 0. A value that fails to parse or overflows int32, such as 4294967296, is
    // refused.
    const std::vector<Case> cases = {
        {{}, CliParseOutcome::Run, [](const CliOptions& o) { EXPECT_EQ(o.topk, CliOptions{}.topk); }},
        {{"--mode", "duplicate", "--root", "/a b", "--db", "x.db", "--report", "r.html"},
         CliParseOutcome::Run,
         [](const CliOptions& o) {
             EXPECT_EQ(o.mode, "duplicate");
             EXPECT_EQ(o.root, "/a b");
             EXPECT_EQ(o.db_path, "x.db");
             EXPECT_EQ(o.report_path, "r.html");
         }},
        {{"--decode-mode", "quality"},
         CliParseOutcome::Run,
         [](const CliOptions& o) {
             EXPECT_EQ(o.decode_mode, "quality");
             EXPECT_TRUE(o.decode_mode_set);
         }},
        {{"--threshold", "0.85"},
         CliParseOutcome::Run,
         [](const CliOptions& o) { EXPECT_FLOAT_EQ(o.threshold, 0.85f); }},
        {{"--source-type", "cloud", "--backend", "cpu", "--decode-mode", "fast"},
         CliParseOutcome::Run,
         [](const CliOptions& o) {
             EXPECT_EQ(o.source_type, "cloud");
             EXPECT_EQ(o.backend, "cpu");
             EXPECT_EQ(o.decode_mode, "fast");
         }},
        // Numbers must be numbers through and through; word options take their words only.
        {{"--threshold", " 0.85"}, CliParseOutcome::Refused, nullptr},
        {{"--threshold", "0,85"}, CliParseOutcome::Refused, nullptr},
        {{"--threshold", "nan"}, CliParseOutcome::Refused, nullptr},
        {{"--topk", "12abc"}, CliParseOutcome::Refused, nullptr},
        {{"--topk", "1.5"}, CliParseOutcome::Refused, nullptr},
        {{"--hash-threads", "0x10"}, CliParseOutcome::Refused, nullptr},
        {{"--source-type", "lokal"}, CliParseOutcome::Refused, nullptr},
        {{"--backend", "CPU"}, CliParseOutcome::Refused, nullptr},
        {{"--decode-mode", "best"}, CliParseOutcome::Refused, nullptr},
        {{"--topk", "+7", "--topk", "-3"},
         CliParseOutcome::Run,
         [](const CliOptions& o) { EXPECT_EQ(o.topk, -3); }},
        {{"--cloud-thumbnail-threads", "0"},
         CliParseOutcome::Run,
         [](const CliOptions& o) { EXPECT_EQ(o.cloud_thumbnail_threads, 1); }},
        {{"--cloud-thumbnail-download-mode", "7"},
         CliParseOutcome::Run,
         [](const CliOptions& o) { EXPECT_EQ(o.cloud_thumbnail_download_mode, 3); }},
        {{"--cloud-thumbnail-download-mode", "-4"},
         CliParseOutcome::Run,
         [](const CliOptions& o) { EXPECT_EQ(o.cloud_thumbnail_download_mode, 0); }},
        {{"--ignore-hidden", "0", "--use-cache", "5", "--force-tune", "1", "--file-type-filter", "32"},
         CliParseOutcome::Run,
         [](const CliOptions& o) {
             // These flags take any integer, with nonzero meaning on, so --use-cache 5 turns the
             // cache on and --ignore-hidden 0 turns hiding off.
             EXPECT_FALSE(o.ignore_hidden);
             EXPECT_TRUE(o.use_feature_cache);
             EXPECT_TRUE(o.force_tune);
             EXPECT_EQ(o.file_type_filter, 32);
         }},
        {{"--enable-error-file", "--mode", "similar"},
         CliParseOutcome::Run,
         [](const CliOptions& o) {
             // --enable-error-file takes no value, so the --mode after it still parses as an
             // option.
             EXPECT_TRUE(o.enable_error_file);
             EXPECT_EQ(o.mode, "similar");
         }},
        {{"--topk"}, CliParseOutcome::Refused, nullptr},
        {{"--topk", "abc"}, CliParseOutcome::Refused, nullptr},
        {{"--topk", "4294967296"}, CliParseOutcome::Refused, nullptr},
        {{"--threshold", "x"}, CliParseOutcome::Refused, nullptr},
        {{"--unknown", "1"}, CliParseOutcome::Refused, nullptr},
        {{"positional"}, CliParseOutcome::Refused, nullptr},
        {{"--MODE", "duplicate"}, CliParseOutcome::Refused, nullptr},
        {{"Cloud", "accounts", "list"}, CliParseOutcome::Refused, nullptr},
        {{"--mode", "duplicate", "--help", "--bogus"},
         CliParseOutcome::Help,
         [](const CliOptions& o) { EXPECT_TRUE(o.help); }},
        {{"-h"}, CliParseOutcome::Help, nullptr},
    };
    // "prog" is prepended as argv[0]. Refused cases carry no check, so only their outcome is
    // tested.
    for (const auto& c : cases) {
        std::vector<std::string> full = {"prog"};
        full.insert(full.end(), c.args.begin(), c.args.end());
        Args a(full);
        CliOptions options;
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(ParseRunCommandLine(a.argc(), a.argv(), options), c.outcome);
        if (c.check)
            c.check(options);
    }
}

// Integers must be plain decimal within int32 with at most one leading '+'. 2147483647 passes and
// 2147483648 fails, as do spaces, a lone or doubled sign, and hex. Floats accept a decimal point
// or an exponent, such as 6e-1 giving 0.6. They refuse a decimal comma, trailing text, inf and
// out-of-range values like 1e999.
TEST(CommandLineParser, NumbersIgnoreTheLocale) {
    std::int32_t v = 0;
    EXPECT_TRUE(ParseCliInt("2147483647", v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_TRUE(ParseCliInt("+5", v));
    EXPECT_EQ(v, 5);
    for (const char* bad : {"2147483648", "", "  7", "7 ", "+", "+-3", "0x10"})
        EXPECT_FALSE(ParseCliInt(bad, v)) << bad;
    float f = 0;
    EXPECT_TRUE(ParseCliFloat("0.5", f));
    EXPECT_FLOAT_EQ(f, 0.5f);
    EXPECT_TRUE(ParseCliFloat("6e-1", f));
    EXPECT_FLOAT_EQ(f, 0.6f);
    for (const char* bad : {"0.5,7", "0,5", "inf", "1e999", ""})
        EXPECT_FALSE(ParseCliFloat(bad, f)) << bad;
}

// Help exits with 0 and usage errors exit with 2. A lowercase "cloud" routes to the cloud
// commands, but "Cloud" falls back to the run usage text. Cloud errors are printed on stderr,
// while the usage lists go to stdout.
TEST(CommandLineRunner, HelpAndUsageErrorsExitCodes) {
    // The cloud commands take the accounts database, and the engine logs beside it, from the application
    // data folder: a scratch one.
    dptest::TempDir appData;
    dptest::ScopedEnv localAppData("LOCALAPPDATA", appData.path().c_str());
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"prog", "--root", "/x", "--help"}, 0, "Usage: prog --mode <duplicate|similar> [options]\n", ""},
        {{"prog", "--topk"}, 2, "  --topk <int>          faiss topk (default: 50)\n", ""},
        {{"prog", "Cloud"}, 2, "Usage: prog --mode", ""},
        {{"prog", "cloud"}, 2, "  prog cloud ls --provider <onedrive|dropbox> --account-id <id>", ""},
        {{"prog", "cloud", "accounts"}, 2, "", "Usage: prog cloud accounts list\n"},
        {{"prog", "cloud", "connect"}, 2, "", "provider is required\n"},
        {{"prog", "cloud", "frobnicate"}, 2, "", "Unknown cloud command: frobnicate\n"},
        {{"prog", "cloud", "ls", "--provider", "dropbox"}, 2, "", "provider and account_id are required\n"},
    };
    for (const auto& c : cases) {
        Args a(c.args);
        // Both streams are captured before the call and read back right after it, so each case
        // sees only its own output.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = RunImageCli(a.argc(), a.argv());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(code, c.code);
        // An empty expected string is always found, so "" means that stream is not checked.
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
}

}  // namespace
