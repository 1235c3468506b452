// The API thumbnail phase against the fake Graph $batch, item thumbnails and CDN, and the fake Dropbox and
// Google Drive thumbnail routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud_thumbnail_fixture.h"
#include "cloudscan/cloud_thumbnail_api_phase.h"
#include "callback_channel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dptest::FakeFault;

class CloudThumbnailApiPhaseTest : public dptest::CloudThumbnailFixture {
protected:
    // Hands every index to the API phase as a candidate and shares the fixture's token by pointer,
    // so a refresh during the run shows up in `token` afterwards. The result is the list of
    // indices still without a thumbnail, and counts build up in `result`.
    std::vector<std::uint64_t> Run(std::vector<DP::CloudFileSnapshot>& files, const std::string& provider,
                                   DP::ProgressChannel& progress = DP::SilentProgressChannel(), bool force = false) {
        return DP::RunThumbnailPhaseApiGraph(&result, files, All(files), options, provider, account, 7, progress,
                                             &token, force, {}, files.size());
    }
    // Items per request body ("requests" of Graph, "entries" of Dropbox).
    std::vector<std::size_t> BatchSizes(const std::string& route, const char* member) {
        // Reads each logged request body as JSON and records how many entries its `member` array
        // holds.
        std::vector<std::size_t> sizes;
        for (const auto& r : server.Http().RequestsTo(route))
            sizes.push_back(nlohmann::json::parse(r.body)[member].size());
        // Workers send chunks in no fixed order, so the sizes are sorted before they are compared
        // with an expected list.
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
    // Counts the requests to `route` whose Authorization header carries the bearer form of
    // `expected`, for example "Bearer refreshed-1".
    std::size_t CountWithToken(const std::string& route, const std::string& expected) {
        std::size_t n = 0;
        for (const auto& r : server.Http().RequestsTo(route))
            n += r.Header("Authorization") == "Bearer " + expected ? 1 : 0;
        return n;
    }

    // Shared by every Run of a test, so readyCount adds up across calls unless a test resets it.
    DP::CloudThumbnailWorkerResult result;
};

TEST_F(CloudThumbnailApiPhaseTest, OneDriveChunksOfTwentyFailedChunkAndFourDownloadWorkers) {
    // One item per chunk has a thumbnail URL in the $batch answer; a failed chunk sends its items to the
    // single-item download.
    std::vector<DP::CloudFileSnapshot> files;
    // Only indices 0, 20 and 40 keep a thumbnail URL in the $batch answer. The other 38 items get
    // 404 there. The 41 items split into chunks of 20, 20 and 1.
    for (int i = 0; i < 41; ++i) {
        auto image = Add("onedrive", "o" + std::to_string(i) + ".jpg");
        if (i % 20 != 0)
            server.SetGraphBatchItemStatus(image.id, 404);
        files.push_back(image.file);
    }
    // The 30 ms latency keeps requests in flight long enough for the peak of four concurrent
    // downloads to be observable.
    server.SetLatencyMs(30);
    // The first $batch call fails with 500. All items of that chunk fall back to the single-item
    // download.
    server.Http().PushFault("graph.batch", FakeFault{500, "<html>garbage"});
    // The two queued CDN faults hit the only two CDN requests, the URLs from the two answered
    // chunks. Both of those items fail, one with 404 and one with 429.
    server.Http().PushFault("cdn.thumbnail", FakeFault{404, ""});
    server.Http().PushFault("cdn.thumbnail", FakeFault{429, "slow down", {{"Retry-After", "1"}}});
    std::atomic<int> reports{0};
    dptest::CallbackChannel progress;
    progress.thumbnails = [&](std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, bool) { ++reports; };

    // Arithmetic: the 38 items answered 404 plus the URL item inside the failed chunk give 39
    // single-item downloads, all ready. The 2 CDN failures remain.
    const auto remaining = Run(files, "onedrive", progress);

    EXPECT_EQ(BatchSizes("graph.batch", "requests"), (std::vector<std::size_t>{1, 20, 20}));
    EXPECT_EQ(server.Http().CountRequests("cdn.thumbnail"), 2u) << "URLs of the two answered chunks";
    EXPECT_EQ(server.Http().CountRequests("graph.thumbnail_content"), 39u);
    EXPECT_EQ(server.Http().PeakInFlight(), 4) << "four download workers (stage 1 runs three)";
    EXPECT_EQ(reports.load(), 41) << "one report per item";
    EXPECT_EQ(result.readyCount.load(), 39);
    ASSERT_EQ(remaining.size(), 2u);
    // Only the 429 failure carries a retry delay, taken from its Retry-After of 1 second.
    for (const std::uint64_t index : remaining) {
        const auto& failed = files[index];
        EXPECT_NE(failed.thumbnail_state, "ready");
        if (failed.thumbnail_http_status == 404) {
            EXPECT_EQ(failed.thumbnail_error, "CDN thumbnail HTTP 404");
            EXPECT_EQ(failed.thumbnail_retry_after_sec, 0) << "the back-off covers 429 and 503 only";
        } else {
            EXPECT_EQ(failed.thumbnail_http_status, 429);
            EXPECT_EQ(failed.thumbnail_retry_after_sec, 1);
        }
    }
    int graph = 0;
    int cdn = 0;
    // No item ends with cdn_direct because both CDN attempts were faulted. Every ready item came
    // from the Graph thumbnail download.
    for (const auto& f : files) {
        if (f.thumbnail_state != "ready")
            continue;
        EXPECT_TRUE(fs::exists(CachePath(f)));
        EXPECT_EQ(f.thumbnail_cache_path_utf8, CachePath(f).string());
        graph += f.thumbnail_source == "graph_api";
        cdn += f.thumbnail_source == "cdn_direct";
    }
    EXPECT_EQ(graph, 39);
    EXPECT_EQ(cdn, 0);
}

TEST_F(CloudThumbnailApiPhaseTest, ExpiredTokenInStageOneIsRefreshedOnceForEveryWorker) {
    std::vector<DP::CloudFileSnapshot> files;
    // Every item is answered 404 in $batch, so all 41 go through single-item downloads after the
    // three batch calls.
    for (int i = 0; i < 41; ++i) {
        auto image = Add("onedrive", "t" + std::to_string(i) + ".jpg");
        server.SetGraphBatchItemStatus(image.id, 404);  // single-item downloads, unpaced
        files.push_back(image.file);
    }
    server.SetLatencyMs(20);
    // All tokens are expired before the run. The first request is rejected and the access token is
    // refreshed once.
    server.ExpireTokensNow();
    std::atomic<int> retries{0};
    dptest::CallbackChannel progress;
    progress.retry = [&](DP::RunPhase phase, const std::string& detail) {
        EXPECT_EQ(phase, DP::RunPhase::Thumbnail);
        EXPECT_EQ(detail, "retry=1 reason=refresh_access_token phase=batch");
        ++retries;
    };

    EXPECT_TRUE(Run(files, "onedrive", progress).empty());
    EXPECT_EQ(dptest::TokenSource().refreshes, 1) << "workers whose copy went stale take the refreshed token";
    EXPECT_EQ(retries.load(), 1);
    EXPECT_EQ(token, "refreshed-1") << "the shared token is replaced";
    // The three $batch calls (20, 20 and 1 items) and all 41 downloads carry the refreshed token.
    // The stale one is never resent after the refresh.
    EXPECT_EQ(CountWithToken("graph.batch", "refreshed-1"), 3u);
    EXPECT_EQ(CountWithToken("graph.thumbnail_content", "refreshed-1"), 41u);
}

TEST_F(CloudThumbnailApiPhaseTest, BatchWayLabelsFollowTheItemsProvider) {
    // With one thread, the batches run one after another. The reports then come one per batch.
    options.cloud_thumbnail_threads = 1;
    std::vector<DP::CloudFileSnapshot> files;
    for (int i = 0; i < 25; ++i)
        files.push_back(Add("dropbox", "d" + std::to_string(i) + ".jpg").file);
    auto missing = Add("dropbox", "gone.jpg").file;
    // An id the fake does not know, so this entry alone fails inside the Dropbox batch.
    missing.file_id = "id:not-there";
    files.push_back(missing);
    std::atomic<int> reports{0};
    dptest::CallbackChannel progress;
    progress.thumbnails = [&](std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, bool) { ++reports; };

    const auto remaining = Run(files, "dropbox", progress);
    // Dropbox batches hold up to 25 entries. The 26 files go out as 25 plus 1.
    EXPECT_EQ(BatchSizes("dropbox.get_thumbnail_batch", "entries"), (std::vector<std::size_t>{1, 25}));
    EXPECT_EQ(reports.load(), 2) << "one report per batch";
    EXPECT_EQ(result.readyCount.load(), 25);
    // Only index 25, the missing file, is returned.
    ASSERT_EQ(remaining, (std::vector<std::uint64_t>{25}));
    EXPECT_NE(files[25].thumbnail_error, "");
    EXPECT_NE(files[25].thumbnail_state, "ready");
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(files[i].thumbnail_source, "dropbox_api");
        EXPECT_TRUE(fs::exists(CachePath(files[i])));
    }

    std::vector<DP::CloudFileSnapshot> drive = {Add("googledrive", "g.jpg").file};
    // A single Google Drive file goes through its own route and is labelled googledrive_api.
    EXPECT_TRUE(Run(drive, "googledrive").empty());
    EXPECT_EQ(drive[0].thumbnail_state + "|" + drive[0].thumbnail_source, "ready|googledrive_api");
}

TEST_F(CloudThumbnailApiPhaseTest, BatchWayRefreshReplacesTheSharedToken) {
    options.cloud_thumbnail_threads = 1;
    std::vector<DP::CloudFileSnapshot> files;
    for (int i = 0; i < 30; ++i)
        files.push_back(Add("dropbox", "r" + std::to_string(i) + ".jpg").file);
    // Thirty files make two Dropbox batches of 25 and 5. Both must carry the token refreshed
    // during the first.
    server.ExpireTokensNow();
    EXPECT_TRUE(Run(files, "dropbox").empty());
    EXPECT_EQ(token, "refreshed-1") << "later batches and phases read the refreshed token";
    EXPECT_EQ(dptest::TokenSource().refreshes, 1);
    EXPECT_EQ(CountWithToken("dropbox.get_thumbnail_batch", "refreshed-1"), 2u);
}

TEST_F(CloudThumbnailApiPhaseTest, CancelEndsEveryWorkerOfTheStage) {
    std::vector<DP::CloudFileSnapshot> files;
    for (int i = 0; i < 20; ++i)
        files.push_back(Add("onedrive", "c" + std::to_string(i) + ".jpg").file);
    // The cancel flag starts true, so the run must stop before sending anything.
    std::atomic<bool> cancel{true};
    dptest::CallbackChannel progress;
    progress.isCanceled = [&] { return cancel.load(); };
    // Cancelled in stage 1: every pending item comes back and nothing is downloaded.
    EXPECT_EQ(Run(files, "onedrive", progress).size(), 20u);
    EXPECT_EQ(server.Http().TotalRequests(), 0u);

    // Cancelled once two paced CDN downloads were asked for, seen by the run's own cancel test, so the
    // cancel always lands while the other items wait: all workers end soon after, and the untouched items
    // show the early end. The bound only catches a worker that sleeps out its slots.
    cancel = false;
    std::once_flag firstCancel;
    Clock::time_point canceledAt;
    // Once two CDN requests have been seen, the flag latches true and every later poll returns
    // true. call_once keeps the time of the first cancel only.
    progress.isCanceled = [&] {
        if (!cancel.load() && server.Http().CountRequests("cdn.thumbnail") < 2)
            return false;
        std::call_once(firstCancel, [&] { canceledAt = Clock::now(); });
        cancel = true;
        return true;
    };
    const auto remaining = Run(files, "onedrive", progress);
    const auto ended = Clock::now();
    // A worker that slept out its pacing slots would take far longer than this bound.
    EXPECT_LT(ended - canceledAt, std::chrono::seconds(30));
    EXPECT_TRUE(remaining.empty()) << "unprocessed items are not returned";
    EXPECT_LT(result.readyCount.load(), 20);
    int untouched = 0;
    for (const auto& f : files)
        untouched += f.thumbnail_state == "unknown" ? 1 : 0;
    // No processed item failed here, so every item that is not ready must still be in the unknown
    // state.
    EXPECT_EQ(untouched, 20 - result.readyCount.load());
}

}  // namespace
