#pragma once

// A cloud session: a stored account of the chosen provider and a fresh access token for it, signing in
// through the browser when there is no usable account.
#include <string>
#include <vector>

#include "cloud/cloud_auth_callback.h"
#include "cloud/cloud_oauth_config.h"
#include "core/cloud_store_records.h"

namespace DP {

class DpCloudDatabaseManager;

struct CloudSessionContext {
    CloudAccountRecord account;
    CloudAccessTokenRecord token;
    CloudSessionState state = CloudSessionState::LookingUpAccount;
    bool reauthorized = false;  // a browser sign-in ran during the preparation
};

bool PrepareSession(DpCloudDatabaseManager* db, const std::string& provider, const std::string& accountHint,
                    bool printToConsole, const CloudAuthCallback* callback, CloudSessionContext* context,
                    std::string* error);

bool AuthorizeCloudAccount(DpCloudDatabaseManager* db, const std::string& provider, bool printToConsole,
                           const CloudAuthCallback* callback, CloudAccountRecord* account,
                           std::string* error);

bool AcquireCloudAccessToken(DpCloudDatabaseManager* db, const std::string& provider,
                             const std::string& accountId, CloudAccessTokenRecord* token, std::string* error);

// The first account of the provider whose e-mail equals the hint ignoring ASCII case, else the first whose
// account id equals it exactly.
bool FindStoredCloudAccount(const std::string& hint, const std::string& provider,
                            const std::vector<CloudAccountRecord>& accounts, CloudAccountRecord* out);

// stage, stage + ": " + detail, or detail when it already begins with the stage.
std::string BuildCloudAuthStageFailure(const std::string& stage, const std::string& detail);
void ApplyCloudAuthStageFailure(const std::string& stage, std::string* error);

// Unprotects the account's refresh token and refreshes it. A refresh token that the reply rotates is
// protected and stored at once; a refusal that needs a new sign-in marks the account "need_reconnect".
// One refresh at a time per account: a call made while another runs waits for it and shares its answer.
bool RefreshStoredCloudAccountToken(DpCloudDatabaseManager& db, const CloudOAuthProviderConfig& config,
                                    const std::string& clientId, const CloudAccountRecord& account,
                                    CloudAccessTokenRecord* token, std::string* error);

// Steps shared by the token operations: the output is reset, then the provider's configuration and client
// id are resolved ("Missing token output", "Unsupported provider: ...", "Missing environment variable: ...",
// "Missing OAuth client id").
bool BeginCloudTokenRequest(const std::string& provider, CloudAccessTokenRecord* token,
                            CloudOAuthProviderConfig* config, std::string* clientId, std::string* error);

}  // namespace DP
