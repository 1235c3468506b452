/*
 * Tests three JSON readers. ParseServerResponse is a strict parser that accepts only a top-level
 * object and captures a few typed top-level fields. ReadTopLevelMembers lists the top-level
 * members. FindJsonFieldText is a structure-blind scanner, with loose typed accessors built on it.
 * Each table row pairs one input with its expected result, so each grammar or field rule can be
 * read and changed as one line.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

#include <string>

using helmkit::ParseServerResponse;

namespace {

// Example: Nested(3) runs the loop once and gives {"a":[[]]}, three levels; Nested(64) adds 62
// brackets around the inner [], 64 levels in all. Any value below 3 gives {"a":[]}.
std::string Nested(int levels) {
    // The top object and levels-1 containers inside it, the innermost an empty array.
    std::string open = "{\"a\":";
    std::string close = "}";
    for (int i = 2; i < levels; ++i) {
        open += "[";
        close = "]" + close;
    }
    return open + "[]" + close;
}

}  // namespace

TEST(ServerResponseReader, GrammarTable) {
    struct Case {
        std::string text;
        bool parsed;
    };
    // The rows show what the grammar accepts. Only an object is accepted at the top, and only
    // space, tab, CR and LF count as whitespace. Any trailing byte is rejected, even a NUL.
    // Numbers may not have a leading zero, a plus sign, a bare dot or an empty exponent. Lone
    // surrogates, raw control characters and unknown escapes are rejected. A duplicate key is fine
    // unless it is a captured one, and the depth limit is 64.
    const Case cases[] = {
        {"", false},
        {" \t\r\n", false},
        {"[]", false},
        {"\"x\"", false},
        {"12", false},
        {"true", false},
        {"{}", true},
        {"{} \t\r\n", true},
        {"{}{}", false},
        {"{},", false},
        {std::string("{}\0", 3), false},
        {"{\"a\":1,}", false},
        {"{\"a\":[1,]}", false},
        {"{a:1}", false},
        {"{\"a\":1 \"b\":2}", false},
        {"{\f\"a\":1}", false},
        {"{\v\"a\":1}", false},
        {"{\"a\":tru}", false},
        {"{\"a\":truex}", false},
        {"{\"a\":nul}", false},
        {"{\"a\":null}", true},
        {"{\"a\":01}", false},
        {"{\"a\":+1}", false},
        {"{\"a\":.5}", false},
        {"{\"a\":1.}", false},
        {"{\"a\":1e}", false},
        {"{\"a\":-0.5e+10}", true},
        {"{\"a\":\"x\\y\"}", false},
        {"{\"a\":\"tab\there\"}", false},
        {"{\"a\":\"\\ud83d\"}", false},
        {"{\"a\":\"\\ude00\"}", false},
        {"{\"a\":\"unterminated}", false},
        {"{\"a\":\"\\u12\"}", false},
        {"{\"a\":\"\\u00e9\\n\\/\"}", true},
        {"{\"x\":1,\"x\":2}", true},
        {Nested(64), true},
        {Nested(65), false},
    };
    for (const auto& c : cases) {
        const auto f = ParseServerResponse(c.text);
        EXPECT_EQ(f.parsed, c.parsed) << c.text;
        // On failure the result is fully reset: the code is 400 and every flag and optional is
        // empty, so a caller never sees captures from a half-read answer.
        if (!f.parsed) {
            EXPECT_EQ(f.code, 400) << c.text;
            EXPECT_FALSE(f.allowed || f.has_code || f.has_allowed || f.msg || f.success || f.server_time)
                << c.text;
        }
    }
}

TEST(ServerResponseReader, CapturedFieldsTable) {
    struct Case {
        std::string text;
        bool parsed;
        bool has_code;
        int code;
        bool allowed;
    };
    // Code must be a plain integer within 32-bit range, with no string, fraction or exponent. A
    // repeated captured key fails the whole parse. With no allowed key, allowed follows code ==
    // 400: {} keeps the default 400 and reads true, {"code":401} reads false, and an explicit
    // allowed wins. Any parse failure leaves allowed false.
    const Case cases[] = {
        {"{}", true, false, 400, true},
        {"{\"code\":401}", true, true, 401, false},
        {"{\"code\":400}", true, true, 400, true},
        {"{\"code\":-5}", true, true, -5, false},
        {"{\"code\":\"400\"}", false, false, 400, false},
        {"{\"code\":400.0}", false, false, 400, false},
        {"{\"code\":4e2}", false, false, 400, false},
        {"{\"code\":2147483647}", true, true, 2147483647, false},
        {"{\"code\":2147483648}", false, false, 400, false},
        {"{\"code\":400,\"code\":400}", false, false, 400, false},
        {"{\"code\":401,\"allowed\":true}", true, true, 401, true},
        {"{\"allowed\":\"true\"}", false, false, 400, false},
        {"{\"allowed\":null}", false, false, 400, false},
        {"{\"allowed\":false,\"allowed\":false}", false, false, 400, false},
        {"{\"msg\":5}", false, false, 400, false},
        {"{\"msg\":null}", false, false, 400, false},
        {"{\"success\":1}", false, false, 400, false},
        {"{\"server_time\":1.5}", false, false, 400, false},
        // Nested keys are neither captured nor type-tested.
        {"{\"inner\":{\"code\":\"x\",\"allowed\":7}}", true, false, 400, true},
    };
    for (const auto& c : cases) {
        const auto f = ParseServerResponse(c.text);
        EXPECT_EQ(f.parsed, c.parsed) << c.text;
        EXPECT_EQ(f.has_code, c.has_code) << c.text;
        EXPECT_EQ(f.code, c.code) << c.text;
        EXPECT_EQ(f.allowed, c.allowed) << c.text;
    }
}

TEST(ServerResponseReader, DecodesMessageEscapesAndCapturesValues) {
    auto f = ParseServerResponse(
        R"({"code":400,"allowed":true,"success":false,"server_time":9007199254740993,"msg":"\ud83d\ude00 \u0041\u00e9\"\\"})");
    ASSERT_TRUE(f.parsed);
    ASSERT_TRUE(f.msg);
    EXPECT_EQ(*f.msg, "\xF0\x9F\x98\x80 A\xC3\xA9\"\\");
    EXPECT_EQ(f.success, false);
    EXPECT_EQ(f.server_time, 9007199254740993LL);

    f = ParseServerResponse(R"({"msg":"a\u0000b"})");
    ASSERT_TRUE(f.parsed);
    EXPECT_EQ(*f.msg, std::string("a\0b", 3));

    // A high surrogate followed by anything but a low one fails.
    EXPECT_FALSE(ParseServerResponse(R"({"msg":"\ud83d \ude00"})").parsed);
    EXPECT_FALSE(ParseServerResponse(R"({"msg":"\ud83d\u0041"})").parsed);
    // Bytes above 0x7F are copied unchanged, without a UTF-8 test.
    f = ParseServerResponse("{\"msg\":\"\xFF\xFE\"}");
    ASSERT_TRUE(f.parsed);
    EXPECT_EQ(*f.msg, "\xFF\xFE");
}

TEST(TopLevelMembers, StringsDecodedOtherValuesRaw) {
    // String values come back decoded and flagged; any other value keeps its raw source text. The
    // nested object is one member, so its inner "version" is not listed.
    const auto members = helmkit::ReadTopLevelMembers(
        R"({"msg":"version","version":2.0,"nested":{"version":"9"},"s":"\u0041"})");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 4u);
    EXPECT_EQ((*members)[0].text, "version");
    EXPECT_TRUE((*members)[0].is_string);
    EXPECT_EQ((*members)[1].text, "2.0");
    EXPECT_FALSE((*members)[1].is_string);
    EXPECT_EQ((*members)[2].text, R"({"version":"9"})");
    EXPECT_EQ((*members)[3].text, "A");
    EXPECT_FALSE(helmkit::ReadTopLevelMembers("{\"a\":1,}"));
    EXPECT_FALSE(helmkit::ReadTopLevelMembers("not json"));
}

TEST(FieldScanner, FindsFirstOccurrenceWithoutStructure) {
    struct Case {
        std::string text;
        std::string key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // The first occurrence is inside a string value; the value after the next colon wins.
        {R"({"msg":"version","version":"2.0"})", "version", "2.0"},
        {R"({"inner":{"version":"1.0"},"version":"2.0"})", "version", "1.0"},
        {R"({"a":"x\u0041y"})", "a", "xu0041y"},
        {R"({"a":"q\"b\\c\/d\ne"})", "a", "q\"b\\c/d\ne"},
        {R"({"a":,"b":1})", "a", ""},
        {R"({"a":"never closes)", "a", std::nullopt},
        {R"({"a":"ends in backslash\)", "a", std::nullopt},
        {R"({"a":  12  })", "a", "12"},
        {R"({"a":[1,2]})", "a", "[1"},
        {R"({"a" 1})", "a", std::nullopt},
        {R"({"a":   )", "a", std::nullopt},
        {R"({"b":1})", "a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helmkit::FindJsonFieldText(c.text, c.key), c.expected) << c.text;
}

TEST(FieldScanner, TypedAccessors) {
    struct BoolCase {
        std::string text;
        std::optional<bool> expected;
    };
    // Booleans are case-sensitive: true, false, 1 or 0, quoted or not, with spaces trimmed.
    // Anything else, including 2 and an empty string, gives nullopt.
    const BoolCase bools[] = {
        {R"({"f":true})", true},         {R"({"f":"true"})", true},
        {R"({"f":" 1 "})", true},        {R"({"f":1})", true},
        {R"({"f":0})", false},           {R"({"f":"false"})", false},
        {R"({"f":True})", std::nullopt}, {R"({"f":"yes"})", std::nullopt},
        {R"({"f":""})", std::nullopt},   {R"({"f":2})", std::nullopt},
    };
    for (const auto& c : bools)
        EXPECT_EQ(helmkit::GetJsonBool(c.text, "f"), c.expected) << c.text;

    struct IntCase {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    // Only unsigned digits are accepted, quoted or not and leading zeros allowed; any sign,
    // letter, fraction or exponent is refused. Example: 4294967697 is 4294967296 + 401, so it
    // wraps to 401. A 20-digit value, larger than any 64-bit integer, is refused instead.
    const IntCase ints[] = {
        {R"({"c":400})", 400},
        {R"({"c":"400"})", 400},
        {R"({"c":0042})", 42},
        {R"({"c":+5})", std::nullopt},
        {R"({"c":-5})", std::nullopt},
        {R"({"c":5a})", std::nullopt},
        {R"({"c":1.5})", std::nullopt},
        {R"({"c":1e3})", std::nullopt},
        {R"({"c":""})", std::nullopt},
        {R"({"c":4294967697})", 401},  // reduced to its low 32 bits
        {R"({"c":99999999999999999999})", std::nullopt},
    };
    for (const auto& c : ints)
        EXPECT_EQ(helmkit::GetJsonInt(c.text, "c"), c.expected) << c.text;

    EXPECT_EQ(helmkit::GetJsonString(R"({"s":"x"})", "s"), "x");
    // Unlike the strict parser, trimming also strips form feed and vertical tab.
    EXPECT_EQ(helmkit::TrimWhitespace("\f\v x \t\r\n"), "x");
}
