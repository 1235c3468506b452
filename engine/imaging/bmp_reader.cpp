// Uncompressed and bit-field Windows BMP files into 8-bit RGB. libvips reads BMP only through its
// ImageMagick loader, which stays blocked for files from users' disks.

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image_decoder_detail.h"

namespace DP::decoder_detail {
namespace {

// Standard BMP sizes: a 14-byte file header, a 12-byte core header, and a 40-byte info header
// (later headers are longer).
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Caps the RGB buffer at 3 bytes per pixel, at most 768 MiB, before it is allocated.
constexpr std::uint64_t kMaxPixels = 1ull << 28;  // 268 megapixels
constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// Reads little-endian fields byte by byte, whatever the host order.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Records the reason as the thread's last error and returns null, so callers can write return
// Fail(...).
VipsImage* Fail(const std::string& reason) {
    State().lastError = "bmp decode failed: " + reason;
    return nullptr;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maxValue = 0;

    // shift is the count of trailing zero bits; width is the number of set bits above it. For
    // 0x03E0, shift is 5, the shifted mask is 0x1F, width is 5 and maxValue is 31.
    explicit MaskChannel(std::uint32_t m) : mask(m) {
        if (mask == 0)
            return;
        shift = std::countr_zero(mask);
        const int width = std::popcount(mask >> shift);
        maxValue = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    }
    std::uint8_t Extract(std::uint32_t pixel) const {
        if (mask == 0 || maxValue == 0)
            return 0;
        const std::uint64_t value = (pixel & mask) >> shift;
        // Scales with rounding to nearest: a 5-bit value of 16 gives (16*255+15)/31 = 132.
        return static_cast<std::uint8_t>((value * 255 + maxValue / 2) / maxValue);
    }
};

}  // namespace

bool LooksLikeBmp(const std::uint8_t* data, std::size_t size) {
    return data != nullptr && size >= 2 && data[0] == 'B' && data[1] == 'M';
}

VipsImage* LoadBmpImage(const std::uint8_t* d, std::size_t n) {
    // Eighteen bytes are needed so that the DIB size at offset 14 can be read.
    if (!LooksLikeBmp(d, n) || n < kFileHeaderSize + 4)
        return Fail("not a bmp file");
    const std::uint64_t dataOffset = Le32(d + 10);
    const std::uint32_t dibSize = Le32(d + 14);
    // Accepts the 12-byte core header or any header of 40 bytes or more, which starts with the
    // info layout.
    if (dibSize != kCoreHeaderSize && dibSize < kInfoHeaderSize)
        return Fail("unsupported header");
    if (kFileHeaderSize + static_cast<std::uint64_t>(dibSize) > n)
        return Fail("header truncated");

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t colorsUsed = 0;
    const std::uint8_t* h = d + kFileHeaderSize;
    if (dibSize == kCoreHeaderSize) {
        // The core header holds unsigned 16-bit sizes, so its images are never stored top-down.
        width = Le16(h + 4);
        height = Le16(h + 6);
        planes = Le16(h + 8);
        bits = Le16(h + 10);
    } else {
        // In the info header, width and height are signed 32-bit values; a negative height marks
        // rows stored top-down.
        width = static_cast<std::int32_t>(Le32(h + 4));
        height = static_cast<std::int32_t>(Le32(h + 8));
        planes = Le16(h + 12);
        bits = Le16(h + 14);
        compression = Le32(h + 16);
        colorsUsed = Le32(h + 32);
    }
    const bool topDown = height < 0;
    if (height < 0)
        height = -height;
    if (width <= 0 || height <= 0 || planes != 1)
        return Fail("invalid geometry");
    // Each factor is at most 2^31, so the 64-bit product cannot overflow.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) {
        return Fail("image too large");
    }
    const bool bitFields = compression == kCompressionBitFields || compression == kCompressionAlphaBitFields;
    if (compression != kCompressionRgb && !bitFields)
        return Fail("unsupported compression");
    if (bitFields && bits != 16 && bits != 32)
        return Fail("unsupported compression");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Fail("unsupported bit count");
    }

    // Colour masks: in the header from version 4 on, else right after a 40-byte header.
    std::uint32_t masks[3] = {0, 0, 0};
    if (bitFields) {
        // Offset 54 is where version 4 and later headers hold their masks, and also where masks
        // follow a plain 40-byte header, so one read covers both cases.
        const std::uint64_t maskOffset = kFileHeaderSize + kInfoHeaderSize;
        if (maskOffset + 12 > n)
            return Fail("header truncated");
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32(d + maskOffset + 4 * i);
    } else if (bits == 16) {
        // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8; any alpha is
        // dropped.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    const MaskChannel red(masks[0]);
    const MaskChannel green(masks[1]);
    const MaskChannel blue(masks[2]);

    std::vector<std::uint8_t> palette;  // RGB triples
    if (bits <= 8) {
        const std::uint32_t maxEntries = 1u << bits;
        const std::uint32_t entries = colorsUsed == 0 || colorsUsed > maxEntries ? maxEntries : colorsUsed;
        const std::size_t entrySize = dibSize == kCoreHeaderSize ? 3 : 4;
        const std::uint64_t paletteOffset = kFileHeaderSize + static_cast<std::uint64_t>(dibSize);
        // The palette always has 2^bits zeroed entries, so an index past the stored entries reads
        // black. Core entries take 3 bytes and info entries 4; both are stored blue first, hence
        // the swap below. Reading stops at the end of the file or the start of the pixel data.
        palette.assign(static_cast<std::size_t>(maxEntries) * 3, 0);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint64_t at = paletteOffset + i * entrySize;
            if (at + 3 > n || at + 3 > dataOffset)
                break;
            palette[3 * i + 0] = d[at + 2];
            palette[3 * i + 1] = d[at + 1];
            palette[3 * i + 2] = d[at + 0];
        }
    }

    const auto w = static_cast<std::uint64_t>(width);
    const auto rows = static_cast<std::uint64_t>(height);
    // Rows are padded to 4 bytes. For example, 24 bits at width 5 gives (120+31)/32 = 4 words,
    // which is 16 bytes.
    const std::uint64_t stride = ((bits * w + 31) / 32) * 4;
    // dataOffset is checked first so that n - dataOffset cannot wrap.
    if (dataOffset > n || stride * rows > n - dataOffset)
        return Fail("pixel data truncated");

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * rows * 3));
    for (std::uint64_t y = 0; y < rows; ++y) {
        // Bottom-up files store the last output row first.
        const std::uint64_t sourceRow = topDown ? y : rows - 1 - y;
        const std::uint8_t* row = d + dataOffset + sourceRow * stride;
        std::uint8_t* outRow = rgb.data() + y * w * 3;
        for (std::uint64_t x = 0; x < w; ++x) {
            std::uint8_t* px = outRow + x * 3;
            if (bits <= 8) {
                // Indices are packed from the high bit down. At 4 bits and x = 3, bitPos is 12, so
                // byte 1 is read with shift 0, giving its low nibble.
                const std::uint64_t bitPos = x * bits;
                const std::uint8_t byte = row[bitPos / 8];
                const unsigned shift = 8 - bits - static_cast<unsigned>(bitPos % 8);
                const unsigned index = (byte >> shift) & ((1u << bits) - 1);
                std::memcpy(px, &palette[3 * index], 3);
            } else if (bits == 24) {
                // 24-bit pixels are stored blue, green, red.
                px[0] = row[x * 3 + 2];
                px[1] = row[x * 3 + 1];
                px[2] = row[x * 3 + 0];
            } else {
                const std::uint32_t pixel = bits == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                px[0] = red.Extract(pixel);
                px[1] = green.Extract(pixel);
                px[2] = blue.Extract(pixel);
            }
        }
    }
    // The buffer is copied into the image, so rgb may go away on return.
    VipsImage* image = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), static_cast<int>(w),
                                                       static_cast<int>(rows), 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        SetErrorWithVipsDetail("bmp decode failed");
        return nullptr;
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

}  // namespace DP::decoder_detail
