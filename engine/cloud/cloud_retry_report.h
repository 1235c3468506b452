#pragma once

// How cloud requests tell the run above them that they are retrying.
#include <functional>

namespace DP {

// Called with the phase name ("thumbnail", ...) and a short detail each time a request is retried;
// empty when nobody listens.
using CloudRetryReport = std::function<void(const char* phase, const char* detail)>;

}  // namespace DP
