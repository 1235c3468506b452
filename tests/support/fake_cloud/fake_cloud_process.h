#pragma once

// The runner as a process of its own against a fake provider (tests/tools/fake_cloud_runner) serving the
// items of a scenario text (FakeCloudScenario::AddFromText), with the accounts and results of every run
// kept in one application data folder, as a user's are from one run to the next.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fake_cloud_scenario.h"
#include "runner_process.h"
#include "test_support.h"

namespace dptest {

// The text as one word of a shell command line.
inline std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

class FakeCloudProcess {
public:
    explicit FakeCloudProcess(const std::string& scenario) {
        WriteFile(dir_ / "scenario.txt", scenario);
        items_.AddFromText(scenario);
    }

    // Runs the runner's arguments (already quoted; "{account}", "{db}" and "{id:/path}" as the tool reads
    // them); returns its exit code and fills its standard output and error.
    // toolOptions go to the tool itself ("--fault ...", shell words).
    int Run(const std::string& provider, const std::string& args, std::string* out,
            const std::string& toolOptions = "") const {
        return RunTool(provider, toolOptions.empty() ? "" : toolOptions + " ", args, out);
    }
    // The cloud delete of the items selected in the session, against a fresh account of the scenario (the
    // tool's "targets=", "failed" and "left" lines in *out).
    int DeleteSelected(const std::string& provider, const std::string& session, std::string* out) const {
        return RunTool(provider, "--delete-selected " + ShellWord(session) + " ", "", out);
    }

    // The database of the accounts and the runs' results.
    std::filesystem::path Db() const { return dir_ / "appdata" / "local.db"; }
    // The fake's own id of the item at the path (the provider's, but for Dropbox's "id:" in front).
    std::string IdOf(const std::string& path) const {
        const auto item = items_.FindByPath(path);
        return item ? item->id : std::string();
    }

private:
    int RunTool(const std::string& provider, const std::string& toolOptions, const std::string& args,
                std::string* out) const {
        const std::string bin = std::getenv("DP_BINARY_DIR") ? std::getenv("DP_BINARY_DIR") : ".";
        return RunCli("--provider " + provider + " --scenario " +
                          ShellWord((dir_ / "scenario.txt").string()) + " --app-data " +
                          ShellWord((dir_ / "appdata").string()) + " " + toolOptions + "-- " + args,
                      dir_.path(), out, false, "", bin + "/tests/tools/fake_cloud_runner");
    }

    TempDir dir_;
    FakeCloudScenario items_;
};

}  // namespace dptest
