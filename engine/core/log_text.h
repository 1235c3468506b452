#pragma once

#include <string>
#include <string_view>

namespace DP {

// Makes an outside value (path, name, server text) safe for one log line: CR, LF, TAB and the other
// control bytes become visible escapes ("\r", "\n", "\t", "\xNN"), the C1 controls U+0080..U+009F become
// the escapes of their two UTF-8 bytes ("\xC2\x85"), a backslash is doubled, and bytes that are not valid
// UTF-8 become "\xNN", so that no value can forge or split a log line or drive a terminal.
std::string LogSafe(std::string_view text);

}  // namespace DP
