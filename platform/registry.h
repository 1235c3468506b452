#pragma once

// The per-user registry on this OS: one JSON file ("registry.json" in the application data folder) that
// holds keys below HKEY_CURRENT_USER with their values. Key paths use backslashes and, like value names,
// compare without regard to ASCII case; a leading "HKEY_CURRENT_USER\" or "HKCU\" is ignored.
//
// File layout: {"<key path>": {"<value name>": "text" or integer, ...}, ...}
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

using RegistryValue = std::variant<std::string, std::int64_t>;

class RegistryFile {
public:
    explicit RegistryFile(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<RegistryValue> Read(const std::string& keyPath, const std::string& valueName) const;
    std::optional<std::string> ReadString(const std::string& keyPath, const std::string& valueName) const;
    std::optional<std::int64_t> ReadInteger(const std::string& keyPath, const std::string& valueName) const;
    // Names of the direct sub-keys of the key, in the file's spelling, sorted.
    std::vector<std::string> SubKeys(const std::string& keyPath) const;

    // Sets the values of one key (created when missing) and writes the file atomically: a temporary file
    // beside it, synced, renamed over it, under an advisory lock shared by all writers. A file that is not
    // a JSON object, is larger than 1 MiB or nests deeper than 16 levels is kept as "registry.json.broken"
    // and replaced (the reads find nothing in it); a write that would pass that size is refused. False with
    // the reason on failure.
    bool Write(const std::string& keyPath, const std::vector<std::pair<std::string, RegistryValue>>& values,
               std::string* error = nullptr);

private:
    std::filesystem::path file_;
};

}  // namespace platform
