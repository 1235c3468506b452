/*
 * Splits dotted version text into numbers and compares two versions part by part, with missing
 * trailing parts counting as zero. Text that fails to parse never counts as newer.
 */
#include "update_policy.h"

#include <algorithm>
#include <charconv>

namespace helmkit {

std::vector<std::int32_t> ParseVersionParts(std::string_view text) {
    std::vector<std::int32_t> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t dot = text.find('.', pos);
        const std::string_view part = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        if (part.empty())
            return {};
        // The digit check runs before from_chars because from_chars accepts a leading '-'. Empty
        // parts, as in "1..2" or "1.", are rejected above.
        for (unsigned char c : part)
            if (c < '0' || c > '9')
                return {};
        std::int32_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // ec reports values out of range, so "3000000000" yields an empty result.
        if (ec != std::errc() || end != part.data() + part.size())
            return {};
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        pos = dot + 1;
    }
}

bool DefaultUpdatePolicy::IsNewerVersion(const std::string& current, const std::string& candidate) {
    if (candidate.empty())
        return false;
    const auto a = ParseVersionParts(current);
    const auto b = ParseVersionParts(candidate);
    if (a.empty() || b.empty())
        return false;
    // The shorter list is padded with zeros. "1.2" against "1.2.0" is equal and returns false;
    // "1.9" against "1.10" compares 9 with 10 and returns true.
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x = i < a.size() ? a[i] : 0;
        const std::int32_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

}  // namespace helmkit
