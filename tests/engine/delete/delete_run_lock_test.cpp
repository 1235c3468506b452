// One delete run at a time per result database: while a run holds the result, a second run with the
// opposite choice (in this process or in another one, through any name of the database file) fails at once
// and touches nothing, so every group keeps a copy; run again later, its kept-copy check reads what the
// first run left.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "delete_test_support.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "pair_result_fixture.h"
#include "runner_process.h"
#include "scanned_delete_result.h"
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

// Runs the helper in a separate process of this program on the database at db (any name of it) and reads
// its outcome.
RunOutcome RunSelectedInAnotherProcess(const std::string& db, std::int64_t session) {
    const std::string out = (std::filesystem::path(db).parent_path() / "helper.out").string();
    std::vector<std::string> env = {"DP_LOCK_DB=" + db, "DP_LOCK_SESSION=" + std::to_string(session),
                                    "DP_LOCK_OUT=" + out};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"helper", "--gtest_filter=LockHelper.DISABLED_DeleteSelected",
                          "--gtest_also_run_disabled_tests", nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve("/proc/self/exe", const_cast<char**>(argv), envp.data());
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
        const RunOutcome b = otherProcess ? RunSelectedInAnotherProcess(f.db.path(), f.sessionId)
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

// A result made by a real scan: kGroups groups of two copies, "one/fNNNN" and "two/fNNNN", with the copies
// under "two" selected and the scan in the database file itself (a name of the file other than the scan's
// has write-ahead files of its own).
struct ScannedPairs {
    ScannedPairs() {
        for (int i = 0; i < kGroups; ++i) {
            const std::string name = dptest::PairResultFixture::Name(i);
            r.Write("one/" + name, dptest::PairResultFixture::Content(i));
            r.Write("two/" + name, dptest::PairResultFixture::Content(i));
            ones.push_back(r.PathOf("one/" + name));
            twos.push_back(r.PathOf("two/" + name));
        }
        r.Scan();
        oneTargets = r.Targets(ones);
        twoTargets = r.Targets(twos);
        r.db.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    std::string LockFile() const { return std::filesystem::canonical(r.db.path()).string() + ".delete.lock"; }

    dptest::ScannedDeleteResult r;
    std::vector<std::string> ones, twos;
    std::vector<Target> oneTargets, twoTargets;
};

// Run A: deletes the copies under "one" permanently and waits at its first item, after its kept-copy
// check, before or after the removal.
class HeldRun {
public:
    HeldRun(const ScannedPairs& p, bool afterRemoval) : o_(p.r.db.path()) {
        o_.SetDeleteFileFunc([this, afterRemoval](const std::string& path) {
            const bool hold = first_.exchange(false);
            if (hold && !afterRemoval)
                gate_.Pass();
            const DP::DeleteItemProgress r = DP::DpuiDeleteFileOperation::PermanentDelete(path);
            if (hold && afterRemoval)
                gate_.Pass();
            return r;
        });
        if (o_.StartDelete(p.oneTargets, DP::DeletePolicy::Permanent, p.r.sessionId, DP::kGroupTypeDuplicate,
                           ""))
            gate_.WaitEntered();
        else
            ADD_FAILURE() << "run A did not start";
    }
    ~HeldRun() { gate_.Open(); }  // a test that stopped early lets the run end
    const DP::DeleteResult& Finish() {
        gate_.Open();
        EXPECT_TRUE(o_.WaitForCompletion(-1));
        return o_.GetResult();
    }

private:
    dptest::WorkerGate gate_;
    std::atomic<bool> first_{true};
    DP::DpuiDeleteOrchestrator o_;
};

// The second run reaches the database through another name of the file, or through its own name after the
// lock file beside it was removed during the first run.
enum class SecondName { LockFileRemoved, HardLink, BindMount };

struct OtherNameCase {
    const char* label;
    SecondName name;
    bool otherProcess;
};

TEST(DeleteRunLock, ASecondRunThroughAnyNameOfTheDatabaseIsRefusedAsBusy) {
    const OtherNameCase cases[] = {
        {"lock file removed, second run in this process", SecondName::LockFileRemoved, false},
        {"lock file removed, second run in another process", SecondName::LockFileRemoved, true},
        {"hard link, second run in another process", SecondName::HardLink, true},
        {"bind mount of the file, second run in another process", SecondName::BindMount, true},
    };
    for (const OtherNameCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedPairs p;
        const std::filesystem::path folder = std::filesystem::path(p.r.db.path()).parent_path();
        std::string second = p.r.db.path();
        std::optional<dptest::ScopedMount> mount;
        if (c.name == SecondName::HardLink) {
            second = (folder / "linked.db").string();
            std::filesystem::create_hard_link(p.r.db.path(), second);
        } else if (c.name == SecondName::BindMount) {
            second = (folder / "bound.db").string();
            std::ofstream(second).flush();
            mount.emplace(p.r.db.path(), second);
            if (!mount->mounted())
                GTEST_SKIP() << "this process may not mount";
        }

        // Run A keeps "two" and deletes "one"; run B keeps "one" and deletes "two" (the saved selection).
        HeldRun a(p, false);
        if (c.name == SecondName::LockFileRemoved) {
            ASSERT_TRUE(std::filesystem::remove(p.LockFile()));
        }
        const RunOutcome b = c.otherProcess ? RunSelectedInAnotherProcess(second, p.r.sessionId)
                                            : RunLockedToEnd(second, p.twoTargets, p.r.sessionId);
        EXPECT_EQ(b.code, static_cast<int>(DP::DpuiErrorCode::Busy));
        EXPECT_EQ(b.message, kBusyMessage);
        EXPECT_EQ(b.deleted, 0u);
        for (const std::string& path : p.twos)
            EXPECT_TRUE(std::filesystem::exists(path)) << path;

        const DP::DeleteResult& done = a.Finish();
        EXPECT_TRUE(done.succeeded);
        EXPECT_EQ(done.deletedCount, static_cast<std::uint64_t>(kGroups));
        for (int i = 0; i < kGroups; ++i) {
            EXPECT_TRUE(std::filesystem::exists(p.ones[i]) || std::filesystem::exists(p.twos[i]))
                << "group " << i << " lost both copies";
        }
        EXPECT_EQ(p.r.db.Int("SELECT COUNT(*) FROM delete_operations"), 1)
            << "the refused run journals nothing";
        mount.reset();
        EXPECT_EQ(dptest::IntegrityText(p.r.db.path()), "ok");
    }
}

// The start-up check and the repair, during a run whose lock file was removed: the run's operation is not
// taken for interrupted, and the file it removed but has not journalled yet stays listed.
TEST(DeleteRunLock, ARunWhoseLockFileWasRemovedIsNotTakenForInterrupted) {
    ScannedPairs p;
    HeldRun a(p, true);
    ASSERT_FALSE(std::filesystem::exists(p.ones[0]));
    ASSERT_TRUE(std::filesystem::remove(p.LockFile()));

    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(p.r.db.path().c_str(), nullptr));
    DP::DpuiDeleteOperationSummary summary;
    EXPECT_FALSE(facade.CheckInterruptedDelete(&summary, nullptr));
    EXPECT_TRUE(facade.MarkInterruptedDeleteResolved(nullptr));
    EXPECT_TRUE(facade.RepairDeletedItemsDbState(p.r.sessionId, DP::kGroupTypeDuplicate, nullptr, nullptr));
    EXPECT_EQ(p.r.db.Text("SELECT status FROM delete_operations"), "running");
    EXPECT_EQ(p.r.Ignored(p.ones[0]), 0);

    EXPECT_TRUE(a.Finish().succeeded);
    EXPECT_EQ(p.r.db.Text("SELECT status FROM delete_operations"), "completed");
    for (const std::string& path : p.ones)
        EXPECT_EQ(p.r.Ignored(path), 1) << path;
    facade.CloseResultDb();
}

}  // namespace
