#pragma once

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): validation and cutting
// at a character boundary.

#include <cstddef>
#include <string_view>

namespace DP {

// Length of the well-formed sequence at text[pos]; 0 when it is malformed (or pos is past the end).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

bool IsValidUtf8(std::string_view text);

// True for a byte of the form 10xxxxxx.
constexpr bool IsUtf8ContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A cut at `length` moved back over every continuation byte at it, so that it does not split a character;
// a cut at or past the end stays where it is.
std::size_t Utf8CutBefore(std::string_view text, std::size_t length);

// Length of the longest prefix of text that fits in maxBytes without cutting a sequence (at most three
// bytes are given back; malformed text is cut by bytes).
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);

}  // namespace DP
