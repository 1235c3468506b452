// The OneDrive Graph requests and provider against the fake Graph service.
#include <gtest/gtest.h>

#include <set>

#include "cloud/json_fields.h"
#include "cloud/onedrive_requests.h"
#include "core/common_unit.h"
#include "fake_cloud_server.h"
#include "fake_token_source.h"
#include "folder_path_cases.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeFault;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Members are built in declaration order. server therefore exists before scope and tokens are
// constructed from it, and the test's fake service is live before the provider makes any request.
class OneDriveTest : public ::testing::Test {
protected:
    OneDriveTest() : scope(server), tokens(server) {
        provider = DP::CreateCloudProvider("onedrive", false, nullptr);
    }

    // Every entry of a folder listing through next links.
    std::vector<std::string> ListAll(const std::string& folder, DP::DpCloudListResult* first = nullptr) {
        DP::DpCloudListResult page = first ? *first : DP::DpCloudListResult{};
        EXPECT_TRUE(provider->ListFolder(token, folder, &page, nullptr));
        if (first)
            *first = page;
        std::vector<std::string> all = page.entries;
        while (page.has_more) {
            EXPECT_TRUE(provider->ListFolderContinue(token, page.cursor, &page, nullptr));
            all.insert(all.end(), page.entries.begin(), page.entries.end());
        }
        return all;
    }

    // The etag "etag-<id>" is what the thumbnail download writes to the ".etag" sidecar. withUrl
    // adds a fake CDN thumbnail URL so that the download can skip Graph.
    DP::CloudFileSnapshot SnapshotOf(const dptest::FakeCloudItem& item, bool withUrl) {
        DP::CloudFileSnapshot s;
        s.provider = "onedrive";
        s.account_id = account;
        s.file_id = item.id;
        s.etag = "etag-" + item.id;
        if (withUrl)
            s.thumbnail_large_url = server.Url(std::string(dptest::kFakeCdn) + "/thumb/" + item.id);
        return s;
    }

    // Adds a 24x16 JPEG to the root with its dimensions and a timestamp, and returns the
    // scenario's record of it.
    dptest::FakeCloudItem Image() {
        const auto id =
            server.Scenario().AddFile("root", "img.jpg", dptest::SmallJpeg(24, 16), 1700000000, 24, 16);
        return server.Scenario().Find(id).value();
    }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    dptest::ScopedFakeTokens tokens;
    std::unique_ptr<DP::DpCloudProvider> provider;
    dptest::TempDir dir;
    const std::string token = dptest::kFakeAccessToken;
    // Each test its own account, so the process-wide limiter's holds never carry over.
    const std::string account = "acct-" + std::to_string(++accounts_);
    static inline int accounts_ = 0;
};

// Two folders and their files are generated under the root. With page size 3 the root listing
// spans several pages, and the preset item_count of 12345 must survive because the first page is
// not the final one. With 999 a single page holds everything and item_count equals the number of
// children.
TEST_F(OneDriveTest, ListingPagesAndItemCount) {
    dptest::FakeScenarioOptions o;
    o.depth = 1;
    o.folders = 2;
    o.filesPerFolder = 7;
    server.Scenario().Generate(o);
    for (const int pageSize : {3, 999}) {
        server.SetPageSize(pageSize);
        DP::DpCloudListResult first;
        first.item_count = 12345;
        const auto entries = ListAll("", &first);
        const auto children = server.Scenario().Children("root");
        ASSERT_EQ(entries.size(), children.size()) << pageSize;
        EXPECT_EQ(first.item_count, pageSize == 3 ? 12345u : children.size())
            << "only a final first page counts";
        // Entries arrive in the scenario's child order, so kinds can be compared position by
        // position.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(provider->IsFolderEntry(entries[i]), children[i].folder);
            EXPECT_EQ(provider->IsFileEntry(entries[i]), !children[i].folder);
        }
    }
    // Listing "" addresses the root item, as the recorded request path shows.
    EXPECT_NE(server.Http().RequestsTo("graph.children").at(0).path.find("/items/root/children"),
              std::string::npos);
    DP::DpCloudListResult page;
    std::string error;
    // An unknown folder fails, and the service's itemNotFound code is carried into the error text.
    EXPECT_FALSE(provider->ListFolder(token, "no-such-folder", &page, &error));
    EXPECT_NE(error.find("itemNotFound"), std::string::npos);
}

TEST_F(OneDriveTest, EntriesKeepTheirOwnIdsAndKinds) {
    // Both parent and item carry an id, and the asserts demand the item's own id and not dir2. The
    // file named "folder" and the folder named "file" make sure the kind comes from the entry's
    // facets and not from its name.
    server.SetGraphParentFirst(true);
    const auto dir1 = server.Scenario().AddFolder("root", "Photos");
    const auto dir2 = server.Scenario().AddFolder(dir1, "2020");
    const auto folderNamed = server.Scenario().AddFile(dir2, "folder", "a");
    const auto fileNamed = server.Scenario().AddFolder(dir2, "file");
    const auto entries = ListAll(dir2);
    ASSERT_EQ(entries.size(), 2u);
    const auto a = provider->ParseEntry("onedrive", "acct", "root", 0, 0, "/Photos/2020/", dir2, entries[0]);
    EXPECT_EQ(a.file_id, folderNamed) << "not the parent's id";
    EXPECT_EQ(a.parent_id, dir2);
    EXPECT_TRUE(provider->IsFileEntry(entries[0]));
    EXPECT_FALSE(provider->IsFolderEntry(entries[0]));
    EXPECT_EQ(a.cloud_path_utf8, "/Photos/2020/folder");
    EXPECT_EQ(a.display_path_utf8, "/Photos/2020/folder");
    EXPECT_EQ(provider->ParseEntry("onedrive", "acct", "root", 0, 0, "", dir2, entries[1]).file_id,
              fileNamed);
    EXPECT_TRUE(provider->IsFolderEntry(entries[1]));
    EXPECT_FALSE(provider->IsFileEntry(entries[1]));
    // With "/" as the parent the separator is not doubled, so the result is "/file" rather than
    // "//file".
    EXPECT_EQ(provider->EntryPath(entries[1], "/"), "/file");
    EXPECT_EQ(provider->EntryPath(entries[1], "/P"), "/P/file");
}

// The hash preference is sha1Hash over quickXorHash over eTag. A quickXor hash gets "_" and the
// size appended ("Q+/=" with size 10 gives "Q+/=_10"). The eTag is kept raw, with its quotes.
TEST_F(OneDriveTest, ParseEntryTables) {
    struct Hash {
        const char* name;
        std::string hashes;
        std::string wantHash, wantKind;
    };
    const std::vector<Hash> hashes = {
        {"sha1 first", R"({"sha1Hash":"S1","quickXorHash":"Q"})", "S1", "sha1"},
        {"quickXor with size", R"({"quickXorHash":"Q+/="})", "Q+/=_10", "quickXorHash"},
        {"etag last", R"({})", "\"{E},1\"", "etag"},
    };
    for (const auto& h : hashes) {
        const std::string entry =
            R"({"id":"I","name":"a.jpg","size":10,"eTag":"\"{E},1\"","file":{"mimeType":"image/jpeg","hashes":)" +
            h.hashes + "}}";
        const auto s = provider->ParseEntry("onedrive", "a", "r", 0, 0, "", "", entry);
        EXPECT_EQ(s.provider_hash, h.wantHash) << h.name;
        EXPECT_EQ(s.provider_hash_kind, h.wantKind) << h.name;
        EXPECT_EQ(s.mime_type, "image/jpeg");
    }
    struct Path {
        std::string reference, parent, want;
    };
    // The path after "root:" is percent-decoded and joined with the name. A bare "root:" or a
    // missing reference falls back to the listing's parent path. A reference into another drive,
    // below an "/id:" listing path, keeps the listing path.
    const std::vector<Path> paths = {
        {"/drive/root:/Photos/2020", "", "/Photos/2020/a.jpg"},
        {"/drive/root:/Ph%C3%B6tos", "", "/Ph\xC3\xB6tos/a.jpg"},
        {"/drive/root:", "/Photos/", "/Photos/a.jpg"},
        {"", "", "/a.jpg"},
        // Below a folder whose place in the drive is unknown the listing's path stands.
        {"/drives/other/root:/Shared", "/id:F1/Deep", "/id:F1/Deep/a.jpg"},
        {"", "/id:F1", "/id:F1/a.jpg"},
    };
    for (const auto& p : paths) {
        const std::string entry = R"({"parentReference":{"id":"P","path":")" + p.reference +
                                  R"("},"id":"I","name":"a.jpg","file":{}})";
        EXPECT_EQ(provider->ParseEntry("onedrive", "a", "r", 0, 0, p.parent, "", entry).cloud_path_utf8,
                  p.want)
            << p.reference;
    }
    // An entry with no parent and no parent path gets its bare name as display path, without a
    // leading slash.
    EXPECT_EQ(provider->ParseEntry("onedrive", "a", "r", 0, 0, "", "", R"({"name":"top","folder":{}})")
                  .display_path_utf8,
              "top");
    const std::string withThumb =
        R"({"id":"I","name":"x","image":{"width":4,"height":3},"thumbnails":[{"large":{"url":"https:\/\/cdn\/t?a=1\u0026b=2"}}],"file":{}})";
    const auto s = provider->ParseEntry("onedrive", "a", "r", 0, 0, "", "", withThumb);
    EXPECT_EQ(s.thumbnail_large_url, "https://cdn/t?a=1&b=2");
    EXPECT_EQ(s.image_width, 4);
    EXPECT_EQ(s.image_height, 3);
    // "folder" inside a quoted name is not a folder facet.
    EXPECT_FALSE(provider->IsFolderEntry(R"({"name":"\"folder\""})"));
}

// A folder's place in the drive, from its parent reference; a file or an unknown id names no folder.
TEST_F(OneDriveTest, FolderPathFromItsParentReference) {
    auto& s = server.Scenario();
    const std::string a = s.AddFolder("root", "A");
    const std::string b = s.AddFolder(a, "B c");
    const std::string file = s.AddFile(b, "f.bin", "x");
    const std::string shared = s.AddFolder(a, "Shared");
    ASSERT_TRUE(s.Share(shared));
    // Each row gives a label, an id, whether a path is found, and that path. The shared folder is
    // found with an empty path, while a file or an unknown id is not found.
    dptest::ExpectFolderPaths(DP::OneDriveFolderPathOfId, token,
                              {
                                  {"below a folder", b, true, "/A/B c"},
                                  {"at the top", a, true, "/A"},
                                  {"shared with the account", shared, true, ""},
                                  {"a file", file, false, ""},
                                  {"nothing", "gone", false, ""},
                              });
}

// The look-up reads the folder alone: whatever failure its read meets, out of reach or not, fails it.
TEST_F(OneDriveTest, FolderPathLookUpAnswersItsReadMeets) {
    const std::string a = server.Scenario().AddFolder("root", "A");
    dptest::ExpectLookUpAnswers(DP::OneDriveFolderPathOfId, server, dptest::FakeProvider::OneDrive,
                                "graph.item", a, {{"the folder", a, false}});
}

TEST_F(OneDriveTest, DeltaSearchAndThumbnailUrls) {
    const auto image = Image();
    std::string cursor;
    // The path argument is not used for the delta cursor here; any value gives a cursor for the
    // whole drive.
    ASSERT_TRUE(provider->GetDeltaCursor(token, "/ignored", &cursor, nullptr));
    ASSERT_FALSE(cursor.empty());
    server.Scenario().AddFile("root", "new.bin", "n");
    DP::DpCloudListResult page;
    ASSERT_TRUE(provider->ListDelta(token, cursor, &page, nullptr));
    EXPECT_EQ(page.entries.size(), 1u);
    EXPECT_FALSE(page.has_more);
    EXPECT_NE(page.cursor.find("delta?token="), std::string::npos);
    std::string error;
    // A 410 resyncRequired reply is reported as an expired cursor: "token_expired status=410".
    server.Http().PushFault("graph.delta", FakeFault{410, R"({"error":{"code":"resyncRequired"}})"});
    EXPECT_FALSE(provider->ListDelta(token, cursor, &page, &error));
    EXPECT_EQ(error, "token_expired status=410");
    // A delta page that is not whole (cut, or without its end link) fails instead of ending the feed.
    page.cursor = "kept";
    FakeFault cut;
    cut.rewrite = dptest::CutBodyInHalf;
    server.Http().PushFault("graph.delta", cut);
    EXPECT_FALSE(provider->ListDelta(token, cursor, &page, &error));
    EXPECT_EQ(error.rfind("malformed_response: delta answer is not a JSON object", 0), 0u) << error;
    FakeFault noLink;
    noLink.rewrite = dptest::DropJsonMember("@odata.deltaLink");
    server.Http().PushFault("graph.delta", noLink);
    EXPECT_FALSE(provider->ListDelta(token, cursor, &page, &error));
    EXPECT_EQ(
        error.rfind("malformed_response: delta answer has no \"@odata.nextLink\" or \"@odata.deltaLink\"", 0),
        0u)
        << error;
    EXPECT_EQ(page.cursor, "kept");

    server.Scenario().AddFile("root", "it's mine.txt", "x");
    // The apostrophe must be doubled inside the quoted query and then URL-encoded. A non-empty
    // query also asks for thumbnails through $expand, and an empty query leaves $expand out.
    provider->SetSearchQuery("it's mine");
    ASSERT_TRUE(provider->SearchAllFiles(token, &page, &error)) << error;
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(DP::ExtractJsonStringField(page.entries[0], "name"), "it's mine.txt");
    const auto search = server.Http().RequestsTo("graph.search").back();
    EXPECT_NE(search.target.find("search(q='" + DP::CommonUnit::UrlEncode("it''s mine") + "')"),
              std::string::npos);
    EXPECT_NE(search.target.find("$expand=thumbnails"), std::string::npos);
    provider->SetSearchQuery("");
    ASSERT_TRUE(provider->SearchAllFiles(token, &page, &error));
    EXPECT_EQ(server.Http().RequestsTo("graph.search").back().target.find("$expand"), std::string::npos);

    // Only the image has a thumbnail, so exactly one distinct URL is expected. The single-item
    // fetch must return that same URL.
    ASSERT_TRUE(provider->ListThumbnailUrls(token, "", &page, &error));
    std::set<std::string> urls;
    for (const auto& entry : page.entries) {
        const auto s = provider->ParseEntry("onedrive", "a", "r", 0, 0, "", "", entry);
        if (!s.thumbnail_large_url.empty())
            urls.insert(s.thumbnail_large_url);
    }
    EXPECT_EQ(urls,
              (std::set<std::string>{server.Url(std::string(dptest::kFakeCdn) + "/thumb/" + image.id)}));
    std::string url;
    ASSERT_TRUE(provider->FetchItemThumbnailUrl(token, image.id, &url, &error));
    EXPECT_EQ(url, *urls.begin());
}

TEST_F(OneDriveTest, ThumbnailRoutesPermitsAndBackoff) {
    const auto image = Image();
    const std::string graphKey = DP::MakeCloudRateLimitKey("onedrive", account, "thumbnail_graph");
    const std::string cdnKey = DP::MakeCloudRateLimitKey("onedrive", account, "thumbnail_cdn");
    // The CDN needs no Graph permit: the download ends inside a long Graph window.
    DP::CloudRateLimiter held;
    held.Backoff(graphKey, 60);
    auto r =
        DP::DownloadOneDriveThumbnail(token, SnapshotOf(image, true), dir / "a.jpg", false, &held, false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.source, "cdn_direct");
    EXPECT_GT(held.DelayFor(graphKey), 0ms) << "the CDN needs no Graph permit";
    EXPECT_EQ(server.Http().RequestsTo("cdn.thumbnail").at(0).Header("Authorization"), "");
    EXPECT_EQ(dptest::ReadFile(dir / "a.jpg.etag"), "etag-" + image.id);

    // Force-Graph waits the window out.
    DP::CloudRateLimiter limiter;
    // With a 1-second Graph backoff, forcing the Graph route must wait out the window. 700 ms
    // allows timer slack, and exactly one Graph content request is made.
    limiter.Backoff(graphKey, 1);
    auto start = std::chrono::steady_clock::now();
    r = DP::DownloadOneDriveThumbnail(token, SnapshotOf(image, true), dir / "b.jpg", false, &limiter, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.source, "graph_api");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms) << "force-Graph waits for the permit";
    EXPECT_EQ(server.Http().CountRequests("graph.thumbnail_content"), 1u);

    // A 429 without Retry-After is reported as 1 second and held on the Graph key. The bound
    // subtracts the time elapsed since the call started, so it holds however long the call took.
    server.Http().PushFault("graph.thumbnail_content", FakeFault{429, "throttled"});
    start = std::chrono::steady_clock::now();
    r = DP::DownloadOneDriveThumbnail(token, SnapshotOf(image, false), dir / "c.jpg", false, &limiter, false);
    EXPECT_EQ(r.error_code, DP::CloudThumbnailErrorCode::RateLimited);
    EXPECT_EQ(r.retry_after_sec, 1);
    const auto graphLeft = limiter.DelayFor(graphKey);
    EXPECT_GE(graphLeft, 1000ms - (std::chrono::steady_clock::now() - start));
    std::string error;
    server.Http().PushFault("graph.thumbnail_content", FakeFault{429, "throttled"});
    EXPECT_FALSE(DP::DownloadOneDriveThumbnailSimple(token, SnapshotOf(image, false), dir / "c.jpg", &error));
    EXPECT_EQ(error, "rate_limited status=429 throttled");

    // A CDN 429 with Retry-After 3 backs off the CDN key, not the Graph key, for about 3 seconds.
    server.Http().PushFault("cdn.thumbnail", FakeFault{429, "", {{"Retry-After", "3"}}});
    start = std::chrono::steady_clock::now();
    r = DP::DownloadOneDriveThumbnail(token, SnapshotOf(image, true), dir / "d.jpg", false, &limiter, false);
    EXPECT_EQ(r.retry_after_sec, 3);
    const auto cdnLeft = limiter.DelayFor(cdnKey);
    EXPECT_GE(cdnLeft, 3000ms - (std::chrono::steady_clock::now() - start));

    // A thumbnail that is absent on the CDN gives NotFound. No file whose name contains "e.jpg"
    // may remain, partial or temporary.
    auto missing = SnapshotOf(image, false);
    missing.thumbnail_large_url = server.Url(std::string(dptest::kFakeCdn) + "/thumb/none");
    r = DP::DownloadOneDriveThumbnail(token, missing, dir / "e.jpg", false, nullptr, false);
    EXPECT_EQ(r.error_code, DP::CloudThumbnailErrorCode::NotFound);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("e.jpg"), std::string::npos) << entry.path();
}

// With every token expired, the first Graph request is refused. One refresh follows through the
// token source, and the retry makes the second content request.
TEST_F(OneDriveTest, ExpiredTokenIsRefreshedOnce) {
    const auto image = Image();
    std::mutex tokenMutex;
    std::string shared = token;
    server.ExpireTokensNow();
    std::string error;
    ASSERT_TRUE(DP::DownloadOneDriveThumbnailWithRefresh("onedrive", account, nullptr, &shared,
                                                         SnapshotOf(image, false), dir / "r.jpg", false,
                                                         &tokenMutex, &error, false))
        << error;
    EXPECT_EQ(dptest::TokenSource().refreshes, 1);
    EXPECT_EQ(server.Http().CountRequests("graph.thumbnail_content"), 2u);
}

// 45 ids go out as batches of 20, 20 and 5. Request ids restart at "0" in each batch and are
// mapped back to item ids by position.
TEST_F(OneDriveTest, FortyFiveIdsInBatchesOfTwenty) {
    std::vector<std::string> ids;
    for (int i = 0; i < 45; ++i)
        ids.push_back(server.Scenario().AddFile("root", "i" + std::to_string(i) + ".jpg",
                                                dptest::SmallJpeg(8, 8), 1, 8, 8));
    std::map<std::string, std::string> urls;
    std::string error;
    ASSERT_TRUE(DP::FetchOneDriveThumbnailUrlsBatch(token, ids, &urls, &error)) << error;
    const auto batches = server.Http().RequestsTo("graph.batch");
    ASSERT_EQ(batches.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& b : batches) {
        const auto requests = DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(b.body, "requests"));
        sizes.push_back(requests.size());
        EXPECT_EQ(DP::ExtractJsonStringField(requests.at(0), "id"), "0");
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5}));
    ASSERT_EQ(urls.size(), 45u);
    EXPECT_EQ(urls[ids[23]], server.Url(std::string(dptest::kFakeCdn) + "/thumb/" + ids[23]));

    // Responses answered out of order, with string statuses, still land on their ids.
    server.Http().PushFault(
        "graph.batch",
        FakeFault{
            200,
            R"({"responses":[{"id":"1","status":"200","body":{"value":[{"large":{"url":"u1"}}]}},{"id":"0","status":200,"body":{"value":[{"large":{"url":"u0"}}]}}]})"});
    // Response id "0" maps to the first requested id and "1" to the second, regardless of response
    // order. A status given as the string "200" is accepted like the number.
    ASSERT_TRUE(DP::FetchOneDriveThumbnailUrlsBatch(token, {"a", "b"}, &urls, &error));
    EXPECT_EQ(urls, (std::map<std::string, std::string>{{"a", "u0"}, {"b", "u1"}}));
}

// Per-item statuses map to outcomes: 403 gives permissionDenied, 429 with "30" gives rateLimited
// with 30000 ms, and an unknown id gives notFound with 404. The return value counts only the
// deleted items, here 2 of 5.
TEST_F(OneDriveTest, DeleteOutcomes) {
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(server.Scenario().AddFile("root", "d" + std::to_string(i), "x"));
    server.SetGraphBatchItemStatus(ids[1], 403);
    server.SetGraphBatchItemStatus(ids[2], 429, "30");
    std::vector<DP::CloudDeleteItemResult> results;
    std::vector<std::string> withMissing = ids;
    withMissing.push_back("gone");
    EXPECT_EQ(DP::OneDriveDeleteItemsBatch(token, withMissing, &results, nullptr), 2u);
    EXPECT_TRUE(results[0].deleted);
    EXPECT_TRUE(results[1].permissionDenied);
    EXPECT_TRUE(results[2].rateLimited);
    EXPECT_EQ(results[2].retryAfterMs, 30000);
    EXPECT_TRUE(results[3].deleted);
    EXPECT_TRUE(results[4].notFound);
    EXPECT_EQ(results[4].httpStatus, 404);

    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.push_back(server.Scenario().AddFile("root", "m" + std::to_string(i), "x"));
    EXPECT_EQ(DP::OneDriveDeleteItemsBatch(token, {many[0], many[1]}, nullptr, nullptr), 2u)
        << "counted without a result list";
    std::vector<std::string> rest(many.begin() + 2, many.end());
    // The first chunk of 20 succeeds and the second is refused for its token. The count is 20, the
    // error carries the service's code, and the refused chunk's results keep empty item ids.
    server.ExpireTokensAfter(1);
    std::string error;
    results.clear();
    EXPECT_EQ(DP::OneDriveDeleteItemsBatch(token, rest, &results, &error), 20u);
    EXPECT_NE(error.find("InvalidAuthenticationToken"), std::string::npos);
    EXPECT_EQ(results[21].itemId, "") << "the refused chunk's results wait for the token refresh";

    // The second chunk's request is cut off on the way: the first chunk's deletions stay reported.
    std::vector<std::string> more;
    for (int i = 0; i < 25; ++i)
        more.push_back(server.Scenario().AddFile("root", "n" + std::to_string(i), "x"));
    // passFirst lets the first batch through; the second gets a 4096-byte body that is closed
    // mid-reply. The first chunk's 20 deletions are still reported, and the last 5 items are
    // marked network_error.
    FakeFault cut{200, std::string(4096, 'x')};
    cut.closeMidReply = true;
    cut.passFirst = 1;
    server.Http().PushFault("graph.batch", cut);
    results.clear();
    server.AddAccessToken("fresh-token");  // the one above has expired
    EXPECT_EQ(DP::OneDriveDeleteItemsBatch("fresh-token", more, &results, &error), 20u);
    ASSERT_EQ(results.size(), 25u);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_TRUE(results[i].deleted) << i;
    for (std::size_t i = 20; i < 25; ++i) {
        EXPECT_FALSE(results[i].deleted) << i;
        EXPECT_EQ(results[i].errorCategory, "network_error") << i;
    }
}

// One empty file id anywhere stops the whole call before any request, and the count is 0. Results
// still match the input size, and only the bad item is marked invalid_target, with its path as
// itemId.
TEST_F(OneDriveTest, ItemWithoutFileIdStopsTheBatch) {
    std::vector<DP::CloudDeleteItemResult> results;
    std::string error;
    EXPECT_EQ(provider->DeleteItemsBatch(token, {{"a", "/a"}, {"", "/b"}, {"c", "/c"}}, &results, &error),
              0u);
    EXPECT_EQ(server.Http().CountRequests("graph.batch"), 0u);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].errorCategory, "invalid_target");
    EXPECT_EQ(results[1].itemId, "/b");
    EXPECT_EQ(results[0].errorCategory, "");
    EXPECT_EQ(error, "OneDrive delete target missing file_id; rescan cloud results before deleting");
    // Validation looks only at file ids, so an empty path passes, and both output pointers may be
    // null.
    EXPECT_TRUE(DP::ValidateOneDriveDeleteItemsForTest({{"a", ""}}, nullptr, nullptr));
}

// The 3000-byte file arrives through the download redirect. An unknown id fails and leaves no file
// behind.
TEST_F(OneDriveTest, FullFileFollowsTheDownloadRedirect) {
    const auto id = server.Scenario().AddFile("root", "f.bin", std::string(3000, 'f'));
    auto s = SnapshotOf(server.Scenario().Find(id).value(), false);
    std::string error;
    ASSERT_TRUE(DP::DownloadOneDriveFullFile(token, s, dir / "f.bin", &error)) << error;
    EXPECT_EQ(fs::file_size(dir / "f.bin"), 3000u);
    s.file_id = "gone";
    EXPECT_FALSE(DP::DownloadOneDriveFullFile(token, s, dir / "g.bin", &error));
    EXPECT_FALSE(fs::exists(dir / "g.bin"));
}

}  // namespace
