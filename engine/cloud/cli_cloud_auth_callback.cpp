/*
 * Builds the command-line sign-in hooks around one loopback listener. onPrepareRedirect picks the
 * provider's port and host, starts a LocalCallbackServer, turns its address into the redirect URI
 * and stores the server in state shared with onAuthorize. onAuthorize takes that server, opens the
 * authorization URL in a browser, waits for the redirect and stops the server on every path before
 * returning the code or an error. onPrepareRedirect must therefore run first; otherwise
 * onAuthorize fails with callback_server_start_failed. The cancel token is checked around the
 * listener start and is wired to interrupt the wait while it runs.
 */
#include "cloud/cli_cloud_auth_callback.h"

#include <mutex>
#include <utility>

#include "cloud/cloud_oauth_config.h"
#include "cloud/cloud_provider.h"
#include "cloud/local_callback_server.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "platform/url_launcher.h"

namespace DP {
namespace {

// The port used for every provider key other than onedrive and dropbox.
constexpr std::int32_t kFixedRedirectPort = 53682;
constexpr const char* kLoopbackUriPrefix = "http://127.0.0.1:";
constexpr const char* kCancelledText = "oauth_cancelled";

// The listener prepared for the current sign-in, shared by the two hooks of one callback.
struct CliCloudAuthState {
    // Guards server between the hook that stores it and the hook that reads it. A second
    // onPrepareRedirect replaces the stored server.
    std::mutex mutex;
    std::shared_ptr<LocalCallbackServer> server;
};

// A null token never reports cancellation.
bool IsCancelled(const std::shared_ptr<CloudAuthCancelToken>& token) {
    return token && token->IsCancelled();
}

// Opens the address; false with the launcher's reason when it could not.
bool LaunchBrowser(const CloudBrowserLauncher& given, const std::string& url, std::string* reason) {
    // The given launcher wins, then the configured one, and only then the platform opener. A
    // non-zero launcher result is turned into a reason string here; the platform opener fills in
    // reason itself.
    CloudBrowserLauncher launcher = given ? given : GetCloudBrowserLauncher();
    if (!launcher)
        return platform::OpenUrlInDefaultBrowser(url, reason) == 0;
    const int result = launcher(url);
    if (result == 0)
        return true;
    *reason = "the browser launcher returned " + std::to_string(result);
    return false;
}

}  // namespace

CloudAuthRedirectPolicy ResolveCloudAuthRedirectPolicy(const std::string& provider) {
    // The lookup ignores case: "OneDrive" gets port 0 with host "localhost".
    const std::string key = CommonUnit::ToLowerAscii(provider);
    if (key == "onedrive")
        return {0, "localhost"};
    if (key == "dropbox")
        return {0, "127.0.0.1"};
    return {kFixedRedirectPort, "127.0.0.1"};
}

std::string BuildCloudAuthRedirectUri(const std::string& listenerUri, const std::string& host) {
    const std::string prefix = kLoopbackUriPrefix;
    if (listenerUri.rfind(prefix, 0) != 0)
        return listenerUri;
    return "http://" + host + ":" + listenerUri.substr(prefix.size());
}

CloudAuthCallback MakeCliCloudAuthCallback(std::shared_ptr<CloudAuthCancelToken> token, bool addressPrinted) {
    CliCloudAuthOptions options;
    options.addressPrinted = addressPrinted;
    return MakeCliCloudAuthCallback(std::move(token), options);
}

CloudAuthCallback MakeCliCloudAuthCallback(std::shared_ptr<CloudAuthCancelToken> token,
                                           CliCloudAuthOptions options) {
    auto shared = std::make_shared<CliCloudAuthState>();
    CloudAuthCallback callback;

    callback.onPrepareRedirect = [shared, token](const std::string& provider, const std::string& state,
                                                 std::string* redirectUri, std::string* error) {
        if (redirectUri == nullptr)
            return FailWith(error, "Missing redirect URI output");
        if (IsCancelled(token))
            return FailWith(error, kCancelledText);
        const CloudAuthRedirectPolicy policy = ResolveCloudAuthRedirectPolicy(provider);
        auto server = std::make_shared<LocalCallbackServer>(static_cast<std::uint16_t>(policy.port));
        std::string listenerUri;
        if (!server->Start(state, &listenerUri, error))
            return false;
        // Catches a cancel that arrived while Start ran, and stops the listener so it does not
        // stay open.
        if (IsCancelled(token)) {
            server->Stop();
            return FailWith(error, kCancelledText);
        }
        *redirectUri = BuildCloudAuthRedirectUri(listenerUri, policy.host);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->server = std::move(server);
        return true;
    };

    callback.onAuthorize = [shared, token, options](const std::string& authorizationUrl, const std::string&,
                                                    std::string* code, std::string* error) {
        std::shared_ptr<LocalCallbackServer> server;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // Copies the pointer under the lock and does all the slow work without holding the
            // mutex.
            server = shared->server;
        }
        if (!server)
            return FailWith(error, "callback_server_start_failed: server was not prepared");
        if (IsCancelled(token)) {
            server->Stop();
            return FailWith(error, kCancelledText);
        }
        // From here a Cancel on the token calls server->Cancel and ends the wait. If the token is
        // already cancelled, the interrupt runs at once.
        if (token)
            token->SetActiveWaitCancel([server] { server->Cancel(); });

        std::string launchFailure;
        // A failed launch ends the sign-in only when the address was not printed. Otherwise the
        // listener still waits, since the user can open the printed address.
        if (!LaunchBrowser(options.launcher, authorizationUrl, &launchFailure)) {
            LogWarn("[CloudSession][cli] browser_launch_failed: {} address_printed={}",
                    LogSafe(launchFailure), options.addressPrinted ? 1 : 0);
            if (!options.addressPrinted) {
                // Clears the interrupt before stopping, so the token no longer refers to this
                // server.
                if (token)
                    token->SetActiveWaitCancel({});
                server->Stop();
                return FailWith(error, BuildBrowserLaunchFailure(launchFailure));
            }
        }

        CallbackPayload payload;
        const CallbackWaitResult result = server->WaitForCallback(&payload, options.waitLimit);
        if (token)
            token->SetActiveWaitCancel({});
        server->Stop();
        switch (result) {
            case CallbackWaitResult::Received:
                // An error reported in the callback wins over any code that came with it.
                if (!payload.error.empty())
                    return FailWith(error, payload.error);
                if (payload.code.empty())
                    return FailWith(error, "callback_invalid: missing code");
                // A null code pointer still counts as success.
                if (code)
                    *code = payload.code;
                return true;
            case CallbackWaitResult::Cancelled:
                return FailWith(error, kCancelledText);
            case CallbackWaitResult::StateMismatch:
                return FailWith(error, "state_mismatch");
            case CallbackWaitResult::Timeout:
                break;
        }
        // Only Timeout reaches this point. With the default 120 s limit and a failed launch, the
        // message ends "within 120 s".
        const std::string waited = std::to_string(options.waitLimit.count());
        if (!launchFailure.empty())
            return FailWith(error, BuildBrowserLaunchFailure(launchFailure +
                                                         "; no sign-in through the printed address "
                                                         "within " +
                                                         waited + " s"));
        return FailWith(error, "oauth_timeout: wait_seconds=" + waited);
    };
    return callback;
}

}  // namespace DP
