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

#include <sys/wait.h>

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

// The helper's side: deletes the session's selection, held (open_hold.h) where DP_SWAP_HOLD_AT says:
// "removal" when the run is about to remove its first checked file, "copy" once a move across file systems
// has written its copy; a preloaded library holds it at an open instead.
TEST(SwapHelper, DISABLED_RunDelete) {
    const std::string at = std::getenv("DP_SWAP_HOLD_AT") ? std::getenv("DP_SWAP_HOLD_AT") : "";
    DP::delete_detail::FileSystemSeams seams;
    if (at == "removal")
        seams.removalReached = [](const std::string&) { dptest::HoldHere(); };
    if (at == "copy")
        seams.copyWritten = [](const std::string&) { dptest::HoldHere(); };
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
        fx.Write("K/f.txt", copies);
        fx.Write("D/f.txt", copies);
        fx.Scan();
        const std::string target = fx.PathOf("D/f.txt");
        ASSERT_EQ(fx.Targets({target}).size(), 1u);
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

}  // namespace
