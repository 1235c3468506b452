#pragma once

// Running peer tools beside our runner: wall time, processor time and peak memory of a child process, and
// installing a Debian package when its tool is missing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

struct ToolRun {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKiB = 0;
    int exitCode = -1;  // -1 when the tool could not start or did not exit normally
};

// Measures through GNU time where it is installed. A child's peak memory counts the memory of the process it
// was started from, up to its exec: started from a benchmark that holds a tree's reference or the image
// libraries, every tool would show at least the benchmark's own size. GNU time is a small process.
inline constexpr const char* kTimeTool = "/usr/bin/time";

// Runs argv (looked up on PATH) with stdout to `stdoutPath` and stderr discarded. Writes still pending from
// earlier steps (a removed database, another tool's output) are flushed first: no run pays for the
// write-back of another.
inline ToolRun RunTool(std::vector<std::string> argv, const std::filesystem::path& stdoutPath) {
    ::sync();
    ToolRun run;
    const bool timed = ::access(kTimeTool, X_OK) == 0;
    const std::filesystem::path usagePath = stdoutPath.string() + ".usage";
    if (timed)
        argv.insert(argv.begin(), {kTimeTool, "-f", "%U %S %M", "-o", usagePath.string()});
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (timed) {
        // The last line is the tool's own "user system peak-KiB" (a line before it tells of a signal).
        double user = 0;
        double system = 0;
        long peak = 0;
        std::ifstream in(usagePath);
        std::string line;
        for (std::string next; std::getline(in, next);)
            line = next;
        if (std::sscanf(line.c_str(), "%lf %lf %ld", &user, &system, &peak) == 3) {
            run.cpuSeconds = user + system;
            run.peakKiB = peak;
        } else {
            run.exitCode = -1;
        }
        std::filesystem::remove(usagePath);
    }
    return run;
}

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Installs the Debian packages (which are also the tool names) that are not on PATH yet.
inline void EnsureTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const auto& tool : tools)
        if (!HaveTool(tool))
            missing += " " + tool;
    if (missing.empty())
        return;
    std::fprintf(stderr, "[bench] installing%s\n", missing.c_str());
    const std::string cmd = "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq" + missing + " >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "[bench] could not install%s\n", missing.c_str());
}

}  // namespace bench
