// A delete killed with SIGKILL part-way loses nothing: a child process (this program, running its
// disabled helper test) removes 1,000 files, or the files of duplicate folders, and is killed; the next
// start finds the run and repairs it, and a move leaves no temporary copy behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/result_saving.h"
#include "delete/file_operation_outcome.h"
#include "delete_helper_process.h"
#include "delete_test_support.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "pair_result_fixture.h"
#include "result_db_fixture.h"
#include "scanned_delete_result.h"
#include "worker_gate.h"

namespace {

namespace fs = std::filesystem;
using Target = DP::DpuiResultMutationService::DeleteTarget;

const dptest::PrivateTrashHome& g_trashHome = dptest::PrivateTrashHome::Instance();
constexpr int kFiles = 1000;

std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof(name), "f%04d", i);
    return name;
}
std::string Content(int i) {
    return dptest::RandomBytes(4096, static_cast<std::uint64_t>(i) + 1);
}

std::int64_t ModificationMs(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The K-th call (K from the variable) of a seam in the helper kills the process.
std::function<void(const std::string&)> KillAtCall(const char* variable) {
    const char* at = std::getenv(variable);
    if (!at)
        return {};
    return [left = std::atoi(at)](const std::string&) mutable {
        if (--left == 0)
            ::raise(SIGKILL);
    };
}

// The K-th unlink (K from the variable) kills the process before it removes anything.
std::function<int(const std::string&)> KillAtUnlink(const char* variable) {
    auto kill = KillAtCall(variable);
    if (!kill)
        return {};
    return [kill = std::move(kill)](const std::string& path) mutable {
        kill(path);
        return 0;
    };
}

constexpr int kCannotBeNobody = 77;

// The helper's side: deletes every selected item of the session and waits to be killed. Seams, from the
// environment: DP_CRASH_KILL_AT_FILE=K kills right after the K-th file of a folder target is removed,
// DP_CRASH_KILL_AT_UNLINK=K right before the K-th unlink, DP_CRASH_KILL_IN_COPY=K once the K-th copy across
// file systems is written and before it is named; DP_CRASH_HOLD_IN_COPY="R W" holds the first such copy
// there: writes a byte to descriptor W, then waits for one on R; DP_CRASH_NO_UNNAMED stands in a chosen
// folder whose file system makes no unnamed files. DP_CRASH_REPAIR repairs the session instead, as opening
// it does; DP_CRASH_AS_NOBODY runs as the user nobody (exit status 77 when it cannot).
TEST(CrashHelper, DISABLED_RunDelete) {
    if (std::getenv("DP_CRASH_AS_NOBODY") &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(kCannotBeNobody);
    DP::delete_detail::FileSystemSeams seams;
    seams.folderFileDone = KillAtCall("DP_CRASH_KILL_AT_FILE");
    seams.unlinkFault = KillAtUnlink("DP_CRASH_KILL_AT_UNLINK");
    seams.copyWritten = KillAtCall("DP_CRASH_KILL_IN_COPY");
    if (const char* hold = std::getenv("DP_CRASH_HOLD_IN_COPY")) {
        int readFd = -1, writeFd = -1;
        ASSERT_EQ(std::sscanf(hold, "%d %d", &readFd, &writeFd), 2);
        seams.copyWritten = [readFd, writeFd, held = false](const std::string&) mutable {
            char byte = 'h';
            if (!std::exchange(held, true) && ::write(writeFd, &byte, 1) == 1)
                while (::read(readFd, &byte, 1) < 0 && errno == EINTR) {
                }
        };
    }
    if (std::getenv("DP_CRASH_NO_UNNAMED"))
        seams.unnamedFileFault = [](const std::string&) { return EOPNOTSUPP; };
    DP::delete_detail::ScopedFileSystemSeams installed(std::move(seams));

    const std::string db = std::getenv("DP_CRASH_DB");
    const auto policy = static_cast<DP::DeletePolicy>(std::atoi(std::getenv("DP_CRASH_POLICY")));
    const std::int64_t session = std::atoll(std::getenv("DP_CRASH_SESSION"));
    std::vector<Target> targets;
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(db.c_str(), nullptr));
    if (std::getenv("DP_CRASH_REPAIR")) {
        ASSERT_TRUE(facade.RepairDeletedItemsDbState(session, DP::kGroupTypeDuplicate, nullptr, nullptr));
        return;
    }
    ASSERT_TRUE(facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    facade.CloseResultDb();
    DP::DpuiDeleteOrchestrator o(db);
    // DP_CRASH_KILL_AFTER=K: the process kills itself right after its K-th removal, before its journal write.
    if (const char* killAfter = std::getenv("DP_CRASH_KILL_AFTER")) {
        const std::string dest = std::getenv("DP_CRASH_DEST");
        o.SetDeleteFileFunc([policy, dest, left = std::atoi(killAfter)](const std::string& path) mutable {
            using DFO = DP::DpuiDeleteFileOperation;
            const DP::DeleteItemProgress r =
                policy == DP::DeletePolicy::Permanent          ? DFO::PermanentDelete(path)
                : policy == DP::DeletePolicy::MoveToDesignated ? DFO::MoveToDesignatedDir(path, dest)
                                                               : DFO::DeleteToRecycleBin(path);
            if (r.success && --left == 0)
                ::raise(SIGKILL);
            return r;
        });
    }
    ASSERT_TRUE(
        o.StartDelete(targets, policy, session, DP::kGroupTypeDuplicate, std::getenv("DP_CRASH_DEST")));
    o.WaitForCompletion(-1);
    std::fprintf(stderr, "helper finished before it was killed\n");
}

using Environment = dptest::HelperEnvironment;

// Runs the helper (this program with its disabled helper test) on the session's selection; with
// killAfter above 0 it kills itself right after that many removals. `more` sets further variables.
pid_t StartHelper(const std::string& db, std::int64_t session, DP::DeletePolicy policy, const fs::path& dest,
                  int killAfter, const Environment& more = {}) {
    Environment env = more;
    if (killAfter > 0)
        env.emplace_back("DP_CRASH_KILL_AFTER", std::to_string(killAfter));
    return dptest::StartHelperTest("CrashHelper.DISABLED_RunDelete", db, session, policy, dest, env);
}

class DeleteCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_trashHome.InUse());
        DP::ResultSessionDraft draft;
        draft.sourceType = "local";
        draft.mode = "duplicate";
        draft.rootPath = root().string();
        for (int i = 0; i < kFiles; ++i) {
            DP::ResultGroupDraft group;
            group.groupType = "duplicate";
            group.category = "other";
            for (const char* side : {"keep", "del"}) {
                const fs::path path = root() / side / Name(i);
                dptest::WriteFile(path, Content(i));
                DP::ResultItemDraft item;
                item.pathUtf8 = path.string();
                item.fileName = Name(i);
                item.folder = path.parent_path().string();
                item.sizeBytes = 4096;
                item.mtime = ModificationMs(path);
                item.isSelectedForDelete = std::string(side) == "del";
                group.items.push_back(item);
            }
            group.items.front().isRepresentative = true;
            group.itemCount = 2;
            group.selectedCount = 1;
            draft.groups.push_back(group);
        }
        DP::SaveResultSessionResult saved;
        ASSERT_TRUE(DP::ResultDbOps::SaveResultSessionToDb(db_.db(), draft, &saved, nullptr, 0));
        session_ = saved.sessionId;
    }
    fs::path root() const { return files_.path() / "root"; }

    // Starts the helper and kills it once `reached` says the run is part-way; false when it ended first.
    bool RunHelperAndKill(DP::DeletePolicy policy, const fs::path& dest,
                          const std::function<bool()>& reached) {
        const pid_t pid = StartHelper(db_.path(), session_, policy, dest, 0);
        bool killed = false;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return false;
            if (reached()) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return killed && WIFSIGNALED(status);
    }

    std::string ItemStatus(const std::string& path) const {
        const auto rows =
            db_.Rows("SELECT status FROM delete_operation_items WHERE path_utf8 = '" + path + "'");
        return rows.empty() ? "" : rows[0][0];
    }

    dptest::TempDir files_;
    dptest::ResultDb db_;
    std::int64_t session_ = 0;
};

TEST_F(DeleteCrashTest, KilledTrashRunLosesNothingAndIsRepairedAtTheNextStart) {
    fs::remove_all(g_trashHome.trashFolder());
    const fs::path trashFiles = g_trashHome.trashFolder() / "files";
    ASSERT_TRUE(RunHelperAndKill(DP::DeletePolicy::MoveToTrash, "", [&] {
        return fs::exists(trashFiles / Name(150));
    })) << "the helper was not killed part-way";

    EXPECT_EQ(db_.Text("PRAGMA integrity_check;"), "ok");
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(db_.path().c_str(), nullptr));
    DP::DpuiDeleteOperationSummary summary;
    ASSERT_TRUE(facade.CheckInterruptedDelete(&summary, nullptr));
    EXPECT_EQ(summary.status, "running");

    int trashed = 0, pendingButTrashed = 0;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path source = root() / "del" / Name(i);
        const bool inPlace = fs::exists(source);
        const bool inTrash = fs::exists(trashFiles / Name(i));
        ASSERT_NE(inPlace, inTrash) << Name(i);
        EXPECT_EQ(dptest::ReadFile(inPlace ? source : trashFiles / Name(i)), Content(i)) << Name(i);
        const std::string status = ItemStatus(source.string());
        if (status == "deleted") {
            EXPECT_TRUE(inTrash) << Name(i);
        }
        trashed += inTrash;
        pendingButTrashed += inTrash && status == "pending";
    }
    EXPECT_GT(trashed, 0);
    EXPECT_LT(trashed, kFiles);
    EXPECT_LE(pendingButTrashed, 1);

    ASSERT_TRUE(facade.MarkInterruptedDeleteResolved(nullptr));
    ASSERT_TRUE(facade.RepairDeletedItemsDbState(session_, DP::kGroupTypeDuplicate, nullptr, nullptr));
    // The file trashed just before the kill, whose item was still pending, is found gone too.
    EXPECT_EQ(db_.Int("SELECT COUNT(*) FROM result_group_items WHERE is_ignored = 1"), trashed);
    EXPECT_FALSE(facade.CheckInterruptedDelete(&summary, nullptr));
}

TEST_F(DeleteCrashTest, KilledMoveAcrossFileSystemsLeavesEverySourceWhole) {
    dptest::ScopedMount mount(files_.path() / "other", "tmpfs");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path dest = files_.path() / "other" / "moved";
    ASSERT_TRUE(RunHelperAndKill(DP::DeletePolicy::MoveToDesignated, dest, [&] {
        return fs::exists(dest / Name(150));
    })) << "the helper was not killed part-way";
    int moved = 0;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path source = root() / "del" / Name(i);
        if (fs::exists(source)) {
            EXPECT_EQ(dptest::ReadFile(source), Content(i)) << Name(i);
        } else {
            EXPECT_EQ(dptest::ReadFile(dest / Name(i)), Content(i)) << Name(i);
            ++moved;
        }
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, kFiles);
}

// Kills at fixed points through the helper's seam, on a small tree: right after the fifth removal, before
// its journal write, for each policy (for a move: with moves done and the fifth one unjournalled).
TEST(DeleteKillAtSeam, RepairAfterAKillBeforeAJournalWriteListsExactlyWhatIsOnDiskAndTheRestDeletes) {
    ASSERT_TRUE(g_trashHome.InUse());
    constexpr int kGroups = 12;
    constexpr int kKillAfter = 5;
    for (const DP::DeletePolicy policy :
         {DP::DeletePolicy::MoveToTrash, DP::DeletePolicy::Permanent, DP::DeletePolicy::MoveToDesignated}) {
        SCOPED_TRACE(DP::DeletePolicyText(policy));
        fs::remove_all(g_trashHome.trashFolder());
        dptest::PairResultFixture f(kGroups);
        const fs::path dest = f.root() / "moved";
        int status = 0;
        ::waitpid(StartHelper(f.db.path(), f.sessionId, policy, dest, kKillAfter), &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;

        // The fifth file is gone while its item is still pending; the killed run's operation is 'running'.
        EXPECT_FALSE(fs::exists(f.PathOf("two", kKillAfter - 1)));
        EXPECT_EQ(f.db.Text("SELECT status FROM delete_operation_items WHERE path_utf8 = '" +
                            f.PathOf("two", kKillAfter - 1).string() + "'"),
                  "pending");
        DP::DpuiFacadeService facade;
        ASSERT_TRUE(facade.OpenResultDb(f.db.path().c_str(), nullptr));
        DP::DpuiDeleteOperationSummary summary;
        ASSERT_TRUE(facade.CheckInterruptedDelete(&summary, nullptr));
        EXPECT_EQ(summary.status, "running");

        // The repair alone (no start-up check before it) brings the result up to date, and leaves the
        // operation to the start-up notice, which shows it once; the next repair ends it.
        ASSERT_TRUE(facade.RepairDeletedItemsDbState(f.sessionId, DP::kGroupTypeDuplicate, nullptr, nullptr));
        f.ExpectListedMatchesDisk();
        EXPECT_EQ(f.db.Int("SELECT COUNT(*) FROM result_group_items WHERE is_ignored = 1"), kKillAfter);
        ASSERT_TRUE(facade.CheckInterruptedDelete(&summary, nullptr));
        EXPECT_EQ(summary.status, "running");
        ASSERT_TRUE(facade.MarkInterruptedDeleteResolved(nullptr));
        ASSERT_TRUE(facade.RepairDeletedItemsDbState(f.sessionId, DP::kGroupTypeDuplicate, nullptr, nullptr));
        EXPECT_EQ(f.db.Text("SELECT status FROM delete_operations"), "completed_repaired");
        EXPECT_FALSE(facade.CheckInterruptedDelete(&summary, nullptr));

        // A final delete of what is still selected completes without a failure.
        std::vector<Target> rest;
        ASSERT_TRUE(facade.QuerySelectedForDelete(f.sessionId, DP::kGroupTypeDuplicate, 0, &rest, nullptr));
        facade.CloseResultDb();
        EXPECT_EQ(rest.size(), static_cast<std::size_t>(kGroups - kKillAfter));
        DP::DpuiDeleteOrchestrator o(f.db.path());
        ASSERT_TRUE(o.StartDelete(rest, policy, f.sessionId, DP::kGroupTypeDuplicate, dest.string()));
        ASSERT_TRUE(o.WaitForCompletion(-1));
        EXPECT_TRUE(o.GetResult().succeeded);
        EXPECT_EQ(o.GetResult().failedCount, 0u);
        EXPECT_EQ(o.GetResult().deletedCount, rest.size());
        f.ExpectListedMatchesDisk();
        for (int i = 0; i < kGroups; ++i) {
            EXPECT_FALSE(fs::exists(f.PathOf("two", i))) << i;
            EXPECT_EQ(dptest::ReadFile(f.PathOf("one", i)), dptest::PairResultFixture::Content(i)) << i;
            if (policy == DP::DeletePolicy::MoveToDesignated) {
                EXPECT_EQ(dptest::ReadFile(dest / dptest::PairResultFixture::Name(i)),
                          dptest::PairResultFixture::Content(i))
                    << i;
            }
        }
    }
}

// A 'running' operation whose run is alive (it holds the delete lock) is never taken for interrupted: not
// reported, not marked, not repaired, even with a removed file whose item is still pending.
TEST(DeleteKillAtSeam, ALiveRunIsNeverTakenForInterrupted) {
    dptest::PairResultFixture f(3);
    dptest::WorkerGate gate;
    DP::DpuiDeleteOrchestrator o(f.db.path());
    o.SetDeleteFileFunc([&](const std::string& path) {
        const DP::DeleteItemProgress r = DP::DpuiDeleteFileOperation::PermanentDelete(path);
        gate.Pass();  // removed, not yet journalled
        return r;
    });
    ASSERT_TRUE(o.StartDelete(f.TargetsOf("two"), DP::DeletePolicy::Permanent, f.sessionId,
                              DP::kGroupTypeDuplicate, ""));
    gate.WaitEntered();
    ASSERT_FALSE(fs::exists(f.PathOf("two", 0)));

    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(f.db.path().c_str(), nullptr));
    DP::DpuiDeleteOperationSummary summary;
    EXPECT_FALSE(facade.CheckInterruptedDelete(&summary, nullptr));
    EXPECT_TRUE(facade.MarkInterruptedDeleteResolved(nullptr));
    ASSERT_TRUE(facade.RepairDeletedItemsDbState(f.sessionId, DP::kGroupTypeDuplicate, nullptr, nullptr));
    EXPECT_EQ(f.db.Text("SELECT status FROM delete_operations"), "running");
    EXPECT_EQ(f.db.Int("SELECT COUNT(*) FROM result_group_items WHERE is_ignored = 1"), 0);

    gate.Open();
    ASSERT_TRUE(o.WaitForCompletion(-1));
    EXPECT_EQ(f.db.Text("SELECT status FROM delete_operations"), "completed");
    f.ExpectListedMatchesDisk();
    facade.CloseResultDb();
}

// A folder-only scan of groups of two identical folders, "keep_NN" and "del_NN", each with four direct
// files of distinct bytes per group, with every "del" folder selected; and a chosen folder for moves on a
// file system of its own.
class FolderPairs {
public:
    static constexpr int kFilesPerFolder = 4;

    void Build(int groups) {
        ASSERT_TRUE(g_trashHome.InUse());
        fs::remove_all(g_trashHome.trashFolder());
        for (int g = 0; g < groups; ++g)
            for (int f = 0; f < kFilesPerFolder; ++f)
                for (const char* side : {"keep", "del"})
                    scanned_.Write(Folder(side, g) + "/f" + std::to_string(f), FileBytes(g, f));
        scanned_.Scan(true);
        std::vector<std::string> selected;
        for (int g = 0; g < groups; ++g)
            selected.push_back(scanned_.PathOf(Folder("del", g)));
        ASSERT_EQ(scanned_.Targets(selected).size(), static_cast<std::size_t>(groups));
    }
    // The chosen folder on a tmpfs; false when this process may not mount one.
    bool MountChosenFolder() {
        mount_ = std::make_unique<dptest::ScopedMount>(chosenBase_.path(), "tmpfs");
        return mount_->mounted() && dptest::DeviceOf(chosenBase_.path()) != dptest::DeviceOf(scanned_.root());
    }
    fs::path Chosen() const { return chosenBase_.path() / "moved"; }

    static std::string Folder(const char* side, int g) {
        char name[16];
        std::snprintf(name, sizeof(name), "%s_%02d", side, g);
        return name;
    }
    static std::string FileBytes(int g, int f) {
        return dptest::RandomBytes(8192, static_cast<std::uint64_t>(g * kFilesPerFolder + f) + 1);
    }
    static bool HoldsDirectFile(const fs::path& folder) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (fs::is_regular_file(it->symlink_status()))
                return true;
        return false;
    }
    // Names in the chosen folder: the regular files, and separately the move's hidden temporaries.
    std::vector<std::string> ChosenEntries(bool temporaries) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(Chosen(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if ((name.rfind(".dp-move-", 0) == 0) == temporaries)
                names.push_back(name);
        }
        return names;
    }
    std::string Session() const { return std::to_string(scanned_.sessionId); }
    // The "del" folders that still hold a direct file, with their recorded sizes.
    std::map<std::string, std::int64_t> DelFoldersHoldingFiles() const {
        std::map<std::string, std::int64_t> held;
        for (const auto& row : scanned_.db.Rows(
                 "SELECT folder_name_utf8, total_size_bytes FROM result_group_items WHERE session_id = " +
                 Session() + " AND item_kind = 'folder' AND is_selected_for_delete = 1"))
            if (HoldsDirectFile(row[0]))
                held[row[0]] = std::stoll(row[1]);
        return held;
    }
    // Every folder item is listed exactly when its folder still holds a direct file, and the session's
    // deleted bytes are the sizes of the items marked deleted, each once.
    void ExpectFolderItemsMatchDisk() const {
        for (const auto& row : scanned_.db.Rows("SELECT folder_name_utf8, is_ignored FROM result_group_items "
                                                "WHERE session_id = " +
                                                Session() + " AND item_kind = 'folder'"))
            EXPECT_EQ(row[1] == "0", HoldsDirectFile(row[0])) << row[0] << " is_ignored=" << row[1];
        EXPECT_EQ(
            scanned_.db.Int("SELECT deleted_files_bytes FROM scan_sessions WHERE session_id = " + Session()),
            scanned_.db.Int("SELECT COALESCE(SUM(total_size_bytes), 0) FROM result_group_items WHERE "
                            "session_id = " +
                            Session() + " AND item_kind = 'folder' AND is_ignored = 1"));
    }
    // Deletes the session's remaining selection in this process.
    DP::DeleteResult DeleteTheRest(DP::DeletePolicy policy, std::size_t expectedTargets) {
        std::vector<Target> rest;
        DP::DpuiFacadeService facade;
        EXPECT_TRUE(facade.OpenResultDb(scanned_.db.path().c_str(), nullptr));
        EXPECT_TRUE(
            facade.QuerySelectedForDelete(scanned_.sessionId, DP::kGroupTypeDuplicate, 0, &rest, nullptr));
        facade.CloseResultDb();
        EXPECT_EQ(rest.size(), expectedTargets);
        if (rest.empty())
            return {};
        DP::DpuiDeleteOrchestrator o(scanned_.db.path());
        EXPECT_TRUE(
            o.StartDelete(rest, policy, scanned_.sessionId, DP::kGroupTypeDuplicate, Chosen().string()));
        EXPECT_TRUE(o.WaitForCompletion(-1));
        return o.GetResult();
    }
    // The repair through the facade: the bytes it reports removed, which it adds to the session's deleted bytes.
    std::int64_t Repair() {
        const std::string deletedBytes =
            "SELECT deleted_files_bytes FROM scan_sessions WHERE session_id = " + Session();
        const std::int64_t before = scanned_.db.Int(deletedBytes);
        DP::DpuiFacadeService facade;
        EXPECT_TRUE(facade.OpenResultDb(scanned_.db.path().c_str(), nullptr));
        DP::DpuiMutationRefreshHint hint;
        EXPECT_TRUE(
            facade.RepairDeletedItemsDbState(scanned_.sessionId, DP::kGroupTypeDuplicate, &hint, nullptr));
        EXPECT_EQ(hint.repairedBytes, scanned_.db.Int(deletedBytes) - before);
        return hint.repairedBytes;
    }

    dptest::ScannedDeleteResult scanned_;

private:
    dptest::TempDir chosenBase_;
    std::unique_ptr<dptest::ScopedMount> mount_;
};

// Killed in the sixth folder: right after its last file went (its item still pending), half-way through
// it, or in the middle of a copy into the chosen folder, with and without unnamed files there.
TEST(FolderDeleteKill, KilledFolderDeleteIsRepairedFromTheDiskAndLeavesNoTemporary) {
    const struct {
        const char* name;
        DP::DeletePolicy policy;
        const char* killSeam;
        int killAt;
        bool unnamedRefused;
        int foldersEmptied;
    } cases[] = {
        {"trash, a folder emptied but not journalled", DP::DeletePolicy::MoveToTrash, "DP_CRASH_KILL_AT_FILE",
         24, false, 6},
        {"permanent, a folder half emptied", DP::DeletePolicy::Permanent, "DP_CRASH_KILL_AT_FILE", 22, false,
         5},
        {"move across file systems, in a copy", DP::DeletePolicy::MoveToDesignated, "DP_CRASH_KILL_IN_COPY",
         22, false, 5},
        {"move where the chosen folder makes no unnamed files", DP::DeletePolicy::MoveToDesignated,
         "DP_CRASH_KILL_IN_COPY", 24, true, 5},
    };
    constexpr int kGroups = 12;
    constexpr int kFilesPerFolder = FolderPairs::kFilesPerFolder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderPairs t;
        t.Build(kGroups);
        const bool move = c.policy == DP::DeletePolicy::MoveToDesignated;
        if (move && !t.MountChosenFolder())
            GTEST_SKIP() << "no tmpfs on another device may be mounted here";
        Environment env = {{c.killSeam, std::to_string(c.killAt)}};
        if (c.unnamedRefused)
            env.emplace_back("DP_CRASH_NO_UNNAMED", "1");
        int status = 0;
        ::waitpid(StartHelper(t.scanned_.db.path(), t.scanned_.sessionId, c.policy, t.Chosen(), 0, env),
                  &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;

        const std::map<std::string, std::int64_t> held = t.DelFoldersHoldingFiles();
        ASSERT_EQ(held.size(), static_cast<std::size_t>(kGroups - c.foldersEmptied));

        EXPECT_GT(t.Repair(), 0);
        t.ExpectFolderItemsMatchDisk();
        if (move) {
            EXPECT_TRUE(t.ChosenEntries(true).empty());
            EXPECT_EQ(t.ChosenEntries(false).size(), static_cast<std::size_t>(c.killAt - 1));
        }

        // The next delete takes the folders that still hold files, and counts only their bytes as freed.
        const DP::DeleteResult rest = t.DeleteTheRest(c.policy, held.size());
        EXPECT_TRUE(rest.succeeded) << rest.errorMessage;
        EXPECT_EQ(rest.failedCount, 0u);
        std::uint64_t heldBytes = 0;
        for (const auto& [folder, size] : held)
            heldBytes += static_cast<std::uint64_t>(size);
        EXPECT_EQ(rest.freedBytes, heldBytes);
        t.ExpectFolderItemsMatchDisk();
        EXPECT_EQ(t.scanned_.db.Int("SELECT COUNT(*) FROM result_group_items WHERE session_id = " +
                                    t.Session() + " AND item_kind = 'folder' AND is_ignored = 1"),
                  kGroups);
        for (int g = 0; g < kGroups; ++g)
            for (int f = 0; f < kFilesPerFolder; ++f)
                EXPECT_EQ(dptest::Bytes(t.scanned_.root() / FolderPairs::Folder("keep", g) /
                                        ("f" + std::to_string(f))),
                          FolderPairs::FileBytes(g, f));
        if (move) {
            EXPECT_TRUE(t.ChosenEntries(true).empty());
            EXPECT_EQ(t.ChosenEntries(false).size(), static_cast<std::size_t>(kGroups * kFilesPerFolder));
        }
    }
}

// Gives the tree to the user nobody (owner of every entry, links not followed).
void GiveToNobody(const fs::path& top) {
    ASSERT_EQ(::lchown(top.c_str(), 65534, 65534), 0) << top;
    for (fs::recursive_directory_iterator it(top), end; it != end; ++it)
        ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
}

// The bytes of the regular files directly in a folder.
std::multiset<std::string> DirectContents(const fs::path& folder) {
    std::multiset<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            contents.insert(dptest::Bytes(entry.path()));
    return contents;
}

// Folders that cannot be examined are never taken for emptied. A permanent folder delete is killed right
// before the first unlink in its second folder: the first folder is emptied and its item confirmed, the
// second untouched and pending. Then the disk changes. The repair marks the confirmed folder, also when it is
// now a link, and leaves the pending one listed, with every file, when it cannot be searched (for the user
// nobody), is now a link, or is reached through a linked root; the next delete fails it with the reason.
TEST(FolderDeleteKill, FoldersThatCannotBeExaminedAreNeverTakenForEmptied) {
    struct Case {
        const char* name;
        bool asNobody;
        // Changes the disk; returns where the pending folder's files now are.
        std::function<fs::path(const fs::path& root, const fs::path& confirmed, const fs::path& pending)>
            change;
        const char* nextDeleteMessage;  // the start of the pending folder's failure; null: it goes
    };
    const Case cases[] = {
        {"a pending folder that cannot be searched", true,
         [](const fs::path&, const fs::path&, const fs::path& pending) {
             fs::permissions(pending, fs::perms::owner_read | fs::perms::owner_write);
             return pending;
         },
         "folder entry cannot be examined: "},
        {"a pending folder whose path is now a link", false,
         [](const fs::path&, const fs::path&, const fs::path& pending) {
             const fs::path moved = pending.string() + ".moved";
             fs::rename(pending, moved);
             fs::create_directory_symlink(moved, pending);
             return moved;
         },
         "a folder of the path is a link"},
        {"a pending folder reached through a linked root, where an empty one stands", false,
         [](const fs::path& root, const fs::path&, const fs::path& pending) {
             const fs::path real = root.string() + ".real", decoy = root.string() + ".decoy";
             fs::rename(root, real);
             fs::create_directories(decoy / pending.filename());
             fs::create_directory_symlink(decoy, root);
             return real / pending.filename();
         },
         "a folder of the path is a link"},
        {"the confirmed folder replaced by a link", false,
         [](const fs::path&, const fs::path& confirmed, const fs::path& pending) {
             const fs::path moved = confirmed.string() + ".moved";
             fs::rename(confirmed, moved);
             fs::create_directory_symlink(moved, confirmed);
             return pending;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderPairs t;
        t.Build(2);
        const std::string db = t.scanned_.db.path();
        const std::int64_t session = t.scanned_.sessionId;
        int status = 0;
        ::waitpid(
            StartHelper(db, session, DP::DeletePolicy::Permanent, t.Chosen(), 0,
                        {{"DP_CRASH_KILL_AT_UNLINK", std::to_string(FolderPairs::kFilesPerFolder + 1)}}),
            &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;
        const std::map<std::string, std::int64_t> held = t.DelFoldersHoldingFiles();
        ASSERT_EQ(held.size(), 1u);
        const fs::path pending = held.begin()->first;
        const fs::path confirmed = pending.filename() == FolderPairs::Folder("del", 0)
                                       ? t.scanned_.PathOf(FolderPairs::Folder("del", 1))
                                       : t.scanned_.PathOf(FolderPairs::Folder("del", 0));
        ASSERT_EQ(t.scanned_.db.Text("SELECT status FROM delete_operation_items WHERE path_utf8 = " +
                                     dptest::ScannedDeleteResult::Quote(confirmed.string())),
                  "deleted");
        const std::multiset<std::string> files = DirectContents(pending);
        ASSERT_EQ(files.size(), static_cast<std::size_t>(FolderPairs::kFilesPerFolder));

        Environment as;
        if (c.asNobody && ::geteuid() == 0) {
            GiveToNobody(t.scanned_.root().parent_path());
            GiveToNobody(fs::path(db).parent_path());
            as.emplace_back("DP_CRASH_AS_NOBODY", "1");
        }
        const fs::path filesNow = c.change(t.scanned_.root(), confirmed, pending);
        const auto runHelper = [&](Environment env) {
            env.insert(env.end(), as.begin(), as.end());
            ::waitpid(StartHelper(db, session, DP::DeletePolicy::Permanent, t.Chosen(), 0, env), &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        const int repaired = runHelper({{"DP_CRASH_REPAIR", "1"}});
        if (repaired == kCannotBeNobody)
            GTEST_SKIP() << "cannot run as the user nobody";
        ASSERT_EQ(repaired, 0);

        const std::string deletedBytes =
            "SELECT deleted_files_bytes FROM scan_sessions WHERE session_id = " + std::to_string(session);
        EXPECT_EQ(t.scanned_.Ignored(confirmed.string()), 1);
        EXPECT_EQ(t.scanned_.Ignored(pending.string()), 0);
        EXPECT_EQ(
            t.scanned_.db.Int(deletedBytes),
            t.scanned_.db.Int("SELECT total_size_bytes FROM result_group_items WHERE folder_name_utf8 = " +
                              dptest::ScannedDeleteResult::Quote(confirmed.string())));
        EXPECT_EQ(DirectContents(filesNow), files);

        const std::int64_t bytesBefore = t.scanned_.db.Int(deletedBytes);
        ASSERT_EQ(runHelper({}), 0);
        const auto journal =
            t.scanned_.db.Rows("SELECT status, error_message FROM delete_operation_items WHERE path_utf8 = " +
                               dptest::ScannedDeleteResult::Quote(pending.string()) +
                               " AND delete_op_id = (SELECT MAX(delete_op_id) FROM delete_operations)");
        ASSERT_EQ(journal.size(), 1u);
        if (c.nextDeleteMessage) {
            EXPECT_EQ(journal[0][0], "failed");
            EXPECT_EQ(journal[0][1].rfind(c.nextDeleteMessage, 0), 0u) << journal[0][1];
            EXPECT_EQ(t.scanned_.Ignored(pending.string()), 0);
            EXPECT_EQ(t.scanned_.db.Int(deletedBytes), bytesBefore);
            EXPECT_EQ(DirectContents(filesNow), files);
        } else {
            EXPECT_EQ(journal[0][0], "deleted");
            EXPECT_FALSE(FolderPairs::HoldsDirectFile(filesNow));
        }
    }
}

// A folder item its killed run never reached is gone once a folder of its path is no folder: here the scanned
// root, which holds the folders, is moved away and a file takes its name. The repair marks it with the one
// its run emptied.
TEST(FolderDeleteKill, APendingFolderWhoseParentIsNowAFileIsMarkedGone) {
    FolderPairs t;
    t.Build(2);
    int status = 0;
    ::waitpid(StartHelper(t.scanned_.db.path(), t.scanned_.sessionId, DP::DeletePolicy::Permanent, t.Chosen(),
                          0, {{"DP_CRASH_KILL_AT_UNLINK", std::to_string(FolderPairs::kFilesPerFolder + 1)}}),
              &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;
    const std::map<std::string, std::int64_t> held = t.DelFoldersHoldingFiles();
    ASSERT_EQ(held.size(), 1u);
    const std::string pending = held.begin()->first;
    ASSERT_EQ(t.scanned_.db.Text("SELECT status FROM delete_operation_items WHERE path_utf8 = " +
                                 dptest::ScannedDeleteResult::Quote(pending)),
              "pending");

    const fs::path root = t.scanned_.root();
    fs::rename(root, root.string() + ".moved");
    dptest::WriteFile(root, "a file where the scanned folder was");
    t.Repair();
    EXPECT_EQ(t.scanned_.Ignored(pending), 1);
    EXPECT_EQ(
        t.scanned_.db.Int("SELECT COUNT(*) FROM result_group_items WHERE session_id = " + t.Session() +
                          " AND item_kind = 'folder' AND is_selected_for_delete = 0 AND is_ignored = 1"),
        2);
}

// Where the chosen folder makes no unnamed files, a killed move's temporary is removed by the next move
// of the same result, which holds its delete lock; a run still going keeps its own, both from a repair of
// its result and from another result's move into the same folder.
TEST(FolderDeleteKill, MoveTemporariesGoOnlyOnceTheirRunHasEnded) {
    FolderPairs t;
    t.Build(3);
    if (!t.MountChosenFolder())
        GTEST_SKIP() << "no tmpfs on another device may be mounted here";
    const Environment noUnnamed = {{"DP_CRASH_NO_UNNAMED", "1"}};
    Environment killed = noUnnamed;
    killed.emplace_back("DP_CRASH_KILL_IN_COPY", "2");
    int status = 0;
    ::waitpid(StartHelper(t.scanned_.db.path(), t.scanned_.sessionId, DP::DeletePolicy::MoveToDesignated,
                          t.Chosen(), 0, killed),
              &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;
    const std::vector<std::string> leftByKill = t.ChosenEntries(true);
    ASSERT_EQ(leftByKill.size(), 1u);

    // A second run of the result, held in its first copy: the killed run's temporary is gone, its own is
    // there.
    int held[2], go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    Environment holding = noUnnamed;
    holding.emplace_back("DP_CRASH_HOLD_IN_COPY", std::to_string(go[0]) + " " + std::to_string(held[1]));
    pid_t second = StartHelper(t.scanned_.db.path(), t.scanned_.sessionId, DP::DeletePolicy::MoveToDesignated,
                               t.Chosen(), 0, holding);
    ::close(go[0]);
    ::close(held[1]);
    // A failed assertion leaves no helper behind.
    const std::unique_ptr<pid_t, void (*)(pid_t*)> reaper(&second, [](pid_t* pid) {
        if (*pid > 0) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
    });
    char byte = 0;
    ASSERT_EQ(::read(held[0], &byte, 1), 1) << "the second run ended before its first copy";
    const std::vector<std::string> ownTemporary = t.ChosenEntries(true);
    ASSERT_EQ(ownTemporary.size(), 1u);
    EXPECT_NE(ownTemporary, leftByKill);

    t.Repair();
    EXPECT_EQ(t.ChosenEntries(true), ownTemporary);
    dptest::ScannedDeleteResult other;
    other.Write("keep/x.bin", FolderPairs::FileBytes(99, 0));
    other.Write("del/x.bin", FolderPairs::FileBytes(99, 0));
    other.Scan();
    {
        DP::DpuiDeleteOrchestrator o(other.db.path());
        ASSERT_TRUE(o.StartDelete(other.Targets({other.PathOf("del/x.bin")}),
                                  DP::DeletePolicy::MoveToDesignated, other.sessionId,
                                  DP::kGroupTypeDuplicate, t.Chosen().string()));
        ASSERT_TRUE(o.WaitForCompletion(-1));
        EXPECT_EQ(o.GetResult().deletedCount, 1u);
    }
    EXPECT_EQ(t.ChosenEntries(true), ownTemporary);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::waitpid(std::exchange(second, 0), &status, 0);
    ::close(go[1]);
    ::close(held[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;
    EXPECT_TRUE(t.ChosenEntries(true).empty());
    EXPECT_EQ(t.ChosenEntries(false).size(), static_cast<std::size_t>(3 * FolderPairs::kFilesPerFolder + 1));
}

}  // namespace
