/*
 * Turns the fields reported for one cloud object into a CloudFileSnapshot, and converts provider
 * timestamps to Unix seconds. The file name and extension are derived from the display path, and
 * defaults fill the capability and state fields. A new snapshot therefore always starts with
 * file_state "normal", the state the result-group lookups filter on.
 */
#include "core/cloud_store_records.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "core/common_unit.h"

namespace DP {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The last component of a path whose separators are "/" and "\", after a drive-style root name.
std::string LastComponent(const std::string& path) {
    // For example "C:\dir\a.JPG" gives "a.JPG", and "C:a.jpg" gives "a.jpg" because the drive
    // prefix is skipped.
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        start = 2;
    const std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos && sep >= start)
        start = sep + 1;
    return path.substr(start);
}

std::string ExtensionOf(const std::string& name) {
    // Everything from the first ':' on is dropped. ".bashrc" has no extension, and "Photo.TAR.GZ"
    // gives ".gz", lowercased and with its dot.
    const std::string stem = name.substr(0, name.find(':'));
    if (stem == "." || stem == "..")
        return {};
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return CommonUnit::ToLowerAscii(stem.substr(dot));
}

}  // namespace

CloudFileSnapshot MakeCloudFileSnapshot(const std::string& provider, const std::string& accountId,
                                        const std::string& rootId, const std::string& fileId,
                                        const std::string& parentId, const std::string& cloudPath,
                                        const std::string& displayPath, std::int64_t sizeBytes,
                                        std::int32_t imageWidth, std::int32_t imageHeight, std::int64_t mtime,
                                        const std::string& mimeType, const std::string& providerHash,
                                        const std::string& providerHashKind, const std::string& etag,
                                        const std::string& revision, const std::string& thumbnailCapability,
                                        const std::string& thumbnailLargeUrl, const std::string& webUrl) {
    CloudFileSnapshot s;
    s.provider = provider;
    s.account_id = accountId;
    s.root_id = rootId;
    s.file_id = fileId;
    s.parent_id = parentId;
    // An empty cloud path falls back to the display path.
    s.cloud_path_utf8 = cloudPath.empty() ? displayPath : cloudPath;
    s.display_path_utf8 = displayPath;
    // A display path ending in "/" or "\" gets no file name and therefore no extension.
    const bool endsInSeparator = !displayPath.empty() && IsSeparator(displayPath.back());
    s.file_name = endsInSeparator ? std::string() : LastComponent(displayPath);
    s.extension = ExtensionOf(s.file_name);
    s.mime_type = mimeType;
    s.size_bytes = sizeBytes;
    s.image_width = imageWidth;
    s.image_height = imageHeight;
    s.mtime = mtime;
    s.provider_hash = providerHash;
    s.provider_hash_kind = providerHashKind;
    s.etag = etag;
    s.revision = revision;
    s.thumbnail_capability = thumbnailCapability.empty() ? std::string("unknown") : thumbnailCapability;
    s.thumbnail_large_url = thumbnailLargeUrl;
    s.thumbnail_state = "unknown";
    s.file_state = "normal";
    s.web_url = webUrl;
    return s;
}

// Reads "Y-M-DTh:m:s" as UTC; any trailing text such as "Z", fractions or an offset is ignored,
// not applied. Empty, incomplete, out-of-range or pre-1970 input gives 0. For example
// "1970-01-01T00:01:40Z" gives 100.
std::int64_t ParseIso8601UtcSeconds(const std::string& text) {
    if (text.empty())
        return 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return 0;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace DP
