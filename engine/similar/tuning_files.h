#pragma once

// Small "name=value" text files of the tuning code: line reading, locale-independent number parsing and
// replacement of a whole file through a temporary file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace DP::tuning {

// Every "name=value" line of a text file (empty lines and lines without '=' skipped; the name is the text
// before the first '='; nothing trimmed; a later line wins). None when the file cannot be opened.
std::optional<std::map<std::string, std::string>> ReadNameValueFile(const std::filesystem::path& path);

// Decimal numbers as the standard string-to-number conversions read them: leading white space and a sign
// accepted, trailing text ignored. None without a number at the start or when out of range.
std::optional<std::int32_t> ParseInt32(std::string_view text);
std::optional<std::uint64_t> ParseUint64(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

// "%g"-style text (six significant digits), as a default-formatted stream writes a double.
std::string FormatDouble(double value);

using RenameFunction =
    std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)>;

// Replaces `path` by a file holding `content`: writes "<path>.tmp", moves an existing file to "<path>.bak",
// renames the temporary file into place and removes the backup. On any failure the old file stays under its
// own name and no temporary file is left. `rename` is replaceable for tests.
bool ReplaceFileWhole(const std::filesystem::path& path, const std::string& content,
                      const RenameFunction& rename = {});

}  // namespace DP::tuning
