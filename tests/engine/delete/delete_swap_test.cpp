// A folder of a target's path renamed away and replaced by a symbolic link while a delete run is between
// its checks and its removal never redirects the removal: the run (a process of its own, on a result made
// by a real scan) is held at a chosen step, the test swaps the folder, and the files the link leads to stay,
// as do the target and its kept copy; the item fails with the reason and stays listed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <atomic>
#include <cstddef>
#include <map>
#include <thread>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include "delete/file_operation_outcome.h"
#include "delete_helper_process.h"
#include "delete_test_support.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "open_hold.h"
#include "scanned_delete_result.h"

namespace {

namespace fs = std::filesystem;
using DP::DeletePolicy;

const dptest::PrivateTrashHome& g_swapTrashHome = dptest::PrivateTrashHome::Instance();

constexpr const char* kSwapHelper = "SwapHelper.DISABLED_RunDelete";
constexpr const char* kFolderIsLink = "a folder of the path is a link";
constexpr const char* kChangedSinceScan = "changed since the scan";

// Answers EPERM to every openat2 of the process, as the system-call filters of some sandboxes do.
bool RefuseOpenat2() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {};
    program.len = static_cast<unsigned short>(std::size(filter));
    program.filter = filter;
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

// The helper's side: deletes the session's selection, held (open_hold.h) where DP_SWAP_HOLD_AT says:
// "removal" when the run is about to remove its first checked file, "copy" once a move across file systems
// has written its copy, "named" once it has named it, "folder file" when a folder item's first file is
// done; a preloaded library holds it at an open instead. DP_SWAP_OPENAT2=refused makes openat2 answer EPERM.
TEST(SwapHelper, DISABLED_RunDelete) {
    const std::string at = std::getenv("DP_SWAP_HOLD_AT") ? std::getenv("DP_SWAP_HOLD_AT") : "";
    const char* openat2 = std::getenv("DP_SWAP_OPENAT2");
    if (openat2 && std::string(openat2) == "refused") {
        ASSERT_TRUE(RefuseOpenat2());
    }
    DP::delete_detail::FileSystemSeams seams;
    if (at == "removal")
        seams.removalReached = [](const std::string&) { dptest::HoldHere(); };
    if (at == "copy")
        seams.copyWritten = [](const std::string&) { dptest::HoldHere(); };
    if (at == "named")
        seams.copyNamed = [](const std::string&) { dptest::HoldHere(); };
    if (at == "folder file")
        seams.folderFileDone = [](const std::string&) { dptest::HoldHere(); };
    DP::delete_detail::ScopedFileSystemSeams installed(std::move(seams));

    const std::string db = std::getenv("DP_CRASH_DB");
    const auto policy = static_cast<DeletePolicy>(std::atoi(std::getenv("DP_CRASH_POLICY")));
    const std::int64_t session = std::atoll(std::getenv("DP_CRASH_SESSION"));
    std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(db.c_str(), nullptr));
    ASSERT_TRUE(facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    facade.CloseResultDb();
    DP::DpuiDeleteOrchestrator o(db);
    ASSERT_TRUE(
        o.StartDelete(targets, policy, session, DP::kGroupTypeDuplicate, std::getenv("DP_CRASH_DEST")));
    ASSERT_TRUE(o.WaitForCompletion(-1));
}

// Runs the helper on the session's selection; at the hold `atHold` changes the disk. False when the helper
// never came to the hold or did not end well.
bool RunHeld(const dptest::ScannedDeleteResult& fx, DeletePolicy policy, const fs::path& dest,
             dptest::HelperEnvironment env, const std::function<void()>& atHold) {
    dptest::ProcessHold hold;
    if (!hold.ok())
        return false;
    for (const auto& variable : hold.Environment())
        env.push_back(variable);
    const pid_t pid = dptest::StartHelperTest(kSwapHelper, fx.db.path(), fx.sessionId, policy, dest, env);
    hold.ProgramStarted();
    pid_t held = 0;
    const bool reached = hold.WaitReached(&held);
    if (reached)
        atHold();
    hold.Release();
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;
    return reached;
}

// The variables that preload the open hold into the helper, holding it at the first open of a path that
// ends with suffix.
dptest::HelperEnvironment HoldAtOpen(const std::string& suffix) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", dptest::OpenHoldLibrary()},
            {"DP_HOLD_OPEN_SUFFIX", suffix},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

// Renames the folder away and puts a link to `to` in its place; returns where its entries are now.
fs::path SwapForLink(const fs::path& folder, const fs::path& to) {
    const fs::path moved = folder.string() + ".orig";
    fs::rename(folder, moved);
    fs::create_directory_symlink(to, folder);
    return moved;
}

// Swaps two entries of one folder's file system in one step (RENAME_EXCHANGE): neither name is ever missing.
void Exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a;
}

// What the trash holds: the bytes of each entry of files/ and the Path its .trashinfo records ("" without).
std::multimap<std::string, std::string> TrashEntries(const fs::path& trash) {
    std::multimap<std::string, std::string> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash / "files", ec)) {
        const std::string info =
            dptest::ReadFile(trash / "info" / (e.path().filename().string() + ".trashinfo"));
        const std::size_t start = info.find("\nPath=");
        const std::string recorded =
            start == std::string::npos ? "" : info.substr(start + 6, info.find('\n', start + 6) - start - 6);
        entries.emplace(dptest::Bytes(e.path()), recorded);
    }
    return entries;
}

// The Path a .trashinfo of the home trash records for path.
std::string TrashInfoPath(const std::string& path) {
    char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string text = escaped;
    g_free(escaped);
    return text;
}

// Journal item of a path in the newest operation: status, category, message.
std::vector<std::string> JournalOf(const dptest::ScannedDeleteResult& fx, const std::string& path) {
    const auto rows = fx.db.Rows(
        "SELECT status, error_category, error_message FROM delete_operation_items WHERE path_utf8 = " +
        dptest::ScannedDeleteResult::Quote(path) +
        " AND delete_op_id = (SELECT MAX(delete_op_id) FROM delete_operations)");
    return rows.empty() ? std::vector<std::string>{} : rows[0];
}

class DeleteSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_swapTrashHome.InUse());
        fs::remove_all(g_swapTrashHome.trashFolder());
        fs::remove_all(chosen_.path() / "moved");
    }
    // Scans a target D/f.txt and its kept copy K/f.txt, both of these bytes, and selects the target: its
    // path, empty when the scan did not make it one.
    static std::string SelectPair(dptest::ScannedDeleteResult& fx, const std::string& bytes) {
        fx.Write("K/f.txt", bytes);
        fx.Write("D/f.txt", bytes);
        fx.Scan();
        const std::string target = fx.PathOf("D/f.txt");
        return fx.Targets({target}).size() == 1 ? target : std::string();
    }
    // Where the removed files went: the trash or the chosen folder.
    std::multiset<std::string> Removed(const fs::path& dest) const {
        std::multiset<std::string> removed = dptest::ContentsBelow(g_swapTrashHome.trashFolder() / "files");
        removed.merge(dptest::ContentsBelow(dest));
        return removed;
    }

    dptest::TempDir outside_;
    dptest::TempDir chosen_;
};

// How a test changes the target's folder while the run is held.
enum class Swap {
    None,
    ForLink,    // renamed away, a link in its place
    ForFolder,  // renamed away, another folder with a file of the same name in its place
};

// A file item D/f.txt whose folder D is swapped when the run is about to remove it (for a move across file
// systems: once its copy is written): for a link to U, which holds a unique f.txt, under each policy, and
// for another folder with a unique f.txt. Unswapped, the same runs remove the target.
TEST_F(DeleteSwapTest, FileWhoseFolderIsSwappedAtItsRemovalStaysAndNothingElseGoes) {
    const struct {
        const char* name;
        DeletePolicy policy;
        const char* holdAt;
        bool otherFileSystem;
        Swap swap;
    } cases[] = {
        {"permanent", DeletePolicy::Permanent, "removal", false, Swap::None},
        {"permanent, a link", DeletePolicy::Permanent, "removal", false, Swap::ForLink},
        {"permanent, another folder", DeletePolicy::Permanent, "removal", false, Swap::ForFolder},
        {"move", DeletePolicy::MoveToDesignated, "removal", false, Swap::None},
        {"move, a link", DeletePolicy::MoveToDesignated, "removal", false, Swap::ForLink},
        {"trash", DeletePolicy::MoveToTrash, "removal", false, Swap::None},
        {"trash, a link", DeletePolicy::MoveToTrash, "removal", false, Swap::ForLink},
        // Last: they skip where no tmpfs may be mounted.
        {"move across file systems", DeletePolicy::MoveToDesignated, "copy", true, Swap::None},
        {"move across file systems, a link", DeletePolicy::MoveToDesignated, "copy", true, Swap::ForLink},
    };
    const std::string copies = dptest::RandomBytes(5000, 1);
    const std::string unique = dptest::RandomBytes(5000, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::unique_ptr<dptest::ScopedMount> mount;
        fs::path dest = chosen_.path() / "moved";
        if (c.otherFileSystem) {
            mount = std::make_unique<dptest::ScopedMount>(chosen_.path() / "other", "tmpfs");
            if (!mount->mounted())
                GTEST_SKIP() << "cannot mount a tmpfs here";
            dest = chosen_.path() / "other" / "moved";
        }
        dptest::ScannedDeleteResult fx;
        const std::string target = SelectPair(fx, copies);
        ASSERT_FALSE(target.empty());
        const fs::path u = outside_.path() / c.name;
        dptest::WriteFile(u / "f.txt", unique);

        fs::path moved;
        fs::path uniqueFile = u / "f.txt";
        ASSERT_TRUE(RunHeld(fx, c.policy, dest, {{"DP_SWAP_HOLD_AT", c.holdAt}}, [&] {
            if (c.swap == Swap::ForLink)
                moved = SwapForLink(fx.PathOf("D"), u);
            if (c.swap == Swap::ForFolder) {
                moved = fx.PathOf("D.orig");
                fs::rename(fx.PathOf("D"), moved);
                dptest::WriteFile(target, unique);
                uniqueFile = target;
            }
        })) << "the run never came to the hold";

        EXPECT_TRUE(dptest::Bytes(uniqueFile) == unique) << "the file now at the path went";
        EXPECT_TRUE(dptest::Bytes(fx.PathOf("K/f.txt")) == copies) << "the kept copy went";
        if (c.swap != Swap::None) {
            EXPECT_TRUE(dptest::Bytes(moved / "f.txt") == copies) << "the target went";
            EXPECT_EQ(JournalOf(fx, target),
                      (std::vector<std::string>{
                          "failed", "unknown", c.swap == Swap::ForLink ? kFolderIsLink : kChangedSinceScan}));
            EXPECT_EQ(fx.Ignored(target), 0);
            EXPECT_TRUE(Removed(dest).empty());
        } else {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(JournalOf(fx, target), (std::vector<std::string>{"deleted", "", ""}));
            EXPECT_EQ(fx.Ignored(target), 1);
            EXPECT_TRUE(Removed(dest) == (c.policy == DeletePolicy::Permanent
                                              ? std::multiset<std::string>{}
                                              : std::multiset<std::string>{copies}))
                << "the removed copy is not in the trash or the chosen folder";
        }
    }
}

// A folder item "del" whose kept folder is "keep" is swapped while its files are compared byte for byte with
// the kept ones: for a link to a folder holding the same files, for a link to its own kept folder, or with
// its kept folder mounted over it.
TEST_F(DeleteSwapTest, FolderSwappedDuringItsComparisonLosesNothing) {
    constexpr int kFiles = 4;
    const auto bytes = [](int f) { return dptest::RandomBytes(8192, static_cast<std::uint64_t>(f) + 10); };
    std::multiset<std::string> all;
    for (int f = 0; f < kFiles; ++f)
        all.insert(bytes(f));
    enum class To { OtherFolder, KeptFolder, KeptMountedOver };
    const struct {
        const char* name;
        DeletePolicy policy;
        To to;
    } cases[] = {
        {"permanent, a link to another folder", DeletePolicy::Permanent, To::OtherFolder},
        {"move, a link to another folder", DeletePolicy::MoveToDesignated, To::OtherFolder},
        {"trash, a link to another folder", DeletePolicy::MoveToTrash, To::OtherFolder},
        {"permanent, a link to the kept folder", DeletePolicy::Permanent, To::KeptFolder},
        {"move, a link to the kept folder", DeletePolicy::MoveToDesignated, To::KeptFolder},
        {"trash, a link to the kept folder", DeletePolicy::MoveToTrash, To::KeptFolder},
        {"permanent, the kept folder mounted over it", DeletePolicy::Permanent,
         To::KeptMountedOver},  // may skip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        dptest::ScannedDeleteResult fx;
        for (int f = 0; f < kFiles; ++f)
            for (const char* side : {"keep", "del"})
                fx.Write(std::string(side) + "/f" + std::to_string(f), bytes(f));
        fx.Scan(true);
        const std::string target = fx.PathOf("del");
        ASSERT_EQ(fx.Targets({target}).size(), 1u);
        const fs::path other = outside_.path() / c.name;
        for (int f = 0; f < kFiles; ++f)
            dptest::WriteFile(other / ("f" + std::to_string(f)), bytes(f));
        const fs::path dest = chosen_.path() / "moved";

        fs::path moved = target;
        std::unique_ptr<dptest::ScopedMount> mount;
        ASSERT_TRUE(RunHeld(fx, c.policy, dest, HoldAtOpen("f0"), [&] {
            if (c.to == To::KeptMountedOver)
                mount = std::make_unique<dptest::ScopedMount>(fx.PathOf("keep"), target);
            else
                moved = SwapForLink(target, c.to == To::KeptFolder ? fs::path(fx.PathOf("keep")) : other);
        })) << "the run never opened a file to compare";
        if (mount && !mount->mounted())
            GTEST_SKIP() << "this process may not mount";
        mount.reset();

        EXPECT_TRUE(dptest::ContentsBelow(moved) == all) << "files of the target folder went";
        EXPECT_TRUE(dptest::ContentsBelow(fx.PathOf("keep")) == all) << "files of the kept folder went";
        EXPECT_TRUE(dptest::ContentsBelow(other) == all) << "files of the folder the link leads to went";
        EXPECT_EQ(JournalOf(fx, target),
                  (std::vector<std::string>{
                      "failed", "unknown", c.to == To::KeptMountedOver ? kChangedSinceScan : kFolderIsLink}));
        EXPECT_EQ(fx.Ignored(target), 0);
        EXPECT_TRUE(Removed(dest).empty());
    }
}

// A file item's folder swapped for a link while the trash move is under way (held at the open of the entry's
// .trashinfo, after every check of the run): the file the link leads to stays where it is, and the trash
// takes the target itself, from the folder the run holds, under a record of the target's own path.
TEST_F(DeleteSwapTest, TrashMoveTakesTheHeldFileWhenItsFolderIsSwappedDuringTheMove) {
    const std::string copies = dptest::RandomBytes(5000, 3);
    const std::string unique = dptest::RandomBytes(5000, 4);
    dptest::ScannedDeleteResult fx;
    const std::string target = SelectPair(fx, copies);
    ASSERT_FALSE(target.empty());
    const fs::path u = outside_.path() / "u";
    dptest::WriteFile(u / "f.txt", unique);

    fs::path moved;
    ASSERT_TRUE(RunHeld(fx, DeletePolicy::MoveToTrash, {}, HoldAtOpen(".trashinfo"), [&] {
        moved = SwapForLink(fx.PathOf("D"), u);
    })) << "the run never wrote a trash record";

    EXPECT_TRUE(dptest::Bytes(u / "f.txt") == unique) << "the file the link leads to went";
    EXPECT_FALSE(fs::exists(moved / "f.txt"));
    EXPECT_TRUE(TrashEntries(g_swapTrashHome.trashFolder()) ==
                (std::multimap<std::string, std::string>{{copies, TrashInfoPath(target)}}));
    EXPECT_EQ(JournalOf(fx, target), (std::vector<std::string>{"deleted", "", ""}));
    EXPECT_EQ(fx.Ignored(target), 1);
}

// A folder of the targets' path swapped for a link and back, over and over, while a run moves a few hundred
// files to the trash: no file of the link's destination reaches the trash, and every item is either in the
// trash under a record of its own path and marked, or failed with a reason, still on disk and listed.
TEST_F(DeleteSwapTest, TrashRunUnderASwapLoopTakesOnlyItsTargets) {
    constexpr int kItems = 300;
    const auto copy = [](int i) { return dptest::RandomBytes(5000, 1000 + static_cast<std::uint64_t>(i)); };
    const auto unique = [](int i) { return dptest::RandomBytes(5000, 5000 + static_cast<std::uint64_t>(i)); };
    dptest::ScannedDeleteResult fx;
    std::vector<std::string> targets;
    const fs::path u = outside_.path() / "u";
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        fx.Write("K/" + name, copy(i));
        fx.Write("D/" + name, copy(i));
        dptest::WriteFile(u / name, unique(i));
        targets.push_back(fx.PathOf("D/" + name));
    }
    fx.Scan();
    ASSERT_EQ(fx.Targets(targets).size(), static_cast<std::size_t>(kItems));
    const fs::path folder = fx.PathOf("D"), link = fx.PathOf("L");
    fs::create_directory_symlink(u, link);

    const pid_t pid =
        dptest::StartHelperTest(kSwapHelper, fx.db.path(), fx.sessionId, DeletePolicy::MoveToTrash, {}, {});
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (bool swapped = false; !done || swapped; swapped = !swapped)
            Exchange(folder, link);
    });
    int status = 0;
    ::waitpid(pid, &status, 0);
    done = true;
    swapper.join();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;
    ASSERT_FALSE(fs::is_symlink(folder));

    for (int i = 0; i < kItems; ++i)
        EXPECT_TRUE(dptest::Bytes(u / ("f" + std::to_string(i) + ".bin")) == unique(i)) << i;
    const auto trashed = TrashEntries(g_swapTrashHome.trashFolder());
    int deleted = 0;
    for (int i = 0; i < kItems; ++i) {
        SCOPED_TRACE(targets[i]);
        const std::vector<std::string> journal = JournalOf(fx, targets[i]);
        ASSERT_FALSE(journal.empty());
        const auto entry = trashed.equal_range(copy(i));
        if (journal[0] == "deleted") {
            ++deleted;
            EXPECT_EQ(fx.Ignored(targets[i]), 1);
            EXPECT_FALSE(fs::exists(targets[i]));
            ASSERT_EQ(std::distance(entry.first, entry.second), 1);
            EXPECT_EQ(entry.first->second, TrashInfoPath(targets[i]));
        } else {
            EXPECT_EQ(journal[0], "failed");
            EXPECT_FALSE(journal[2].empty());
            EXPECT_EQ(fx.Ignored(targets[i]), 0);
            EXPECT_TRUE(dptest::Bytes(targets[i]) == copy(i));
            EXPECT_EQ(std::distance(entry.first, entry.second), 0);
        }
    }
    EXPECT_EQ(trashed.size(), static_cast<std::size_t>(deleted))
        << "the trash holds files that were no targets";
}

// A move across file systems whose target's folder is swapped once the copy is named, so that the source
// cannot be confirmed, while the designated folder is swapped for a link to a folder holding a file of the
// copy's name: the copy is taken back from the folder the run holds, and that file stays.
TEST_F(DeleteSwapTest, CopyIsTakenBackFromTheHeldDesignatedFolder) {
    dptest::ScopedMount mount(chosen_.path() / "other", "tmpfs");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string copies = dptest::RandomBytes(5000, 5);
    const std::string unique = dptest::RandomBytes(5000, 6);
    dptest::ScannedDeleteResult fx;
    const std::string target = SelectPair(fx, copies);
    ASSERT_FALSE(target.empty());
    const fs::path dest = chosen_.path() / "other" / "moved";
    const fs::path x = chosen_.path() / "other" / "x";
    fs::create_directories(dest);
    dptest::WriteFile(x / "f.txt", unique);

    fs::path movedFolder, movedDest;
    ASSERT_TRUE(RunHeld(fx, DeletePolicy::MoveToDesignated, dest, {{"DP_SWAP_HOLD_AT", "named"}}, [&] {
        movedFolder = SwapForLink(fx.PathOf("D"), outside_.path());
        movedDest = SwapForLink(dest, x);
    })) << "the run never named its copy";

    EXPECT_TRUE(dptest::Bytes(x / "f.txt") == unique) << "the file the link leads to went";
    EXPECT_TRUE(dptest::ContentsBelow(movedDest).empty()) << "the copy was left behind";
    EXPECT_TRUE(dptest::Bytes(movedFolder / "f.txt") == copies) << "the target went";
    EXPECT_EQ(JournalOf(fx, target), (std::vector<std::string>{"failed", "unknown", kFolderIsLink}));
    EXPECT_EQ(fx.Ignored(target), 0);
}

// The designated folder swapped for a link to another folder while a run is about to move into it: the
// move goes into the folder the run holds, on one file system and across two, and nothing reaches the
// link's destination.
TEST_F(DeleteSwapTest, DesignatedFolderSwappedForALinkReceivesNothingThroughIt) {
    const struct {
        const char* name;
        bool otherFileSystem;
    } cases[] = {{"one file system", false}, {"across file systems", true}};
    const std::string copies = dptest::RandomBytes(5000, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::unique_ptr<dptest::ScopedMount> mount;
        fs::path base = chosen_.path() / c.name;
        if (c.otherFileSystem) {
            mount = std::make_unique<dptest::ScopedMount>(base, "tmpfs");
            if (!mount->mounted())
                GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        const fs::path dest = base / "moved", y = base / "y";
        fs::create_directories(dest);
        fs::create_directories(y);
        dptest::ScannedDeleteResult fx;
        const std::string target = SelectPair(fx, copies);
        ASSERT_FALSE(target.empty());

        fs::path held;
        ASSERT_TRUE(RunHeld(fx, DeletePolicy::MoveToDesignated, dest, {{"DP_SWAP_HOLD_AT", "removal"}}, [&] {
            held = SwapForLink(dest, y);
        })) << "the run never came to the hold";

        EXPECT_TRUE(dptest::ContentsBelow(y).empty()) << "a file reached the link's destination";
        EXPECT_TRUE(dptest::Bytes(held / "f.txt") == copies) << "the file is not in the designated folder";
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(JournalOf(fx, target), (std::vector<std::string>{"deleted", "", ""}));
    }
}

// A folder item emptied by the run whose parent is swapped for a link before the run removes the emptied
// folder: an empty folder of the same name at the link's destination stays. Unswapped, the emptied folder
// goes.
TEST_F(DeleteSwapTest, EmptiedFolderIsRemovedOnlyWhereItsParentIsNoLink) {
    const std::string bytes = dptest::RandomBytes(8192, 8);
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "parent swapped" : "unswapped");
        SetUp();
        dptest::ScannedDeleteResult fx;
        fx.Write("keep/f0", bytes);
        fx.Write("P/del/f0", bytes);
        fx.Scan(true);
        const std::string target = fx.PathOf("P/del");
        ASSERT_EQ(fx.Targets({target}).size(), 1u);
        const fs::path x = outside_.path() / (swap ? "swapped" : "unswapped");
        fs::create_directories(x / "del");

        fs::path moved;
        ASSERT_TRUE(RunHeld(fx, DeletePolicy::Permanent, {}, {{"DP_SWAP_HOLD_AT", "folder file"}}, [&] {
            if (swap)
                moved = SwapForLink(fx.PathOf("P"), x);
        })) << "the run never removed a file of the folder";

        EXPECT_TRUE(fs::is_directory(x / "del")) << "the folder at the link's destination went";
        EXPECT_EQ(JournalOf(fx, target), (std::vector<std::string>{"deleted", "", ""}));
        EXPECT_TRUE(dptest::Bytes(fx.PathOf("keep/f0")) == bytes);
        if (swap)
            EXPECT_TRUE(fs::is_directory(moved / "del"));  // passed by: a link is on its path now
        else
            EXPECT_FALSE(fs::exists(target)) << "the emptied folder stays";
    }
}

// A system-call filter that answers EPERM to openat2, as some sandboxes have: every policy removes the
// target as it does where openat2 is allowed.
TEST_F(DeleteSwapTest, Openat2RefusedWithEpermStillDeletes) {
    const struct {
        const char* name;
        DeletePolicy policy;
    } cases[] = {{"permanent", DeletePolicy::Permanent},
                 {"trash", DeletePolicy::MoveToTrash},
                 {"move", DeletePolicy::MoveToDesignated}};
    const std::string copies = dptest::RandomBytes(5000, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        dptest::ScannedDeleteResult fx;
        const std::string target = SelectPair(fx, copies);
        ASSERT_FALSE(target.empty());
        const fs::path dest = chosen_.path() / "moved";
        const pid_t pid = dptest::StartHelperTest(kSwapHelper, fx.db.path(), fx.sessionId, c.policy, dest,
                                                  {{"DP_SWAP_OPENAT2", "refused"}});
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;

        EXPECT_EQ(JournalOf(fx, target), (std::vector<std::string>{"deleted", "", ""}));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(fx.Ignored(target), 1);
        EXPECT_TRUE(Removed(dest) == (c.policy == DeletePolicy::Permanent
                                          ? std::multiset<std::string>{}
                                          : std::multiset<std::string>{copies}));
    }
}

}  // namespace
