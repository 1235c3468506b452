#pragma once

// A stand-in for the user's browser during a sign-in: GETs the authorization URL from the fake server and
// follows its redirect into the loopback listener, or misbehaves as asked.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deruravad/cloud_endpoints.h"

namespace dptest {

enum class FakeBrowserMode {
    Follow,                // follow the redirect into the listener
    Never,                 // open nothing after the launch (the sign-in times out or is cancelled)
    AlterState,            // follow with a changed state value
    IdleConnectionFirst,   // open an idle connection to the listener first, then follow
    FailLaunch,            // the launch itself fails
    FailLaunchUserVisits,  // the launch fails, and the user opens the printed address by hand
};

class FakeBrowser {
public:
    // What the launcher answers in FailLaunch mode (a program that cannot be found).
    static constexpr int kFailedLaunchResult = 2;

    explicit FakeBrowser(FakeBrowserMode mode = FakeBrowserMode::Follow) : mode_(mode) {}
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    void SetMode(FakeBrowserMode mode) { mode_ = mode; }
    DP::CloudBrowserLauncher Launcher();
    // Waits for the started visits to end.
    void Join();

    std::vector<std::string> OpenedUrls() const;
    // Status and body of the listener's answer of the last visit (0 when none).
    int CallbackStatus() const { return callbackStatus_; }
    std::string CallbackBody() const;

private:
    void Visit(const std::string& url);

    std::atomic<FakeBrowserMode> mode_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::thread> visits_;
    std::vector<int> idleSockets_;
    std::atomic<int> callbackStatus_{0};
    std::string callbackBody_;
};

}  // namespace dptest
