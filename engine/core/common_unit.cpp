/*
 * Shared text, path, URL, base64url, digest, proxy and transport-error helpers, each a free
 * function with no shared state apart from the static lookup tables inside some functions. UTF-8
 * goes to UTF-16 through Utf8SequenceLength and CodePointAt. SplitPath first tries the in-place
 * SplitPlainPath and falls back to std::filesystem when that declines. Proxy discovery runs each
 * environment value through NormalizeProxyText, which picks an entry from a ';' list or the
 * trimmed whole text and then drops disabled values.
 */
#include "core/common_unit.h"

#include <array>
#include <ctime>

#include "core/utf8_text.h"
#include "platform/crypto.h"
#include "platform/proxy_environment.h"

namespace DP {
namespace CommonUnit {
namespace {

// Emitted once for each byte that does not start a well-formed sequence.
constexpr char16_t kReplacementCharacter = 0xFFFD;

// Code point of the well-formed sequence of `length` bytes at text[pos].
char32_t CodePointAt(std::string_view text, std::size_t pos, std::size_t length) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t codePoint = static_cast<unsigned char>(text[pos]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return codePoint;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit (four bytes become two units), so this
    // reserve is an upper bound.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {
            out.push_back(kReplacementCharacter);
            ++pos;
            continue;
        }
        char32_t codePoint = CodePointAt(text, pos, length);
        // Above the BMP the code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D then 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
        pos += length;
    }
    return out;
}

std::string_view TrimProxyText(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    // Text that is all blanks yields an empty view, which the callers treat as no value.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

// A loopback address on the discard port marks a proxy as switched off.
bool IsDisabledProxyValue(std::string_view text) {
    static constexpr std::string_view kDisabled[] = {"127.0.0.1:9",         "http://127.0.0.1:9",
                                                     "https://127.0.0.1:9", "localhost:9",
                                                     "http://localhost:9",  "https://localhost:9"};
    // Trimmed and lowered before comparing, so " LOCALHOST:9 " matches; blank text also counts as
    // switched off.
    const std::string lowered = ToLowerAscii(std::string(TrimProxyText(text)));
    if (lowered.empty())
        return true;
    for (const auto value : kDisabled) {
        if (lowered == value)
            return true;
    }
    return false;
}

// The value of the first "prefix" entry of a ';' list whose trimmed remainder is not empty.
std::optional<std::string> ProxyListEntry(std::string_view list, std::string_view prefix) {
    std::size_t pos = 0;
    // Using <= rather than < lets the loop visit the empty entry after a trailing ';'. The substr
    // with npos takes the rest of the list.
    while (pos <= list.size()) {
        const auto end = list.find(';', pos);
        const auto entry = TrimProxyText(list.substr(pos, end == std::string_view::npos ? end : end - pos));
        // With "http=a:1; https=b:2" and prefix "https=", the second entry gives "b:2"; an entry
        // whose value is blank is skipped and the search goes on.
        if (entry.substr(0, prefix.size()) == prefix) {
            const auto value = TrimProxyText(entry.substr(prefix.size()));
            if (!value.empty())
                return std::string(value);
        }
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::u16string Utf8ToWide(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

std::u16string Utf8ToWideNullTerminated(const std::string& utf8) {
    // Building the view from c_str() stops it at the first NUL byte, so any later bytes are
    // dropped.
    return Utf8ToUtf16(std::string_view(utf8.c_str()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return path.string();
}

bool SplitPlainPath(std::string_view path, PathPartViews& parts) {
    // One pass: the last separator, and no doubled one.
    if (path.empty() || path.front() != '/')
        return false;
    // The path starts with '/', so slash starts at 0 and always holds the last separator seen; a
    // '/' right after the previous one rejects the path.
    size_t slash = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        if (slash == i - 1)
            return false;
        slash = i;
    }
    const std::string_view last = path.substr(slash + 1);
    // A trailing '/' leaves last empty and is declined, as are "." and "..", because
    // std::filesystem would name those parts differently.
    if (last.empty() || last == "." || last == "..")
        return false;
    // A file directly under the root keeps "/" as its folder, as parent_path does;
    // "/photos/IMG.JPG" gives "/photos", "IMG.JPG", ".JPG".
    parts.folder = path.substr(0, slash == 0 ? 1 : slash);
    parts.fileName = last;
    const size_t dot = last.rfind('.');
    // A dot at position 0 marks a name such as ".bashrc", which has no extension.
    parts.extension = dot != std::string_view::npos && dot != 0 ? last.substr(dot) : std::string_view();
    return true;
}

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    PathPartViews views;
    // Relative paths and paths with doubled separators go through std::filesystem, which allocates
    // paths but parses every form.
    if (!SplitPlainPath(path, views)) {
        const std::filesystem::path fsPath(path);
        parts.folder = PathToUtf8(fsPath.parent_path());
        parts.fileName = PathToUtf8(fsPath.filename());
        parts.extension = ToLowerAscii(PathToUtf8(fsPath.extension()));
        return parts;
    }
    parts.folder.assign(views.folder);
    parts.fileName.assign(views.fileName);
    parts.extension = ToLowerAscii(std::string(views.extension));
    return parts;
}

std::string ToLowerAscii(std::string text) {
    for (char& c : text)
        c = ToLowerAscii(c);
    return text;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    }
    return true;
}

bool ContainsIgnoreCase(const std::string& haystack, const std::string& needle) {
    // Both strings are lowered as full copies before the search.
    if (haystack.empty() || needle.empty() || needle.size() > haystack.size())
        return false;
    return ToLowerAscii(haystack).find(ToLowerAscii(needle)) != std::string::npos;
}

std::string LowerExtensionWithoutDot(const std::filesystem::path& path) {
    std::string extension = PathToUtf8(path.extension());
    // The size check keeps a lone "." (a name ending in a dot) as written.
    if (extension.size() > 1 && extension.front() == '.')
        extension.erase(0, 1);
    return ToLowerAscii(std::move(extension));
}

std::string LowerExtensionWithoutDotOfText(std::string_view path) {
    // As std::filesystem: the last part's text from its last dot, none for a leading dot or "..".
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // "dir/Photo.JPG" gives "jpg"; ".bashrc", "." and ".." have no extension.
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    std::string_view extension = name.substr(dot);
    if (extension.size() > 1)
        extension.remove_prefix(1);
    return ToLowerAscii(std::string(extension));
}

std::string UrlEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Every byte may become three characters, so this reserve is the worst case; a space becomes
    // "%20".
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        // An escape needs two more characters after the '%'. "a%2Fb" decodes to "a/b", and "%2B"
        // gives a literal '+' that is not turned into a space.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string Base64UrlEncodeNoPad(const unsigned char* data, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    if (data == nullptr || size == 0)
        return out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full group of three bytes gives four characters.
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(kAlphabet[(n >> 18) & 0x3F]);
        out.push_back(kAlphabet[(n >> 12) & 0x3F]);
        out.push_back(kAlphabet[(n >> 6) & 0x3F]);
        out.push_back(kAlphabet[n & 0x3F]);
    }
    // One leftover byte gives two characters and two give three, because padding is omitted: "M"
    // (0x4D) gives "TQ".
    if (const std::size_t rest = size - i; rest > 0) {
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (rest == 2)
            n |= std::uint32_t{data[i + 1]} << 8;
        out.push_back(kAlphabet[(n >> 18) & 0x3F]);
        out.push_back(kAlphabet[(n >> 12) & 0x3F]);
        if (rest == 2)
            out.push_back(kAlphabet[(n >> 6) & 0x3F]);
    }
    return out;
}

bool Sha256(const std::string& bytes, unsigned char* out) {
    if (out == nullptr)
        return false;
    return platform::Sha256Digest(bytes.data(), bytes.size(), out);
}

bool PathNeedsAsciiAlias(const std::filesystem::path& path) {
    static constexpr std::string_view kSpecial = "&'();[]`{}";
    // Checks the native narrow bytes, so any multibyte UTF-8 character trips the test above 127.
    for (const char c : path.native()) {
        if (static_cast<unsigned char>(c) > 127 || kSpecial.find(c) != std::string_view::npos)
            return true;
    }
    return false;
}

std::optional<std::string> NormalizeProxyText(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::optional<std::string> result;
    // The list form is only tried when the text has both '=' and ';', and an https entry wins over
    // an http one; a lone "https=host" is kept whole.
    if (text.find('=') != std::string_view::npos && text.find(';') != std::string_view::npos) {
        result = ProxyListEntry(text, "https=");
        if (!result)
            result = ProxyListEntry(text, "http=");
    }
    if (!result) {
        const auto whole = TrimProxyText(text);
        if (whole.empty())
            return std::nullopt;
        result = std::string(whole);
    }
    // The disabled check runs on the chosen entry, not on the whole list.
    if (IsDisabledProxyValue(*result))
        return std::nullopt;
    return result;
}

std::optional<std::string> DiscoverProxy() {
    // The first value that normalises to a proxy wins, in the order ProxyEnvironmentValues yields
    // them.
    for (const auto& [name, value] : platform::ProxyEnvironmentValues()) {
        if (auto proxy = NormalizeProxyText(value))
            return proxy;
    }
    return std::nullopt;
}

bool IsRetryableTransportError(std::int32_t curlCode, std::string_view errorText) {
    // Numeric libcurl codes are checked first; failing those, the lowered error text is searched
    // for any of the listed words.
    static constexpr std::array<std::int32_t, 8> kRetryableCodes = {7, 16, 28, 35, 52, 55, 56, 95};
    for (const auto code : kRetryableCodes) {
        if (curlCode == code)
            return true;
    }
    if (errorText.empty())
        return false;
    static constexpr std::string_view kRetryableWords[] = {"schannel:", "sec_e_no_credentials",
                                                           "ssl connect error", "proxy"};
    const std::string lowered = ToLowerAscii(std::string(errorText));
    for (const auto word : kRetryableWords) {
        if (lowered.find(word) != std::string::npos)
            return true;
    }
    return false;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the reentrant POSIX form, so concurrent callers do not share one static tm.
    localtime_r(&now, &local);
    char buffer[64] = {};
    // strftime returns 0 when the result does not fit in the buffer, so the text is then empty.
    const std::size_t n = std::strftime(buffer, sizeof(buffer), format, &local);
    return std::string(buffer, n);
}

}  // namespace CommonUnit
}  // namespace DP
