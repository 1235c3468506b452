// Cloud similar-image run through the run interface: generated photos (families of edited copies) on the
// fake OneDrive, whose thumbnails are the photos, every request answered after 20 ms. Reports the first
// run (thumbnails downloaded and embedded while they arrive) and the cached run (every embedding from the
// account's feature store): wall time, images per second, thumbnail requests, and how long inference
// went on after the last thumbnail had arrived (the overlap of downloads and inference).
//
// Usage: bench_cloud_similar_bench [--images N (2000)] [--latency MS (20)]
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "bench_options.h"
#include "core/dp_log_manager.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "photo_corpus.h"
#include "scoped_fake_cloud.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Main starts a new album folder every 100 images, so image 250 lands in album2.
constexpr std::size_t kImagesPerFolder = 100;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Encodes through libvips at the given quality; the buffer vips allocates is copied into the
// string and released with g_free, so the returned string alone owns the bytes.
std::string JpegBytes(const photocorpus::VImage& image, int quality) {
    void* buffer = nullptr;
    std::size_t size = 0;
    photocorpus::Check(vips_jpegsave_buffer(image.get(), &buffer, &size, "Q", quality, nullptr));
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// One original and seven edits per family.
std::string VariantBytes(const photocorpus::VImage& photo, int variant) {
    // The variant is the image index modulo 8, so image 13 is family 1, variant 5: brightened by
    // 20 and saved at quality 85. The default case takes variant 7.
    switch (variant) {
        case 0:
            return JpegBytes(photo, 90);
        case 1:
            return JpegBytes(photocorpus::Resized(photo, 0.75), 90);
        case 2:
            return JpegBytes(photo, 45);
        case 3:
            return JpegBytes(photocorpus::Cropped(photo, 0.05), 90);
        case 4:
            return JpegBytes(photocorpus::Brightened(photo, 10), 90);
        case 5:
            return JpegBytes(photocorpus::Brightened(photo, 20), 85);
        case 6:
            return JpegBytes(photocorpus::Cropped(photo, 0.1), 80);
        default:
            return JpegBytes(photocorpus::Resized(photo, 0.5), 70);
    }
}

// Filled by OnProgress during a run; a default-constructed groupStart means the group phase was
// never reported.
struct Observed {
    std::mutex mutex;
    Clock::time_point groupStart{};
};

// Only the first report of the "group" phase sets the time; later ones leave it unchanged, and
// reports with no phase are ignored.
void OnProgress(const DP::DeruravadProgressInfo* info, void* user) {
    auto* observed = static_cast<Observed*>(user);
    if (info->phase && std::string(info->phase) == "group") {
        std::lock_guard lock(observed->mutex);
        if (observed->groupStart == Clock::time_point{})
            observed->groupStart = Clock::now();
    }
}

// A negative inferTailMs is never printed, whether it is the initial -1 or a group stage that
// started before the last thumbnail answer.
struct RunFigures {
    double seconds = 0;
    std::size_t thumbnailRequests = 0;
    double inferTailMs = -1;  // group stage start minus the last thumbnail answer
    std::int64_t groups = 0;
    std::int32_t status = 0;
};

// The run options hold c_str pointers into accountId, db, cache, logs, model and the local strings
// roots and report, so all of them must outlive DeruravadRunWithContext.
RunFigures RunOnce(dptest::FakeCloudServer& server, const std::string& accountId, const std::string& db,
                   const std::string& cache, const std::string& logs, const std::string& model,
                   int latencyMs) {
    const std::string roots = R"([{"root_id":"root","root_path":"/","display_name":"Root","is_root":true}])";
    DP::DeruravadRunOptions options;
    DP::DeruravadInitRunOptions(&options);
    options.mode = "similar";
    options.source_type = "cloud";
    options.cloud_provider = "onedrive";
    options.cloud_account = accountId.c_str();
    options.cloud_roots_json = roots.c_str();
    options.db_path = db.c_str();
    options.log_dir = logs.c_str();
    const std::string report = logs + "/report.html";
    options.report_path = report.c_str();
    options.cache_dir = cache.c_str();
    options.use_feature_cache = 1;
    options.model_path = model.c_str();
    options.console_output = 0;
    // Clearing the request log makes the thumbnail counts below cover this run only.
    server.Http().ClearLog();
    Observed observed;
    DP::DeruravadRunResult result{};
    const auto start = Clock::now();
    RunFigures figures;
    figures.status = DP::DeruravadRunWithContext(nullptr, &options, &result, &OnProgress, &observed);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.groups = result.result_groups;
    DP::DPLogManager::shutdown();
    Clock::time_point lastThumbnail{};
    // Requests on any of these three routes count as thumbnail requests; each is taken as answered
    // at its time plus the latency, so a request at t with 20 ms latency counts as answered at t +
    // 20 ms.
    for (const char* route : {"cdn.thumbnail", "graph.thumbnail_content", "graph.batch"}) {
        for (const auto& request : server.Http().RequestsTo(route)) {
            ++figures.thumbnailRequests;
            lastThumbnail = std::max(lastThumbnail, request.at + std::chrono::milliseconds(latencyMs));
        }
    }
    // The tail is measured only when thumbnails were requested and the group phase was reported; a
    // run with no thumbnail requests keeps -1.
    if (figures.thumbnailRequests > 0 && observed.groupStart != Clock::time_point{})
        figures.inferTailMs =
            std::chrono::duration<double, std::milli>(observed.groupStart - lastThumbnail).count();
    if (figures.status != 0)
        std::fprintf(stderr, "run failed: status=%d %s\n", figures.status, result.message);
    return figures;
}

// Images per second is the corpus size over the wall time: 2000 images in 8 s gives 250.
void Print(const char* name, const RunFigures& f, std::size_t images) {
    std::printf("%-11s wall=%.2f s images/s=%.1f thumbnail_requests=%zu groups=%lld", name, f.seconds,
                images / f.seconds, f.thumbnailRequests, static_cast<long long>(f.groups));
    if (f.inferTailMs >= 0)
        std::printf(" inference_after_last_thumbnail=%.0f ms", f.inferTailMs);
    std::printf("%s\n", f.status == 0 ? "" : " FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t images = 2000;
    std::size_t latency = 20;
    ParseBenchFlags(argc, argv, {{"--images", &images}, {"--latency", &latency}});
    const std::string model = photocorpus::ModelFile().string();
    if (!fs::exists(model)) {
        std::fprintf(stderr, "model not found: %s (run from the source folder or set DP_SOURCE_DIR)\n",
                     model.c_str());
        return 1;
    }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope(server);
    server.Http().SetKeepAlive(true);
    server.SetThumbnailsFromContent(true);
    auto& scenario = server.Scenario();
    // Corpus generation is timed separately and kept out of both runs' figures.
    const auto made = MillisecondsOf([&] {
        std::string folder;
        std::optional<photocorpus::VImage> photo;
        for (std::size_t i = 0; i < images; ++i) {
            if (i % kImagesPerFolder == 0)
                folder = scenario.AddFolder("root", "album" + std::to_string(i / kImagesPerFolder));
            // A new base photo every 8 images, seeded with i / 8 + 1, so family k uses seed k + 1;
            // it is set at i = 0 before its first use.
            if (i % 8 == 0)
                photo.emplace(photocorpus::MakePhoto(kWidth, kHeight, i / 8 + 1));
            scenario.AddFile(folder, "photo" + std::to_string(i) + ".jpg",
                             VariantBytes(*photo, static_cast<int>(i % 8)), 1700000000, kWidth, kHeight,
                             "image/jpeg");
        }
    });
    // Families round up: 2000 images make 250 families, 2001 make 251 with a last family of one.
    std::printf("corpus: %zu images in %zu families, made in %.1f s; latency %zu ms per request\n", images,
                (images + 7) / 8, made / 1000.0, latency);

    const DP::CloudAccountRecord account = scope.ConnectFakeAccount("onedrive");
    server.SetLatencyMs(static_cast<int>(latency));
    const fs::path dir = scope.AppDataDir();
    const std::string db = scope.CloudDbPath().string(), cache = (dir / "cache").string(),
                      logs = (dir / "logs").string();
    const int ms = static_cast<int>(latency);
    // Both runs share the account, database, cache folder and model; with use_feature_cache on,
    // the second run can read the embeddings the first stored in that cache folder.
    Print("first run", RunOnce(server, account.account_id, db, cache, logs, model, ms), images);
    Print("cached run", RunOnce(server, account.account_id, db, cache, logs, model, ms), images);
    return 0;
}
