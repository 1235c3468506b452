#pragma once

// Starting and joining the plain worker threads of one call.
#include <functional>
#include <thread>
#include <vector>

namespace DP {

// The threads one call started; joined (in start order) on destruction at the latest.
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads() { JoinAll(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // False when the system refused the thread (nothing was started then).
    bool Start(std::function<void()> body);
    void JoinAll();
    std::size_t size() const { return threads_.size(); }

private:
    std::vector<std::thread> threads_;
};

namespace testing {
// Makes every thread start after the first `count` fail, as when the system refuses a thread;
// a negative count turns this off.
void FailWorkerStartsAfter(int count);
}  // namespace testing

}  // namespace DP
