/*
 * Assembles the OAuth settings of each supported provider and the values of one PKCE sign-in.
 * LookupCloudOAuthProviderConfig supplies the endpoints, scopes and client registration, and
 * ResolveCloudOAuthClientId yields the id to send. GenerateCloudOAuthPkce makes the verifier,
 * state and challenge, and BuildCloudAuthorizationUrl joins them into the browser URL. The same
 * verifier is later sent to ExchangeCloudAuthorizationCode.
 */
#include "cloud/cloud_oauth_config.h"

#include <array>
#include <cstdlib>

#include "core/common_unit.h"
#include "deruravad/cloud_endpoints.h"
#include "platform/crypto.h"

namespace DP {
namespace {

// 32 random bytes encode to 43 base64url characters (32 × 4 / 3 = 42.7, rounded up, no padding),
// and the 16 state bytes give 22.
constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kStateBytes = 16;

// Google's read-only Drive scope: with per-file access the program would see only files it created itself.
constexpr const char* kGoogleScopes =
    "https://www.googleapis.com/auth/drive.readonly https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/userinfo.profile";

}  // namespace

std::optional<CloudOAuthProviderConfig> LookupCloudOAuthProviderConfig(const std::string& provider) {
    // Lower-casing lets "GoogleDrive" and "googledrive" find the same entry. The lowered key is
    // also stored as config.provider, which FetchCloudAccountInfo compares against.
    const std::string key = CommonUnit::ToLowerAscii(provider);
    const CloudEndpoints endpoints = GetCloudEndpoints();
    CloudOAuthProviderConfig config;
    config.provider = key;
    if (key == "onedrive") {
        config.client_id = endpoints.onedriveClientId;
        config.authorize_url = endpoints.microsoftIdentityBase + "/consumers/oauth2/v2.0/authorize";
        config.token_url = endpoints.microsoftIdentityBase + "/consumers/oauth2/v2.0/token";
        config.account_info_url =
            endpoints.graphBase + "/v1.0/me?$select=id,displayName,mail,userPrincipalName";
        config.scopes = "offline_access Files.ReadWrite User.Read openid profile email";
        // The extra parameters begin with '&' because BuildCloudAuthorizationUrl appends them
        // after its own parameters with no separator and no encoding.
        config.extra_authorize_params = "&prompt=select_account";
    } else if (key == "dropbox") {
        config.client_id = endpoints.dropboxClientId;
        config.authorize_url = endpoints.dropboxWebBase + "/oauth2/authorize";
        config.token_url = endpoints.dropboxApiBase + "/oauth2/token";
        config.account_info_url = endpoints.dropboxApiBase + "/2/users/get_current_account";
        config.scopes = "account_info.read files.metadata.read files.content.read files.content.write";
        config.account_info_post = true;
        config.extra_authorize_params = "&token_access_type=offline";
    } else if (key == "googledrive") {
        config.client_id = endpoints.googleClientId;
        // Only this entry sets a client secret, and token requests add it only when it is
        // non-empty.
        config.client_secret = endpoints.googleClientSecret;
        config.authorize_url = endpoints.googleAccountsBase + "/o/oauth2/v2/auth";
        config.token_url = endpoints.googleOAuthBase + "/token";
        config.account_info_url = endpoints.googleApisBase + "/oauth2/v1/userinfo";
        config.scopes = kGoogleScopes;
        config.extra_authorize_params = "&access_type=offline&prompt=consent";
    } else {
        return std::nullopt;
    }
    return config;
}

std::optional<std::string> ResolveCloudOAuthClientId(const CloudOAuthProviderConfig& config) {
    if (config.client_id_from_env) {
        // With the flag set, client_id is a variable name. An empty name skips getenv, and an
        // unset or empty variable both mean no client id.
        const char* value = config.client_id.empty() ? nullptr : std::getenv(config.client_id.c_str());
        if (value == nullptr || *value == '\0')
            return std::nullopt;
        return std::string(value);
    }
    if (config.client_id.empty())
        return std::nullopt;
    return config.client_id;
}

bool GenerateCloudOAuthPkce(std::string* codeVerifier, std::string* state, std::string* codeChallenge,
                            std::string* error) {
    auto fail = [error](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    if (codeVerifier == nullptr || state == nullptr || codeChallenge == nullptr)
        return fail("Missing output parameters");
    std::array<unsigned char, kVerifierBytes> verifierBytes{};
    std::array<unsigned char, kStateBytes> stateBytes{};
    // Nothing is written to the outputs until every step has passed, so any failure leaves the
    // caller's strings as they were.
    if (!platform::RandomBytes(verifierBytes.data(), verifierBytes.size()) ||
        !platform::RandomBytes(stateBytes.data(), stateBytes.size()))
        return fail("Failed to generate OAuth PKCE state");
    const std::string verifier = CommonUnit::Base64UrlEncodeNoPad(verifierBytes.data(), verifierBytes.size());
    std::string challenge;
    // The challenge is hashed from the encoded verifier text, which is also the text later sent as
    // code_verifier, not from the raw bytes.
    if (!ComputeCloudOAuthCodeChallenge(verifier, &challenge))
        return fail("Failed to compute OAuth PKCE code challenge");
    *codeVerifier = verifier;
    *state = CommonUnit::Base64UrlEncodeNoPad(stateBytes.data(), stateBytes.size());
    *codeChallenge = challenge;
    return true;
}

bool ComputeCloudOAuthCodeChallenge(const std::string& codeVerifier, std::string* codeChallenge) {
    std::array<unsigned char, platform::kSha256DigestSize> digest{};
    // A null output fails before hashing; the 32-byte digest encodes to 43 characters.
    if (codeChallenge == nullptr || !CommonUnit::Sha256(codeVerifier, digest.data()))
        return false;
    *codeChallenge = CommonUnit::Base64UrlEncodeNoPad(digest.data(), digest.size());
    return true;
}

std::string BuildBrowserLaunchFailure(const std::string& reason) {
    return "browser_launch_failed: " + reason;
}

std::string BuildCloudAuthorizationUrl(const CloudOAuthProviderConfig& config, const std::string& clientId,
                                       const std::string& redirectUri, const std::string& codeChallenge,
                                       const std::string& state) {
    using CommonUnit::UrlEncode;
    // authorize_url is followed by "?" directly, so it must not already carry a query. For
    // example, client "abc" and state "xyz" give
    // authorize_url?client_id=abc&response_type=code&...&state=xyz&scope=<encoded
    // scopes>&prompt=select_account.
    return config.authorize_url + "?client_id=" + UrlEncode(clientId) + "&response_type=code" +
           "&redirect_uri=" + UrlEncode(redirectUri) + "&code_challenge=" + UrlEncode(codeChallenge) +
           "&code_challenge_method=S256" + "&state=" + UrlEncode(state) +
           "&scope=" + UrlEncode(config.scopes) + config.extra_authorize_params;
}

}  // namespace DP
