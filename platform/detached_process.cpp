/*
 * Starts a program detached. A forked intermediate process calls posix_spawn and exits at once;
 * the caller reaps it, and its exit status carries posix_spawn's error back.
 */
#include "platform/detached_process.h"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool SpawnDetached(const std::vector<std::string>& argv, int* error) {
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    if (argv.empty() || argv[0].empty())
        return fail(EINVAL);
    // Everything the intermediate process needs is prepared before fork.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t intermediate = ::fork();
    if (intermediate < 0)
        return fail(errno);
    if (intermediate == 0) {
        pid_t child = 0;
        // _exit skips the atexit handlers and stdio buffers inherited from the parent. A failure
        // sets bit 0x80, so even an error number that is a multiple of 128 exits nonzero: ENOENT
        // (2) exits as 130, and the caller's code & 0x7F gives 2 back.
        const int rc = ::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ);
        ::_exit(rc == 0 ? 0 : (rc & 0x7F) | 0x80);
    }
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(errno);
    }
    if (!WIFEXITED(status))
        return fail(ECHILD);
    const int code = WEXITSTATUS(status);
    if (code != 0)
        return fail(code & 0x7F);
    return true;
}

}  // namespace platform
