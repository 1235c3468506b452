#pragma once

// Field readers over the JSON answers of the cloud services and the escaper of the JSON they are sent.
// Answers are parsed as JSON (member order kept); a key matches member names only, the first such member
// in document order (nested objects included unless said otherwise). Text that is not JSON reads as
// absent. Lone surrogate escapes read as U+FFFD.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace DP {

using CloudJson = nlohmann::ordered_json;

// The parsed text; none when it is not JSON.
std::optional<CloudJson> ParseCloudJson(std::string_view text);
// The text read as ParseCloudJson reads it, keeping of the root object only the members named in keys
// (each whole) and, when deepKey is given, the value of the first member named deepKey at any depth in
// document order. Other members are read past without being built. An empty object and no deep value
// when the text is not a JSON object.
struct CloudJsonMembers {
    CloudJson object = CloudJson::object();
    std::optional<CloudJson> deep;
};
CloudJsonMembers ParseCloudJsonMembers(std::string_view text, std::initializer_list<std::string_view> keys,
                                       std::string_view deepKey = {});
// The parsed text when it is a JSON object; an empty object otherwise.
CloudJson ParseCloudJsonObject(std::string_view text);
// The member named key of an object, top level only; null when absent or when json is not an object.
const CloudJson* TopLevelMember(const CloudJson& json, const char* key);
// The string value of that member; empty when absent or not a string.
std::string TopLevelText(const CloudJson& json, const char* key);
// The first member named key in document order, searching nested objects and arrays; null when none.
const CloudJson* FindJsonMember(const CloudJson& json, std::string_view key);
// The string value of the member, empty when absent or not a string.
std::string JsonStringOf(const CloudJson* value);
// Compact JSON text of a value.
std::string JsonText(const CloudJson& value);

// A listing answer read in one pass: the raw texts of the object elements of the top-level array
// arrayKey, and the top-level members that are strings (their values) or booleans ("true", "false").
// False when the answer is not a JSON object; arrayFound says whether it had the array at all.
struct JsonPage {
    std::vector<std::string> objects;
    std::vector<std::pair<std::string, std::string>> scalars;
    bool arrayFound = false;
    std::string Scalar(std::string_view key) const;
    bool Has(std::string_view key) const;
};
bool ReadJsonPage(std::string_view answer, std::string_view arrayKey, JsonPage* page);

// The string value of the first member named key; empty when absent or not a string.
std::string ExtractJsonStringField(std::string_view json, std::string_view key);
// A number, or a string holding a whole decimal number, saturated to 32 bits; 0 otherwise.
int ExtractJsonIntField(std::string_view json, std::string_view key);
// A whole number, or a string of decimal digits (optional '-'), as 64 bits; 0 for fractions, overflow,
// other text and absent keys.
std::int64_t ExtractJsonInt64Field(std::string_view json, std::string_view key);
std::int64_t JsonInt64Of(const CloudJson* value);
// As ExtractJsonStringField with member names compared ignoring ASCII case.
std::string ExtractJsonStringFieldIgnoreCase(const std::string& json, const std::string& key);
// The string value of a member of the outermost object only.
std::string ExtractTopLevelJsonStringField(const std::string& json, const std::string& key);
// Compact text of the first member named key when it is an array; "[]" otherwise.
std::string ExtractJsonArrayField(const std::string& json, const std::string& key);
// Compact text of the first member named key when it is an object; "{}" otherwise.
std::string ExtractJsonObjectField(const std::string& json, const std::string& key);
// Compact text of each object element of an array (objects inside nested arrays too), in order.
std::vector<std::string> SplitJsonArrayObjects(const std::string& arrayText);

// The text escaped for a JSON string, without the surrounding quotes.
std::string EscapeJsonString(const std::string& text);
void AppendUtf8CodePoint(std::string* out, std::uint32_t codePoint);
std::string TrimAsciiWhitespace(std::string text);

}  // namespace DP
