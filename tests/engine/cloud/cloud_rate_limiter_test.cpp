/*
 * Tests CloudRateLimiter, which keeps a backoff window and a pacing slot per string key, and the
 * free functions that turn an HTTP status and Retry-After text into delays, poll waits and worker
 * counts. Waits end early through the thread's cloud cancel flag or a cancel callback. The
 * thumbnail helpers apply the same rules to buckets keyed provider:account:bucket and treat a null
 * limiter as no limit.
 */
#include "deruravad/cloud_rate_limiter.h"

#include <gtest/gtest.h>

#include <future>
#include <tuple>
#include <utility>

#include "cloud/cloud_http.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Passed as the current time in seconds, so the HTTP-date cases give the same answer on every run.
constexpr std::int64_t kNow = 1700000000;

TEST(CloudRateLimiter, BackoffWindowsOnlyGrow) {
    DP::CloudRateLimiter limiter;
    // A key never backed off has no delay.
    EXPECT_EQ(limiter.DelayFor("k").count(), 0);
    // The window left is measured against the time this thread spent since the backoff began.
    auto start = Clock::now();
    const auto leftAfter = [&](const std::string& key) {
        const auto left = limiter.DelayFor(key);
        return std::make_pair(left, Clock::now() - start);
    };
    // A backoff of zero seconds still opens a one-second window.
    limiter.Backoff("k", 0);
    auto [left, spent] = leftAfter("k");
    EXPECT_GE(left, 1000ms - spent);
    EXPECT_LE(left, 1000ms);
    start = Clock::now();
    // A longer backoff replaces the window with three seconds from now.
    limiter.Backoff("k", 3);
    std::tie(left, spent) = leftAfter("k");
    EXPECT_GE(left, 3000ms - spent);
    limiter.Backoff("k", 1);
    std::tie(left, spent) = leftAfter("k");
    EXPECT_GE(left, 3000ms - spent) << "a shorter backoff does not shorten the window";
    EXPECT_EQ(limiter.DelayFor("other").count(), 0);
}

TEST(CloudRateLimiter, PacedPermitsAreSpacedAndHeldByBackoff) {
    DP::CloudRateLimiter limiter;
    // The first permit for a key is granted at once; the next waits out the 125 ms spacing,
    // checked with 10 ms of slack.
    ASSERT_TRUE(limiter.WaitForPacedPermitOrCancel("k", 125ms, {}));
    const auto first = Clock::now();
    ASSERT_TRUE(limiter.WaitForPacedPermitOrCancel("k", 125ms, {}));
    EXPECT_GE(Clock::now() - first, 115ms);
    limiter.Backoff("k", 1);
    const auto held = Clock::now();
    // Even with no spacing, a permit waits for the one-second backoff window.
    ASSERT_TRUE(limiter.WaitForPacedPermitOrCancel("k", 0ms, {}));
    EXPECT_GE(Clock::now() - held, 900ms);
    // A cancel callback that is already true refuses the permit.
    EXPECT_FALSE(limiter.WaitForPacedPermitOrCancel("c", 0ms, [] { return true; }));
    EXPECT_TRUE(limiter.WaitForPacedPermitOrCancel("c", 10s, {})) << "the cancelled wait took no slot";
}

TEST(CloudRateLimiter, CancelEndsWaitsLongBeforeTheWindow) {
    DP::CloudRateLimiter limiter;
    limiter.Backoff("k", 30);
    std::atomic<bool> cancel{false};
    // Each thread installs the flag for itself; both share one atomic, so a single store cancels
    // both waits.
    auto plain = std::async(std::launch::async, [&] {
        DP::SetCloudThreadCancelFlag(&cancel);
        limiter.WaitForPermit("k");
        DP::SetCloudThreadCancelFlag(nullptr);
        return Clock::now();
    });
    auto paced = std::async(std::launch::async, [&] {
        DP::SetCloudThreadCancelFlag(&cancel);
        const bool got = limiter.WaitForPacedPermitOrCancel("k", 0ms, {});
        DP::SetCloudThreadCancelFlag(nullptr);
        return got;
    });
    // Gives both threads time to start waiting before the cancel.
    std::this_thread::sleep_for(100ms);
    const auto at = Clock::now();
    cancel = true;
    // The waits poll the flag every 200 ms; the window is 30 s, the bound leaves room for a loaded machine.
    EXPECT_LT(plain.get() - at, 10s);
    // The paced wait reports cancellation as false; the plain wait only returns.
    EXPECT_FALSE(paced.get());
    EXPECT_LT(Clock::now() - at, 10s);
}

TEST(CloudRateLimiter, RetryAfterTable) {
    char future[64];
    char past[64];
    const time_t ahead = kNow + 30;
    const time_t behind = kNow - 300;
    // HTTP-dates 30 s ahead of kNow and 300 s behind it, formatted in GMT.
    std::strftime(future, sizeof future, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&ahead));
    std::strftime(past, sizeof past, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&behind));
    // Delta seconds become milliseconds, with "0" raised to 1000 and spaces trimmed; signs,
    // letters and empty text give 0. A future date gives the seconds until it, a past date 1000. A
    // number too long to parse gives 0, while a large one is capped at 2147483000, since 3000000 s
    // would be 3000000000 ms.
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 1000},
        {"120", 120000},
        {" 7 ", 7000},
        {"abc", 0},
        {"", 0},
        {"-5", 0},
        {"+5", 0},
        {future, 30000},
        {past, 1000},
        {"99999999999999999999", 0},
        {"99999999999", 2147483000},
        {"3000000", 2147483000},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(DP::ParseCloudDeleteRetryAfterMs(text, kNow), want) << text;
}

TEST(CloudRateLimiter, BackoffAndPollRules) {
    // Without Retry-After, 429 waits 5 s and 503 waits 2 s; a header value is capped at 60 s and
    // raised to at least 1 s; other statuses get 0. Both providers share these rules.
    const std::vector<std::tuple<unsigned long, std::string, int>> backoff = {
        {429, "", 5},    {503, "", 2},   {429, "3600", 60}, {429, "0", 1},
        {503, "12", 12}, {500, "10", 0}, {200, "", 0}};
    for (const auto& [status, retry, want] : backoff) {
        EXPECT_EQ(DP::ResolveOneDriveCdnBackoffSeconds(status, retry, kNow), want) << status << " " << retry;
        EXPECT_EQ(DP::ResolveDropboxThumbnailBatchBackoffSeconds(status, retry, kNow), want);
    }
    struct Poll {
        unsigned long status;
        std::string retry;
        int index, elapsed, jitter, want;
    };
    // The poll delay is -1 for a third poll (index 2), a Retry-After of 61 s, 115000 ms already
    // spent at index 1, and a negative elapsed time or index. A non-throttling status answers 0,
    // and a Retry-After of 30 s gives 30000 ms.
    const std::vector<Poll> polls = {
        {429, "", 0, 0, 400, 5400}, {503, "", 1, 0, 2000, 11000}, {429, "", 2, 0, 0, -1},
        {429, "61", 0, 0, 0, -1},   {429, "", 1, 115000, 0, -1},  {429, "", 0, -1, 0, -1},
        {200, "", 5, 0, 0, 0},      {429, "", -1, 0, 0, -1},      {429, "30", 1, 0, 0, 30000},
    };
    for (const auto& p : polls)
        EXPECT_EQ(DP::ResolveDropboxDeletePollDelayMs(p.status, p.retry, p.index, p.elapsed, p.jitter, kNow),
                  p.want)
            << p.status << " " << p.retry << " " << p.index;
    for (const auto& [requested, items, want] : std::vector<std::tuple<int, std::size_t, std::size_t>>{
             {0, 100, 4}, {16, 100, 8}, {4, 2, 2}, {3, 0, 0}}) {
        EXPECT_EQ(DP::ResolveOneDriveCdnWorkerCount(requested, items), want);
    }
}

TEST(CloudRateLimiter, ThumbnailHelpersUseTheirBuckets) {
    DP::CloudRateLimiter limiter;
    EXPECT_EQ(DP::MakeCloudRateLimitKey("onedrive", "a1", "thumbnail_cdn"), "onedrive:a1:thumbnail_cdn");
    // The helper returns the seconds applied and backs off the thumbnail_cdn bucket; a delay above
    // 1500 ms shows the two-second window.
    EXPECT_EQ(DP::ApplyOneDriveCdnBackoff(&limiter, "onedrive", "a1", 429, "2", 0), 2);
    EXPECT_GT(limiter.DelayFor("onedrive:a1:thumbnail_cdn"), 1500ms);
    EXPECT_EQ(DP::ApplyOneDriveCdnBackoff(&limiter, "onedrive", "a2", 429, "2", 28), 0)
        << "timeouts do not back off";
    EXPECT_EQ(DP::ApplyDropboxThumbnailBatchBackoff(&limiter, "dropbox", "a1", 503, ""), 2);
    EXPECT_GT(limiter.DelayFor("dropbox:a1:thumbnail_batch"), 1500ms);
    // A null limiter is accepted, and a 404 applies no backoff.
    EXPECT_EQ(DP::ApplyDropboxThumbnailBatchBackoff(nullptr, "dropbox", "a1", 404, ""), 0);
    // With a null limiter the wait grants at once unless the cancel callback already reports
    // cancellation.
    EXPECT_TRUE(DP::WaitForOneDriveCdnPermitOrCancel(nullptr, "onedrive", "a1", {}));
    EXPECT_FALSE(
        DP::WaitForDropboxThumbnailBatchPermitOrCancel(nullptr, "dropbox", "a1", [] { return true; }));
    // Every call returns the same shared limiter object.
    EXPECT_EQ(&DP::GetSharedThumbnailRateLimiter(), &DP::GetSharedThumbnailRateLimiter());
}

}  // namespace
