#pragma once

// Holds a delete run's worker inside a callback until the test opens the gate.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dptest {

class WorkerGate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Pass() {
        entered_ = true;
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }
    void WaitEntered() const {
        while (!entered_)
            std::this_thread::yield();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<bool> entered_{false};
};

}  // namespace dptest
