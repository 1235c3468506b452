#pragma once

// The hooks through which a browser sign-in prepares its redirect receiver, lets the user authorise and
// reports progress, and the progress states of a cloud session.
#include <cstdint>
#include <functional>
#include <string>

namespace DP {

enum class CloudSessionState : std::int32_t {
    LookingUpAccount = 0,
    OpeningBrowser = 1,
    ExchangingCode = 2,
    Ready = 3,
    AcquiringToken = 4,
    Failed = 5,
};

struct CloudAuthCallback {
    std::function<bool(const std::string& provider, const std::string& state, std::string* redirectUri,
                       std::string* error)>
        onPrepareRedirect;
    std::function<bool(const std::string& authorizationUrl, const std::string& redirectUri, std::string* code,
                       std::string* error)>
        onAuthorize;
    std::function<void(CloudSessionState state, const std::string& message)> onProgress;
};

}  // namespace DP
