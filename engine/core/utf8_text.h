#pragma once

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): validation and cutting
// at a character boundary.

#include <cstddef>
#include <string_view>

namespace DP {

// Length of the well-formed sequence at text[pos]; 0 when it is malformed (or pos is past the end).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

bool IsValidUtf8(std::string_view text);

// Length of the longest prefix of text that fits in maxBytes without cutting a sequence (at most three
// bytes are given back; malformed text is cut by bytes).
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);

}  // namespace DP
