#pragma once

// Holds a program that a test starts at the first open of one file, so that the test can change the disk
// (or end the program) at that very step: the program runs with the preloaded library of
// open_hold_preload.c, which reports its process id through one pipe when it reached the open and waits on
// another until the test lets it go.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "runner_process.h"

namespace dptest {

// The preloaded library, built beside the test programs.
inline std::string OpenHoldLibrary() {
    const char* bin = std::getenv("DP_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/tests/tools/libdp_open_hold.so";
}

// RunCli with the runner held at the first open of a path that ends with `suffix`: at that open `atHold`
// runs with the runner's process id while the runner waits. `reached` tells whether the runner came to the
// open. Returns the exit code, -1 when the runner could not be started or did not exit.
inline int RunCliHeldAtOpen(const std::string& args, const std::filesystem::path& cwd,
                            const std::string& prefix, const std::string& suffix,
                            const std::function<void(pid_t held)>& atHold, std::string* out, bool* reached) {
    *reached = false;
    int reachedPipe[2];
    int releasePipe[2];
    if (::pipe2(reachedPipe, 0) != 0)
        return -1;
    if (::pipe2(releasePipe, 0) != 0) {
        ::close(reachedPipe[0]);
        ::close(reachedPipe[1]);
        return -1;
    }
    // The program keeps the writing end of the first pipe and the reading end of the second.
    ::fcntl(reachedPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(releasePipe[1], F_SETFD, FD_CLOEXEC);
    // A sanitizer build accepts a preloaded library ahead of its runtime only when told so.
    const std::string cmd =
        "cd '" + cwd.string() +
        "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD='" +
        OpenHoldLibrary() + "' DP_HOLD_OPEN_SUFFIX='" + suffix +
        "' DP_HOLD_REACHED_FD=" + std::to_string(reachedPipe[1]) +
        " DP_HOLD_RELEASE_FD=" + std::to_string(releasePipe[0]) + " " + prefix + "'" + Runner() + "' " +
        args + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ::close(reachedPipe[1]);
    ::close(releasePipe[0]);
    if (!pipe) {
        ::close(reachedPipe[0]);
        ::close(releasePipe[1]);
        return -1;
    }
    // The program's id when it is at the open; the end of the pipe when it ended without it.
    pid_t held = 0;
    ssize_t got = 0;
    while ((got = ::read(reachedPipe[0], &held, sizeof(held))) < 0 && errno == EINTR) {
    }
    ::close(reachedPipe[0]);
    if (got == static_cast<ssize_t>(sizeof(held))) {
        *reached = true;
        atHold(held);
    }
    ::close(releasePipe[1]);
    return ReadToExit(pipe, out);
}

}  // namespace dptest
