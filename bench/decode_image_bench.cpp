// Decode throughput: images per second, in total and per thread, for the decoder's main roads to a
// 224 x 224 picture: a 12-megapixel JPEG in quality and in fast mode, a 16-bit PNG, a HEIC and the
// embedded preview of a DNG.
//
// The fixtures are made at start in a temporary folder.
// Usage: bench_decode_image_bench [seconds per case, default 3] [largest thread count, default 4]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/image_fixtures.h"
#include "platform/storage_probe.h"
#include "similar/image_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTarget = 224;

struct Case {
    const char* name;
    std::filesystem::path path;
    int mode;
};

std::filesystem::path Save(const dptest::TempDir& dir, const std::string& name, const fixtures::Image& image,
                           const char* options = "") {
    const auto path = dir / name;
    fixtures::Check(vips_image_write_to_file(image.get(), (path.string() + options).c_str(), nullptr));
    return path;
}

// Decodes the file over and over on `threads` threads for about `seconds`; returns images per second.
double Measure(const Case& c, int threads, double seconds, int& failures) {
    DP::DPVipsImageDecoder::ApplyPipelineSettings(c.mode, 1);
    std::atomic<long> done{0};
    std::atomic<int> failed{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            while (Clock::now() < end) {
                DP::DPImageData out;
                if (DP::DPVipsImageDecoder::Instance().DecodeThumbnail(c.path, kTarget, kTarget, out)) {
                    done.fetch_add(1);
                } else {
                    failed.fetch_add(1);
                    std::fprintf(stderr, "decode failed: %s\n",
                                 DP::DPVipsImageDecoder::TakeLastError().c_str());
                    return;
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    failures = failed.load();
    return elapsed > 0 ? done.load() / elapsed : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 3.0;
    const int maxThreads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    if (!DP::DPVipsImageDecoder::EnsureVipsInitialized()) {
        std::fprintf(stderr, "vips init failed\n");
        return 1;
    }
    dptest::TempDir dir;
    // Measured as on a solid-state volume, where decodes do not wait for the storage read lock.
    platform::OverrideStorageMedium(dir.path(), platform::StorageMedium::SolidState);
    std::printf("[Perf][decode_bench] making fixtures in %s (storage forced to ssd)\n", dir.path().c_str());
    const auto jpeg = Save(dir, "photo12mp.jpg", fixtures::MakeGradient(4000, 3000), "[Q=90]");
    const auto png16 =
        Save(dir, "deep.png", fixtures::MakeImage(2000, 1500, 3, true, [](int x, int y, int b) {
                 return (x * 32 + y * 16 + b * 4000) % 65536;
             }));
    const auto heic = Save(dir, "photo.heic", fixtures::MakeGradient(2000, 1500), "[compression=hevc,Q=50]");
    const auto dng = dir / "camera.dng";
    dptest::WriteFile(dng, fixtures::MakeDng(1620, 1080, 1));

    const std::vector<Case> cases = {
        {"jpeg_12mp_quality", jpeg, 0}, {"jpeg_12mp_fast", jpeg, 1}, {"png_16bit_3mp", png16, 0},
        {"heic_3mp_quality", heic, 0},  {"heic_3mp_fast", heic, 1},  {"dng_preview", dng, 0},
    };
    std::vector<int> threadCounts;
    for (int t = 1; t <= maxThreads; t *= 2)
        threadCounts.push_back(t);
    if (threadCounts.back() != maxThreads)
        threadCounts.push_back(maxThreads);

    std::printf("%-20s %8s %12s %14s\n", "case", "threads", "images/s", "per thread/s");
    int status = 0;
    for (const Case& c : cases) {
        for (const int threads : threadCounts) {
            int failures = 0;
            const double rate = Measure(c, threads, seconds, failures);
            if (failures != 0)
                status = 1;
            std::printf("%-20s %8d %12.1f %14.1f%s\n", c.name, threads, rate, rate / threads,
                        failures != 0 ? "  (decode failed)" : "");
            std::fflush(stdout);
        }
    }
    DP::DPVipsImageDecoder::ApplyPipelineSettings(0, 1);
    return status;
}
