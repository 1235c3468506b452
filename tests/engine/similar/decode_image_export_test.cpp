/*
 * Checks the exported C call that decodes an image file into a caller-owned RGBA record, together
 * with its free call. Fixture images are written with libvips into a per-fixture temporary folder
 * and then decoded back. A successful decode must give exactly the requested size, four channels
 * and alpha 255 everywhere. A failed decode must leave the record exactly as it was. Buffers stay
 * with the caller until DP_FreeDecodedImage clears them, and concurrent callers must each get
 * their own buffer.
 */
#include "deruravad/decode_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "similar/image_decoder.h"
#include "test_support.h"

namespace {

class DecodeImageExportTest : public ::testing::Test {
protected:
    // The options text is appended to the path in libvips' bracket form, so save options such as
    // "[Q=95]" travel inside the file name string. fixtures::Check raises any write failure.
    std::filesystem::path Save(const std::string& name, const fixtures::Image& image,
                               const char* options = "") {
        const auto path = dir_ / name;
        fixtures::Check(vips_image_write_to_file(image.get(), (path.string() + options).c_str(), nullptr));
        return path;
    }

    // Rows are width*4 bytes. In a 160-wide image, pixel (10, 60) starts at (60*160+10)*4 = 38440.
    // The size_t cast keeps that product out of int range on large images.
    static const unsigned char* Pixel(const DP_DecodedImage& image, int x, int y) {
        return image.rgba + (static_cast<std::size_t>(y) * image.width + x) * 4;
    }

    // Reads byte 3 of each four-byte pixel. An image with no pixels counts as opaque.
    static bool AllOpaque(const DP_DecodedImage& image) {
        for (int i = 0; i < image.width * image.height; ++i) {
            if (image.rgba[4 * i + 3] != 255)
                return false;
        }
        return true;
    }

    dptest::TempDir dir_;
};

TEST_F(DecodeImageExportTest, BadArgumentsLeaveTheRecordUntouched) {
    const auto path = Save("ok.jpg", fixtures::MakeGradient(64, 48));
    const std::string utf8 = path.string();
    const std::string missing = (dir_ / "missing.jpg").string();
    // Its address stands in as the record's pixel pointer, so a failing call that replaced the
    // buffer would be noticed.
    unsigned char sentinel = 7;
    struct Case {
        const char* path;
        int width;
        int height;
        bool nullOut;
    };
    // Six failing inputs: zero width, negative height, null path, null output record, a file that
    // does not exist, and a width of INT_MAX. All of them must fail without touching the record.
    for (const Case c :
         {Case{utf8.c_str(), 0, 10, false}, Case{utf8.c_str(), 10, -1, false}, Case{nullptr, 10, 10, false},
          Case{utf8.c_str(), 10, 10, true}, Case{missing.c_str(), 10, 10, false},
          Case{utf8.c_str(), std::numeric_limits<int>::max(), 10, false}}) {
        // The record is refilled each round with values no decode would produce, so any field
        // written before a failure shows up in the four checks below.
        DP_DecodedImage out{3, 2, 1, &sentinel};
        EXPECT_FALSE(DP_DecodeImage(c.path, c.width, c.height, c.nullOut ? nullptr : &out));
        EXPECT_EQ(out.width, 3);
        EXPECT_EQ(out.height, 2);
        EXPECT_EQ(out.channels, 1);
        EXPECT_EQ(out.rgba, &sentinel);
    }
}

TEST_F(DecodeImageExportTest, JpegDecodesToOpaqueRgbaOfTheRequestedSize) {
    const auto path = Save("photo.jpg", fixtures::MakeHalves(640, 480));
    DP_DecodedImage out{};
    ASSERT_TRUE(DP_DecodeImage(path.c_str(), 160, 120, &out));
    EXPECT_EQ(out.width, 160);
    EXPECT_EQ(out.height, 120);
    EXPECT_EQ(out.channels, 4);
    ASSERT_NE(out.rgba, nullptr);
    EXPECT_TRUE(AllOpaque(out));
    EXPECT_GT(Pixel(out, 10, 60)[0], 150);   // red left
    EXPECT_GT(Pixel(out, 150, 60)[2], 150);  // blue right
    DP_FreeDecodedImage(&out);
    EXPECT_EQ(out.rgba, nullptr);
    DP_FreeDecodedImage(&out);  // a second free does nothing
    DP_FreeDecodedImage(nullptr);
}

TEST_F(DecodeImageExportTest, TransparencyIsFlattenedAndTheResultIsOpaque) {
    // Band 3 is alpha: 255 for x < 40 and 0 beyond, while every colour band is 0. The left half is
    // therefore opaque black and the right half fully transparent.
    auto image = fixtures::MakeImage(80, 80, 4, false,
                                     [](int x, int, int b) { return b == 3 ? (x < 40 ? 255 : 0) : 0; });
    const auto path = Save("alpha.png", image);
    DP_DecodedImage out{};
    ASSERT_TRUE(DP_DecodeImage(path.c_str(), 80, 80, &out));
    EXPECT_TRUE(AllOpaque(out));
    EXPECT_LT(Pixel(out, 10, 40)[0], 10);   // opaque black stays black
    EXPECT_GT(Pixel(out, 70, 40)[0], 245);  // transparent becomes white
    DP_FreeDecodedImage(&out);
}

TEST_F(DecodeImageExportTest, ExtraBandsAreDroppedAndAlphaIsOpaque) {
    // Colour, one extra band and an opaque alpha: the decoder keeps the extra band as a fourth channel.
    auto image = fixtures::MakeImage(40, 40, 5, false, [](int, int, int b) {
        // Band values by index: R 200, G 100, B 50, the extra band 7, alpha 255.
        return std::vector<int>{200, 100, 50, 7, 255}[b];
    });
    const auto path = Save("extra.tif", image);
    DP::DPImageData decoded;
    // The internal decoder keeps four channels for this five-band file. The exported call must
    // still take its colour from the first three bands and set alpha to 255, not to the extra
    // band's 7.
    ASSERT_TRUE(DP::DPVipsImageDecoder::Instance().DecodeThumbnail(path, 20, 20, decoded))
        << DP::DPVipsImageDecoder::TakeLastError();
    EXPECT_EQ(decoded.channels, 4);
    DP_DecodedImage out{};
    ASSERT_TRUE(DP_DecodeImage(path.c_str(), 20, 20, &out)) << DP::DPVipsImageDecoder::TakeLastError();
    EXPECT_EQ(out.channels, 4);
    // Samples x and y at 0, 7 and 14, which is nine pixels. Each colour band may be off by 2 from
    // resampling.
    for (int y = 0; y < 20; y += 7) {
        for (int x = 0; x < 20; x += 7) {
            const unsigned char* p = Pixel(out, x, y);
            EXPECT_NEAR(p[0], 200, 2);
            EXPECT_NEAR(p[1], 100, 2);
            EXPECT_NEAR(p[2], 50, 2);
            EXPECT_EQ(p[3], 255);
        }
    }
    DP_FreeDecodedImage(&out);
}

TEST_F(DecodeImageExportTest, NonAsciiPathsAndRawFilesDecode) {
    // A non-ASCII file name and a generated DNG file (3:2 and 4:3 sources) are both decoded by
    // path. The output must still be exactly 64 x 32.
    const auto jpeg =
        Save("Fotos \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.jpg", fixtures::MakeGradient(300, 200));
    const auto dng = dir_ / "camera.dng";
    dptest::WriteFile(dng, fixtures::MakeDng(400, 300, 1));
    for (const auto& path : {jpeg, dng}) {
        SCOPED_TRACE(path.string());
        DP_DecodedImage out{};
        ASSERT_TRUE(DP_DecodeImage(path.c_str(), 64, 32, &out));
        EXPECT_EQ(out.width, 64);
        EXPECT_EQ(out.height, 32);
        EXPECT_TRUE(AllOpaque(out));
        DP_FreeDecodedImage(&out);
    }
}

// Four threads decode the same file eight times each, thread t at side 16 + 8t (16, 24, 32, 40).
// State leaking between threads would show up as a wrong width or a failed check.
TEST_F(DecodeImageExportTest, ConcurrentCallsGetIndependentBuffers) {
    const auto path = Save("shared.png", fixtures::MakeGradient(200, 200));
    // Each thread touches only its own counter, and the main thread reads the counters only after
    // every join.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                DP_DecodedImage out{};
                const int side = 16 + 8 * t;
                if (!DP_DecodeImage(path.c_str(), side, side, &out) || out.width != side || !AllOpaque(out)) {
                    ++failures[t];
                }
                DP_FreeDecodedImage(&out);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

}  // namespace
