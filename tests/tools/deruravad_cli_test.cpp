// Runs the shipped command-line runner as a separate process, as scripts/run.sh does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include "test_support.h"

namespace {

std::string Runner() {
    const char* bin = std::getenv("DP_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/tools/deruravad_cli";
}

// Runs the runner with the arguments (already quoted), returns its exit code and fills its stdout.
int RunCli(const std::string& args, const std::filesystem::path& cwd, std::string* out) {
    const std::string cmd = "cd '" + cwd.string() + "' && '" + Runner() + "' " + args + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out->append(buf, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long long QueryInt(const std::filesystem::path& db, const char* sql) {
    sqlite3* h = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return value;
}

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

}  // namespace
