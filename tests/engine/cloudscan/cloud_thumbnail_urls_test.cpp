// Thumbnail URL fetch against the fake Graph: the listing-or-items rule, retries, providers without
// thumbnail URLs and a listing cut short.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "callback_channel.h"
#include "cloud/cloud_provider.h"
#include "cloud_store_fixture.h"
#include "cloudscan/cloud_thumbnail_urls.h"
#include "core/run_options.h"
#include "engine_log_capture.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeFault;

// Counts occurrences of part in text. The search resumes one character after each hit, so
// overlapping matches are counted too.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The fake server is declared before scope, so it is built first and already exists when scope is
// constructed from it. Four URL threads are the default, and single tests lower this.
class CloudThumbnailUrlsTest : public cloudtest::CloudStoreTest {
protected:
    CloudThumbnailUrlsTest() : scope(server) { options.cloud_thumbnail_threads = 4; }

    // The fake folder's id, plus the server ids of its image files and its other files, each in
    // creation order.
    struct Folder {
        std::string id;
        std::vector<std::string> images;
        std::vector<std::string> others;
    };

    // A folder of the fake OneDrive with its rows in cloud_files (root "root" of account "acc").
    Folder AddFolder(const std::string& name, int images, int others, const std::string& provider = "onedrive") {
        // The first `images` entries become JPEGs with 40x30 dimensions and the rest text files.
        // The index runs on across both kinds, so images=2, others=1 gives img0.jpg, img1.jpg and
        // doc2.txt. Only the image rows get width and height in cloud_files.
        auto& s = server.Scenario();
        Folder folder{s.AddFolder("root", name), {}, {}};
        std::vector<DP::CloudFileSnapshot> rows;
        for (int i = 0; i < images + others; ++i) {
            const bool image = i < images;
            const std::string file = (image ? "img" : "doc") + std::to_string(i) + (image ? ".jpg" : ".txt");
            const std::string id = image ? s.AddFile(folder.id, file, "i" + name + file, 1, 40, 30, "image/jpeg")
                                         : s.AddFile(folder.id, file, "d" + name + file);
            (image ? folder.images : folder.others).push_back(id);
            rows.push_back(DP::MakeCloudFileSnapshot(provider, "acc", "root", id, folder.id, "", "/" + name + "/" + file,
                                                     10, image ? 40 : 0, image ? 30 : 0, 1,
                                                     image ? "image/jpeg" : "text/plain", "h" + id, "sha1", "", "",
                                                     "supported", "", ""));
        }
        // The rows must be in cloud_files before a fetch, which looks its candidates up there.
        EXPECT_TRUE(manager_->UpsertFileBatch(rows));
        return folder;
    }

    // Only the root and file ids are set on each member; nothing else about the group is given to
    // the fetch.
    static SimilarImageGroup GroupOf(const std::vector<std::string>& ids) {
        SimilarImageGroup group;
        for (const auto& id : ids) {
            DPFileRecord member;
            member.rootId = "root";
            member.fileId = id;
            group.files.push_back(member);
        }
        return group;
    }

    // Builds the provider object by name and records each stage count it receives. Session id 7 is
    // the id the skip log line is checked against. The error text must stay empty even when the
    // call returns true.
    bool Fetch(const std::vector<SimilarImageGroup>& groups, const std::string& provider = "onedrive",
               bool fallback = false, DP::CloudTokenRefresher refresh = {},
               std::function<bool()> canceled = {}) {
        std::unique_ptr<DP::DpCloudProvider> object = DP::CreateCloudProvider(provider, false, nullptr);
        dptest::CallbackChannel progress;
        progress.isCanceled = std::move(canceled);
        progress.stageCounts = [this](DP::RunPhase stage, std::uint64_t done, std::uint64_t total) {
            // Stage counts can arrive from several worker threads, so the vector is only touched
            // under the mutex.
            std::lock_guard lock(mutex);
            counts.push_back(std::string(DP::RunPhaseName(stage)) + " " + std::to_string(done) + "/" + std::to_string(total));
        };
        std::string error;
        const bool ok = DP::FetchThumbnailUrls(options, &progress, manager_.get(), 7, provider, "acc", {"root"},
                                               object.get(), dptest::kFakeAccessToken, groups, &error, fallback,
                                               std::move(refresh));
        EXPECT_TRUE(error.empty()) << error;
        return ok;
    }

    // Returns the stored large URL, or "" when none was written.
    std::string UrlOf(const std::string& id) {
        return Q("SELECT thumbnail_large_url FROM cloud_files WHERE file_id='" + id + "';");
    }
    // The address the fake CDN gives each image's thumbnail; a URL was stored only when it equals
    // this.
    std::string CdnUrl(const std::string& id) { return server.Url(std::string(dptest::kFakeCdn) + "/thumb/" + id); }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    DP::CliOptions options;
    // Guards counts against concurrent progress callbacks.
    std::mutex mutex;
    std::vector<std::string> counts;
};

// The cases fit a listing page of 999 entries. 1000 files need two pages for one wanted file, so
// an item request is planned (kind 1). 999 files need one page, so the folder is listed (kind 0).
// 1998 files need two pages for two wanted files; the tie goes to listing. 1999 files need three
// pages, so two item requests win.
TEST(ThumbnailUrlPlan, ListsTheFolderUnlessItemsNeedFewerRequests) {
    struct Case {
        std::uint64_t files, wanted;
        std::int32_t kind;
        std::uint64_t total;
    };
    for (const Case& c : {Case{1000, 1, 1, 1}, Case{999, 1, 0, 1}, Case{1998, 2, 0, 2}, Case{1999, 2, 1, 2},
                          Case{5, 5, 0, 1}}) {
        DP::ThumbnailUrlFolderPlan plan{"folder", c.files, c.wanted, {}};
        for (std::uint64_t i = 0; i < c.wanted; ++i)
            plan.wantedFileIds.push_back("f" + std::to_string(i));
        std::uint64_t total = 0;
        // total counts expected requests: listing pages for a listed folder, one per wanted file
        // otherwise. That is why 1998 files give one work entry but a total of 2.
        const auto work = DP::PlanThumbnailUrlWork({plan}, &total);
        ASSERT_FALSE(work.empty());
        EXPECT_EQ(work.front().kind, c.kind) << c.files << " files, " << c.wanted << " wanted";
        // Item work has one entry per wanted file, while a listing is a single entry whatever its
        // page count.
        EXPECT_EQ(work.size(), c.kind == 1 ? c.wanted : 1u);
        EXPECT_EQ(total, c.total) << c.files << " files";
    }
}

TEST_F(CloudThumbnailUrlsTest, OneItemRequestForABigFolderOneListingForAPageSizedOne) {
    const Folder big = AddFolder("Big", 1, 999);    // two pages: the one wanted file is asked for
    const Folder page = AddFolder("Page", 3, 996);  // one page: listed
    const Folder none = AddFolder("None", 2, 0);    // nothing wanted: no request
    ASSERT_TRUE(Fetch({GroupOf({big.images[0], page.images[0]})}));

    // Big (1000 files) costs one item request and Page (999 files) one listing; None is in no
    // group and costs nothing.
    EXPECT_EQ(server.Http().CountRequests("graph.item"), 1u);
    EXPECT_EQ(server.Http().CountRequests("graph.children"), 1u);
    // The single item request names the wanted file of Big.
    EXPECT_EQ(server.Http().RequestsTo("graph.item")[0].path.find(big.images[0]) != std::string::npos, true);
    EXPECT_EQ(UrlOf(big.images[0]), CdnUrl(big.images[0]));
    // The listing brings every image of the folder, wanted or not; files without thumbnails get none.
    for (const auto& id : page.images)
        EXPECT_EQ(UrlOf(id), CdnUrl(id));
    EXPECT_EQ(UrlOf(page.others[0]), "");
    EXPECT_EQ(UrlOf(none.images[0]), "");
    // One request each for Big and Page makes the total 2, reported from 0/2 up to 2/2.
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), "fetch_thumbnail_url 0/2");
    EXPECT_EQ(counts.back(), "fetch_thumbnail_url 2/2");
}

// Big has 2002 files, i.e. three pages, for two wanted images, so each image gets its own item
// request.
TEST_F(CloudThumbnailUrlsTest, ThreeServerErrorsFailOnlyThatItem) {
    options.cloud_thumbnail_threads = 1;  // the faults go to the first item
    // With one thread the first item request takes the three queued 503 faults in a row.
    const Folder big = AddFolder("Big", 2, 2000);
    for (int i = 0; i < 3; ++i)
        server.Http().PushFault("graph.item", FakeFault{503, R"({"error":{"code":"serviceNotAvailable"}})"});
    dptest::EngineLogCapture log;
    ASSERT_TRUE(Fetch({GroupOf(big.images)}));
    const std::string text = log.Finish();

    // Three failed attempts for the first image plus one successful request for the second make
    // four.
    EXPECT_EQ(server.Http().CountRequests("graph.item"), 4u);
    EXPECT_EQ(UrlOf(big.images[0]), "");
    // The second image is unaffected by the first one's failure.
    EXPECT_EQ(UrlOf(big.images[1]), CdnUrl(big.images[1]));
    for (const char* retry : {"retry=1/3", "retry=2/3", "retry=3/3"})
        EXPECT_EQ(Count(text, "5xx file file_id=" + big.images[0] + " " + retry), 1u) << retry;
    // Each 5xx is logged once with its attempt number out of 3, followed by a single "file failed"
    // line.
    EXPECT_EQ(Count(text, "5xx file"), 3u);
    EXPECT_EQ(Count(text, "file failed file_id=" + big.images[0]), 1u);
    EXPECT_EQ(Count(text, "file failed"), 1u);
}

// Dropbox is skipped before any database query or request, and Google Drive gets no URL because
// its listing fails locally. In both cases the call still returns true.
TEST_F(CloudThumbnailUrlsTest, ProvidersWithoutThumbnailUrlsStoreNothing) {
    const Folder dropbox = AddFolder("Box", 2, 0, "dropbox");
    {
        dptest::EngineLogCapture log;
        // Dropbox: one line, no query of the scope files, no request.
        ASSERT_TRUE(Fetch({GroupOf(dropbox.images)}, "dropbox"));
        const std::string text = log.Finish();
        // Exactly one skip line, carrying the provider and the session id 7 passed by Fetch.
        EXPECT_EQ(Count(text, "[CloudScan][fetch_thumbnail_urls] skipped provider=dropbox session_id=7"), 1u);
        EXPECT_EQ(Count(text, "scope_cloud_image_candidates"), 0u);
        EXPECT_EQ(server.Http().TotalRequests(), 0u);
    }
    // Google Drive keeps the base operations: every request fails at once, nothing is written.
    const Folder drive = AddFolder("Drive", 2, 0, "googledrive");
    dptest::EngineLogCapture log;
    ASSERT_TRUE(Fetch({GroupOf(drive.images)}, "googledrive"));
    const std::string text = log.Finish();
    // The two wanted images make one page, so a listing is planned. It fails without contacting
    // the server, giving one dir failure for the folder.
    EXPECT_EQ(Count(text, "dir failed parent_id=" + drive.id + " err=ListThumbnailUrls not supported"), 1u);
    EXPECT_EQ(server.Http().TotalRequests(), 0u);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM cloud_files WHERE thumbnail_large_url<>'';"), "0");
}

// With two entries per page, five images make three pages. The fault lets the first children
// request through and fails the second with 403.
TEST_F(CloudThumbnailUrlsTest, LaterFailingPageKeepsEarlierPagesUrls) {
    server.SetPageSize(2);
    server.SetGraphParentFirst(true);  // each entry's own id follows its parent's
    const Folder folder = AddFolder("Paged", 5, 0);
    server.Http().PushFault("graph.children",
                            FakeFault{403, R"({"error":{"code":"accessDenied"}})", {}, 0, false, /*passFirst=*/1});
    dptest::EngineLogCapture log;
    // No groups are given; with fallback=true the folders are still fetched, as the request count
    // shows.
    ASSERT_TRUE(Fetch({}, "onedrive", /*fallback=*/true));
    const std::string text = log.Finish();

    // The third page is never asked for after the second fails.
    EXPECT_EQ(server.Http().CountRequests("graph.children"), 2u);
    EXPECT_EQ(Count(text, "dir failed parent_id=" + folder.id), 1u);
    EXPECT_EQ(UrlOf(folder.images[0]), CdnUrl(folder.images[0]));
    EXPECT_EQ(UrlOf(folder.images[1]), CdnUrl(folder.images[1]));
    // The first two images came from the page that succeeded and keep their URLs. The third was on
    // the failed page and gets none.
    EXPECT_EQ(UrlOf(folder.images[2]), "");
}

// Every token is expired and only "fresh-token" is accepted. The first listing is rejected, the
// refresher is called, and the retry carries the new token.
TEST_F(CloudThumbnailUrlsTest, RejectedTokenIsReplacedForLaterRequests) {
    const Folder folder = AddFolder("Small", 3, 0);
    server.ExpireTokensNow();
    server.AddAccessToken("fresh-token");
    std::atomic<int> refreshes{0};
    // The callback fills only the token output, ignores the fourth argument and returns true to
    // signal success.
    ASSERT_TRUE(Fetch({GroupOf(folder.images)}, "onedrive", false,
                      [&refreshes](const std::string& provider, const std::string& account, std::string* token,
                                   std::string*) {
                          ++refreshes;
                          EXPECT_EQ(provider + "/" + account, "onedrive/acc");
                          *token = "fresh-token";
                          return true;
                      }));
    // A single refresh suffices for the whole fetch.
    EXPECT_EQ(refreshes.load(), 1);
    const auto requests = server.Http().RequestsTo("graph.children");
    ASSERT_EQ(requests.size(), 2u);
    // The retried request, the second, must carry the refreshed bearer token.
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer fresh-token");
    for (const auto& id : folder.images)
        EXPECT_EQ(UrlOf(id), CdnUrl(id));
}

// Eight two-image folders each need one listing. Cancel turns true as soon as any request has been
// sent, and the 100 ms latency keeps the in-flight listings open while it does.
TEST_F(CloudThumbnailUrlsTest, CancelStopsEveryWorkerAndWritesNothing) {
    std::vector<Folder> folders;
    for (int i = 0; i < 8; ++i)
        folders.push_back(AddFolder("F" + std::to_string(i), 2, 0));
    // With two workers at most two listings can be in flight when cancel is first seen.
    options.cloud_thumbnail_threads = 2;
    server.SetLatencyMs(100);
    ASSERT_TRUE(Fetch({}, "onedrive", true, {}, [this] { return server.Http().TotalRequests() > 0; }));
    EXPECT_LE(server.Http().CountRequests("graph.children"), 2u) << "each worker ends after its current folder";
    // Even the listings that were in flight leave no URL in cloud_files.
    EXPECT_EQ(Q("SELECT COUNT(*) FROM cloud_files WHERE thumbnail_large_url<>'';"), "0");
    ASSERT_FALSE(counts.empty());
    // Progress still ends at the full 8/8 after a cancel.
    EXPECT_EQ(counts.back(), "fetch_thumbnail_url 8/8");
}

}  // namespace
