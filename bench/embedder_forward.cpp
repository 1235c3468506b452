// Forward speed of the embedder on the CPU at the batch sizes the pipeline uses.
//
//   bench_embedder_forward [MODEL.onnx] [SECONDS_PER_BATCH_SIZE] [THREADS]
//
// The model defaults to models/model1.onnx under DP_SOURCE_DIR (or the current folder).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "similar/onnx_embedder.h"

// Each batch size is timed separately on the CPU with one shared input buffer, and the process
// exits with 1 at the first load or inference failure.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const char* sourceDir = std::getenv("DP_SOURCE_DIR");
    const fs::path model =
        argc > 1 ? fs::path(argv[1])
                 : (sourceDir ? fs::path(sourceDir) : fs::current_path()) / "models/model1.onnx";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    const int threads = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());

    OnnxEmbedder embedder;
    OnnxSessionOptions options;
    options.useGpu = false;
    options.intraOpThreads = threads;
    if (!embedder.Init(model, options)) {
        std::fprintf(stderr, "bench_embedder_forward: cannot load %s\n", model.c_str());
        return 1;
    }
    std::printf("model %s: input %dx%d, dimension %lld, %d threads, %.1f s per batch size\n", model.c_str(),
                embedder.inputWidth, embedder.inputHeight, static_cast<long long>(embedder.outputDim),
                threads, seconds);

    constexpr int kMaxBatch = 24;
    // The buffer is sized for the largest batch, so every batch reads a prefix of it: batch 8 uses
    // the first 8 × inputElementCount floats.
    std::vector<float> input(static_cast<std::size_t>(kMaxBatch * embedder.inputElementCount));
    // The fixed seed 7 gives the same input values in [-2, 2.5) on every run, so results compare
    // across runs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.5f);
    for (float& v : input)
        v = value(rng);
    std::vector<float> output;

    for (int batch : {8, 16, 24}) {
        // The untimed warm-up call keeps one-time start-up costs out of the measurement, and its
        // result is not checked.
        embedder.InferBatch(input.data(), batch, &output);  // warm-up
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        long long calls = 0, runUs = 0;
        double elapsed = 0.0;
        // Because elapsed starts at 0, each batch size makes at least one call when seconds is
        // positive, and the last call may run past the limit.
        while (elapsed < seconds) {
            if (!embedder.InferBatch(input.data(), batch, &output)) {
                std::fprintf(stderr, "bench_embedder_forward: inference failed\n");
                return 1;
            }
            // ortRunUs is read after each call and summed, which splits the time spent inside the
            // net from the rest of InferBatch.
            runUs += embedder.ortRunUs;
            ++calls;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // For example, 100 calls at batch 16 in 2.0 s print 800 images/s, 50 batches/s and 20 ms
        // per batch.
        std::printf(
            "batch %2d: %8.1f forwards/s (images), %7.1f batches/s, %.2f ms per batch (%.2f ms in the net)\n",
            batch, static_cast<double>(calls * batch) / elapsed, static_cast<double>(calls) / elapsed,
            1000.0 * elapsed / static_cast<double>(calls), runUs / 1000.0 / static_cast<double>(calls));
    }
    return 0;
}
