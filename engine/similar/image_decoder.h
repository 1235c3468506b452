#pragma once

// The image decoder: any raster, HEIF or camera RAW file (or its bytes in memory) into a small 8-bit sRGB
// picture of exactly the requested size, over libvips and LibRaw. Failures return false and leave one
// line of text in the calling thread's last-error slot (TakeLastError); nothing throws for a bad file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace DP {

// A decoded 8-bit picture: rows top to bottom, pixels interleaved, no row padding.
struct DPImageData {
    int width = 0;
    int height = 0;
    int channels = 3;  // 3 (R, G, B) after a decode; more only for sources with extra bands
    std::shared_ptr<unsigned char> pixels;  // width * height * channels bytes, released with g_free
};

// Geometry strategy of the decoder ("quality" and "fast" on the command line).
enum class DecodeMode : int {
    Quality = 0,  // thumbnail at up to twice the target, then the decoder's own resize and crop
    Fast = 1,     // libvips makes the target size directly with a centre crop
};

// Process-wide settings, written by the pipeline set-up under the settings mutex.
struct DecoderSettings {
    int decodeMode = 0;
    int vipsConcurrency = 1;
};

// Which decode path a decode took; the pipeline copies them into its statistics.
struct DecodePathFlags {
    bool pathDecodeAttempted = false;
    bool pathDecodeOk = false;
    bool memoryFallbackAttempted = false;
    bool memoryFallbackOk = false;
    bool alphaFlattened = false;
    bool colorspaceConverted = false;
    bool fastThumbnailGeometry = false;
    bool qualityResizeGeometry = false;
    bool rawThumbnailAttempted = false;
    bool rawThumbnailSucceeded = false;
    bool rawFullDecodeUsed = false;
};

// Per-thread state of the decoder; read it on the thread that decoded.
struct DecoderThreadState {
    std::string lastError;
    bool faultFlag = false;
    bool pathFallbackFlag = false;  // never set by the decoder
    int sourceWidth = 0;  // size before fitting: RAW sensor size, else header size, else loaded size
    int sourceHeight = 0;
    int headerWidth = 0;  // size found by the header preflight
    int headerHeight = 0;
    DecodePathFlags flags;
    bool readFailed = false;  // the failed decode could not open or read the file
};

class DPVipsImageDecoder {
public:
    // The one process-wide instance.
    static DPVipsImageDecoder& Instance();

    // True when out holds a width x height 8-bit sRGB picture; out is changed only on success.
    bool DecodeThumbnail(const std::filesystem::path& path, int width, int height, DPImageData& out) const;
    // The same from the whole file in memory; path serves for the image kind and messages.
    bool DecodeThumbnailFromBuffer(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                                   int width, int height, DPImageData& out) const;
    // Size without a full decode; both set to 0 first; true when both are at least 1.
    bool ProbeImageSize(const std::filesystem::path& path, int& width, int& height) const;

    // The thread's last error text, cleared by the call.
    static std::string TakeLastError();
    static bool TakePathFallbackFlag();
    // Whether the thread's last decode failed because its file could not be opened or read (not because
    // the bytes did not decode); cleared by the call.
    static bool TakeReadFailure();
    // The thread's decode-path flags, cleared by the call.
    static DecodePathFlags TakeDecodePathFlags();
    // The thread's source size (0 when unknown), cleared by the call.
    static void TakeSourceSize(int& width, int& height);
    // The calling thread's state.
    static DecoderThreadState& ThreadState();

    // Starts libvips once per process. False (and every later decode fails with "vips init failed") when
    // libvips could not start.
    static bool EnsureVipsInitialized();
    static int GetDecodeMode();
    static DecoderSettings GetSettings();
    // Pipeline set-up: stores the decode mode and hands the concurrency to libvips when it changed.
    static void ApplyPipelineSettings(int decodeMode, int vipsConcurrency);
};

}  // namespace DP
