/*
 * Decides whether a scanned record takes part in the run, testing in a fixed order and reporting
 * the first test that fails. The order is type mask, hidden and junk names, size bounds, extension
 * list, then the user's ignore paths. The constructor prepares the ignore rules and parses the
 * extension list once, so each Judge call only compares. Path helpers split on '/' alone and
 * compare bytes, so matching is case-sensitive.
 */
#include "scan/local_file_filter.h"

#include <cctype>

#include "core/common_unit.h"
#include "core/file_category_service.h"

namespace DP {
namespace {

constexpr char kSeparator = '/';

// The record's extension, or the path's when the record carries none, normalised.
std::string RecordExtension(const ScannedFile& record) {
    if (!record.file_ext.empty())
        return NormalizeExtension(record.file_ext);
    return NormalizeExtension(CommonUnit::LowerExtensionWithoutDot(std::filesystem::path(record.path)));
}

bool IsDotElement(std::string_view element) {
    return !element.empty() && element.front() == '.';
}

// Tests every '/'-separated element of `text`.
bool AnyDotElement(std::string_view text) {
    // Looping while start <= size also tests the element after the last '/'. Empty elements from
    // doubled separators never count. Example: "a/.git/x" finds ".git".
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(kSeparator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (IsDotElement(text.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// An empty extension gets no dot, and the parsed list never holds an empty entry, so a record
// without an extension never counts as listed.
std::string NormalizeExtension(std::string_view extension) {
    std::string out = CommonUnit::ToLowerAscii(std::string(extension));
    if (!out.empty() && out.front() != '.')
        out.insert(out.begin(), '.');
    return out;
}

// Example: "jpg, .PNG;;gif" gives ".jpg", ".png" and ".gif". Runs of separators make no empty
// entries because flush skips an empty token, and repeats collapse in the set.
std::unordered_set<std::string> ParseExtensionList(std::string_view text) {
    std::unordered_set<std::string> out;
    std::string token;
    auto flush = [&] {
        if (!token.empty())
            out.insert(NormalizeExtension(token));
        token.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            token.push_back(c);
    }
    flush();
    return out;
}

std::uint32_t FileTypeMaskBit(const ScannedFile& record) {
    std::string ext = record.file_ext;
    if (ext.empty())
        ext = CommonUnit::LowerExtensionWithoutDot(std::filesystem::path(record.path));
    return FileCategoryService::GetTypeMask(ext);
}

bool HasDotComponent(std::string_view text, std::string_view root) {
    std::string_view below = text;
    if (!root.empty()) {
        // A trailing '/' of the root is dropped, except for "/" itself, and a path equal to the
        // root has nothing below it.
        std::string_view rootText = root;
        while (rootText.size() > 1 && rootText.back() == kSeparator)
            rootText.remove_suffix(1);
        if (text == rootText)
            return false;
        // The root is cut off only on a segment boundary: root /data strips /data/x but not
        // /database/x, which is then tested whole. "/" is its own boundary.
        const bool rootIsSlash = rootText.size() == 1 && rootText[0] == kSeparator;
        if (text.compare(0, rootText.size(), rootText) == 0 &&
            (rootIsSlash || (text.size() > rootText.size() && text[rootText.size()] == kSeparator))) {
            below = std::string_view(text).substr(rootText.size());
        }
    }
    // Example: root /home/u/.cfg and path /home/u/.cfg/a.txt leave "a.txt", so a dot in the root
    // itself is not held against the file.
    while (!below.empty() && below.front() == kSeparator)
        below.remove_prefix(1);
    if (below.empty())
        return false;
    return AnyDotElement(below);
}

bool HasHiddenOrSystemAttribute(const std::filesystem::path& path) {
    // Only the last element counts, after trailing separators are dropped; "." and ".." are not
    // hidden names.
    std::string text = path.native();
    while (text.size() > 1 && text.back() == kSeparator)
        text.pop_back();
    const std::size_t slash = text.rfind(kSeparator);
    const std::string_view name =
        slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
    return name.size() > 0 && name != "." && name != ".." && name.front() == '.';
}

// Falls back to the text after the last '/' of the path when the record has no name.
std::string_view ScannedFileName(const ScannedFile& record) {
    if (!record.file_name().empty())
        return record.file_name();
    const std::string_view path = record.path;
    const std::size_t slash = path.rfind(kSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsOfficeOwnerFile(const ScannedFile& record) {
    if (!ScannedFileName(record).starts_with("~$"))
        return false;
    const std::string ext = RecordExtension(record);
    return ext == ".doc" || ext == ".docx" || ext == ".xls" || ext == ".xlsx" || ext == ".ppt" ||
           ext == ".pptx";
}

bool IsShellMetadataFile(const ScannedFile& record) {
    const std::string name = CommonUnit::ToLowerAscii(std::string(ScannedFileName(record)));
    return name == "desktop.ini" || name == "thumbs.db";
}

std::vector<std::string> PrepareIgnoreRules(const std::vector<std::string>& rules) {
    std::vector<std::string> out;
    out.reserve(rules.size());
    for (std::string rule : rules) {
        while (rule.size() > 1 && rule.back() == kSeparator)
            rule.pop_back();
        if (!rule.empty())
            out.push_back(std::move(rule));
    }
    return out;
}

// With prepared rules, a rule ends in '/' only when it is "/", which covers every absolute path.
// Example: rule /a/b matches /a/b and /a/b/c, but not /a/bc.
bool MatchesIgnoreRule(std::string_view pathUtf8, const std::vector<std::string>& preparedRules) {
    for (const std::string& rule : preparedRules) {
        if (rule.empty() || pathUtf8.size() < rule.size())
            continue;
        if (pathUtf8.compare(0, rule.size(), rule) != 0)
            continue;
        if (pathUtf8.size() == rule.size())
            return true;
        if (rule.back() == kSeparator || pathUtf8[rule.size()] == kSeparator)
            return true;
    }
    return false;
}

LocalFileFilter::LocalFileFilter(const FileFilterOptions* options,
                                 const std::vector<std::string>& ignorePaths)
    : options_(options), ignoreRules_(PrepareIgnoreRules(ignorePaths)) {
    // No options or an empty format text leave the set empty, and Judge then skips the extension
    // test.
    if (options_ && !options_->format_text.empty())
        extensions_ = ParseExtensionList(options_->format_text);
}

bool LocalFileFilter::Accepts(const ScannedFile& record, std::string_view root) const {
    return Judge(record, root) == FilterVerdict::Accepted;
}

FilterVerdict LocalFileFilter::Judge(const ScannedFile& record, std::string_view root) const {
    // Without options, only the ignore paths are tested.
    if (options_) {
        // When the all-files bit is set the type test is skipped; otherwise the record's category
        // bit must be in the mask.
        if ((options_->type_mask & kTypeMaskAllFiles) == 0 &&
            (FileTypeMaskBit(record) & options_->type_mask) == 0)
            return FilterVerdict::Selection;
        if (options_->ignore_hidden &&
            (HasDotComponent(record.path, root) || IsOfficeOwnerFile(record) || IsShellMetadataFile(record)))
            return FilterVerdict::Selection;
        // Bounds are compared in 64 bits: min_kb 4 rejects files under 4096 bytes, and max_mb 0
        // means no upper bound.
        const std::int64_t size = static_cast<std::int64_t>(record.size);
        if (size < static_cast<std::int64_t>(options_->min_kb) * 1024)
            return FilterVerdict::SizeLimit;
        if (options_->max_mb > 0 && size > static_cast<std::int64_t>(options_->max_mb) * 1048576)
            return FilterVerdict::SizeLimit;
        if (!extensions_.empty()) {
            const bool listed = extensions_.count(RecordExtension(record)) != 0;
            // format_mode 0 treats the list as the only allowed extensions and 1 as excluded ones;
            // any other mode ignores the list.
            if (options_->format_mode == 0 && !listed)
                return FilterVerdict::Selection;
            if (options_->format_mode == 1 && listed)
                return FilterVerdict::Selection;
        }
    }
    return MatchesIgnoreRule(record.path, ignoreRules_) ? FilterVerdict::IgnoreRule : FilterVerdict::Accepted;
}

}  // namespace DP
