// Runs the shipped command-line runner as a separate process, as scripts/run.sh does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "image_fixtures.h"
#include "runner_process.h"
#include "test_support.h"

namespace {

using dptest::QueryInt;
using dptest::RunCli;
using dptest::Runner;

TEST(DeruravadCli, DuplicateRunWritesDatabaseReportAndSummary) {
    dptest::TempDir dir;
    const std::string data = dptest::RandomBytes(200000, 7);
    dptest::WriteFile(dir / "tree/a/photo.jpg", data);
    dptest::WriteFile(dir / "tree/b/photo copy.jpg", data);
    dptest::WriteFile(dir / "tree/b/other.jpg", dptest::RandomBytes(200000, 8));
    std::string out;
    const int code = RunCli("--mode duplicate --root '" + (dir / "tree").string() +
                                "' --db out.db --report out.html --log-dir logs",
                            dir.path(), &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Program started..."), std::string::npos) << out;
    EXPECT_NE(out.find("\nCompleted\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Groups: 1"), std::string::npos) << out;
    EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'"), 1);
    EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM result_group_items"), 2);
    const std::string html = dptest::ReadFile(dir / "out.html");
    EXPECT_NE(html.find("Group #1 (2 files, exact duplicates)"), std::string::npos);
}

TEST(DeruravadCli, UsageErrorsAndCloudCommands) {
    dptest::TempDir dir;
    std::string out;
    EXPECT_EQ(RunCli("--help", dir.path(), &out), 0);
    EXPECT_NE(out.find("Usage: "), std::string::npos);
    // The size limits that leave files out say their defaults.
    for (const char* line : {"--min-file-size-kb <int> minimum file size in KB (default: 0)",
                             "--max-file-size-mb <int> maximum file size in MB (default: 100000)",
                             "--cache-dir <path>    vector index cache directory (default: cache)"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    out.clear();
    EXPECT_EQ(RunCli("--bogus", dir.path(), &out), 2);
    out.clear();
    // The account commands use local.db in the application data folder: no accounts yet.
    {
        const dptest::ScopedEnv data("LOCALAPPDATA", (dir / "appdata").c_str());
        EXPECT_EQ(RunCli("cloud accounts list", dir.path(), &out), 0) << out;
        EXPECT_EQ(out, "");
        EXPECT_EQ(RunCli("cloud status --provider dropbox --account-id nobody", dir.path(), &out), 3);
        EXPECT_EQ(out, "Account not found\n");
        bool made = false;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "appdata"))
            made |= e.path().filename() == "local.db";
        EXPECT_TRUE(made);
    }
    out.clear();
    EXPECT_NE(RunCli("--mode duplicate --source-type cloud --db c.db --report c.html", dir.path(), &out), 0);
}

// Every refused option and every failed run exits non-zero with one line on the error stream saying why.
TEST(DeruravadCli, FailuresSayWhyOnTheErrorStream) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "tree/a.bin", "same");
    dptest::WriteFile(dir / "tree/b.bin", "same");
    std::filesystem::create_directories(dir / "a folder.html");
    const std::string run = "--mode duplicate --root tree --db out.db --log-dir logs";
    struct Case {
        std::string args;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {run + " --topk 12abc", 2, "Invalid number for --topk: 12abc"},
        {run + " --threshold 0,85", 2, "Invalid number for --threshold: 0,85"},
        {run + " --hash-threads 1.5", 2, "Invalid number for --hash-threads: 1.5"},
        {run + " --hash-threads 0x10", 2, "Invalid number for --hash-threads: 0x10"},
        {run + " --source-type lokal", 2, "Invalid value for --source-type: lokal"},
        {run + " --frobnicate 1", 2, "Unknown option: --frobnicate"},
        {"--mode similar --root tree --db out.db --model missing/model1.onnx", 4,
         "Model file was not found: missing/model1.onnx"},
        {run + " --report 'a folder.html'", 7, "Failed to write HTML report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(RunCli(c.args, dir.path(), &err, true), c.code);
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n') - (err.rfind("\n", 0) == 0 ? 1 : 0), 1) << err;
    }
}

// A file the walk listed but the hash could not open is counted once and named once in the log, not
// dropped in silence: by the file hashing, by the folder hashing, and by both in one run.
TEST(DeruravadCli, UnopenableFileAmongDuplicatesIsCountedOnce) {
    const char* const filters[] = {"", " --file-type-filter 33", " --file-type-filter 32"};
    for (const char* filter : filters) {
        SCOPED_TRACE(filter);
        dptest::TempDir dir;
        for (const char* name : {"tree/x/a.bin", "tree/x/closed.bin", "tree/y/a.bin", "tree/y/b.bin"})
            dptest::WriteFile(dir / name, "same");
        std::filesystem::permissions(dir / "tree/x/closed.bin", std::filesystem::perms::none);
        for (const char* open : {"", "tree", "tree/x", "tree/y"})
            std::filesystem::permissions(dir / open, std::filesystem::perms::all);
        std::string out;
        EXPECT_EQ(
            RunCli(std::string("--mode duplicate --root tree --db out.db --report out.html --log-dir logs") +
                       filter,
                   dir.path(), &out, false, "setpriv --reuid=65534 --regid=65534 --clear-groups "),
            0)
            << out;
        EXPECT_NE(out.find("\n1 entry could not be read\n"), std::string::npos) << out;
        EXPECT_NE(dptest::ReadFile(dir / "out.html").find("1 entry could not be read"), std::string::npos);
        std::string logs;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "logs"))
            if (entry.is_regular_file())
                logs += dptest::ReadFile(entry.path());
        const std::string line = "[FileHasher][read_error] path=" + (dir / "tree/x/closed.bin").string();
        const std::size_t first = logs.find(line);
        EXPECT_NE(first, std::string::npos) << logs;
        EXPECT_EQ(logs.find(line, first + 1), std::string::npos) << logs;
    }
}

// Files outside the size limits are counted in the closing summary and the report instead of vanishing.
TEST(DeruravadCli, FilesLeftOutBySizeLimitsAreReported) {
    struct Case {
        const char* limits;
        const char* said;
    };
    const Case cases[] = {
        {"--max-file-size-mb 1", "2 files were left out by the size limits"},
        {"--min-file-size-kb 1", "1 file was left out by the size limits"},
    };
    for (const Case& c : cases) {
        dptest::TempDir dir;
        dptest::WriteFile(dir / "tree/small.bin", "x");
        // Sparse: a size over the limit without its bytes.
        for (const char* name : {"tree/big1.bin", "tree/big2.bin"}) {
            dptest::WriteFile(dir / name, "");
            std::filesystem::resize_file(dir / name, 3u << 20);
        }
        std::string out;
        EXPECT_EQ(
            RunCli(std::string("--mode duplicate --root tree --db out.db --report out.html --log-dir logs ") +
                       c.limits,
                   dir.path(), &out),
            0)
            << out;
        EXPECT_NE(out.find(std::string("\n") + c.said + "\n"), std::string::npos) << c.limits << out;
        EXPECT_NE(dptest::ReadFile(dir / "out.html").find(c.said), std::string::npos) << c.limits;
    }
}

// Entries the walk could not read are counted in the closing summary and the report, and listed in the log.
TEST(DeruravadCli, UnreadableEntriesAreReported) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "tree/a.bin", "same");
    dptest::WriteFile(dir / "tree/b.bin", "same");
    dptest::WriteFile(dir / "tree/bad\xff name.bin", "x");
    std::filesystem::create_directories(dir / "tree/closed");
    std::filesystem::permissions(dir / "tree/closed", std::filesystem::perms::none);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir / "tree", std::filesystem::perms::all);
    // As an unprivileged user the folder cannot be opened (as root it could).
    std::string out;
    EXPECT_EQ(RunCli("--mode duplicate --root tree --db out.db --report out.html --log-dir logs", dir.path(),
                     &out, false, "setpriv --reuid=65534 --regid=65534 --clear-groups "),
              0)
        << out;
    EXPECT_NE(out.find("2 entries could not be read"), std::string::npos) << out;
    EXPECT_NE(dptest::ReadFile(dir / "out.html").find("2 entries could not be read"), std::string::npos);
    std::string logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "logs"))
        if (entry.is_regular_file())
            logs += dptest::ReadFile(entry.path());
    EXPECT_NE(logs.find("bad\\xFF name.bin"), std::string::npos);
    EXPECT_NE(logs.find((dir / "tree/closed").string()), std::string::npos);
}

// A similar run from a working folder that was removed (every path absolute) whose cache folder cannot be
// created keeps its features in memory and says so in its log.
TEST(DeruravadCli, SimilarRunWithoutWorkingFolderOrCacheFolder) {
    dptest::TempDir dir;
    const std::string photo = dptest::RandomBytes(100, 1);
    dptest::WriteFile(dir / "tree/a.bin", photo);
    dptest::WriteFile(dir / "tree/b.bin", photo);
    const char* source = std::getenv("DP_SOURCE_DIR");
    const std::string model =
        (std::filesystem::path(source ? source : ".") / "models" / "model1.onnx").string();
    const std::string args = "--mode similar --root '" + (dir / "tree").string() + "' --model '" + model +
                             "' --db '" + (dir / "out.db").string() + "' --report '" +
                             (dir / "out.html").string() + "' --log-dir '" + (dir / "logs").string() +
                             "' --cache-dir /proc/no/cache --use-cache 0";
    std::filesystem::create_directories(dir / "gone");
    std::string out;
    EXPECT_EQ(RunCli(args, dir.path(), &out, false, "cd gone && rmdir ../gone && "), 0) << out;
    EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'"), 1);
    std::string logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "logs"))
        if (entry.is_regular_file())
            logs += dptest::ReadFile(entry.path());
    EXPECT_NE(logs.find("cache folder cannot be created"), std::string::npos);
}

// The pictures a similar run keeps out of the comparison are said in the closing summary: those the
// skip rules turn away apart from those whose decode fails.
TEST(DeruravadCli, ImagesLeftOutOfASimilarRunAreSaid) {
    ASSERT_EQ(VIPS_INIT("deruravad_cli_test"), 0);
    dptest::TempDir dir;
    const fixtures::Image gradient = fixtures::MakeGradient(96, 64);
    dptest::WriteFile(dir / "tree/photo.jpg", fixtures::JpegBytes(gradient));
    dptest::WriteFile(dir / "tree/old.dib", fixtures::MakeBmp(32, 24, {}));
    // A sound header over pixel data that cannot be decoded.
    void* png = nullptr;
    size_t length = 0;
    fixtures::Check(vips_pngsave_buffer(gradient.get(), &png, &length, nullptr));
    std::string broken(static_cast<const char*>(png), length);
    g_free(png);
    std::fill(broken.begin() + 60, broken.end() - 12, '\x5a');
    dptest::WriteFile(dir / "tree/broken.png", broken);
    const char* source = std::getenv("DP_SOURCE_DIR");
    const std::string model =
        (std::filesystem::path(source ? source : ".") / "models" / "model1.onnx").string();
    std::string out;
    EXPECT_EQ(RunCli("--mode similar --root tree --db out.db --report out.html --log-dir logs --use-cache 0 "
                     "--model '" +
                         model + "'",
                     dir.path(), &out),
              0)
        << out;
    EXPECT_NE(out.find("\nImages left out: 1 skipped, 1 could not be decoded\n"), std::string::npos) << out;
}

// A similar run started from any folder, by a user with a fresh data folder, finds the model that the
// build placed beside the runner; a runner with no model anywhere says where it looked.
TEST(DeruravadCli, SimilarRunFindsItsModelFromAnyFolder) {
    dptest::TempDir dir;
    const std::string photo = dptest::RandomBytes(100, 1);
    dptest::WriteFile(dir / "tree/a.bin", photo);
    dptest::WriteFile(dir / "tree/b.bin", photo);
    const dptest::ScopedEnv data("LOCALAPPDATA", (dir / "appdata").c_str());
    std::string out;
    EXPECT_EQ(RunCli("--mode similar --root tree --db out.db --report out.html --log-dir logs --use-cache 0",
                     dir.path(), &out),
              0)
        << out;
    EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'"), 1);
    const std::filesystem::path beside =
        std::filesystem::path(Runner()).parent_path() / "models" / "model1.onnx";
    std::string logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "logs"))
        if (entry.is_regular_file())
            logs += dptest::ReadFile(entry.path());
    EXPECT_NE(logs.find("[Model] model=" + beside.string() + " source=lookup"), std::string::npos) << logs;

    // The same runner copied to a folder without models (it finds its library by its absolute run path).
    const std::filesystem::path lone = dir / "lone" / "deruravad_cli";
    std::filesystem::create_directories(lone.parent_path());
    std::filesystem::copy_file(Runner(), lone);
    std::filesystem::create_directories(dir / "work");
    std::string err;
    EXPECT_EQ(RunCli("--mode similar --root ../tree --db out.db --log-dir logs", dir / "work", &err, true, "",
                     lone.string()),
              4)
        << err;
    const std::string searched =
        "Default model file was not found. Searched: " + (dir / "lone" / "models" / "model1.onnx").string() +
        "; " + (dir / "appdata" / "Zazired Uvadevive Ruzere" / "models" / "model1.onnx").string() + "; " +
        (dir / "work" / "models" / "model1.onnx").string() + "\n";
    EXPECT_NE(err.find(searched), std::string::npos) << err;
}

// A database of another program is refused before anything is written to it.
TEST(DeruravadCli, ForeignDatabaseIsLeftAlone) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "tree/a.bin", "same");
    dptest::WriteFile(dir / "tree/b.bin", "same");
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "notes.db").c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h,
                           "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes(text) "
                           "VALUES('keep me');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    const std::string before = dptest::ReadFile(dir / "notes.db");
    std::string err;
    EXPECT_EQ(RunCli("--mode duplicate --root tree --db notes.db --report r.html --log-dir logs", dir.path(),
                     &err, true),
              3);
    EXPECT_NE(err.find("Not a database of this program: notes.db"), std::string::npos) << err;
    EXPECT_EQ(dptest::ReadFile(dir / "notes.db"), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "notes.db-wal"));
}

// The error stream and error-log lines of the runners numbered `names`, run in `dir` with "--log-dir logsN"
// and their error stream in "errN.txt".
std::string RunnerFailureText(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) {
        text += std::string("\nrunner ") + name + " stderr:\n" +
                dptest::ReadFile(dir / (std::string("err") + name + ".txt"));
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(dir / (std::string("logs") + name), ec))
            if (entry.path().filename().string().rfind("engine_error", 0) == 0)
                text += "runner " + std::string(name) + " " + entry.path().filename().string() + ":\n" +
                        dptest::ReadFile(entry.path());
    }
    return text;
}

// Two runner processes on one database, ten times: both succeed, a completed result is always there and
// the database stays sound.
TEST(DeruravadCli, TwoProcessesOnOneDatabase) {
    dptest::TempDir dir;
    for (int i = 0; i < 40; ++i)
        dptest::WriteFile(dir / "tree" / ("f" + std::to_string(i) + ".bin"),
                          dptest::RandomBytes(3000, i % 20));
    const std::string one = "'" + Runner() +
                            "' --mode duplicate --root tree --db out.db --report r1.html "
                            "--log-dir logs1 >/dev/null 2>err1.txt";
    const std::string two = "'" + Runner() +
                            "' --mode duplicate --root tree --db out.db --report r2.html "
                            "--log-dir logs2 >/dev/null 2>err2.txt";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string cmd = "cd '" + dir.path().string() + "' && { " + one + " & a=$!; " + two +
                                " & b=$!; wait $a; ra=$?; wait $b; rb=$?; echo $ra $rb; }";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[64] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        ASSERT_TRUE(read);
        // A failed runner shows what it said and what its error log holds.
        EXPECT_STREQ(line, "0 0\n") << RunnerFailureText(dir.path(), {"1", "2"});
        EXPECT_GE(QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'"),
                  1);
        EXPECT_EQ(QueryInt(dir / "out.db",
                           "SELECT count(*) FROM result_group_items i JOIN scan_sessions s ON "
                           "s.session_id = i.session_id WHERE s.status = 'completed'") %
                      40,
                  0);
    }
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "out.db").c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA integrity_check;", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(h);
}

// A run whose roots cannot all be walked fails with status 2 and one line naming the root, before the
// database is touched: the earlier result stays byte for byte.
TEST(DeruravadCli, UnusableRootsFailBeforeAnythingIsWritten) {
    dptest::TempDir dir;
    const std::string data = dptest::RandomBytes(5000, 7);
    dptest::WriteFile(dir / "tree/a.bin", data);
    dptest::WriteFile(dir / "tree/b.bin", data);
    dptest::WriteFile(dir / "file.txt", "x");
    std::filesystem::create_directories(dir / "closed");
    std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);  // 0700, root's
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string common = " --db out.db --report out.html --log-dir logs";
    std::string out;
    ASSERT_EQ(RunCli("--mode duplicate --root tree" + common, dir.path(), &out), 0) << out;
    std::filesystem::permissions(dir / "out.db", std::filesystem::perms::all);
    const std::string before = dptest::ReadFile(dir / "out.db");

    struct Case {
        std::string root;
        std::string message;
        std::string prefix;
    };
    const std::string tree = (dir / "tree").string();
    const Case cases[] = {
        {(dir / "missing").string(), "Scan root does not exist: " + (dir / "missing").string(), ""},
        {(dir / "file.txt").string(), "Scan root is not a folder: " + (dir / "file.txt").string(), ""},
        {";;;", "No scan root given", ""},
        {" ", "No scan root given", ""},
        {tree + ";" + tree + "/x;y", "Scan root does not exist: " + tree + "/x", ""},
        {(dir / "closed").string(), "Scan root cannot be read: " + (dir / "closed").string(),
         "setpriv --reuid=65534 --regid=65534 --clear-groups "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        std::string err;
        EXPECT_EQ(
            RunCli("--mode duplicate --root '" + c.root + "'" + common, dir.path(), &err, true, c.prefix), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(dptest::ReadFile(dir / "out.db"), before);
    }
}

}  // namespace
