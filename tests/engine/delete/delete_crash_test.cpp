// A delete killed with SIGKILL part-way loses nothing: a child process (this program, running its
// disabled helper test) removes 1,000 files and is killed; the next start finds the run and repairs it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/result_saving.h"
#include "delete_test_support.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "result_db_fixture.h"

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

// The helper's side: deletes every selected item of the session and waits to be killed.
TEST(CrashHelper, DISABLED_RunDelete) {
    const std::string db = std::getenv("DP_CRASH_DB");
    const auto policy = static_cast<DP::DeletePolicy>(std::atoi(std::getenv("DP_CRASH_POLICY")));
    const std::int64_t session = std::atoll(std::getenv("DP_CRASH_SESSION"));
    std::vector<Target> targets;
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(db.c_str(), nullptr));
    ASSERT_TRUE(facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    facade.CloseResultDb();
    DP::DpuiDeleteOrchestrator o(db);
    ASSERT_TRUE(
        o.StartDelete(targets, policy, session, DP::kGroupTypeDuplicate, std::getenv("DP_CRASH_DEST")));
    o.WaitForCompletion(-1);
    std::fprintf(stderr, "helper finished before it was killed\n");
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
        const std::string sessionText = std::to_string(session_);
        const std::string policyText = std::to_string(static_cast<int>(policy));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("DP_CRASH_DB", db_.path().c_str(), 1);
            ::setenv("DP_CRASH_SESSION", sessionText.c_str(), 1);
            ::setenv("DP_CRASH_POLICY", policyText.c_str(), 1);
            ::setenv("DP_CRASH_DEST", dest.c_str(), 1);
            ::setenv("DP_TEST_TRASH_HOME", g_trashHome.home().c_str(), 1);
            const char* argv[] = {"helper", "--gtest_filter=CrashHelper.DISABLED_RunDelete",
                                  "--gtest_also_run_disabled_tests", nullptr};
            ::execv("/proc/self/exe", const_cast<char**>(argv));
            ::_exit(127);
        }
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
    EXPECT_EQ(db_.Int("SELECT COUNT(*) FROM result_group_items WHERE is_ignored = 1"),
              trashed - pendingButTrashed);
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

}  // namespace
