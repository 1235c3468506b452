/*
 * Checks the shared helpers in DP::CommonUnit with table-driven gtest cases: each test builds an
 * array of inputs and expected outputs, loops over it, and streams the input into the failure
 * message so a failing row names itself. The groups cover UTF-8 to UTF-16 conversion and its round
 * trip through std::filesystem::path, and ASCII-only case folding, search and extension
 * extraction. They also cover URL percent-encoding, unpadded base64url with SHA-256, the alias
 * test for paths, transport error classification, and proxy text normalization. The last test sets
 * and clears process environment variables through dptest::ScopedEnv objects held in nested
 * scopes.
 */
#include "core/common_unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace cu = DP::CommonUnit;
using namespace std::string_literals;

// Each malformed unit becomes U+FFFD, but not always one per sequence. A stray byte and a
// truncated lead byte give one replacement each. The overlong pair gives two and the encoded
// surrogate gives three, one per byte, so a changed decoder must keep that per-byte count.
TEST(CommonUnitText, Utf8ToWideConvertsToUtf16AndReplacesMalformedBytes) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    // Rows whose text holds a NUL use the s literal suffix, since a plain literal would end the
    // string at the NUL.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"a\0b"s, u"a\0b"s},                  // embedded NUL kept
        {"\xC3\xA9", u"\u00E9"},              // two-byte sequence
        {"\xE2\x82\xAC", u"\u20AC"},          // three-byte sequence
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
        {"a\xFF"
         "b",
         u"a\uFFFD"
         "b"},                                    // invalid byte
        {"\xC3", u"\uFFFD"},                      // truncated sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(cu::Utf8ToWide(c.utf8), c.wide) << c.utf8;
    // The NullTerminated form stops at the first NUL, so "a\0b" converts only to "a", while
    // Utf8ToWide above keeps all three units.
    EXPECT_EQ(cu::Utf8ToWideNullTerminated("a\0b"s), u"a");
    EXPECT_EQ(cu::Utf8ToWideNullTerminated(""), u"");
}

TEST(CommonUnitText, WideTextRoundTripsThroughPaths) {
    // The wide form must build a path holding the same UTF-8 bytes, for names outside ASCII too.
    for (const std::string name :
         {"/photos/plain.jpg", "/photos/caf\xC3\xA9/\xF0\x9F\x98\x80.JPG", "back\\slash"}) {
        // The path is built from the wide text, and PathToUtf8 must give back the exact bytes; the
        // backslash name must pass through unchanged as well.
        const std::filesystem::path path(cu::Utf8ToWide(name));
        EXPECT_EQ(cu::PathToUtf8(path), name);
    }
}

TEST(CommonUnitText, LowerCaseSearchAndExtensions) {
    EXPECT_EQ(cu::ToLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");  // only A-Z change
    struct Contains {
        std::string haystack, needle;
        bool expected;
    };
    // An empty needle counts as not found, unlike std::string::find, which matches it at position
    // 0. A needle longer than the haystack is false.
    const Contains contains[] = {
        {"ABC", "bc", true},  {"abc", "", false},          {"", "a", false},
        {"ab", "abc", false}, {"Photo.JPG", ".jpg", true},
    };
    for (const auto& c : contains) {
        EXPECT_EQ(cu::ContainsIgnoreCase(c.haystack, c.needle), c.expected)
            << c.haystack << " / " << c.needle;
    }
    struct Equal {
        std::string a, b;
        bool expected;
    };
    // Only ASCII letters fold: '-' and '_' stay distinct, and the two different multi-byte letters
    // stay unequal even though they differ only in case. Two empty strings are equal.
    const Equal equals[] = {
        {"$Recycle.Bin", "$RECYCLE.BIN", true}, {"", "", true},        {"abc", "abcd", false},
        {"\xC3\x89", "\xC3\xA9", false},        {"a-b", "A_B", false},
    };
    for (const auto& c : equals)
        EXPECT_EQ(cu::EqualsIgnoreAsciiCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
    struct Extension {
        std::string path, expected;
    };
    // The extension is the lowered text after the last dot of the final component. A leading dot
    // alone (".bashrc") gives none, a trailing dot gives ".", and a dot in a folder name
    // ("/x.y/file") is ignored.
    const Extension extensions[] = {
        {"Photo.JPG", "jpg"}, {"a.tar.GZ", "gz"},        {"README", ""},      {".bashrc", ""}, {"name.", "."},
        {"/x.y/file", ""},    {"/d/IMG 2.Jpeg", "jpeg"}, {"a\\b.PNG", "png"},
    };
    // Every row runs through both the path overload and the text overload so the two stay in step.
    for (const auto& e : extensions) {
        EXPECT_EQ(cu::LowerExtensionWithoutDot(e.path), e.expected) << e.path;
        EXPECT_EQ(cu::LowerExtensionWithoutDotOfText(e.path), e.expected) << e.path;
    }
    // The text form agrees with std::filesystem where the last part is empty, dotted or doubled.
    for (const char* path : {"", "/", "a/", "/d.x/", "..", "/a/..", "/a/.", "...", "..x", "/a/.b", "a//b.C",
                             "/a/b./", ".a.b", "/x/.b.TXT"})
        EXPECT_EQ(cu::LowerExtensionWithoutDotOfText(path),
                  cu::LowerExtensionWithoutDot(std::filesystem::path(path)))
            << path;
}

// Only letters, digits and -._~ pass through. Every other byte becomes %XX in upper-case hex,
// including space, '/', '+', '%', NUL and each byte of a multi-byte character.
TEST(CommonUnitUrl, EncodeKeepsUnreservedAndEscapesEveryOtherByte) {
    EXPECT_EQ(cu::UrlEncode("a b/c~"), "a%20b%2Fc~");
    EXPECT_EQ(cu::UrlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(cu::UrlEncode("\xE2\x82\xAC+%"), "%E2%82%AC%2B%25");
    EXPECT_EQ(cu::UrlEncode("a\0b"s), "a%00b");
    // Encoding all 256 byte values and decoding them back must restore the string, which covers
    // every escape the encoder can emit.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(cu::UrlDecode(cu::UrlEncode(all)), all);
}

// '+' decodes to a space, but an escaped %2B decodes to '+'. A '%' not followed by two hex digits
// is copied as is, and scanning resumes at the next character, so in "%%41" the first '%' stays
// and "%41" becomes 'A'. Hex digits may be either case.
TEST(CommonUnitUrl, DecodeLeavesInvalidEscapesUnchanged) {
    struct Case {
        std::string encoded, decoded;
    };
    const Case cases[] = {
        {"a%20b+c", "a b c"}, {"%e2%82%AC", "\xE2\x82\xAC"},
        {"100%", "100%"},     {"%41%", "A%"},
        {"%4", "%4"},         {"%", "%"},
        {"%zz", "%zz"},  // not a NUL byte
        {"%4z", "%4z"},  // half an escape is no escape
        {"%z4", "%z4"},       {"%%41", "%A"},
        {"%2B", "+"},  // an escaped plus stays a plus
        {"%00", "\0"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cu::UrlDecode(c.encoded), c.decoded) << c.encoded;
}

// The URL alphabet puts '-' and '_' at values 62 and 63. "\xFB\xEF\xBE" splits into four 6-bit
// groups of 111110, each 62, giving "----". No '=' padding is added: one leftover byte gives 2
// characters and two give 3.
TEST(CommonUnitEncoding, Base64UrlWithoutPadding) {
    struct Case {
        std::string bytes, encoded;
    };
    const Case cases[] = {
        {"abc", "YWJj"},          {"\xFB\xFF", "-_8"},      {"f", "Zg"},          {"fo", "Zm8"},
        {"foo", "Zm9v"},          {"foob", "Zm9vYg"},       {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xEF\xBE", "----"}, {"\xFF\xFF\xFF", "____"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            cu::Base64UrlEncodeNoPad(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
            c.encoded);
    }
    const unsigned char one = 'a';
    // A null buffer gives an empty result even with a non-zero length, and a zero length gives an
    // empty result for a valid buffer.
    EXPECT_EQ(cu::Base64UrlEncodeNoPad(nullptr, 3), "");
    EXPECT_EQ(cu::Base64UrlEncodeNoPad(&one, 0), "");
}

TEST(CommonUnitEncoding, Sha256AndBase64UrlMakeThePkceChallenge) {
    // The verifier and challenge of RFC 7636's worked example (appendix B).
    unsigned char digest[32] = {};
    // The 32-byte digest encodes to 43 characters: ten full 3-byte groups give 40, and the last 2
    // bytes give 3 without padding.
    ASSERT_TRUE(cu::Sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", digest));
    EXPECT_EQ(cu::Base64UrlEncodeNoPad(digest, sizeof(digest)),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // For empty input only the first and last digest bytes are pinned; a null output buffer makes
    // Sha256 return false instead of writing.
    ASSERT_TRUE(cu::Sha256("", digest));
    EXPECT_EQ(digest[0], 0xE3);
    EXPECT_EQ(digest[31], 0x55);
    EXPECT_FALSE(cu::Sha256("abc", nullptr));
}

// An alias is needed only for non-ASCII bytes and the shell-special characters looped below.
// Spaces and the punctuation in the third row do not need one, and an empty path needs none.
TEST(CommonUnitPaths, AsciiAliasNeededForNonAsciiAndShellSpecials) {
    struct Case {
        std::string path;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"/photos/IMG_0001.jpg", false},
        {"/photos/a b-c,d+e=f@g#h$i%!.jpg", false},
        {"/photos/caf\xC3\xA9.jpg", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cu::PathNeedsAsciiAlias(c.path), c.expected) << c.path;
    for (const char special : std::string("&'();[]`{}")) {
        EXPECT_TRUE(cu::PathNeedsAsciiAlias(std::string("/p/a") + special + "b.jpg")) << special;
    }
}

// Each listed code is retryable whatever the text. For other codes the message decides: a
// proxy-resolution message, a TLS handshake failure or a security-context failure is retryable,
// while certificate verification and an HTTP status are not.
TEST(CommonUnitNetwork, RetryableTransportErrors) {
    struct Case {
        std::int32_t code;
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {7, "", true},
        {16, "", true},
        {28, "", true},
        {35, "", true},
        {52, "", true},
        {55, "", true},
        {56, "", true},
        {95, "", true},
        {6, "", false},
        {22, "HTTP 404", false},
        {6, "Could not resolve PROXY host", true},
        {60, "SSL connect error: handshake", true},
        {60, "schannel: next InitializeSecurityContext failed", true},
        {60, "SEC_E_NO_CREDENTIALS", true},
        {60, "certificate verify failed", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cu::IsRetryableTransportError(c.code, c.text), c.expected) << c.code << " " << c.text;
    }
}

TEST(CommonUnitNetwork, NormalizesProxyTexts) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   \t", std::nullopt},
        {" http://10.0.0.2:3128 \r\n", "http://10.0.0.2:3128"},
        {"http=a:80;https=b:443", "b:443"},
        {"http=a:80; https= ;", "a:80"},
        {"HTTPS=b:443;http=a:80", "a:80"},  // prefixes are case-sensitive
        {"ftp=c:21;socks=d:1080", "ftp=c:21;socks=d:1080"},
        {"http=proxy:80", "http=proxy:80"},  // '=' without ';' is taken whole
        {"http://127.0.0.1:9", std::nullopt},
        {"HTTP://LOCALHOST:9", std::nullopt},
        {" localhost:9 ", std::nullopt},
        {"https=127.0.0.1:9;", std::nullopt},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
        {"http://127.0.0.1:90", "http://127.0.0.1:90"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cu::NormalizeProxyText(c.text), c.expected) << "'" << c.text << "'";
}

TEST(CommonUnitNetwork, DiscoversProxyFromEnvironmentInOrder) {
    const char* names[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                           "http_proxy",  "ALL_PROXY",   "all_proxy"};
    std::vector<std::unique_ptr<dptest::ScopedEnv>> cleared;
    // Every name is cleared first so the environment of the machine running the test cannot decide
    // the result; with none set, no proxy is found.
    for (const char* name : names)
        cleared.push_back(std::make_unique<dptest::ScopedEnv>(name, nullptr));
    EXPECT_EQ(cu::DiscoverProxy(), std::nullopt);

    {
        dptest::ScopedEnv https("HTTPS_PROXY", "http://127.0.0.1:9");  // switched off: skipped
        dptest::ScopedEnv http("HTTP_PROXY", "http://10.0.0.2:3128");
        dptest::ScopedEnv all("all_proxy", "http://10.0.0.9:1");
        EXPECT_EQ(cu::DiscoverProxy(), "http://10.0.0.2:3128");
    }
    {
        // A blank value is skipped like an unset one. The next variable is normalized the same
        // way, here picking its https= entry.
        dptest::ScopedEnv blank("https_proxy", "   ");
        dptest::ScopedEnv lower("http_proxy", "http=a:80;https=b:443");
        EXPECT_EQ(cu::DiscoverProxy(), "b:443");
    }
    {
        // For the same name, the upper-case variable wins over the lower-case one.
        dptest::ScopedEnv upper("ALL_PROXY", "socks5://10.0.0.3:1080");
        dptest::ScopedEnv lower("all_proxy", "socks5://10.0.0.4:1080");
        EXPECT_EQ(cu::DiscoverProxy(), "socks5://10.0.0.3:1080");
    }
    {
        // When the only variable set normalizes to switched off, discovery returns nothing rather
        // than trying anything else.
        dptest::ScopedEnv off("HTTPS_PROXY", "localhost:9");
        EXPECT_EQ(cu::DiscoverProxy(), std::nullopt);
    }
}
