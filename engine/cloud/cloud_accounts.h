#pragma once

// The stored cloud accounts outside a scan run: each operation opens its own connection to the configured
// cloud database and closes it again.
#include <memory>
#include <string>
#include <vector>

#include "core/cloud_store_records.h"
#include "deruravad/cloud_auth.h"

struct sqlite3;

namespace DP {

// A cloud database connection owned by one operation, closed whatever the outcome.
class CloudDbGuard {
public:
    CloudDbGuard() = default;
    ~CloudDbGuard();
    CloudDbGuard(const CloudDbGuard&) = delete;
    CloudDbGuard& operator=(const CloudDbGuard&) = delete;

    sqlite3* get() const { return db_; }
    sqlite3** out() { return &db_; }

private:
    sqlite3* db_ = nullptr;
};

// Opens the configured cloud database and makes sure the cloud tables exist.
bool OpenCloudAccountDatabase(CloudDbGuard* guard, std::string* error);

// Signs the user in through the browser, stores the account and returns the stored record.
bool ConnectCloudAccount(const std::string& provider, bool printToConsole,
                         std::shared_ptr<CloudAuthCancelToken> cancelToken, CloudAccountRecord* account,
                         std::string* error);

bool ListStoredCloudAccounts(std::vector<CloudAccountRecord>* accounts, std::string* error);

// True with the account's status and an explanation in message, also when its token no longer opens.
bool GetStoredCloudAccountStatus(const std::string& provider, const std::string& accountId,
                                 CloudAccountRecord* account, std::string* message);

// A fresh access token of the stored account whose e-mail (any case) or id (exact) is accountKey.
bool GetCloudAccessToken(const std::string& provider, const std::string& accountKey,
                         CloudAccessTokenRecord* token, std::string* error);

}  // namespace DP
