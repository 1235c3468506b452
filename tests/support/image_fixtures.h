/*
 * Builds image files for tests. MakeImage fills a sample buffer from a per-pixel function and
 * wraps a vips copy of it, tagged with an interpretation chosen from its depth and band count, and
 * the halves and gradient patterns use it. MakeBmp writes BMP bytes by hand under BmpOptions.
 * tiff::Ifd collects entries and tiff::Write lays out a little-endian TIFF: the strip payloads
 * come first, then each IFD with its out-of-line values right after it. MakeDng combines a
 * vips-encoded JPEG preview in IFD0 with a 16-bit raw sub-IFD.
 */
#pragma once

// Image files for the decoder tests and benchmarks, made with libvips and two small writers (BMP and DNG)
// of our own.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "test_support.h"

namespace fixtures {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr Rgb kRed{220, 30, 30};
inline constexpr Rgb kBlue{30, 30, 220};

// Owns a VipsImage made by the fixture code.
class Image {
public:
    // Takes over one reference; a null image, as vips returns on failure, throws with the vips
    // error text.
    explicit Image(VipsImage* image) : image_(image) {
        if (!image_)
            throw std::runtime_error(std::string("vips: ") + vips_error_buffer());
    }
    ~Image() {
        if (image_)
            g_object_unref(image_);
    }
    // The moved-from object is left null, so only one destructor drops the reference.
    Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    VipsImage* get() const { return image_; }

private:
    VipsImage* image_;
};

// For vips calls that return 0 on success; any other code throws with the vips error text.
inline void Check(int rc) {
    if (rc != 0)
        throw std::runtime_error(std::string("vips: ") + vips_error_buffer());
}

// Pixels from a function of (x, y, band); bands values per pixel, 8 or 16 bits.
inline Image MakeImage(int width, int height, int bands, bool sixteenBit,
                       const std::function<int(int, int, int)>& value) {
    const int bytes = sixteenBit ? 2 : 1;
    // One sample per band per pixel at 1 or 2 bytes, e.g. 4x2 RGB at 16 bits takes 4*2*3*2 = 48
    // bytes.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * bands * bytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) {
                // i counts samples in row-major, band-interleaved order; 16-bit samples sit at
                // byte 2*i in native byte order.
                const std::size_t i = (static_cast<std::size_t>(y) * width + x) * bands + b;
                const int v = value(x, y, b);
                if (sixteenBit) {
                    const auto w = static_cast<std::uint16_t>(v);
                    std::memcpy(&data[2 * i], &w, 2);
                } else {
                    // Values are cut to the low 8 bits, e.g. 300 is stored as 44.
                    data[i] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    // The buffer is copied into the image, so the local vector may go when this function returns.
    Image image(vips_image_new_from_memory_copy(data.data(), data.size(), width, height, bands,
                                                sixteenBit ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR));
    // 16-bit images become RGB16 with 3 or more bands and GREY16 otherwise; 8-bit images become
    // sRGB, or B_W with fewer than 3 bands.
    if (sixteenBit)
        image.get()->Type = bands >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16;
    else if (bands < 3)
        image.get()->Type = VIPS_INTERPRETATION_B_W;
    else
        image.get()->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

// Left half red, right half blue.
inline Image MakeHalves(int width, int height) {
    return MakeImage(width, height, 3, false, [width](int x, int, int b) {
        // Integer halving: with width 5, columns 0 and 1 are red and 2 to 4 blue.
        const Rgb c = x < width / 2 ? kRed : kBlue;
        return b == 0 ? c.r : (b == 1 ? c.g : c.b);
    });
}

inline Image MakeGradient(int width, int height, int bands = 3) {
    return MakeImage(width, height, bands, false, [width, height](int x, int y, int b) {
        // Example at width 100, height 100, x 50, y 50, band 1: 127 + 48 + 60 = 235.
        return (x * 255 / width + y * 97 / height + b * 60) % 256;
    });
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    return dptest::ReadFile(path);
}

inline void Truncate(const std::filesystem::path& path, std::size_t keep) {
    std::string bytes = ReadBytes(path);
    // A keep beyond the file's size leaves the file as it was.
    bytes.resize(std::min(keep, bytes.size()));
    dptest::WriteFile(path, bytes);
}

inline void Append(const std::filesystem::path& path, const std::string& tail) {
    dptest::WriteFile(path, ReadBytes(path) + tail);
}

inline std::vector<std::uint8_t> ToVector(const std::string& s) {
    return {s.begin(), s.end()};
}

// ---- BMP ------------------------------------------------------------------------------------------------

struct BmpOptions {
    int bits = 24;  // 1, 4, 8, 16 (565 bit fields), 24, 32
    bool topDown = false;
    bool coreHeader = false;  // 12-byte header (24-bit only)
    std::size_t trailingBytes = 0;
    // The 16-bit case ignores this and always writes 3, the code for its bit-field masks.
    std::uint32_t compression = 0;  // written as is; 1 (RLE8) gives an unsupported file
};

// Writes the low `bytes` bytes of value, least significant first; higher bytes are dropped.
inline void PutLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A BMP of the halves pattern: palettes hold red at 0 and blue at 1.
inline std::string MakeBmp(int width, int height, const BmpOptions& o) {
    const int bits = o.bits;
    const bool palette = bits <= 8;
    const bool fields = bits == 16;
    const std::uint32_t dibSize = o.coreHeader ? 12 : 40;
    const std::uint32_t paletteBytes = palette ? (1u << bits) * 4 : 0;
    const std::uint32_t maskBytes = fields ? 12 : 0;
    // Pixel data starts after the 14-byte file header, the DIB header, the palette and the masks:
    // 54 for 24-bit, 1078 for 8-bit (256*4 palette bytes), 66 for 16-bit.
    const std::uint32_t offset = 14 + dibSize + paletteBytes + maskBytes;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120+31)/32 = 4
    // words, so 16 bytes.
    const std::uint32_t stride = ((bits * width + 31) / 32) * 4;
    const std::uint32_t pixelBytes = stride * height;
    std::string out = "BM";
    // The stored file size counts the trailing bytes appended at the end.
    PutLe(out, offset + pixelBytes + o.trailingBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, offset, 4);
    PutLe(out, dibSize, 4);
    // The 12-byte header has 16-bit width and height fields and no compression, so topDown and
    // compression have no effect there.
    if (o.coreHeader) {
        PutLe(out, width, 2);
        PutLe(out, height, 2);
        PutLe(out, 1, 2);
        PutLe(out, bits, 2);
    } else {
        PutLe(out, static_cast<std::uint32_t>(width), 4);
        // A negative height marks top-down order; every row holds the same pattern, so only the
        // header changes.
        PutLe(out, static_cast<std::uint32_t>(o.topDown ? -height : height), 4);
        PutLe(out, 1, 2);
        PutLe(out, bits, 2);
        PutLe(out, fields ? 3 : o.compression, 4);
        PutLe(out, pixelBytes, 4);
        PutLe(out, 2835, 4);
        PutLe(out, 2835, 4);
        PutLe(out, 0, 4);
        PutLe(out, 0, 4);
    }
    if (palette) {
        // Every palette slot is written, BGR plus a zero byte; only indices 0 and 1 are used by
        // the pixels.
        for (std::uint32_t i = 0; i < (1u << bits); ++i) {
            const Rgb c = i == 0 ? kRed : (i == 1 ? kBlue : Rgb{0, 0, 0});
            out.push_back(static_cast<char>(c.b));
            out.push_back(static_cast<char>(c.g));
            out.push_back(static_cast<char>(c.r));
            out.push_back(0);
        }
    }
    if (fields) {
        PutLe(out, 0xF800, 4);
        PutLe(out, 0x07E0, 4);
        PutLe(out, 0x001F, 4);
    }
    for (int row = 0; row < height; ++row) {
        std::string line(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            const Rgb c = left ? kRed : kBlue;
            if (palette) {
                const unsigned index = left ? 0 : 1;
                const int bit = x * bits;
                // Packs indices from the most significant bit: at 4 bits x 0 shifts by 4 and x 1
                // by 0 in byte 0; at 1 bit x 3 shifts by 4.
                line[bit / 8] = static_cast<char>(line[bit / 8] | (index << (8 - bits - bit % 8)));
            } else if (bits == 16) {
                const std::uint16_t v =
                    static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
                line[2 * x] = static_cast<char>(v & 0xFF);
                line[2 * x + 1] = static_cast<char>(v >> 8);
            } else {
                // Step 3 for 24 bits and 4 for 32; the fourth byte of a 32-bit pixel stays zero.
                const int step = bits / 8;
                line[step * x] = static_cast<char>(c.b);
                line[step * x + 1] = static_cast<char>(c.g);
                line[step * x + 2] = static_cast<char>(c.r);
            }
        }
        out += line;
    }
    out.append(o.trailingBytes, '\0');
    return out;
}

// ---- DNG ------------------------------------------------------------------------------------------------

namespace tiff {

// data holds the already little-endian encoded values; count is the number of values, not bytes.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string data;
};

struct Ifd {
    std::vector<Entry> entries;
    // Write fills each IFD's tag 273 value with this payload's offset, overwriting whatever was
    // set.
    std::string payload;  // the one strip; tag 273 is pointed at it

    void Short(std::uint16_t tag, std::vector<std::uint16_t> values) {
        Entry e{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
        for (auto v : values)
            PutLe(e.data, v, 2);
        entries.push_back(std::move(e));
    }
    void Long(std::uint16_t tag, std::vector<std::uint32_t> values) {
        Entry e{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
        for (auto v : values)
            PutLe(e.data, v, 4);
        entries.push_back(std::move(e));
    }
    void Byte(std::uint16_t tag, std::vector<std::uint8_t> values) {
        entries.push_back(
            Entry{tag, 1, static_cast<std::uint32_t>(values.size()), {values.begin(), values.end()}});
    }
    // The count includes the terminating NUL that is appended to the text.
    void Ascii(std::uint16_t tag, const std::string& text) {
        entries.push_back(Entry{tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0'});
    }
    // type is passed through (5 and 10 are used below); each pair is stored as numerator then
    // denominator, 8 bytes.
    void Rational(std::uint16_t tag, std::uint16_t type,
                  std::vector<std::pair<std::int32_t, std::int32_t>> values) {
        Entry e{tag, type, static_cast<std::uint32_t>(values.size()), {}};
        for (auto [n, d] : values) {
            PutLe(e.data, static_cast<std::uint32_t>(n), 4);
            PutLe(e.data, static_cast<std::uint32_t>(d), 4);
        }
        entries.push_back(std::move(e));
    }
};

// Overwrites four bytes in place at `at`, which must already exist.
inline void Set32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Little-endian TIFF: ifds[0] is IFD0, the others its sub-IFDs (tag 330).
inline std::string Write(std::vector<Ifd> ifds) {
    std::string out = "II";
    PutLe(out, 42, 2);
    // Placeholder for the IFD0 offset, filled once IFD positions are known.
    PutLe(out, 0, 4);
    std::vector<std::uint32_t> payloadAt(ifds.size());
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        // Payloads and IFDs start on even offsets, so a pad byte goes in after odd lengths.
        if (out.size() % 2)
            out.push_back('\0');
        payloadAt[i] = static_cast<std::uint32_t>(out.size());
        out += ifds[i].payload;
    }
    if (out.size() % 2)
        out.push_back('\0');
    if (ifds.size() > 1)
        ifds[0].Long(330, std::vector<std::uint32_t>(ifds.size() - 1, 0));
    std::vector<std::uint32_t> ifdAt(ifds.size());
    std::size_t cursor = out.size();
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        Ifd& f = ifds[i];
        for (Entry& e : f.entries) {
            if (e.tag == 273) {
                e.data.clear();
                PutLe(e.data, payloadAt[i], 4);
            }
        }
        // Entries are sorted by ascending tag, as TIFF directories require, before sizes are
        // taken.
        std::sort(f.entries.begin(), f.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::size_t extra = 0;
        for (const Entry& e : f.entries) {
            if (e.data.size() > 4)
                extra += e.data.size() + e.data.size() % 2;
        }
        ifdAt[i] = static_cast<std::uint32_t>(cursor);
        // Each IFD takes a 2-byte count, 12 bytes per entry, a 4-byte next offset and its extra
        // data: 3 entries with one 6-byte value take 2 + 36 + 4 + 6 = 48 bytes.
        cursor += 2 + 12 * f.entries.size() + 4 + extra;
    }
    for (Entry& e : ifds[0].entries) {
        if (e.tag == 330) {
            e.data.clear();
            // With one sub-IFD the list is 4 bytes and fits inline; the table's size is unchanged
            // from the placeholder.
            for (std::size_t i = 1; i < ifds.size(); ++i)
                PutLe(e.data, ifdAt[i], 4);
        }
    }
    Set32(out, 4, ifdAt[0]);
    for (Ifd& f : ifds) {
        // Out-of-line values of this IFD start right after its own table and next-IFD offset.
        const std::size_t extraAt = out.size() + 2 + 12 * f.entries.size() + 4;
        PutLe(out, f.entries.size(), 2);
        std::string extra;
        for (const Entry& e : f.entries) {
            PutLe(out, e.tag, 2);
            PutLe(out, e.type, 2);
            PutLe(out, e.count, 4);
            if (e.data.size() <= 4) {
                std::string inline_ = e.data;
                inline_.resize(4, '\0');
                out += inline_;
            } else {
                PutLe(out, extraAt + extra.size(), 4);
                extra += e.data;
                if (extra.size() % 2)
                    extra.push_back('\0');
            }
        }
        // Every next-IFD offset is 0, so sub-IFDs are reached only through tag 330.
        PutLe(out, 0, 4);
        out += extra;
    }
    return out;
}

}  // namespace tiff

inline std::string JpegBytes(const Image& image) {
    void* buffer = nullptr;
    size_t length = 0;
    // vips allocates the encoded buffer; it is copied into the string and freed with g_free.
    Check(vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 90, nullptr));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// A DNG whose raw data is bright on the left half and dark on the right, with an embedded JPEG preview of
// the halves pattern (red left, blue right) and the given EXIF orientation.
inline std::string MakeDng(int previewWidth, int previewHeight, int orientation, int rawWidth = 640,
                           int rawHeight = 480) {
    // The preview always uses the halves pattern at the preview size; orientation only sets a
    // stored value.
    const std::string jpeg = JpegBytes(MakeHalves(previewWidth, previewHeight));
    tiff::Ifd ifd0;
    ifd0.Long(254, {1});
    ifd0.Long(256, {static_cast<std::uint32_t>(previewWidth)});
    ifd0.Long(257, {static_cast<std::uint32_t>(previewHeight)});
    ifd0.Short(258, {8, 8, 8});
    ifd0.Short(259, {7});
    ifd0.Short(262, {6});
    ifd0.Ascii(271, "Fixture");
    ifd0.Ascii(272, "Fixture DNG");
    // Placeholder; Write points it at the JPEG payload.
    ifd0.Long(273, {0});
    ifd0.Short(274, {static_cast<std::uint16_t>(orientation)});
    ifd0.Short(277, {3});
    ifd0.Long(278, {static_cast<std::uint32_t>(previewHeight)});
    // The byte count matches the JPEG payload exactly.
    ifd0.Long(279, {static_cast<std::uint32_t>(jpeg.size())});
    ifd0.Byte(50706, {1, 4, 0, 0});
    ifd0.Ascii(50708, "Fixture DNG");
    ifd0.Rational(50721, 10, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
    ifd0.Rational(50728, 5, {{1, 1}, {1, 1}, {1, 1}});
    ifd0.Short(50778, {21});
    ifd0.payload = jpeg;

    tiff::Ifd raw;
    raw.Long(254, {0});
    raw.Long(256, {static_cast<std::uint32_t>(rawWidth)});
    raw.Long(257, {static_cast<std::uint32_t>(rawHeight)});
    raw.Short(258, {16});
    raw.Short(259, {1});
    raw.Short(262, {32803});
    raw.Long(273, {0});
    raw.Short(277, {1});
    raw.Long(278, {static_cast<std::uint32_t>(rawHeight)});
    // Two bytes per raw sample, e.g. 640*480*2 = 614400.
    raw.Long(279, {static_cast<std::uint32_t>(rawWidth * rawHeight * 2)});
    raw.Short(33421, {2, 2});
    raw.Byte(33422, {0, 1, 1, 2});
    raw.Long(50717, {4095});
    raw.payload.reserve(static_cast<std::size_t>(rawWidth) * rawHeight * 2);
    for (int y = 0; y < rawHeight; ++y) {
        for (int x = 0; x < rawWidth; ++x)
            PutLe(raw.payload, x < rawWidth / 2 ? 3500 : 300, 2);
    }
    // IFD0 goes first, so the raw IFD becomes its only sub-IFD.
    return tiff::Write({ifd0, raw});
}

}  // namespace fixtures
