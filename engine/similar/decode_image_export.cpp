// The exported decode functions of the desktop program: RGBA pictures from the engine's decoder.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/common_unit.h"
#include "deruravad/decode_image.h"
#include "similar/image_decoder.h"

namespace {

constexpr int kRgbaChannels = 4;
constexpr unsigned char kOpaque = 255;

}  // namespace

bool DP_DecodeImage(const char* utf8Path, int width, int height, DP_DecodedImage* out) {
    if (utf8Path == nullptr || out == nullptr || width < 1 || height < 1)
        return false;
    try {
        DP::DPImageData image;
        // Paths are UTF-8 bytes on this platform: taken as they are, also when not valid UTF-8.
        const std::filesystem::path path{std::string(utf8Path)};
        if (!DP::DPVipsImageDecoder::Instance().DecodeThumbnail(path, width, height, image))
            return false;
        const int channels = image.channels;
        if (!image.pixels || image.width < 1 || image.height < 1 || channels < 1)
            return false;
        const std::uint64_t n =
            static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
        auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(kRgbaChannels * n)));
        if (buffer == nullptr)
            return false;
        // Exactly three colour bands plus an opaque alpha, whatever further bands the decoder kept.
        const unsigned char* src = image.pixels.get();
        for (std::uint64_t i = 0; i < n; ++i) {
            const unsigned char* px = src + i * static_cast<std::uint64_t>(channels);
            unsigned char* dst = buffer + i * kRgbaChannels;
            if (channels >= 3) {
                dst[0] = px[0];
                dst[1] = px[1];
                dst[2] = px[2];
            } else {
                dst[0] = dst[1] = dst[2] = px[0];
            }
            dst[3] = kOpaque;
        }
        *out = DP_DecodedImage{image.width, image.height, kRgbaChannels, buffer};
        return true;
    } catch (...) {
        // Out of memory inside the decoder: reported as a failed decode.
        return false;
    }
}

void DP_FreeDecodedImage(DP_DecodedImage* image) {
    if (image == nullptr || image->rgba == nullptr)
        return;
    std::free(image->rgba);
    image->rgba = nullptr;
}
