#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace DP {

// Eight bytes of `text` from `from` on as one number, first byte highest, zero past the end: numbers of two
// texts compare as those bytes do.
inline std::uint64_t TextBytesKey(std::string_view text, std::size_t from) {
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t at = from + k;
        key = key << 8 | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
    }
    return key;
}

// Sorts `positions` by the byte order of `textOf(position)`; equal texts keep their order. Sixteen bytes
// that follow the part every text shares are held beside each position, so that most comparisons end on
// them and long shared prefixes (one root folder) are not read again and again.
template <typename TextOf>
void SortByTextBytes(std::vector<std::size_t>& positions, TextOf textOf) {
    struct Place {
        std::uint64_t key;
        std::uint64_t next;
        std::string_view text;
        std::size_t index;  // in the given order
    };
    if (positions.size() < 2)
        return;
    std::vector<Place> places;
    places.reserve(positions.size());
    std::string_view first;
    std::size_t shared = 0;
    for (const std::size_t position : positions) {
        const std::string_view text = textOf(position);
        if (places.empty()) {
            first = text;
            shared = text.size();
        } else {
            const std::size_t limit = std::min(shared, text.size());
            std::size_t same = 0;
            while (same < limit && text[same] == first[same])
                ++same;
            shared = same;
        }
        places.push_back({0, 0, text, places.size()});
    }
    for (Place& place : places) {
        place.key = TextBytesKey(place.text, shared);
        place.next = TextBytesKey(place.text, shared + 8);
    }
    // The keys' zero padding ties a short text with a longer one that has zero bytes there; the full
    // comparison settles it.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (a.next != b.next)
            return a.next < b.next;
        const int order = a.text.compare(b.text);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    const std::vector<std::size_t> given = positions;
    for (std::size_t i = 0; i < places.size(); ++i)
        positions[i] = given[places[i].index];
}

}  // namespace DP
