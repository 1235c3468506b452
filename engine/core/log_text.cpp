/*
 * Makes text safe for one log line by walking it once. ASCII control bytes and backslashes become
 * escapes. Valid UTF-8 sequences are copied whole, except the two-byte C1 controls. Any byte that
 * does not start a valid sequence becomes "\xNN".
 */
#include "core/log_text.h"

#include "core/utf8_text.h"

#include <cstdint>

namespace DP {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the high nibble, then the low one, in upper case: 0x1B gives "\x1B".
void AppendHexEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string LogSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    // The C0 controls other than CR, LF and TAB, and DEL, fall here: ESC (0x1B)
                    // becomes "\x1B".
                    if (c < 0x20 || c == 0x7F)
                        AppendHexEscape(out, c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A length of 0 is taken as a byte that starts no valid sequence, and it goes to the
        // one-byte escape below.
        const std::size_t len = Utf8SequenceLength(text, i);
        // U+0080..U+009F (C2 80..C2 9F): the C1 controls (NEL, CSI, OSC, ST...) that terminals act on.
        const bool c1 = len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            AppendHexEscape(out, c);
            AppendHexEscape(out, static_cast<unsigned char>(text[i + 1]));
            i += len;
        } else if (len > 0) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            // Only this byte is escaped. The scan goes on at the next byte, so one bad lead byte
            // does not swallow the valid text after it.
            AppendHexEscape(out, c);
            ++i;
        }
    }
    return out;
}

}  // namespace DP
