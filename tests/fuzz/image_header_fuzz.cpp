// The header size readers, the quick probe's signature test and the strict BMP layout test on any bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "similar/image_probe.h"

namespace {

const char* const kExtensions[] = {"jpg", "jpeg", "ppm", "png", "gif", "bmp", "webp", "tif", "tiff", "heic"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the extension and the claimed file size; the rest is the file.
    const std::uint8_t selector = data[0];
    const std::string ext = kExtensions[selector % (sizeof(kExtensions) / sizeof(kExtensions[0]))];
    // Copy to an exact-size buffer so that any read past the end is caught.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    const std::filesystem::path path = "fuzz." + ext;
    const std::uint64_t claimedSize = (selector & 0x80) ? bytes.size() + (selector & 0x0F) : bytes.size();

    DP::ReadImageHeaderSize(path, p, bytes.size());
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    DP::ReadJpegHeaderSize(p, bytes.size(), w, h);
    DP::ReadPpmHeaderSize(p, bytes.size(), w, h);
    DP::ReadPngHeaderSize(p, bytes.size(), w, h);
    DP::ReadGifHeaderSize(p, bytes.size(), w, h);
    DP::ReadBmpHeaderSize(p, bytes.size(), w, h);
    DP::ReadWebpHeaderSize(p, bytes.size(), w, h);
    DP::ReadTiffHeaderSize(p, bytes.size(), w, h);
    DP::ValidateBmpLayout(p, bytes.size(), claimedSize);
    std::size_t pos = selector % (bytes.size() + 1);
    std::uint32_t value = 0;
    DP::ReadPnmInteger(p, bytes.size(), pos, value);
    // The probe reads at most 64 header bytes.
    const std::size_t headerCount = bytes.size() < 64 ? bytes.size() : 64;
    DP::ValidateImageHeader(path, "." + ext, p, headerCount, claimedSize);
    return 0;
}
