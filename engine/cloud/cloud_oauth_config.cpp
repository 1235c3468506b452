#include "cloud/cloud_oauth_config.h"

#include <array>
#include <cstdlib>

#include "core/common_unit.h"
#include "platform/crypto.h"

namespace DP {
namespace {

constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kStateBytes = 16;

}  // namespace

std::optional<std::string> ResolveCloudOAuthClientId(const CloudOAuthProviderConfig& config) {
    if (config.client_id_from_env) {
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
    if (!platform::RandomBytes(verifierBytes.data(), verifierBytes.size()) ||
        !platform::RandomBytes(stateBytes.data(), stateBytes.size()))
        return fail("Failed to generate OAuth PKCE state");
    const std::string verifier = CommonUnit::Base64UrlEncodeNoPad(verifierBytes.data(), verifierBytes.size());
    std::string challenge;
    if (!ComputeCloudOAuthCodeChallenge(verifier, &challenge))
        return fail("Failed to compute OAuth PKCE code challenge");
    *codeVerifier = verifier;
    *state = CommonUnit::Base64UrlEncodeNoPad(stateBytes.data(), stateBytes.size());
    *codeChallenge = challenge;
    return true;
}

bool ComputeCloudOAuthCodeChallenge(const std::string& codeVerifier, std::string* codeChallenge) {
    std::array<unsigned char, platform::kSha256DigestSize> digest{};
    if (codeChallenge == nullptr || !CommonUnit::Sha256(codeVerifier, digest.data()))
        return false;
    *codeChallenge = CommonUnit::Base64UrlEncodeNoPad(digest.data(), digest.size());
    return true;
}

std::string BuildBrowserLaunchFailure(std::int64_t launchResult) {
    return "browser_launch_failed: shell_execute_result=" + std::to_string(launchResult);
}

std::string BuildCloudAuthorizationUrl(const CloudOAuthProviderConfig& config, const std::string& clientId,
                                       const std::string& redirectUri, const std::string& codeChallenge,
                                       const std::string& state) {
    using CommonUnit::UrlEncode;
    return config.authorize_url + "?client_id=" + UrlEncode(clientId) + "&response_type=code" +
           "&redirect_uri=" + UrlEncode(redirectUri) + "&code_challenge=" + UrlEncode(codeChallenge) +
           "&code_challenge_method=S256" + "&state=" + UrlEncode(state) +
           "&scope=" + UrlEncode(config.scopes) + config.extra_authorize_params;
}

}  // namespace DP
