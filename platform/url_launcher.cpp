#include "platform/url_launcher.h"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

int OpenUrlInDefaultBrowser(const std::string& url) {
    // Only web addresses: nothing that xdg-open could take as an option or a local file to run.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        return EINVAL;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawnError = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (spawnError != 0)
        return spawnError;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return EINVAL;
}

}  // namespace platform
