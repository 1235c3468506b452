// The local delete orchestrator's lifecycle: refused starts, generations, threads and waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "delete/run_support.h"
#include "delete_result_fixture.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "worker_gate.h"

namespace {

namespace fs = std::filesystem;
using DP::DeletePolicy;
using DP::DpuiDeleteOrchestrator;
using Target = DP::DpuiResultMutationService::DeleteTarget;

// These paths do not exist; every test that actually runs a delete replaces the delete function
// first.
std::vector<Target> FakeTargets(int n) {
    std::vector<Target> targets(n);
    for (int i = 0; i < n; ++i)
        targets[i].path = "/nowhere/" + std::to_string(i);
    return targets;
}

// Holds the delete-file function until released.
using Gate = dptest::WorkerGate;

class LocalDeleteOrchestratorTest : public ::testing::Test {
protected:
    // Each start uses the permanent policy and the duplicate group type, with an empty last
    // argument.
    bool Start(DpuiDeleteOrchestrator& o, int n) {
        return o.StartDelete(FakeTargets(n), DeletePolicy::Permanent, fx_.sessionId, DP::kGroupTypeDuplicate,
                             "");
    }
    dptest::DeleteResultFixture fx_;
};

TEST_F(LocalDeleteOrchestratorTest, RefusedStartsChangeNothing) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    EXPECT_TRUE(o.isOpen());
    // An empty target list is refused, and the generation stays at 0.
    EXPECT_FALSE(o.StartDelete({}, DeletePolicy::Permanent, fx_.sessionId, DP::kGroupTypeDuplicate, ""));
    EXPECT_EQ(o.GetGeneration(), 0);

    const fs::path missing = fs::path(fx_.db.path()).parent_path() / "missing.db";
    DpuiDeleteOrchestrator none(missing.string());
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(Start(none, 1));
    // A database path that does not exist is not created; the orchestrator stays closed and
    // refuses to start.
    EXPECT_FALSE(fs::exists(missing));

    o.StopAndWait();  // never started: only the cancel flag
    EXPECT_TRUE(o.IsCancelled());
}

TEST_F(LocalDeleteOrchestratorTest, SecondStartIsRefusedWhileRunningAndRunsCount) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    Gate gate;
    o.SetDeleteFileFunc([&](const std::string& path) {
        gate.Pass();
        return DP::DeleteItemProgress(path, 0, true, "", "");
    });
    std::thread::id preDeleteThread;
    std::vector<std::string> preDeletePaths;
    o.SetPreDeleteCallback([&](const std::vector<std::string>& paths) {
        preDeleteThread = std::this_thread::get_id();
        preDeletePaths = paths;
    });
    std::atomic<int> completions{0};
    std::atomic<int> completedGeneration{0};
    o.SetCompletionCallback([&](const DP::DeleteResult& r) {
        ++completions;
        completedGeneration = r.generation;
    });
    // The pre-delete callback runs inside StartDelete on the calling thread and receives every
    // target path before the worker deletes any.
    ASSERT_TRUE(Start(o, 2));
    EXPECT_EQ(preDeleteThread, std::this_thread::get_id());
    EXPECT_EQ(preDeletePaths, (std::vector<std::string>{"/nowhere/0", "/nowhere/1"}));
    gate.WaitEntered();
    EXPECT_TRUE(o.IsRunning());
    // A zero timeout returns at once with false while the gated worker holds the first target; -1
    // waits until the run ends.
    EXPECT_FALSE(o.WaitForCompletion(0));
    EXPECT_FALSE(Start(o, 1));
    gate.Open();
    EXPECT_TRUE(o.WaitForCompletion(-1));
    EXPECT_EQ(o.GetResult().deletedCount, 2u);

    // Each successful start raises the generation by one. The completion callback runs once per
    // run, and the second run's result carries generation 2.
    ASSERT_TRUE(Start(o, 1));  // joins the first worker first
    o.StopAndWait();
    EXPECT_EQ(o.GetGeneration(), 2);
    EXPECT_EQ(o.GetResult().generation, 2);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(completedGeneration, 2);
}

TEST_F(LocalDeleteOrchestratorTest, DestroyingMidRunWaitsForTheEndOfRunWork) {
    Gate gate;
    std::atomic<bool> completed{false};
    std::thread opener;
    {
        DpuiDeleteOrchestrator o(fx_.db.path());
        o.SetDeleteFileFunc([&](const std::string& path) {
            gate.Pass();
            return DP::DeleteItemProgress(path, 0, true, "", "");
        });
        o.SetCompletionCallback([&](const DP::DeleteResult&) { completed = true; });
        // Five targets ensure the run is still mid-way when the gate holds the first one.
        ASSERT_TRUE(Start(o, 5));
        gate.WaitEntered();
        // The first target is held while the orchestrator is destroyed; it is released a little later.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.Open();
        });
    }  // the destructor cancels and waits for the target in hand and the end-of-run work
    opener.join();
    EXPECT_TRUE(completed);
    // After destruction the run is recorded as cancelled, and no item is left pending.
    EXPECT_EQ(fx_.db.Text("SELECT status FROM delete_operations"), "cancelled");
    EXPECT_EQ(fx_.db.Int("SELECT COUNT(*) FROM delete_operation_items WHERE status = 'pending'"), 0);
}

TEST_F(LocalDeleteOrchestratorTest, WorkerThatCannotStartLeavesTheOrchestratorIdle) {
    DpuiDeleteOrchestrator o(fx_.db.path());
    o.SetDeleteFileFunc(
        [](const std::string& path) { return DP::DeleteItemProgress(path, 0, true, "", ""); });
    // The seam makes creating a worker thread throw. StartDelete passes the exception on, and an
    // empty function restores normal thread creation.
    DP::delete_detail::SetWorkerStarterForTesting([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_THROW(Start(o, 1), std::system_error);
    DP::delete_detail::SetWorkerStarterForTesting({});
    EXPECT_FALSE(o.IsRunning());
    // After the failed start nothing is running, so waiting returns true at once.
    EXPECT_TRUE(o.WaitForCompletion(0));
    ASSERT_TRUE(Start(o, 1));
    EXPECT_TRUE(o.WaitForCompletion(-1));
    // The failed start still used up a generation, so the next successful start reports 2.
    EXPECT_EQ(o.GetGeneration(), 2);
}

}  // namespace
