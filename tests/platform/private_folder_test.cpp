// The sweep of abandoned private folders removes only what a private folder's maker leaves: a folder of
// the prefix on the parent's own mount whose lock no one holds. A folder bind-mounted at such a name stays
// whole, even when its source lies on the parent's file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/mount.h>

#include "platform/private_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "dp-db-check-";

TEST(PrivateFolderSweep, BindMountedFolderOfThePrefixStaysWhole) {
    dptest::TempDir dir;
    const fs::path parent = dir / "tmp";
    const fs::path source = dir / "source";
    dptest::WriteFile(source / "keep.txt", "keep");
    dptest::WriteFile(parent / "dp-db-check-abandoned/check.db", "left by a killed check");
    const fs::path bound = parent / "dp-db-check-bound";
    fs::create_directories(bound);
    if (::mount(source.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "this process may not mount";
    platform::PrivateFolder live;
    ASSERT_EQ(live.Create(parent.string(), kPrefix), 0);
    dptest::WriteFile(fs::path(live.path()) / "check.db", "in use");

    platform::RemoveAbandonedFolders(parent.string(), kPrefix);
    ::umount2(bound.c_str(), MNT_DETACH);

    EXPECT_EQ(dptest::ReadFile(source / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(parent / "dp-db-check-abandoned"));
    EXPECT_EQ(dptest::ReadFile(fs::path(live.path()) / "check.db"), "in use");
}

}  // namespace
