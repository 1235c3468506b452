/*
 * Handles stored cloud accounts, giving each operation its own CloudDbGuard whose destructor
 * closes the connection on every return path. OpenCloudAccountDatabase opens the configured
 * database and then creates the cloud tables. Listing and token refresh open the database without
 * creating tables. Connecting runs a full PrepareSession with the command-line browser hooks. The
 * status check decrypts the refresh token to classify the account. The access-token path finds the
 * account by key and refreshes its token.
 */
#include "cloud/cloud_accounts.h"

#include <utility>

#include "cloud/cli_cloud_auth_callback.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_refresh_token_protection.h"
#include "cloud/cloud_session.h"
#include "core/cloud_database_manager.h"

namespace DP {
namespace {

// Opens the configured database without creating the cloud tables.
bool OpenConfiguredCloudDb(CloudDbGuard* guard, std::string* error) {
    const std::string path = GetCloudDbPathUtf8();
    // An unset path fails before any open is attempted.
    if (path.empty())
        return FailWith(error, "Cloud database path not set");
    // The handle is written straight into the guard, so the guard's destructor closes it.
    return OpenCloudConnection(path, guard->out(), error);
}

}  // namespace

CloudDbGuard::~CloudDbGuard() {
    CloseCloudConnection(&db_);
}

bool OpenCloudAccountDatabase(CloudDbGuard* guard, std::string* error) {
    if (guard == nullptr)
        return FailWith(error, "Missing cloud db guard");
    if (!OpenConfiguredCloudDb(guard, error))
        return false;
    // The schema is created only after a successful open.
    return InitializeCloudSchema(guard->get(), error);
}

bool ConnectCloudAccount(const std::string& provider, bool printToConsole,
                         std::shared_ptr<CloudAuthCancelToken> cancelToken, CloudAccountRecord* account,
                         std::string* error) {
    if (account == nullptr)
        return FailWith(error, "Missing account output");
    CloudDbGuard guard;
    if (!OpenCloudAccountDatabase(&guard, error))
        return false;
    // The guard is declared before the manager, so the connection outlives it.
    DpCloudDatabaseManager db(guard.get());
    // The command line prints the authorization address: it stays usable when no browser opens.
    const CloudAuthCallback callback = MakeCliCloudAuthCallback(std::move(cancelToken), printToConsole);
    CloudSessionContext context;
    if (!PrepareSession(&db, provider, std::string(), printToConsole, &callback, &context, error))
        return false;
    *account = context.account;
    return true;
}

bool ListStoredCloudAccounts(std::vector<CloudAccountRecord>* accounts, std::string* error) {
    if (accounts == nullptr)
        return FailWith(error, "Missing account list output");
    CloudDbGuard guard;
    if (!OpenConfiguredCloudDb(&guard, error))
        return false;
    // Guards against an open that reported success without yielding a handle.
    if (guard.get() == nullptr)
        return FailWith(error, "Cloud database open failed");
    DpCloudDatabaseManager db(guard.get());
    std::string readError;
    *accounts = db.ListAccounts(&readError);
    // True when the read left readError empty; otherwise false, with that text moved into error.
    return readError.empty() || FailWith(error, std::move(readError));
}

bool GetStoredCloudAccountStatus(const std::string& provider, const std::string& accountId,
                                 CloudAccountRecord* account, std::string* message) {
    if (account == nullptr)
        return FailWith(message, "Missing account output");
    CloudDbGuard guard;
    if (!OpenCloudAccountDatabase(&guard, message))
        return false;
    DpCloudDatabaseManager db(guard.get());
    if (!db.GetAccount(provider, accountId, account))
        return FailWith(message, "Account not found");
    // Always returns true, so a need_reconnect account is still a successful status check.
    auto report = [message](const char* text) {
        if (message)
            *message = text;
        return true;
    };
    // Checks run in order: a missing token, then a token that will not decrypt, and only then the
    // stored status. The decrypted token itself is discarded.
    if (account->secret_blob.empty()) {
        account->status = "need_reconnect";
        return report("Account has no refresh token");
    }
    std::string refreshToken;
    if (!UnprotectCloudRefreshToken(account->secret_blob, &refreshToken)) {
        account->status = "need_reconnect";
        return report("Failed to decrypt refresh token");
    }
    // A status already stored is kept; only an empty one becomes "connected".
    if (account->status.empty())
        account->status = "connected";
    return report("Account is available for cloud auth");
}

bool GetCloudAccessToken(const std::string& provider, const std::string& accountKey,
                         CloudAccessTokenRecord* token, std::string* error) {
    CloudOAuthProviderConfig config;
    std::string clientId;
    // The provider's request setup is checked before the database is opened.
    if (!BeginCloudTokenRequest(provider, token, &config, &clientId, error))
        return false;
    CloudDbGuard guard;
    if (!OpenConfiguredCloudDb(&guard, error))
        return false;
    DpCloudDatabaseManager db(guard.get());
    std::string readError;
    const std::vector<CloudAccountRecord> stored = db.ListAccounts(&readError);
    if (!readError.empty())
        return FailWith(error, std::move(readError));
    CloudAccountRecord account;
    // An empty key fails before any search.
    if (accountKey.empty() || !FindStoredCloudAccount(accountKey, provider, stored, &account))
        return FailWith(error, "Account not found");
    return RefreshStoredCloudAccountToken(db, config, clientId, account, token, error);
}

}  // namespace DP
