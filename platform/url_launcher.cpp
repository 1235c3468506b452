/*
 * Starts xdg-open through posix_spawnp with the address as its only argument and the current
 * environment, then blocks until it ends and turns the outcome into one integer code. The
 * one-argument overload passes a null reason, so the fail lambda skips the text and only returns
 * the code.
 */
#include "platform/url_launcher.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

int OpenUrlInDefaultBrowser(const std::string& url) {
    return OpenUrlInDefaultBrowser(url, nullptr);
}

int OpenUrlInDefaultBrowser(const std::string& url, std::string* reason) {
    const auto fail = [reason](int result, std::string text) {
        if (reason)
            *reason = std::move(text);
        return result;
    };
    // Only web addresses: nothing that xdg-open could take as an option or a local file to run.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        return fail(EINVAL, "not a web address");
    std::string program = "xdg-open";
    std::string argument = url;
    // posix_spawnp takes non-const char pointers, so mutable string copies back argv, which ends
    // with the null the call requires.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawnError = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (spawnError != 0)
        return fail(spawnError, "xdg-open could not be started: " + std::string(std::strerror(spawnError)));
    int status = 0;
    // An interrupted wait is retried; any other wait error is returned with its errno.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            const int waitError = errno;
            return fail(waitError,
                        "xdg-open could not be waited for: " + std::string(std::strerror(waitError)));
        }
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0)
            return 0;
        return fail(WEXITSTATUS(status),
                    "xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status))
        return fail(128 + WTERMSIG(status),
                    "xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
    return fail(EINVAL, "xdg-open ended without a status");
}

}  // namespace platform
