#pragma once

// The result database path that the desktop program hands to the engine at start-up.
#include <string>

#include "deruravad/export.h"

namespace DP {

// The engine's cloud tables and logs follow this path ("logs" beside it).
DP_API void SetCloudDbPathUtf8(const std::string& pathUtf8);
DP_API std::string GetCloudDbPathUtf8();

}  // namespace DP
