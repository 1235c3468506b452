/*
 * Reads image width and height from the first bytes of a file, and separately runs a quick check
 * of each format's opening bytes. HeaderReaderFor maps a lower-case extension without its dot to
 * one format parser. DispatchHeaderSize runs that parser and turns the outcome into Ok, Invalid,
 * Unsupported or SizeNotFound, and a BMP result must also pass ValidateBmpLayout against a given
 * size. The file-based entry points read at most 1 MiB of the file's head, and for BMP they use
 * the real file size for the layout check. ValidateImageHeader instead takes an extension with its
 * dot and checks only signatures, plus a stricter BMP header test.
 */
#include "similar/image_probe.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/common_unit.h"
#include "core/file_category_service.h"
#include "similar/image_file_io.h"

namespace DP {
namespace {

// Files under 16 bytes, or headers under 8 bytes, are reported as too small before any format is
// looked at.
constexpr std::uint64_t kProbeMinFileSize = 16;
constexpr std::size_t kProbeMinHeaderBytes = 8;
// Head size read by the file-based readers; a JPEG whose size marker lies past this point yields
// SizeNotFound.
constexpr std::size_t kHeaderReadBytes = 1024 * 1024;
// The dimension cap is the largest int32, so accepted sizes always fit the int outputs of
// ReadImageSizeFromFileHeader.
constexpr std::uint32_t kMaxDimension = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// Byte-order readers; callers must make sure that 2, 3 or 4 bytes are available at p.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
std::uint32_t Le24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

// A valid dimension lies in the range 1 to INT32_MAX.
bool WithinLimit(std::uint32_t value) {
    return value >= 1 && value <= kMaxDimension;
}

// Bits-per-pixel values accepted by both BMP checks.
bool IsValidBitCount(std::uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The probe's BMP header test on the first bytes of the file.
bool IsValidBmpProbeHeader(const std::uint8_t* h, std::size_t n, std::uint64_t recordedSize) {
    // At least 30 bytes are needed to reach the bit count at offset 28. This test accepts only 40,
    // 108 or 124-byte DIB headers, so 12-byte headers fail here even though ReadBmpHeaderSize
    // accepts them.
    if (n < 30 || h[0] != 'B' || h[1] != 'M')
        return false;
    const std::uint32_t fileSizeField = Le32(h + 2);
    if (fileSizeField == 0 || fileSizeField > recordedSize)
        return false;
    const std::uint32_t dibSize = Le32(h + 14);
    if (dibSize != 40 && dibSize != 108 && dibSize != 124)
        return false;
    const std::uint32_t dataOffset = Le32(h + 10);
    // The pixel data must start after the 14-byte file header and the DIB header, and inside the
    // file. For example, dibSize 40 needs dataOffset of at least 54.
    if (dataOffset < dibSize + 14 || dataOffset > recordedSize)
        return false;
    // The raw 32-bit fields are only tested against zero, so a negative (top-down) height passes.
    if (Le32(h + 18) == 0 || Le32(h + 22) == 0)
        return false;
    if (Le16(h + 26) != 1)
        return false;
    return IsValidBitCount(Le16(h + 28));
}

ImageHeaderSize OkSize(std::uint32_t width, std::uint32_t height) {
    return ImageHeaderSize{ImageHeaderSizeStatus::Ok, width, height};
}

ImageHeaderSize InvalidSize() {
    return ImageHeaderSize{ImageHeaderSizeStatus::Invalid, 0, 0};
}

using HeaderReader = bool (*)(const std::uint8_t*, std::size_t, std::uint32_t&, std::uint32_t&);

// The size reader of a lower-case extension without its dot; null when there is none.
HeaderReader HeaderReaderFor(const std::string& ext) {
    if (ext == "jpg" || ext == "jpeg")
        return ReadJpegHeaderSize;
    if (ext == "ppm")
        return ReadPpmHeaderSize;
    if (ext == "png")
        return ReadPngHeaderSize;
    if (ext == "gif")
        return ReadGifHeaderSize;
    if (ext == "bmp")
        return ReadBmpHeaderSize;
    if (ext == "webp")
        return ReadWebpHeaderSize;
    if (ext == "tif" || ext == "tiff")
        return ReadTiffHeaderSize;
    return nullptr;
}

// Shared dispatch of ReadImageHeaderSize and ReadImageHeaderSizeFromFile; bmpLayoutSize is the size the
// strict BMP test checks against.
ImageHeaderSize DispatchHeaderSize(const std::string& ext, const std::uint8_t* data, std::size_t size,
                                   std::uint64_t bmpLayoutSize) {
    const HeaderReader reader = HeaderReaderFor(ext);
    // An unknown extension is Unsupported before the data is examined, even when the data is null.
    if (reader == nullptr)
        return ImageHeaderSize{ImageHeaderSizeStatus::Unsupported, 0, 0};
    if (data == nullptr || size == 0)
        return InvalidSize();
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (reader(data, size, w, h)) {
        // For a BMP, a successful size read is not enough: the layout must also fit bmpLayoutSize.
        if (ext == "bmp" && !ValidateBmpLayout(data, size, bmpLayoutSize))
            return InvalidSize();
        return OkSize(w, h);
    }
    // A JPEG or TIFF signature without a size in the bytes at hand.
    const bool jpegStart = (ext == "jpg" || ext == "jpeg") && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    const bool tiffStart = (ext == "tif" || ext == "tiff") && size >= 4 &&
                           ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'));
    if (jpegStart || tiffStart)
        return ImageHeaderSize{ImageHeaderSizeStatus::SizeNotFound, 0, 0};
    return InvalidSize();
}

}  // namespace

// Maps a quick-probe code to a short log word; any code not listed gives "unknown".
const char* QuickProbeReasonWord(std::int32_t code) {
    switch (code) {
        case kQuickProbeIoError:
            return "io_error";
        case kQuickProbeTooSmall:
            return "too_small";
        case kQuickProbeCorrupt:
            return "corrupt";
        case kQuickProbeFormatMismatch:
            return "format_mismatch";
        case kQuickProbeUnknownSignature:
            return "unknown_sig";
        default:
            return "unknown";
    }
}

// The path is unused. The extension here keeps its dot, unlike the extension passed to
// HeaderReaderFor. A default-constructed result is returned when the check passes.
QuickProbeResult ValidateImageHeader(const std::filesystem::path& /*path*/, const std::string& ext,
                                     const std::uint8_t* h, std::size_t n, std::uint64_t recordedSize) {
    if (recordedSize < kProbeMinFileSize || h == nullptr || n < kProbeMinHeaderBytes) {
        return QuickProbeResult{kQuickProbeTooSmall, "quick probe: file too small"};
    }
    auto corrupt = [](const char* text) { return QuickProbeResult{kQuickProbeCorrupt, text}; };
    if (ext == ".jpg" || ext == ".jpeg") {
        // Bytes after the end marker (or a missing one) are left to the decoder: phones append data.
        if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
            return {};
        return corrupt("quick probe: invalid jpeg header");
    }
    if (ext == ".png") {
        static const std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        if (std::memcmp(h, kPng, 8) == 0)
            return {};
        return corrupt("quick probe: invalid png header");
    }
    if (ext == ".gif") {
        if (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0)
            return {};
        return corrupt("quick probe: invalid gif header");
    }
    if (ext == ".bmp") {
        if (IsValidBmpProbeHeader(h, n, recordedSize))
            return {};
        return corrupt("quick probe: invalid bmp header");
    }
    if (ext == ".webp") {
        // The first 8 bytes are known to exist; the n >= 12 test guards the read at offset 8.
        if (std::memcmp(h, "RIFF", 4) == 0 && n >= 12 && std::memcmp(h + 8, "WEBP", 4) == 0)
            return {};
        return corrupt("quick probe: invalid webp header");
    }
    if (ext == ".tif" || ext == ".tiff") {
        static const std::uint8_t kTiff[4][4] = {{0x49, 0x49, 0x2A, 0x00},
                                                 {0x4D, 0x4D, 0x00, 0x2A},
                                                 {0x49, 0x49, 0x2B, 0x00},
                                                 {0x4D, 0x4D, 0x00, 0x2B}};
        // The header passes if its first four bytes equal any row of the table.
        for (const auto& sig : kTiff) {
            if (std::memcmp(h, sig, 4) == 0)
                return {};
        }
        return corrupt("quick probe: invalid tiff header");
    }
    // Extensions not listed above pass without any check.
    return {};
}

// Walks the segments that follow the two opening bytes and stops at the first size-bearing marker.
// Marker D9 or DA before that point means failure. Markers 01 and D0 to D8 carry no length. Every
// other segment has a big-endian length that counts its own two bytes: a length L read at pos puts
// the next marker at pos + L.
bool ReadJpegHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    if (d == nullptr || n < 6 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    while (pos < n) {
        // Stray bytes between segments are skipped one at a time; a run of FF fill bytes is
        // collapsed before the marker byte is read.
        if (d[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < n && d[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            return false;
        const std::uint8_t marker = d[pos++];
        if (marker == 0xD9 || marker == 0xDA)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            // At least four more bytes must follow a marker without a length, or the search gives
            // up.
            if (!(pos + 3 < n))
                return false;
            continue;
        }
        if (pos + 2 > n)
            return false;
        const std::size_t length = Be16(d + pos);
        if (length < 2 || length > n - pos)
            return false;
        // The markers C0 to CF count as size-bearing, except C4, C8 and CC.
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (length < 7)
                return false;
            // pos still points at the length field, so height is at +3 and width at +5; length >=
            // 7 keeps both reads inside the segment.
            const std::uint32_t h = Be16(d + pos + 3);
            const std::uint32_t w = Be16(d + pos + 5);
            if (w == 0 || h == 0)
                return false;
            width = w;
            height = h;
            return true;
        }
        pos += length;
        // After a skip, at least four bytes must remain for the next marker and its length, so a
        // segment that ends near the buffer's end gives false.
        if (!(pos + 3 < n))
            return false;
    }
    return false;
}

// Skips whitespace and '#' comments up to the line end, then reads decimal digits and leaves pos
// just past them for the next call. It fails at the end of the data, on a non-digit, or once the
// value exceeds the cap. For example, "P6 # x\n640 480" yields 640, then 480.
bool ReadPnmInteger(const std::uint8_t* d, std::size_t n, std::size_t& pos, std::uint32_t& value) {
    if (d == nullptr)
        return false;
    while (true) {
        while (pos < n && std::isspace(d[pos]))
            ++pos;
        if (pos >= n)
            return false;
        if (d[pos] != '#')
            break;
        while (pos < n && d[pos] != '\n' && d[pos] != '\r')
            ++pos;
    }
    // pos < n holds here because the loop above only breaks on an in-range byte.
    if (!std::isdigit(d[pos]))
        return false;
    std::uint64_t v = 0;
    while (pos < n && std::isdigit(d[pos])) {
        v = v * 10 + static_cast<std::uint64_t>(d[pos] - '0');
        if (v > kMaxDimension)
            return false;
        ++pos;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Accepts only P3 or P6. It reads width and then height, each in the range 1 to INT32_MAX;
// anything after the height is ignored.
bool ReadPpmHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    if (d == nullptr || n < 3 || d[0] != 'P' || (d[1] != '3' && d[1] != '6'))
        return false;
    std::size_t pos = 2;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!ReadPnmInteger(d, n, pos, w) || !ReadPnmInteger(d, n, pos, h))
        return false;
    if (!WithinLimit(w) || !WithinLimit(h))
        return false;
    width = w;
    height = h;
    return true;
}

bool ReadPngHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    static const std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes cover the 8-byte signature, the chunk length, the IHDR type at 12, and the
    // big-endian width and height at 16 and 20.
    if (d == nullptr || n < 24 || std::memcmp(d, kPng, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        return false;
    }
    const std::uint32_t w = Be32(d + 16);
    const std::uint32_t h = Be32(d + 20);
    if (!WithinLimit(w) || !WithinLimit(h))
        return false;
    width = w;
    height = h;
    return true;
}

bool ReadGifHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    if (d == nullptr || n < 10 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) {
        return false;
    }
    // GIF sizes are 16-bit little-endian, so the largest accepted size is 65535.
    const std::uint32_t w = Le16(d + 6);
    const std::uint32_t h = Le16(d + 8);
    if (w == 0 || h == 0)
        return false;
    width = w;
    height = h;
    return true;
}

bool ReadBmpHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    if (d == nullptr || n < 26 || d[0] != 'B' || d[1] != 'M')
        return false;
    const std::uint32_t dibSize = Le32(d + 14);
    // A 12-byte DIB header stores 16-bit sizes at 18 and 20. Larger headers store signed 32-bit
    // sizes, and DIB sizes from 13 to 39 are rejected.
    if (dibSize == 12) {
        const std::uint32_t w = Le16(d + 18);
        const std::uint32_t h = Le16(d + 20);
        if (w == 0 || h == 0)
            return false;
        width = w;
        height = h;
        return true;
    }
    if (dibSize < 40 || n < 30)
        return false;
    const std::int64_t sw = static_cast<std::int32_t>(Le32(d + 18));
    const std::int64_t sh = static_cast<std::int32_t>(Le32(d + 22));
    // The absolute value turns a top-down height such as -480 into 480. INT32_MIN becomes
    // 2147483648, which exceeds the cap and is rejected.
    const std::uint64_t w = static_cast<std::uint64_t>(std::llabs(sw));
    const std::uint64_t h = static_cast<std::uint64_t>(std::llabs(sh));
    if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension)
        return false;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return true;
}

// Stricter check run after a successful ReadBmpHeaderSize, comparing the header with fileSize. For
// headers other than 12 bytes, it also requires one plane, a listed bit count and a compression
// value no greater than 6.
bool ValidateBmpLayout(const std::uint8_t* d, std::size_t n, std::uint64_t fileSize) {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!ReadBmpHeaderSize(d, n, w, h) || fileSize < 26)
        return false;
    const std::uint32_t fileSizeField = Le32(d + 2);
    // A zero size field is allowed; a non-zero one must not exceed the real size.
    if (fileSizeField != 0 && fileSizeField > fileSize)
        return false;
    const std::uint32_t dibSize = Le32(d + 14);
    if (dibSize != 12 && dibSize != 40 && dibSize != 108 && dibSize != 124)
        return false;
    const std::uint64_t dataOffset = Le32(d + 10);
    if (dataOffset < dibSize + 14ull || dataOffset > fileSize)
        return false;
    if (dibSize == 12)
        return true;
    if (n < 34)
        return false;
    if (Le16(d + 26) != 1)
        return false;
    const std::uint16_t bits = Le16(d + 28);
    if (!IsValidBitCount(bits))
        return false;
    const std::uint32_t compression = Le32(d + 30);
    if (compression > 6)
        return false;
    if (compression == 0) {
        if (n < 38)
            return false;
        // Rows are padded to 4-byte multiples. For example, 24 bits at width 3 gives (72+31)/32 =
        // 3 words, so 12 bytes per row; height 2 then needs 24 bytes.
        const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(bits) * w + 31) / 32) * 4;
        const std::uint64_t pixelBytes = rowBytes * h;
        if (pixelBytes == 0 || pixelBytes > fileSize)
            return false;
        const std::uint32_t imageSizeField = Le32(d + 34);
        // A zero image-size field is accepted; otherwise it must equal the computed size exactly.
        if (imageSizeField != 0 && imageSizeField != pixelBytes)
            return false;
        // Writers often pad the file after the pixel data; only data that would run past the end fails.
        if (dataOffset + pixelBytes > fileSize)
            return false;
    }
    return true;
}

// Walks the RIFF chunks from offset 12. Each chunk has a 4-byte id and a 4-byte little-endian
// size, and its data is padded to an even length. The first VP8X, "VP8 " or VP8L chunk that
// matches gives the size. A chunk that runs past the buffer fails, and offset grows by at least 8
// on each turn, so the loop ends.
bool ReadWebpHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    if (d == nullptr || n < 30 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0) {
        return false;
    }
    std::uint64_t offset = 12;
    while (true) {
        if (offset + 8 > n)
            return false;
        const std::uint8_t* chunk = d + offset;
        const std::uint64_t chunkSize = Le32(chunk + 4);
        const std::uint64_t dataStart = offset + 8;
        if (dataStart + chunkSize > n)
            return false;
        const std::uint8_t* data = d + dataStart;
        if (std::memcmp(chunk, "VP8X", 4) == 0 && chunkSize >= 10) {
            // Width and height are stored minus one as 24-bit values at data+4 and data+7, so the
            // largest is 2^24.
            width = 1 + Le24(data + 4);
            height = 1 + Le24(data + 7);
            return true;
        }
        if (std::memcmp(chunk, "VP8 ", 4) == 0 && chunkSize >= 10 && data[3] == 0x9D && data[4] == 0x01 &&
            data[5] == 0x2A) {
            // Only the low 14 bits of each 16-bit field are kept as the size.
            const std::uint32_t w = Le16(data + 6) & 0x3FFF;
            const std::uint32_t h = Le16(data + 8) & 0x3FFF;
            if (w == 0 || h == 0)
                return false;
            width = w;
            height = h;
            return true;
        }
        if (std::memcmp(chunk, "VP8L", 4) == 0 && chunkSize >= 5 && data[0] == 0x2F) {
            // Width minus one is 14 bits from data[1] and the low 6 bits of data[2]. Height minus
            // one is 14 bits from the top 2 bits of data[2], data[3] and the low 4 bits of
            // data[4]. For example, data[1]=0xFF and data[2]=0x00 gives width 256.
            width = 1 + (data[1] | (static_cast<std::uint32_t>(data[2] & 0x3F) << 8));
            height =
                1 + ((static_cast<std::uint32_t>(data[2]) >> 6) | (static_cast<std::uint32_t>(data[3]) << 2) |
                     (static_cast<std::uint32_t>(data[4] & 0x0F) << 10));
            return true;
        }
        // An odd size adds one pad byte: size 5 puts the next chunk 14 bytes after this one.
        offset = dataStart + chunkSize + (chunkSize & 1);
    }
}

std::uint32_t ReadTiffUInt32(const std::uint8_t* bytes, bool littleEndian) {
    return littleEndian ? Le32(bytes) : Be32(bytes);
}

// The byte order comes from II or MM, and the value 42 must follow. The first directory offset is
// read at 4, and its 12-byte entries are scanned for tags 256 (width) and 257 (height). A
// directory or entry outside the buffer fails, for example one beyond the 1 MiB head.
bool ReadTiffHeaderSize(const std::uint8_t* d, std::size_t n, std::uint32_t& width, std::uint32_t& height) {
    if (d == nullptr || n < 8)
        return false;
    bool little = false;
    if (d[0] == 'I' && d[1] == 'I') {
        little = true;
    } else if (!(d[0] == 'M' && d[1] == 'M')) {
        return false;
    }
    auto u16 = [little](const std::uint8_t* p) { return little ? Le16(p) : Be16(p); };
    if (u16(d + 2) != 42)
        return false;
    const std::uint64_t ifd = ReadTiffUInt32(d + 4, little);
    if (ifd + 2 > n)
        return false;
    const std::uint32_t count = u16(d + ifd);
    if (count == 0)
        return false;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + 12ull * i;
        if (entry + 12 > n)
            return false;
        const std::uint8_t* e = d + entry;
        const std::uint16_t tag = u16(e);
        const std::uint16_t type = u16(e + 2);
        // The entry's count field must be non-zero. Type 3 is read as 16-bit and type 4 as 32-bit;
        // other types are skipped.
        if ((tag == 256 || tag == 257) && ReadTiffUInt32(e + 4, little) != 0) {
            std::uint32_t value = 0;
            if (type == 3) {
                value = u16(e + 8);
            } else if (type == 4) {
                value = ReadTiffUInt32(e + 8, little);
            } else {
                continue;
            }
            (tag == 256 ? w : h) = value;
        }
        // Returns as soon as both values have been seen, whatever their order in the directory.
        if (w != 0 && h != 0) {
            // 32-bit values may exceed the int32 cap, so they are rejected here.
            if (w > kMaxDimension || h > kMaxDimension)
                return false;
            width = w;
            height = h;
            return true;
        }
    }
    return false;
}

ImageHeaderSize ReadImageHeaderSize(const std::filesystem::path& path, const std::uint8_t* data,
                                    std::size_t size) {
    // A null pointer is treated as an empty buffer, so a supported extension gives Invalid.
    if (data == nullptr)
        size = 0;
    // The buffer's own size serves as the file size, so a BMP whose declared sizes exceed the
    // buffer is Invalid.
    return DispatchHeaderSize(CommonUnit::LowerExtensionWithoutDot(path), data, size, size);
}

ImageHeaderSize ReadImageHeaderSize(const std::filesystem::path& path,
                                    const std::vector<std::uint8_t>& bytes) {
    return ReadImageHeaderSize(path, bytes.data(), bytes.size());
}

// A missing, unreadable or empty file is Invalid even for an unsupported extension. For BMP, the
// size on disk replaces the head size, so a file larger than 1 MiB still passes the layout check.
ImageHeaderSize ReadImageHeaderSizeFromFile(const std::filesystem::path& path) {
    std::vector<std::uint8_t> head;
    if (!ReadFileHead(path, kHeaderReadBytes, head) || head.empty())
        return InvalidSize();
    const std::string ext = CommonUnit::LowerExtensionWithoutDot(path);
    std::uint64_t layoutSize = head.size();
    if (ext == "bmp") {
        std::error_code ec;
        const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
        if (ec)
            return InvalidSize();
        layoutSize = fileSize;
    }
    return DispatchHeaderSize(ext, head.data(), head.size(), layoutSize);
}

// The outputs are zeroed first and stay zero on any failure. Only the format parser runs here, so
// BMP sizes are returned without the layout check.
bool ReadImageSizeFromFileHeader(const std::filesystem::path& path, int& width, int& height) {
    width = 0;
    height = 0;
    std::vector<std::uint8_t> head;
    if (!ReadFileHead(path, kHeaderReadBytes, head) || head.empty())
        return false;
    const std::string ext = CommonUnit::LowerExtensionWithoutDot(path);
    const HeaderReader reader = HeaderReaderFor(ext);
    if (reader == nullptr)
        return false;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!reader(head.data(), head.size(), w, h))
        return false;
    // The cap keeps the casts to int from overflowing.
    if (w > kMaxDimension || h > kMaxDimension)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace DP
