#pragma once

// Whole-file reads of small system files (/proc, /sys, /etc), and whole writes to a descriptor.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> ReadSmallTextFile(const std::filesystem::path& path);

// Writes all size bytes to fd, through short writes and EINTR: true, or false with errno set.
bool WriteAllBytes(int fd, const void* data, std::size_t size);

}  // namespace platform
