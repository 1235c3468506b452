/*
 * Parses the folder rule text in one pass over its comma-separated items and fills two lists. The
 * strict list takes any item whose text after the last "=" is a complete signed number. The
 * lenient list reads a leading number after the first "=", the way a standard string-to-int
 * conversion does, and stops taking items at the first malformed one.
 */
#include "core/smart_selection_rules.h"

#include <charconv>
#include <string_view>

namespace DP {
namespace {

constexpr char kItemSeparator = ',';
constexpr char kValueSeparator = '=';

// The whole text must be an optional "-" and one or more digits that fit 32 bits.
bool ParseStrictValue(std::string_view text, int32_t* value) {
    // std::from_chars accepts a leading minus but not a plus, so "+5" and an empty text are
    // refused here.
    if (text.empty() || text.front() == '+')
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value, 10);
    // Requiring ptr == end refuses trailing text: "12a" fails, and so does a number out of 32-bit
    // range.
    return ec == std::errc() && ptr == end;
}

bool IsConversionSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space and one sign are accepted and the conversion stops at the first non-digit,
// as the standard string-to-int conversion does; no number or overflow gives the unreadable value.
int32_t ParseLenientValue(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsConversionSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    // The digits are read into an unsigned 64-bit magnitude, so that "-2147483648", whose
    // magnitude is one above the int32 maximum, can still be negated.
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(begin, end, magnitude, 10);
    if (ptr == begin || ec != std::errc())
        return kUnreadableRulePriority;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // "-2147483648" passes and gives the int32 minimum. "2147483648" fails the value check, and a
    // magnitude beyond 64 bits fails at from_chars; both give the unreadable value.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1 ||
        value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return kUnreadableRulePriority;
    return static_cast<int32_t>(value);
}

}  // namespace

SmartSelectionRuleSet ParseSmartSelectionRules(const std::string& text) {
    SmartSelectionRuleSet set;
    if (text.empty())
        return set;
    bool lenientStopped = false;
    std::string_view rest(text);
    while (true) {
        const size_t comma = rest.find(kItemSeparator);
        const std::string_view item = rest.substr(0, comma);

        const size_t last = item.rfind(kValueSeparator);
        // The strict rule needs a folder before the last "=" and text after it. "a=b=5" becomes
        // folder "a=b" with value 5, while the lenient rule for the same item is folder "a" with
        // the unreadable value.
        if (last != std::string_view::npos && last > 0 && last + 1 < item.size()) {
            int32_t value = 0;
            if (ParseStrictValue(item.substr(last + 1), &value))
                set.strictRules.push_back({std::string(item.substr(0, last)), value});
        }

        if (!lenientStopped) {
            const size_t first = item.find(kValueSeparator);
            // An empty item (from ",," or a trailing comma), an item without "=", or an item
            // starting with "=" ends the lenient list for the rest of the text; strict parsing
            // carries on.
            if (item.empty() || first == std::string_view::npos || first == 0) {
                lenientStopped = true;
            } else {
                set.lenientRules.push_back(
                    {std::string(item.substr(0, first)), ParseLenientValue(item.substr(first + 1))});
            }
        }

        // The last item has no comma after it.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return set;
}

}  // namespace DP
