#pragma once

// The cloud thumbnail cache files: the payload check of a downloaded thumbnail, its conversion to JPEG,
// its atomic publication at the cache path with the entity-tag sidecar, the check and repair of a cache
// file, unique temporary names next to a target, and the fallback thumbnail maker.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "similar/image_decoder.h"

namespace DP {

// Largest thumbnail a provider download may write (16 MiB).
constexpr std::uint64_t kThumbnailLimit = 16777216;

enum class CloudThumbnailPayloadKind { Jpeg = 0, OtherImage = 1, Invalid = 2 };

// A new temporary name next to target: target + "." + tag + "." + clock + "." + thread hash + "." + counter
// + ".tmp" ("download" for an empty tag).
std::filesystem::path MakeUniqueCloudDownloadTempPath(const std::filesystem::path& target, const char* tag);
// Publishes the staging file at cachePath (converting another image format to JPEG), writes or removes
// the ".etag" sidecar, and removes the staging file on every path.
bool ValidateAndPublishCloudThumbnail(const std::filesystem::path& staging,
                                      const std::filesystem::path& cachePath, const std::string& etag,
                                      std::string* error);
// True when the cache file is a valid JPEG; with repair, another image format is converted in place and
// an invalid file is removed with its sidecar.
bool ValidateCloudThumbnailCacheFile(const std::filesystem::path& cacheFile, bool repair, std::string* error);
// Writes the sidecar in place; an empty etag leaves an existing sidecar alone. Failures are ignored.
void WriteCloudThumbnailEtagSidecarBestEffort(const std::filesystem::path& cacheFile, std::string_view etag);
// Decodes any local image and writes a JPEG of at most 512 x 512 pixels at target (not atomically).
bool CreateFallbackThumbnailFromLocalFile(const std::filesystem::path& source,
                                          const std::filesystem::path& target, std::string* error);

CloudThumbnailPayloadKind ClassifyCloudThumbnailPayload(const std::filesystem::path& path,
                                                        std::uint64_t size);
std::string DetectCloudThumbnailImageExtension(const std::filesystem::path& path);
bool AtomicReplaceCloudThumbnailFile(const std::filesystem::path& source, const std::filesystem::path& target,
                                     std::string* error);
std::filesystem::path CloudThumbnailEtagSidecarPath(const std::filesystem::path& cacheFile);
// JPEG of the decoded picture (alpha dropped); false for fewer than 3 channels or an empty picture.
bool SaveRgbImageAsJpeg(const DPImageData& image, const std::filesystem::path& target);

}  // namespace DP
