#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/pending_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> EntriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Both kinds of pending file (unnamed, and the named one of file systems without unnamed files) appear only
// under the name they are given, replace an earlier file there, and leave nothing behind when dropped.
TEST(PendingFile, AppearsOnlyWhenPublishedAndLeavesNothingWhenDropped) {
    const mode_t oldMask = ::umask(027);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        dptest::TempDir dir;
        dptest::WriteFile(dir / "victim.txt", "keep me");
        dptest::WriteFile(dir / "r.html", "earlier");
        fs::create_symlink("victim.txt", dir / "link.html");
        const std::set<std::string> before = EntriesOf(dir.path());

        platform::PendingFile page;
        ASSERT_EQ(page.Create(dir.path().string(), "r.html", unnamed), 0);
        ASSERT_EQ(::write(page.fd(), "page", 4), 4);
        EXPECT_EQ(EntriesOf(dir.path()).size(), before.size() + (unnamed ? 0 : 1));
        ASSERT_EQ(page.Publish((dir / "r.html").string()), 0);
        EXPECT_EQ(dptest::ReadFile(dir / "r.html"), "page");
        EXPECT_EQ(fs::status(dir / "r.html").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(EntriesOf(dir.path()), before);

        // Given a new name, and given a link's name: the link itself is replaced, its target kept.
        for (const char* name : {"new.html", "link.html"}) {
            platform::PendingFile other;
            ASSERT_EQ(other.Create(dir.path().string(), name, unnamed), 0);
            ASSERT_EQ(::write(other.fd(), name, 1), 1);
            ASSERT_EQ(other.Publish((dir / name).string()), 0);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
        }
        EXPECT_EQ(dptest::ReadFile(dir / "victim.txt"), "keep me");

        const std::set<std::string> published = EntriesOf(dir.path());
        {
            platform::PendingFile dropped;
            ASSERT_EQ(dropped.Create(dir.path().string(), "r.html", unnamed), 0);
            ASSERT_EQ(::write(dropped.fd(), "half", 4), 4);
        }
        EXPECT_EQ(EntriesOf(dir.path()), published);
        EXPECT_EQ(dptest::ReadFile(dir / "r.html"), "page");
    }
    ::umask(oldMask);
}

// A missing folder gives the system's error, and nothing is made.
TEST(PendingFile, MissingFolderIsAnError) {
    dptest::TempDir dir;
    platform::PendingFile page;
    EXPECT_EQ(page.Create((dir / "missing").string(), "r.html"), ENOENT);
    EXPECT_EQ(page.Publish((dir / "r.html").string()), EBADF);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
