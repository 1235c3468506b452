#pragma once

// Holds a program that a test starts at one step, so that the test can change the disk (or end the
// program) at that very step: the program reports its process id through one pipe when it reached the
// step and waits on another until the test lets it go. The step is the first open of one file when the
// program runs with the preloaded library of open_hold_preload.c, or a seam of a test program that calls
// HoldHere.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runner_process.h"

namespace dptest {

// The preloaded library, built beside the test programs.
inline std::string OpenHoldLibrary() {
    const char* bin = std::getenv("DP_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/tests/tools/libdp_open_hold.so";
}

// The test's side of a hold: the two pipes, whose program ends a started program inherits (named in
// DP_HOLD_REACHED_FD and DP_HOLD_RELEASE_FD) and whose test ends it does not.
class ProcessHold {
public:
    ProcessHold() {
        if (::pipe2(reached_, 0) != 0 || ::pipe2(release_, 0) != 0)
            return;
        ::fcntl(reached_[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(release_[1], F_SETFD, FD_CLOEXEC);
        ok_ = true;
    }
    ~ProcessHold() {
        for (int* fd : {&reached_[0], &reached_[1], &release_[0], &release_[1]})
            Close(fd);
    }
    ProcessHold(const ProcessHold&) = delete;
    ProcessHold& operator=(const ProcessHold&) = delete;

    bool ok() const { return ok_; }
    // The variables that name the program's ends.
    std::vector<std::pair<std::string, std::string>> Environment() const {
        return {{"DP_HOLD_REACHED_FD", std::to_string(reached_[1])},
                {"DP_HOLD_RELEASE_FD", std::to_string(release_[0])}};
    }
    // Once the program is started: the test keeps only its own ends, so that the program's end shows.
    void ProgramStarted() {
        Close(&reached_[1]);
        Close(&release_[0]);
    }
    // Waits until the program is at the step (true, its process id in *held) or ended without it.
    bool WaitReached(pid_t* held) {
        ssize_t got = 0;
        while ((got = ::read(reached_[0], held, sizeof(*held))) < 0 && errno == EINTR) {
        }
        Close(&reached_[0]);
        return got == static_cast<ssize_t>(sizeof(*held));
    }
    // Lets the program go on.
    void Release() { Close(&release_[1]); }

private:
    static void Close(int* fd) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }

    int reached_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    bool ok_ = false;
};

// The program's side, for a seam of a test program started with a ProcessHold's variables: reports the
// step and returns when the test lets the program go. Only the first call holds.
inline void HoldHere() {
    static bool held = false;
    const char* reached = std::getenv("DP_HOLD_REACHED_FD");
    const char* release = std::getenv("DP_HOLD_RELEASE_FD");
    if (held || !reached || !release)
        return;
    held = true;
    const pid_t self = ::getpid();
    const int reachedFd = std::atoi(reached), releaseFd = std::atoi(release);
    while (::write(reachedFd, &self, sizeof(self)) < 0 && errno == EINTR) {
    }
    ::close(reachedFd);
    char byte = 0;
    while (::read(releaseFd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(releaseFd);
}

// RunCli with the runner held at the first open of a path that ends with `suffix`: at that open `atHold`
// runs with the runner's process id while the runner waits. `reached` tells whether the runner came to the
// open. Returns the exit code, -1 when the runner could not be started or did not exit.
inline int RunCliHeldAtOpen(const std::string& args, const std::filesystem::path& cwd,
                            const std::string& prefix, const std::string& suffix,
                            const std::function<void(pid_t held)>& atHold, std::string* out, bool* reached) {
    *reached = false;
    ProcessHold hold;
    if (!hold.ok())
        return -1;
    std::string variables;
    for (const auto& [name, value] : hold.Environment())
        variables += name + "=" + value + " ";
    // A sanitizer build accepts a preloaded library ahead of its runtime only when told so.
    const std::string cmd =
        "cd '" + cwd.string() +
        "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD='" +
        OpenHoldLibrary() + "' DP_HOLD_OPEN_SUFFIX='" + suffix + "' " + variables + prefix + "'" + Runner() +
        "' " + args + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    hold.ProgramStarted();
    if (!pipe)
        return -1;
    pid_t held = 0;
    if (hold.WaitReached(&held)) {
        *reached = true;
        atHold(held);
    }
    hold.Release();
    return ReadToExit(pipe, out);
}

}  // namespace dptest
