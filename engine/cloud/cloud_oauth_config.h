#pragma once

// What differs between the OAuth providers (client registration, endpoints, scopes), the PKCE values of one
// sign-in and the form of the authorization request.
#include <cstdint>
#include <optional>
#include <string>

namespace DP {

struct CloudOAuthProviderConfig {
    std::string provider;  // lower-case key
    std::string client_id;
    bool client_id_from_env = false;  // client_id names an environment variable (no built-in entry does)
    std::string client_secret;        // Google only
    std::string authorize_url;
    std::string token_url;
    std::string account_info_url;
    std::string scopes;                  // separated by single spaces; stored with the account
    bool account_info_post = false;      // Dropbox: POST with a JSON body
    std::string extra_authorize_params;  // appended to the authorization URL as it stands
};

// The entry of "onedrive", "dropbox" or "googledrive" (any letter case), with the URLs and client
// registrations of the current endpoint settings; none for any other key.
std::optional<CloudOAuthProviderConfig> LookupCloudOAuthProviderConfig(const std::string& provider);

// The client id to send; none when it is empty or its environment variable is unset or empty.
std::optional<std::string> ResolveCloudOAuthClientId(const CloudOAuthProviderConfig& config);

// 43-character verifier, 22-character state and the S256 challenge of the verifier, all base64url.
bool GenerateCloudOAuthPkce(std::string* codeVerifier, std::string* state, std::string* codeChallenge,
                            std::string* error);

// The S256 challenge of a verifier: base64url of its SHA-256 without padding; false when hashing fails.
bool ComputeCloudOAuthCodeChallenge(const std::string& codeVerifier, std::string* codeChallenge);

// "browser_launch_failed: " followed by the launcher's own reason.
std::string BuildBrowserLaunchFailure(const std::string& reason);

// authorize_url with client_id, response_type, redirect_uri, code_challenge, code_challenge_method, state
// and scope, values percent-encoded, then the provider's extra parameters.
std::string BuildCloudAuthorizationUrl(const CloudOAuthProviderConfig& config, const std::string& clientId,
                                       const std::string& redirectUri, const std::string& codeChallenge,
                                       const std::string& state);

}  // namespace DP
