#pragma once

// Exported pieces of the cloud sign-in: the cancel token of a connect, log redaction and classification of
// OAuth failures.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "deruravad/export.h"

namespace DP {

// Shared by one connect and whoever may cancel it (always held through std::shared_ptr). Cancelling is
// final; the installed interrupt ends the wait for the browser's redirect.
class DP_API CloudAuthCancelToken {
public:
    // Marks the token cancelled and runs the installed interrupt, outside the lock; later calls do nothing.
    void Cancel();
    // Installs (or, with an empty function, removes) the interrupt of the wait about to run. On a token
    // that is already cancelled the new interrupt runs at once.
    void SetActiveWaitCancel(std::function<void()> interrupt);
    bool IsCancelled() const { return canceled_.load(); }

private:
    std::atomic<bool> canceled_{false};
    std::mutex mutex_;
    std::function<void()> activeWaitCancel_;
};

// The request line with the values of "code=", "state=", "access_token=" and "refresh_token=" replaced
// by "<redacted>".
DP_API std::string RedactCloudAuthCallbackRequestLineForLog(const std::string& requestLine);

// True when an OAuth failure text means the stored grant is gone and the user must sign in again
// ("invalid_grant", "invalid_client", revoked or expired refresh tokens, "reauthorize", "need_reconnect").
DP_API bool CloudOAuthErrorRequiresReconnect(const std::string& errorText);

}  // namespace DP
