// Permanent deletes, moves into a designated folder, the folder walk and the shared outcome rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "delete/file_operation_outcome.h"
#include "delete_test_support.h"
#include "deruravad/delete_file_operation.h"

namespace fs = std::filesystem;
using DP::DpuiDeleteFileOperation;
namespace dd = DP::delete_detail;

namespace {

// Binding the reference at namespace scope makes Instance() run during static initialization,
// before any test body; FolderOperationsPassByLinksThatLeadNowhere asserts InUse() before it sends
// files to the trash.
const dptest::PrivateTrashHome& g_fileOperationsTrashHome = dptest::PrivateTrashHome::Instance();

// Each errno maps to one category. EROFS and EISDIR count as permission_denied, ENOTDIR as
// not_found, and anything unlisted, including 0, falls to unknown.
TEST(DeleteOutcomeRules, ErrnoCategoriesAndStageMessages) {
    const struct {
        int error;
        const char* category;
    } table[] = {
        {EACCES, "permission_denied"},
        {EPERM, "permission_denied"},
        {EROFS, "permission_denied"},
        {EISDIR, "permission_denied"},
        {ETXTBSY, "file_in_use"},
        {EBUSY, "file_in_use"},
        {ENOENT, "not_found"},
        {ENOTDIR, "not_found"},
        {ENAMETOOLONG, "path_too_long"},
        {EIO, "unknown"},
        {EEXIST, "unknown"},
        {0, "unknown"},
    };
    for (const auto& row : table)
        EXPECT_STREQ(dd::CategorizeWin32Error(row.error), row.category) << row.error;
    // The stage name comes first, then the errno number and its system text; EACCES is 13, giving
    // "(Permission denied)".
    EXPECT_EQ(dd::FormatWin32Error("source_delete", EACCES),
              "source_delete: Win32 error 13 (Permission denied)");
    // With no errno, the word "unknown" takes the number's place and the caller's text fills the
    // parentheses.
    EXPECT_EQ(dd::FormatUnknownWin32Error("target_directory_validation", "empty source path"),
              "target_directory_validation: Win32 error unknown (empty source path)");
    // On this platform a 300-character path passes through ToLongPath unchanged.
    EXPECT_EQ(dd::ToLongPath(std::string(300, 'a')), std::string(300, 'a'));
}

TEST(DeleteOutcomeRules, PolicyTexts) {
    EXPECT_STREQ(DP::DeletePolicyText(DP::DeletePolicy::MoveToTrash), "move_to_trash");
    EXPECT_STREQ(DP::DeletePolicyText(DP::DeletePolicy::Permanent), "permanent");
    EXPECT_STREQ(DP::DeletePolicyText(DP::DeletePolicy::MoveToDesignated), "move_to_designated");
    // An out-of-range policy value such as 7 falls back to the trash policy's text.
    EXPECT_STREQ(DP::DeletePolicyText(static_cast<DP::DeletePolicy>(7)), "move_to_trash");
}

class FileOperationsTest : public ::testing::Test {
protected:
    // P("") yields the temporary folder with a trailing separator, so appending text to it forms a
    // single new name inside that folder.
    std::string P(const char* rel) const { return (dir_ / rel).string(); }
    dptest::TempDir dir_;
};

// A single name of 256 'n's exceeds the usual 255-byte name limit, which is why the long-name case
// expects ENAMETOOLONG.
TEST_F(FileOperationsTest, PermanentDeleteOutcomes) {
    dptest::WriteFile(dir_ / "readonly.txt", "r");
    fs::permissions(dir_ / "readonly.txt", fs::perms::owner_read);
    fs::create_directory(dir_ / "folder");
    dptest::WriteFile(dir_ / "target.txt", "t");
    fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
    const std::string longName = P("") + std::string(256, 'n');
    const struct {
        std::string path;
        bool success;
        std::string category, message;
    } cases[] = {
        {P("readonly.txt"), true, "", ""},
        {P("link.txt"), true, "", ""},
        {P("folder"), false, "permission_denied", "Is a directory"},
        {P("missing.txt"), false, "not_found", "No such file or directory"},
        {longName, false, "path_too_long", "File name too long"},
        {"", false, "not_found", "empty path"},
    };
    for (const auto& c : cases) {
        const auto r = DpuiDeleteFileOperation::PermanentDelete(c.path);
        EXPECT_EQ(r.success, c.success) << c.path;
        EXPECT_EQ(r.errorCategory, c.category) << c.path;
        EXPECT_EQ(r.errorMessage, c.message) << c.path;
        // Whether it succeeds or fails, the result echoes the path exactly as given and reports a
        // size of 0.
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.sizeBytes, 0u);
    }
    EXPECT_FALSE(fs::exists(dir_ / "readonly.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link.txt")));
    EXPECT_EQ(dptest::ReadFile(dir_ / "target.txt"), "t");
    // The refused folder must still exist afterwards.
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(FileOperationsTest, FolderWalkTakesOnlyDirectFilesAndLinksToFiles) {
    dptest::WriteFile(dir_ / "outside.txt", "o");
    dptest::WriteFile(dir_ / "f/a.txt", "a");
    dptest::WriteFile(dir_ / "f/sub/b.txt", "b");
    fs::create_symlink(dir_ / "outside.txt", dir_ / "f/filelink");
    fs::create_directory_symlink(dir_ / "f/sub", dir_ / "f/dirlink");
    fs::create_symlink(dir_ / "nowhere", dir_ / "f/dangling");
    // Only the folder's direct regular files and links to files are removed. The file in sub, the
    // link to a folder and the dangling link all stay.
    const auto r = DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles(P("f"));
    EXPECT_TRUE(r.success) << r.errorMessage;
    EXPECT_FALSE(fs::exists(dir_ / "f/a.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "f/filelink")));
    // Removing filelink removes the link itself; its target outside the folder survives.
    EXPECT_TRUE(fs::exists(dir_ / "outside.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "f/sub/b.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "f/dirlink"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "f/dangling"));

    dptest::WriteFile(dir_ / "plain.txt", "p");
    // A plain file and a missing path get the same not_found answer.
    for (const std::string& notFolder : {P("plain.txt"), P("missing")}) {
        const auto nf = DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles(notFolder);
        EXPECT_EQ(nf.errorCategory, "not_found");
        EXPECT_EQ(nf.errorMessage, "folder not found");
    }
    EXPECT_EQ(DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles("").errorMessage,
              "empty folder path");
}

// A folder that cannot be listed, or whose entries cannot be examined (readable, not searchable), is a
// failure before any file is touched, never a success that would mark its target deleted.
TEST_F(FileOperationsTest, FolderThatCannotBeListedOrExaminedFails) {
    // Opening every permission bit on the temporary folder lets the user "nobody" in the child
    // reach the case folders inside it.
    fs::permissions(dir_.path(), fs::perms::all);  // lets the unprivileged child reach it
    const struct {
        const char* folder;
        fs::perms mode;
        const char* message;
    } cases[] = {
        {"locked", fs::perms::owner_exec | fs::perms::others_exec, "folder not readable"},
        {"unsearchable", fs::perms::owner_all | fs::perms::others_read,
         "folder entry cannot be examined: a.txt: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        dptest::WriteFile(dir_ / c.folder / "a.txt", "a");
        fs::permissions(dir_ / c.folder, c.mode);
        // The operation runs in the child as nobody; the parent then checks that a.txt was left in
        // place.
        const auto [category, message] = dptest::RunAsNobody(
            [&] { return DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles(P(c.folder)); });
        EXPECT_EQ(category, "permission_denied");
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(fs::exists(dir_ / c.folder / "a.txt"));
    }
}

// The folder operations follow links to files. A link that leads nowhere that can be examined (to itself,
// through a folder that cannot be searched, to a file used as a folder) is passed by as a dangling one is:
// the folder's plain file goes, the link stays and the operation succeeds, under every policy.
TEST_F(FileOperationsTest, FolderOperationsPassByLinksThatLeadNowhere) {
    // The trash policy below must send files into the private trash home, not the real user's
    // trash.
    ASSERT_TRUE(g_fileOperationsTrashHome.InUse());
    fs::permissions(dir_.path(), fs::perms::all);  // lets the unprivileged child reach it
    dptest::WriteFile(dir_ / "plain.txt", "p");
    dptest::WriteFile(dir_ / "locked/x", "x");
    // Others get read without search on "locked", so nobody cannot resolve locked/x; root can,
    // which is why that case runs as nobody.
    fs::permissions(dir_ / "locked", fs::perms::owner_all | fs::perms::others_read);
    const struct {
        const char* name;
        fs::path target;
        bool asNobody;  // root searches any folder
    } links[] = {
        {"to itself", "link", false},
        {"through a folder that cannot be searched", dir_ / "locked/x", true},
        {"to a file used as a folder", dir_ / "plain.txt/x", false},
        {"dangling", dir_ / "nowhere", false},
    };
    // Each move run bumps this counter, so every move goes into a fresh designated folder: moved1,
    // moved2, and so on.
    int moves = 0;
    // One trash context serves every trash run; the lambda passes it on as a raw pointer.
    const auto trash = DpuiDeleteFileOperation::CreateTrashContext();
    const struct {
        const char* name;
        std::function<DP::DeleteItemProgress(const std::string&)> op;
    } policies[] = {
        {"trash",
         [&](const std::string& f) {
             return DpuiDeleteFileOperation::DeleteFolderDirectFilesToRecycleBin(f, trash.get());
         }},
        {"permanent",
         [](const std::string& f) { return DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles(f); }},
        {"move",
         [&](const std::string& f) {
             return DpuiDeleteFileOperation::MoveFolderDirectFilesToDesignatedDir(
                 f, P("moved") + std::to_string(++moves));
         }},
    };
    const fs::path folder = dir_ / "f";
    for (const auto& link : links) {
        for (const auto& policy : policies) {
            // The cannot-be-searched case needs nobody, and nobody cannot write into root's
            // private trash, so that pairing is skipped.
            if (link.asNobody && std::string(policy.name) == "trash")
                continue;  // the private trash is root's
            SCOPED_TRACE(std::string(link.name) + ", " + policy.name);
            // The folder is rebuilt for each link and policy pair, so files left over from the
            // previous pair cannot change the outcome.
            fs::remove_all(folder);
            dptest::WriteFile(folder / "dup.bin", "d");
            fs::create_symlink(link.target, folder / "link");
            // Opening the folder to everyone lets nobody delete or move dup.bin, which needs write
            // and search permission on the folder.
            fs::permissions(folder, fs::perms::all);
            const auto run = [&] { return policy.op(folder.string()); };
            std::pair<std::string, std::string> failure;
            // The child reports only a category and a message, so success is judged by both
            // strings being empty.
            if (link.asNobody) {
                failure = dptest::RunAsNobody(run);
            } else {
                const DP::DeleteItemProgress r = run();
                EXPECT_TRUE(r.success);
                failure = {r.errorCategory, r.errorMessage};
            }
            EXPECT_EQ(failure, (std::pair<std::string, std::string>{"", ""}));
            // Under every policy the plain file is gone and the unusable link is left in place.
            EXPECT_FALSE(fs::exists(folder / "dup.bin"));
            EXPECT_TRUE(fs::is_symlink(folder / "link"));
        }
    }
}

TEST_F(FileOperationsTest, ListingThatFailsPartWayFailsBeforeTouchingAFile) {
    for (const char* name : {"a", "b", "c"})
        dptest::WriteFile(dir_ / "f" / name, name);
    // The seam fails the listing with EIO at index 2, the third entry. All entries are therefore
    // read before any file is touched.
    dd::ScopedFileSystemSeams seams(
        {.listingFault = [](const std::string&, std::size_t index) { return index == 2 ? EIO : 0; }});
    const auto r = DpuiDeleteFileOperation::PermanentDeleteFolderDirectFiles(P("f"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorCategory, "unknown");
    EXPECT_EQ(r.errorMessage, "folder listing failed: Input/output error");
    // All three files remain, which shows the failing listing stopped the walk before any
    // deletion.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "f"), fs::directory_iterator()), 3);
}

// Moves into the designated folder take the first free name.
TEST_F(FileOperationsTest, MoveNumbersTakenNames) {
    const struct {
        const char* name;
        std::vector<const char*> existing;
        const char* expected;
    } cases[] = {
        {"a.txt", {"a.txt", "a_1.txt"}, "a_2.txt"}, {"photo.jpg", {"photo.jpg"}, "photo_1.jpg"},
        {".bashrc", {".bashrc"}, ".bashrc_1"},      {"a.tar.gz", {"a.tar.gz"}, "a.tar_1.gz"},
        {"fresh.txt", {"other.txt"}, "fresh.txt"},
    };
    for (const auto& c : cases) {
        // A fresh root per case keeps names from earlier cases out of each designated folder.
        dptest::TempDir root;
        for (const char* e : c.existing)
            dptest::WriteFile(root / "dest" / e, std::string("old ") + e);
        dptest::WriteFile(root / "src" / c.name, "moved");
        const auto r = DpuiDeleteFileOperation::MoveToDesignatedDir((root / "src" / c.name).string(),
                                                                    (root / "dest").string());
        EXPECT_TRUE(r.success) << c.name << ": " << r.errorMessage;
        EXPECT_EQ(dptest::ReadFile(root / "dest" / c.expected), "moved") << c.name;
        for (const char* e : c.existing)
            EXPECT_EQ(dptest::ReadFile(root / "dest" / e), std::string("old ") + e);
        EXPECT_FALSE(fs::exists(root / "src" / c.name));
    }
}

TEST_F(FileOperationsTest, MoveValidatesAndCreatesTheDesignatedFolder) {
    dptest::WriteFile(dir_ / "a.txt", "a");
    // Missing designated folders are created along the whole chain, here new, deeper and dest.
    const auto created = DpuiDeleteFileOperation::MoveToDesignatedDir(P("a.txt"), P("new/deeper/dest"));
    EXPECT_TRUE(created.success) << created.errorMessage;
    EXPECT_EQ(dptest::ReadFile(dir_ / "new/deeper/dest/a.txt"), "a");

    // A file already in the designated folder moves within it to the first free numbered name.
    const auto within =
        DpuiDeleteFileOperation::MoveToDesignatedDir(P("new/deeper/dest/a.txt"), P("new/deeper/dest"));
    // Moving a file into the folder it already sits in is not a no-op: a.txt is taken by itself,
    // so the file becomes a_1.txt.
    EXPECT_TRUE(within.success);
    EXPECT_TRUE(fs::exists(dir_ / "new/deeper/dest/a_1.txt"));

    dptest::WriteFile(dir_ / "b.txt", "b");
    dptest::WriteFile(dir_ / "afile", "not a folder");
    const struct {
        std::string source, folder, category, message;
    } refusals[] = {
        {P("b.txt"), P("afile"), "permission_denied",
         "target_directory_validation: Win32 error unknown (target path is not a directory)"},
        {"", P("dest"), "not_found", "target_directory_validation: Win32 error unknown (empty source path)"},
        {P("b.txt"), "", "unknown",
         "target_directory_validation: Win32 error unknown (empty target directory)"},
        {P("b.txt"), P("afile/sub"), "permission_denied",
         "target_directory_create: Win32 error 20 (Not a directory)"},
        {P("missing.txt"), P("dest"), "not_found",
         "same_drive_move: Win32 error 2 (No such file or directory)"},
    };
    for (const auto& c : refusals) {
        const auto r = DpuiDeleteFileOperation::MoveToDesignatedDir(c.source, c.folder);
        EXPECT_FALSE(r.success) << c.source << " -> " << c.folder;
        EXPECT_EQ(r.errorCategory, c.category) << c.source << " -> " << c.folder;
        EXPECT_EQ(r.errorMessage, c.message);
        EXPECT_EQ(r.path, c.source);
    }
    // No refusal disturbed the source file or the file standing in for a folder.
    EXPECT_EQ(dptest::ReadFile(dir_ / "b.txt"), "b");
    EXPECT_EQ(dptest::ReadFile(dir_ / "afile"), "not a folder");
}

TEST_F(FileOperationsTest, SymbolicLinkMovesAsItself) {
    dptest::WriteFile(dir_ / "target.txt", "t");
    fs::create_directory(dir_ / "src");
    fs::create_symlink("../target.txt", dir_ / "src/link");
    // The link is moved as a link, not followed, and its stored text "../target.txt" is kept
    // verbatim.
    EXPECT_TRUE(DpuiDeleteFileOperation::MoveToDesignatedDir(P("src/link"), P("dest")).success);
    EXPECT_TRUE(fs::is_symlink(dir_ / "dest/link"));
    EXPECT_EQ(fs::read_symlink(dir_ / "dest/link"), "../target.txt");
    EXPECT_EQ(dptest::ReadFile(dir_ / "target.txt"), "t");
}

// Another file system for the cross-file-system moves: a tmpfs mounted in the test folder, else
// /dev/shm; empty when neither is available.
fs::path OtherFileSystemFolder(const dptest::TempDir& dir, std::unique_ptr<dptest::ScopedMount>& mount,
                               std::unique_ptr<dptest::TempDir>& shm) {
    // Mounting a tmpfs needs mount permission. If that fails, the ScopedMount stays unmounted and
    // the code falls back to /dev/shm, used only when it lies on a different device from the test
    // folder.
    mount = std::make_unique<dptest::ScopedMount>(dir / "other", "tmpfs");
    if (mount->mounted())
        return dir / "other";
    if (fs::is_directory("/dev/shm") && dptest::DeviceOf("/dev/shm") != dptest::DeviceOf(dir.path())) {
        ::setenv("TMPDIR", "/dev/shm", 1);
        shm = std::make_unique<dptest::TempDir>();
        ::unsetenv("TMPDIR");
        // Ownership of the mount and the /dev/shm folder goes to the caller through the
        // out-parameters, so both live as long as the fixture that holds them.
        return shm->path();
    }
    return {};
}

class CrossFileSystemMoveTest : public FileOperationsTest {
protected:
    void SetUp() override {
        other_ = OtherFileSystemFolder(dir_, mount_, shm_);
        if (other_.empty())
            GTEST_SKIP() << "no second file system available";
        // The test stops here unless the two folders really are on different devices, so every
        // case below crosses file systems.
        ASSERT_NE(dptest::DeviceOf(other_), dptest::DeviceOf(dir_.path()));
    }
    std::vector<std::string> Names(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // The sorted listing can be compared to a fixed list, whatever order the directory
        // returns.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<dptest::ScopedMount> mount_;
    std::unique_ptr<dptest::TempDir> shm_;
    fs::path other_;
};

// Both ways a copy is made: an unnamed file, and where the file system makes none (EOPNOTSUPP; EISDIR
// from a kernel without them) a hidden temporary.
constexpr int kUnnamedFileRefusals[] = {0, EOPNOTSUPP, EISDIR};

TEST_F(CrossFileSystemMoveTest, KeepsContentModeAndModificationTime) {
    // A refusal of 0 leaves the unnamed-file path working; EOPNOTSUPP and EISDIR force the
    // hidden-temporary path. Each case rebuilds both the source and the destination.
    for (const int refusal : kUnnamedFileRefusals) {
        SCOPED_TRACE(refusal);
        dd::ScopedFileSystemSeams seams(
            {.unnamedFileFault = [refusal](const std::string&) { return refusal; }});
        fs::remove_all(other_ / "dest");
        dptest::WriteFile(dir_ / "src/a.txt", "payload");
        // The existing a.txt forces the copy onto a_1.txt.
        dptest::WriteFile(other_ / "dest/a.txt", "existing");
        ::chmod(P("src/a.txt").c_str(), 0640);
        // The first entry sets the access time and the second the modification time; only the
        // modification time, 1000000123, is checked.
        const struct timespec times[2] = {{1000000000, 0}, {1000000123, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, P("src/a.txt").c_str(), times, 0), 0);
        const auto r =
            DpuiDeleteFileOperation::MoveToDesignatedDir(P("src/a.txt"), (other_ / "dest").string());
        ASSERT_TRUE(r.success) << r.errorMessage;
        EXPECT_FALSE(fs::exists(dir_ / "src/a.txt"));
        EXPECT_EQ(dptest::ReadFile(other_ / "dest/a.txt"), "existing");
        EXPECT_EQ(dptest::ReadFile(other_ / "dest/a_1.txt"), "payload");
        struct stat st {};
        ASSERT_EQ(::stat((other_ / "dest/a_1.txt").c_str(), &st), 0);
        // Masking with 07777 drops the file-type bits, so only the permission bits, 0640, are
        // compared.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000123);
        // No temporary left.
        EXPECT_EQ(Names(other_ / "dest"), (std::vector<std::string>{"a.txt", "a_1.txt"}));
    }
}

// The source survives every failed move, so it is written once, before the loop.
TEST_F(CrossFileSystemMoveTest, FailingSourceUnlinkLeavesTheSourceAndNoCopy) {
    dptest::WriteFile(dir_ / "src/a.txt", "payload");
    fs::create_directory(other_ / "dest");
    const std::string source = P("src/a.txt");
    for (const int refusal : kUnnamedFileRefusals) {
        SCOPED_TRACE(refusal);
        // Only unlinking the source fails, with ETXTBSY, which is errno 26. The copy has already
        // been made by then, so an empty destination shows it was removed.
        dd::ScopedFileSystemSeams seams(
            {.unlinkFault = [&](const std::string& path) { return path == source ? ETXTBSY : 0; },
             .unnamedFileFault = [refusal](const std::string&) { return refusal; }});
        const auto r = DpuiDeleteFileOperation::MoveToDesignatedDir(source, (other_ / "dest").string());
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.errorCategory, "file_in_use");
        EXPECT_EQ(r.errorMessage, "source_delete: Win32 error 26 (Text file busy)");
        EXPECT_EQ(dptest::ReadFile(source), "payload");
        EXPECT_TRUE(Names(other_ / "dest").empty());
    }
}

TEST_F(CrossFileSystemMoveTest, SymbolicLinkCrossesAsItself) {
    // The link's target need not exist; only its text is carried across.
    fs::create_symlink("/some/where", dir_ / "link");
    EXPECT_TRUE(DpuiDeleteFileOperation::MoveToDesignatedDir(P("link"), (other_ / "dest").string()).success);
    EXPECT_EQ(fs::read_symlink(other_ / "dest/link"), "/some/where");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link")));
}

// Every free name taken: the move fails and nothing is replaced, within one file system and across two.
TEST_F(CrossFileSystemMoveTest, AllNumberedNamesTakenNeverReplaces) {
    for (const fs::path& dest : {dir_ / "dest", other_ / "dest"}) {
        dptest::WriteFile(dest / "a.txt", "old");
        // a.txt plus a_1 through a_999 gives 1000 taken names. The move must still fail with
        // EEXIST, errno 17, on the same file system and across the two.
        for (int n = 1; n <= 999; ++n)
            dptest::WriteFile(dest / ("a_" + std::to_string(n) + ".txt"), "old");
        dptest::WriteFile(dir_ / "src/a.txt", "new");
        const auto r = DpuiDeleteFileOperation::MoveToDesignatedDir(P("src/a.txt"), dest.string());
        EXPECT_FALSE(r.success) << dest;
        EXPECT_EQ(r.errorCategory, "unknown");
        EXPECT_NE(r.errorMessage.find("Win32 error 17 (File exists)"), std::string::npos) << r.errorMessage;
        EXPECT_EQ(dptest::ReadFile(dir_ / "src/a.txt"), "new");
        // Still 1000 entries, all with the old content, so nothing was added or replaced.
        EXPECT_EQ(Names(dest).size(), 1000u);
        for (const auto& e : fs::directory_iterator(dest))
            ASSERT_EQ(dptest::ReadFile(e.path()), "old") << e.path();
    }
}

}  // namespace
