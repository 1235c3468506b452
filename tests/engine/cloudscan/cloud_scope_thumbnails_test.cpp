// Thumbnails of duplicate group members through the real thumbnail pipeline against the fake OneDrive CDN.
#include <gtest/gtest.h>

#include <mutex>

#include "callback_channel.h"
#include "cloud/cloud_provider.h"
#include "cloud_store_fixture.h"
#include "cloudscan/cloud_scope_thumbnails.h"
#include "core/run_options.h"
#include "engine_log_capture.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

namespace fs = std::filesystem;

// Runs DownloadScopeThumbnails over duplicate groups of OneDrive files stored in cloud_files, with
// the fake server serving CDN thumbnails. AddFile puts a file into both the fake scenario and the
// store, giving images a CDN link; Member turns a stored row into the group member record the
// download fills in. Download records each progress report as ready/failed/skipped/total text. The
// tests then check the members' thumbnailPath, the thumbnail_state column and the reports, for a
// full run, a cancelled run and calls with nothing to do or with missing arguments.
class CloudScopeThumbnailsTest : public cloudtest::CloudStoreTest {
protected:
    // scope is built from server, which is declared before it, so server is ready first.
    CloudScopeThumbnailsTest() : scope(server) {
        options.cache_dir = (dir_ / "cache").string();
        options.cloud_thumbnail_threads = 4;
        options.cloud_thumbnail_download_mode = 1;  // provider only: no local copies, no full downloads
    }

    // A OneDrive file listed with its CDN link (images only), stored in cloud_files.
    DP::CloudFileSnapshot AddFile(const std::string& name, bool image) {
        auto& s = server.Scenario();
        // Images are 40 by 30 JPEGs; other files get plain contents.
        const std::string id = image ? s.AddFile("root", name, "i" + name, 1, 40, 30, "image/jpeg")
                                     : s.AddFile("root", name, "d" + name);
        // Only images get a CDN thumbnail link; documents carry an empty one.
        const std::string cdn = image ? server.Url(std::string(dptest::kFakeCdn) + "/thumb/" + id) : "";
        auto row = DP::MakeCloudFileSnapshot("onedrive", "acc", "root", id, "root", "", "/" + name, 10,
                                             image ? 40 : 0, image ? 30 : 0, 1, image ? "image/jpeg" : "text/plain",
                                             "h" + id, "sha1", "", "", "supported", cdn, "");
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void.
        EXPECT_TRUE(manager_->UpsertFileBatch({row}));
        return row;
    }

    // Only the path, provider, account, root and file ids are copied; thumbnailPath starts empty,
    // ready for the download to fill in.
    static DPFileRecord Member(const DP::CloudFileSnapshot& file) {
        DPFileRecord member;
        member.path = file.display_path_utf8;
        member.provider = "onedrive";
        member.accountId = "acc";
        member.rootId = file.root_id;
        member.fileId = file.file_id;
        return member;
    }

    bool Download(std::vector<SimilarImageGroup>* groups, std::string* error,
                  const std::function<bool()>& canceled = {}) {
        dptest::CallbackChannel progress;
        progress.isCanceled = canceled;
        // Reports are appended under the mutex; a set force flag adds " force" to the text.
        progress.thumbnails = [this](std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped,
                                     std::uint64_t total, bool force) {
            std::lock_guard lock(mutex);
            reports.push_back(std::to_string(ready) + "/" + std::to_string(failed) + "/" + std::to_string(skipped) +
                              "/" + std::to_string(total) + (force ? " force" : ""));
        };
        return DP::DownloadScopeThumbnails(options, &progress, manager_.get(), 3, "onedrive", "acc", {"root"}, &token,
                                           groups, error, dir_ / "registry.json");
    }

    std::string StateOf(const std::string& id) {
        return Q("SELECT thumbnail_state FROM cloud_files WHERE file_id='" + id + "';");
    }
    static bool IsJpegFile(const fs::path& path) {
        std::error_code ec;
        // True only for a regular file that begins with the JPEG start-of-image bytes.
        return fs::is_regular_file(path, ec) && dptest::ReadFile(path).rfind("\xFF\xD8\xFF", 0) == 0;
    }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    DP::CliOptions options;
    std::string token = dptest::kFakeAccessToken;
    std::mutex mutex;
    std::vector<std::string> reports;
};

TEST_F(CloudScopeThumbnailsTest, ImageMembersGetTheirThumbnailFiles) {
    const auto a = AddFile("a.jpg", true);
    const auto b = AddFile("b.jpg", true);
    const auto outside = AddFile("c.jpg", true);  // in the scope, in no group
    const auto doc = AddFile("x.txt", false);
    const auto docCopy = AddFile("y.txt", false);
    SimilarImageGroup images{{Member(a), Member(b), Member(a)}, 1.0f};  // a twice: both get the path
    SimilarImageGroup docs{{Member(doc), Member(docCopy)}, 1.0f};
    // A path set beforehand on a non-image member must survive the run.
    docs.files[0].thumbnailPath = "kept.png";
    std::vector<SimilarImageGroup> groups{images, docs};
    std::string error;
    ASSERT_TRUE(Download(&groups, &error)) << error;

    for (const auto& member : groups[0].files)
        EXPECT_TRUE(IsJpegFile(member.thumbnailPath)) << member.thumbnailPath;
    // Both entries for the same file get one shared path.
    EXPECT_EQ(groups[0].files[0].thumbnailPath, groups[0].files[2].thumbnailPath);
    EXPECT_EQ(groups[1].files[0].thumbnailPath, "kept.png");
    EXPECT_TRUE(groups[1].files[1].thumbnailPath.empty());
    EXPECT_EQ(StateOf(a.file_id) + StateOf(b.file_id), "readyready");
    EXPECT_EQ(Q("SELECT thumbnail_cache_path_utf8 FROM cloud_files WHERE file_id='" + a.file_id + "';"),
              groups[0].files[0].thumbnailPath);
    // A file that is in the scope but in no group is left untouched.
    EXPECT_EQ(StateOf(outside.file_id), "unknown");
    // Two CDN requests: a is fetched once even though it appears twice.
    EXPECT_EQ(server.Http().CountRequests("cdn.thumbnail"), 2u);
    ASSERT_FALSE(reports.empty());
    // The final report is forced and counts 2 ready, 0 failed and 0 skipped out of 2.
    EXPECT_EQ(reports.back(), "2/0/0/2 force");
}

TEST_F(CloudScopeThumbnailsTest, CancelledPipelineStillWritesStatesAndFinishedPaths) {
    // One thumbnail is in the cache already; the run is cancelled once the CDN is asked for the others.
    std::vector<DP::CloudFileSnapshot> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        files.push_back(AddFile(name, true));
    // Writing a JPEG at files[0]'s cache path lets that member become ready without a CDN request.
    const fs::path cached = DP::ResolveCloudThumbnailCachePath(options, files[0]);
    fs::create_directories(cached.parent_path());
    dptest::WriteFile(cached, dptest::SmallJpeg(40, 30));
    // The latency keeps the other fetches in flight when the cancel lands.
    server.SetLatencyMs(200);
    std::vector<SimilarImageGroup> groups{{{Member(files[0]), Member(files[1])}, 1.0f},
                                          {{Member(files[2]), Member(files[3])}, 1.0f}};
    std::string error;
    // The run counts as cancelled as soon as any CDN request has been logged.
    EXPECT_FALSE(Download(&groups, &error, [this] { return server.Http().CountRequests("cdn.thumbnail") > 0; }));
    EXPECT_EQ(error, "canceled");

    EXPECT_EQ(groups[0].files[0].thumbnailPath, cached.string());
    EXPECT_EQ(StateOf(files[0].file_id), "ready");
    int unfinished = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t m = 0; m < 2; ++m) {
            const std::string state = StateOf(groups[g].files[m].fileId);
            // A member has a path exactly when its state is ready, even after a cancel.
            EXPECT_EQ(state == "ready", !groups[g].files[m].thumbnailPath.empty()) << g << "/" << m;
            unfinished += state == "ready" ? 0 : 1;
        }
    }
    EXPECT_GE(unfinished, 1);
    ASSERT_FALSE(reports.empty());
    // The last report is forced even on a cancelled run.
    EXPECT_NE(reports.back().find("force"), std::string::npos);
}

TEST_F(CloudScopeThumbnailsTest, NothingToDoAndMissingArguments) {
    // Members without ids: the call succeeds, no candidate query runs and no progress is reported.
    std::vector<SimilarImageGroup> noIds{{{DPFileRecord{}, DPFileRecord{}}, 1.0f}};
    std::string error;
    dptest::EngineLogCapture log;
    EXPECT_TRUE(Download(&noIds, &error));
    EXPECT_EQ(log.Finish().find("scope_cloud_image_candidates"), std::string::npos) << "no query";
    EXPECT_TRUE(reports.empty());

    // Null groups fail with the missing-context error.
    EXPECT_FALSE(DP::DownloadScopeThumbnails(options, nullptr, manager_.get(), 3, "onedrive", "acc", {"root"}, &token,
                                             nullptr, &error));
    EXPECT_EQ(error, "Missing required context for duplicate thumbnail download");
    std::string empty;
    // An empty token string fails with the token error.
    EXPECT_FALSE(DP::DownloadScopeThumbnails(options, nullptr, manager_.get(), 3, "onedrive", "acc", {"root"}, &empty,
                                             &noIds, &error));
    EXPECT_EQ(error, "Missing cloud access token for thumbnail download");
}

}  // namespace
