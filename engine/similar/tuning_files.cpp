/*
 * Reads and writes the tuning code's small name=value files. The number parsers drop leading white
 * space and a single '+', then call std::from_chars, so the locale does not change the result.
 * ReplaceFileWhole writes the content to a temporary file, moves any old file aside, renames the
 * new one into place and removes the backup. When a later step fails it undoes the earlier ones,
 * and only the two moves go through the replaceable rename function.
 */
#include "similar/tuning_files.h"

#include <cctype>
#include <charconv>
#include <fstream>

#include <fmt/format.h>

namespace DP::tuning {
namespace {

// Skips leading white space and a '+' (from_chars takes only '-').
std::string_view NumberStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    text.remove_prefix(i);
    // Example: "  +42" becomes "42". In "+-5" and "++5" the '+' stays, so from_chars fails on
    // them, and a lone "+" is kept as well.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    const std::string_view s = NumberStart(text);
    T value{};
    // from_chars stops at the first character it cannot use, and ptr is not checked, so "12abc"
    // gives 12. An out-of-range value gives none.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{})
        return std::nullopt;
    return value;
}

void DefaultRename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    std::filesystem::rename(from, to, ec);
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path p = path;
    p += suffix;
    return p;
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadNameValueFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in.is_open())
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (line.empty() || eq == std::string::npos)
            continue;
        // The name is everything before the first '=', so "a=b=c" stores "b=c" under "a".
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // End of file after the last line is normal; only a hard read error discards the values
    // already read.
    if (in.bad())
        return std::nullopt;
    return values;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    return ParseNumber<std::int32_t>(text);
}

std::optional<std::uint64_t> ParseUint64(std::string_view text) {
    // A '-' is out of range for an unsigned value.
    const std::string_view s = NumberStart(text);
    if (!s.empty() && s.front() == '-')
        return std::nullopt;
    return ParseNumber<std::uint64_t>(s);
}

std::optional<double> ParseDouble(std::string_view text) {
    return ParseNumber<double>(text);
}

std::string FormatDouble(double value) {
    // Example: 0.1 gives "0.1" and 1234567.0 gives "1.23457e+06".
    return fmt::format("{:g}", value);
}

bool ReplaceFileWhole(const std::filesystem::path& path, const std::string& content,
                      const RenameFunction& rename) {
    const RenameFunction& move = rename ? rename : RenameFunction(DefaultRename);
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return false;
    }
    const auto tmp = WithSuffix(path, ".tmp");
    const auto bak = WithSuffix(path, ".bak");
    std::filesystem::remove(tmp, ec);
    std::filesystem::remove(bak, ec);
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out.is_open())
            return false;
        out << content;
        out.flush();
        if (!out.good()) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    const bool hadTarget = std::filesystem::exists(path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    if (hadTarget) {
        // The old file is moved aside rather than deleted, so it can be put back if the final
        // rename fails.
        move(path, bak, ec);
        if (ec) {
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    move(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        // The backup is put back with std::filesystem::rename, not with the replaceable function.
        if (hadTarget)
            std::filesystem::rename(bak, path, ignored);
        return false;
    }
    if (hadTarget)
        std::filesystem::remove(bak, ec);
    return true;
}

}  // namespace DP::tuning
