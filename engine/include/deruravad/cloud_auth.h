#pragma once

// Exported helpers of the cloud sign-in: log redaction and classification of OAuth failures.
#include <string>

#include "deruravad/export.h"

namespace DP {

// The request line with the values of "code=", "state=", "access_token=" and "refresh_token=" replaced
// by "<redacted>".
DP_API std::string RedactCloudAuthCallbackRequestLineForLog(const std::string& requestLine);

}  // namespace DP
