// The Dropbox requests and provider against the fake Dropbox service.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "cloud/cloud_http.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/dropbox_requests.h"
#include "cloud/json_fields.h"
#include "fake_cloud_server.h"
#include "fake_token_source.h"
#include "image_fixtures.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeCloudServer;
using dptest::FakeFault;
namespace fs = std::filesystem;

// Fixture that points the engine at a fake Dropbox service and a fake token source for each test,
// and builds a Dropbox provider against them. Tests write files under a temporary directory and
// start from the fixed fake access token.
class DropboxTest : public ::testing::Test {
protected:
    // scope and tokens both take the server, which is declared first. Members are built in
    // declaration order, so the server exists before either constructor runs.
    DropboxTest() : scope(server), tokens(server) {
        provider = DP::CreateCloudProvider("dropbox", false, nullptr);
    }

    // Builds the snapshot a listing would give for a fake item. The file id carries the "id:"
    // prefix used for Dropbox id paths, and the etag is "rev-" plus the id, which the thumbnail
    // test expects to find in the .etag sidecar. The size is the item's byte count.
    DP::CloudFileSnapshot SnapshotOf(const dptest::FakeCloudItem& item) {
        DP::CloudFileSnapshot s;
        s.provider = "dropbox";
        s.account_id = "acct";
        s.file_id = "id:" + item.id;
        s.etag = "rev-" + item.id;
        s.size_bytes = static_cast<std::int64_t>(item.bytes.size());
        return s;
    }

    // Returns the first scenario file with a positive width, which marks an image. If the scenario
    // has none, it adds a 32 by 16 JPEG under root and returns that, so tests do not depend on
    // what a generated scenario holds.
    dptest::FakeCloudItem Image() {
        for (const auto& f : server.Scenario().Files())
            if (f.width > 0)
                return f;
        return server.Scenario()
            .Find(server.Scenario().AddFile("root", "pic.jpg", dptest::SmallJpeg(32, 16), 1, 32, 16))
            .value();
    }

    // Must stay above scope and tokens, which take it in their constructors. Moving it below them
    // would hand them a server that has not been built yet.
    FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    dptest::ScopedFakeTokens tokens;
    std::unique_ptr<DP::DpCloudProvider> provider;
    dptest::TempDir dir;
    // Every call in these tests starts with this token. Tests that call ExpireTokensNow then
    // exercise the refresh path.
    const std::string token = dptest::kFakeAccessToken;
};

// Depth 0 with 10000 files, plus the added folder, gives 10001 root children. At a limit of 2000
// per page that is five full pages and a sixth page holding one entry, hence six pages.
TEST_F(DropboxTest, ListsTenThousandEntriesInPagesOf2000) {
    dptest::FakeScenarioOptions o;
    o.depth = 0;
    o.filesPerFolder = 10000;
    o.imageShare = 0.2;
    server.Scenario().Generate(o);
    server.Scenario().AddFolder("root", "folder");
    DP::DpCloudListResult page;
    // The provider is asked for "/", but the request it sends must carry an empty path, as checked
    // below.
    ASSERT_TRUE(provider->ListFolder(token, "/", &page, nullptr));
    std::vector<std::string> entries = page.entries;
    int pages = 1;
    // Each continue call overwrites page, so entries accumulates across pages. The loop stops at
    // the first page whose has_more is false.
    while (page.has_more) {
        ASSERT_TRUE(provider->ListFolderContinue(token, page.cursor, &page, nullptr));
        entries.insert(entries.end(), page.entries.begin(), page.entries.end());
        ++pages;
    }
    EXPECT_EQ(pages, 6);
    // Only the first request is inspected; later pages go through the continue call with a cursor.
    const auto firstRequest = server.Http().RequestsTo("dropbox.list_folder").at(0);
    EXPECT_EQ(DP::ExtractJsonStringField(firstRequest.body, "path"), "");
    EXPECT_EQ(DP::ExtractJsonIntField(firstRequest.body, "limit"), 2000);

    // The comparison is index by index, so it also checks that paging keeps the server's child
    // order.
    const auto items = server.Scenario().Children("root");
    ASSERT_EQ(entries.size(), items.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& item = items[i];
        // Root id, parent "/" and the account show up in the snapshot. None of the fields checked
        // below takes the value "ignored".
        const auto s = provider->ParseEntry("dropbox", "acct", "root-id", 1, 0, "/", "ignored", entries[i]);
        // seen collects distinct file ids, so the size check after the loop fails if two entries
        // parse to the same id.
        seen.insert(s.file_id);
        ASSERT_EQ(s.file_id, "id:" + item.id);
        EXPECT_EQ(provider->IsFolderEntry(entries[i]), item.folder) << item.name;
        EXPECT_EQ(provider->IsFileEntry(entries[i]), !item.folder) << item.name;
        EXPECT_EQ(s.display_path_utf8, "/" + item.name);
        EXPECT_EQ(s.file_name, item.name);
        EXPECT_EQ(s.parent_id, "/");
        EXPECT_EQ(s.root_id, "root-id");
        // The web address is the fake web base, then "/home", then the display path.
        EXPECT_EQ(s.web_url, server.Endpoints().dropboxWebBase + "/home/" + item.name);
        // Folders have no size, hash, time or dimensions, so only file entries go on to those
        // checks.
        if (item.folder)
            continue;
        EXPECT_EQ(s.size_bytes, static_cast<std::int64_t>(item.bytes.size()));
        // The hash must equal the helper's Dropbox content hash of the bytes, and be labelled
        // content_hash.
        EXPECT_EQ(s.provider_hash, dptest::DropboxContentHash(item.bytes));
        EXPECT_EQ(s.provider_hash_kind, "content_hash");
        EXPECT_EQ(s.mtime, item.mtime);
        EXPECT_EQ(s.image_width, item.width);
        EXPECT_EQ(s.image_height, item.height);
        // For Dropbox entries, etag and revision hold the same value.
        EXPECT_EQ(s.etag, s.revision);
        EXPECT_EQ(s.thumbnail_capability, "supported");
    }
    EXPECT_EQ(seen.size(), items.size());
}

// Uses one hand-written entry with a size given as a string, an unparsable server_modified and
// dimensions nested inside media_info.
TEST_F(DropboxTest, EntryParsingTable) {
    const std::string entry =
        R"({".tag":"file","name":"b.jpg","path_lower":"/a/b.jpg","id":"id:x","size":"123",)"
        R"("client_modified":"2024-03-05T07:08:09Z","server_modified":"bad","rev":"r9",)"
        R"("media_info":{".tag":"metadata","metadata":{"dimensions":{"height":30,"width":40}}}})";
    // The display-path argument is empty, so the display path comes from path_lower in the entry
    // itself.
    const auto s = provider->ParseEntry("dropbox", "a", "r", 0, 0, "/a", "", entry);
    EXPECT_EQ(s.display_path_utf8, "/a/b.jpg");
    EXPECT_EQ(s.web_url, "") << "no display path, no web address";
    // The JSON string "123" still parses to a size of 123.
    EXPECT_EQ(s.size_bytes, 123);
    // This value is client_modified in epoch seconds. server_modified is "bad", so it cannot
    // supply the time.
    EXPECT_EQ(s.mtime, 1709622489);
    // Width and height come from media_info.metadata.dimensions.
    EXPECT_EQ(s.image_width, 40);
    EXPECT_EQ(s.image_height, 30);
    // EntryPath takes the entry's own path and ignores the fallback argument.
    EXPECT_EQ(provider->EntryPath(entry, "/ignored"), "/a/b.jpg");
    // A fractional size is not accepted and leaves size_bytes at 0.
    EXPECT_EQ(provider->ParseEntry("dropbox", "a", "r", 0, 0, "", "", R"({"size":12.5})").size_bytes, 0);
    // file_name comes from the name field, even when a path_display ending in a slash is also
    // present.
    EXPECT_EQ(provider->ParseEntry("dropbox", "a", "r", 0, 0, "", "", R"({"name":"n","path_display":"/d/"})")
                  .file_name,
              "n");
}

// Covers the failure and guard paths of listing: an HTTP error, null output pointers and the delta
// call that is not implemented.
TEST_F(DropboxTest, ListingFailures) {
    // The next list_folder call answers 409 with an empty body.
    server.Http().PushFault("dropbox.list_folder", FakeFault{409, ""});
    DP::DpCloudListResult page;
    page.cursor = "untouched";
    std::string error;
    EXPECT_FALSE(provider->ListFolder(token, "/missing", &page, &error));
    EXPECT_EQ(error, "Dropbox list_folder failed http_status=409");
    // A failed listing leaves the caller's page untouched, including its cursor.
    EXPECT_EQ(page.cursor, "untouched");
    EXPECT_FALSE(provider->ListFolder(token, "", nullptr, &error));
    EXPECT_EQ(error, "Missing result");
    EXPECT_FALSE(provider->ListDelta(token, "c", &page, &error));
    EXPECT_EQ(error, "Dropbox delta not yet implemented");
    std::string cursor;
    // An empty path still yields a non-empty latest cursor.
    EXPECT_TRUE(provider->GetDeltaCursor(token, "", &cursor, &error));
    EXPECT_FALSE(cursor.empty());
    // A null cursor pointer is refused with its own message instead of being written through.
    EXPECT_FALSE(provider->GetDeltaCursor(token, "", nullptr, &error));
    EXPECT_EQ(error, "Missing cursor target");
}

// Checks three thumbnail outcomes: a normal JPEG saved with an etag sidecar, a PNG answer
// converted to JPEG, and an unreadable answer refused with nothing left on disk.
TEST_F(DropboxTest, ThumbnailsArePublishedConvertedOrRefused) {
    const auto image = Image();
    const auto snapshot = SnapshotOf(image);
    const fs::path target = dir / "cloud/t.jpg";
    std::string error;
    ASSERT_TRUE(provider->DownloadThumbnail(token, snapshot, target, &error)) << error;
    // The etag is stored beside the image, in a file named after the target plus ".etag".
    EXPECT_EQ(dptest::ReadFile(dir / "cloud/t.jpg.etag"), snapshot.etag);
    EXPECT_EQ(DP::ClassifyCloudThumbnailPayload(target, fs::file_size(target)),
              DP::CloudThumbnailPayloadKind::Jpeg);

    void* buffer = nullptr;
    size_t length = 0;
    const auto png = fixtures::MakeGradient(20, 10);
    // Encodes a 20 by 10 gradient as PNG in memory with libvips. The bytes are copied into the
    // fault string before the buffer is released with g_free.
    fixtures::Check(vips_pngsave_buffer(png.get(), &buffer, &length, nullptr));
    server.Http().PushFault("dropbox.get_thumbnail",
                            FakeFault{200, std::string(static_cast<char*>(buffer), length)});
    g_free(buffer);
    // The fake answers 200 with PNG bytes, yet the saved file classifies as JPEG, so the provider
    // converted it.
    ASSERT_TRUE(provider->DownloadThumbnail(token, snapshot, dir / "cloud/png.jpg", &error)) << error;
    EXPECT_EQ(DP::ClassifyCloudThumbnailPayload(dir / "cloud/png.jpg", fs::file_size(dir / "cloud/png.jpg")),
              DP::CloudThumbnailPayloadKind::Jpeg);

    server.Http().PushFault("dropbox.get_thumbnail", FakeFault{200, "definitely not an image"});
    // A 200 answer that is not an image fails with invalid_thumbnail_payload.
    EXPECT_FALSE(provider->DownloadThumbnail(token, snapshot, dir / "cloud/garbage.jpg", &error));
    EXPECT_EQ(error, "invalid_thumbnail_payload");
    // No file with "garbage" in its name may remain in the folder. This covers the target itself
    // and any temporary or sidecar file named after it.
    for (const auto& entry : fs::directory_iterator(dir / "cloud"))
        EXPECT_EQ(entry.path().filename().string().find("garbage"), std::string::npos) << entry.path();
}

// The shared token starts out valid, but the server then expires every token. The first thumbnail
// request is rejected; the wrapper refreshes once and repeats the request with the new token,
// which it writes back into shared.
TEST_F(DropboxTest, ExpiredTokenIsRefreshedOnce) {
    const auto snapshot = SnapshotOf(Image());
    std::mutex tokenMutex;
    std::string shared = token;
    server.ExpireTokensNow();
    std::string error;
    ASSERT_TRUE(DP::DownloadDropboxThumbnailWithRefresh("dropbox", "acct", nullptr, &shared, snapshot,
                                                        dir / "a.jpg", false, &tokenMutex, &error))
        << error;
    EXPECT_EQ(dptest::TokenSource().refreshes, 1);
    EXPECT_EQ(shared, "refreshed-1");
    const auto log = server.Http().RequestsTo("dropbox.get_thumbnail");
    // Exactly two requests are logged: the rejected one and the repeat made with "refreshed-1".
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Header("Authorization"), "Bearer refreshed-1");

    server.ExpireTokensNow();
    // Now the token source hands out tokens that are already expired, so the repeat fails too. The
    // wrapper stops after one refresh: two refreshes overall and two thumbnail requests since the
    // log was cleared.
    dptest::TokenSource().handOutExpired = true;
    server.Http().ClearLog();
    EXPECT_FALSE(DP::DownloadDropboxThumbnailWithRefresh("dropbox", "acct", nullptr, &shared, snapshot,
                                                         dir / "b.jpg", false, &tokenMutex, &error));
    EXPECT_NE(error.find("invalid_access_token"), std::string::npos) << error;
    EXPECT_EQ(dptest::TokenSource().refreshes, 2);
    EXPECT_EQ(server.Http().CountRequests("dropbox.get_thumbnail"), 2u);
    std::string none;
    // With no shared token and no mutex, the call fails at once with "Missing access token".
    EXPECT_FALSE(DP::DownloadDropboxThumbnailWithRefresh("dropbox", "acct", nullptr, nullptr, snapshot,
                                                         dir / "c.jpg", false, nullptr, &none));
    EXPECT_EQ(none, "Missing access token");
}

// Eight threads each download five thumbnails using one expired shared token guarded by one mutex.
// All 40 downloads must succeed. The refresh count must stay between one and the number of
// threads, so there is at most one refresh per thread.
TEST_F(DropboxTest, WorkersShareOneTokenThroughItsMutex) {
    const auto snapshot = SnapshotOf(Image());
    std::mutex tokenMutex;
    std::string shared = token;
    server.ExpireTokensNow();
    std::vector<std::thread> workers;
    // Atomic because every worker thread increments it.
    std::atomic<int> stored{0};
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                std::string error;
                if (DP::DownloadDropboxThumbnailWithRefresh("dropbox", "acct", nullptr, &shared, snapshot,
                                                            dir / ("w" + std::to_string(t * 5 + i) + ".jpg"),
                                                            false, &tokenMutex, &error))
                    ++stored;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(stored, 40);
    EXPECT_GE(dptest::TokenSource().refreshes, 1);
    EXPECT_LE(dptest::TokenSource().refreshes, 8);
}

// Thirty snapshots of the same image, with a missing id at index 3. Only the first 25 are sent in
// the batch, and 24 of those succeed.
TEST_F(DropboxTest, BatchOfThirtyAsksForTwentyFive) {
    std::vector<DP::CloudFileSnapshot> snapshots;
    std::vector<fs::path> targets;
    const auto image = Image();
    for (int i = 0; i < 30; ++i) {
        auto s = SnapshotOf(image);
        if (i == 3)
            s.file_id = "id:missing";
        snapshots.push_back(s);
        targets.push_back(dir / ("b/" + std::to_string(i) + ".jpg"));
    }
    std::vector<const DP::CloudFileSnapshot*> items;
    for (const auto& s : snapshots)
        items.push_back(&s);
    std::vector<std::string> errors;
    // Starts as "stale" to show that a successful batch call clears it.
    std::string error = "stale";
    EXPECT_EQ(provider->DownloadThumbnailsBatch(token, items, targets, &errors, &error), 24u);
    EXPECT_EQ(error, "");
    // errors has one slot per item sent, not per item given: 25 slots, with an empty string for
    // each success.
    ASSERT_EQ(errors.size(), 25u);
    EXPECT_EQ(errors[3], "path:not_found");
    EXPECT_EQ(errors[0], "");
    const auto sent = server.Http().RequestsTo("dropbox.get_thumbnail_batch").at(0);
    // The request body's entries array holds exactly 25 objects.
    EXPECT_EQ(DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(sent.body, "entries")).size(), 25u);
    // Target 24, the last one sent, is written; target 25, the first one left out, is not.
    EXPECT_TRUE(fs::exists(dir / "b/24.jpg"));
    EXPECT_FALSE(fs::exists(dir / "b/25.jpg"));

    // An answer with fewer entries leaves the rest "not completed"; a throttled call names status and wait.
    const std::string thumb = dptest::Base64Encode(dptest::SmallJpeg(8, 8));
    // A fake answer with two entries for a three-item request, where the second thumbnail is not
    // valid base64.
    server.Http().PushFault("dropbox.get_thumbnail_batch",
                            FakeFault{200, R"({"entries":[{".tag":"success","thumbnail":")" + thumb +
                                               R"("},{".tag":"success","thumbnail":"@@@@"}]})"});
    // Only index 0 is stored. Index 1 fails to decode, and index 2 has no entry in the answer, so
    // it is marked as not completed.
    EXPECT_EQ(provider->DownloadThumbnailsBatch(token, {items[0], items[1], items[2]},
                                                {targets[0], targets[1], targets[2]}, &errors, &error),
              1u);
    EXPECT_EQ(errors, (std::vector<std::string>{"", "base64 decode failed", "dropbox_batch_not_completed"}));
    // A 429 with Retry-After 4 fails the whole batch. The message carries the status and the wait,
    // and every item sent (here one) gets that same message.
    server.Http().PushFault("dropbox.get_thumbnail_batch", FakeFault{429, "", {{"Retry-After", "4"}}});
    EXPECT_EQ(provider->DownloadThumbnailsBatch(token, {items[0]}, {targets[0]}, &errors, &error), 0u);
    EXPECT_EQ(error, "HTTP 429 retry_after=4 error=request_failed");
    EXPECT_EQ(errors, (std::vector<std::string>{error}));
}

// Downloads a 2 MiB file while varying the limit that the listed size sets.
TEST_F(DropboxTest, FullFileLimitAndCleanup) {
    const std::string big(2 * 1024 * 1024, 'b');
    const auto id = server.Scenario().AddFile("root", "big.bin", big);
    auto s = SnapshotOf(server.Scenario().Find(id).value());
    std::string error;
    s.size_bytes = 10;  // the listing said 10 bytes: more than 10 + 1 MiB is refused
    // The refusal leaves no file at the target path, partial or otherwise.
    EXPECT_FALSE(DP::DownloadDropboxFullFile(token, s, dir / "full.bin", &error));
    EXPECT_EQ(error, "response_too_large");
    EXPECT_FALSE(fs::exists(dir / "full.bin"));
    // A listed size of 0 falls back to the fixed limit of 536870912 bytes, which the 2 MiB file
    // fits under.
    s.size_bytes = 0;
    ASSERT_TRUE(DP::DownloadDropboxFullFile(token, s, dir / "full.bin", &error)) << error;
    EXPECT_EQ(fs::file_size(dir / "full.bin"), big.size());
    EXPECT_EQ(DP::CloudFullFileLimit(0), 536870912u);
    // A positive size allows that size plus 1048576 bytes of slack: 5 gives 1048581.
    EXPECT_EQ(DP::CloudFullFileLimit(5), 5u + 1048576u);
    // A negative size removes the limit altogether.
    EXPECT_EQ(DP::CloudFullFileLimit(-1), std::numeric_limits<std::uint64_t>::max());
    // An id the server does not have fails with a not_found error and also leaves no file behind.
    s.file_id = "id:gone";
    EXPECT_FALSE(DP::DownloadDropboxFullFile(token, s, dir / "gone.bin", &error));
    EXPECT_NE(error.find("not_found"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "gone.bin"));
}

// Adds a helper that creates three one-byte files under root and returns their Dropbox id paths.
class DropboxDeleteTest : public DropboxTest {
protected:
    std::vector<std::string> ThreeFiles() {
        std::vector<std::string> paths;
        for (int i = 0; i < 3; ++i)
            paths.push_back("id:" + server.Scenario().AddFile("root", "d" + std::to_string(i), "x"));
        return paths;
    }
};

// Covers three delete_batch cases: finished at once, finished after polling the async job, and an
// answer shorter than the request.
TEST_F(DropboxDeleteTest, ImmediateAndPolledOutcomes) {
    std::vector<DP::CloudDeleteItemResult> results;
    // Before any poll count is set, the batch completes without a single check request.
    EXPECT_EQ(DP::DropboxDeleteItemsBatch(token, ThreeFiles(), &results, nullptr), 3u);
    EXPECT_EQ(server.Http().CountRequests("dropbox.delete_batch_check"), 0u);
    EXPECT_TRUE(results[2].deleted);

    // The job now answers in_progress to three checks before complete, which makes four check
    // requests.
    server.SetDropboxDeleteJobPolls(3);
    auto paths = ThreeFiles();
    // A path that never existed becomes the fourth entry. It fails as not found with category
    // path_lookup, while the three real files are deleted.
    paths.push_back("/never/there");
    EXPECT_EQ(DP::DropboxDeleteItemsBatch(token, paths, &results, nullptr), 3u);
    EXPECT_EQ(server.Http().CountRequests("dropbox.delete_batch_check"), 4u);
    EXPECT_TRUE(results[3].notFound);
    EXPECT_EQ(results[3].errorCategory, "path_lookup");

    // Three paths, two outcome entries: the third keeps its empty record.
    server.SetDropboxDeleteJobPolls(-1);
    server.Http().PushFault(
        "dropbox.delete_batch",
        FakeFault{200, R"({".tag":"complete","entries":[{".tag":"success"},{".tag":"success"}]})"});
    // Cleared first, so the size and contents checked next come only from this call.
    results.clear();
    EXPECT_EQ(DP::DropboxDeleteItemsBatch(token, {"/a", "/b", "/c"}, &results, nullptr), 2u);
    EXPECT_EQ(results[2].itemId, "");
    EXPECT_FALSE(results[2].deleted);
}

// Covers throttled job polls: a short Retry-After is waited out, a long one ends the batch, and a
// cancel flag cuts the wait short.
TEST_F(DropboxDeleteTest, ThrottledPollsWaitGiveUpOrCancel) {
    server.SetDropboxDeleteJobPolls(0);
    server.Http().PushFault("dropbox.delete_batch_check", FakeFault{429, "", {{"Retry-After", "1"}}});
    std::vector<DP::CloudDeleteItemResult> results;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DP::DropboxDeleteItemsBatch(token, ThreeFiles(), &results, nullptr), 3u);
    // The batch took at least 1.9 s, so after the throttled poll it waited instead of failing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));

    // A Retry-After of 61 is not waited out. The batch returns 0 with a rate-limit error, and each
    // result is marked rate limited with status 429.
    server.Http().PushFault("dropbox.delete_batch_check", FakeFault{429, "", {{"Retry-After", "61"}}});
    std::string error;
    EXPECT_EQ(DP::DropboxDeleteItemsBatch(token, ThreeFiles(), &results, &error), 0u);
    EXPECT_EQ(error, "Dropbox delete_batch/check rate limited");
    for (const auto& r : results) {
        EXPECT_TRUE(r.rateLimited);
        EXPECT_EQ(r.errorCategory, "poll_rate_limited");
        EXPECT_EQ(r.httpStatus, 429);
    }

    server.Http().PushFault("dropbox.delete_batch_check", FakeFault{429, "", {{"Retry-After", "30"}}});
    // The check count is remembered so the loop below can tell when the worker has sent its
    // throttled poll.
    const std::size_t pollsBefore = server.Http().CountRequests("dropbox.delete_batch_check");
    std::atomic<bool> cancel{false};
    auto running = std::async(std::launch::async, [&] {
        // The cancel flag is installed for the worker thread only, and removed before that thread
        // returns.
        DP::SetCloudThreadCancelFlag(&cancel);
        std::string e;
        DP::DropboxDeleteItemsBatch(token, ThreeFiles(), &results, &e);
        DP::SetCloudThreadCancelFlag(nullptr);
        return e;
    });
    // Cancelled during the 30 s wait that the throttled poll asked for.
    while (server.Http().CountRequests("dropbox.delete_batch_check") == pollsBefore &&
           running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    const auto cancelledAt = std::chrono::steady_clock::now();
    // Setting the flag during the 30 s wait must end the batch well inside 10 s, with the canceled
    // message copied into the item results.
    cancel = true;
    EXPECT_EQ(running.get(), "Dropbox delete_batch async job failed: canceled");
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(10));
    EXPECT_EQ(results[0].errorMessage, "Dropbox delete_batch async job failed: canceled");
}

// Covers expired tokens, how delete targets are built from an id or a path, and a target that has
// neither.
TEST_F(DropboxDeleteTest, AuthFailureTargetsAndRefusals) {
    server.ExpireTokensNow();
    std::vector<DP::CloudDeleteItemResult> results;
    std::string error;
    // With every token expired nothing is deleted, and the error names expired_access_token.
    EXPECT_EQ(DP::DropboxDeleteItemsBatch(token, {"/a", "/b"}, &results, &error), 0u);
    EXPECT_NE(error.find("expired_access_token"), std::string::npos);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].itemId, "") << "an auth failure leaves the results for the token refresh";
    EXPECT_EQ(results[0].errorCategory, "");

    // Registers a second token the server accepts, so the calls below work despite the earlier
    // expiry.
    server.AddAccessToken("t2");
    server.Http().ClearLog();
    const std::string id = server.Scenario().AddFile("root", "x", "x");
    // Three targets for one file. A bare id gets the "id:" prefix, an id that already has it is
    // kept, and an empty id falls back to the path. Only one delete counts as done.
    EXPECT_EQ(
        provider->DeleteItemsBatch("t2", {{id, ""}, {"id:" + id, ""}, {"", "/path/y"}}, &results, &error),
        1u);
    const auto sent = DP::SplitJsonArrayObjects(
        DP::ExtractJsonArrayField(server.Http().RequestsTo("dropbox.delete_batch").at(0).body, "entries"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(DP::ExtractJsonStringField(sent[0], "path"), "id:" + id);
    EXPECT_EQ(DP::ExtractJsonStringField(sent[1], "path"), "id:" + id);
    EXPECT_EQ(DP::ExtractJsonStringField(sent[2], "path"), "/path/y");

    server.Http().ClearLog();
    // A target with neither id nor path stops the whole batch before any request. Only that item
    // is marked invalid_target, and the returned error is its message.
    EXPECT_EQ(provider->DeleteItemsBatch("t2", {{"id:a", ""}, {"", ""}}, &results, &error), 0u);
    EXPECT_EQ(server.Http().CountRequests("dropbox.delete_batch"), 0u)
        << "an empty target would name the root";
    EXPECT_EQ(results[1].errorCategory, "invalid_target");
    EXPECT_EQ(results[0].errorCategory, "");
    EXPECT_EQ(error, results[1].errorMessage);
}

}  // namespace

namespace {

// Without replacements the provider refreshes through the stored account of a real sign-in.
TEST(DropboxStoredAccount, RefreshGoesThroughTheAccountStore) {
    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope(server);
    // Signs in a fake account whose stored record later supplies the refresh; no replacement token
    // source is installed here.
    const auto account = scope.ConnectFakeAccount("dropbox");
    ASSERT_FALSE(account.account_id.empty());
    const auto provider = DP::CreateCloudProvider("dropbox", false, nullptr);
    DP::CloudAccessTokenRecord record;
    std::string error;
    // AcquireAccessToken reads the stored account and returns a non-empty access token.
    ASSERT_TRUE(provider->AcquireAccessToken(account.account_id, &record, &error)) << error;
    EXPECT_FALSE(record.access_token.empty());

    const auto id = server.Scenario().AddFile("root", "p.jpg", dptest::SmallJpeg(16, 16), 1, 16, 16);
    DP::CloudFileSnapshot snapshot;
    snapshot.provider = "dropbox";
    snapshot.account_id = account.account_id;
    snapshot.file_id = "id:" + id;
    std::string shared = record.access_token;
    // After the expiry, the thumbnail call must make one token request and a repeated thumbnail
    // request, leaving a different token in shared.
    server.ExpireTokensNow();
    server.Http().ClearLog();
    dptest::TempDir dir;
    ASSERT_TRUE(DP::DownloadDropboxThumbnailWithRefresh("dropbox", account.account_id, nullptr, &shared, snapshot,
                                                        dir / "t.jpg", false, nullptr, &error))
        << error;
    EXPECT_NE(shared, record.access_token);
    EXPECT_EQ(server.Http().CountRequests("dropbox.token"), 1u);
    EXPECT_EQ(server.Http().CountRequests("dropbox.get_thumbnail"), 2u);
}

}  // namespace
