#pragma once

// A delete run in a process of its own: the test program starts itself again, running only one of its
// disabled helper tests, which reads what to delete from the environment.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "delete_test_support.h"
#include "deruravad/delete_records.h"

namespace dptest {

using HelperEnvironment = std::vector<std::pair<std::string, std::string>>;

// Starts the helper test `helper` ("Suite.DISABLED_Name") with the database, session, policy and
// destination folder in DP_CRASH_DB, DP_CRASH_SESSION, DP_CRASH_POLICY and DP_CRASH_DEST, this program's
// private trash home, and the further variables of `env`.
inline pid_t StartHelperTest(const std::string& helper, const std::string& db, std::int64_t session,
                             DP::DeletePolicy policy, const std::filesystem::path& dest,
                             const HelperEnvironment& env) {
    const std::string sessionText = std::to_string(session);
    const std::string policyText = std::to_string(static_cast<int>(policy));
    const std::string filter = "--gtest_filter=" + helper;
    const std::string trashHome = PrivateTrashHome::Instance().home().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DP_CRASH_DB", db.c_str(), 1);
        ::setenv("DP_CRASH_SESSION", sessionText.c_str(), 1);
        ::setenv("DP_CRASH_POLICY", policyText.c_str(), 1);
        ::setenv("DP_CRASH_DEST", dest.c_str(), 1);
        ::setenv("DP_TEST_TRASH_HOME", trashHome.c_str(), 1);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const char* argv[] = {"helper", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
        ::execv("/proc/self/exe", const_cast<char**>(argv));
        ::_exit(127);
    }
    return pid;
}

}  // namespace dptest
