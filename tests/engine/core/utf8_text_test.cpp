#include "core/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, StrictValidation) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
        {"\xC0\x80", false},                              // overlong NUL
        {"\xE0\x80\xAF", false},                          // overlong '/'
        {"\xED\xA0\x80", false},                          // surrogate
        {"\xF4\x90\x80\x80", false},                      // above U+10FFFF
        {"\xC3", false},                                  // cut short
        {"a\x80", false},                                 // lone continuation byte
        {"\xFF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DP::IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8Text, PrefixEndsOnACharacterBoundary) {
    const std::string text = "ab\xE2\x82\xAC";  // "ab€"
    EXPECT_EQ(DP::Utf8PrefixLength(text, 10), 5u);
    EXPECT_EQ(DP::Utf8PrefixLength(text, 5), 5u);
    EXPECT_EQ(DP::Utf8PrefixLength(text, 4), 2u);
    EXPECT_EQ(DP::Utf8PrefixLength(text, 3), 2u);
    EXPECT_EQ(DP::Utf8PrefixLength(text, 2), 2u);
    // Malformed text: cut by bytes.
    EXPECT_EQ(DP::Utf8PrefixLength(std::string(6, '\x80'), 5), 5u);
}

TEST(Utf8Text, CutMovesBackOverEveryContinuationByte) {
    struct Case {
        std::string text;
        std::size_t length;
        std::size_t expected;
    };
    const Case cases[] = {
        {"ab\xE2\x82\xAC", 4, 2},              // inside "€": back to its lead byte
        {"ab\xE2\x82\xAC", 2, 2},              // on the lead byte
        {"ab\xE2\x82\xAC", 5, 5},              // at the end
        {"ab\xE2\x82\xAC", 9, 9},              // past the end
        {"a\xC3" + std::string(5, '\x80'), 5, 1},  // malformed: no limit on the walk back
        {std::string(6, '\x80'), 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DP::Utf8CutBefore(c.text, c.length), c.expected)
            << testing::PrintToString(c.text) << " " << c.length;
}

}  // namespace
