#pragma once

// Starting and joining the plain worker threads of one call.
#include <cstddef>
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

// Runs body(i) for every i below `count`, `block` indices at a time, on the calling thread and up to
// `threads` - 1 more (fewer when the system refuses one). The first exception a body throws stops the
// others from taking more and is rethrown here once every thread is done.
void RunInBlocks(std::size_t count, int threads, std::size_t block,
                 const std::function<void(std::size_t)>& body);

namespace testing {
// Makes every thread start after the first `count` fail, as when the system refuses a thread;
// a negative count turns this off.
void FailWorkerStartsAfter(int count);
}  // namespace testing

}  // namespace DP
