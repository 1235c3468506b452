#include "core/text_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The order must be std::stable_sort's by byte order, also where the eight held bytes tie: texts that are
// prefixes of one another, zero bytes, bytes above 0x7f, long shared parts and equal texts.
TEST(TextOrder, MatchesAStableByteSort) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"/only"},
        {"/r/b", "/r/a", "/r/b", "/r/a"},
        {"/r/abcdefgh", "/r/abcdefg", "/r/abcdefgh\x01", "/r/abcdefghi", "/r/abcdefg"},
        {std::string("/r/a\0b", 6), std::string("/r/a\0", 5), "/r/a", std::string("/r/a\0\0", 6)},
        {"/r/\xc3\xa4", "/r/z", "/r/\xff", "/r/A", "/r/-", "/r/.", "/r/ "},
        {"same", "same", "same"},
    };
    std::mt19937 random(7);
    std::vector<std::vector<std::string>> all = cases;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> texts;
        const std::string shared = round % 2 ? "/tree/folder-0001/" : "";
        for (int i = 0; i < 300; ++i) {
            std::string text = shared;
            const int length = static_cast<int>(random() % 14);
            for (int k = 0; k < length; ++k) {
                text += "ab\0\xff/"[random() % 5];
                // Long runs every text has at some place leave the held bytes tied.
                if (round % 4 >= 2 && k == 1)
                    text += "0123456789abcdefghij";
            }
            texts.push_back(text);
        }
        all.push_back(texts);
    }
    for (const std::vector<std::string>& texts : all) {
        std::vector<std::size_t> expected(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            expected[i] = i;
        std::reverse(expected.begin(), expected.end());
        std::vector<std::size_t> sorted = expected;
        std::stable_sort(expected.begin(), expected.end(),
                         [&texts](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
        DP::SortByTextBytes(sorted, [&texts](std::size_t i) { return std::string_view(texts[i]); });
        EXPECT_EQ(sorted, expected);
    }
}

}  // namespace
