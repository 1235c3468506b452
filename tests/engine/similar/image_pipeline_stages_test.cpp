// The pieces of the pipeline's decode stage that need no threads: colour statistics, the input tensor,
// failure classification, the skip rules and the libvips concurrency per decode worker.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/thread_stack.h"
#include "similar/image_pipeline_engine.h"

namespace {

// Copies the bytes into a malloc'd buffer owned by a shared_ptr with a free deleter, so the
// picture owns its pixels apart from the vector; dimensions are stored as given, so a caller can
// build a picture whose byte count does not match width × height × channels, as the
// unusable-picture test does.
DP::DPImageData MakePicture(int width, int height, int channels, const std::vector<unsigned char>& pixels) {
    DP::DPImageData image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    auto* buffer = static_cast<unsigned char*>(std::malloc(pixels.size()));
    std::memcpy(buffer, pixels.data(), pixels.size());
    image.pixels = std::shared_ptr<unsigned char>(buffer, [](unsigned char* p) { std::free(p); });
    return image;
}

// Fields start at -1 so an output that ComputeImageStatistics leaves unwritten shows as -1 instead
// of passing a zero check.
struct Stats {
    float r = -1, g = -1, b = -1, detail = -1;
};

Stats StatsOf(const DP::DPImageData& image) {
    Stats s;
    ComputeImageStatistics(image, &s.r, &s.g, &s.b, &s.detail);
    return s;
}

}  // namespace

TEST(ImageStatistics, MeansAndDetailOfSmallPictures) {
    // Means are channel values divided by 255: 51/255 = 0.2, 102/255 = 0.4, 255/255 = 1; a single
    // pixel has no neighbour, so its detail must be exactly 0.
    const Stats one = StatsOf(MakePicture(1, 1, 3, {51, 102, 255}));
    EXPECT_FLOAT_EQ(one.r, 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(one.g, 102.0f / 255.0f);
    EXPECT_FLOAT_EQ(one.b, 1.0f);
    EXPECT_EQ(one.detail, 0.0f);

    // Black then white: each channel averages (0 + 255) / 2 / 255 = 0.5, and the one full-scale
    // horizontal step must give detail 1.
    const Stats blackWhite = StatsOf(MakePicture(2, 1, 3, {0, 0, 0, 255, 255, 255}));
    EXPECT_FLOAT_EQ(blackWhite.r, 0.5f);
    EXPECT_FLOAT_EQ(blackWhite.g, 0.5f);
    EXPECT_FLOAT_EQ(blackWhite.b, 0.5f);
    EXPECT_FLOAT_EQ(blackWhite.detail, 1.0f);

    // Alternating black and white columns: horizontal differences 255, vertical ones 0.
    std::vector<unsigned char> columns;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                columns.push_back(x % 2 ? 255 : 0);
    // Every horizontal step is full-scale and every vertical one is zero, so the expected detail
    // is about half, within 0.02.
    EXPECT_NEAR(StatsOf(MakePicture(8, 8, 3, columns)).detail, 0.5f, 0.02f);

    // The alpha channel is ignored.
    const Stats rgba = StatsOf(MakePicture(2, 1, 4, {0, 0, 0, 7, 255, 255, 255, 200}));
    EXPECT_FLOAT_EQ(rgba.r, 0.5f);
    EXPECT_FLOAT_EQ(rgba.detail, 1.0f);
}

TEST(ImageStatistics, UnusablePicturesGiveZeros) {
    // Three cases: two channels, a default-constructed image with no pixels, and zero width over a
    // one-byte buffer; each must yield zeros without reading pixels.
    for (const DP::DPImageData& image :
         {MakePicture(2, 1, 2, {10, 20, 30, 40}), DP::DPImageData{}, MakePicture(0, 3, 3, {1})}) {
        const Stats s = StatsOf(image);
        EXPECT_EQ(s.r, 0.0f);
        EXPECT_EQ(s.g, 0.0f);
        EXPECT_EQ(s.b, 0.0f);
        EXPECT_EQ(s.detail, 0.0f);
    }
    // Null output pointers must be accepted without a crash; nothing else is checked.
    ComputeImageStatistics(MakePicture(1, 1, 3, {1, 2, 3}), nullptr, nullptr, nullptr, nullptr);
}

// The same engine is reused with the option flipped, so the second call shows the flag is read on
// each call.
TEST(PreprocessToTensor, PlanarImagenetAndUnitScale) {
    DPImagePipelineEngine engine;
    // Pixel 0 grey 128, pixel 1 black, pixel 2 white.
    const DP::DPImageData image = MakePicture(3, 1, 3, {128, 128, 128, 0, 0, 0, 255, 255, 255});
    // Filled with -99 so any slot the call does not write fails the checks below.
    std::vector<float> out(9, -99.0f);
    engine.options.imagenetNormalize = true;
    ASSERT_TRUE(engine.PreprocessToTensor(image, out.data(), out.size()));
    // Values follow (v/255 − mean)/std with ImageNet mean 0.485, 0.456, 0.406 and std 0.229,
    // 0.224, 0.225; e.g. red of grey 128: (0.50196 − 0.485)/0.229 ≈ 0.07406. The layout is planar,
    // index channel·3 + pixel, so out[0..2] are the red values of pixels 0, 1 and 2.
    EXPECT_FLOAT_EQ(out[0], 0.074064493f);
    EXPECT_FLOAT_EQ(out[3], 0.20518208f);
    EXPECT_FLOAT_EQ(out[6], 0.42649233f);
    EXPECT_FLOAT_EQ(out[1], -2.1179039f);
    EXPECT_FLOAT_EQ(out[4], -2.0357141f);
    EXPECT_FLOAT_EQ(out[7], -1.8044444f);
    EXPECT_FLOAT_EQ(out[2], 2.2489083f);
    EXPECT_FLOAT_EQ(out[5], 2.4285712f);
    EXPECT_FLOAT_EQ(out[8], 2.6399999f);

    // Without normalisation each value is v/255: 128/255 ≈ 0.50196, black 0, white 1.
    engine.options.imagenetNormalize = false;
    ASSERT_TRUE(engine.PreprocessToTensor(image, out.data(), out.size()));
    EXPECT_FLOAT_EQ(out[0], 0.50196081f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[8], 1.0f);
}

TEST(PreprocessToTensor, NeverWritesPastTheTensor) {
    DPImagePipelineEngine engine;
    const DP::DPImageData big = MakePicture(4, 4, 3, std::vector<unsigned char>(48, 200));
    // 4 × 4 × 3 = 48 floats are needed but only 12 are offered; the four extra -7 slots catch any
    // write past that capacity.
    std::vector<float> out(12 + 4, -7.0f);  // a 2 x 2 tensor and a guard tail
    EXPECT_FALSE(engine.PreprocessToTensor(big, out.data(), 12));
    for (std::size_t i = 12; i < out.size(); ++i)
        EXPECT_EQ(out[i], -7.0f);

    // Two channels: a tensor of zeros.
    const DP::DPImageData grey = MakePicture(2, 2, 2, std::vector<unsigned char>(8, 90));
    // 12 = 2 × 2 × 3 floats, prefilled with 5 so the zeros must really be written; a two-channel
    // image still reports success.
    std::vector<float> zeros(12, 5.0f);
    EXPECT_TRUE(engine.PreprocessToTensor(grey, zeros.data(), zeros.size()));
    for (float v : zeros)
        EXPECT_EQ(v, 0.0f);
}

TEST(ClassifyDecodeFailure, CountsEachMatchingGroupOnce) {
    struct Case {
        std::string text;
        std::uint64_t read, source, fallback, format;
    };
    // Each row gives the increments expected on the read, source, fallback and format counters;
    // the first row shows one text may hit two groups, the upper-case row that matching ignores
    // case, and the last two that a text hitting no group changes nothing.
    const std::vector<Case> cases = {
        {"Read error: unsupported format", 1, 0, 0, 1},
        {"open failed", 1, 0, 0, 0},
        {"invalid image file size", 1, 0, 0, 0},
        {"decode buffer is empty", 1, 0, 0, 0},
        {"vips thumbnail_source failed: x", 0, 1, 0, 0},
        {"SOURCE_NEW_FROM_MEMORY FAILED", 0, 1, 0, 0},
        {"imdecode returned nothing", 0, 1, 0, 0},
        {"memory fallback failed | path decode failed", 0, 0, 1, 0},
        {"VipsForeignLoad: file is not in a known format", 0, 0, 0, 1},
        {"decode failed", 0, 0, 0, 0},
        {"unread", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Fresh counters for each case, so each expected value is the count from one call; a group
        // counted twice for one text would show as 2.
        std::atomic<std::uint64_t> read{0}, source{0}, fallback{0}, format{0};
        ClassifyDecodeFailure(c.text, read, source, fallback, format);
        EXPECT_EQ(read, c.read) << c.text;
        EXPECT_EQ(source, c.source) << c.text;
        EXPECT_EQ(fallback, c.fallback) << c.text;
        EXPECT_EQ(format, c.format) << c.text;
    }
}

TEST(SkipRules, RepeatedFailuresOfOneExtension) {
    struct Step {
        const char* path;
        char what;  // 'f' failure with text, 's' success
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* probe;
        bool skip;
        const char* reason;
    };
    // The table pins down: three consecutive equal failure texts for one extension, matched
    // without case, make later files of that extension skipped; a file path inside the text
    // becomes <path> before comparing; two failures are not enough; a success or a changed text
    // restarts the count; jpg, heic and bmp are never skipped this way; svg and dib are skipped
    // with no history at all.
    const std::vector<Case> cases = {
        {"three equal failures",
         {{"/a/1.nef", 'f', "raw broken"}, {"/a/2.NEF", 'f', "raw broken"}, {"/a/3.nef", 'f', "raw broken"}},
         "/b/4.nef",
         true,
         "decode skipped: repeated failure for extension nef (raw broken)"},
        {"texts that differ only by the file's path",
         {{"/a/1.nef", 'f', "raw open_buffer: /a/1.nef \u2014 Unsupported file format"},
          {"/a/2.nef", 'f', "raw open_buffer: /a/2.nef \u2014 Unsupported file format"},
          {"/b/3.nef", 'f', "raw open_buffer: /b/3.nef \u2014 Unsupported file format"}},
         "/b/4.nef",
         true,
         "decode skipped: repeated failure for extension nef (raw open_buffer: <path> \u2014 Unsupported "
         "file "
         "format)"},
        {"two failures only",
         {{"/a/1.nef", 'f', "raw broken"}, {"/a/2.nef", 'f', "raw broken"}},
         "/a/3.nef",
         false,
         ""},
        {"success in between",
         {{"/a/1.nef", 'f', "x"}, {"/a/2.nef", 'f', "x"}, {"/a/ok.nef", 's', ""}, {"/a/3.nef", 'f', "x"}},
         "/a/4.nef",
         false,
         ""},
        {"text changes",
         {{"/a/1.nef", 'f', "x"}, {"/a/2.nef", 'f', "x"}, {"/a/3.nef", 'f', "y"}},
         "/a/4.nef",
         false,
         ""},
        {"other extension unaffected",
         {{"/a/1.cr2", 'f', "x"}, {"/a/2.cr2", 'f', "x"}, {"/a/3.cr2", 'f', "x"}},
         "/a/4.nef",
         false,
         ""},
        {"common raster never skipped",
         {{"/a/1.jpg", 'f', "x"}, {"/a/2.jpg", 'f', "x"}, {"/a/3.jpg", 'f', "x"}, {"/a/4.jpg", 'f', "x"}},
         "/a/5.jpg",
         false,
         ""},
        {"heif never skipped",
         {{"/a/1.heic", 'f', "x"}, {"/a/2.heic", 'f', "x"}, {"/a/3.heic", 'f', "x"}},
         "/a/4.heic",
         false,
         ""},
        {"unsupported extension",
         {},
         "/a/logo.svg",
         true,
         "decode skipped: unsupported decode extension svg"},
        {"bmp is a common raster", {}, "/a/photo.BMP", false, ""},
        {"bmp never skipped",
         {{"/a/1.bmp", 'f', "x"}, {"/a/2.bmp", 'f', "x"}, {"/a/3.bmp", 'f', "x"}},
         "/a/4.bmp",
         false,
         ""},
        {"dib stays unsupported",
         {},
         "/a/photo.dib",
         true,
         "decode skipped: unsupported decode extension dib"},
    };
    for (const Case& c : cases) {
        // A new engine per case so failure history cannot leak from one case into the next.
        DPImagePipelineEngine engine;
        for (const Step& step : c.steps) {
            if (step.what == 'f')
                engine.NoteDecodeFailure(step.path, step.text);
            else
                engine.NoteDecodeSuccess(step.path);
        }
        std::string reason;
        EXPECT_EQ(engine.ShouldSkipDecode(c.probe, &reason), c.skip) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        // A null reason pointer must give the same verdict.
        EXPECT_EQ(engine.ShouldSkipDecode(c.probe, nullptr), c.skip) << c.name;
    }
}

TEST(PipelineVipsConcurrency, HardwareThreadsPerDecodeWorker) {
    struct Case {
        unsigned cores;
        int decodeThreads;
        int expected;
    };
    // Every row fits cores divided by decode threads, with zero threads counted as one, kept
    // between 1 and 2: 8/2 = 4 → 2, 4/3 = 1, 2/4 = 0 → 1, 4/0 → 4/1 → 2.
    for (const Case& c : std::vector<Case>{
             {8, 2, 2}, {2, 4, 1}, {16, 1, 2}, {0, 2, 1}, {3, 2, 1}, {4, 0, 2}, {4, 3, 1}, {1, 1, 1}}) {
        EXPECT_EQ(PipelineVipsConcurrency(c.cores, c.decodeThreads), c.expected)
            << c.cores << " cores, " << c.decodeThreads << " decode threads";
    }
}

TEST(ThreadStackGuarantee, SucceedsWithoutDoingAnything) {
    unsigned long size = 65536;
    // Expects success and the requested size left unchanged.
    EXPECT_TRUE(platform::SetThreadStackGuarantee(&size));
    EXPECT_EQ(size, 65536u);
}
