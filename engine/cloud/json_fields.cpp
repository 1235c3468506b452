/*
 * Provides the JSON helpers the cloud providers use, built on the CloudJson type and its parser.
 * It reads JSON in three ways: a full parse with recursive lookup of the first member of a name at
 * any depth, a streaming pick of chosen top-level members plus one deep key, and a listing-page
 * reader that keeps raw object texts and top-level scalars. Each reader first runs
 * HasSurrogateEscape and, when it matches, RepairLoneSurrogates, so answers with unpaired UTF-16
 * escapes still parse. Escaping, UTF-8 encoding and trimming helpers serve the code that writes
 * JSON.
 */
#include "cloud/json_fields.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/common_unit.h"

namespace DP {
namespace {

// The code unit of a "\uXXXX" escape starting at text[at] (the backslash), or -1.
long EscapeUnitAt(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int h = CommonUnit::HexValue(text[i]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// True when the text holds a "\uD..." escape (a surrogate that may need repair).
bool HasSurrogateEscape(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D'))
            return true;
    }
    return false;
}

// Replaces every surrogate escape that is not part of a high-low pair with the escape of U+FFFD, so that
// the parser accepts the text.
std::string RepairLoneSurrogates(std::string_view text) {
    // Copies text outside strings unchanged. Inside a string it takes each escape as one unit, so
    // an escaped quote never ends the string and an escaped backslash never starts a new escape.
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
            continue;
        }
        // A backslash that is the last character is copied as it stands, and the parser then
        // rejects the text.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const long unit = EscapeUnitAt(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = EscapeUnitAt(text, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
            continue;
        }
        out.append(text.substr(i, 2));
        i += 2;
    }
    return out;
}

// Searches depth first, checking each member's key before descending into its value, in the
// container's iteration order. For {"a":{"id":1},"id":2} a search for "id" returns 1, because "a"
// is visited and searched first.
template <typename Match>
const CloudJson* FindMemberWhere(const CloudJson& json, const Match& match) {
    if (json.is_object()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (match(it.key()))
                return &it.value();
            if (const CloudJson* found = FindMemberWhere(it.value(), match))
                return found;
        }
    } else if (json.is_array()) {
        for (const auto& element : json) {
            if (const CloudJson* found = FindMemberWhere(element, match))
                return found;
        }
    }
    return nullptr;
}

// Clamps any number to Int, checking unsigned first because the library also reports unsigned
// numbers as integers. For int, 5000000000 gives 2147483647, 3.9 gives 3, -3.9 gives -3, NaN gives
// 0, the string "-12" gives -12, and "12abc", booleans, null and containers give 0.
template <typename Int>
Int SaturatingNumber(const CloudJson* value) {
    if (!value)
        return 0;
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(hi) ? hi : static_cast<Int>(v);
    }
    if (value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        return v < lo ? lo : (v > hi ? hi : static_cast<Int>(v));
    }
    if (value->is_number_float()) {
        const double v = std::trunc(value->get<double>());
        if (std::isnan(v))
            return 0;
        if (v <= static_cast<double>(lo))
            return lo;
        if (v >= static_cast<double>(hi))
            return hi;
        return static_cast<Int>(v);
    }
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        if (text.empty())
            return 0;
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0')
            return 0;
        return v < lo ? lo : (v > hi ? hi : static_cast<Int>(v));
    }
    return 0;
}

// Reads the first member named key at any depth; text that does not parse gives 0.
template <typename Int>
Int ExtractNumber(std::string_view json, std::string_view key) {
    const auto parsed = ParseCloudJson(json);
    return parsed ? SaturatingNumber<Int>(FindJsonMember(*parsed, key)) : 0;
}

// Flattens nested arrays and drops scalars: [{"a":1},[{"b":2}],3] yields two object texts.
void CollectObjects(const CloudJson& array, std::vector<std::string>* out) {
    for (const auto& element : array) {
        if (element.is_object())
            out->push_back(JsonText(element));
        else if (element.is_array())
            CollectObjects(element, out);
    }
}

// These are exactly JSON's four whitespace characters.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t SkipBlanks(std::string_view t, std::size_t i) {
    while (i < t.size() && IsBlank(t[i]))
        ++i;
    return i;
}

// The end of the JSON value starting at t[i]; the text is known to be valid JSON.
std::size_t SkipValue(std::string_view t, std::size_t i) {
    // Skips the character after each backslash and returns the index just past the closing quote.
    // No bounds checks are made, so the text must already be validated.
    if (t[i] == '"') {
        for (++i; t[i] != '"'; ++i) {
            if (t[i] == '\\')
                ++i;
        }
        return i + 1;
    }
    // Counts bracket depth while tracking strings, so brackets inside strings are ignored.
    if (t[i] == '{' || t[i] == '[') {
        int depth = 0;
        bool inString = false;
        for (;; ++i) {
            const char c = t[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
    }
    // Numbers, true, false and null end at the first blank, comma or closing bracket.
    while (i < t.size() && !IsBlank(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']')
        ++i;
    return i;
}

// Takes the quoted text with its quotes. Without backslashes it simply strips them; otherwise the
// library decodes the escapes, and a failure gives an empty string.
std::string DecodeJsonString(std::string_view quoted) {
    if (quoted.find('\\') == std::string_view::npos)
        return std::string(quoted.substr(1, quoted.size() - 2));
    const CloudJson value = CloudJson::parse(quoted, nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Scans only the top-level members of already validated text. String values and true or false are
// kept as decoded scalar text, and numbers, nulls and other objects are skipped. For
// {"files":[{"id":"1"},5],"nextPageToken":"T","incomplete":false} with arrayKey "files", objects
// holds the verbatim slice {"id":"1"} and scalars hold nextPageToken=T and incomplete=false. It
// returns false only when the root is not an object.
bool ReadValidatedPage(std::string_view t, std::string_view arrayKey, JsonPage* page) {
    std::size_t i = SkipBlanks(t, 0);
    if (i >= t.size() || t[i] != '{')
        return false;
    i = SkipBlanks(t, i + 1);
    bool arraySeen = false;
    while (i < t.size() && t[i] == '"') {
        const std::size_t keyEnd = SkipValue(t, i);
        const std::string key = DecodeJsonString(t.substr(i, keyEnd - i));
        // The colon is assumed to be present, which the earlier validation guarantees.
        i = SkipBlanks(t, SkipBlanks(t, keyEnd) + 1);  // past the colon
        const std::size_t valueEnd = SkipValue(t, i);
        const std::string_view value = t.substr(i, valueEnd - i);
        // The value is never empty here because the text is valid JSON.
        if (value[0] == '"') {
            page->scalars.emplace_back(key, DecodeJsonString(value));
        } else if (value == "true" || value == "false") {
            page->scalars.emplace_back(key, std::string(value));
        } else if (value[0] == '[' && key == arrayKey && !arraySeen) {
            arraySeen = true;
            page->arrayFound = true;
            std::size_t e = SkipBlanks(value, 1);
            while (e < value.size() && value[e] != ']') {
                const std::size_t end = SkipValue(value, e);
                if (value[e] == '{')
                    page->objects.emplace_back(value.substr(e, end - e));
                e = SkipBlanks(value, end);
                if (e < value.size() && value[e] == ',')
                    e = SkipBlanks(value, e + 1);
            }
        }
        i = SkipBlanks(t, valueEnd);
        if (i < t.size() && t[i] == ',')
            i = SkipBlanks(t, i + 1);
    }
    return true;
}

// Builds one JSON value from the parser's events, as the library's own document parser does (a repeated
// member keeps its first place and its last value).
class ValueBuilder {
public:
    // A builder is busy from Begin until its outermost value is complete, when slot_ is cleared;
    // it builds one value at a time.
    bool Active() const { return slot_ != nullptr; }
    void Begin(CloudJson* slot) {
        slot_ = slot;
        stack_.clear();
    }
    // The index operator inserts the key (null until filled) or returns the existing member, so a
    // repeated key overwrites in its first place.
    void Key(const std::string& key) { slot_ = &(*stack_.back())[key]; }
    template <typename Value>
    void Scalar(Value&& value) {
        Place(CloudJson(std::forward<Value>(value)));
        if (stack_.empty())
            slot_ = nullptr;
    }
    // The new container becomes the innermost open one and takes the values that follow until
    // Close.
    void Open(bool object) { stack_.push_back(Place(object ? CloudJson::object() : CloudJson::array())); }
    void Close() {
        stack_.pop_back();
        if (stack_.empty())
            slot_ = nullptr;
    }

private:
    // Inside an array the value is appended; otherwise it goes into the slot, which is an object
    // member or the root target. A parent receives no new element while a child it holds is still
    // open, so the pointers kept on stack_ keep pointing at live containers.
    CloudJson* Place(CloudJson value) {
        if (!stack_.empty() && stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(value));
            return &stack_.back()->back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    // Where the next value is written; null means idle.
    CloudJson* slot_ = nullptr;
    // The open containers, innermost last.
    std::vector<CloudJson*> stack_;
};

// The parser's event handler (called directly, not through the library's virtual interface).
class MemberPicker {
public:
    using number_integer_t = CloudJson::number_integer_t;
    using number_unsigned_t = CloudJson::number_unsigned_t;
    using number_float_t = CloudJson::number_float_t;
    using string_t = CloudJson::string_t;
    using binary_t = CloudJson::binary_t;

    MemberPicker(std::initializer_list<std::string_view> keys, std::string_view deepKey)
        : keys_(keys), deepKey_(deepKey) {
        // Room for every kept member up front: growing moves none of them (their keys are const).
        result.object.get_ptr<CloudJson::object_t*>()->reserve(keys.size());
    }

    // The kept top-level members and the first deep value.
    CloudJsonMembers result;
    // Set by the first container event. A scalar root leaves it false, and ParseCloudJsonMembers
    // then returns nothing.
    bool rootIsObject = false;

    bool null() { return Scalar(nullptr); }
    bool boolean(bool value) { return Scalar(value); }
    bool number_integer(number_integer_t value) { return Scalar(value); }
    bool number_unsigned(number_unsigned_t value) { return Scalar(value); }
    bool number_float(number_float_t value, const string_t&) { return Scalar(value); }
    // When both builders are active, deep_ takes a copy before top_ moves the string. Moving into
    // deep_ first would leave top_ with an empty string.
    bool string(string_t& value) {
        if (top_.Active() && deep_.Active())
            deep_.Scalar(value);
        else if (deep_.Active())
            deep_.Scalar(std::move(value));
        if (top_.Active())
            top_.Scalar(std::move(value));
        return true;
    }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // Builders already running record the key first. A wanted key at depth 1 (inside the root
    // object) then starts top_ for its value alone, and the deep key starts deep_ once, at its
    // first occurrence at any depth. With keys {"id"} and deepKey "x", {"a":{"x":[1]},"id":"7"}
    // yields object {"id":"7"} and deep [1].
    bool key(string_t& key) {
        if (top_.Active())
            top_.Key(key);
        if (deep_.Active())
            deep_.Key(key);
        if (depth_ == 1 && Wanted(key))
            top_.Begin(&result.object[key]);
        if (!deepKey_.empty() && !result.deep && key == deepKey_)
            deep_.Begin(&result.deep.emplace());
        return true;
    }
    // Returning false stops the parse, and sax_parse then reports failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool Wanted(const std::string& key) const {
        for (const std::string_view wanted : keys_) {
            if (key == wanted)
                return true;
        }
        return false;
    }
    template <typename Value>
    bool Scalar(const Value& value) {
        if (top_.Active())
            top_.Scalar(value);
        if (deep_.Active())
            deep_.Scalar(value);
        return true;
    }
    // The depth is counted before the builders see the event, so the root's own event sets
    // rootIsObject.
    bool Open(bool object) {
        if (depth_++ == 0)
            rootIsObject = object;
        if (top_.Active())
            top_.Open(object);
        if (deep_.Active())
            deep_.Open(object);
        return true;
    }
    bool Close() {
        --depth_;
        if (top_.Active())
            top_.Close();
        if (deep_.Active())
            deep_.Close();
        return true;
    }

    // Holds the caller's initializer list, so the picker must not outlive the call that made it.
    std::initializer_list<std::string_view> keys_;
    std::string_view deepKey_;
    int depth_ = 0;
    ValueBuilder top_;
    ValueBuilder deep_;
};

}  // namespace

// Text that fails to parse, or has a non-object root, gives empty members even if some were picked
// before the failure.
CloudJsonMembers ParseCloudJsonMembers(std::string_view text, std::initializer_list<std::string_view> keys,
                                       std::string_view deepKey) {
    MemberPicker picker(keys, deepKey);
    bool ok = false;
    if (HasSurrogateEscape(text)) {
        const std::string repaired = RepairLoneSurrogates(text);
        ok = CloudJson::sax_parse(repaired.data(), repaired.data() + repaired.size(), &picker);
    } else {
        ok = CloudJson::sax_parse(text.data(), text.data() + text.size(), &picker);
    }
    if (!ok || !picker.rootIsObject)
        return {};
    return std::move(picker.result);
}

// The first matching scalar wins. A missing key and an empty value both give "", and Has tells
// them apart.
std::string JsonPage::Scalar(std::string_view key) const {
    for (const auto& [name, value] : scalars) {
        if (name == key)
            return value;
    }
    return {};
}

bool JsonPage::Has(std::string_view key) const {
    for (const auto& entry : scalars) {
        if (entry.first == key)
            return true;
    }
    return false;
}

// Clears the page first, so a failure leaves it empty. accept validates the whole text before the
// unchecked scan, which relies on it.
bool ReadJsonPage(std::string_view answer, std::string_view arrayKey, JsonPage* page) {
    page->objects.clear();
    page->scalars.clear();
    page->arrayFound = false;
    if (HasSurrogateEscape(answer)) {
        const std::string repaired = RepairLoneSurrogates(answer);
        return CloudJson::accept(repaired) && ReadValidatedPage(repaired, arrayKey, page);
    }
    return CloudJson::accept(answer) && ReadValidatedPage(answer, arrayKey, page);
}

// Parses without exceptions: malformed text yields a discarded value, returned as nullopt.
std::optional<CloudJson> ParseCloudJson(std::string_view text) {
    CloudJson parsed = HasSurrogateEscape(text) ? CloudJson::parse(RepairLoneSurrogates(text), nullptr, false)
                                                : CloudJson::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

const CloudJson* FindJsonMember(const CloudJson& json, std::string_view key) {
    return FindMemberWhere(json, [key](const std::string& name) { return name == key; });
}

std::string JsonStringOf(const CloudJson* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Dumps compactly, replacing invalid UTF-8 instead of throwing.
std::string JsonText(const CloudJson& value) {
    return value.dump(-1, ' ', false, CloudJson::error_handler_t::replace);
}

std::string ExtractJsonStringField(std::string_view json, std::string_view key) {
    const auto parsed = ParseCloudJson(json);
    return parsed ? JsonStringOf(FindJsonMember(*parsed, key)) : std::string();
}

// Saturates to the int range through SaturatingNumber.
int ExtractJsonIntField(std::string_view json, std::string_view key) {
    return ExtractNumber<int>(json, key);
}

// Unlike SaturatingNumber, this gives 0 rather than a clamped value when out of range, and 0 for
// floats. Strings must be an optional "-" and digits, so "+5", " 5" and "-" give 0, and
// "9223372036854775808" hits ERANGE and gives 0.
std::int64_t JsonInt64Of(const CloudJson* value) {
    if (!value)
        return 0;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 0
                   : static_cast<std::int64_t>(v);
    }
    if (!value->is_string())
        return 0;
    const auto& text = value->get_ref<const std::string&>();
    const std::size_t digitsFrom = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digitsFrom || text.find_first_not_of("0123456789", digitsFrom) != std::string::npos)
        return 0;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : v;
}

std::int64_t ExtractJsonInt64Field(std::string_view json, std::string_view key) {
    const auto parsed = ParseCloudJson(json);
    return parsed ? JsonInt64Of(FindJsonMember(*parsed, key)) : 0;
}

// Compares ASCII-lowercased keys at any depth, returning the first match in FindMemberWhere's
// order.
std::string ExtractJsonStringFieldIgnoreCase(const std::string& json, const std::string& key) {
    const auto parsed = ParseCloudJson(json);
    if (!parsed)
        return {};
    const std::string lowered = CommonUnit::ToLowerAscii(key);
    return JsonStringOf(FindMemberWhere(
        *parsed, [&lowered](const std::string& name) { return CommonUnit::ToLowerAscii(name) == lowered; }));
}

// Uses the streaming picker, so only the top-level member is built and nested members of the same
// name are ignored.
std::string ExtractTopLevelJsonStringField(const std::string& json, const std::string& key) {
    const CloudJson object = ParseCloudJsonMembers(json, {key}).object;
    const auto it = object.find(key);
    return it == object.end() ? std::string() : JsonStringOf(&*it);
}

std::string ExtractJsonArrayField(const std::string& json, const std::string& key) {
    const auto parsed = ParseCloudJson(json);
    const CloudJson* value = parsed ? FindJsonMember(*parsed, key) : nullptr;
    // A missing or non-array member gives "[]".
    return value && value->is_array() ? JsonText(*value) : std::string("[]");
}

std::string ExtractJsonObjectField(const std::string& json, const std::string& key) {
    const auto parsed = ParseCloudJson(json);
    const CloudJson* value = parsed ? FindJsonMember(*parsed, key) : nullptr;
    // A missing or non-object member gives "{}".
    return value && value->is_object() ? JsonText(*value) : std::string("{}");
}

std::vector<std::string> SplitJsonArrayObjects(const std::string& arrayText) {
    std::vector<std::string> out;
    const auto parsed = ParseCloudJson(arrayText);
    if (parsed && parsed->is_array())
        CollectObjects(*parsed, &out);
    return out;
}

std::string EscapeJsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
            case 8:
                out += "\\b";
                break;
            case 9:
                out += "\\t";
                break;
            case 10:
                out += "\\n";
                break;
            case 12:
                out += "\\f";
                break;
            case 13:
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (b < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", b);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Writes one to four bytes: U+00E9 gives C3 A9, and U+1F600 takes the four-byte branch and gives
// F0 9F 98 80.
void AppendUtf8CodePoint(std::string* out, std::uint32_t cp) {
    if (!out)
        return;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | ((cp >> 18) & 7)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Uses std::isspace, so vertical tab and form feed are trimmed too in the default locale.
std::string TrimAsciiWhitespace(std::string text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Failure or a non-object gives an empty object, so callers can look members up without checks.
CloudJson ParseCloudJsonObject(std::string_view text) {
    auto parsed = ParseCloudJson(text);
    return parsed && parsed->is_object() ? std::move(*parsed) : CloudJson::object();
}

// Looks at the object's own members only; a non-object gives null.
const CloudJson* TopLevelMember(const CloudJson& json, const char* key) {
    if (!json.is_object())
        return nullptr;
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

// A missing or non-string member gives "".
std::string TopLevelText(const CloudJson& json, const char* key) {
    return JsonStringOf(TopLevelMember(json, key));
}

}  // namespace DP
