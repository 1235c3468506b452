#include "scan/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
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

// Lists long enough to be cut into parts, with many equal keys told apart by their position, and part
// sizes that do not divide the list evenly: the result is std::sort's, whatever the thread count.
TEST(WorkerThreads, SortOnThreadsGivesTheOrderOfOneSort) {
    struct Item {
        unsigned key = 0;
        std::size_t position = 0;
        bool operator<(const Item& other) const {
            return key != other.key ? key < other.key : position < other.position;
        }
        bool operator==(const Item& other) const { return key == other.key && position == other.position; }
    };
    std::mt19937 random(11);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{262147}}) {
        std::vector<Item> items(size);
        for (std::size_t i = 0; i < size; ++i)
            items[i] = {static_cast<unsigned>(random() % 1000), i};
        std::vector<Item> expected = items;
        std::sort(expected.begin(), expected.end());
        for (const int threads : {0, 1, 2, 3, 4, 8}) {
            std::vector<Item> sorted = items;
            DP::SortOnThreads(sorted, threads, std::less<Item>());
            EXPECT_TRUE(sorted == expected) << size << " items on " << threads << " threads";
        }
    }
}

}  // namespace
