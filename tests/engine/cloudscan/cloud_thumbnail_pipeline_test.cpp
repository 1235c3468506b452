// The cloud thumbnail pipeline over the fake providers: which phases a mode runs, the full-image phase,
// the final marking and cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <vips/vips.h>

#include "cloud_thumbnail_fixture.h"
#include "cloudscan/cloud_thumbnail_pipeline.h"
#include "image_fixtures.h"
#include "callback_channel.h"

namespace {

namespace fs = std::filesystem;
using dptest::FakeFault;

// Records the stage texts and the last thumbnail report under one mutex, since pipeline workers
// may call the progress callbacks concurrently.
class CloudThumbnailPipelineTest : public dptest::CloudThumbnailFixture {
protected:
    CloudThumbnailPipelineTest() {
        progress.beginStage = [this](DP::RunPhase phase, const std::string& text) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(phase, DP::RunPhase::Thumbnail);
            stages.push_back(text);
        };
        progress.thumbnails = [this](std::uint64_t ready, std::uint64_t failed, std::uint64_t, std::uint64_t total,
                                     bool) {
            std::lock_guard lock(mutex);
            // Keeps ready, failed and total from the report. The other count and the flag are
            // ignored.
            lastReport = {ready, failed, total};
            ++reports;
        };
    }

    // Run id 3, the shared token and the candidate count as total. The ready callback checks that
    // the record it receives names the snapshot's cache path.
    void Run(std::vector<DP::CloudFileSnapshot>& files, const std::string& provider,
             const std::vector<std::uint64_t>& candidates) {
        DP::RunCloudThumbnailPipeline(
            &result, files, candidates, options, provider, account, 3, &progress, &token,
            [this](const DPFileRecord& record, const DP::CloudFileSnapshot& file) {
                std::lock_guard lock(mutex);
                readyPaths.push_back(record.path);
                EXPECT_EQ(record.path, file.thumbnail_cache_path_utf8);
            },
            candidates.size(), dir / "registry.json");
    }
    // Width and height of a JPEG file.
    static std::pair<int, int> Dimensions(const fs::path& path) {
        // Returns {0, 0} when libvips cannot open the file. Otherwise it releases the image after
        // reading its size.
        VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
        if (!image)
            return {0, 0};
        const std::pair<int, int> size{vips_image_get_width(image), vips_image_get_height(image)};
        g_object_unref(image);
        return size;
    }

    DP::CloudThumbnailWorkerResult result;
    dptest::CallbackChannel progress;
    std::mutex mutex;
    std::vector<std::string> stages;
    std::vector<std::string> readyPaths;
    std::array<std::uint64_t, 3> lastReport{};
    int reports = 0;
};

TEST_F(CloudThumbnailPipelineTest, ModeTableDecidesWhichPhasesRun) {
    // The fake has no thumbnail of the image, so the CDN link stored for it and the Graph thumbnail fail;
    // only its full download gives a thumbnail.
    const auto image = Add("onedrive", "x.jpg", 0, fixtures::JpegBytes(fixtures::MakeGradient(64, 48)));
    // Each row gives the mode and flags, the expected request count per fake route, and the final
    // state.
    struct Case {
        int mode;
        bool hydration;
        bool allowFull;
        std::size_t cdn, batch, graphThumbnail, content;
        const char* state;
    };
    // Rows read: modes 0 and 7 reach the full download only with hydration, and mode 1 only with
    // allowFull. Mode 2 skips CDN and $batch and still needs allowFull. Mode 3 always downloads.
    // Mode 4 uses $batch and the Graph thumbnail only.
    const Case cases[] = {
        {0, false, false, 2, 1, 0, 0, "failed"}, {0, true, false, 2, 1, 0, 1, "ready"},
        {7, true, false, 2, 1, 0, 1, "ready"},   {1, false, false, 2, 1, 0, 0, "failed"},
        {1, false, true, 2, 1, 0, 1, "ready"},   {2, false, false, 0, 0, 0, 0, "failed"},
        {2, false, true, 0, 0, 0, 1, "ready"},   {3, false, false, 0, 0, 0, 1, "ready"},
        {4, false, false, 0, 1, 1, 0, "failed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " hydration " + std::to_string(c.hydration) +
                     " allow full " + std::to_string(c.allowFull));
        // A fresh cache folder per case stops the previous case's ready thumbnail from being found
        // as a cache hit.
        options.cache_dir = (dir / ("cache" + std::to_string(++n))).string();
        options.cloud_thumbnail_download_mode = c.mode;
        options.cloud_enable_local_hydration = c.hydration;
        options.cloud_allow_full_image_download = c.allowFull;
        std::vector<DP::CloudFileSnapshot> files = {image.file};
        // Each case starts from the untouched snapshot with the stored CDN link restored.
        files[0].thumbnail_large_url = CdnUrl(image.id);
        // The result is shared across cases, so its counters are reset before each run.
        result.readyCount = 0;
        result.failedCount = 0;
        server.Http().ClearLog();

        Run(files, "onedrive", {0});
        EXPECT_EQ(server.Http().CountRequests("cdn.thumbnail"), c.cdn);
        EXPECT_EQ(server.Http().CountRequests("graph.batch"), c.batch);
        EXPECT_EQ(server.Http().CountRequests("graph.thumbnail_content"), c.graphThumbnail);
        EXPECT_EQ(server.Http().CountRequests("graph.content"), c.content);
        EXPECT_EQ(files[0].thumbnail_state, c.state);
        if (std::string(c.state) == "ready") {
            EXPECT_EQ(files[0].thumbnail_source, "full_image_download");
            EXPECT_EQ(result.readyCount.load(), 1);
        } else {
            EXPECT_EQ(files[0].thumbnail_source, "exhausted");
            EXPECT_EQ(result.failedCount.load(), 1);
            // A phase that tried the image left its own error text.
            EXPECT_EQ(files[0].thumbnail_error == "all_phases_exhausted", c.cdn + c.batch == 0);
        }
    }
}

TEST_F(CloudThumbnailPipelineTest, FullImagePhaseDecodesSmallAndUsesTheRefreshedToken) {
    options.cloud_thumbnail_download_mode = 1;
    options.cloud_allow_full_image_download = true;
    std::vector<DP::CloudFileSnapshot> files = {
        Add("onedrive", "big.jpg", 0, fixtures::JpegBytes(fixtures::MakeGradient(1200, 900))).file,
        Add("onedrive", "broken.jpg", 0, "not an image at all").file,
        Add("onedrive", "small.jpg").file,
    };
    // The first $batch call is rejected as expired. Phase 5 refreshes the token, and phase 7 must
    // reuse it.
    server.Http().PushFault("graph.batch",
                            FakeFault{401, R"({"error":{"code":"InvalidAuthenticationToken","message":"expired"}})"});
    Run(files, "onedrive", {0, 1, 2});

    EXPECT_EQ(dptest::TokenSource().refreshes, 1);
    for (const auto& r : server.Http().RequestsTo("graph.content"))
        EXPECT_EQ(r.Header("Authorization"), "Bearer refreshed-1") << "phase 7 reads the token phase 5 refreshed";
    // Only big.jpg and broken.jpg reach the full download. small.jpg is served earlier by the
    // $batch URL.
    EXPECT_EQ(server.Http().CountRequests("graph.content"), 2u);

    EXPECT_EQ(files[0].thumbnail_state + "|" + files[0].thumbnail_source, "ready|full_image_download");
    const auto [width, height] = Dimensions(CachePath(files[0]));
    // The 1200×900 download is stored at 512×384, the same 4:3 shape.
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 384);
    EXPECT_EQ(files[2].thumbnail_source, "cdn_direct") << "served by the $batch URL";
    EXPECT_EQ(files[1].thumbnail_state + "|" + files[1].thumbnail_source, "failed|exhausted");
    EXPECT_NE(files[1].thumbnail_error, "");
    EXPECT_NE(files[1].thumbnail_error, "all_phases_exhausted") << "the decode error stays";
    EXPECT_EQ(CacheFilesContaining("full-image"), 0u) << "downloads are removed";
    EXPECT_EQ(CacheFilesContaining(".tmp"), 0u);
    EXPECT_EQ(readyPaths.size(), 2u);
    EXPECT_EQ(stages, (std::vector<std::string>{"Phase 2-4/7: Cache / Mapped / CDN...", "Phase 5/7: API graph...",
                                                "Phase 7/7: Full image download..."}));
    // Two ready (big and small), one failed (broken), out of three candidates.
    EXPECT_EQ(lastReport, (std::array<std::uint64_t, 3>{2, 1, 3}));
}

TEST_F(CloudThumbnailPipelineTest, FullImagePhaseRefusesOtherProviders) {
    options.cloud_thumbnail_download_mode = 3;
    std::vector<DP::CloudFileSnapshot> files = {Add("googledrive", "g.jpg").file};
    Run(files, "googledrive", {0});
    EXPECT_EQ(files[0].thumbnail_state, "failed");
    EXPECT_EQ(files[0].thumbnail_error, "unsupported provider: googledrive");
    EXPECT_EQ(server.Http().TotalRequests(), 0u);
}

TEST_F(CloudThumbnailPipelineTest, CancelDuringTheFirstPhaseSkipsTheOthers) {
    options.cloud_thumbnail_threads = 1;
    options.cloud_thumbnail_download_mode = 1;
    options.cloud_allow_full_image_download = true;
    std::vector<DP::CloudFileSnapshot> files;
    for (int i = 0; i < 40; ++i) {
        auto image = Add("onedrive", "c" + std::to_string(i) + ".jpg");
        // The five files without a link can only fail in the first phase.
        if (i >= 5)
            image.file.thumbnail_large_url = CdnUrl(image.id);  // the first five have no link
        files.push_back(image.file);
    }
    std::atomic<bool> cancel{false};
    progress.isCanceled = [&] { return cancel.load(); };
    std::thread canceler([&] {
        while (server.Http().CountRequests("cdn.thumbnail") < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;
    });
    // Cancel lands after the third CDN request, so phases 5 and 7 never start and only the first
    // stage text appears.
    Run(files, "onedrive", All(files));
    canceler.join();

    EXPECT_TRUE(result.cancelled.load());
    EXPECT_EQ(server.Http().CountRequests("graph.batch"), 0u);
    EXPECT_EQ(server.Http().CountRequests("graph.content"), 0u);
    EXPECT_EQ(stages, (std::vector<std::string>{"Phase 2-4/7: Cache / Mapped / CDN..."}));
    // The final marking still turns the five linkless files into failed and exhausted with the
    // generic error.
    EXPECT_EQ(result.failedCount.load(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(files[i].thumbnail_state + "|" + files[i].thumbnail_source + "|" + files[i].thumbnail_error,
                  "failed|exhausted|all_phases_exhausted");
    }
    int unknown = 0;
    for (const auto& f : files)
        unknown += f.thumbnail_state == "unknown" ? 1 : 0;
    // Of the 35 linked files, every one not made ready keeps the unknown state.
    EXPECT_EQ(unknown, 35 - result.readyCount.load()) << "unexamined items keep their state";
    EXPECT_EQ(lastReport[1], 5u);
}

TEST_F(CloudThumbnailPipelineTest, NothingToDoDoesNothing) {
    std::vector<DP::CloudFileSnapshot> files = {Add("onedrive", "n.jpg").file};
    // With no candidates nothing runs. The second call passes a candidate but a null progress
    // channel and no ready callback. Both are expected to leave the file unknown and send no
    // request.
    Run(files, "onedrive", {});
    DP::RunCloudThumbnailPipeline(&result, files, {0}, options, "onedrive", account, 3, nullptr, &token, {}, 1,
                                  dir / "registry.json");
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(server.Http().TotalRequests(), 0u);
    EXPECT_EQ(files[0].thumbnail_state, "unknown");
}

}  // namespace
