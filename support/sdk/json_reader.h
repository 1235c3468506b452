#pragma once

// The library's own JSON reading: a validating reader for whole answers and a lenient field scanner.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helmkit {

struct ServerResponseFields {
    bool parsed = false;
    bool has_code = false;
    bool has_allowed = false;
    std::int32_t code = 400;
    bool allowed = false;
    std::optional<bool> success;
    std::optional<std::string> msg;
    std::optional<std::int64_t> server_time;
};

// Validates the whole text as one JSON object (depth limit 64) and captures "code", "allowed",
// "success", "msg" and "server_time" of the top-level object with strict types.
ServerResponseFields ParseServerResponse(std::string_view text);

// One member of a validated top-level object: the decoded text of a string value, else the value's
// raw JSON text.
struct JsonMember {
    std::string key;
    bool is_string = false;
    std::string text;
};

// The members of the top-level object in text order, when the whole text is valid under the same
// grammar as ParseServerResponse; none otherwise.
std::optional<std::vector<JsonMember>> ReadTopLevelMembers(std::string_view text);

// Lenient scanner: the text of the first field named key anywhere in the text (no validation).
std::optional<std::string> FindJsonFieldText(std::string_view text, std::string_view key);
std::optional<std::string> GetJsonString(std::string_view text, std::string_view key);
std::optional<std::int32_t> GetJsonInt(std::string_view text, std::string_view key);
std::optional<bool> GetJsonBool(std::string_view text, std::string_view key);

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// C-locale white space at both ends removed.
std::string_view TrimWhitespace(std::string_view s);
// Digits only (after trimming), fitting a signed 64-bit integer.
std::optional<std::int64_t> ParseDigits(std::string_view s);
// The accessors' value rules applied to one field text.
std::optional<std::int32_t> JsonTextToInt(std::string_view s);
bool IsTrueText(std::string_view s);
bool IsFalseText(std::string_view s);

}  // namespace helmkit
