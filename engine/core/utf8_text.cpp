/*
 * Decodes UTF-8 one sequence at a time. Utf8SequenceLength returns 0 for a bad lead byte, a
 * truncated or broken continuation, an overlong form, a surrogate, or a value above U+10FFFF.
 * IsValidUtf8 steps through the text with it. The two cutting helpers look only at continuation
 * bytes and do not validate.
 */
#include "core/utf8_text.h"

#include <cstdint>

namespace DP {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    // Each lead pattern gives the sequence length, its payload bits and the smallest value that
    // length may encode. For example, C0 80 decodes to 0, which is below 0x80, so it is rejected
    // as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte from F8 to FF cannot start a sequence.
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[pos + k]);
        if (!IsUtf8ContinuationByte(text[pos + k]))
            return 0;
        // For E2 82 AC the code goes 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // F4 90 80 80 decodes to 0x110000 and is rejected, as is ED A0 80 (0xD800).
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::size_t Utf8CutBefore(std::string_view text, std::size_t length) {
    // For "aé" (61 C3 A9) a cut at 2 lands on A9 and moves back to 1. A cut at 0 stays at 0.
    while (length > 0 && length < text.size() && IsUtf8ContinuationByte(text[length]))
        --length;
    return length;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text.size();
    constexpr std::size_t kMaxContinuationBytes = 3;
    std::size_t cut = maxBytes;
    // text[cut] is the first byte left out of the prefix; it exists because text is longer than
    // maxBytes.
    while (cut > 0 && maxBytes - cut < kMaxContinuationBytes && IsUtf8ContinuationByte(text[cut]))
        --cut;
    // For 61 E2 82 AC with maxBytes 3, the cut steps from 3 back to 1. If text[cut] is still a
    // continuation byte after three steps, the text is malformed and the cut stays at maxBytes.
    return IsUtf8ContinuationByte(text[cut]) ? maxBytes : cut;
}

}  // namespace DP
