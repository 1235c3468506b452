#pragma once

// The three requests to a provider's OAuth and account endpoints: code exchange, token refresh and account
// information, with the summary of a failed reply.
#include <cstdint>
#include <string>

#include "cloud/cloud_oauth_config.h"
#include "deruravad/cloud_auth.h"

namespace DP {

struct CloudOAuthTokenResponse {
    std::string access_token;
    std::string refresh_token;
    std::int32_t expires_in = 0;  // seconds; 0 when absent or not a number
};

bool ExchangeCloudAuthorizationCode(const CloudOAuthProviderConfig& config, const std::string& clientId,
                                    const std::string& code, const std::string& redirectUri,
                                    const std::string& codeVerifier, CloudOAuthTokenResponse* token,
                                    std::string* error);

// A reply without a refresh token reports the one that was sent.
bool RefreshAccessToken(const CloudOAuthProviderConfig& config, const std::string& clientId,
                        const std::string& refreshToken, CloudOAuthTokenResponse* token, std::string* error);

bool FetchCloudAccountInfo(const CloudOAuthProviderConfig& config, const std::string& accessToken,
                           std::string* accountId, std::string* displayName, std::string* email,
                           std::string* error);

// prefix[": http_status=" status][" provider_error=" the provider's error from the body].
std::string BuildCloudOAuthResponseError(const std::string& prefix, const std::string& body,
                                         std::uint32_t status);

}  // namespace DP
