/*
 * Checks OnnxEmbedder against a shipped model and small generated test models, using synthetic 224
 * × 224 scenes in place of decoded photos. Each scene is built from a seed and may be edited
 * (brightness, contrast, grey, blur, crop, caption). ToTensor turns it into a planar
 * ImageNet-normalised tensor, InferBatch runs it, and the result is L2-normalised, so a dot
 * product of two results is their cosine similarity. The fixture builds the test models once per
 * suite in a shared temporary directory, and tests that load them assert modelsMade_ first. A
 * failed Init leaves the embedder not ready, with zero sizes.
 */
#include "similar/onnx_embedder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "embedding_test_support.h"

namespace {

constexpr int kSide = 224;
// One colour plane: 224 × 224 = 50 176 values; a tensor holds three.
constexpr std::size_t kPlane = static_cast<std::size_t>(kSide) * kSide;

// An 8-bit RGB picture, interleaved, as the decoder delivers it.
using Picture = std::vector<std::uint8_t>;

// Rounds to nearest and clamps to 0–255, so edits like v × 1.15 saturate at 255 instead of
// wrapping.
std::uint8_t Clip(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A smooth random scene: a coloured gradient and a handful of soft coloured blobs.
Picture MakeScene(std::uint32_t seed) {
    // A fixed seed gives the same scene on every run, so the thresholds below are reproducible.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    struct Blob {
        double x, y, r, c[3];
    };
    std::vector<Blob> blobs(6);
    for (auto& b : blobs)
        b = {u(rng) * kSide, u(rng) * kSide, 15 + u(rng) * 50, {u(rng), u(rng), u(rng)}};
    const double g0[3] = {u(rng), u(rng), u(rng)}, g1[3] = {u(rng), u(rng), u(rng)};
    // 6.283 ≈ 2π, so the gradient direction spans a full turn.
    const double angle = u(rng) * 6.283;
    Picture p(kPlane * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Projects the pixel onto the gradient direction about the centre 112; the largest
            // projection is 112·√2 ≈ 158.4 < 160, so t stays within about 0.005 to 0.995.
            const double t = 0.5 + 0.5 * ((x - 112) * std::cos(angle) + (y - 112) * std::sin(angle)) / 160.0;
            for (int c = 0; c < 3; ++c) {
                double v = g0[c] * (1 - t) + g1[c] * t;
                for (const auto& b : blobs) {
                    const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y);
                    // Each blob blends over the current value with weight exp(−d²/r²): 1 at its
                    // centre, e^−1 ≈ 0.37 at distance r.
                    v = v * (1 - std::exp(-d2 / (b.r * b.r))) + b.c[c] * std::exp(-d2 / (b.r * b.r));
                }
                p[(static_cast<std::size_t>(y) * kSide + x) * 3 + c] = Clip(v * 255.0);
            }
        }
    }
    return p;
}

Picture MapPixels(const Picture& in, const std::function<std::uint8_t(std::uint8_t)>& f) {
    Picture out(in.size());
    std::transform(in.begin(), in.end(), out.begin(), f);
    return out;
}

Picture Grey(const Picture& in) {
    Picture out(in.size());
    for (std::size_t i = 0; i < kPlane; ++i) {
        // BT.601 luma weights; the value goes to all three channels so the picture stays
        // three-channel.
        const auto y = Clip(0.299 * in[i * 3] + 0.587 * in[i * 3 + 1] + 0.114 * in[i * 3 + 2]);
        out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = y;
    }
    return out;
}

Picture BoxBlur(const Picture& in) {
    Picture out(in.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                // 5 × 5 mean; near edges only pixels inside the picture count, so n runs from 9 at
                // a corner to 25 inside, and the integer division truncates.
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int yy = y + dy, xx = x + dx;
                        if (yy < 0 || xx < 0 || yy >= kSide || xx >= kSide)
                            continue;
                        sum += in[(static_cast<std::size_t>(yy) * kSide + xx) * 3 + c];
                        ++n;
                    }
                out[(static_cast<std::size_t>(y) * kSide + x) * 3 + c] = static_cast<std::uint8_t>(sum / n);
            }
    return out;
}

// Keeps the top-left `keep` share and scales it back to full size (nearest neighbour).
Picture CropCorner(const Picture& in, double keep) {
    Picture out(in.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Source index is floor(x · keep): with 0.97 the last column 223 reads column 216, so
            // the outer 3% is dropped.
            const int sy = static_cast<int>(y * keep), sx = static_cast<int>(x * keep);
            for (int c = 0; c < 3; ++c)
                out[(static_cast<std::size_t>(y) * kSide + x) * 3 + c] =
                    in[(static_cast<std::size_t>(sy) * kSide + sx) * 3 + c];
        }
    return out;
}

// A white caption box in the lower right corner.
Picture Caption(const Picture& in) {
    Picture out = in;
    for (int y = 196; y < 212; ++y)
        for (int x = 140; x < 214; ++x)
            if ((x / 3 + y / 4) % 2 == 0)
                for (int c = 0; c < 3; ++c)
                    out[(static_cast<std::size_t>(y) * kSide + x) * 3 + c] = 255;
    return out;
}

// The pipeline's planar ImageNet-normalised tensor.
std::vector<float> ToTensor(const Picture& p) {
    // scale = 1/(255 · std) and offset = −mean/std per channel; red 128 gives 128 · 0.0171248 −
    // 2.1179 ≈ 0.0741.
    static const float scale[3] = {0.0171247534f, 0.0175070018f, 0.0174291935f};
    static const float offset[3] = {-2.11790395f, -2.03571415f, -1.80444443f};
    std::vector<float> t(kPlane * 3);
    for (std::size_t i = 0; i < kPlane; ++i)
        for (int c = 0; c < 3; ++c)
            t[c * kPlane + i] = static_cast<float>(p[i * 3 + c]) * scale[c] + offset[c];
    return t;
}

class OnnxEmbedderTest : public ::testing::Test {
protected:
    // Models are made once for the suite; the TempDir is heap-allocated so it outlives each test
    // and is deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        models_ = new dptest::TempDir();
        modelsMade_ = embedtest::MakeTestModels(models_->path());
    }
    static void TearDownTestSuite() {
        delete models_;
        models_ = nullptr;
    }

    static std::filesystem::path TestModel(const std::string& name) {
        return models_->path() / (name + ".onnx");
    }

    // After normalisation, the dot product of two results is their cosine similarity.
    std::vector<float> Embed(OnnxEmbedder& e, const Picture& p) {
        std::vector<float> out;
        EXPECT_TRUE(e.InferBatch(ToTensor(p).data(), 1, &out));
        NormalizeEmbeddingL2(out.data(), out.size());
        return out;
    }

    static OnnxSessionOptions CpuOptions() {
        OnnxSessionOptions o;
        o.useGpu = false;
        // GPU off so results do not depend on a device; two intra-op threads.
        o.intraOpThreads = 2;
        return o;
    }

    dptest::TempDir tmp_;
    static dptest::TempDir* models_;
    static bool modelsMade_;
};

dptest::TempDir* OnnxEmbedderTest::models_ = nullptr;
bool OnnxEmbedderTest::modelsMade_ = false;

double Dot(const std::vector<float>& a, const std::vector<float>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += static_cast<double>(a[i]) * b[i];
    return s;
}

TEST_F(OnnxEmbedderTest, ShippedModelReportsItsShapesAndGivesUnitVectors) {
    embedtest::LogCapture log(tmp_.path());
    OnnxEmbedder e;
    ASSERT_TRUE(e.Init(embedtest::Model1(), CpuOptions()));
    EXPECT_EQ(e.inputWidth, 224);
    EXPECT_EQ(e.inputHeight, 224);
    // 3 × 224 × 224 = 150 528 floats per image.
    EXPECT_EQ(e.inputElementCount, 3 * 224 * 224);
    EXPECT_EQ(e.outputDim, 175);  // 143 luminance terms and 32 colour cells
    EXPECT_EQ(e.inputName, "images");
    EXPECT_EQ(e.outputName, "embedding");
    EXPECT_FALSE(e.usesDirectML);
    std::vector<float> out;
    ASSERT_TRUE(e.InferBatch(ToTensor(MakeScene(1)).data(), 1, &out));
    ASSERT_EQ(out.size(), 175u);
    // The raw output, without NormalizeEmbeddingL2, must already have unit length.
    EXPECT_NEAR(std::sqrt(Dot(out, out)), 1.0, 1e-5);
    EXPECT_GE(e.ortRunUs, 0);
    const std::string text = embedtest::LogText(log);
    EXPECT_NE(text.find("[ONNX] runtime module="), std::string::npos) << text;
    EXPECT_NE(text.find("[ONNX] session provider=CPU"), std::string::npos) << text;
}

TEST_F(OnnxEmbedderTest, BatchRowsEqualSingleForwards) {
    OnnxEmbedder e;
    ASSERT_TRUE(e.Init(embedtest::Model1(), CpuOptions()));
    const auto dim = static_cast<std::size_t>(e.outputDim);
    constexpr int kBatch = 16;
    std::vector<float> batch;
    for (int i = 0; i < kBatch; ++i) {
        const auto t = ToTensor(MakeScene(100 + i));
        batch.insert(batch.end(), t.begin(), t.end());
    }
    std::vector<float> rows;
    ASSERT_TRUE(e.InferBatch(batch.data(), kBatch, &rows));
    ASSERT_EQ(rows.size(), kBatch * dim);
    for (int i = 0; i < kBatch; ++i) {
        std::vector<float> single;
        // Row i of the batched input starts at i · inputElementCount; its single forward must
        // match the batched row within 1e-5.
        ASSERT_TRUE(e.InferBatch(batch.data() + i * e.inputElementCount, 1, &single));
        for (std::size_t k = 0; k < dim; ++k)
            ASSERT_NEAR(rows[i * dim + k], single[k], 1e-5) << i << " " << k;
    }
}

TEST_F(OnnxEmbedderTest, EditedCopiesScoreHighAndUnrelatedScenesLow) {
    OnnxEmbedder e;
    ASSERT_TRUE(e.Init(embedtest::Model1(), CpuOptions()));
    constexpr int kScenes = 6;
    std::vector<std::vector<float>> originals;
    for (int s = 0; s < kScenes; ++s) {
        const Picture p = MakeScene(1000 + s);
        originals.push_back(Embed(e, p));
        // Each edit must keep cosine similarity with the original at or above 0.8; different
        // scenes must stay below 0.6.
        const std::vector<std::pair<const char*, Picture>> copies = {
            {"brighter", MapPixels(p, [](std::uint8_t v) { return Clip(v * 1.15); })},
            {"darker", MapPixels(p, [](std::uint8_t v) { return Clip(v * 0.85); })},
            {"more contrast", MapPixels(p, [](std::uint8_t v) { return Clip(128 + (v - 128) * 1.2); })},
            {"less contrast", MapPixels(p, [](std::uint8_t v) { return Clip(128 + (v - 128) * 0.8); })},
            {"grey", Grey(p)},
            {"blur", BoxBlur(p)},
            {"crop 3%", CropCorner(p, 0.97)},
            {"caption", Caption(p)},
        };
        for (const auto& [name, copy] : copies)
            EXPECT_GE(Dot(originals.back(), Embed(e, copy)), 0.8) << "scene " << s << " " << name;
    }
    for (int a = 0; a < kScenes; ++a)
        for (int b = a + 1; b < kScenes; ++b)
            EXPECT_LT(Dot(originals[a], originals[b]), 0.6) << a << " vs " << b;
}

TEST_F(OnnxEmbedderTest, OutputSizeComesFromTheProbeForward) {
    ASSERT_TRUE(modelsMade_);
    OnnxEmbedder e;
    ASSERT_TRUE(e.Init(TestModel("symbolic_dim"), CpuOptions()));
    // The output size is taken from an actual forward run, because the model declares it
    // symbolically.
    EXPECT_EQ(e.outputDim, 3);  // declared as a symbolic D, never counted as 1
    const Picture grey = MapPixels(Picture(kPlane * 3), [](std::uint8_t) { return 128; });
    std::vector<float> out;
    ASSERT_TRUE(e.InferBatch(ToTensor(grey).data(), 1, &out));
    ASSERT_EQ(out.size(), 3u);
    // Grey red is 128 · 0.0171248 − 2.1179 ≈ 0.0741; this model's first output is expected to be
    // twice that, ≈ 0.148.
    EXPECT_NEAR(out[0], 2 * (128 * 0.0171247534f - 2.11790395f), 1e-4);
}

TEST_F(OnnxEmbedderTest, RefusesModelsWhoseShapesDoNotFitThePipeline) {
    ASSERT_TRUE(modelsMade_);
    struct Case {
        const char* model;
        const char* logText;
    };
    // Each model must fail Init with its own log text: input size not fixed, input of rank 3,
    // output not following the batch.
    const std::vector<Case> cases = {
        {"dynamic_size", "[ONNX] unsupported model input [?, 3, ?, ?]"},
        {"wrong_rank", "[ONNX] unsupported model input [?, 3, 224]"},
        {"dynamic_output", "output does not follow the batch"},
    };
    for (const auto& c : cases) {
        dptest::TempDir dir;
        embedtest::LogCapture log(dir.path());
        OnnxEmbedder e;
        EXPECT_FALSE(e.Init(TestModel(c.model), CpuOptions())) << c.model;
        EXPECT_FALSE(e.IsReady());
        // A failed Init must leave sizes at 0 and InferBatch refusing, with the
        // uninitialised-session message logged.
        EXPECT_EQ(e.inputElementCount, 0);
        EXPECT_EQ(e.outputDim, 0);
        std::vector<float> out;
        const std::vector<float> input(kPlane * 3, 0.0f);
        EXPECT_FALSE(e.InferBatch(input.data(), 1, &out));
        const std::string text = embedtest::LogText(log);
        EXPECT_NE(text.find(c.logText), std::string::npos) << c.model << "\n" << text;
        EXPECT_NE(text.find("InferBatch called before ONNX session initialization"), std::string::npos)
            << text;
    }
}

TEST_F(OnnxEmbedderTest, GpuRequestFallsBackToCpuOrFailsWithoutFallback) {
    {
        embedtest::LogCapture log(tmp_.path());
        OnnxEmbedder e;
        // Default options request the GPU with CPU fallback; the test expects the DirectML attempt
        // to fail here and the fallback to be logged.
        OnnxSessionOptions o;  // useGpu and allowCpuFallback by default
        ASSERT_TRUE(e.Init(embedtest::Model1(), o));
        EXPECT_FALSE(e.usesDirectML);
        const std::string text = embedtest::LogText(log);
        EXPECT_NE(text.find("[ONNX] DirectML provider init failed, fallback to CPU: "), std::string::npos)
            << text;
        EXPECT_NE(text.find("[ONNX] session provider=CPU"), std::string::npos) << text;
    }
    OnnxEmbedder e;
    OnnxSessionOptions o;
    // Without fallback, the same failure must make Init return false.
    o.allowCpuFallback = false;
    EXPECT_FALSE(e.Init(embedtest::Model1(), o));
    EXPECT_FALSE(e.IsReady());
}

TEST_F(OnnxEmbedderTest, MissingOrBrokenModelFailsInit) {
    const auto broken = tmp_ / "broken.onnx";
    dptest::WriteFile(broken, "not a model at all");
    // Both a missing file and a file of non-model bytes must fail at session creation and log it.
    for (const auto& path : {tmp_ / "missing.onnx", broken}) {
        dptest::TempDir dir;
        embedtest::LogCapture log(dir.path());
        OnnxEmbedder e;
        EXPECT_FALSE(e.Init(path, CpuOptions())) << path;
        EXPECT_NE(embedtest::LogText(log).find("[ONNX] Session create failed: "), std::string::npos) << path;
    }
}

TEST_F(OnnxEmbedderTest, ModelPathWithNonAsciiNameLoads) {
    // A folder name with UTF-8 bytes outside ASCII and a space, checking the path reaches the
    // runtime intact.
    const auto folder = tmp_ / "mod\xc3\xa8les \xe6\xa8\xa1\xe5\x9e\x8b";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(embedtest::Model1(), folder / "model1.onnx");
    OnnxEmbedder e;
    EXPECT_TRUE(e.Init(folder / "model1.onnx", CpuOptions()));
}

TEST_F(OnnxEmbedderTest, InferBatchRejectsBadArgumentsSilently) {
    OnnxEmbedder e;
    ASSERT_TRUE(e.Init(embedtest::Model1(), CpuOptions()));
    // The capture starts after Init, so only InferBatch messages could show.
    embedtest::LogCapture log(tmp_.path());
    std::vector<float> input(kPlane * 3, 0.0f), out;
    // Batch size 0, null input and null output are each refused with false and no log line naming
    // InferBatch.
    EXPECT_FALSE(e.InferBatch(input.data(), 0, &out));
    EXPECT_FALSE(e.InferBatch(nullptr, 1, &out));
    EXPECT_FALSE(e.InferBatch(input.data(), 1, nullptr));
    EXPECT_EQ(embedtest::LogText(log).find("InferBatch"), std::string::npos);
}

TEST(NormalizeEmbeddingL2Test, ScalesToUnitLengthAndLeavesZerosAlone) {
    std::vector<float> v = {3.0f, 4.0f};
    // (3, 4) has length 5, giving 0.6 and 0.8.
    NormalizeEmbeddingL2(v.data(), v.size());
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    std::vector<float> zeros(4, 0.0f);
    // A zero vector has no direction; it must stay all zeros instead of dividing by 0.
    NormalizeEmbeddingL2(zeros.data(), zeros.size());
    EXPECT_EQ(zeros, std::vector<float>(4, 0.0f));
    NormalizeEmbeddingL2(nullptr, 3);  // nothing happens
}

}  // namespace
