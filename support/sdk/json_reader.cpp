/*
 * Reads server JSON in two ways. A strict recursive validator walks the text once and accepts only
 * a single top-level object, with nesting bounded, full escape and surrogate checks, and no
 * trailing text. A caller-supplied hook consumes each top-level member, and any failure rejects
 * the whole document; ParseServerResponse and ReadTopLevelMembers are built on it. Separately,
 * FindJsonFieldText and the GetJson* wrappers search the raw text for a quoted key and read what
 * follows without validating the document.
 */
#include "json_reader.h"

#include <charconv>
#include <functional>
#include <utility>

namespace helmkit {
namespace {

// Depth counts containers, with the top-level object at depth 1. At most 64 nested objects or
// arrays are accepted, which bounds the recursion.
constexpr int kMaxDepth = 64;

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte a one-letter escape stands for: b f n r t give control bytes, the quote, backslash and
// slash themselves; 0 for any other letter.
char SimpleEscape(char e) {
    switch (e) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case '"':
        case '\\':
        case '/':
            return e;
        default:
            // 0 doubles as "not a one-letter escape", so callers test the result for truth; none
            // of the accepted letters maps to a zero byte.
            return 0;
    }
}

// Encodes one code point as 1 to 4 bytes. For example, U+00E9 is below 0x800 and becomes 0xC3
// 0xA9. ReadUnicodeEscape never passes more than 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A single forward pass over the text; every Read* returns false on the first violation.
class Validator {
public:
    // Called for each member of the top-level object with its key; returns false to fail the read.
    using MemberHook = std::function<bool(Validator&, const std::string& key)>;

    explicit Validator(std::string_view text) : text_(text) {}

    // The top level must be an object followed only by whitespace. The hook replaces ReadValue for
    // the top-level members only.
    bool ReadDocument(const MemberHook& hook) {
        SkipSpace();
        if (!ReadObject(1, &hook))
            return false;
        SkipSpace();
        return pos_ == text_.size();
    }

    // Dispatches on the first character. Anything unmatched goes to ReadNumber, which rejects
    // non-numbers.
    bool ReadValue(int depth) {
        SkipSpace();
        if (AtEnd())
            return false;
        switch (text_[pos_]) {
            case '"': {
                // Nested strings are decoded into a throwaway buffer only to validate them.
                std::string scratch;
                return ReadString(scratch);
            }
            case '{':
                return ReadObject(depth + 1, nullptr);
            case '[':
                return ReadArray(depth + 1);
            case 't':
                return ReadLiteral("true");
            case 'f':
                return ReadLiteral("false");
            case 'n':
                return ReadLiteral("null");
            default:
                return ReadNumber();
        }
    }

    // Appends the decoded text to out. Raw bytes below 0x20 are rejected, other bytes are copied
    // unchanged without a UTF-8 check, and the closing quote is consumed. Running out of text
    // first fails.
    bool ReadString(std::string& out) {
        if (AtEnd() || text_[pos_] != '"')
            return false;
        ++pos_;
        while (!AtEnd()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (AtEnd())
                return false;
            const char e = text_[pos_++];
            // SimpleEscape gives 0 for 'u' and unknown letters, so this branch covers the eight
            // one-letter escapes.
            if (const char simple = SimpleEscape(e)) {
                out.push_back(simple);
                continue;
            }
            if (e != 'u' || !ReadUnicodeEscape(out))
                return false;
        }
        return false;
    }

    bool ReadLiteral(std::string_view word) {
        // substr clamps at the end of the text, so a truncated word compares unequal instead of
        // reading past it.
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    // Validates the JSON number grammar without converting: an optional minus, a lone 0 or digits
    // with no leading zero, then an optional fraction and exponent that each need a digit. For
    // example, -0.5e+3 passes and 1. fails. 01 reads only the 0, and the leftover 1 then fails the
    // caller's separator check.
    bool ReadNumber() {
        const std::size_t start = pos_;
        if (!AtEnd() && text_[pos_] == '-')
            ++pos_;
        if (AtEnd())
            return false;
        if (text_[pos_] == '0') {
            ++pos_;
        } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
            while (!AtEnd() && IsDigit(text_[pos_]))
                ++pos_;
        } else {
            return false;
        }
        if (!AtEnd() && text_[pos_] == '.') {
            ++pos_;
            if (!ReadDigitRun())
                return false;
        }
        if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            if (!ReadDigitRun())
                return false;
        }
        return pos_ > start;
    }

    // A number without point or exponent, converted in full to T.
    template <typename T>
    bool ReadInteger(T& out) {
        if (AtEnd() || !(text_[pos_] == '-' || IsDigit(text_[pos_])))
            return false;
        const std::size_t start = pos_;
        if (!ReadNumber())
            return false;
        const std::string_view num = text_.substr(start, pos_ - start);
        // A fraction or exponent rejects the value even when it is whole, such as 1.0 or 1e2.
        if (num.find_first_of(".eE") != std::string_view::npos)
            return false;
        // from_chars fails when the value is out of T's range, such as 3000000000 for int32_t, so
        // the member is rejected.
        const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), out);
        return ec == std::errc() && end == num.data() + num.size();
    }

    // Accepts only the exact literals and consumes the word on success.
    bool ReadBool(bool& out) {
        if (ReadLiteral("true")) {
            out = true;
            return true;
        }
        if (ReadLiteral("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // These let a hook record where a value starts and copy its raw text once it has been read.
    std::size_t pos() const { return pos_; }
    std::string_view Slice(std::size_t from) const { return text_.substr(from, pos_ - from); }
    bool AtQuote() const { return !AtEnd() && text_[pos_] == '"'; }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }

    void SkipSpace() {
        while (!AtEnd() && IsJsonSpace(text_[pos_]))
            ++pos_;
    }

    bool ReadDigitRun() {
        const std::size_t start = pos_;
        while (!AtEnd() && IsDigit(text_[pos_]))
            ++pos_;
        return pos_ > start;
    }

    bool ReadHex4(std::uint32_t& code) {
        // Needs four characters left. pos_ never passes the end here, so the subtraction cannot
        // wrap. For example, 00e9 gives 0xE9.
        if (text_.size() - pos_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = HexValue(text_[pos_ + i]);
            if (v < 0)
                return false;
            code = code * 16 + static_cast<std::uint32_t>(v);
        }
        pos_ += 4;
        return true;
    }

    bool ReadUnicodeEscape(std::string& out) {
        std::uint32_t code = 0;
        if (!ReadHex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u")
                return false;
            pos_ += 2;
            if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        return true;
    }

    // Empty objects are allowed. Otherwise members are key, colon and value, separated by commas,
    // with no trailing comma, because a comma must be followed by a key string. Duplicate keys are
    // not detected here.
    bool ReadObject(int depth, const MemberHook* hook) {
        if (depth > kMaxDepth)
            return false;
        if (AtEnd() || text_[pos_] != '{')
            return false;
        ++pos_;
        SkipSpace();
        if (!AtEnd() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            std::string key;
            if (!ReadString(key))
                return false;
            SkipSpace();
            if (AtEnd() || text_[pos_] != ':')
                return false;
            ++pos_;
            SkipSpace();
            // A hook must consume the value and leave pos_ after it. If it returns true without
            // reading, the separator check below fails on the value.
            if (hook ? !(*hook)(*this, key) : !ReadValue(depth))
                return false;
            SkipSpace();
            if (AtEnd())
                return false;
            if (text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',')
                return false;
            ++pos_;
            SkipSpace();
        }
    }

    // Same layout rules as objects: empty is allowed, there is no trailing comma, and each element
    // is validated at the given depth.
    bool ReadArray(int depth) {
        if (depth > kMaxDepth)
            return false;
        if (AtEnd() || text_[pos_] != '[')
            return false;
        ++pos_;
        SkipSpace();
        if (!AtEnd() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        if (!ReadValue(depth))
            return false;
        for (;;) {
            SkipSpace();
            if (AtEnd())
                return false;
            if (text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',')
                return false;
            ++pos_;
            SkipSpace();
            if (!ReadValue(depth))
                return false;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The C-locale isspace set: space plus tab, newline, vertical tab, form feed and carriage return,
// which is wider than JSON's four whitespace characters.
bool IsCLocaleSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Each known key may appear once, with the expected type. A repeat or a wrong type rejects the
// response, and unknown keys are validated and skipped. A rejected document returns a
// default-constructed ServerResponseFields, without the parsed flag being set here.
ServerResponseFields ParseServerResponse(std::string_view text) {
    ServerResponseFields f;
    bool seen_success = false, seen_msg = false, seen_time = false;
    // The first call for a flag sets it and returns true, and any later call returns false, so a
    // repeated key fails.
    const auto once = [](bool& seen) { return !std::exchange(seen, true); };
    const Validator::MemberHook hook = [&](Validator& v, const std::string& key) {
        if (key == "code")
            return once(f.has_code) && v.ReadInteger(f.code);
        if (key == "allowed")
            return once(f.has_allowed) && v.ReadBool(f.allowed);
        if (key == "success") {
            bool b = false;
            if (!once(seen_success) || !v.ReadBool(b))
                return false;
            f.success = b;
            return true;
        }
        if (key == "msg") {
            std::string s;
            if (!once(seen_msg) || !v.ReadString(s))
                return false;
            f.msg = std::move(s);
            return true;
        }
        if (key == "server_time") {
            std::int64_t t = 0;
            if (!once(seen_time) || !v.ReadInteger(t))
                return false;
            f.server_time = t;
            return true;
        }
        return v.ReadValue(1);
    };
    Validator v(text);
    if (!v.ReadDocument(hook))
        return ServerResponseFields{};
    f.parsed = true;
    // Defaults apply only after the document is accepted. A missing code becomes 400, and a
    // missing allowed follows the code: {"code":400} gives allowed true, while {"code":200} gives
    // false.
    if (!f.has_code)
        f.code = 400;
    if (!f.has_allowed)
        f.allowed = (f.code == 400);
    return f;
}

// String values are stored decoded, with is_string set. Any other value is stored as its raw JSON
// text, so {"a":[1, 2]} gives key a with text [1, 2]. Repeated keys are all kept in document
// order, and an invalid document gives nullopt.
std::optional<std::vector<JsonMember>> ReadTopLevelMembers(std::string_view text) {
    std::vector<JsonMember> members;
    const Validator::MemberHook hook = [&](Validator& v, const std::string& key) {
        JsonMember m;
        m.key = key;
        if (v.AtQuote()) {
            m.is_string = true;
            if (!v.ReadString(m.text))
                return false;
        } else {
            const std::size_t start = v.pos();
            if (!v.ReadValue(1))
                return false;
            m.text = std::string(v.Slice(start));
        }
        members.push_back(std::move(m));
        return true;
    };
    Validator v(text);
    if (!v.ReadDocument(hook))
        return std::nullopt;
    return members;
}

// Accepts only well-formed UTF-8, with no overlong forms, surrogates or values above U+10FFFF. C3
// A9 passes. C0 80 fails on the lead byte, and ED A0 80 fails because after ED the second byte
// must be at most 9F. An empty string is valid.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;  // overlong
            else if (b == 0xED)
                high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;  // overlong
            else if (b == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Checked before any continuation byte is read, so a truncated sequence fails instead of
        // reading past the end.
        if (s.size() - i < length)
            return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

std::string_view TrimWhitespace(std::string_view s) {
    while (!s.empty() && IsCLocaleSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsCLocaleSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// After trimming, only unsigned decimal digits are allowed: a sign, a point or empty text gives
// nullopt, and a value beyond int64 fails in from_chars.
std::optional<std::int64_t> ParseDigits(std::string_view s) {
    s = TrimWhitespace(s);
    if (s.empty())
        return std::nullopt;
    for (char c : s)
        if (!IsDigit(c))
            return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<std::int32_t> JsonTextToInt(std::string_view s) {
    const auto v = ParseDigits(s);
    if (!v)
        return std::nullopt;
    // Keeps the low 32 bits read as signed: 4294967295 becomes -1, and 4294967296 becomes 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
}

bool IsTrueText(std::string_view s) {
    s = TrimWhitespace(s);
    // A quoted "true" or "1" also counts, because FindJsonFieldText strips the quotes.
    return s == "true" || s == "1";
}

bool IsFalseText(std::string_view s) {
    s = TrimWhitespace(s);
    return s == "false" || s == "0";
}

// Finds the first occurrence of the quoted key at any depth, then reads from the next colon. A
// quoted value is returned with one-letter escapes decoded, and an unterminated string gives
// nullopt. An unquoted value runs to the next comma or closing brace and is trimmed, so "n": 12 }
// gives 12.
std::optional<std::string> FindJsonFieldText(std::string_view text, std::string_view key) {
    std::string needle;
    needle.reserve(key.size() + 2);
    needle.push_back('"');
    needle.append(key);
    needle.push_back('"');
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t colon = text.find(':', at + needle.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::size_t pos = colon + 1;
    while (pos < text.size() && IsCLocaleSpace(text[pos]))
        ++pos;
    if (pos >= text.size())
        return std::nullopt;
    if (text[pos] == '"') {
        std::string out;
        for (++pos; pos < text.size(); ++pos) {
            char c = text[pos];
            if (c == '"')
                return out;
            if (c == '\\') {
                if (++pos >= text.size())
                    return std::nullopt;
                c = text[pos];
                if (const char simple = SimpleEscape(c))
                    c = simple;
            }
            out.push_back(c);
        }
        return std::nullopt;
    }
    const std::size_t end = text.find_first_of(",}", pos);
    // With no comma or brace after the value, npos as the length takes the rest of the text.
    return std::string(TrimWhitespace(text.substr(pos, end == std::string_view::npos ? end : end - pos)));
}

std::optional<std::string> GetJsonString(std::string_view text, std::string_view key) {
    return FindJsonFieldText(text, key);
}

// Uses the digit rules and 32-bit wrap of JsonTextToInt, so a negative value gives nullopt.
std::optional<std::int32_t> GetJsonInt(std::string_view text, std::string_view key) {
    const auto field = FindJsonFieldText(text, key);
    if (!field)
        return std::nullopt;
    return JsonTextToInt(*field);
}

// Gives true, false, or nullopt when the key is missing or the text matches neither form.
std::optional<bool> GetJsonBool(std::string_view text, std::string_view key) {
    const auto field = FindJsonFieldText(text, key);
    if (!field)
        return std::nullopt;
    if (IsTrueText(*field))
        return true;
    if (IsFalseText(*field))
        return false;
    return std::nullopt;
}

}  // namespace helmkit
