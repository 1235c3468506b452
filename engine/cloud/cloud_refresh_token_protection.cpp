/*
 * Keeps cloud refresh tokens at rest as blobs protected by the platform secret service, under a
 * key file in the application data folder. Protect and unprotect log their failures and report
 * only whether they succeeded.
 */
#include "cloud/cloud_refresh_token_protection.h"

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "platform/secret_protection.h"

namespace DP {

std::filesystem::path CloudSecretKeyPath() {
    const std::filesystem::path folder = ResolveAppDataDir();
    // An empty path means there is no application data folder; protect then fails with the default
    // error text.
    return folder.empty() ? std::filesystem::path() : folder / "cloud_secret.key";
}

bool ProtectCloudRefreshToken(const std::string& refreshToken, std::vector<std::uint8_t>* blob) {
    std::string error = "no application data folder";
    const std::filesystem::path keyPath = CloudSecretKeyPath();
    if (!keyPath.empty() &&
        platform::ProtectSecret(refreshToken, kCloudRefreshTokenDescription, keyPath, blob, &error))
        return true;
    LogWarn("[CloudSession] refresh token protection failed: {}", LogSafe(error));
    return false;
}

bool UnprotectCloudRefreshToken(const std::vector<std::uint8_t>& blob, std::string* refreshToken) {
    std::string error;
    if (!platform::UnprotectSecret(blob, kCloudRefreshTokenDescription, CloudSecretKeyPath(), refreshToken,
                                   &error)) {
        LogWarn("[CloudSession] refresh token unprotect failed: {}", LogSafe(error));
        return false;
    }
    // A blob that opens to an empty token also counts as a failure.
    return !refreshToken->empty();
}

}  // namespace DP
