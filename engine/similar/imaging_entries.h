#pragma once

// The image stack (libvips, LibRaw, libheif, OpenCV's DNN module, faiss) lives in a module of its own,
// libDeruravadImaging.so, loaded on first use; a run that decodes no image never maps it. The module
// fills one table of entry points and gets the few process-wide services it shares with the engine
// (the log, the storage read lock, the application data folder, the decoder's thread state) from the
// engine's host table. Both tables are plain function pointers; the module is never unloaded.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/common.h>

#include "similar/image_decoder.h"

namespace DP {

// Grown together with both tables and the decoder's thread state; a module of another version is refused.
inline constexpr int kImagingTableVersion = 2;
inline constexpr const char* kImagingModuleFileName = "libDeruravadImaging.so";
inline constexpr const char* kImagingEntryName = "DeruravadImagingEntries";

struct ImagingHost {
    int version = kImagingTableVersion;
    // One line in the engine log (nothing while logging is off).
    void (*log)(spdlog::level::level_enum level, const std::string& text) = nullptr;
    // The storage read lock: held on volumes other than solid state while a file is read.
    std::unique_lock<std::mutex> (*acquireStorageReadGuard)(const std::string& pathUtf8) = nullptr;
    bool (*isSolidState)(const std::string& pathUtf8) = nullptr;
    std::mutex& (*storageReadMutex)() = nullptr;
    std::filesystem::path (*appDataDir)() = nullptr;
    // The decoder's state of the calling thread.
    DecoderThreadState& (*threadState)() = nullptr;
};

// The output of one forward pass of a network.
struct NetOutput {
    bool floats = false;       // 32-bit floats in one continuous block
    std::int64_t rows = 0;     // first dimension
    std::int64_t total = 0;    // element count
    std::int64_t copyUs = 0;   // time taken to copy the values out
};

// How a forward pass failed.
enum class NetFailure : int { None = 0, Runtime = 1, Standard = 2, Unknown = 3 };

struct ImagingEntries {
    int version = kImagingTableVersion;

    // The decoder (see DPVipsImageDecoder).
    bool (*ensureVipsInitialized)() = nullptr;
    DecoderSettings (*getSettings)() = nullptr;
    void (*applyPipelineSettings)(int decodeMode, int vipsConcurrency) = nullptr;
    bool (*decodeThumbnail)(const std::filesystem::path& path, int width, int height, DPImageData& out) = nullptr;
    bool (*decodeThumbnailFromBuffer)(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                                      int width, int height, DPImageData& out) = nullptr;
    // RAW and HEIF sizes (the other kinds are read from their headers without the module).
    bool (*probeRawOrHeifSize)(const std::filesystem::path& path, int& width, int& height) = nullptr;

    // Writers: a picture as PNG or JPEG, a text tile as PNG; false with the library's text on failure.
    bool (*savePng)(const DPImageData& image, const std::filesystem::path& file, std::string* error) = nullptr;
    bool (*saveRgbJpeg)(const unsigned char* rgb, int width, int height, const std::filesystem::path& file) = nullptr;
    bool (*saveTextTile)(const std::string& text, int side, const std::string& font, double borderGrey,
                         int borderWidth, double textGrey, const std::filesystem::path& file,
                         std::string* error) = nullptr;

    // The network runtime: an opaque network made from ONNX bytes, its forward pass, its settings.
    std::string (*netRuntimeVersion)() = nullptr;
    std::filesystem::path (*netRuntimeModulePath)() = nullptr;
    void (*netSetThreads)(int threads) = nullptr;
    void* (*netCreate)(const std::string& onnxBytes, std::string* error) = nullptr;
    void (*netDestroy)(void* net) = nullptr;
    // Runs an [n, 3, height, width] float input; values gets the output when it is float and continuous.
    NetFailure (*netForward)(void* net, const float* input, const int shape[4], const std::string& inputName,
                             const std::string& outputName, NetOutput* output, std::vector<float>* values,
                             std::string* error, int* errorCode) = nullptr;

    // Inner-product vector indexes: HNSW (hnswM > 0) or exact; searches fill distances and labels.
    void* (*indexCreate)(std::size_t dimension, int hnswM, int efSearch) = nullptr;
    void (*indexDestroy)(void* index) = nullptr;
    void (*indexAdd)(void* index, std::int64_t n, const float* vectors) = nullptr;
    void (*indexSearch)(void* index, std::int64_t n, const float* queries, std::int64_t k, float* distances,
                        std::int64_t* labels) = nullptr;
    // Every neighbour with a score above radius: query q's hits are lims[q] .. lims[q + 1].
    void (*indexRangeSearch)(void* index, std::int64_t n, const float* queries, float radius,
                             std::vector<std::size_t>* lims, std::vector<std::int64_t>* labels,
                             std::vector<float>* distances) = nullptr;
};

// The module's entry point.
using ImagingEntryFunction = const ImagingEntries* (*)(const ImagingHost* host);

// The module's table, loaded on first use: beside the library holding the engine, then beside the
// executable. Null when it cannot be loaded; ImagingLoadError then names the reason in one line.
const ImagingEntries* Imaging();
std::string ImagingLoadError();

}  // namespace DP
