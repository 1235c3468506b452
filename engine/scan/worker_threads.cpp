/*
 * Starts worker threads one by one and splits an index loop into blocks shared between them and
 * the calling thread. A test hook counts down how many starts may still succeed, so a refused
 * thread can be simulated. RunInBlocks hands out blocks through one shared atomic counter, keeps
 * only the first exception, and rethrows it after all helpers are joined.
 */
#include "scan/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

namespace DP {
namespace {
// A negative value lets every start through, 0 makes each further start fail, and a positive value
// is the number of starts still allowed.
std::atomic<int> g_startsBeforeFailure{-1};
}

namespace testing {
void FailWorkerStartsAfter(int count) {
    g_startsBeforeFailure.store(count);
}
}  // namespace testing

bool WorkerThreads::Start(std::function<void()> body) {
    int remaining = g_startsBeforeFailure.load();
    while (remaining >= 0) {
        if (remaining == 0)
            return false;
        // The decrement happens only if no other thread changed the count meanwhile; otherwise
        // `remaining` is reloaded and tested again.
        if (g_startsBeforeFailure.compare_exchange_weak(remaining, remaining - 1))
            break;
    }
    try {
        threads_.emplace_back(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThreads::JoinAll() {
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

void RunInBlocks(std::size_t count, int threads, std::size_t block,
                 const std::function<void(std::size_t)>& body) {
    block = std::max<std::size_t>(block, 1);
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            for (;;) {
                // The counter may run past count; min below clips the last block, so count 10 with
                // block 4 gives 0-3, 4-7, 8-9.
                const std::size_t begin = next.fetch_add(block);
                if (begin >= count)
                    return;
                const std::size_t end = std::min(begin + block, count);
                for (std::size_t i = begin; i < end; ++i)
                    body(i);
            }
        } catch (...) {
            // Moves the counter to the end so other threads take no new block after finishing
            // their current one.
            next = count;
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    WorkerThreads helpers;
    // A helper starts only while more indices remain than the runners so far can cover. With count
    // 10, block 4 and threads 8 this starts two helpers, giving three runners.
    for (int started = 1; started < threads && count > block * static_cast<std::size_t>(started); ++started)
        if (!helpers.Start(run))
            break;
    run();
    helpers.JoinAll();
    // The exception is rethrown only after the join, so no helper still uses the locals captured
    // by reference.
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace DP
