// Moves to the freedesktop trash, always into a private trash (HOME and XDG_DATA_HOME point at a temporary
// folder before GLib's first use), never the user's.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "delete/trash_context.h"
#include "delete_test_support.h"
#include "deruravad/delete_file_operation.h"

namespace fs = std::filesystem;
using DP::DpuiDeleteFileOperation;

namespace {

const dptest::PrivateTrashHome& g_recycleTrashHome = dptest::PrivateTrashHome::Instance();

class RecycleBinMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Refuse to go on unless the trash in use is the private one on the test files' file system.
        ASSERT_TRUE(g_recycleTrashHome.InUse()) << platform::HomeTrashFolder();
        ASSERT_EQ(dptest::DeviceOf(dir_.path()), dptest::DeviceOf(g_recycleTrashHome.home()));
        fs::remove_all(g_recycleTrashHome.trashFolder());
        context_ = DpuiDeleteFileOperation::CreateTrashContext();
    }
    std::vector<std::string> TrashedNames(const fs::path& trash) const {
        std::vector<std::string> names;
        if (fs::exists(trash / "files"))
            for (const auto& e : fs::directory_iterator(trash / "files"))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    dptest::TempDir dir_;
    std::shared_ptr<DP::DeleteTrashContext> context_;
};

TEST_F(RecycleBinMoveTest, FileLandsInHomeTrashWithItsTrashInfo) {
    const fs::path file = dir_ / "my photo%.jpg";
    dptest::WriteFile(file, "content");
    const auto r = DpuiDeleteFileOperation::DeleteToRecycleBin(file.string());
    EXPECT_TRUE(r.success) << r.errorMessage;
    EXPECT_EQ(r.path, file.string());
    EXPECT_EQ(r.sizeBytes, 0u);
    EXPECT_TRUE(r.errorCategory.empty());
    EXPECT_FALSE(fs::exists(file));

    const fs::path trash = g_recycleTrashHome.trashFolder();
    EXPECT_EQ(dptest::ReadFile(trash / "files" / "my photo%.jpg"), "content");
    const std::string info = dptest::ReadFile(trash / "info" / "my photo%.jpg.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\n"), std::string::npos) << info;
    const std::string encoded = (dir_.path() / "my%20photo%25.jpg").string();
    EXPECT_NE(info.find("Path=" + encoded + "\n"), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")))
        << info;
}

TEST_F(RecycleBinMoveTest, TwoFilesOfOneNameBothSurvive) {
    dptest::WriteFile(dir_ / "a/same.txt", "first");
    dptest::WriteFile(dir_ / "b/same.txt", "second");
    EXPECT_TRUE(
        DpuiDeleteFileOperation::DeleteToRecycleBin((dir_ / "a/same.txt").string(), context_.get()).success);
    EXPECT_TRUE(
        DpuiDeleteFileOperation::DeleteToRecycleBin((dir_ / "b/same.txt").string(), context_.get()).success);
    const auto names = TrashedNames(g_recycleTrashHome.trashFolder());
    ASSERT_EQ(names.size(), 2u);
    std::vector<std::string> contents;
    for (const auto& n : names)
        contents.push_back(dptest::ReadFile(g_recycleTrashHome.trashFolder() / "files" / n));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(RecycleBinMoveTest, RefusalsBeforeTheTrashIsTouched) {
    struct Case {
        std::string path;
        bool withContext;
        std::string category, message;
    } cases[] = {
        {(dir_ / "missing.txt").string(), true, "not_found",
         "path_validation: Win32 error 2 (No such file or directory)"},
        {(dir_ / "missing/deeper.txt").string(), true, "not_found",
         "path_validation: Win32 error 2 (No such file or directory)"},
        {"", false, "not_found", "empty path"},
        {(dir_ / "x.txt").string(), false, "unknown", "trash context is null"},
        {std::string("bad\0name", 8), true, "unknown", "path conversion failed"},
    };
    dptest::WriteFile(dir_ / "x.txt", "x");
    for (const auto& c : cases) {
        const auto r =
            DpuiDeleteFileOperation::DeleteToRecycleBin(c.path, c.withContext ? context_.get() : nullptr);
        EXPECT_FALSE(r.success) << c.path;
        EXPECT_EQ(r.errorCategory, c.category) << c.path;
        EXPECT_EQ(r.errorMessage, c.message) << c.path;
        EXPECT_EQ(r.path, c.path);
    }
    EXPECT_TRUE(fs::exists(dir_ / "x.txt"));
    EXPECT_TRUE(TrashedNames(g_recycleTrashHome.trashFolder()).empty());
}

TEST_F(RecycleBinMoveTest, SymbolicLinkGoesAsItselfAndItsTargetStays) {
    dptest::WriteFile(dir_ / "target.txt", "kept");
    fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
    EXPECT_TRUE(
        DpuiDeleteFileOperation::DeleteToRecycleBin((dir_ / "link.txt").string(), context_.get()).success);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link.txt")));
    EXPECT_EQ(dptest::ReadFile(dir_ / "target.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(g_recycleTrashHome.trashFolder() / "files/link.txt"));
}

TEST_F(RecycleBinMoveTest, FolderFormTrashesOnlyTheDirectFiles) {
    dptest::WriteFile(dir_ / "f/one.txt", "1");
    dptest::WriteFile(dir_ / "f/.hidden", "2");
    dptest::WriteFile(dir_ / "f/sub/deep.txt", "3");
    fs::create_directory_symlink(dir_ / "f/sub", dir_ / "f/sublink");
    const auto r =
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "f").string(), context_.get());
    EXPECT_TRUE(r.success) << r.errorMessage;
    EXPECT_EQ(r.path, (dir_ / "f").string());
    EXPECT_EQ(TrashedNames(g_recycleTrashHome.trashFolder()), (std::vector<std::string>{".hidden", "one.txt"}));
    EXPECT_TRUE(fs::exists(dir_ / "f/sub/deep.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "f/sublink"));
}

TEST_F(RecycleBinMoveTest, FolderFormStopsAtTheFirstFailingFileKeepingThoseBefore) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        dptest::WriteFile(dir_ / "f" / name, name);
    int calls = 0;
    DP::DeleteTrashContext failingThird([&calls](const std::string& path, platform::TrashFailure* failure) {
        if (++calls == 3) {
            failure->kind = platform::TrashErrorKind::Busy;
            failure->message = "held open";
            return false;
        }
        return platform::MoveToTrash(path, failure);
    });
    const auto r =
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "f").string(), &failingThird);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.path, (dir_ / "f").string());
    EXPECT_EQ(r.errorCategory, "file_in_use");
    EXPECT_EQ(r.errorMessage, "held open");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(TrashedNames(g_recycleTrashHome.trashFolder()).size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "f"), fs::directory_iterator()), 3);
}

TEST_F(RecycleBinMoveTest, FolderFormWithoutContextFailsAtTheFirstFile) {
    dptest::WriteFile(dir_ / "f/a", "a");
    fs::create_directory(dir_ / "empty");
    const auto r =
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "f").string(), nullptr);
    EXPECT_EQ(r.errorMessage, "trash context is null");
    EXPECT_TRUE(
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "empty").string(), nullptr)
            .success);
}

// A file on another mount goes to that mount's own trash by a rename, never to the home trash by a copy.
TEST_F(RecycleBinMoveTest, FileOnAnotherMountUsesThatMountsTrash) {
    dptest::ScopedMount mount(dir_ / "ram", "ramfs");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a ramfs here";
    dptest::WriteFile(dir_ / "ram/file.bin", "on the mount");
    struct stat before {};
    ASSERT_EQ(::stat((dir_ / "ram/file.bin").c_str(), &before), 0);
    const auto r =
        DpuiDeleteFileOperation::DeleteToRecycleBin((dir_ / "ram/file.bin").string(), context_.get());
    ASSERT_TRUE(r.success) << r.errorMessage;
    const fs::path trashed = dir_ / ("ram/.Trash-" + std::to_string(::getuid())) / "files/file.bin";
    struct stat after {};
    ASSERT_EQ(::stat(trashed.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // renamed, not copied
    EXPECT_TRUE(TrashedNames(g_recycleTrashHome.trashFolder()).empty());
}

// GIO keeps no trash on system-internal mounts such as tmpfs: the file stays and GIO's text is reported.
TEST_F(RecycleBinMoveTest, MountWithoutTrashIsUnknownWithGiosText) {
    dptest::ScopedMount mount(dir_ / "tmp", "tmpfs");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    dptest::WriteFile(dir_ / "tmp/file.bin", "stays");
    const auto r =
        DpuiDeleteFileOperation::DeleteToRecycleBin((dir_ / "tmp/file.bin").string(), context_.get());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorCategory, "unknown");
    EXPECT_NE(r.errorMessage.find("not supported"), std::string::npos) << r.errorMessage;
    EXPECT_EQ(dptest::ReadFile(dir_ / "tmp/file.bin"), "stays");
    EXPECT_TRUE(TrashedNames(g_recycleTrashHome.trashFolder()).empty());
}

}  // namespace
