#include "scan/worker_threads.h"

#include <atomic>
#include <system_error>

namespace DP {
namespace {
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

}  // namespace DP
