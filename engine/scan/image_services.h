#pragma once

// What the scan engine needs of the image pipeline, reached through hooks that
// the similar-image layer installs (the scan engine does not link it). Unset
// hooks behave as "not available": probing fails, no pipeline is created.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline_records.h"

namespace DP {

// The embedding pipeline of one similar-image run.
class ImageEmbeddingPipeline {
public:
    virtual ~ImageEmbeddingPipeline() = default;
    virtual void SetProgressCallback(
        std::function<void(std::uint64_t done, std::uint64_t total)> callback) = 0;
    virtual void SetCancelCallback(std::function<bool()> callback) = 0;
    virtual bool Init(const std::filesystem::path& modelPath, const PipelineOptions& options) = 0;
    // Empty store path: features stay in memory.
    virtual void Run(std::vector<ImageEmbeddingRecord>& results, const std::vector<FileEntry>& entries,
                     const std::string& featureStorePath) = 0;
    virtual PipelineRunStats GetStats() const = 0;
};

struct ImagePipelineHooks {
    // Reads the image header only; true with both sizes set on success.
    std::function<bool(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height)>
        probeImageSize;
    std::function<std::unique_ptr<ImageEmbeddingPipeline>()> createEmbeddingPipeline;
};

// Replaces the process-wide hooks; safe while other threads read them.
void SetImagePipelineHooks(ImagePipelineHooks hooks);
ImagePipelineHooks GetImagePipelineHooks();

// False when no probe is installed or the probe fails.
bool ProbeImageSize(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height);

// Raster, camera raw or HEIF by the path's extension.
bool IsDecodableImagePath(const std::filesystem::path& path);

}  // namespace DP
