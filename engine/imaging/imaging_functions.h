/*
 * Declares the functions that fill the module's entry table: decoder control, image writers,
 * network runtime and vector indexes, plus access to the engine's services. Networks and indexes
 * travel as void pointers made only by their Create function and freed only by the matching
 * Destroy. A network pointer holds a cv::dnn::Net and an index pointer holds a faiss::Index. The
 * decoder functions share process-wide settings guarded by one mutex.
 */
#pragma once

// The functions behind the image module's entry table, and the engine services the module was given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "similar/imaging_entries.h"

namespace DP::imaging {

// The engine's services; until the entry is called, a stand-in with its own thread state and no log.
const ImagingHost& Host();
// Stores the pointer without copying it.
void SetHost(const ImagingHost* host);
void Log(spdlog::level::level_enum level, const std::string& text);

// The decoder.
bool EnsureVipsInitialized();
DecoderSettings GetSettings();
// Starts libvips first. The concurrency reaches libvips only when it differs from the stored value
// and libvips is running; both values are always stored.
void ApplyPipelineSettings(int decodeMode, int vipsConcurrency);
bool DecodeThumbnail(const std::filesystem::path& path, int width, int height, DPImageData& out);
bool DecodeThumbnailFromBuffer(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, int width,
                               int height, DPImageData& out);
bool ProbeRawOrHeifSize(const std::filesystem::path& path, int& width, int& height);

// Writers.
bool SavePng(const DPImageData& image, const std::filesystem::path& file, std::string* error);
bool SaveRgbJpeg(const unsigned char* rgb, int width, int height, const std::filesystem::path& file);
bool SaveTextTile(const std::string& text, int side, const std::string& font, double borderGrey, int borderWidth,
                  double textGrey, const std::filesystem::path& file, std::string* error);

// The network runtime.
std::string NetRuntimeVersion();
std::filesystem::path NetRuntimeModulePath();
void NetSetThreads(int threads);
// Returns null and writes *error on failure; error must not be null.
void* NetCreate(const std::string& onnxBytes, std::string* error);
void NetDestroy(void* net);
NetFailure NetForward(void* net, const float* input, const int shape[4], const std::string& inputName,
                      const std::string& outputName, NetOutput* output, std::vector<float>* values,
                      std::string* error, int* errorCode);

// Vector indexes.
void* IndexCreate(std::size_t dimension, int hnswM, int efSearch);
void IndexDestroy(void* index);
// vectors holds n vectors of the index's dimension, one after another.
void IndexAdd(void* index, std::int64_t n, const float* vectors);
void IndexSearch(void* index, std::int64_t n, const float* queries, std::int64_t k, float* distances,
                 std::int64_t* labels);
// lims receives n + 1 offsets: the hits of query i lie in labels and distances from lims[i] up to
// lims[i + 1].
void IndexRangeSearch(void* index, std::int64_t n, const float* queries, float radius,
                      std::vector<std::size_t>* lims, std::vector<std::int64_t>* labels,
                      std::vector<float>* distances);

}  // namespace DP::imaging
