#pragma once

// Helpers of the delete tests: the private trash home (private_trash_home.h), mounts made by the test, and
// running an operation as an unprivileged user (tests run as root, which ignores permissions).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "deruravad/delete_records.h"
#include "platform/trash.h"
#include "private_trash_home.h"
#include "test_support.h"

namespace dptest {

// A file system mounted by the test on a folder of its own; not mounted when the process may not mount.
class ScopedMount {
public:
    ScopedMount(const std::filesystem::path& at, const char* type) : at_(at) {
        std::filesystem::create_directories(at);
        mounted_ = ::mount("dptest", at.c_str(), type, 0, nullptr) == 0;
    }
    // Binds source (a file or a folder) onto at, which exists and is of the same kind.
    ScopedMount(const std::filesystem::path& source, const std::filesystem::path& at) : at_(at) {
        mounted_ = ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~ScopedMount() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

inline dev_t DeviceOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Runs the operation in a child process as the user "nobody" and returns its category and message.
inline std::pair<std::string, std::string> RunAsNobody(const std::function<DP::DeleteItemProgress()>& op) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {"pipe failed", ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const DP::DeleteItemProgress r = op();
        const std::string text = r.errorCategory + '\n' + r.errorMessage;
        const ssize_t written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto cut = text.find('\n');
    if (cut == std::string::npos)
        return {"child failed", std::to_string(status)};
    return {text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace dptest
