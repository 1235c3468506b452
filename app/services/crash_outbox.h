#pragma once

// The crash reporter's outbox: envelopes written as files into one folder, posted oldest first by one
// sender thread over libcurl. Not sent (service down, 5xx) stays for a later round or the next start; a
// 429 holds all sending for its Retry-After; other 4xx answers drop the envelope.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class CrashOutbox {
public:
    static constexpr std::size_t kMaxEnvelopes = 100;  // beyond this the oldest are dropped

    ~CrashOutbox() { stop(std::chrono::milliseconds(0)); }

    // Starts the sender for the folder; envelopes already there are sent first.
    void start(const std::filesystem::path& folder, const std::string& url, const std::string& authHeader);
    // Writes the envelope atomically (temporary file, rename) and wakes the sender. False when it cannot
    // be written.
    bool add(const std::string& envelope);
    // Sends what it can until the budget runs out, then aborts a transfer in progress and stops the thread.
    void stop(std::chrono::milliseconds budget);

private:
    enum class PostResult { Sent, Retry, RateLimited, Rejected, Aborted };
    void run();
    PostResult post(const std::string& body, std::chrono::seconds* retryAfter);
    void dropOldest();

    std::filesystem::path folder_;
    std::string url_;
    std::string authHeader_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    bool pending_ = false;
    bool stopping_ = false;
    bool running_ = false;
    std::atomic<bool> abort_{false};
    std::chrono::steady_clock::time_point holdUntil_{};
    unsigned counter_ = 0;
};
