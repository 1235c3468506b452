// Embedding pipeline throughput: generated 1920x1080 JPEGs through DPImagePipelineEngine::Run with 1, 2
// and 4 decode threads. Prints images per second end to end, the decode and inference shares of the time
// and the CPU use of every core.
//
// bench_image_pipeline_bench [--images N] [--dir PATH] [--storage ssd|hdd] [--batch N] [--model PATH]
// Without --dir the images go to a temporary folder that is removed at the end; with it they are kept
// and reused by the next run.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips.h>

#include "platform/storage_probe.h"
#include "similar/image_pipeline_engine.h"

namespace {

namespace fs = std::filesystem;

// An empty dir selects a temporary folder, and an empty model starts the search for the source
// tree's model file.
struct Args {
    int images = 1000;
    fs::path dir;
    std::string storage = "ssd";
    int batch = 16;
    fs::path model;
};

// Busy and total jiffies of every core from /proc/stat.
struct CoreTimes {
    // Entries are in /proc/stat order, one per core, and busy and total share the same index.
    std::vector<unsigned long long> busy;
    std::vector<unsigned long long> total;
};

// Only per-core lines such as "cpu0" are kept: the aggregate "cpu " line (a space at index 3) and
// any line not starting with "cpu" are skipped. The first eight counters are summed into the
// total, and idle plus iowait count as not busy. The two guest counters are read but not added,
// since the kernel already counts guest time in user. Fields missing from a line stay 0.
CoreTimes ReadCoreTimes() {
    CoreTimes out;
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ')
            continue;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        unsigned long long v[10] = {};
        for (auto& x : v)
            fields >> x;
        unsigned long long total = 0;
        for (int i = 0; i < 8; ++i)
            total += v[i];
        const unsigned long long idle = v[3] + v[4];
        out.busy.push_back(total - idle);
        out.total.push_back(total);
    }
    return out;
}

// This is user plus system CPU time of the whole process, summed over all its threads, in seconds.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The function returns false after printing the vips error, and every image created along the way
// is released on both success and failure.
bool WriteImage(const fs::path& path, int seed) {
    VipsImage* base = nullptr;
    VipsImage* noise = nullptr;
    VipsImage* bands[3] = {};
    VipsImage* rgb = nullptr;
    VipsImage* bytes = nullptr;
    // vips_xyz makes a two-band image whose pixels hold their own x and y coordinates, and the two
    // bands become the ramp's inputs.
    bool ok = vips_xyz(&base, 1920, 1080, nullptr) == 0;
    // A diagonal colour ramp that differs per image, with grain so the JPEG has photo-like entropy.
    ok = ok && vips_gaussnoise(&noise, 1920, 1080, "sigma", 18.0 + seed % 7, "mean", 0.0, "seed", seed,
                               nullptr) == 0;
    if (ok) {
        VipsImage* x = nullptr;
        VipsImage* y = nullptr;
        ok = vips_extract_band(base, &x, 0, nullptr) == 0 && vips_extract_band(base, &y, 1, nullptr) == 0;
        // Each channel is (ax·x + ay·y + offset) mod 256 plus the shared noise. For seed 1, band
        // 0: ax = 0.07, ay = 0.16 and offset = 53, so pixel (100, 100) gets 7 + 16 + 53 = 76
        // before the noise is added.
        for (int b = 0; ok && b < 3; ++b) {
            VipsImage* mix = nullptr;
            VipsImage* shifted = nullptr;
            const double ax = 0.05 + 0.02 * ((seed + b) % 5);
            const double ay = 0.07 + 0.03 * ((seed * 3 + b) % 4);
            VipsImage* lx = nullptr;
            VipsImage* ly = nullptr;
            // The && chain stops at the first failed step, which leaves the later outputs null so
            // that the unref loop below skips them.
            ok = vips_linear1(x, &lx, ax, 0.0, nullptr) == 0 && vips_linear1(y, &ly, ay, 0.0, nullptr) == 0 &&
                 vips_add(lx, ly, &mix, nullptr) == 0 &&
                 vips_linear1(mix, &shifted, 1.0, static_cast<double>((seed * 53 + b * 80) % 256), nullptr) ==
                     0;
            VipsImage* wrapped = nullptr;
            ok = ok && vips_remainder_const1(shifted, &wrapped, 256.0, nullptr) == 0 &&
                 vips_add(wrapped, noise, &bands[b], nullptr) == 0;
            for (VipsImage* t : {lx, ly, mix, shifted, wrapped})
                if (t)
                    g_object_unref(t);
        }
        if (x)
            g_object_unref(x);
        if (y)
            g_object_unref(y);
    }
    ok = ok && vips_bandjoin(bands, &rgb, 3, nullptr) == 0 && vips_cast_uchar(rgb, &bytes, nullptr) == 0;
    // The band-joined image is marked as sRGB so that the JPEG is saved as a colour picture.
    if (ok)
        bytes->Type = VIPS_INTERPRETATION_sRGB;
    ok = ok && vips_jpegsave(bytes, path.c_str(), "Q", 85, nullptr) == 0;
    for (VipsImage* t : {base, noise, bands[0], bands[1], bands[2], rgb, bytes})
        if (t)
            g_object_unref(t);
    if (!ok)
        std::fprintf(stderr, "image %d: %s\n", seed, vips_error_buffer());
    return ok;
}

// Existing photo_N.jpg files are reused as they are, and only missing ones are generated, with
// seed N+1. A single failed write ends the whole process. The sizes are read from the files, so
// reused files report their real sizes.
std::vector<FileEntry> PrepareImages(const fs::path& dir, int count) {
    fs::create_directories(dir);
    std::vector<FileEntry> items;
    int written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const fs::path path = dir / ("photo_" + std::to_string(i) + ".jpg");
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            if (!WriteImage(path, i + 1))
                std::exit(1);
            ++written;
        }
        FileEntry entry;
        entry.path = path;
        entry.size = fs::file_size(path);
        items.push_back(entry);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("images: %d in %s (%d generated in %.1f s)\n", count, dir.c_str(), written, seconds);
    return items;
}

// Arguments are read as key/value pairs: a trailing key with no value and any unknown key are
// ignored. A non-numeric count parses as 0 and is raised to 1.
Args ParseArgs(int argc, char** argv) {
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--images")
            args.images = std::max(1, std::atoi(value.c_str()));
        else if (key == "--dir")
            args.dir = value;
        else if (key == "--storage")
            args.storage = value;
        else if (key == "--batch")
            args.batch = std::max(1, std::atoi(value.c_str()));
        else if (key == "--model")
            args.model = value;
    }
    if (args.model.empty()) {
        // The source tree's model: from DP_SOURCE_DIR, the current folder, or above a build folder.
        std::vector<fs::path> candidates;
        if (const char* source = std::getenv("DP_SOURCE_DIR"))
            candidates.push_back(fs::path(source) / "models");
        candidates.push_back(fs::current_path() / "models");
        std::error_code ec;
        // The executable path reaches the source tree from a build folder:
        // /src/build/bench/bench_x goes three parents up to /src, which gives /src/models.
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec)
            candidates.push_back(exe.parent_path().parent_path().parent_path() / "models");
        // If no candidate holds the file, the first candidate's path is kept, so the failure shows
        // up later as a model that cannot load.
        args.model = candidates.front() / "model1.onnx";
        for (const fs::path& folder : candidates) {
            if (fs::exists(folder / "model1.onnx", ec)) {
                args.model = folder / "model1.onnx";
                break;
            }
        }
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    // libvips must be started before PrepareImages generates any image.
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "libvips failed to start\n");
        return 1;
    }
    const Args args = ParseArgs(argc, argv);
    const bool temporary = args.dir.empty();
    const fs::path dir =
        temporary ? fs::temp_directory_path() / ("dp_pipeline_bench_" + std::to_string(getpid())) : args.dir;
    const std::vector<FileEntry> items = PrepareImages(dir, args.images);
    // Virtual disks often report rotational; the read guard follows the medium named here.
    platform::OverrideStorageMedium(dir, args.storage == "hdd" ? platform::StorageMedium::Rotational
                                                               : platform::StorageMedium::SolidState);
    // hardware_concurrency can report 0, which is raised to 1 so the per-core divisions stay
    // defined.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("model: %s  cores: %u  storage: %s  batch: %d\n", args.model.c_str(), cores,
                args.storage.c_str(), args.batch);

    int status = 0;
    for (int threads : {1, 2, 4}) {
        PipelineOptions options;
        options.decodeThreads = threads;
        options.batchSize = args.batch;
        options.maxQueueSize = 128;
        options.useGpu = false;
        // Inference gets the cores the decoders leave free, at least 1: with 8 cores and 2 decode
        // threads it gets 6.
        options.intraOpThreads =
            static_cast<std::int32_t>(std::max<int>(1, static_cast<int>(cores) - threads));
        options.interOpThreads = 1;
        // "hdd" maps to storage class 1, and any other value maps to 2.
        options.storageClass = args.storage == "hdd" ? 1 : 2;
        DPImagePipelineEngine engine;
        if (!engine.Init(args.model, options)) {
            std::fprintf(stderr, "model failed to load: %s\n", args.model.c_str());
            status = 1;
            break;
        }
        // A short warm-up so that the first batches do not carry one-time costs.
        engine.Run(
            std::vector<FileEntry>(items.begin(), items.begin() + std::min<std::size_t>(items.size(), 32)),
            "");

        // Core and process CPU snapshots bracket only the timed Run, so the warm-up is left out.
        const CoreTimes before = ReadCoreTimes();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const std::vector<ImageEmbeddingRecord> results = engine.Run(items, "");
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const CoreTimes after = ReadCoreTimes();
        const PipelineRunStats s = engine.GetStats();
        // A short or unfinished run sets status 1, but its figures are still printed and the
        // remaining thread counts still run.
        if (engine.state.load() != PipelineState::Finished || results.size() != items.size()) {
            std::fprintf(stderr, "run with %d decode threads embedded %zu of %zu images\n", threads,
                         results.size(), items.size());
            status = 1;
        }

        // Decode time is summed across decode threads, so its share is taken against threads ×
        // wall: 2 threads, 10 s wall and 15 s of decode give 75%.
        const double decodeSeconds = (s.decode_us + s.preprocess_us) / 1e6;
        const double inferSeconds = s.infer_us / 1e6;
        const double busy = decodeSeconds + inferSeconds;
        std::printf("\ndecode_threads=%d intra_threads=%d: %zu images in %.2f s = %.1f images/s\n", threads,
                    options.intraOpThreads, results.size(), wall, results.size() / wall);
        std::printf(
            "  decode+preprocess %.2f s (%.0f%% of decode thread time, %.0f%% of work), inference %.2f s "
            "(%.0f%% of wall, %.0f%% of work)\n",
            decodeSeconds, 100.0 * decodeSeconds / (threads * wall),
            busy > 0 ? 100.0 * decodeSeconds / busy : 0.0, inferSeconds, 100.0 * inferSeconds / wall,
            busy > 0 ? 100.0 * inferSeconds / busy : 0.0);
        std::printf(
            "  waits ms: decode_in=%llu decode_out=%llu infer_in=%llu infer_out=%llu writer_in=%llu; "
            "batches=%llu "
            "underfilled=%llu\n",
            static_cast<unsigned long long>(s.decode_wait_input_ms),
            static_cast<unsigned long long>(s.decode_wait_output_ms),
            static_cast<unsigned long long>(s.infer_wait_input_ms),
            static_cast<unsigned long long>(s.infer_wait_output_ms),
            static_cast<unsigned long long>(s.writer_wait_input_ms),
            static_cast<unsigned long long>(s.infer_batches),
            static_cast<unsigned long long>(s.infer_batch_underfilled));
        // The average is process CPU over wall × cores: 40 s of CPU in 10 s on 8 cores gives 50%.
        std::printf("  process CPU %.2f s = %.0f%% per core on average; per core:", cpu,
                    100.0 * cpu / (wall * cores));
        // Per-core use comes from jiffy deltas, and the bound on both vectors guards against the
        // two snapshots listing different numbers of cores.
        for (std::size_t c = 0; c < after.busy.size() && c < before.busy.size(); ++c) {
            const double total = static_cast<double>(after.total[c] - before.total[c]);
            const double used = static_cast<double>(after.busy[c] - before.busy[c]);
            std::printf(" %.0f%%", total > 0 ? 100.0 * used / total : 0.0);
        }
        std::printf("\n");
    }
    // Only the temporary folder is removed, so a folder given with --dir keeps its images for the
    // next run.
    if (temporary) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return status;
}
