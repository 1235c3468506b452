// The cache, local copy and CDN thumbnail phase against cache files on disk and the fake CDN.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "callback_channel.h"
#include "cloud/cloud_clock.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloudscan/cloud_thumbnail_phase.h"
#include "core/run_options.h"
#include "fake_cloud_server.h"
#include "image_fixtures.h"
#include "scoped_fake_cloud.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dptest::FakeFault;

// Builds OneDrive snapshots on the fake server and runs the cache, local-copy and CDN phase with
// every file as a candidate.
class CloudThumbnailPhaseTest : public ::testing::Test {
protected:
    CloudThumbnailPhaseTest() : scope(server) {
        options.cache_dir = (dir / "cache").string();
        options.cloud_thumbnail_threads = 4;
        static std::atomic<int> accounts{0};
        account = "phase-acc-" + std::to_string(++accounts);  // its own CDN pacing key
    }

    // A OneDrive image listed by the fake; with a CDN link when cdn is set.
    DP::CloudFileSnapshot Image(const std::string& name, bool cdn) {
        // The fake stores a 40×30 JPEG and a 40×30 thumbnail for the item.
        const std::string id = server.Scenario().AddFile("root", name, dptest::SmallJpeg(40, 30), 1, 40, 30);
        // When cdn is false the large thumbnail URL is empty. The phase then has no CDN request to
        // make for the file.
        auto s = DP::MakeCloudFileSnapshot("onedrive", account, "root", id, "", "", "/" + name, 500, 40, 30, 1,
                                           "image/jpeg", "h-" + id, "sha1", "etag-" + id, "", "supported",
                                           cdn ? server.Url(std::string(dptest::kFakeCdn) + "/thumb/" + id) : "",
                                           "");
        return s;
    }
    // Uses the same resolver as the phase, so files written here land exactly where the phase
    // looks.
    fs::path CachePath(const DP::CloudFileSnapshot& s) { return DP::ResolveCloudThumbnailCachePath(options, s); }
    void WriteJpegAt(const fs::path& path) {
        fs::create_directories(path.parent_path());
        dptest::WriteFile(path, dptest::SmallJpeg(40, 30));
    }
    // Writes a PNG through libvips. A failed ASSERT here only leaves this helper, not the test.
    void WritePngAt(const fs::path& path) {
        fs::create_directories(path.parent_path());
        auto image = fixtures::MakeGradient(40, 30);
        ASSERT_EQ(vips_image_write_to_file(image.get(), path.c_str(), nullptr), 0);
    }

    // Every index is a candidate. The ready callback counts invocations only when a counter is
    // passed. The returned indices are the files that ended without a thumbnail.
    std::vector<std::uint64_t> Run(std::vector<DP::CloudFileSnapshot>& files, DP::CloudThumbnailWorkerResult* result,
                                   DP::ProgressChannel& progress = DP::SilentProgressChannel(),
                                   std::atomic<int>* readyCalls = nullptr, const std::string& provider = "onedrive") {
        std::vector<std::uint64_t> candidates;
        for (std::uint64_t i = 0; i < files.size(); ++i)
            candidates.push_back(i);
        return DP::RunThumbnailWorkersCacheToCdn(
            result, files, candidates, options, provider, account, 1, progress, dir / "registry.json",
            [readyCalls](const DPFileRecord&, const DP::CloudFileSnapshot&) {
                if (readyCalls)
                    ++*readyCalls;
            },
            files.size());
    }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    dptest::TempDir dir;
    DP::CliOptions options;
    std::string account;
};

TEST_F(CloudThumbnailPhaseTest, CacheFilesDecideHitOrMiss) {
    const std::vector<fs::path> noRoots;
    auto jpeg = Image("a.jpg", false);
    WriteJpegAt(CachePath(jpeg));
    // A JPEG at the managed path is a hit, and the snapshot is marked ready from engine_cache.
    EXPECT_TRUE(DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(jpeg), &jpeg, nullptr));
    EXPECT_EQ(jpeg.thumbnail_state + "|" + jpeg.thumbnail_source, "ready|engine_cache");

    // A PNG at the managed path is converted and counts; the same PNG elsewhere is a miss and untouched.
    auto png = Image("b.jpg", false);
    WritePngAt(CachePath(png));
    EXPECT_TRUE(DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(png), &png, nullptr));
    // The PNG was rewritten in place as JPEG, whose bytes start with FF D8.
    EXPECT_EQ(fixtures::ReadBytes(CachePath(png)).substr(0, 2), "\xFF\xD8");
    auto external = Image("c.jpg", false);
    const fs::path elsewhere = dir / "elsewhere" / "c.png";
    WritePngAt(elsewhere);
    const std::string before = fixtures::ReadBytes(elsewhere);
    external.thumbnail_state = "ready";
    external.thumbnail_cache_path_utf8 = elsewhere.string();
    // A ready record pointing at a PNG outside the cache path is a miss. The check below shows the
    // file is left byte for byte unchanged.
    EXPECT_FALSE(
        DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(external), &external, nullptr));
    EXPECT_EQ(fixtures::ReadBytes(elsewhere), before);

    // The sidecar must name the file's etag; no sidecar is fine.
    auto tagged = Image("d.jpg", false);
    WriteJpegAt(CachePath(tagged));
    // A sidecar naming another etag makes the cached JPEG stale. Removing the sidecar turns the
    // same file into a hit.
    DP::WriteCloudThumbnailEtagSidecarBestEffort(CachePath(tagged), "other-etag");
    EXPECT_FALSE(DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(tagged), &tagged, nullptr));
    fs::remove(DP::CloudThumbnailEtagSidecarPath(CachePath(tagged)));
    EXPECT_TRUE(DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(tagged), &tagged, nullptr));

    // A JPEG kept ready outside the cache path (an earlier cache folder) is copied to the cache path, which
    // the ready record names.
    auto moved = Image("f.jpg", false);
    const fs::path earlier = dir / "earlier-cache" / "f.jpg";
    WriteJpegAt(earlier);
    moved.thumbnail_state = "ready";
    moved.thumbnail_cache_path_utf8 = earlier.string();
    // The hit copies the bytes and moves the record's path to the managed cache path.
    EXPECT_TRUE(DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(moved), &moved, nullptr));
    EXPECT_EQ(moved.thumbnail_cache_path_utf8, CachePath(moved).string());
    EXPECT_EQ(fixtures::ReadBytes(CachePath(moved)), fixtures::ReadBytes(earlier));

    // With the engine cache ignored, an existing cache file no longer counts as a hit.
    options.cloud_thumbnail_ignore_engine_cache = true;
    auto ignored = Image("e.jpg", false);
    WriteJpegAt(CachePath(ignored));
    EXPECT_FALSE(
        DP::TryResolveReadyCloudThumbnailFromCacheOrLocal(options, noRoots, CachePath(ignored), &ignored, nullptr));
}

TEST_F(CloudThumbnailPhaseTest, FortyFiveCandidatesFromCacheAndCdn) {
    std::vector<DP::CloudFileSnapshot> files;
    // Thirty cache hits, ten files with a CDN link, and five with neither.
    for (int i = 0; i < 30; ++i) {
        files.push_back(Image("hit" + std::to_string(i) + ".jpg", false));
        WriteJpegAt(CachePath(files.back()));
    }
    for (int i = 0; i < 10; ++i)
        files.push_back(Image("cdn" + std::to_string(i) + ".jpg", true));
    for (int i = 0; i < 5; ++i)
        files.push_back(Image("nourl" + std::to_string(i) + ".jpg", false));
    // Only the first CDN request gets the 429. So 30 hits plus 9 CDN downloads give 39 ready, and
    // 5 unlinked plus 1 throttled give 6 remaining.
    server.Http().PushFault("cdn.thumbnail", FakeFault{429, "slow down", {{"Retry-After", "1"}}});
    DP::CloudThumbnailWorkerResult result;
    std::atomic<int> readyCalls{0};
    // The pacing waits run on the virtual clock: the time the run took, real and slept, covers the nine
    // 125 ms intervals between the ten CDN requests.
    std::optional<DP::ScopedVirtualCloudClock> clock(std::in_place);
    // Pacing sleeps run on the virtual clock and cost no real time. Real time plus slept time must
    // still reach 9 × 125 = 1125 ms. The +1 absorbs millisecond rounding.
    const auto started = Clock::now();
    const auto remaining = Run(files, &result, DP::SilentProgressChannel(), &readyCalls);
    const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const std::int64_t sleptMs = clock->TotalSleptMs();
    // Ends the virtual clock before the checks and before the mode 4 run, so that run sleeps on
    // the real clock.
    clock.reset();
    EXPECT_FALSE(result.cancelled.load());
    EXPECT_EQ(result.readyCount.load(), 39);
    EXPECT_EQ(readyCalls.load(), 39);
    EXPECT_EQ(remaining.size(), 6u) << "five without a link and the throttled one";
    const auto requests = server.Http().RequestsTo("cdn.thumbnail");
    EXPECT_EQ(requests.size(), 10u) << "no request for a file without a link";
    EXPECT_GE(realMs + sleptMs + 1, 125 * 9) << "real " << realMs << " ms, slept " << sleptMs << " ms";
    int throttled = 0;
    for (const auto& f : files) {
        if (f.thumbnail_http_status == 429) {
            ++throttled;
            EXPECT_EQ(f.thumbnail_retry_after_sec, 1);
            EXPECT_NE(f.thumbnail_state, "ready");
        } else if (!f.thumbnail_large_url.empty()) {
            EXPECT_EQ(f.thumbnail_source, "cdn_direct");
            EXPECT_TRUE(fs::exists(DP::CloudThumbnailEtagSidecarPath(CachePath(f))));
        }
    }
    EXPECT_EQ(throttled, 1);

    // Mode 4 sends nothing to the CDN.
    server.Http().ClearLog();
    // Under mode 4 even a file with a CDN link is left for later phases and returned unprocessed.
    options.cloud_thumbnail_download_mode = 4;
    std::vector<DP::CloudFileSnapshot> graphOnly = {Image("g.jpg", true)};
    DP::CloudThumbnailWorkerResult second;
    EXPECT_EQ(Run(graphOnly, &second).size(), 1u);
    EXPECT_EQ(server.Http().CountRequests("cdn.thumbnail"), 0u);
}

TEST_F(CloudThumbnailPhaseTest, DropboxLocalCopiesOnlyWhenTheModeAllowsThem) {
    // HOME points at the temp dir, so the Dropbox folder the phase looks in for local copies is
    // the one created below.
    dptest::ScopedEnv home("HOME", dir.path().string().c_str());
    fs::create_directories(dir / "Dropbox");
    dptest::WriteFile(dir / "Dropbox" / "p.jpg", dptest::SmallJpeg(40, 30));
    // Has no CDN link and no cached thumbnail. A hit can only come from the local copy.
    auto file = DP::MakeCloudFileSnapshot("dropbox", account, "root", "id:p", "", "/p.jpg", "/p.jpg", 500, 0, 0, 1,
                                          "image/jpeg", "h", "content_hash", "", "", "supported", "", "");
    file.thumbnail_source = "stale";
    std::vector<DP::CloudFileSnapshot> files = {file};
    // Mode 1 does not read the local Dropbox folder. The file misses and its stale source is
    // cleared.
    options.cloud_thumbnail_download_mode = 1;
    DP::CloudThumbnailWorkerResult providerOnly;
    EXPECT_EQ(Run(files, &providerOnly, DP::SilentProgressChannel(), nullptr, "dropbox").size(), 1u);
    EXPECT_EQ(files[0].thumbnail_source, "") << "a miss of a Dropbox run loses its source";
    EXPECT_FALSE(fs::exists(CachePath(files[0]))) << "the local Dropbox folder is not read in mode 1";

    // The same snapshot, now with an empty source, is served from the local copy under mode 2.
    options.cloud_thumbnail_download_mode = 2;
    DP::CloudThumbnailWorkerResult localMapped;
    EXPECT_TRUE(Run(files, &localMapped, DP::SilentProgressChannel(), nullptr, "dropbox").empty());
    EXPECT_EQ(files[0].thumbnail_source, "local_existing_thumbnail");
}

TEST_F(CloudThumbnailPhaseTest, CancelDuringTheCdnStepEndsQuickly) {
    std::vector<DP::CloudFileSnapshot> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(Image("c" + std::to_string(i) + ".jpg", true));
    std::atomic<bool> cancel{false};
    dptest::CallbackChannel progress;
    progress.isCanceled = [&] { return cancel.load(); };
    Clock::time_point canceledAt;
    // Sets the cancel flag from another thread as soon as the third CDN request reaches the fake.
    std::thread canceler([&] {
        while (server.Http().CountRequests("cdn.thumbnail") < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        canceledAt = Clock::now();
        cancel = true;
    });
    DP::CloudThumbnailWorkerResult result;
    const auto remaining = Run(files, &result, progress);
    const auto ended = Clock::now();
    canceler.join();
    EXPECT_TRUE(result.cancelled.load());
    // About 200 ms; the forty paced requests would take 5 s. The bound leaves room for a loaded machine.
    EXPECT_LT(ended - canceledAt, std::chrono::seconds(3));
    int untouched = 0;
    for (const auto& f : files)
        untouched += f.thumbnail_state == "unknown" && f.thumbnail_error.empty() ? 1 : 0;
    // Candidates never looked at keep the unknown state and an empty error.
    EXPECT_GE(untouched, 30) << "unexamined candidates keep their stored state";
    // Stopped items are neither ready nor returned, so ready plus remaining stays below 40.
    EXPECT_LT(result.readyCount.load() + static_cast<std::int64_t>(remaining.size()), 40);
}

}  // namespace
