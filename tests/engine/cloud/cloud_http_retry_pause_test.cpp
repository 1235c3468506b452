// The pauses between transport retries see a cancel even while the thread lets its transfers run.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_http.h"

namespace {

// A loopback address where nothing listens: every attempt fails before a byte is sent (and is retried).
std::string RefusingUrl() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
}

TEST(CloudHttpRetryPause, ACancelSeenInThePauseEndsTheRequest) {
    const std::string url = RefusingUrl();
    const auto request = [&url](std::string* error) {
        unsigned long status = 0;
        std::string body;
        return DP::CloudHttpRequestWithRetry("POST", url, "{}", {}, &status, &body, nullptr, error, false, 5,
                                             DP::kCloudHttpMemoryLimit, DP::CloudHttpRepeat::OnlyWhenUnsent);
    };
    std::atomic<bool> cancel{false};
    for (const bool canceled : {false, true}) {
        SCOPED_TRACE(canceled);
        DP::ScopedVirtualCloudClock clock;
        cancel = canceled;
        // As a delete holds it: transfers are not cut, the pauses watch the run's cancel.
        DP::SetCloudThreadRetryPauseCancelFlag(&cancel);
        std::string error;
        EXPECT_FALSE(request(&error));
        DP::SetCloudThreadRetryPauseCancelFlag(nullptr);
        EXPECT_FALSE(error.empty());
        // Three attempts 250 and 500 ms apart; a cancel ends the request at its first pause.
        EXPECT_EQ(clock.TotalSleptMs(), canceled ? 0 : 750);
    }
}

}  // namespace
