#pragma once

#include <string>
#include <string_view>

namespace DP {

// Makes an outside value (path, name, server text) safe for one log line: CR, LF, TAB and the other
// control bytes become visible escapes ("\r", "\n", "\t", "\xNN"), a backslash is doubled, and bytes that
// are not valid UTF-8 become "\xNN", so that no value can forge or split a log line.
std::string LogSafe(std::string_view text);

}  // namespace DP
