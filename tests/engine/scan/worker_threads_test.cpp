#include "scan/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every index runs once, on several threads when they start and on the caller alone when none does; a
// throwing body stops the run and its exception comes back to the caller.
TEST(WorkerThreads, RunInBlocksCoversEveryIndexOnceAndPassesFailuresOn) {
    for (const int refusedAfter : {-1, 0}) {
        DP::testing::FailWorkerStartsAfter(refusedAfter);
        std::vector<std::atomic<int>> runs(10007);
        std::atomic<int> otherThreads{0};
        const std::thread::id caller = std::this_thread::get_id();
        DP::RunInBlocks(runs.size(), 4, 64, [&](std::size_t i) {
            runs[i].fetch_add(1);
            if (std::this_thread::get_id() != caller)
                otherThreads.fetch_add(1);
        });
        DP::testing::FailWorkerStartsAfter(-1);
        for (std::size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << i;
        if (refusedAfter == 0) {
            EXPECT_EQ(otherThreads.load(), 0);
        }
    }

    std::atomic<std::size_t> ran{0};
    EXPECT_THROW(DP::RunInBlocks(100000, 4, 16,
                                 [&](std::size_t i) {
                                     ran.fetch_add(1);
                                     if (i == 50)
                                         throw std::runtime_error("body failed");
                                 }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 100000u);
    DP::RunInBlocks(0, 4, 16, [](std::size_t) { FAIL(); });
}

}  // namespace
