/*
 * Tests the C-style run interface and the option handling behind it. It covers the defaults
 * written by DeruravadInitRunOptions and how ConvertRunOptions turns the raw struct into
 * CliOptions, including null or empty texts, decode mode, integer flags and selection rules. It
 * also covers the context cancel flag and how CopyRunResultText cuts messages at UTF-8 character
 * boundaries. Further tests cover ValidateRunOptions messages and status codes,
 * BuildSessionRootPath for local and cloud roots, scan-mode selection, and how the local and cloud
 * scan sources fill a RunTaskContext.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deruravad/run_interface.h"
#include "run/run_configuration.h"
#include "run/run_option_checks.h"
#include "run/run_option_conversion.h"
#include "run/scan_source.h"
#include "test_support.h"

namespace {

// Runs the raw options through the interface's own initialiser, as a caller of the C interface
// would.
DP::DeruravadRunOptions Defaults() {
    DP::DeruravadRunOptions options;
    DP::DeruravadInitRunOptions(&options);
    return options;
}

TEST(RunInterfaceOptions, InitWritesTheDefaults) {
    // A null pointer is ignored.
    DP::DeruravadInitRunOptions(nullptr);
    const DP::DeruravadRunOptions a = Defaults();
    const DP::DeruravadRunOptions b = Defaults();
    // The raw bytes must match, padding included, so the initialiser has to write every byte.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_STREQ(a.mode, "similar");
    EXPECT_STREQ(a.db_path, "test.db");
    EXPECT_STREQ(a.root, "");
    EXPECT_EQ(a.max_file_size_mb, 100000);
    EXPECT_EQ(a.selection_rule, -1);
    EXPECT_EQ(a.enable_error_file, 1);
    EXPECT_EQ(a.console_output, 0);

    // Besides copying texts, conversion fills defaults such as a 0.6 threshold and ignoring hidden
    // files.
    const DP::CliOptions cli = DP::ConvertRunOptions(a);
    EXPECT_EQ(cli.mode, "similar");
    EXPECT_EQ(cli.root, "");        // an empty text is taken, not the built-in default
    EXPECT_EQ(cli.model_path, "");  // likewise
    EXPECT_EQ(cli.decode_mode, "");
    EXPECT_FALSE(cli.decode_mode_set);
    EXPECT_FALSE(cli.console_output);
    EXPECT_TRUE(cli.ignore_hidden);
    EXPECT_FLOAT_EQ(cli.threshold, 0.6f);
}

TEST(RunInterfaceOptions, NullTextsKeepPathDefaultsAndEmptyOthers) {
    DP::DeruravadRunOptions options = Defaults();
    options.mode = nullptr;
    options.model_path = nullptr;
    options.decode_mode = nullptr;
    options.cloud_provider = nullptr;
    options.folder_priority_rules = nullptr;
    const DP::CliOptions cli = DP::ConvertRunOptions(options);
    // A null mode falls back to "similar".
    EXPECT_EQ(cli.mode, "similar");
    // A null text is the table's one default, the same that DeruravadInitRunOptions writes.
    EXPECT_EQ(cli.model_path, "");
    EXPECT_EQ(cli.decode_mode, "");
    EXPECT_FALSE(cli.decode_mode_set);
    EXPECT_EQ(cli.cloud_provider, "");
    EXPECT_EQ(cli.folder_priority_rules, "");
}

TEST(RunInterfaceOptions, DecodeModeAndFlags) {
    struct Row {
        const char* decodeMode;
        bool set;
        const char* text;
    };
    // decode_mode_set follows whether the text is non-empty. The text keeps its letter case.
    const Row rows[] = {{"", false, ""}, {"quality", true, "quality"}, {"Fast", true, "Fast"}};
    for (const Row& row : rows) {
        DP::DeruravadRunOptions options = Defaults();
        options.decode_mode = row.decodeMode;
        // Any nonzero integer, such as 7, becomes true.
        options.force_tune = 7;
        options.ignore_hidden = 0;
        const DP::CliOptions cli = DP::ConvertRunOptions(options);
        EXPECT_EQ(cli.decode_mode_set, row.set) << row.decodeMode;
        EXPECT_EQ(cli.decode_mode, row.text);
        EXPECT_TRUE(cli.force_tune);
        EXPECT_FALSE(cli.ignore_hidden);
    }
}

TEST(RunInterfaceOptions, SelectionRulesAreNormalised) {
    struct Row {
        int general, duplicate, similar;
        int expectDuplicate, expectSimilar;
    };
    // An out-of-range per-mode rule becomes the general rule unchecked. Two -1 rules both become
    // the general rule only when it is itself in range. A single -1 beside a set rule stays -1,
    // and the general rule is always copied as given.
    const Row rows[] = {
        {2, 11, -1, 2, -1},                        // out of range takes the general rule
        {4, -1, -1, 4, 4},                         // both none take a valid general rule
        {-1, -1, -1, -1, -1}, {12, 3, -2, 3, 12},  // the general rule itself is not range-checked
        {12, -1, -1, -1, -1}, {5, 1, 7, 1, 7},
    };
    for (const Row& row : rows) {
        DP::DeruravadRunOptions options = Defaults();
        options.selection_rule = row.general;
        options.duplicate_selection_rule = row.duplicate;
        options.similar_selection_rule = row.similar;
        const DP::CliOptions cli = DP::ConvertRunOptions(options);
        SCOPED_TRACE(std::to_string(row.general) + "/" + std::to_string(row.duplicate) + "/" +
                     std::to_string(row.similar));
        EXPECT_EQ(cli.selection_rule, row.general);
        EXPECT_EQ(cli.duplicate_selection_rule, row.expectDuplicate);
        EXPECT_EQ(cli.similar_selection_rule, row.expectSimilar);
    }
}

TEST(RunInterfaceOptions, ContextCancelFlag) {
    // Null contexts are tolerated. The query returns 0, and request and destroy do nothing.
    EXPECT_EQ(DP::DeruravadIsCancelRequested(nullptr), 0);
    DP::DeruravadRequestCancel(nullptr);
    DP::DeruravadContext* context = DP::DeruravadCreateContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(DP::DeruravadIsCancelRequested(context), 0);
    DP::DeruravadRequestCancel(context);
    EXPECT_EQ(DP::DeruravadIsCancelRequested(context), 1);
    // A second request leaves the flag at 1 rather than toggling it.
    DP::DeruravadRequestCancel(context);
    EXPECT_EQ(DP::DeruravadIsCancelRequested(context), 1);
    DP::DeruravadDestroyContext(context);
    DP::DeruravadDestroyContext(nullptr);
}

TEST(RunResultText, CutsAtACharacterBoundary) {
    struct Row {
        std::string text;
        std::size_t expected;
    };
    const std::string e2 = "\xC3\xA9";             // 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // 3 bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
    // The cut is at 1023 bytes, backing up to the start of any character that would be split. For
    // example, 1022 'a' plus a 2-byte character is 1024 bytes, so that character is dropped
    // (1022). 1021 'a' plus the same character fits exactly (1023). With 1019 'a', the emoji and
    // "b", only the "b" is lost.
    const Row rows[] = {
        {std::string(2000, 'a'), 1023},
        {std::string(1022, 'a') + e2, 1022},
        {std::string(1021, 'a') + e2, 1023},
        {std::string(1021, 'a') + euro, 1021},
        {std::string(1020, 'a') + euro, 1023},
        {std::string(1020, 'a') + emoji, 1020},
        {std::string(1019, 'a') + emoji + "b", 1023},
        {std::string(900, 'a'), 900},
    };
    for (const Row& row : rows) {
        char field[DP::kRunResultTextSize];
        // Prefilled with 'x' so that strlen proves a terminator was written.
        std::memset(field, 'x', sizeof(field));
        DP::CopyRunResultText(row.text, field);
        EXPECT_EQ(std::strlen(field), row.expected);
        EXPECT_EQ(std::string(field), row.text.substr(0, row.expected));
    }
    DP::CopyRunResultText("ignored", nullptr);
}

DP::CliOptions LocalRunOptions(const std::string& root) {
    DP::CliOptions options;
    // Console off, so validation writes nothing to stderr unless a row turns it on.
    options.console_output = false;
    options.root = root;
    return options;
}

TEST(RunOptionChecks, RequiredOptions) {
    struct Row {
        const char* name;
        DP::CliOptions options;
        bool ok;
        const char* message;
    };
    // Each variant below removes or changes one thing from a passing setup.
    DP::CliOptions noDb = LocalRunOptions("/tmp");
    noDb.db_path.clear();
    DP::CliOptions noReportQuiet = LocalRunOptions("/tmp");
    noReportQuiet.report_path.clear();
    DP::CliOptions noReportConsole = noReportQuiet;
    noReportConsole.console_output = true;
    DP::CliOptions cloud = LocalRunOptions("");
    cloud.source_type = "cloud";
    cloud.cloud_provider = "dropbox";
    cloud.cloud_account = "a@b";
    DP::CliOptions cloudNoAccount = cloud;
    cloudNoAccount.cloud_account.clear();
    // A folder must come with its id; the whole account comes with neither.
    const auto cloudRoots = [&cloud](const std::string& id, const std::string& path,
                                     const std::string& json) {
        DP::CliOptions options = cloud;
        options.cloud_root_id = id;
        options.cloud_root_path = path;
        options.cloud_roots_json = json;
        return options;
    };
    const char* noFolderId =
        "Missing required cloud option: --cloud-root-id for the folder given by --cloud-root-path";
    const char* noEntryId = "Missing required cloud option: \"root_id\" of a folder in --cloud-roots-json";
    DP::CliOptions upperCloud = cloud;
    upperCloud.source_type = "Cloud";
    // Invalid UTF-8 in the root.
    DP::CliOptions badUtf8 = LocalRunOptions("/tmp/\xC3(");
    DP::CliOptions badCache = LocalRunOptions("/tmp");
    badCache.cache_dir = "c\xED\xA0\x80";  // an encoded surrogate

    // A report path is needed only with console output on. A cloud run needs a provider and an
    // account but no root. "Cloud" in upper case counts as local and so needs a root. A JSON roots
    // list with a usable entry takes over from the single-folder options. A JSON entry without
    // root_id fails, even for the drive root.
    const Row rows[] = {
        {"local ok", LocalRunOptions("/tmp"), true, ""},
        {"no db", noDb, false, "Missing required path option: --db"},
        {"no report, console off", noReportQuiet, true, ""},
        {"no report, console on", noReportConsole, false, "Missing required path option: --report"},
        {"no root", LocalRunOptions(""), false, "Missing required path option: --root"},
        {"cloud without root", cloud, true, ""},
        {"cloud folder by id and path", cloudRoots("f1", "/P", ""), true, ""},
        {"cloud account by root path", cloudRoots("", "/", ""), true, ""},
        {"cloud folder by path alone", cloudRoots("", "/P", ""), false, noFolderId},
        {"cloud roots JSON naming no usable entry", cloudRoots("", "/P", R"([{"root_path":"/"}])"), false,
         noFolderId},
        {"cloud roots JSON over the options", cloudRoots("", "/P", R"([{"root_id":"a"}])"), true, ""},
        {"cloud roots JSON entry by path", cloudRoots("f1", "/P", R"([{"root_id":"a"},{"root_path":"/P"}])"),
         false, noEntryId},
        {"cloud roots JSON drive root without id",
         cloudRoots("", "", R"([{"root_path":"/","is_root":true}])"), false, noEntryId},
        {"cloud without account", cloudNoAccount, false,
         "Missing required cloud options: --cloud-provider and --cloud-account"},
        {"Cloud is local", upperCloud, false, "Missing required path option: --root"},
        {"bad root", badUtf8, false, "Invalid UTF-8 path option: --root"},
        {"bad cache", badCache, false, "Invalid UTF-8 path option: --cache-dir"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DP::DeruravadRunResult result{};
        ::testing::internal::CaptureStderr();
        // Failure sets status 2 and the message. Success sets status 0 and an empty message.
        EXPECT_EQ(DP::ValidateRunOptions(row.options, &result), row.ok);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_STREQ(result.message, row.message);
        EXPECT_EQ(result.status, row.ok ? 0 : 2);
        // With console output on, a failure also goes to stderr wrapped in newlines.
        EXPECT_EQ(err, !row.ok && row.options.console_output ? "\n" + std::string(row.message) + "\n" : "");
        // Validation must give the same answer without a result to fill.
        EXPECT_EQ(DP::ValidateRunOptions(row.options, nullptr), row.ok);
    }
}

TEST(SessionRootText, LocalAndCloud) {
    dptest::TempDir dir;
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // Local roots are split on ';', empty parts and repeats are dropped, and "b/../b" resolves to
    // b. The result comes out as a;b.
    EXPECT_EQ(DP::BuildSessionRootPath(LocalRunOptions(b + ";;" + a + ";" + b + "/../b")), a + ";" + b);
    // With nothing usable, the text is returned as given.
    EXPECT_EQ(DP::BuildSessionRootPath(LocalRunOptions(";")), ";");
    EXPECT_EQ(DP::NormalizeScanRootPath(a + "/./x/.."), a);

    DP::CliOptions cloud;
    cloud.source_type = "cloud";
    cloud.cloud_provider = "gdrive";
    cloud.cloud_account = "me@example.com";
    EXPECT_EQ(DP::BuildSessionRootPath(cloud), "cloud://gdrive/me@example.com/");
    cloud.cloud_root_path = "/Photos";
    EXPECT_EQ(DP::BuildSessionRootPath(cloud), "cloud://gdrive/me@example.com/Photos");

    // Several folders are each named, whatever the given path says; each root's ';' and '\' are escaped.
    const std::string root = R"({"root_id":"p","root_path":"/Photos"})";
    // Roots from the JSON replace the given path. A JSON entry with no root_path is named "/id:"
    // plus its root_id. Inside one root, backslash and ';' are escaped with a backslash, so that
    // ';' can still separate the roots.
    const std::vector<std::tuple<std::string, std::string, std::string>> named = {
        {"/Photos", "[" + root + "]", "/Photos"},
        {"/Photos", "[" + root + R"(,{"root_id":"v","root_path":"/Vacances"}])", "/Photos;/Vacances"},
        {"/Colon;/Semi", "", "/Colon\\;/Semi"},
        {"", R"([{"root_id":"c","root_path":"/Colon"},{"root_id":"s","root_path":"/Semi"}])", "/Colon;/Semi"},
        {"", R"([{"root_id":"c","root_path":"/a\\;b"},{"root_id":"s\\"}])", "/a\\\\\\;b;/id:s\\\\"},
    };
    for (const auto& [path, json, text] : named) {
        cloud.cloud_root_path = path;
        cloud.cloud_roots_json = json;
        EXPECT_EQ(DP::BuildSessionRootPath(cloud), "cloud://gdrive/me@example.com" + text) << path << json;
    }
}

TEST(ScanModes, SelectionAndNames) {
    DP::DuplicateFileScanMode duplicate;
    DP::SimilarImageScanMode similar;
    // Mode words match exactly. "similar" and "similar_image" both select the similar mode, while
    // case changes, spaces or extra letters select nothing.
    EXPECT_EQ(DP::SelectScanMode("duplicate", duplicate, similar), &duplicate);
    EXPECT_EQ(DP::SelectScanMode("similar", duplicate, similar), &similar);
    EXPECT_EQ(DP::SelectScanMode("similar_image", duplicate, similar), &similar);
    for (const char* text : {"Duplicate", "similar ", "", "similars"})
        EXPECT_EQ(DP::SelectScanMode(text, duplicate, similar), nullptr) << text;
    EXPECT_STREQ(duplicate.modeName(), "duplicate");
    EXPECT_STREQ(similar.modeName(), "similar_image");
    EXPECT_STREQ(DP::LocalScanSource().sourceType(), "local");
    EXPECT_STREQ(DP::CloudScanSource().sourceType(), "cloud");
}

TEST(ScanModes, RunWithoutContextReturnsFive) {
    DP::DuplicateFileScanMode duplicate;
    DP::SimilarImageScanMode similar;
    for (DP::IScanMode* mode :
         {static_cast<DP::IScanMode*>(&duplicate), static_cast<DP::IScanMode*>(&similar)}) {
        DP::ScanModeOutput output;
        output.groups.resize(1);
        // With an empty input (no context), each mode returns 5, records it in output.status and
        // leaves the groups untouched.
        EXPECT_EQ(mode->run(DP::ScanModeInput{}, output), 5);
        EXPECT_EQ(output.status, 5);
        EXPECT_EQ(output.groups.size(), 1u);
    }
}

TEST(ScanSources, CloudSourceReportsTheContextCount) {
    DP::RunTaskContext context;
    context.scannedFileCount = 42;
    DP::ScanSourceResult result;
    result.status = 9;
    // The cloud source takes its count from scannedFileCount and resets the status to 0, even with
    // a null second argument.
    EXPECT_EQ(DP::CloudScanSource().enumerate(context, nullptr, result), 0);
    EXPECT_EQ(result.fileCount, 42u);
    EXPECT_EQ(result.status, 0);
}

TEST(ScanSources, LocalSourceWithoutDatabaseScansTheRoot) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "one.txt", "1");
    dptest::WriteFile(dir / "sub/two.txt", "22");
    DP::RunTaskContext context;
    // Roots and performance settings must be filled before enumerating.
    context.options.root = dir.path().string();
    context.roots = DP::ParseScanRoots(context.options.root);
    context.performance = DP::BuildRunPerformanceConfig(2, context.options);
    DP::ScanSourceResult result;
    EXPECT_EQ(DP::LocalScanSource().enumerate(context, nullptr, result), 0);
    // The scan walks into subfolders, so both files count. The files are stored in the context as
    // well as counted.
    EXPECT_EQ(context.scannedFileCount, 2u);
    EXPECT_EQ(result.fileCount, 2u);
    EXPECT_EQ(context.files.size(), 2u);
}

}  // namespace
