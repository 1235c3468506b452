#pragma once

// Looks at image files before any pixel decoding: the quick signature probe, the header size readers and
// the reader stage that feeds whole files to the decode workers.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/pipeline_records.h"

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

// One entry of the reader queue: the input entry's fields and the whole file.
struct RawImageItem {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::string hashText;
    std::vector<std::uint8_t> bytes;
};

// Everything the reader stage works on; the pipeline engine owns all of it. Counters may be null.
struct ImageReaderContext {
    const std::vector<FileEntry>* input = nullptr;
    std::deque<RawImageItem>* queue = nullptr;
    std::mutex* queueMutex = nullptr;
    std::condition_variable* queueCv = nullptr;
    std::uint64_t maxQueuedItems = 8;
    std::uint64_t maxQueuedBytes = 0;  // 0: no byte budget
    std::uint64_t maxFileBytes = 0;    // 0: no size limit
    std::atomic<std::uint64_t>* nextIndex = nullptr;
    std::atomic<bool>* readerDone = nullptr;
    // Set by the engine on cancel or shutdown; written and read under queueMutex while waiting.
    std::atomic<bool>* stopRequested = nullptr;

    std::atomic<std::uint64_t>* reader_us = nullptr;
    std::atomic<std::uint64_t>* reader_bytes = nullptr;
    std::atomic<std::uint64_t>* reader_items = nullptr;
    std::atomic<std::uint64_t>* reader_skipped_large = nullptr;
    std::atomic<std::uint64_t>* raw_queue_peak = nullptr;
    std::atomic<std::uint64_t>* queuedBytes = nullptr;  // bytes now queued
    std::atomic<std::uint64_t>* raw_queued_bytes_peak = nullptr;
    std::atomic<std::uint64_t>* quick_probe_rejected = nullptr;
    std::atomic<std::uint64_t>* quick_probe_io = nullptr;
    std::atomic<std::uint64_t>* quick_probe_too_small = nullptr;
    std::atomic<std::uint64_t>* quick_probe_corrupt = nullptr;
    std::atomic<std::uint64_t>* quick_probe_mismatch = nullptr;
    std::atomic<std::uint64_t>* quick_probe_unknown = nullptr;
};

// Largest file the reader stage queues.
inline constexpr std::uint64_t kReaderMaxFileBytes = 16ull * 1024 * 1024;

// Checks the first bytes of a common raster file against its extension; other extensions are accepted
// without opening the file. Rejects are logged once, here.
QuickProbeResult QuickProbeImageFile(const std::filesystem::path& path, std::uint64_t recordedSize);
// The signature test on bytes already read; lowerExtWithDot is e.g. ".jpg".
QuickProbeResult ValidateImageHeader(const std::filesystem::path& path, const std::string& lowerExtWithDot,
                                     const std::uint8_t* header, std::size_t headerCount,
                                     std::uint64_t recordedSize);

// Body of the pipeline's reader thread: probes and reads the input files into the queue until the input
// is exhausted or a stop is requested; sets readerDone and wakes all waiters at the end.
void RunImageReaderStage(ImageReaderContext& context);
// The whole file under the storage read guard; false when unreadable, empty or over maxFileBytes.
bool ReadWholeImageFile(ImageReaderContext& context, const std::filesystem::path& path,
                        std::vector<std::uint8_t>& bytes);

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
