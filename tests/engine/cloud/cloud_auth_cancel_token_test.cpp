/*
 * Checks that a CloudAuthCancelToken runs its installed wait-cancel callback exactly once, whether
 * Cancel comes before or after the callback is installed, and whether Cancel is called from one
 * thread or from two racing threads. Counter hands out callbacks that bump an atomic count, so
 * each case only has to compare that count with 0 or 1. The tests also show that installing an
 * empty function removes the callback, that a later install replaces an earlier one, and that the
 * callback may reinstall on the same token from inside itself.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "deruravad/cloud_auth.h"

namespace {

using DP::CloudAuthCancelToken;

// Counts calls of the callbacks it produces; the count is atomic because in the concurrent test
// the callback may run on either of two threads.
struct Counter {
    std::atomic<int> calls{0};
    std::function<void()> Fn() {
        // Captures this, so every call of the returned function increments this Counter's calls.
        return [this] { ++calls; };
    }
};

TEST(CloudAuthCancelTokenTest, InterruptRunsOnceWhicheverComesFirst) {
    {  // installed, then cancelled (twice)
        CloudAuthCancelToken token;
        Counter a;
        token.SetActiveWaitCancel(a.Fn());
        EXPECT_FALSE(token.IsCancelled());
        token.Cancel();
        // The second Cancel must not run the callback again, so the count stays at 1.
        token.Cancel();
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(token.IsCancelled());
    }
    {  // cancelled, then installed: runs at once
        CloudAuthCancelToken token;
        token.Cancel();
        Counter a;
        // The token is already cancelled, so installing runs the callback at once, inside
        // SetActiveWaitCancel.
        token.SetActiveWaitCancel(a.Fn());
        EXPECT_EQ(a.calls, 1);
        // Clearing after the callback has already run does not run anything more.
        token.SetActiveWaitCancel({});
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(token.IsCancelled());
    }
    {  // installed, removed, cancelled: never runs
        CloudAuthCancelToken token;
        Counter a;
        token.SetActiveWaitCancel(a.Fn());
        // An empty std::function removes the callback, so the later Cancel has nothing to run but
        // still marks the token cancelled.
        token.SetActiveWaitCancel({});
        token.Cancel();
        EXPECT_EQ(a.calls, 0);
        EXPECT_TRUE(token.IsCancelled());
    }
    {  // A replaced by B: only B runs
        CloudAuthCancelToken token;
        Counter a, b;
        token.SetActiveWaitCancel(a.Fn());
        // Installing replaces the earlier callback rather than adding to it.
        token.SetActiveWaitCancel(b.Fn());
        token.Cancel();
        EXPECT_EQ(a.calls, 0);
        EXPECT_EQ(b.calls, 1);
    }
}

TEST(CloudAuthCancelTokenTest, ConcurrentCancelsRunInterruptOnce) {
    // 200 rounds give the two threads many chances to interleave in different orders.
    for (int round = 0; round < 200; ++round) {
        auto token = std::make_shared<CloudAuthCancelToken>();
        Counter a;
        token->SetActiveWaitCancel(a.Fn());
        std::thread t1([&] { token->Cancel(); });
        std::thread t2([&] { token->Cancel(); });
        t1.join();
        t2.join();
        // A third, later Cancel checks that the once-only rule still holds after the race.
        token->Cancel();
        ASSERT_EQ(a.calls, 1);
        ASSERT_TRUE(token->IsCancelled());
    }
}

TEST(CloudAuthCancelTokenTest, InterruptMayReinstallWithoutDeadlock) {
    // The interrupt runs outside the token's lock, so it may touch the token itself.
    auto token = std::make_shared<CloudAuthCancelToken>();
    int calls = 0;
    // The callback clears itself through the same token while Cancel is still running it.
    token->SetActiveWaitCancel([&] {
        ++calls;
        token->SetActiveWaitCancel({});
    });
    token->Cancel();
    EXPECT_EQ(calls, 1);
}

}  // namespace
