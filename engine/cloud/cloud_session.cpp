/*
 * Connects a cloud account and keeps its access token current. RunBrowserSignIn runs the OAuth
 * code flow with PKCE through the caller's callbacks, then stores the account with its protected
 * refresh token. AcquireCloudAccessToken reads the stored account and refreshes through a
 * per-account single flight, so concurrent callers share one grant. PrepareSession ties these
 * together: it finds a stored account by hint, signs in when none matches, and acquires a token,
 * signing in once more when the refresh error says the grant needs reconnecting. Progress goes to
 * the callback's onProgress as CloudSessionState steps.
 */
#include "cloud/cloud_session.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "cloud/cloud_oauth_requests.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_refresh_token_protection.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"

namespace DP {
namespace {

constexpr const char* kDefaultRedirectUri = "http://127.0.0.1:53682/callback";
constexpr const char* kStatusConnected = "connected";
constexpr const char* kStatusNeedReconnect = "need_reconnect";

// Does nothing without a callback or a progress handler.
void Report(const CloudAuthCallback* callback, CloudSessionState state, const char* message) {
    if (callback && callback->onProgress)
        callback->onProgress(state, message);
}

// The browser sign-in with every failure text in `error` (never null here).
bool RunBrowserSignIn(DpCloudDatabaseManager& db, const std::string& provider, bool printToConsole,
                      const CloudAuthCallback& callback, CloudAccountRecord* account, std::string& error) {
    const auto config = LookupCloudOAuthProviderConfig(provider);
    if (!config) {
        error = "config_invalid: unsupported provider=" + provider;
        return false;
    }
    const auto clientId = ResolveCloudOAuthClientId(*config);
    if (!clientId) {
        error = config->client_id_from_env
                    ? "config_invalid: missing environment variable=" + config->client_id
                    : "config_invalid: missing OAuth client id";
        return false;
    }
    std::string verifier, state, challenge;
    // The verifier is kept for the code exchange; state and challenge go into the authorization
    // URL.
    if (!GenerateCloudOAuthPkce(&verifier, &state, &challenge, &error))
        return false;

    // The default loopback redirect can be replaced by onPrepareRedirect, which also receives the
    // PKCE state; a failure there or an empty result ends the sign-in.
    std::string redirectUri = kDefaultRedirectUri;
    if (callback.onPrepareRedirect &&
        !callback.onPrepareRedirect(config->provider, state, &redirectUri, &error))
        return false;
    if (redirectUri.empty()) {
        error = "callback_server_start_failed: empty redirect URI";
        return false;
    }
    const std::string url = BuildCloudAuthorizationUrl(*config, *clientId, redirectUri, challenge, state);
    if (printToConsole) {
        std::printf("Opening browser for %s authorization...\n", config->provider.c_str());
        std::printf("If the browser does not open, visit:\n%s\n", url.c_str());
        std::fflush(stdout);
    }
    LogInfo("[CloudSession][oauth] provider={} redirect_uri={}", config->provider, LogSafe(redirectUri));
    Report(&callback, CloudSessionState::OpeningBrowser, "Opening browser for authorization...");

    std::string code;
    // onAuthorize opens the URL and returns the code; it must be set, which AuthorizeCloudAccount
    // checks before calling here.
    if (!callback.onAuthorize(url, redirectUri, &code, &error)) {
        LogWarn("[CloudSession][oauth] onAuthorize failed: {}", LogSafe(error));
        return false;
    }
    if (code.empty()) {
        error = "callback_invalid: empty authorization code";
        return false;
    }

    Report(&callback, CloudSessionState::ExchangingCode, "Exchanging authorization code...");
    LogInfo("[CloudSession][oauth] exchanging code provider={}", config->provider);
    CloudOAuthTokenResponse tokens;
    if (!ExchangeCloudAuthorizationCode(*config, *clientId, code, redirectUri, verifier, &tokens, &error)) {
        // Prefixes the stage name unless the error already carries it.
        ApplyCloudAuthStageFailure("token_exchange_failed", &error);
        LogWarn("[CloudSession][oauth] token exchange failed: {}", LogSafe(error));
        return false;
    }

    LogInfo("[CloudSession][oauth] fetching account info");
    CloudAccountRecord record;
    // The new access token is used here only to read the account's id, display name and email.
    if (!FetchCloudAccountInfo(*config, tokens.access_token, &record.account_id, &record.display_name,
                               &record.email, &error)) {
        ApplyCloudAuthStageFailure("account_info_failed", &error);
        return false;
    }
    LogInfo("[CloudSession][oauth] account_id={} display={} email={}", LogSafe(record.account_id),
            LogSafe(record.display_name), LogSafe(record.email));

    // The refresh token is protected before the record is written, so this path never saves an
    // account without its blob.
    if (!ProtectCloudRefreshToken(tokens.refresh_token, &record.secret_blob)) {
        error = "credential_protection_failed: DPAPI protect failed";
        return false;
    }
    record.provider = config->provider;
    record.status = kStatusConnected;
    record.scopes = config->scopes;
    record.secret_version = kCloudSecretVersion;
    // The account output is written only after the database accepts the record.
    if (!db.UpsertAccount(record)) {
        error = "account_persist_failed: database upsert failed";
        return false;
    }
    LogInfo("[CloudSession][oauth] account saved provider={} account_id={}", record.provider,
            LogSafe(record.account_id));
    *account = std::move(record);
    return true;
}

}  // namespace

// With stage "token_exchange_failed", detail "timeout" gives "token_exchange_failed: timeout". A
// detail equal to the stage or already starting with "token_exchange_failed:" is kept as it is,
// and an empty detail gives just the stage. The rfind at position 0 is a prefix test.
std::string BuildCloudAuthStageFailure(const std::string& stage, const std::string& detail) {
    if (detail == stage || detail.rfind(stage + ":", 0) == 0)
        return detail;
    if (detail.empty())
        return stage;
    return stage + ": " + detail;
}

void ApplyCloudAuthStageFailure(const std::string& stage, std::string* error) {
    if (error)
        *error = BuildCloudAuthStageFailure(stage, *error);
}

// An email match, compared case-insensitively, wins over an account id match anywhere in the list,
// and accounts without an email never match by email. The id must equal the hint exactly. With a
// null out, only presence is reported.
bool FindStoredCloudAccount(const std::string& hint, const std::string& provider,
                            const std::vector<CloudAccountRecord>& accounts, CloudAccountRecord* out) {
    const CloudAccountRecord* found = nullptr;
    const std::string lowerHint = CommonUnit::ToLowerAscii(hint);
    for (const auto& account : accounts) {
        if (account.provider == provider && !account.email.empty() &&
            CommonUnit::ToLowerAscii(account.email) == lowerHint) {
            found = &account;
            break;
        }
    }
    // Runs only when no email matched; the check at the top ends the loop after the first id
    // match.
    for (const auto& account : accounts) {
        if (found)
            break;
        if (account.provider == provider && account.account_id == hint)
            found = &account;
    }
    if (!found || !out)
        return found != nullptr;
    *out = *found;
    return true;
}

bool BeginCloudTokenRequest(const std::string& provider, CloudAccessTokenRecord* token,
                            CloudOAuthProviderConfig* config, std::string* clientId, std::string* error) {
    // The token is cleared before any check, so every failure leaves an empty record; config and
    // clientId change only on success.
    if (token == nullptr)
        return FailWith(error, "Missing token output");
    *token = CloudAccessTokenRecord{};
    auto found = LookupCloudOAuthProviderConfig(provider);
    if (!found)
        return FailWith(error, "Unsupported provider: " + provider);
    auto id = ResolveCloudOAuthClientId(*found);
    if (!id) {
        return FailWith(error, found->client_id_from_env ? "Missing environment variable: " + found->client_id
                                                     : std::string("Missing OAuth client id"));
    }
    *config = std::move(*found);
    *clientId = std::move(*id);
    return true;
}

namespace {

// One refresh at a time per account in this process. A provider that rotates refresh tokens refuses the
// second of two grants sent with the same token (and the account would then need a new sign-in), so a
// caller that arrives while a refresh of the account runs waits for it and takes its answer.
class AccountRefreshFlights {
public:
    // Shared by the refreshing caller's map entry and every waiter; waiters keep it alive after
    // Finish removes it from the map.
    struct Answer {
        bool done = false;
        bool ok = false;
        CloudAccessTokenRecord token;
        std::string error;
    };

    // The answer of the refresh in flight for the key (the caller waits on it), or none: the caller runs
    // the refresh and hands its answer to Finish.
    std::shared_ptr<Answer> Join(const std::string& key) {
        // The first caller for a key registers an empty answer and gets null, meaning it must run
        // the refresh itself; later callers block until Finish marks that answer done.
        std::unique_lock lock(mutex_);
        const auto it = running_.find(key);
        if (it == running_.end()) {
            running_.emplace(key, std::make_shared<Answer>());
            return nullptr;
        }
        std::shared_ptr<Answer> answer = it->second;
        done_.wait(lock, [&answer] { return answer->done; });
        return answer;
    }

    // Fills the answer and drops the key under the lock, so the next Join starts a new refresh;
    // waiters are woken after the lock is released. For a key with no entry, it only notifies.
    void Finish(const std::string& key, bool ok, const CloudAccessTokenRecord& token,
                const std::string& error) {
        {
            std::lock_guard lock(mutex_);
            const auto it = running_.find(key);
            if (it != running_.end()) {
                it->second->done = true;
                it->second->ok = ok;
                it->second->token = token;
                it->second->error = error;
                running_.erase(it);
            }
        }
        done_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::unordered_map<std::string, std::shared_ptr<Answer>> running_;
};

AccountRefreshFlights& RefreshFlights() {
    static AccountRefreshFlights flights;
    return flights;
}

bool RefreshAccountTokenOnce(DpCloudDatabaseManager& db, const CloudOAuthProviderConfig& config,
                             const std::string& clientId, const CloudAccountRecord& account,
                             CloudAccessTokenRecord* token, std::string* error);

}  // namespace

bool RefreshStoredCloudAccountToken(DpCloudDatabaseManager& db, const CloudOAuthProviderConfig& config,
                                    const std::string& clientId, const CloudAccountRecord& account,
                                    CloudAccessTokenRecord* token, std::string* error) {
    // Keyed by provider and account id, so two accounts of one provider refresh independently.
    const std::string key = account.provider + ":" + account.account_id;
    if (const auto answer = RefreshFlights().Join(key)) {
        LogInfo(
            "[CloudSession][acquire] took the token of the refresh in flight provider={} account_id={} ok={}",
            LogSafe(account.provider), LogSafe(account.account_id), answer->ok);
        if (!answer->ok)
            return FailWith(error, answer->error);
        *token = answer->token;
        return true;
    }
    // The stored refresh token may have been rotated by a refresh that ended after the caller read it.
    CloudAccountRecord current;
    // Falls back to the caller's record when the account cannot be read.
    if (!db.GetAccount(account.provider, account.account_id, &current))
        current = account;
    std::string failure;
    bool ok = false;
    // Finish must run on every exit, or waiters on this key would block forever and the key would
    // stay taken. An exception is therefore reported to them as a failed answer and then rethrown.
    try {
        ok = RefreshAccountTokenOnce(db, config, clientId, current, token, &failure);
    } catch (...) {
        RefreshFlights().Finish(key, false, {}, "token refresh failed");
        throw;
    }
    // Waiters read the token only when ok is true.
    RefreshFlights().Finish(key, ok, *token, failure);
    if (!ok)
        return FailWith(error, std::move(failure));
    return true;
}

namespace {

bool RefreshAccountTokenOnce(DpCloudDatabaseManager& db, const CloudOAuthProviderConfig& config,
                             const std::string& clientId, const CloudAccountRecord& account,
                             CloudAccessTokenRecord* token, std::string* error) {
    if (account.secret_blob.empty())
        return FailWith(error, "Account has no refresh token");
    std::string refreshToken;
    if (!UnprotectCloudRefreshToken(account.secret_blob, &refreshToken))
        return FailWith(error, "Failed to decrypt refresh token");

    const std::string accountId = LogSafe(account.account_id);
    LogInfo("[CloudSession][acquire] refreshing token provider={} account_id={}", LogSafe(account.provider),
            LogSafe(accountId));
    try {
        CloudOAuthTokenResponse reply;
        std::string refreshError;
        // On failure, the account is marked need_reconnect only when the error text requires a new
        // sign-in; a failed status update is only logged, and the refresh error is still returned.
        if (!RefreshAccessToken(config, clientId, refreshToken, &reply, &refreshError)) {
            LogWarn("[CloudSession][acquire] refresh failed provider={} account_id={} err={}",
                    LogSafe(account.provider), LogSafe(accountId), LogSafe(refreshError));
            // The grant is gone: show the account as broken until the user signs in again.
            if (CloudOAuthErrorRequiresReconnect(refreshError) &&
                !db.UpdateAccountStatus(account.provider, account.account_id, kStatusNeedReconnect)) {
                LogWarn("[CloudSession][acquire] could not mark need_reconnect provider={} account_id={}",
                        LogSafe(account.provider), LogSafe(accountId));
            }
            return FailWith(error, std::move(refreshError));
        }
        // Providers may rotate refresh tokens (Microsoft does): the old one stops working, so the new one
        // replaces it now.
        if (!reply.refresh_token.empty() && reply.refresh_token != refreshToken) {
            std::vector<std::uint8_t> blob;
            // A rotated token that cannot be protected or stored is only logged. The fresh access
            // token is still returned, but the stored blob keeps the old refresh token.
            if (ProtectCloudRefreshToken(reply.refresh_token, &blob) &&
                db.UpdateAccountSecret(account.provider, account.account_id, blob, kCloudSecretVersion)) {
                LogInfo("[CloudSession][acquire] stored rotated refresh token provider={} account_id={}",
                        LogSafe(account.provider), LogSafe(accountId));
            } else {
                LogWarn("[CloudSession][acquire] rotated refresh token not stored provider={} account_id={}",
                        LogSafe(account.provider), LogSafe(accountId));
            }
        }
        token->access_token = std::move(reply.access_token);
        token->expires_in = reply.expires_in;
        return true;
    } catch (const std::exception& e) {
        LogError("[CloudSession][acquire] exception in RefreshAccessToken: {}", LogSafe(e.what()));
        return FailWith(error, std::string("AcquireToken exception: ") + e.what());
    }
}

}  // namespace

bool AcquireCloudAccessToken(DpCloudDatabaseManager* db, const std::string& provider,
                             const std::string& accountId, CloudAccessTokenRecord* token,
                             std::string* error) {
    CloudOAuthProviderConfig config;
    std::string clientId;
    // Resets the token and resolves config and client id before the database is read.
    if (!BeginCloudTokenRequest(provider, token, &config, &clientId, error))
        return false;
    CloudAccountRecord account;
    // A null database counts as a missing account.
    if (db == nullptr || !db->GetAccount(provider, accountId, &account))
        return FailWith(error, "Account not found");
    return RefreshStoredCloudAccountToken(*db, config, clientId, account, token, error);
}

bool AuthorizeCloudAccount(DpCloudDatabaseManager* db, const std::string& provider, bool printToConsole,
                           const CloudAuthCallback* callback, CloudAccountRecord* account,
                           std::string* error) {
    // All inputs are checked here because RunBrowserSignIn dereferences them; its failure text
    // goes to a local string, since error may be null.
    if (callback == nullptr || account == nullptr || !callback->onAuthorize || db == nullptr)
        return FailWith(error, "config_invalid: missing callback or account output");
    std::string failure;
    if (RunBrowserSignIn(*db, provider, printToConsole, *callback, account, failure))
        return true;
    return FailWith(error, std::move(failure));
}

bool PrepareSession(DpCloudDatabaseManager* db, const std::string& provider, const std::string& accountHint,
                    bool printToConsole, const CloudAuthCallback* callback, CloudSessionContext* context,
                    std::string* error) {
    if (context == nullptr)
        return FailWith(error, "Missing session output");
    *context = CloudSessionContext{};
    Report(callback, CloudSessionState::LookingUpAccount, "Looking up cloud account...");

    CloudAccountRecord account;
    bool found = false;
    // Stored accounts are searched only when the database is open and a hint is given; otherwise
    // the flow goes straight to sign-in. A read error ends the call instead of starting a sign-in.
    if (db != nullptr && db->RawHandle() != nullptr && !accountHint.empty()) {
        std::string readError;
        const std::vector<CloudAccountRecord> stored = db->ListAccounts(&readError);
        if (!readError.empty())
            return FailWith(error, std::move(readError));
        found = FindStoredCloudAccount(accountHint, provider, stored, &account);
        if (found) {
            LogInfo("[CloudSession] found existing account provider={} account_id={} email={}", provider,
                    LogSafe(account.account_id), LogSafe(account.email));
        }
    }
    if (!found) {
        // Without a callback there is no way to sign in.
        if (callback == nullptr)
            return FailWith(error, "No existing account found and no auth callback provided");
        LogInfo("[CloudSession] no existing account for provider={} email={}, starting OAuth",
                LogSafe(provider), LogSafe(accountHint));
        if (!AuthorizeCloudAccount(db, provider, printToConsole, callback, &account, error)) {
            context->state = CloudSessionState::Failed;
            return false;
        }
        context->reauthorized = true;
    }
    context->account = account;
    Report(callback, CloudSessionState::AcquiringToken, "Acquiring access token...");

    std::string tokenError;
    // The error is collected locally so the reconnect decision can read it before anything reaches
    // the caller's error.
    if (!AcquireCloudAccessToken(db, context->account.provider, context->account.account_id, &context->token,
                                 &tokenError)) {
        const bool reconnect = CloudOAuthErrorRequiresReconnect(tokenError);
        if (reconnect)
            LogInfo("[CloudSession] token requires reconnect provider={}", LogSafe(provider));
        // Only an error that requires reconnecting leads to a new sign-in, and only with a
        // callback; any other failure ends here with the refresh error.
        if (!reconnect || callback == nullptr) {
            context->state = CloudSessionState::Failed;
            return FailWith(error, std::move(tokenError));
        }
        Report(callback, CloudSessionState::OpeningBrowser, "Re-authorization needed...");
        CloudAccountRecord renewed;
        if (!AuthorizeCloudAccount(db, provider, printToConsole, callback, &renewed, error)) {
            context->state = CloudSessionState::Failed;
            return false;
        }
        // The renewed record replaces the stored one, whichever account the user signed into. The
        // token is then tried once more, and a second failure ends the session.
        context->account = std::move(renewed);
        context->reauthorized = true;
        if (!AcquireCloudAccessToken(db, context->account.provider, context->account.account_id,
                                     &context->token, error)) {
            context->state = CloudSessionState::Failed;
            return false;
        }
    }
    context->state = CloudSessionState::Ready;
    Report(callback, CloudSessionState::Ready, "Cloud session ready.");
    return true;
}

}  // namespace DP
