/*
 * Tests OpenUrlInDefaultBrowser against a shell script named xdg-open that is placed in a
 * temporary bin folder, with PATH set to that folder alone. The script writes its arguments to an
 * args file and exits with a chosen code. The tests then check the exact argument list and that
 * the return value is the exit status, EINVAL or ENOENT.
 */
#include "platform/url_launcher.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Puts a stand-in xdg-open first on PATH that records its arguments and exits with the given code.
void InstallFakeXdgOpen(const dptest::TempDir& dir, int exitCode) {
    const auto script = dir / "bin/xdg-open";
    // printf '%s|' writes each argument followed by a bar, so a single argument u yields exactly
    // "u|", and a split URL would show extra bars.
    dptest::WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + (dir / "args").string() + "\"\nexit " +
                                  std::to_string(exitCode) + "\n");
    // owner_all includes execute permission, without which the script could not be run.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TEST(UrlLauncherTest, PassesUrlAsOneArgumentAndReportsExitStatus) {
    dptest::TempDir dir;
    dptest::ScopedEnv path("PATH", (dir / "bin").c_str());
    InstallFakeXdgOpen(dir, 0);
    // The &, $( ) and the space would split the URL or run touch if it went through a shell. The
    // checks below require one intact argument and no file x.
    const std::string url = "https://example.invalid/auth?a=1&b=$(touch x) c";
    EXPECT_EQ(platform::OpenUrlInDefaultBrowser(url), 0);
    EXPECT_EQ(dptest::ReadFile(dir / "args"), url + "|");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));

    InstallFakeXdgOpen(dir, 3);
    std::string reason;
    EXPECT_EQ(platform::OpenUrlInDefaultBrowser("http://127.0.0.1/", &reason), 3);
    EXPECT_EQ(reason, "xdg-open exited with status 3");
}

TEST(UrlLauncherTest, RefusesNonWebAddressesAndMissingProgram) {
    dptest::TempDir dir;
    dptest::ScopedEnv path("PATH", (dir / "bin").c_str());
    InstallFakeXdgOpen(dir, 0);
    for (const char* url : {"--help", "file:///etc/passwd", "/bin/sh", ""})
        EXPECT_EQ(platform::OpenUrlInDefaultBrowser(url), EINVAL) << url;
    // No args file shows the script never ran for any of the refused inputs.
    EXPECT_FALSE(std::filesystem::exists(dir / "args"));

    dptest::ScopedEnv empty("PATH", (dir / "nothing").c_str());
    std::string reason;
    // PATH now names an empty folder, so launching fails with ENOENT and the reason carries the
    // system's error text.
    EXPECT_EQ(platform::OpenUrlInDefaultBrowser("https://example.invalid/", &reason), ENOENT);
    EXPECT_EQ(reason, "xdg-open could not be started: No such file or directory");
    EXPECT_EQ(platform::OpenUrlInDefaultBrowser("file:///etc/passwd", &reason), EINVAL);
    EXPECT_EQ(reason, "not a web address");
}

}  // namespace
