#pragma once

// Plain reads of image files for the probe, the reader stage and the decoder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace DP {

enum class WholeFileReadStatus {
    Ok,
    OpenFailed,  // missing, not a regular file or not readable
    Empty,
    TooLarge,  // over the caller's limit; nothing read
    ReadFailed,
};

// Up to maxBytes from the start of the file; false when it cannot be opened or read.
bool ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);

// The whole file in one buffer. maxBytes 0 means no limit. sequentialHint asks the kernel for read-ahead.
WholeFileReadStatus ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                  bool sequentialHint, std::vector<std::uint8_t>& bytes);

}  // namespace DP
