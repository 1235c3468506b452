#pragma once

// Looks at image files before any pixel decoding: the quick signature probe and the header size readers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DP {

enum QuickProbeRejectCode : std::int32_t {
    kQuickProbeAccepted = 0,
    kQuickProbeIoError = 1,
    kQuickProbeTooSmall = 2,
    kQuickProbeCorrupt = 3,
    kQuickProbeFormatMismatch = 4,    // reserved: the probe does not produce it
    kQuickProbeUnknownSignature = 5,  // reserved: the probe does not produce it
};

struct QuickProbeResult {
    std::int32_t code = kQuickProbeAccepted;  // a QuickProbeRejectCode
    std::string message;                      // empty when accepted
};

// Log word of a reject code: "io_error", "too_small", "corrupt", "format_mismatch", "unknown_sig";
// "unknown" for any other value.
const char* QuickProbeReasonWord(std::int32_t code);

enum class ImageHeaderSizeStatus : std::int32_t {
    Ok = 0,
    Invalid = 1,       // data missing, unreadable or malformed
    SizeNotFound = 2,  // JPEG or TIFF signature present, no size in the bytes at hand
    Unsupported = 3,   // no reader for the extension
};

struct ImageHeaderSize {
    ImageHeaderSizeStatus status = ImageHeaderSizeStatus::Invalid;
    std::uint32_t width = 0;  // both 0 unless status is Ok
    std::uint32_t height = 0;
};

// Checks the first bytes of a common raster file against its extension; other extensions are accepted
// without opening the file. Rejects are logged once, here.
QuickProbeResult QuickProbeImageFile(const std::filesystem::path& path, std::uint64_t recordedSize);
// The signature test on bytes already read; lowerExtWithDot is e.g. ".jpg".
QuickProbeResult ValidateImageHeader(const std::filesystem::path& path, const std::string& lowerExtWithDot,
                                     const std::uint8_t* header, std::size_t headerCount,
                                     std::uint64_t recordedSize);

// Width and height from header bytes; the path serves only for its extension.
ImageHeaderSize ReadImageHeaderSize(const std::filesystem::path& path, const std::uint8_t* data,
                                    std::size_t size);
ImageHeaderSize ReadImageHeaderSize(const std::filesystem::path& path,
                                    const std::vector<std::uint8_t>& bytes);
// The same on the first MiB of the file.
ImageHeaderSize ReadImageHeaderSizeFromFile(const std::filesystem::path& path);
// Width and height from the first MiB of the file (set to 0 first); false when not found.
bool ReadImageSizeFromFileHeader(const std::filesystem::path& path, int& width, int& height);

bool ReadJpegHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                        std::uint32_t& height);
bool ReadPpmHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                       std::uint32_t& height);
bool ReadPngHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                       std::uint32_t& height);
bool ReadGifHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                       std::uint32_t& height);
bool ReadBmpHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                       std::uint32_t& height);
bool ReadWebpHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                        std::uint32_t& height);
bool ReadTiffHeaderSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width,
                        std::uint32_t& height);
// Layout of a BMP of fileSize bytes; trailing bytes after the pixel data are allowed.
bool ValidateBmpLayout(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize);
// A decimal PNM header integer at pos (advanced past it), skipping white space and comments.
bool ReadPnmInteger(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::uint32_t& value);
std::uint32_t ReadTiffUInt32(const std::uint8_t* bytes, bool littleEndian);

}  // namespace DP
