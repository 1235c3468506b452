#pragma once

// Where the engine's cloud requests go: the base URL of each provider endpoint kind and the OAuth client
// registrations. A base is scheme, host, optional port and an optional path prefix; a request URL is a
// base followed by the endpoint's fixed path. The defaults are the providers' HTTPS hosts and the client
// registrations of the build (empty when the build has none).

#include <functional>
#include <string>

#include "deruravad/export.h"

namespace DP {

struct CloudEndpoints {
    std::string microsoftIdentityBase;  // OAuth authorize and token ("/consumers/oauth2/v2.0/...")
    std::string graphBase;              // Microsoft Graph ("/v1.0/...")
    std::string dropboxWebBase;         // Dropbox authorize ("/oauth2/authorize")
    std::string dropboxApiBase;         // Dropbox API ("/2/...", "/oauth2/token")
    std::string dropboxContentBase;     // Dropbox content ("/2/files/download", thumbnails)
    std::string googleAccountsBase;     // Google authorize ("/o/oauth2/v2/auth")
    std::string googleOAuthBase;        // Google token ("/token")
    std::string googleApisBase;         // Google APIs ("/drive/v3/...", "/oauth2/v1/userinfo")
    std::string onedriveClientId;
    std::string dropboxClientId;
    std::string googleClientId;
    std::string googleClientSecret;
};

// Opens an authorization URL in the user's browser: 0 when the browser opened, any other value is the
// failure code that the sign-in reports.
using CloudBrowserLauncher = std::function<int(const std::string& url)>;

DP_API CloudEndpoints DefaultCloudEndpoints();
DP_API CloudEndpoints GetCloudEndpoints();
DP_API void SetCloudEndpoints(const CloudEndpoints& endpoints);
DP_API void ResetCloudEndpoints();

// An empty launcher restores the default (the desktop's URL opener).
DP_API void SetCloudBrowserLauncher(CloudBrowserLauncher launcher);
// The launcher set by SetCloudBrowserLauncher; empty when the default is in use.
DP_API CloudBrowserLauncher GetCloudBrowserLauncher();

}  // namespace DP
