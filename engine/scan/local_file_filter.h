#pragma once

// The run's file filter: type mask, hidden and junk rules, size bounds, extension list and the user's
// ignore paths. Local paths are case-sensitive and matched on whole path segments.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/file_filter_options.h"
#include "core/scanned_file.h"

namespace DP {

inline constexpr std::uint32_t kTypeMaskAllFiles = 1u;

// ".jpg" for "JPG" and ".jpg"; empty stays empty.
std::string NormalizeExtension(std::string_view extension);
// Tokens separated by ',', ';' or white space, each normalised.
std::unordered_set<std::string> ParseExtensionList(std::string_view text);
// Type bit of the record's category: image 2, document 4, video 8, music 16, other 0.
std::uint32_t FileTypeMaskBit(const ScannedFile& record);
// True when an element of `path` below `root` begins with '.'. With an empty root, or a root that is
// not a prefix of the path, every element but the root directory is tested.
bool HasDotComponent(std::string_view path, std::string_view root = {});
// Hidden mark of the last element (a name starting with '.'); this system has no system attribute.
bool HasHiddenOrSystemAttribute(const std::filesystem::path& path);
std::string_view ScannedFileName(const ScannedFile& record);
// "~$name" lock files of Office documents.
bool IsOfficeOwnerFile(const ScannedFile& record);
// "desktop.ini" and "thumbs.db" in any case.
bool IsShellMetadataFile(const ScannedFile& record);
// Ignore rules in their matching form: trailing separators dropped, empty rules removed.
std::vector<std::string> PrepareIgnoreRules(const std::vector<std::string>& rules);
// True when the path equals a rule or lies below it (whole segments, case-sensitive, '/' only).
bool MatchesIgnoreRule(std::string_view pathUtf8, const std::vector<std::string>& preparedRules);

// Why a record was left out, or Accepted.
enum class FilterVerdict { Accepted, Selection, SizeLimit, IgnoreRule };

class LocalFileFilter {
public:
    LocalFileFilter(const FileFilterOptions* options, const std::vector<std::string>& ignorePaths);

    // True when the record passes. `root` is the scan root the record was found below; the hidden
    // test looks only at the elements below it.
    bool Accepts(const ScannedFile& record, std::string_view root = {}) const;
    // As Accepts, with the first test the record failed.
    FilterVerdict Judge(const ScannedFile& record, std::string_view root = {}) const;

    const FileFilterOptions* options() const { return options_; }
    const std::vector<std::string>& ignoreRules() const { return ignoreRules_; }

private:
    const FileFilterOptions* options_ = nullptr;
    std::vector<std::string> ignoreRules_;
    std::unordered_set<std::string> extensions_;
};

}  // namespace DP
