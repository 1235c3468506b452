/*
 * Tests the JSON text helpers that cloud providers use to read answers without a full parse, each
 * against a table of inputs and expected results. The helpers covered are string, int and int64
 * extraction, top-level and case-insensitive look-ups, raw array and object slicing, and splitting
 * an array into its objects. One test checks that picking chosen members matches the same members
 * taken from a full parse. The escape test round-trips odd text through EscapeJsonString and back
 * through ExtractJsonStringField.
 */
#include "cloud/json_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using DP::ExtractJsonStringField;

struct StringCase {
    const char* name;
    std::string json;
    std::string key;
    // Empty want covers every miss: no such key, a value that is not a string, or text that is not
    // valid JSON.
    std::string want;
};

// The search walks the document in order through nested objects and arrays, and the first member
// with the key decides even when it is not a string. Text equal to the key that appears only as a
// value never matches. A lone surrogate, high or low, becomes the same three-byte replacement and
// the following text is kept.
TEST(JsonFields, StringFieldTable) {
    const std::vector<StringCase> cases = {
        {"escapes decoded", R"({"v":"x\"y\u00e9"})", "v", "x\"y\xC3\xA9"},
        {"surrogate pair", R"({"v":"\ud83d\ude00"})", "v", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", R"({"v":"\ud83dabc"})", "v",
         "\xEF\xBF\xBD"
         "abc"},
        {"lone low surrogate", R"({"v":"a\udc00"})", "v", "a\xEF\xBF\xBD"},
        {"key used as a value is not a key", R"({"kind":"id","id2":7,"id":"real"})", "id", "real"},
        {"key only as a value", R"({"kind":"id","next":"7"})", "id", ""},
        {"nested member found in document order", R"({"a":{"tag":"inner"},"tag":"outer"})", "tag", "inner"},
        {"first member wins even when not a string", R"({"a":{"v":5},"v":"later"})", "v", ""},
        {"escaped URL", R"({"url":"https:\/\/x.test\/a?b=1&c=\u0026"})", "url", "https://x.test/a?b=1&c=&"},
        {"blanks around colon", "{ \"v\" \t:\n \"ok\" }", "v", "ok"},
        {"number is not a string", R"({"v":42})", "v", ""},
        {"not JSON", R"({"v":"unterminated)", "v", ""},
        {"bad escape makes it not JSON", R"({"v":"\uZZ"})", "v", ""},
        {"inside an array", R"({"list":[{"x":1},{"v":"in array"}]})", "v", "in array"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractJsonStringField(c.json, c.key), c.want) << c.name;
}

// The int reader accepts digits in quotes and truncates a fraction (12.9 gives 12). Out-of-range
// values clamp to the 32-bit limits. Trailing junk ("4x"), booleans and missing keys give 0.
TEST(JsonFields, IntFieldTable) {
    const std::vector<std::tuple<std::string, int>> cases = {
        {R"({"n":42})", 42},
        {R"({"n":"42"})", 42},
        {R"({"n":"4x"})", 0},
        {R"({"n":-7})", -7},
        {R"({"m":1})", 0},
        {R"({"n":9999999999})", 2147483647},
        {R"({"n":-9999999999})", -2147483647 - 1},
        {R"({"n":12.9})", 12},
        {R"({"n":true})", 0},
        {R"({"kind":"n","n":3})", 3},
        {R"({"n" : 5 })", 5},
    };
    for (const auto& [json, want] : cases)
        EXPECT_EQ(DP::ExtractJsonIntField(json, "n"), want) << json;
    // The int64 reader is stricter: a fraction, trailing junk, a bare "-" or a value beyond the
    // signed 64-bit range all give 0 rather than a clamped or truncated number.
    const std::vector<std::tuple<std::string, std::int64_t>> wide = {
        {R"({"n":9999999999})", 9999999999LL},
        {R"({"n": -7 })", -7},
        {R"({"n":"456"})", 456},
        {R"({"n":12.5})", 0},
        {R"({"n":"12a"})", 0},
        {R"({"n":18446744073709551615})", 0},
        {R"({"n":"99999999999999999999"})", 0},
        {R"({"size":5})", 0},
        {R"({"n":"-"})", 0},
    };
    for (const auto& [json, want] : wide)
        EXPECT_EQ(DP::ExtractJsonInt64Field(json, "n"), want) << json;
}

// The top-level reader looks only at the outer object's own members, so it skips the nested "tag"
// that the plain reader finds first. A root that is an array gives "". The case-insensitive reader
// still skips a value that merely spells the key.
TEST(JsonFields, TopLevelAndIgnoreCase) {
    const std::string json = R"({"error":{"tag":"inner"},"tag":"outer","Name":"x"})";
    EXPECT_EQ(DP::ExtractTopLevelJsonStringField(json, "tag"), "outer");
    EXPECT_EQ(ExtractJsonStringField(json, "tag"), "inner");
    EXPECT_EQ(DP::ExtractTopLevelJsonStringField(R"([{"tag":"x"}])", "tag"), "");
    EXPECT_EQ(DP::ExtractJsonStringFieldIgnoreCase(json, "NAME"), "x");
    EXPECT_EQ(DP::ExtractJsonStringFieldIgnoreCase(R"({"kind":"name","name":"y"})", "Name"), "y");
}

// The members read without the whole document equal the members of the whole document.
TEST(JsonFields, PickedMembersMatchTheFullParse) {
    const std::vector<std::string> texts = {
        R"({"id":"a","skip":{"id":"b","dimensions":{"width":1}},"file":{"hashes":{"sha1Hash":"x"}},"n":7})",
        R"({"parentReference":{"id":"p","path":"/drive/root:/A"},"id":"own","folder":{"childCount":2}})",
        R"({"thumbnails":[{"large":{"url":"https:\/\/cdn\/t?a=1\u0026b=2"}},[1,[{"x":null}]]],"id":"t"})",
        R"({"id":"first","id":"last","size":"12","list":[{"dimensions":[1,2]}],"dimensions":{"height":3}})",
        R"({"name":"\ud83d\ude00 \udc00 lone","f":1.5,"big":18446744073709551615,"neg":-3,"b":false})",
        R"({"media_info":{"metadata":{"dimensions":{"height":4,"width":5}}},"name":"dimensions"})",
        R"( { "id" : "spaced" , "file" : { } , "image" : [ ] } )",
        R"([{"id":"in array"}])",
        R"("text")",
        R"({"id":"cut")",
        "not json",
        "",
    };
    // Must list the same keys as the call at 463, since want is built from this list and compared
    // with what that call picked.
    const std::vector<std::string> keys = {"id",     "file", "size", "name", "thumbnails", "parentReference",
                                           "folder", "f",    "big",  "neg",  "b",          "image",
                                           "missing"};
    for (const auto& text : texts) {
        const auto full = DP::ParseCloudJson(text);
        const DP::CloudJsonMembers picked =
            DP::ParseCloudJsonMembers(text,
                                      {"id", "file", "size", "name", "thumbnails", "parentReference",
                                       "folder", "f", "big", "neg", "b", "image", "missing"},
                                      "dimensions");
        // A text that fails to parse, or whose root is not an object, expects an empty object and
        // no deep member.
        DP::CloudJson want = DP::CloudJson::object();
        const DP::CloudJson* deep = nullptr;
        if (full && full->is_object()) {
            for (auto it = full->begin(); it != full->end(); ++it) {
                if (std::find(keys.begin(), keys.end(), it.key()) != keys.end())
                    want[it.key()] = it.value();
            }
            // "dimensions" is searched at any depth. picked.deep must exist exactly when the full
            // parse finds it, and must hold the same value.
            deep = DP::FindJsonMember(*full, "dimensions");
        }
        EXPECT_EQ(DP::JsonText(picked.object), DP::JsonText(want)) << text;
        ASSERT_EQ(picked.deep.has_value(), deep != nullptr) << text;
        if (deep) {
            EXPECT_EQ(DP::JsonText(*picked.deep), DP::JsonText(*deep)) << text;
        }
    }
    // With no keys requested the picked object is empty, whatever the text holds.
    EXPECT_EQ(DP::ParseCloudJsonMembers(R"({"a":1})", {}).object.size(), 0u);
}

TEST(JsonFields, ArrayAndObjectFields) {
    // A blank before the array, a bracket inside a string, and a key that first appears as a value.
    const std::string json = R"({"k":"entries","entries" : [{"s":"]"},{"n":1}],"o" :{"a":{"b":2}}})";
    const auto array = DP::ExtractJsonArrayField(json, "entries");
    const auto objects = DP::SplitJsonArrayObjects(array);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(ExtractJsonStringField(objects[0], "s"), "]");
    EXPECT_EQ(DP::ExtractJsonIntField(objects[1], "n"), 1);
    EXPECT_EQ(DP::ExtractJsonArrayField(json, "missing"), "[]");
    // Only the first "entries" member counts, so an object there gives "[]" even though a later
    // member is an array.
    EXPECT_EQ(DP::ExtractJsonArrayField(R"({"entries":{"x":1},"later":[1]})", "entries"), "[]");
    EXPECT_EQ(DP::ExtractJsonIntField(DP::ExtractJsonObjectField(json, "a"), "b"), 2);
    // The object reader returns "{}" when the value is an array or the text is not JSON.
    EXPECT_EQ(DP::ExtractJsonObjectField(R"({"a":[{"b":1}]})", "a"), "{}");
    EXPECT_EQ(DP::ExtractJsonObjectField("not json", "a"), "{}");
}

TEST(JsonFields, SplitArrayObjects) {
    // Three parts come back: the bare number is skipped, and the third part holds the object
    // inside the nested array.
    const auto parts = DP::SplitJsonArrayObjects(R"([{"a":1}, 5, {"b":{"c":2}}, [{"d":3}]])");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(DP::ExtractJsonIntField(parts[1], "c"), 2);
    EXPECT_EQ(DP::ExtractJsonIntField(parts[2], "d"), 3);
    EXPECT_TRUE(DP::SplitJsonArrayObjects("[]").empty());
    EXPECT_TRUE(DP::SplitJsonArrayObjects(R"({"a":1})").empty());
    // A truncated array, like a root that is an object, yields no parts.
    EXPECT_TRUE(DP::SplitJsonArrayObjects("[{").empty());
}

TEST(JsonFields, EscapeRoundTrips) {
    EXPECT_EQ(DP::EscapeJsonString("a\tb"), "a\\tb");
    EXPECT_EQ(DP::EscapeJsonString(std::string("\x01", 1)), "\\u0001");
    EXPECT_EQ(DP::EscapeJsonString("\xC3\xA9/\"\\"), "\xC3\xA9/\\\"\\\\");
    const std::string odd = "quo\"te\\ \n\r\b\f \x7f \xE6\x97\xA5";
    // Quote, backslash, newline, carriage return, backspace, form feed, DEL and multi-byte text
    // all survive escaping and reading back unchanged.
    EXPECT_EQ(ExtractJsonStringField("{\"v\":\"" + DP::EscapeJsonString(odd) + "\"}", "v"), odd);
}

TEST(JsonFields, TrimAndUtf8) {
    // All six ASCII blanks are trimmed from both ends, and the inner space is kept.
    EXPECT_EQ(DP::TrimAsciiWhitespace(" \t\n\v\f\rx y\r\n"), "x y");
    std::string out;
    // One code point each of one, two, three and four bytes in UTF-8.
    for (std::uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u})
        DP::AppendUtf8CodePoint(&out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A null output string is accepted and nothing is written.
    DP::AppendUtf8CodePoint(nullptr, 0x41);
}

}  // namespace
