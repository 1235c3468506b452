// Moves to the freedesktop trash, always into a private trash (HOME and XDG_DATA_HOME point at a temporary
// folder before GLib's first use), never the user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include "delete/trash_context.h"
#include "delete_test_support.h"
#include "deruravad/delete_file_operation.h"

namespace fs = std::filesystem;
using DP::DpuiDeleteFileOperation;

namespace {

// Binding the singleton at namespace scope makes it exist before any test runs.
const dptest::PrivateTrashHome& g_recycleTrashHome = dptest::PrivateTrashHome::Instance();

class RecycleBinMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Refuse to go on unless the trash in use is the private one on the test files' file system.
        ASSERT_TRUE(g_recycleTrashHome.InUse()) << platform::HomeTrashFolder();
        // dir_ must be on the private home's device, so the home trash serves files under dir_ and
        // only the tests with their own mounts reach other trashes.
        ASSERT_EQ(dptest::DeviceOf(dir_.path()), dptest::DeviceOf(g_recycleTrashHome.home()));
        // Emptied before each test, so TrashedNames sees only what the current test trashed.
        fs::remove_all(g_recycleTrashHome.trashFolder());
        // A new context per test keeps state from one test out of the next.
        context_ = DpuiDeleteFileOperation::CreateTrashContext();
    }
    // Sorted names in files/, or an empty list when the trash has no files/ yet.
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
    // A space and a percent sign in the name test how the record's Path is encoded.
    const fs::path file = dir_ / "my photo%.jpg";
    dptest::WriteFile(file, "content");
    const auto r = DpuiDeleteFileOperation::DeleteToRecycleBin(file.string());
    EXPECT_TRUE(r.success) << r.errorMessage;
    EXPECT_EQ(r.path, file.string());
    // A move to the trash reports 0 bytes.
    EXPECT_EQ(r.sizeBytes, 0u);
    EXPECT_TRUE(r.errorCategory.empty());
    EXPECT_FALSE(fs::exists(file));

    const fs::path trash = g_recycleTrashHome.trashFolder();
    EXPECT_EQ(dptest::ReadFile(trash / "files" / "my photo%.jpg"), "content");
    const std::string info = dptest::ReadFile(trash / "info" / "my photo%.jpg.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\n"), std::string::npos) << info;
    // Path= holds the percent-encoded original path, with the space as %20 and % as %25, while
    // files/ and info/ keep the raw name.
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
        // The result echoes the input path exactly, even when it is empty or holds a NUL.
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
    // symlink_status is used because exists would follow the link to the target, which still
    // exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link.txt")));
    EXPECT_EQ(dptest::ReadFile(dir_ / "target.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(g_recycleTrashHome.trashFolder() / "files/link.txt"));
}

TEST_F(RecycleBinMoveTest, FolderFormTrashesOnlyTheDirectFiles) {
    dptest::WriteFile(dir_ / "f/one.txt", "1");
    dptest::WriteFile(dir_ / "f/.hidden", "2");
    dptest::WriteFile(dir_ / "f/sub/deep.txt", "3");
    // A directory link inside the folder must be neither followed nor trashed.
    fs::create_directory_symlink(dir_ / "f/sub", dir_ / "f/sublink");
    const auto r =
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "f").string(), context_.get());
    EXPECT_TRUE(r.success) << r.errorMessage;
    EXPECT_EQ(r.path, (dir_ / "f").string());
    // Hidden files count as direct files; the subfolder and the link stay in place.
    EXPECT_EQ(TrashedNames(g_recycleTrashHome.trashFolder()),
              (std::vector<std::string>{".hidden", "one.txt"}));
    EXPECT_TRUE(fs::exists(dir_ / "f/sub/deep.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "f/sublink"));
}

TEST_F(RecycleBinMoveTest, FolderFormStopsAtTheFirstFailingFileKeepingThoseBefore) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        dptest::WriteFile(dir_ / "f" / name, name);
    int calls = 0;
    // A context built from a function: returning false lets the normal move go ahead, and
    // returning true fails that file with the filled-in failure.
    DP::DeleteTrashContext failingThird([&calls](const std::string&, platform::TrashFailure* failure) {
        if (++calls != 3)
            return false;
        failure->kind = platform::TrashErrorKind::Busy;
        failure->message = "held open";
        return true;
    });
    const auto r =
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "f").string(), &failingThird);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.path, (dir_ / "f").string());
    // A Busy failure maps to "file_in_use", and its message is passed through unchanged.
    EXPECT_EQ(r.errorCategory, "file_in_use");
    EXPECT_EQ(r.errorMessage, "held open");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(TrashedNames(g_recycleTrashHome.trashFolder()).size(), 2u);
    // Three entries remain: the file that failed and the two never tried.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "f"), fs::directory_iterator()), 3);
}

TEST_F(RecycleBinMoveTest, FolderFormWithoutContextFailsAtTheFirstFile) {
    dptest::WriteFile(dir_ / "f/a", "a");
    fs::create_directory(dir_ / "empty");
    const auto r =
        DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin((dir_ / "f").string(), nullptr);
    EXPECT_EQ(r.errorMessage, "trash context is null");
    // An empty folder succeeds even without a context, because no file needs one.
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
    // The trash lies at the top of the mount, named .Trash- followed by the user id.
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

// A file system of the test's own: an ext4 image mounted through a loop device. Not mounted where that is
// refused or mkfs.ext4 is missing.
class LoopMount {
public:
    // The shell chain creates a 16 MiB image, formats it and loop-mounts it; with && any failing
    // step leaves mounted_ false.
    explicit LoopMount(const fs::path& folder) : at_(folder / "mnt") {
        const fs::path image = folder / "ext4.img";
        fs::create_directories(at_);
        const std::string make = "truncate -s 16M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                                 image.string() + "' >/dev/null 2>&1 && mount -o loop '" + image.string() +
                                 "' '" + at_.string() + "' >/dev/null 2>&1";
        mounted_ = std::system(make.c_str()) == 0;
        // lost+found is removed so the mount's top holds only what the tests create.
        fs::remove_all(at_ / "lost+found");
    }
    ~LoopMount() {
        // MNT_DETACH unmounts lazily, so teardown does not fail while something still holds the
        // mount.
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    // Copying is deleted so only one object ever unmounts the image.
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;
    bool mounted() const { return mounted_; }
    const fs::path& at() const { return at_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// One trash entry: its trash folder, its name in files/, and its record with the deletion date replaced by
// "<date>" when it has the form YYYY-MM-DDTHH:MM:SS.
struct TrashEntry {
    std::string trash, name, record;
    // Equality over all three fields lets EXPECT_EQ compare whole entry lists, and operator<< lets
    // gtest print them.
    bool operator==(const TrashEntry& other) const {
        return trash == other.trash && name == other.name && record == other.record;
    }
};

std::ostream& operator<<(std::ostream& out, const TrashEntry& e) {
    return out << e.trash << " | " << e.name << " | " << e.record;
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code form yields an empty set for a missing folder instead of throwing.
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Writes each file (a path below base) anew and moves it to the trash with trash, in turn; returns the
// entries that appeared in the trash folders, each relative to base ("" for the home trash), then removes
// those trash folders.
std::vector<TrashEntry> TrashInTurn(const fs::path& base, const std::vector<std::string>& files,
                                    const std::function<bool(const std::string&)>& trash) {
    // The home trash plus the two trash forms that may exist at base; each is labelled so entries
    // can be compared across runs.
    const std::vector<std::pair<std::string, fs::path>> trashes = {
        {"home", g_recycleTrashHome.trashFolder()},
        {".Trash-" + std::to_string(::geteuid()), base / (".Trash-" + std::to_string(::geteuid()))},
        {".Trash/" + std::to_string(::geteuid()), base / ".Trash" / std::to_string(::geteuid())}};
    // The record's date is replaced so entries from the GIO run and from the run under test
    // compare equal despite different times.
    const std::regex date("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\n");
    std::vector<TrashEntry> entries;
    for (const std::string& file : files) {
        dptest::WriteFile(base / file, file);
        // Names are listed before each move, so a new name can be credited to the file just
        // trashed.
        std::vector<std::set<std::string>> before;
        for (const auto& t : trashes)
            before.push_back(NamesIn(t.second / "files"));
        EXPECT_TRUE(trash((base / file).string())) << file;
        EXPECT_FALSE(fs::exists(fs::symlink_status(base / file))) << file;
        for (std::size_t i = 0; i < trashes.size(); ++i)
            for (const std::string& name : NamesIn(trashes[i].second / "files"))
                if (!before[i].count(name)) {
                    // Each file is written with its own relative path as content, so an entry can
                    // be traced to its source.
                    EXPECT_EQ(dptest::ReadFile(trashes[i].second / "files" / name), file);
                    const std::string record =
                        dptest::ReadFile(trashes[i].second / "info" / (name + ".trashinfo"));
                    entries.push_back({trashes[i].first, name,
                                       std::regex_replace(record, date, "\nDeletionDate=<date>\n")});
                }
    }
    // The trash folders are removed at the end, so the GIO run and the run under test both start
    // from empty trashes and get the same collision names.
    for (const auto& t : trashes)
        fs::remove_all(t.second);
    return entries;
}

// The entries a run makes are the ones GIO's own trash call makes for the same files: in the home trash,
// and on another mount in its top-level trash, .Trash-<uid> or .Trash/<uid> under a sticky .Trash.
TEST_F(RecycleBinMoveTest, EntriesAreTheOnesGioMakes) {
    // Three x.tar.gz in different folders force name collisions; the second one becomes
    // x.2.tar.gz, with the number placed before the whole .tar.gz.
    const std::vector<std::string> files = {"plain.txt",
                                            "a/x.tar.gz",
                                            "b/x.tar.gz",
                                            "c/x.tar.gz",
                                            ".hidden",
                                            "d/.hidden",
                                            "noext",
                                            "e/noext",
                                            "f/sp ace & 50%!~\xC3\xA9(1).jpg",
                                            "g/semi;colon#hash?.png"};
    const auto gio = [](const std::string& path) {
        GFile* file = g_file_new_for_path(path.c_str());
        // Called with no cancellable and no error output; only the returned flag is used.
        const bool moved = g_file_trash(file, nullptr, nullptr);
        g_object_unref(file);
        return moved;
    };
    const auto ours = [](const std::string& path) {
        // A new context per file, as a run would have.
        const auto context = DpuiDeleteFileOperation::CreateTrashContext();
        const auto r = DpuiDeleteFileOperation::DeleteToRecycleBin(path, context.get());
        EXPECT_TRUE(r.success) << path << ": " << r.errorMessage;
        return r.success;
    };
    const auto home = TrashInTurn(dir_.path(), files, gio);
    ASSERT_EQ(home.size(), files.size());
    EXPECT_EQ(home[2].name, "x.2.tar.gz");
    EXPECT_EQ(TrashInTurn(dir_.path(), files, ours), home);

    // The home trash checks above have already run when the loop mount is skipped.
    LoopMount mount(dir_.path());
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount an ext4 image here";
    for (const bool sharedTrash : {false, true}) {
        SCOPED_TRACE(sharedTrash ? ".Trash/<uid>" : ".Trash-<uid>");
        // A world-writable sticky .Trash (mode 1777) makes the per-user .Trash/<uid> the expected
        // trash instead of .Trash-<uid>.
        if (sharedTrash) {
            fs::create_directory(mount.at() / ".Trash");
            fs::permissions(mount.at() / ".Trash", fs::perms::all | fs::perms::sticky_bit);
        }
        const auto top = TrashInTurn(mount.at(), files, gio);
        ASSERT_EQ(top.size(), files.size());
        EXPECT_EQ(top[0].trash, sharedTrash ? ".Trash/" + std::to_string(::geteuid())
                                            : ".Trash-" + std::to_string(::geteuid()));
        EXPECT_EQ(TrashInTurn(mount.at(), files, ours), top);
    }
}

// An entry of files/ without its record (GIO would replace it) stays: the move takes the next name.
TEST_F(RecycleBinMoveTest, EntryWithoutARecordIsNotReplaced) {
    const fs::path trash = g_recycleTrashHome.trashFolder();
    // An entry in files/ without a matching record in info/.
    dptest::WriteFile(trash / "files" / "f.txt", "there before");
    dptest::WriteFile(dir_ / "f.txt", "trashed");
    EXPECT_TRUE(
        DpuiDeleteFileOperation::DeleteToRecycleBin((dir_ / "f.txt").string(), context_.get()).success);
    EXPECT_EQ(dptest::ReadFile(trash / "files" / "f.txt"), "there before");
    EXPECT_EQ(dptest::ReadFile(trash / "files" / "f.2.txt"), "trashed");
    // The only record in info/ is the one written for the new f.2.txt.
    EXPECT_EQ(NamesIn(trash / "info"), (std::set<std::string>{"f.2.txt.trashinfo"}));
}

}  // namespace
