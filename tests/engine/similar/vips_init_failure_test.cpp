// A process whose libvips start fails: every decode reports it, nothing ends the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/dp_log_manager.h"
#include "deruravad/decode_image.h"
#include "similar/image_decoder.h"
#include "similar/image_decoder_detail.h"
#include "test_support.h"

namespace {

using DP::DPVipsImageDecoder;

int FailingVipsInit(const char*) {
    return -1;
}

TEST(VipsInitFailure, EveryDecodeFailsWithTheStartErrorAndItIsLogged) {
    dptest::TempDir dir;
    const auto log = dir / "run.log";
    DP::DPLogManager::init(log.string());
    DP::decoder_detail::SetVipsInitFunction(FailingVipsInit);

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
        EXPECT_FALSE(DPVipsImageDecoder::Instance().ProbeImageSize(path, w, h));
        EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "vips init failed");
        DP_DecodedImage image{};
        EXPECT_FALSE(DP_DecodeImage(path.c_str(), 32, 32, &image));
        EXPECT_EQ(image.rgba, nullptr);
    }
    DP::DPLogManager::shutdown();
    const std::string text = dptest::ReadFile(log);
    EXPECT_NE(text.find("vips init failed"), std::string::npos) << text;
}

}  // namespace
