#pragma once

// The sign-in hooks the system uses: a loopback listener receives the redirect and the authorization page
// opens in the default browser. Also the per-provider redirect host and port.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cloud/cloud_auth_callback.h"
#include "deruravad/cloud_auth.h"
#include "deruravad/cloud_endpoints.h"

namespace DP {

struct CloudAuthRedirectPolicy {
    std::int32_t port = 0;  // 0: any free port
    std::string host;       // written into the redirect URI; the listener always binds 127.0.0.1
};

// OneDrive: "localhost", any port; Dropbox: "127.0.0.1", any port; any other key: "127.0.0.1", 53682.
CloudAuthRedirectPolicy ResolveCloudAuthRedirectPolicy(const std::string& provider);

// "http://127.0.0.1:<rest>" becomes "http://<host>:<rest>"; any other URI is returned unchanged.
std::string BuildCloudAuthRedirectUri(const std::string& listenerUri, const std::string& host);

struct CliCloudAuthOptions {
    std::chrono::seconds waitLimit{120};
    CloudBrowserLauncher launcher;  // empty: the configured launcher, else xdg-open
    // The authorization address was printed for the user: when the browser cannot be opened, the listener
    // still waits (up to waitLimit) for a sign-in through that address.
    bool addressPrinted = false;
};

// onPrepareRedirect and onAuthorize over one shared listener; onProgress is left empty. A null token
// gives hooks that cannot be cancelled.
CloudAuthCallback MakeCliCloudAuthCallback(std::shared_ptr<CloudAuthCancelToken> token,
                                           bool addressPrinted = false);
CloudAuthCallback MakeCliCloudAuthCallback(std::shared_ptr<CloudAuthCancelToken> token,
                                           CliCloudAuthOptions options);

}  // namespace DP
