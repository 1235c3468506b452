// Cloud thumbnail pipeline throughput against the fake providers (every request answered after a set
// latency):
//   dropbox   images through Dropbox's batch thumbnail download (25 per call);
//   onedrive  images through Graph $batch URL requests (20 per call) and one CDN download each, paced at
//             one request per 125 ms per account: the floor is images x 125 ms, the target 1.1x of it;
//   cached    both sets again, served from the thumbnail cache without a request.
// Reports wall time, requests, thumbnails per second and, for OneDrive, the ratio to the pacing floor.
// The default OneDrive set (1,000 images, about two minutes) keeps the run short; --onedrive 5000 measures
// the full 625 s floor.
//
// Usage: bench_cloud_thumbnail_bench [--dropbox N] [--onedrive N] [--latency MS] [--threads N]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_options.h"
#include "cloudscan/cloud_thumbnail_pipeline.h"
#include "core/run_options.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCdnPacingSeconds = 0.125;

struct Outcome {
    double seconds = 0;
    std::uint64_t requests = 0;
    std::int64_t ready = 0;
    std::int64_t failed = 0;
};

std::vector<DP::CloudFileSnapshot> AddImages(dptest::FakeCloudServer& server, const std::string& provider,
                                             std::size_t count) {
    const std::string jpeg = dptest::SmallJpeg(64, 48);
    std::vector<DP::CloudFileSnapshot> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = provider + std::to_string(i) + ".jpg";
        const std::string id = server.Scenario().AddFile("root", name, jpeg, 1700000000, 64, 48, "image/jpeg");
        files.push_back(DP::MakeCloudFileSnapshot(provider, "bench-" + provider, "root",
                                                  provider == "dropbox" ? "id:" + id : id, "", "/" + name,
                                                  "/" + name, static_cast<std::int64_t>(jpeg.size()), 64, 48,
                                                  1700000000, "image/jpeg", "h" + id, "hash", "etag" + id, "",
                                                  "supported", "", ""));
    }
    return files;
}

Outcome RunPipeline(dptest::FakeCloudServer& server, std::vector<DP::CloudFileSnapshot>& files,
                    const std::string& provider, const DP::CliOptions& options, const std::filesystem::path& registry) {
    for (auto& f : files) {
        f.thumbnail_state = "unknown";
        f.thumbnail_source.clear();
        f.thumbnail_error.clear();
    }
    std::vector<std::uint64_t> candidates(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        candidates[i] = i;
    DP::CloudThumbnailWorkerResult result;
    DP::ProgressChannel progress;
    std::string token = dptest::kFakeAccessToken;
    const std::uint64_t before = server.Http().TotalRequests();
    const auto start = Clock::now();
    DP::RunCloudThumbnailPipeline(&result, files, candidates, options, provider, "bench-" + provider, 1, &progress,
                                  &token, {}, files.size(), registry);
    Outcome out;
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.requests = server.Http().TotalRequests() - before;
    out.ready = result.readyCount.load();
    out.failed = result.failedCount.load();
    return out;
}

void Print(const char* way, std::size_t images, const Outcome& o, double floorSeconds) {
    std::printf("%-9s %7zu %9.1f %9llu %9.1f %7lld %7lld", way, images, o.seconds,
                static_cast<unsigned long long>(o.requests), o.ready / o.seconds, static_cast<long long>(o.ready),
                static_cast<long long>(o.failed));
    if (floorSeconds > 0)
        std::printf(" %9.1f %6.3f", floorSeconds, o.seconds / floorSeconds);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t dropboxImages = 5000;
    std::size_t oneDriveImages = 1000;
    std::size_t latencyMs = 50;
    std::size_t threads = 4;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    ParseBenchFlags(argc, argv,
                    {{"--dropbox", &dropboxImages}, {"--onedrive", &oneDriveImages}, {"--latency", &latencyMs},
                     {"--threads", &threads}});

    dptest::FakeCloudServer server;
    server.Http().SetKeepAlive(true);
    dptest::ScopedFakeCloud scope(server);
    dptest::TempDir dir;
    DP::CliOptions options;
    options.cache_dir = (dir / "cache").string();
    options.cloud_thumbnail_threads = static_cast<int>(threads);
    options.cloud_thumbnail_download_mode = 1;  // provider thumbnails only
    const auto registry = dir / "registry.json";

    auto dropbox = AddImages(server, "dropbox", dropboxImages);
    auto oneDrive = AddImages(server, "onedrive", oneDriveImages);
    server.SetLatencyMs(static_cast<int>(latencyMs));
    std::printf("latency %zu ms, %zu threads\n", latencyMs, threads);
    std::printf("%-9s %7s %9s %9s %9s %7s %7s %9s %6s\n", "way", "images", "seconds", "requests", "thumbs/s",
                "ready", "failed", "floor s", "ratio");

    if (!dropbox.empty()) {
        Print("dropbox", dropbox.size(), RunPipeline(server, dropbox, "dropbox", options, registry), 0);
        std::printf("          get_thumbnail_batch calls: %zu\n",
                    server.Http().CountRequests("dropbox.get_thumbnail_batch"));
    }
    bool met = true;
    if (!oneDrive.empty()) {
        const double floorSeconds = static_cast<double>(oneDrive.size()) * kCdnPacingSeconds;
        const Outcome o = RunPipeline(server, oneDrive, "onedrive", options, registry);
        Print("onedrive", oneDrive.size(), o, floorSeconds);
        std::printf("          $batch calls: %zu, CDN downloads: %zu\n", server.Http().CountRequests("graph.batch"),
                    server.Http().CountRequests("cdn.thumbnail"));
        met = o.seconds <= 1.1 * floorSeconds;
    }
    if (!dropbox.empty())
        Print("cached", dropbox.size(), RunPipeline(server, dropbox, "dropbox", options, registry), 0);
    if (!oneDrive.empty())
        Print("cached", oneDrive.size(), RunPipeline(server, oneDrive, "onedrive", options, registry), 0);
    if (!oneDrive.empty())
        std::printf("OneDrive target (within 1.1x of the CDN pacing floor): %s\n", met ? "met" : "NOT met");
    return 0;
}
