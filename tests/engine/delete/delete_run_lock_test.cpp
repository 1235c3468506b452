// One delete run at a time per result database: while a run holds the result, a second run with the
// opposite choice (in this process or in another one) fails at once and touches nothing, so every group
// keeps a copy; run again later, its kept-copy check reads what the first run left.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "pair_result_fixture.h"
#include "worker_gate.h"

namespace {

using Target = DP::DpuiResultMutationService::DeleteTarget;
constexpr int kGroups = 4;
constexpr const char* kBusyMessage = "a delete is already running on this result";

struct RunOutcome {
    int code = -1;
    std::string message;
    std::uint64_t deleted = 0;
    std::uint64_t failed = 0;
};

RunOutcome RunLockedToEnd(const std::string& db, const std::vector<Target>& targets, std::int64_t session) {
    DP::DpuiDeleteOrchestrator o(db);
    EXPECT_TRUE(o.StartDelete(targets, DP::DeletePolicy::Permanent, session, DP::kGroupTypeDuplicate, ""));
    o.WaitForCompletion(-1);
    const DP::DeleteResult& r = o.GetResult();
    return {r.errorCode, r.errorMessage, r.deletedCount, r.failedCount};
}

// The helper's side: deletes the session's selected items permanently and writes the outcome.
TEST(LockHelper, DISABLED_DeleteSelected) {
    const std::string db = std::getenv("DP_LOCK_DB");
    const std::int64_t session = std::atoll(std::getenv("DP_LOCK_SESSION"));
    std::vector<Target> targets;
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(db.c_str(), nullptr));
    ASSERT_TRUE(facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    facade.CloseResultDb();
    const RunOutcome r = RunLockedToEnd(db, targets, session);
    std::ofstream(std::getenv("DP_LOCK_OUT")) << r.code << '\n'
                                              << r.deleted << '\n'
                                              << r.failed << '\n'
                                              << r.message << '\n';
}

// Runs the helper in a separate process of this program and reads its outcome.
RunOutcome RunSelectedInAnotherProcess(const dptest::PairResultFixture& f) {
    const std::string out = (std::filesystem::path(f.db.path()).parent_path() / "helper.out").string();
    const std::string session = std::to_string(f.sessionId);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DP_LOCK_DB", f.db.path().c_str(), 1);
        ::setenv("DP_LOCK_SESSION", session.c_str(), 1);
        ::setenv("DP_LOCK_OUT", out.c_str(), 1);
        const char* argv[] = {"helper", "--gtest_filter=LockHelper.DISABLED_DeleteSelected",
                              "--gtest_also_run_disabled_tests", nullptr};
        ::execv("/proc/self/exe", const_cast<char**>(argv));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;
    RunOutcome r;
    std::ifstream in(out);
    in >> r.code >> r.deleted >> r.failed;
    in.ignore();
    std::getline(in, r.message);
    return r;
}

TEST(DeleteRunLock, ASecondRunWithTheOppositeChoiceFailsAtOnceAndEveryGroupKeepsACopy) {
    for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "second run in another process" : "second run in this process");
        dptest::PairResultFixture f(kGroups);
        // Run A keeps "two" and deletes "one"; it waits inside its first removal, after its kept-copy check.
        dptest::WorkerGate gate;
        std::atomic<bool> first{true};
        DP::DpuiDeleteOrchestrator a(f.db.path());
        a.SetDeleteFileFunc([&](const std::string& path) {
            if (first.exchange(false))
                gate.Pass();
            return DP::DpuiDeleteFileOperation::PermanentDelete(path);
        });
        ASSERT_TRUE(a.StartDelete(f.TargetsOf("one"), DP::DeletePolicy::Permanent, f.sessionId,
                                  DP::kGroupTypeDuplicate, ""));
        gate.WaitEntered();

        // Run B keeps "one" and deletes "two" (the saved selection).
        const RunOutcome b = otherProcess ? RunSelectedInAnotherProcess(f)
                                          : RunLockedToEnd(f.db.path(), f.TargetsOf("two"), f.sessionId);
        EXPECT_EQ(b.code, static_cast<int>(DP::DpuiErrorCode::Busy));
        EXPECT_EQ(b.message, kBusyMessage);
        EXPECT_EQ(b.deleted, 0u);
        EXPECT_EQ(b.failed, 0u);
        for (int i = 0; i < kGroups; ++i)
            EXPECT_TRUE(std::filesystem::exists(f.PathOf("two", i))) << i;
        EXPECT_EQ(f.db.Int("SELECT COUNT(*) FROM delete_operations"), 1)
            << "the refused run journals nothing";

        gate.Open();
        ASSERT_TRUE(a.WaitForCompletion(-1));
        EXPECT_TRUE(a.GetResult().succeeded);
        EXPECT_EQ(a.GetResult().deletedCount, static_cast<std::uint64_t>(kGroups));

        // B again, with the targets it chose before A ran: their kept copies are gone, so nothing goes.
        const RunOutcome again = RunLockedToEnd(f.db.path(), f.TargetsOf("two"), f.sessionId);
        EXPECT_EQ(again.deleted, 0u);
        EXPECT_EQ(again.failed, static_cast<std::uint64_t>(kGroups));
        f.ExpectEveryGroupKeepsACopy();
        f.ExpectListedMatchesDisk();
    }
}

TEST(DeleteRunLock, ACloudRunOnTheResultFailsAtOnceWhileALocalRunHoldsIt) {
    dptest::PairResultFixture f(1);
    dptest::WorkerGate gate;
    DP::DpuiDeleteOrchestrator local(f.db.path());
    local.SetDeleteFileFunc([&](const std::string& path) {
        gate.Pass();
        return DP::DpuiDeleteFileOperation::PermanentDelete(path);
    });
    ASSERT_TRUE(local.StartDelete(f.TargetsOf("one"), DP::DeletePolicy::Permanent, f.sessionId,
                                  DP::kGroupTypeDuplicate, ""));
    gate.WaitEntered();

    std::atomic<int> batches{0};
    DP::DpuiCloudDeleteOrchestrator cloud(f.db.path());
    cloud.SetCloudDeleteBatchFunc(
        [&](const std::string&, const std::string&, const std::vector<DP::CloudDeleteItem>& items) {
            ++batches;
            std::vector<DP::CloudDeleteItemResult> answers(items.size());
            for (auto& a : answers)
                a.deleted = true;
            return answers;
        });
    Target item;
    item.groupId = 1;
    item.entityFileId = 1;
    item.path = "/Photos/a.jpg";
    item.sourceType = "cloud";
    item.provider = "dropbox";
    item.accountId = "acc";
    item.providerFileId = "id:a";
    ASSERT_TRUE(
        cloud.StartDelete({item}, DP::DeletePolicy::MoveToTrash, f.sessionId, DP::kGroupTypeDuplicate));
    ASSERT_TRUE(cloud.WaitForCompletion(-1));
    EXPECT_FALSE(cloud.GetResult().succeeded);
    EXPECT_EQ(cloud.GetResult().errorCode, static_cast<int>(DP::DpuiErrorCode::Busy));
    EXPECT_EQ(cloud.GetResult().errorMessage, kBusyMessage);
    EXPECT_EQ(batches.load(), 0);
    EXPECT_EQ(f.db.Int("SELECT COUNT(*) FROM delete_operations"), 1);

    gate.Open();
    ASSERT_TRUE(local.WaitForCompletion(-1));
    EXPECT_TRUE(local.GetResult().succeeded);
}

}  // namespace
