#pragma once

// Whole-file reads of small system files (/proc, /sys, /etc).
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> ReadSmallTextFile(const std::filesystem::path& path);

}  // namespace platform
