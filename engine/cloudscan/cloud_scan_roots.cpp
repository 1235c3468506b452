// Roots of a cloud run, error classes and run policies.
#include "cloudscan/cloud_scan_roots.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "core/run_flow_output.h"
#include "scan/scan_roots.h"

namespace DP {
namespace {

// These are the four JSON whitespace characters skipped between array elements.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A top-level string member of an object; empty when absent or not a string.
std::string StringMember(const CloudJson& object, const char* key) {
    // A member holding a number, null or object gives the same empty string as an absent member.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Examples: "" gives "/", "Photos/" gives "/Photos", and "///" gives "/", because the loop stops
// once one character is left.
std::string NormalizeCloudRootPath(std::string path) {
    if (path.empty())
        return "/";
    if (path.front() != '/')
        path.insert(path.begin(), '/');
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A plain scan that tries each start position and compares bytes after CommonUnit::ToLowerAscii;
// an empty needle matches any text, including an empty one.
bool ContainsIgnoringAsciiCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty())
        return true;
    if (needle.size() > haystack.size())
        return false;
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        std::size_t i = 0;
        while (i < needle.size() &&
               CommonUnit::ToLowerAscii(haystack[start + i]) == CommonUnit::ToLowerAscii(needle[i]))
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

// A light scanner rather than a parser: it finds each object's extent by counting braces. The text
// must start, after blanks, with '['; a lone "[" yields nothing.
std::vector<std::string> SplitCloudRootObjects(std::string_view json) {
    std::vector<std::string> objects;
    std::size_t pos = 0;
    while (pos < json.size() && IsBlank(json[pos]))
        ++pos;
    if (pos >= json.size() || json[pos] != '[' || pos + 1 >= json.size())
        return objects;
    ++pos;
    for (;;) {
        // Blanks and commas between objects are skipped alike. Scanning ends at the first
        // character that is not '{', such as ']' or a non-object element, and returns the objects
        // found so far.
        while (pos < json.size() && (IsBlank(json[pos]) || json[pos] == ','))
            ++pos;
        if (pos >= json.size() || json[pos] != '{')
            return objects;
        const std::size_t start = pos;
        // Braces are counted only outside strings. Inside a string a backslash skips the next
        // character, so an escaped quote does not end it. Example: [{"a":"}"},{"b":{}}] yields two
        // objects.
        int depth = 0;
        bool inString = false;
        bool closed = false;
        for (; pos < json.size(); ++pos) {
            const char c = json[pos];
            if (inString) {
                if (c == '\\')
                    ++pos;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                closed = true;
                break;
            }
        }
        // Only the unfinished object is lost; the objects already collected are kept.
        if (!closed)
            return objects;  // cut off by the end of the text
        // The length includes the closing brace at pos.
        objects.emplace_back(json.substr(start, pos - start + 1));
        ++pos;
    }
}

namespace {

// The usable entries of a roots JSON, in order; empty when it names none.
std::vector<CloudScanRoot> ParseCloudScanRootsJson(const std::string& json) {
    std::vector<CloudScanRoot> roots;
    // Each object is parsed on its own, so one malformed entry is skipped without losing the
    // others.
    for (const std::string& text : SplitCloudRootObjects(json)) {
        const auto object = ParseCloudJson(text);
        if (!object || !object->is_object())
            continue;
        CloudScanRoot root;
        root.root_id = StringMember(*object, "root_id");
        // The path is normalised so that an absent "root_path" becomes "/".
        root.root_path = NormalizeCloudRootPath(StringMember(*object, "root_path"));
        root.display_name = StringMember(*object, "display_name");
        // The program writes the literal true; older writers the string "true".
        const auto isRoot = object->find("is_root");
        root.is_root = isRoot != object->end() &&
                       ((isRoot->is_boolean() && isRoot->get<bool>()) ||
                        (isRoot->is_string() && isRoot->get<std::string>() == "true"));
        LogInfo("[CloudScanRoots] parsed root id={} path={} display_name={} isRoot={}", LogSafe(root.root_id),
                LogSafe(root.root_path), LogSafe(root.display_name), root.is_root);
        // An entry with no id, path "/" and no root flag names nothing usable and is dropped; an
        // empty object {} is one such entry.
        if (root.root_id.empty() && root.root_path == "/" && !root.is_root)
            continue;
        roots.push_back(std::move(root));
    }
    return roots;
}

}  // namespace

std::vector<CloudScanRoot> ParseCloudScanRoots(const std::string& json, const std::string& fallbackRootId,
                                               const std::string& fallbackRootPath) {
    LogInfo("[CloudScanRoots] parsing json_len={} fallback_root_id={} fallback_root_path={}", json.size(),
            LogSafe(fallbackRootId), LogSafe(fallbackRootPath));
    std::vector<CloudScanRoot> roots = ParseCloudScanRootsJson(json);
    // The fallback is used only when no entry is usable, so the result always holds at least one
    // root.
    if (roots.empty()) {
        CloudScanRoot root;
        root.root_id = fallbackRootId;
        root.root_path = NormalizeCloudRootPath(fallbackRootPath);
        // When neither an id nor a folder path was given, the whole account is meant, so the root
        // gets id "root" and is_root true. A non-root path without an id keeps its empty id.
        if (root.root_id.empty() && root.root_path == "/") {
            root.root_id = "root";
            root.is_root = true;
        }
        LogInfo("[CloudScanRoots] using fallback root id={} path={} isRoot={}", LogSafe(root.root_id),
                LogSafe(root.root_path), root.is_root);
        roots.push_back(std::move(root));
        return roots;
    }
    LogInfo("[CloudScanRoots] parsed root count={}", roots.size());
    return roots;
}

std::string MissingCloudRootId(const std::string& json, const std::string& fallbackRootId,
                               const std::string& fallbackRootPath) {
    // The same parsing as ParseCloudScanRoots is used, so the answer matches the roots the run
    // will actually use.
    const std::vector<CloudScanRoot> roots = ParseCloudScanRootsJson(json);
    if (roots.empty())
        return fallbackRootId.empty() && NormalizeCloudRootPath(fallbackRootPath) != "/" ? "--cloud-root-id"
                                                                                         : "";
    // Any usable entry without an id counts, for example one with only a path, or one marked
    // is_root but with no id.
    const bool missing = std::any_of(roots.begin(), roots.end(),
                                     [](const CloudScanRoot& root) { return root.root_id.empty(); });
    return missing ? "\"root_id\"" : "";
}

std::string BuildCloudSessionRootPath(const std::string& provider, const std::string& accountId,
                                      const std::vector<CloudScanRoot>& roots) {
    std::string path = "/";
    if (roots.size() == 1)
        path = NormalizeCloudRootPath(roots.front().root_path);
    else if (roots.size() > 1)
        path = "/(multi:" + std::to_string(roots.size()) + ")";
    return "cloud://" + provider + "/" + accountId + path;
}

std::string EscapeCloudRootText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The backslash is escaped as well, so an escaped ';' cannot be mistaken for a literal
        // backslash before a separator. Example: "a;b\c" becomes "a\;b\\c".
        if (c == '\\' || c == ';')
            out += '\\';
        out += c;
    }
    return out;
}

std::string CloudScanRootsText(const std::vector<CloudScanRoot>& roots) {
    std::vector<std::string> names;
    for (const CloudScanRoot& root : roots) {
        const std::string path = NormalizeCloudRootPath(root.root_path);
        // A root at "/" that carries a real id other than "root" is written as the id-based text
        // from CloudFolderIdPath; every other root is written as its path.
        if (path != "/" || root.root_id.empty() || root.root_id == "root")
            names.push_back(EscapeCloudRootText(path));
        else
            names.push_back(EscapeCloudRootText(CloudFolderIdPath(root.root_id)));
    }
    // An empty roots list gives "/".
    return names.empty() ? std::string("/") : JoinRootTexts(std::move(names));
}

CloudScanErrorKind ClassifyCloudScanError(std::string_view text) {
    if (text.empty())
        return CloudScanErrorKind::None;
    // The auth words are tested first, so a text that contains both "401" and "410" is classed
    // AuthExpired. Any non-empty text that matches no word is Other.
    for (const char* word : {"InvalidAuthenticationToken", "\"code\":\"unauthenticated\"", "expired_access_token",
                             "401"})
        if (ContainsIgnoringAsciiCase(text, word))
            return CloudScanErrorKind::AuthExpired;
    for (const char* word : {"token_expired", "reset", "410"})
        if (ContainsIgnoringAsciiCase(text, word))
            return CloudScanErrorKind::CursorReset;
    return CloudScanErrorKind::Other;
}

namespace {
// A shared false for the per-provider policies below, so each of them returns false whatever the
// provider.
bool NeverForProvider(std::string_view) {
    return false;
}
}  // namespace

bool ShouldUseCloudDeltaProbe(std::string_view provider) {
    return NeverForProvider(provider);
}

bool ShouldUseCloudScanTreeResumeCursor(std::string_view provider) {
    return NeverForProvider(provider);
}

bool ShouldFetchDropboxResultImageDimensions(std::string_view provider) {
    return NeverForProvider(provider);
}

// Returns false for every provider and type mask.
bool ShouldUseCloudSearchFastPath(std::string_view, std::uint32_t) {
    return false;
}

// True when bit 0 or bit 1 of the mask is set; mask 2 gives true and mask 4 gives false.
bool ShouldRunCloudImageSimilarity(std::uint32_t typeMask) {
    return (typeMask & 3u) != 0;
}

// Every provider except the exact id "dropbox" fetches thumbnail URLs.
bool ShouldFetchCloudThumbnailUrls(std::string_view provider) {
    return provider != "dropbox";
}

// Only bit 0 of the mask turns the baseline on, so mask 2 gives false.
bool ShouldUseCloudScopeBaseline(std::uint32_t typeMask) {
    return (typeMask & 1u) != 0;
}

bool ApplyNonImageCloudSimilarHashResults(bool apply, std::vector<SimilarImageGroup> groups,
                                          RunFlowOutput* output) {
    // When apply is false, the output's groups are cleared and false is returned; a null output
    // simply skips the clearing.
    if (!apply) {
        if (output)
            output->groups.clear();
        return false;
    }
    // The groups arrive by value and are moved into the output; with a null output they are
    // dropped, yet true is still returned.
    if (output && &output->groups != &groups)
        output->groups = std::move(groups);
    return true;
}

}  // namespace DP
