// A process whose libvips start fails: every decode reports it, nothing ends the process; header probes
// do without libvips.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/dp_log_manager.h"
#include "deruravad/decode_image.h"
#include "similar/image_decoder.h"
#include "imaging/image_decoder_detail.h"
#include "test_support.h"

namespace {

using DP::DPVipsImageDecoder;

int g_initCalls = 0;

int FailingVipsInit(const char*) {
    ++g_initCalls;
    return -1;
}

// A PNG signature and IHDR chunk of a 5 x 3 image: all a header probe reads.
std::string PngHeader() {
    return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x05\0\0\0\x03\x08\x02\0\0\0", 29) +
           std::string(4, '\0');
}

TEST(VipsInitFailure, EveryDecodeFailsWithTheStartErrorAndItIsLogged) {
    dptest::TempDir dir;
    const auto log = dir / "run.log";
    DP::DPLogManager::init(log.string());
    DP::decoder_detail::SetVipsInitFunction(FailingVipsInit);

    // A header probe neither starts libvips nor needs it; HEIF goes through libvips' loader, so its probe
    // starts libvips and reports the failed start.
    {
        const auto png = dir / "icon.png";
        dptest::WriteFile(png, PngHeader());
        const int callsBefore = g_initCalls;
        int w = -1;
        int h = -1;
        EXPECT_TRUE(DPVipsImageDecoder::Instance().ProbeImageSize(png, w, h));
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(g_initCalls, callsBefore);

        const auto heic = dir / "photo.heic";
        dptest::WriteFile(heic, PngHeader());
        EXPECT_FALSE(DPVipsImageDecoder::Instance().ProbeImageSize(heic, w, h));
        EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "vips init failed");
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }

    const auto path = dir / "photo.jpg";
    dptest::WriteFile(path, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, '\0'));
    EXPECT_FALSE(DPVipsImageDecoder::EnsureVipsInitialized());
    for (int attempt = 0; attempt < 2; ++attempt) {
        DP::DPImageData out;
        EXPECT_FALSE(DPVipsImageDecoder::Instance().DecodeThumbnail(path, 32, 32, out));
        EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "vips init failed");
        EXPECT_FALSE(DPVipsImageDecoder::Instance().DecodeThumbnailFromBuffer(path, {1, 2, 3}, 32, 32, out));
        EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "vips init failed");
        int w = -1;
        int h = -1;
        // The probe reads the header only; this one has no size.
        EXPECT_FALSE(DPVipsImageDecoder::Instance().ProbeImageSize(path, w, h));
        EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "image dimension header probe failed");
        DP_DecodedImage image{};
        EXPECT_FALSE(DP_DecodeImage(path.c_str(), 32, 32, &image));
        EXPECT_EQ(image.rgba, nullptr);
    }
    DP::DPLogManager::shutdown();
    const std::string text = dptest::ReadFile(log);
    EXPECT_NE(text.find("vips init failed"), std::string::npos) << text;
}

}  // namespace
