#pragma once

// Keys under which folder paths are compared: "." and ".." segments resolved, no trailing "/". Case and
// backslashes stay (on this system both are part of a name).
#include <string>
#include <string_view>

namespace DP {

std::string FolderKey(std::string_view path);
// The key of the folder that holds path; empty for an empty path.
std::string ParentFolderKey(std::string_view path);

}  // namespace DP
