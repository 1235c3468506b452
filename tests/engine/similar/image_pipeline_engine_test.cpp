// Whole pipeline runs over generated images: reader-fed and path-only modes, feature store offsets,
// statistics, cancel, failures of every stage, large files and the skip rules.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "core/dp_log_manager.h"
#include "core/run_options.h"
#include "image_fixtures.h"
#include "run/run_configuration.h"
#include "similar/image_pipeline_engine.h"
#include "test_support.h"

#if defined(__SANITIZE_THREAD__)
// libvips, its codecs, GLib and OpenCV are not built with ThreadSanitizer: their own synchronisation is
// invisible to it, so what their calls into the runtime report is noise. The pipeline's code stays checked.
extern "C" const char* __tsan_default_options() {
    // The ThreadSanitizer runtime calls this hook at start-up, so the option it returns applies to
    // the whole test binary, not just this suite.
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

// Falls back to the working directory when DP_SOURCE_DIR is unset, so Model1 then resolves only if
// the test is started from the source tree.
std::filesystem::path SourceDir() {
    const char* dir = std::getenv("DP_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// Every test that calls Init with this path needs the file to exist; RunWithoutModelFails shows
// that Init returns false for a missing model.
std::filesystem::path Model1() {
    return SourceDir() / "models" / "model1.onnx";
}

// Run log and error log of the engine for the scope.
class Logs {
public:
    // Calls the static DPLogManager::init, so the logging it sets up is process-wide and not tied
    // to this object; each test gives it a fresh TempDir so the files hold only that test's lines.
    explicit Logs(const std::filesystem::path& folder)
        : run_(folder / "run.log"), error_(folder / "error.log") {
        DP::DPLogManager::InitOptions options;
        options.runLogPath = run_;
        options.errorLogPath = error_;
        options.enableErrorFile = true;
        DP::DPLogManager::init(options);
    }
    // Shutdown runs here even when Text() has already ended the session, so a test that reads the
    // logs shuts the manager down twice.
    ~Logs() { DP::DPLogManager::shutdown(); }
    Logs(const Logs&) = delete;
    Logs& operator=(const Logs&) = delete;

    // Both logs; ends the logging session so that every line is on disk.
    std::string Text() {
        DP::DPLogManager::shutdown();
        return dptest::ReadFile(run_) + dptest::ReadFile(error_);
    }

private:
    std::filesystem::path run_;
    std::filesystem::path error_;
};

// Each search restarts one character past the last hit, so overlapping matches count: "aa" in
// "aaa" gives 2. An empty needle would match at every position, giving text.size() + 1.
std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class PipelineTest : public ::testing::Test {
protected:
    // Runs once before any test in the suite, because both the JPEG fixtures and the engine's
    // decoder need libvips initialised; a non-zero return stops the suite.
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("image_pipeline_engine_test"), 0); }

    // A small JPEG whose colours and pattern depend on seed.
    FileEntry WriteJpeg(const std::string& relative, int seed, int width = 96, int height = 72) {
        // Three bands, no alpha. Seed 1 gives an x step of 2 and a y step of 3, with band offset
        // 37 for band 0, so pixel (1, 0) of band 0 is (2 % 64 + 37) % 256 = 39.
        const fixtures::Image image =
            fixtures::MakeImage(width, height, 3, false, [seed](int x, int y, int b) {
                // Each band gets its own offset from 11 * b; for seed 2 and band 1 this is (2 *
                // 48) % 256 = 96, so different seeds give differently coloured pictures.
                const int band = (seed * (37 + 11 * b)) % 256;
                return ((x * (seed % 7 + 1) + y * (seed % 5 + 2)) % 64 + band) % 256;
            });
        return WriteBytes(relative, fixtures::JpegBytes(image));
    }

    // The entry's size is the byte count written, not a stat of the file. The fixed mtime lets the
    // bulk test check that each record carries the entry's mtime through.
    FileEntry WriteBytes(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path path = dir_ / relative;
        dptest::WriteFile(path, bytes);
        FileEntry entry;
        entry.path = path;
        entry.size = bytes.size();
        entry.mtime = 1700000000;
        return entry;
    }

    // In these tests storageClass 2 means path-only and 1 means reader-fed, which is the split the
    // bulk test asserts for the configuration built from the environment. useGpu is off, so
    // inference stays on the CPU.
    static PipelineOptions Options(int storageClass, int decodeThreads, int batchSize, int queueSize = 128) {
        PipelineOptions options;
        options.storageClass = storageClass;
        options.decodeThreads = decodeThreads;
        options.batchSize = batchSize;
        options.maxQueueSize = queueSize;
        options.useGpu = false;
        options.intraOpThreads = 2;
        options.interOpThreads = 1;
        return options;
    }

    // A stand-in model of 8 x 8 inputs and 4 outputs with decode and inference replaced; the decoder
    // stand-in ignores the file and paints a picture from the path's length.
    static void UseFakeModel(DPImagePipelineEngine& engine, PipelineTestHooks hooks = {}) {
        // Width, height and element count must agree: 3 * 8 * 8 = 192 is the per-item stride
        // FakeInfer reads, and outputDim 4 matches the four floats it writes per item.
        engine.embedder.inputWidth = 8;
        engine.embedder.inputHeight = 8;
        engine.embedder.inputElementCount = 3 * 8 * 8;
        engine.embedder.outputDim = 4;
        if (!hooks.decode)
            hooks.decode = FakeDecode;
        if (!hooks.infer)
            hooks.infer = FakeInfer;
        engine.SetTestHooks(std::move(hooks));
    }

    // Ignores the byte buffer, so it works for paths that do not exist. The pixels come from
    // g_malloc and the shared_ptr deleter calls g_free, which keeps allocation and release paired.
    // For a 20-character path, byte 0 is (20 * 13 + 0) % 251 = 9.
    static bool FakeDecode(const std::filesystem::path& path, const std::vector<std::uint8_t>*, int width,
                           int height, DP::DPImageData& out) {
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
        auto* pixels = static_cast<unsigned char*>(g_malloc(bytes));
        for (std::size_t i = 0; i < bytes; ++i)
            pixels[i] = static_cast<unsigned char>((path.native().size() * 13 + i) % 251);
        out.width = width;
        out.height = height;
        out.channels = 3;
        out.pixels = std::shared_ptr<unsigned char>(pixels, [](unsigned char* p) { g_free(p); });
        return true;
    }

    // Item i reads input floats i * 192 + 0, 7, 14 and 21. Adding 1 keeps every output at least 1,
    // so no item gets an all-zero vector. The output holds exactly n * 4 floats; the
    // too-few-floats case shows that the engine rejects a shorter vector.
    static bool FakeInfer(const float* input, std::int32_t n, std::vector<float>* output) {
        output->assign(static_cast<std::size_t>(n) * 4, 0.0f);
        for (std::int32_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k)
                (*output)[i * 4 + k] = std::fabs(input[i * 192 + k * 7]) + 1.0f;
        return true;
    }

    // Paths that need no file: the stand-in decoder never reads them and the quick probe only opens
    // common raster files.
    static std::vector<FileEntry> FakeInputs(std::size_t count) {
        // Unlike WriteBytes, these entries exist only in memory, which suits path-only runs.
        // Reader-fed runs need real files, so the failure test writes them.
        std::vector<FileEntry> items(count);
        for (std::size_t i = 0; i < count; ++i)
            items[i].path = "/nowhere/img_" + std::to_string(i) + ".heic";
        return items;
    }

    // A fresh temporary folder per test; every fixture file and feature store lives under it.
    dptest::TempDir dir_;
};

// readerFed is the mode the engine is expected to pick for the given DP_BASELINE_STORAGE value,
// checked against the built options before the run.
struct ModeCase {
    const char* storage;  // DP_BASELINE_STORAGE
    bool readerFed;
};

// The bulk run's image count; the ThreadSanitizer build, many times slower, runs fewer.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kBulkImages = 60;
#else
// The bulk test also requires more progress reports than this count, so the value sets a floor on
// callback traffic.
constexpr std::size_t kBulkImages = 300;
#endif

// kBulkImages decodable JPEGs in three folders plus four inputs that give no record: a file without a JPEG
// signature and a six-byte PNG (quick probe), a JPEG cut after its header (decode failure) and an
// unsupported extension (skip).
TEST_F(PipelineTest, ManyImagesReaderFedAndPathOnly) {
    // Folder i % 3 spreads the images over three folders, and seed i + 1 gives each image its own
    // picture.
    std::vector<FileEntry> inputs;
    for (int i = 0; i < static_cast<int>(kBulkImages); ++i)
        inputs.push_back(
            WriteJpeg("folder" + std::to_string(i % 3) + "/img" + std::to_string(i) + ".jpg", i + 1));
    // This gradient JPEG only serves as the source for the truncated file below.
    const std::string jpeg = fixtures::JpegBytes(fixtures::MakeGradient(64, 64));
    // 4096 random bytes under a .jpg name, so the quick probe rejects the file as corrupt before
    // any read or decode.
    inputs.push_back(WriteBytes("folder0/bad_signature.jpg", dptest::RandomBytes(4096, 7)));
    inputs.push_back(WriteBytes("folder1/tiny.png", "\x89PNG\r\n"));
    // The first 400 bytes pass the probe but cannot be decoded, which yields the single decode
    // failure the stats expect.
    inputs.push_back(WriteBytes("folder2/cut.jpg", jpeg.substr(0, 400)));
    inputs.push_back(WriteBytes("folder2/drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"));
    std::set<std::filesystem::path> decodable;
    for (std::size_t i = 0; i < kBulkImages; ++i)
        decodable.insert(inputs[i].path);

    // Each pass sets the environment and builds options through BuildRunPerformanceConfig, so the
    // test covers the configuration path as well as the engine. "hdd" must yield reader-fed and
    // "ssd" path-only.
    for (const ModeCase& mode : {ModeCase{"hdd", true}, ModeCase{"ssd", false}}) {
        SCOPED_TRACE(mode.storage);
        dptest::ScopedEnv enable("DP_BASELINE_ENABLE", "1");
        dptest::ScopedEnv storage("DP_BASELINE_STORAGE", mode.storage);
        dptest::ScopedEnv threads("DP_BASELINE_DECODE_THREADS", "3");
        DP::CliOptions cli;
        cli.root = dir_.path().string();
        cli.backend = "cpu";
        const PipelineOptions options = DP::BuildRunPerformanceConfig(4, cli).pipeline;
        ASSERT_EQ(options.storageClass == 2, !mode.readerFed);

        // Each mode gets its own store file, so the second pass never sees the first pass's
        // records.
        const std::filesystem::path store = dir_ / (std::string("features_") + mode.storage + ".dpfs");
        std::atomic<std::uint64_t> maxDone{0};
        std::atomic<std::uint64_t> reports{0};
        DPImagePipelineEngine engine;
        // The callback can run on several pipeline threads. The compare-exchange loop keeps the
        // largest done value: when the exchange fails, seen is reloaded and the loop retries only
        // while done is still larger.
        engine.SetProgressCallback([&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, inputs.size());
            EXPECT_LE(done, total);
            std::uint64_t seen = maxDone.load();
            while (done > seen && !maxDone.compare_exchange_weak(seen, done)) {
            }
            ++reports;
        });
        ASSERT_TRUE(engine.Init(Model1(), options));
        const std::uint64_t dim = engine.EmbeddingDim();
        ASSERT_GT(dim, 0u);

        const std::vector<ImageEmbeddingRecord> results = engine.Run(inputs, store.string());
        EXPECT_EQ(engine.state.load(), PipelineState::Finished);
        // Exactly the decodable JPEGs produce records; the four odd inputs produce none.
        ASSERT_EQ(results.size(), kBulkImages);
        std::set<std::filesystem::path> seen;
        for (const ImageEmbeddingRecord& record : results) {
            EXPECT_TRUE(decodable.count(record.path)) << record.path;
            EXPECT_TRUE(seen.insert(record.path).second) << record.path;
            // The record keeps the source picture's 96 x 72 size, not the model's input size.
            EXPECT_EQ(record.width, 96);
            EXPECT_EQ(record.height, 72);
            EXPECT_EQ(record.mtime, 1700000000u);
            ASSERT_EQ(record.embedding.size(), dim);
            double norm = 0;
            for (float v : record.embedding)
                norm += double(v) * v;
            // Requires each embedding to have a squared length of 1 within 1e-4.
            EXPECT_NEAR(norm, 1.0, 1e-4);
        }

        // Every result's embedding is in the store at its offset.
        ASSERT_TRUE(engine.featureStoreActive);
        // featureOffsets runs parallel to results, so offset i locates results[i] in the store.
        ASSERT_EQ(engine.featureOffsets.size(), results.size());
        FeatureStore reader;
        ASSERT_TRUE(reader.OpenExisting(store.string(), dim));
        EXPECT_EQ(reader.Header()->count, results.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            const float* stored = reader.RecordAt(engine.featureOffsets[i]);
            ASSERT_NE(stored, nullptr);
            // std::equal compares floats exactly, so the store must hold the very values returned,
            // not close ones.
            EXPECT_TRUE(std::equal(results[i].embedding.begin(), results[i].embedding.end(), stored)) << i;
        }

        const PipelineRunStats stats = engine.GetStats();
        // The random-byte file counts as corrupt and the six-byte PNG as too small, for two
        // rejects; the SVG is not a probe reject.
        EXPECT_EQ(stats.quick_probe_rejected, 2u);
        EXPECT_EQ(stats.quick_probe_corrupt, 1u);
        EXPECT_EQ(stats.quick_probe_too_small, 1u);
        EXPECT_EQ(stats.decode_failures, 1u);
        EXPECT_EQ(stats.infer_items, kBulkImages);
        EXPECT_LE(stats.infer_batch_max, static_cast<std::uint64_t>(options.batchSize));
        // A lower bound only: batches may be underfilled, so the product of batch count and batch
        // size can exceed the item count.
        EXPECT_GE(stats.infer_batches * options.batchSize, kBulkImages);
        EXPECT_GT(stats.decode_us, 0u);
        EXPECT_GT(stats.preprocess_us, 0u);
        EXPECT_GT(stats.infer_us, 0u);
        EXPECT_GT(stats.feature_write_us, 0u);
        EXPECT_GE(stats.infer_us_max, stats.infer_us_min);
        EXPECT_GE(stats.pipeline_wall_ms, stats.infer_wall_ms);
        // In reader-fed mode the two probe rejects never reach a decode worker; in path-only mode
        // every input passes through one.
        const std::uint64_t decodedInputs = inputs.size() - (mode.readerFed ? 2 : 0);
        if (mode.readerFed) {
            // Each input is read, rejected by the probe or skipped as too large for the reader.
            // With 300 images the reader handles 302: the JPEGs, the truncated file and the SVG.
            EXPECT_EQ(stats.reader_items + stats.quick_probe_rejected + stats.reader_skipped_large,
                      inputs.size());
            EXPECT_EQ(stats.reader_items, kBulkImages + 2);  // rejects are never read
            EXPECT_EQ(stats.buffer_decode_ok, kBulkImages);
            EXPECT_GT(stats.reader_bytes, 0u);
            EXPECT_GE(stats.raw_queue_peak, 1u);
        } else {
            // Path-only mode bypasses the reader stage entirely, so all of its counters stay zero.
            EXPECT_EQ(stats.reader_items, 0u);
            EXPECT_EQ(stats.reader_bytes, 0u);
            EXPECT_EQ(stats.reader_us, 0u);
            EXPECT_EQ(stats.raw_queue_peak, 0u);
            EXPECT_EQ(stats.buffer_decode_ok, 0u);
        }
        // Progress ends at (inputs finished by a decode worker + records written) / 2.
        EXPECT_EQ(maxDone.load(), (decodedInputs + kBulkImages) / 2);
        // Reports must be more frequent than one per record.
        EXPECT_GT(reports.load(), kBulkImages);
    }
}

TEST_F(PipelineTest, ReaderFedReadsFolderByFolderInCodeUnitOrder) {
    std::vector<FileEntry> inputs;
    for (const char* name : {"b/x.jpg", "a/z.jpg", "a/y.jpg", "a/B.jpg", "a/a.jpg"})
        inputs.push_back(WriteJpeg(name, static_cast<int>(inputs.size()) + 3));
    DPImagePipelineEngine engine;
    UseFakeModel(engine);
    engine.options = Options(1, 1, 16);
    // An empty store path runs without a feature store.
    const std::vector<ImageEmbeddingRecord> results = engine.Run(inputs, "");
    std::vector<std::string> order;
    for (const ImageEmbeddingRecord& record : results)
        order.push_back(record.path.lexically_relative(dir_.path()).string());
    // In code-unit order 'B' (0x42) sorts before 'a' (0x61), and folder a comes before folder b
    // regardless of input order.
    EXPECT_EQ(order, (std::vector<std::string>{"a/B.jpg", "a/a.jpg", "a/y.jpg", "a/z.jpg", "b/x.jpg"}));

    // Path-only mode keeps the given order.
    engine.options = Options(2, 1, 16);
    order.clear();
    for (const ImageEmbeddingRecord& record : engine.Run(inputs, ""))
        order.push_back(record.path.lexically_relative(dir_.path()).string());
    EXPECT_EQ(order, (std::vector<std::string>{"b/x.jpg", "a/z.jpg", "a/y.jpg", "a/B.jpg", "a/a.jpg"}));
}

// One decode worker in path-only mode writes records in input order, so a cancelled run must hold the
// first records of that order, each at its own place in the store.
TEST_F(PipelineTest, CancelPartWayFinishesWithAPrefix) {
    // Names img1000 to img1099 all have the same length, so their lexical order matches input
    // order. Batch 4 and queue 8 keep little work in flight once cancel is requested.
    std::vector<FileEntry> inputs;
    for (int i = 0; i < 100; ++i)
        inputs.push_back(WriteJpeg("c/img" + std::to_string(1000 + i) + ".jpg", i + 5, 32, 32));
    DPImagePipelineEngine engine;
    ASSERT_TRUE(engine.Init(Model1(), Options(2, 1, 4, 8)));
    std::atomic<bool> cancel{false};
    // Sets the flag from inside the run; the engine only learns of it by polling the cancel
    // callback.
    engine.SetProgressCallback([&](std::uint64_t done, std::uint64_t) {
        if (done >= 30)
            cancel = true;
    });
    engine.SetCancelCallback([&] { return cancel.load(); });
    const std::filesystem::path store = dir_ / "cancel.dpfs";
    const std::vector<ImageEmbeddingRecord> results = engine.Run(inputs, store.string());
    EXPECT_EQ(engine.state.load(), PipelineState::Finished);
    ASSERT_GT(results.size(), 0u);
    // Both bounds together mean the run stopped part-way and returned neither nothing nor
    // everything.
    ASSERT_LT(results.size(), inputs.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].path, inputs[i].path) << i;
    ASSERT_TRUE(engine.featureStoreActive);
    ASSERT_EQ(engine.featureOffsets.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(engine.featureOffsets[i], i);
    FeatureStore reader;
    ASSERT_TRUE(reader.OpenExisting(store.string(), engine.EmbeddingDim()));
    EXPECT_EQ(reader.Header()->count, results.size());
}

// arm installs a failing hook, and logText is a fragment the combined logs must contain
// afterwards.
struct FailureCase {
    const char* name;
    std::function<void(PipelineTestHooks&)> arm;
    const char* logText;
};

// A failure in any stage, or a thread that cannot start, ends the run Failed with nothing returned, even
// when records were written before; the same engine runs cleanly afterwards.
TEST_F(PipelineTest, EveryStageFailureEndsFailed) {
    // Shared by every case and reset before each one, so each failure fires at the same call count
    // in every run.
    std::atomic<int> calls{0};
    const std::vector<FailureCase> cases = {
        {"throwing decode worker",
         [&](PipelineTestHooks& h) {
             h.decode = [&](const std::filesystem::path& p, const std::vector<std::uint8_t>* b, int w, int ht,
                            DP::DPImageData& out) {
                 // Throws on the 40th decode, after earlier items have already gone through the
                 // pipeline.
                 if (++calls == 40)
                     throw std::runtime_error("decoder blew up");
                 return FakeDecode(p, b, w, ht, out);
             };
         },
         "[DecodeWorkerAbort] worker="},
        {"failing inference",
         [&](PipelineTestHooks& h) {
             h.infer = [&](const float* in, std::int32_t n, std::vector<float>* out) {
                 // True for the first two batches and false from the third; because of
                 // short-circuiting, FakeInfer does not run on the failing calls.
                 return ++calls < 3 && FakeInfer(in, n, out);
             };
         },
         "InferBatch failed"},
        {"inference returning too few floats",
         [&](PipelineTestHooks& h) {
             h.infer = [&](const float* in, std::int32_t n, std::vector<float>* out) {
                 FakeInfer(in, n, out);
                 // The second batch comes back one float short of n * 4.
                 if (++calls == 2)
                     out->pop_back();
                 return true;
             };
         },
         "InferBatch failed"},
        {"throwing writer",
         [&](PipelineTestHooks& h) {
             // The third write throws, after two writes have already landed in the store.
             h.beforeWrite = [&] {
                 if (++calls == 3)
                     throw std::runtime_error("disk gone");
             };
         },
         "FeatureWriterWorker exception: disk gone"},
        {"thread that cannot start",
         [&](PipelineTestHooks& h) {
             // Thread index 2 fails to start with the error std::thread raises when the system
             // cannot create a thread.
             h.beforeThreadStart = [&](int index) {
                 if (index == 2)
                     throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
             };
         },
         "could not start"},
    };
    // Path-only runs first, then reader-fed, with every case run in both modes.
    for (int storageClass : {2, 1}) {
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (storageClass == 2 ? " path-only" : " reader-fed"));
            dptest::TempDir logDir;
            Logs logs(logDir.path());
            calls = 0;
            std::vector<FileEntry> inputs = FakeInputs(120);
            if (storageClass == 1) {
                inputs.clear();
                for (int i = 0; i < 120; ++i)
                    inputs.push_back(WriteBytes("f/" + std::to_string(i) + ".heic", "x"));
            }
            DPImagePipelineEngine engine;
            PipelineTestHooks hooks;
            c.arm(hooks);
            UseFakeModel(engine, hooks);
            engine.options = Options(storageClass, 3, 4, 8);
            const std::filesystem::path store = logDir / "f.dpfs";
            // A failed run returns nothing and drops the store and offsets, even though some
            // records had been written.
            EXPECT_TRUE(engine.Run(inputs, store.string()).empty());
            EXPECT_EQ(engine.state.load(), PipelineState::Failed);
            EXPECT_FALSE(engine.featureStoreActive);
            EXPECT_TRUE(engine.featureOffsets.empty());
            // Text() shuts logging down so that both files are complete before they are read.
            EXPECT_NE(logs.Text().find(c.logText), std::string::npos);

            // Re-arming with default hooks replaces the failing ones, which shows a Failed engine
            // can run again. No store is used this time.
            UseFakeModel(engine);
            EXPECT_EQ(engine.Run(inputs, "").size(), inputs.size());
            EXPECT_EQ(engine.state.load(), PipelineState::Finished);
        }
    }
}

// A decoded picture of another size than the model input is a decode failure, never a tensor write.
TEST_F(PipelineTest, PictureOfWrongSizeIsADecodeFailure) {
    dptest::TempDir logDir;
    Logs logs(logDir.path());
    DPImagePipelineEngine engine;
    PipelineTestHooks hooks;
    hooks.decode = [](const std::filesystem::path& p, const std::vector<std::uint8_t>* b, int w, int h,
                      DP::DPImageData& out) {
        const bool odd = p.filename().string() == "img_3.heic";
        // img_3 is painted at 32 x 32 instead of 8 x 8, so only that input fails and 9 of 10
        // produce records.
        return FakeDecode(p, b, odd ? w * 4 : w, odd ? h * 4 : h, out);
    };
    UseFakeModel(engine, hooks);
    engine.options = Options(2, 2, 4);
    const std::vector<ImageEmbeddingRecord> results = engine.Run(FakeInputs(10), "");
    EXPECT_EQ(engine.state.load(), PipelineState::Finished);
    EXPECT_EQ(results.size(), 9u);
    for (const ImageEmbeddingRecord& record : results)
        EXPECT_NE(record.path.filename(), "img_3.heic");
    EXPECT_EQ(engine.GetStats().decode_failures, 1u);
    EXPECT_NE(logs.Text().find("message=decoded picture does not match the model input size"),
              std::string::npos);
}

// A file over the reader's 16 MiB limit goes to a decode worker by path and is embedded.
TEST_F(PipelineTest, TwentyMebibyteImageIsEmbeddedThroughTheReader) {
    // compression 0 keeps the PNG above the 20 MiB the assertion requires, which is past the
    // reader's limit.
    const fixtures::Image big = fixtures::MakeGradient(2600, 2700);
    const std::filesystem::path bigPath = dir_ / "large" / "scan.png";
    std::filesystem::create_directories(bigPath.parent_path());
    fixtures::Check(vips_pngsave(big.get(), bigPath.c_str(), "compression", 0, nullptr));
    FileEntry large;
    large.path = bigPath;
    large.size = std::filesystem::file_size(bigPath);
    ASSERT_GE(large.size, 20u * 1024 * 1024);
    // The large file sits between two small JPEGs, so the reader handles items on both sides of
    // the skipped one.
    const std::vector<FileEntry> inputs = {WriteJpeg("large/a.jpg", 3), large, WriteJpeg("large/z.jpg", 4)};

    DPImagePipelineEngine engine;
    ASSERT_TRUE(engine.Init(Model1(), Options(1, 2, 4)));
    const std::vector<ImageEmbeddingRecord> results = engine.Run(inputs, "");
    EXPECT_EQ(engine.state.load(), PipelineState::Finished);
    ASSERT_EQ(results.size(), 3u);
    const auto found = std::find_if(results.begin(), results.end(),
                                    [&](const ImageEmbeddingRecord& r) { return r.path == bigPath; });
    ASSERT_NE(found, results.end());
    EXPECT_EQ(found->width, 2600);
    EXPECT_EQ(found->height, 2700);
    // The record carries the entry's size, which is the stat'd file size here.
    EXPECT_EQ(found->size, large.size);
    const PipelineRunStats stats = engine.GetStats();
    EXPECT_EQ(stats.reader_skipped_large, 1u);
    // Only the two JPEGs go through the reader and buffer decode; the PNG goes by path, yet all
    // three are inferred.
    EXPECT_EQ(stats.reader_items, 2u);
    EXPECT_EQ(stats.buffer_decode_ok, 2u);
    EXPECT_EQ(stats.infer_items, 3u);
}

// Camera RAW files that fail alike three times in a row: the later ones are skipped, logged and counted
// in progress, not decoded.
TEST_F(PipelineTest, ExtensionFailingThreeTimesIsSkippedAfterwards) {
    dptest::TempDir logDir;
    Logs logs(logDir.path());
    std::vector<FileEntry> inputs;
    // The .nef files hold 2048 'Q' bytes each, and with one decode worker they are handled in
    // input order: the first three fail, and the last three are skipped.
    for (int i = 0; i < 6; ++i)
        inputs.push_back(WriteBytes("raw/shot" + std::to_string(i) + ".nef", std::string(2048, 'Q')));
    inputs.push_back(WriteJpeg("raw/fine.jpg", 9));
    std::atomic<std::uint64_t> lastDone{0};
    DPImagePipelineEngine engine;
    engine.SetProgressCallback(
        [&](std::uint64_t done, std::uint64_t) { lastDone = std::max<std::uint64_t>(lastDone, done); });
    ASSERT_TRUE(engine.Init(Model1(), Options(2, 1, 4)));
    const std::vector<ImageEmbeddingRecord> results = engine.Run(inputs, "");
    ASSERT_EQ(results.size(), 1u);
    const PipelineRunStats stats = engine.GetStats();
    EXPECT_EQ(stats.decode_failures, 3u);
    EXPECT_EQ(stats.decode_skipped, 3u);
    // 7 inputs finished by the worker plus 1 record written gives (7 + 1) / 2 = 4, so skipped
    // files count as progress.
    EXPECT_EQ(lastDone.load(), (7u + 1u) / 2);
    const std::string text = logs.Text();
    EXPECT_EQ(CountOf(text, "decode skipped: repeated failure for extension nef ("), 3u) << text;
    // Six matches across the run and error logs together.
    EXPECT_EQ(CountOf(text, "[DecodeFailure]"), 6u);
}

// Files gone since the walk, in both modes: the probe's, the reader's and the decoder's failed opens are
// unreadable inputs, neither skipped nor failed decodes, and gone RAW files never make their extension
// look hopeless. An empty picture is read without error and rejected as too small.
TEST_F(PipelineTest, FilesThatCannotBeOpenedAreUnreadableInputs) {
    for (int storageClass : {2, 1}) {
        SCOPED_TRACE(storageClass == 2 ? "path-only" : "reader-fed");
        // empty.jpg is zero bytes, which the probe reads without error and rejects as too small.
        std::vector<FileEntry> inputs = {WriteJpeg("gone/kept.jpg", 5), WriteBytes("gone/empty.jpg", "")};
        std::vector<std::filesystem::path> gone;
        // These files are never written but claim 4096 bytes. The four .nef files exceed the
        // three-failure threshold, so counting their failed opens as decode failures would trip
        // the extension skip.
        for (const char* name : {"a.jpg", "b.nef", "c.nef", "d.nef", "e.nef"}) {
            gone.push_back(dir_ / "gone" / name);
            inputs.push_back(FileEntry{gone.back(), 4096, 1700000000, {}, {}});
        }
        DPImagePipelineEngine engine;
        ASSERT_TRUE(engine.Init(Model1(), Options(storageClass, 2, 4)));
        ASSERT_EQ(engine.Run(inputs, "").size(), 1u);
        std::vector<std::filesystem::path> unreadable = engine.UnreadableInputs();
        // The gone list is built in sorted order a to e, so sorting the engine's list makes the
        // comparison independent of the order threads finish in.
        std::sort(unreadable.begin(), unreadable.end());
        EXPECT_EQ(unreadable, gone);
        const PipelineRunStats stats = engine.GetStats();
        // Only gone/a.jpg is a common raster file the probe opens, so it is the one probe I/O
        // failure.
        EXPECT_EQ(stats.quick_probe_io, 1u);
        EXPECT_EQ(stats.quick_probe_too_small, 1u);
        EXPECT_EQ(stats.decode_failures, 0u);
        EXPECT_EQ(stats.decode_skipped, 0u);
    }
}

TEST_F(PipelineTest, BatchStatistics) {
    struct Case {
        // Expected values are for 20 inputs; batches == 0 marks a case whose batch count is not
        // fixed.
        int batch, queue;
        std::uint64_t batches, min, max, underfilled;
    };
    // With batch 16 and queue 128, the 20 items form batches of 16 and 4: two batches, min 4, max
    // 16, one underfilled. With queue 8, batches are bounded by the queue.
    for (const Case& c : {Case{16, 128, 2, 4, 16, 1}, Case{16, 8, 0, 0, 8, 0}}) {
        DPImagePipelineEngine engine;
        UseFakeModel(engine);
        engine.options = Options(2, 2, c.batch, c.queue);
        EXPECT_EQ(engine.Run(FakeInputs(20), "").size(), 20u);
        const PipelineRunStats s = engine.GetStats();
        EXPECT_EQ(s.infer_items, 20u);
        if (c.batches != 0) {
            EXPECT_EQ(s.infer_batches, c.batches);
            EXPECT_EQ(s.infer_batch_min, c.min);
            EXPECT_EQ(s.infer_batch_underfilled, c.underfilled);
            EXPECT_EQ(s.infer_batch_max, c.max);
        } else {
            // No batch can outgrow the decoded queue, so every one is underfilled.
            EXPECT_LE(s.infer_batch_max, c.max);
            EXPECT_EQ(s.infer_batch_underfilled, s.infer_batches);
        }
    }
}

TEST_F(PipelineTest, EmptyInputAndRepeatedRuns) {
    DPImagePipelineEngine engine;
    UseFakeModel(engine);
    engine.options = Options(1, 2, 4);
    std::atomic<int> reports{0};
    engine.SetProgressCallback([&](std::uint64_t, std::uint64_t) { ++reports; });
    // An empty input finishes normally without a single progress report.
    EXPECT_TRUE(engine.Run({}, "").empty());
    EXPECT_EQ(engine.state.load(), PipelineState::Finished);
    EXPECT_EQ(reports.load(), 0);
    // Every counter but the wall, wait and batch-taking times (threads still start, wait and end).
    const PipelineRunStats stats = engine.GetStats();
    std::uint64_t values[kPipelineStatCount];
    // Treats PipelineRunStats as kPipelineStatCount consecutive uint64 counters in index order, so
    // the kStat indices map directly onto fields.
    std::memcpy(values, &stats, sizeof(values));
    for (std::size_t i = 0; i < kPipelineStatCount; ++i) {
        // The wall, wait and batch-build timings from kStatPipelineWallMs to kStatBatchBuildUs can
        // be non-zero even with no items.
        if (i >= kStatPipelineWallMs && i <= kStatBatchBuildUs)
            continue;
        EXPECT_EQ(values[i], 0u) << "counter " << i;
    }

    engine.options = Options(2, 2, 4);
    EXPECT_EQ(engine.Run(FakeInputs(30), "").size(), 30u);
    EXPECT_EQ(engine.Run(FakeInputs(7), "").size(), 7u);
    // Counting 7 rather than 37 shows that statistics reset at the start of each run.
    EXPECT_EQ(engine.GetStats().infer_items, 7u);
}

TEST_F(PipelineTest, RunDuringARunReturnsNothing) {
    DPImagePipelineEngine engine;
    UseFakeModel(engine);
    engine.options = Options(2, 2, 4);
    std::atomic<int> nestedNonEmpty{0};
    std::atomic<bool> tried{false};
    engine.SetProgressCallback([&](std::uint64_t, std::uint64_t) {
        // exchange makes only the first report attempt a nested Run, which must return empty while
        // the outer run is active.
        if (!tried.exchange(true) && !engine.Run(FakeInputs(3), "").empty())
            ++nestedNonEmpty;
    });
    EXPECT_EQ(engine.Run(FakeInputs(12), "").size(), 12u);
    EXPECT_TRUE(tried.load());
    EXPECT_EQ(nestedNonEmpty.load(), 0);
    EXPECT_EQ(engine.state.load(), PipelineState::Finished);
}

TEST_F(PipelineTest, StoreThatCannotOpenKeepsEmbeddingsInMemory) {
    dptest::TempDir logDir;
    Logs logs(logDir.path());
    DPImagePipelineEngine engine;
    UseFakeModel(engine);
    engine.options = Options(2, 2, 4);
    // The parent folder does not exist, so opening the store fails and the run falls back to
    // memory.
    const std::string store = (dir_ / "missing-folder" / "x.dpfs").string();
    EXPECT_EQ(engine.Run(FakeInputs(9), store).size(), 9u);
    EXPECT_FALSE(engine.featureStoreActive);
    EXPECT_TRUE(engine.featureOffsets.empty());
    // No time is spent writing features once the store is inactive.
    EXPECT_EQ(engine.GetStats().feature_write_us, 0u);
    EXPECT_NE(logs.Text().find("[FeatureStore] fallback_to_memory stage=open reason="), std::string::npos);
}

TEST_F(PipelineTest, InitWritesDecoderSettingsUnlessKept) {
    // The decoder settings are static and outlive the engine, so they are saved here and restored
    // at the end.
    const DP::DecoderSettings original = DP::DPVipsImageDecoder::GetSettings();
    DPImagePipelineEngine engine;
    PipelineOptions options = Options(2, 1, 4);
    options.decodeMode = 1;
    ASSERT_TRUE(engine.Init(Model1(), options));
    EXPECT_EQ(DP::DPVipsImageDecoder::GetSettings().decodeMode, 1);
    // Without keepVipsConcurrency, Init sets the concurrency from the hardware thread count and
    // decodeThreads (1 here).
    EXPECT_EQ(DP::DPVipsImageDecoder::GetSettings().vipsConcurrency,
              PipelineVipsConcurrency(std::thread::hardware_concurrency(), 1));

    options.decodeMode = 0;
    options.keepVipsConcurrency = 1;
    ASSERT_TRUE(engine.Init(Model1(), options));
    // With keepVipsConcurrency set, Init leaves the earlier decodeMode 1 in place although the
    // options ask for 0.
    EXPECT_EQ(DP::DPVipsImageDecoder::GetSettings().decodeMode, 1);
    EXPECT_EQ(engine.options.keepVipsConcurrency, 1);

    // With the settings kept the workers leave the decoder's path flags alone.
    EXPECT_EQ(engine.Run({WriteJpeg("k/a.jpg", 4)}, "").size(), 1u);
    // Neither path decode nor fast-thumbnail geometry is counted when the decoder settings are
    // kept.
    EXPECT_EQ(engine.GetStats().path_decode_ok + engine.GetStats().fast_thumbnail_geometry_count, 0u);
    // Restores the saved settings so that later tests start from the same decoder state.
    DP::DPVipsImageDecoder::ApplyPipelineSettings(original.decodeMode, original.vipsConcurrency);
}

TEST_F(PipelineTest, ImagesAndStoreUnderNonAsciiNames) {
    // A non-ASCII folder for the store, with non-ASCII image paths below, in reader-fed mode.
    const std::filesystem::path folder = dir_ / "mod\u00e8les";
    std::filesystem::create_directories(folder);
    DPImagePipelineEngine engine;
    ASSERT_TRUE(engine.Init(Model1(), Options(1, 2, 4)));
    const std::vector<FileEntry> inputs = {WriteJpeg("\u5199\u771f/\u00e9t\u00e9.jpg", 5),
                                           WriteJpeg("plain/a.jpg", 6)};
    const std::vector<ImageEmbeddingRecord> results =
        engine.Run(inputs, (folder / "f\u00e9atures.dpfs").string());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(engine.featureStoreActive);
    // Record order is not fixed here, so either position may hold the non-ASCII image.
    EXPECT_TRUE(results[0].path == inputs[0].path || results[1].path == inputs[0].path);
}

// A store that cannot grow (the file size limit stands in for a full disk) switches the run to memory:
// every record still comes back.
TEST_F(PipelineTest, AppendFailureKeepsEveryRecordInMemory) {
    DPImagePipelineEngine engine;
    UseFakeModel(engine);
    engine.options = Options(2, 2, 16);
    const std::string store = (dir_ / "small.dpfs").string();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ would end the process when a write passes the limit; ignoring it turns that into a
    // failed write the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 32 * 1024;  // room for the first 1024 records of 4 floats, not for growing
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<ImageEmbeddingRecord> results = engine.Run(FakeInputs(1500), store);
    // The limit and handler are restored straight after Run, before any assertion can return
    // early, so later tests write without the cap.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(engine.state.load(), PipelineState::Finished);
    EXPECT_EQ(results.size(), 1500u);
    // After the append failure the store is dropped and offsets are cleared, but all 1500 records
    // stay in memory with 4 floats each.
    EXPECT_FALSE(engine.featureStoreActive);
    EXPECT_TRUE(engine.featureOffsets.empty());
    for (const ImageEmbeddingRecord& record : results)
        ASSERT_EQ(record.embedding.size(), 4u);
}

TEST_F(PipelineTest, RunWithoutModelFails) {
    DPImagePipelineEngine engine;
    // Init fails on a missing model, and a later Run returns nothing and leaves the engine Failed.
    EXPECT_FALSE(engine.Init(dir_ / "no-model.onnx", Options(2, 1, 4)));
    EXPECT_TRUE(engine.Run({WriteJpeg("m/a.jpg", 2)}, "").empty());
    EXPECT_EQ(engine.state.load(), PipelineState::Failed);
}

}  // namespace
