// A folder opened by a path through which no link may lead: with openat2 and with the walk one name at a
// time that kernels without openat2 get, a link anywhere on the way fails the open.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "platform/no_link_open.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenFolderWithoutLinks, OpensOnlyAFolderReachedWithoutALink) {
    dptest::TempDir dir;
    fs::create_directories(dir / "a/b/c");
    dptest::WriteFile(dir / "a/file", "x");
    fs::create_directory_symlink(dir / "a/b", dir / "a/link");
    struct stat real {};
    ASSERT_EQ(::stat((dir / "a/b/c").c_str(), &real), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {(dir / "a/b/c").string(), 0},
        {(dir / "a/b/c/").string(), 0},
        {(dir / "a/link/c").string(), ELOOP},
        {(dir / "a/link").string(), ELOOP},
        {(dir / "a/file/c").string(), ENOTDIR},
        {(dir / "a/missing/c").string(), ENOENT},
        {"relative/path", EINVAL},
    };
    for (const auto open : {&platform::OpenFolderWithoutLinks, &platform::OpenFolderStepByStep}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            platform::UniqueFd folder;
            ASSERT_EQ(open(c.path, &folder), c.error);
            ASSERT_EQ(folder.valid(), c.error == 0);
            if (c.error == 0) {
                struct stat st {};
                ASSERT_EQ(::fstat(folder.get(), &st), 0);
                EXPECT_TRUE(st.st_dev == real.st_dev && st.st_ino == real.st_ino);
            }
        }
    }
}

}  // namespace
