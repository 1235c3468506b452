// One-file thumbnail dispatch, the batch with one refresh and one rate-limit wait, and item readiness.
#include "cloud/cloud_thumbnail_dispatch.h"

#include <gtest/gtest.h>

#include "deruravad/cloud_rate_limiter.h"
#include "fake_cloud_server.h"
#include "fake_token_source.h"
#include "core/progress_channel.h"
#include "scoped_fake_cloud.h"
#include "callback_channel.h"

namespace {

using dptest::FakeFault;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ThumbnailDispatch : public ::testing::Test {
protected:
    // Adds one small JPEG to the fake scenario and builds three snapshots that all point at it,
    // each with its own target file in the temporary directory.
    ThumbnailDispatch() : scope(server), tokens(server) {
        const auto id = server.Scenario().AddFile("root", "p.jpg", dptest::SmallJpeg(16, 16), 1, 16, 16);
        for (int i = 0; i < 3; ++i) {
            DP::CloudFileSnapshot s;
            s.provider = "dropbox";
            s.account_id = account;
            s.file_id = "id:" + id;
            snapshots.push_back(s);
            targets.push_back(dir / ("t" + std::to_string(i) + ".jpg"));
        }
        // Pointers are taken only after snapshots stops growing, since push_back may move its
        // elements.
        for (const auto& s : snapshots)
            items.push_back(&s);
    }

    // Runs the batch for this fixture's account on the shared token, which a refresh rewrites in
    // place, with tokenMutex passed along for it.
    std::uint64_t Batch(std::vector<std::string>* errors, std::string* error,
                        DP::ProgressChannel* run = nullptr) {
        return DP::DownloadCloudThumbnailsBatchWithRetry("dropbox", account, run, &shared, items, targets,
                                                         &tokenMutex, errors, error);
    }

    std::size_t Calls() { return server.Http().CountRequests("dropbox.get_thumbnail_batch"); }

    // Declared before scope and tokens, which take it in their constructors, so it is built first.
    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    dptest::ScopedFakeTokens tokens;
    dptest::TempDir dir;
    // A new account per test keeps a window in the process-wide shared rate limiter, such as the
    // one the cancellation test sets, from reaching other tests.
    const std::string account = "dispatch-" + std::to_string(++accounts_);
    static inline int accounts_ = 0;
    std::vector<DP::CloudFileSnapshot> snapshots;
    std::vector<const DP::CloudFileSnapshot*> items;
    std::vector<fs::path> targets;
    std::string shared = dptest::kFakeAccessToken;
    std::mutex tokenMutex;
};

TEST_F(ThumbnailDispatch, ExpiredTokenIsRefreshedOnceForTheBatch) {
    server.ExpireTokensNow();
    std::vector<std::string> errors;
    std::string error = "stale";
    // The first call meets the expired token, one refresh follows and the retry downloads all
    // three: two batch calls in all, and the old error text is cleared.
    EXPECT_EQ(Batch(&errors, &error), 3u);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Calls(), 2u);
    EXPECT_EQ(dptest::TokenSource().refreshes, 1);
    EXPECT_EQ(shared, "refreshed-1");

    server.ExpireTokensNow();
    // Now the refreshed token is expired too, so the retry gets 401 again and the batch gives up,
    // with every item carrying the batch error.
    dptest::TokenSource().handOutExpired = true;
    server.Http().ClearLog();
    EXPECT_EQ(Batch(&errors, &error), 0u);
    EXPECT_EQ(Calls(), 2u) << "a second authentication failure is not refreshed again";
    EXPECT_NE(error.find("HTTP 401"), std::string::npos) << error;
    EXPECT_EQ(errors, std::vector<std::string>(3, error));
}

TEST_F(ThumbnailDispatch, FailedRefreshMarksEveryItem) {
    server.ExpireTokensNow();
    dptest::TokenSource().fail = true;
    std::vector<std::string> errors;
    std::string error;
    EXPECT_EQ(Batch(&errors, &error), 0u);
    // The token source's refusal text becomes both the batch error and each item's error.
    EXPECT_EQ(error, "invalid_grant: refresh token revoked");
    EXPECT_EQ(errors, std::vector<std::string>(3, error));
}

TEST_F(ThumbnailDispatch, RateLimitWaitsOnceAndNeverMoreThanThreeCalls) {
    // One 429 with Retry-After 1 makes the batch wait about a second before its single retry.
    server.Http().PushFault("dropbox.get_thumbnail_batch", FakeFault{429, "", {{"Retry-After", "1"}}});
    std::vector<std::string> errors;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Batch(&errors, &error), 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(Calls(), 2u);

    // Rate limited, then expired, then rate limited again: three calls and no more.
    server.Http().ClearLog();
    server.Http().PushFault("dropbox.get_thumbnail_batch", FakeFault{429, "", {{"Retry-After", "1"}}});
    server.Http().PushFault("dropbox.get_thumbnail_batch",
                            FakeFault{401, R"({"error_summary":"expired_access_token/"})"});
    server.Http().PushFault("dropbox.get_thumbnail_batch", FakeFault{429, "", {{"Retry-After", "1"}}});
    // The limit is three calls, so the final 429 is returned as the error with no further retry.
    EXPECT_EQ(Batch(&errors, &error), 0u);
    EXPECT_EQ(Calls(), 3u);
    EXPECT_EQ(error, "HTTP 429 retry_after=1 error=request_failed");
}

TEST_F(ThumbnailDispatch, CancelledPermitWaitMakesNoCall) {
    // A 30 s backoff on this account's batch bucket in the shared limiter forces a wait, which the
    // always-cancelled run ends before any request.
    DP::GetSharedThumbnailRateLimiter().Backoff(
        DP::MakeCloudRateLimitKey("dropbox", account, "thumbnail_batch"), 30);
    dptest::CallbackChannel run;
    run.isCanceled = [] { return true; };
    std::vector<std::string> errors;
    std::string error;
    EXPECT_EQ(Batch(&errors, &error, &run), 0u);
    EXPECT_EQ(Calls(), 0u);
    EXPECT_EQ(error, "thumbnail_batch_canceled");
    EXPECT_EQ(errors, std::vector<std::string>(3, "thumbnail_batch_canceled"));
}

TEST_F(ThumbnailDispatch, ArgumentChecksAndReadiness) {
    std::string error = "kept";
    // A null shared token returns 0 and leaves the error text as it was.
    EXPECT_EQ(DP::DownloadCloudThumbnailsBatchWithRetry("dropbox", account, nullptr, nullptr, items, targets,
                                                        nullptr, nullptr, &error),
              0u);
    EXPECT_EQ(error, "kept");
    // One target for three items is refused with the mismatch text.
    EXPECT_EQ(DP::DownloadCloudThumbnailsBatchWithRetry("dropbox", account, nullptr, &shared, items,
                                                        {targets[0]}, nullptr, nullptr, &error),
              0u);
    EXPECT_EQ(error, "snapshots and targetPaths size mismatch");
    EXPECT_EQ(DP::DownloadCloudThumbnailsBatchWithRetry("box", account, nullptr, &shared, items, targets,
                                                        nullptr, nullptr, &error),
              0u);
    EXPECT_EQ(error, "Unsupported cloud provider: box");

    std::vector<std::string> errors;
    ASSERT_EQ(Batch(&errors, &error), 3u);
    // An item is ready when its error slot is empty and its target file exists.
    EXPECT_TRUE(DP::ResolveCloudThumbnailBatchItemReady(&errors, 1, targets[1], "", &error));
    fs::remove(targets[1]);
    EXPECT_FALSE(DP::ResolveCloudThumbnailBatchItemReady(&errors, 1, targets[1], "", &error));
    EXPECT_EQ(error, "thumbnail_file_missing_after_batch");
    errors[2] = "path:not_found";
    EXPECT_FALSE(DP::ResolveCloudThumbnailBatchItemReady(&errors, 2, targets[2], "", &error));
    EXPECT_EQ(error, "path:not_found");
    // An index past the error list means the batch never reached the item; a batch error, when
    // given, is reported instead of the generic text.
    EXPECT_FALSE(DP::ResolveCloudThumbnailBatchItemReady(&errors, 5, targets[0], "", &error));
    EXPECT_EQ(error, "dropbox_batch_not_completed");
    EXPECT_FALSE(DP::ResolveCloudThumbnailBatchItemReady(&errors, 5, targets[0], "HTTP 500", &error));
    EXPECT_EQ(error, "HTTP 500");
}

TEST_F(ThumbnailDispatch, OneFileByProviderKey) {
    std::string error;
    ASSERT_TRUE(DP::DownloadCloudThumbnailForProvider(snapshots[0], "dropbox", account, nullptr, &shared,
                                                      dir / "one.jpg", &tokenMutex, &error, false, false))
        << error;
    auto drive = snapshots[0];
    drive.provider = "googledrive";
    // Google Drive is a known key without thumbnail download; an unknown key gets the factory's
    // text.
    EXPECT_FALSE(DP::DownloadCloudThumbnailForProvider(drive, "googledrive", account, nullptr, &shared,
                                                       dir / "g.jpg", nullptr, &error, false, false));
    EXPECT_EQ(error, "Google Drive thumbnail download: not implemented");
    drive.provider = "box";
    EXPECT_FALSE(DP::DownloadCloudThumbnailForProvider(drive, "box", account, nullptr, &shared, dir / "b.jpg",
                                                       nullptr, &error, false, false));
    EXPECT_EQ(error, "Unsupported cloud provider: box");

    const auto id = server.Scenario().AddFile("root", "o.jpg", dptest::SmallJpeg(16, 16), 1, 16, 16);
    DP::CloudFileSnapshot onedrive;
    onedrive.provider = "onedrive";
    onedrive.account_id = account;
    onedrive.file_id = id;
    // Expiring the tokens before the OneDrive download shows a single refresh on the way to
    // success.
    server.ExpireTokensNow();
    ASSERT_TRUE(DP::DownloadCloudThumbnailForProvider(onedrive, "onedrive", account, nullptr, &shared,
                                                      dir / "o.jpg", &tokenMutex, &error, true, false))
        << error;
    EXPECT_EQ(dptest::TokenSource().refreshes, 1);
}

}  // namespace
