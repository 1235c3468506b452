#pragma once

// The root list of a run: UTF-8 folder paths separated by ';'.

#include <string>
#include <vector>

namespace DP {

// Pieces between ';', empty pieces dropped, no trimming.
std::vector<std::string> SplitRootList(const std::string& rootList);

}  // namespace DP
