#pragma once

// Shared helpers of the engine: text and path conversion, URL and base64url text, SHA-256, the storage
// profile of a volume with the read guard built on it, proxy discovery and transport-error triage.
//
// "Wide" text is UTF-16 (std::u16string): it converts losslessly into std::filesystem::path on every
// platform (a std::wstring would go through the C locale here and fail on non-ASCII names).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>


namespace DP {
namespace CommonUnit {

// Kind of storage that holds a path.
enum class StorageProfile : std::int32_t {
    Undetermined = 0,  // no volume found, RAM-backed or virtual file system, or the probe failed
    Ssd = 1,           // fixed disk without seek penalty
    Hdd = 2,           // fixed disk with seek penalty, or one whose device cannot be queried
    Removable = 3,
    Network = 4,
};

// Log word: "unknown", "ssd", "hdd", "removable", "network" ("unknown" for any other value).
const char* StorageProfileLogWord(StorageProfile profile);

// Holds the process-wide storage read mutex until destroyed, or holds nothing.
using StorageReadGuard = std::unique_lock<std::mutex>;

// UTF-8 to UTF-16; malformed sequences become U+FFFD. Empty for empty input.
std::u16string Utf8ToWide(std::string_view utf8);
// As Utf8ToWide, of the text up to its first NUL byte.
std::u16string Utf8ToWideNullTerminated(const std::string& utf8);
// UTF-8 text of a path (its native bytes on this platform).
std::string PathToUtf8(const std::filesystem::path& path);

// A-Z become a-z; every other byte stays (as the C locale's tolower).
constexpr char ToLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Every byte through ToLowerAscii.
std::string ToLowerAscii(std::string text);
// Equal byte for byte after ToLowerAscii.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
// False for an empty haystack or needle, or a needle longer than the haystack.
bool ContainsIgnoreCase(const std::string& haystack, const std::string& needle);
// Folder, file name and lower-case extension with its dot of a path, as std::filesystem's parent_path,
// filename and extension give them. Plain absolute paths (no empty, "." or ".." last part, no doubled
// separator) are split in place, others through std::filesystem.
struct PathParts {
    std::string folder;
    std::string fileName;
    std::string extension;
};
PathParts SplitPath(std::string_view path);
// SplitPath's folder and file name of a plain absolute path as views of it, and its extension with the
// dot as written (not lowered); false for a path that needs std::filesystem's parsing.
struct PathPartViews {
    std::string_view folder;
    std::string_view fileName;
    std::string_view extension;
};
bool SplitPlainPath(std::string_view path, PathPartViews& parts);

// "jpg" for "Photo.JPG"; empty for "README" and ".bashrc"; "." for "name.".
std::string LowerExtensionWithoutDot(const std::filesystem::path& path);
// The same of a path's UTF-8 text, without building a std::filesystem::path.
std::string LowerExtensionWithoutDotOfText(std::string_view path);

// RFC 3986 unreserved characters kept, every other byte as %XX (upper-case hex).
std::string UrlEncode(const std::string& text);
// Value of a hexadecimal digit (either case), -1 for any other character.
int HexValue(char c);
// '+' becomes a space and %XX its byte; an incomplete or invalid escape is copied unchanged.
std::string UrlDecode(const std::string& text);
// base64url without '=' padding; empty for a null pointer or no bytes.
std::string Base64UrlEncodeNoPad(const unsigned char* data, std::size_t size);
// SHA-256 of the bytes into out[32]; false for a null output or a failed digest.
bool Sha256(const std::string& bytes, unsigned char* out);

// Storage profile of the volume holding the UTF-8 path (relative and empty paths: the current folder's).
// Never throws; cached per device.
StorageProfile ProbeStorageProfile(const std::string& pathUtf8);
// The one process-wide mutex that serialises image reads on storage other than Ssd.
std::mutex& StorageReadMutex();
// Nothing held on an Ssd volume; otherwise blocks for StorageReadMutex and holds it.
StorageReadGuard AcquireStorageReadGuard(const std::string& pathUtf8);

// The local time now in a strftime format (at most 63 bytes).
std::string LocalTimeText(const char* format);

// True when the path holds a character above 127 or one of & ' ( ) ; [ ] ` { }.
bool PathNeedsAsciiAlias(const std::filesystem::path& path);

// The outgoing HTTP proxy from the environment (HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy,
// ALL_PROXY, all_proxy in that order); none for a direct connection. A loopback address on port 9
// marks a proxy as switched off.
std::optional<std::string> DiscoverProxy();
// One proxy text normalised: "https=" / "http=" entries of a ';' list, else the trimmed whole text;
// none for an empty or disabled value.
std::optional<std::string> NormalizeProxyText(std::string_view text);

// True when a libcurl failure is worth another attempt.
bool IsRetryableTransportError(std::int32_t curlCode, std::string_view errorText);

}  // namespace CommonUnit

// Report word of a storage kind (1 "HDD", 2 "SSD", 3 "Removable", 4 "Network Storage", else "Unknown").
const char* StorageProfileDisplayName(std::int32_t storageKind);

}  // namespace DP
